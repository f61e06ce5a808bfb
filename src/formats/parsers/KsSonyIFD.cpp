#include "formats/parsers/KsSonyIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffIFD.h"

void KsSonyIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    uint32_t v = 0;
    if (!ifd.getUInt(0xB027, v))
        return;
    uint64_t key = v;
    if (v >= 1000 && v <= 9999)
        key = 10 * uint64_t(v) + 1;
    md.aux.LensID.set(QString::number(key), 1);
}
