#include "formats/parsers/KsCanonIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffIFD.h"

void KsCanonIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    // The lens type is the 16-bit entry at byte 44 of record 0x0001.
    int32_t lens = 0;
    if (ifd.getInt(0x0001, lens, 22)) {
        const int16_t value = int16_t(uint16_t(lens));
        if (value > 0)
            md.aux.LensID.set(QString::number(value), 0);
    }
}
