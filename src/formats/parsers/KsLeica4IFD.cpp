/*
 * Splits off the value's lowest two bits, so 105 is stored as "26 1".
 */
#include "formats/parsers/KsLeica4IFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffIFD.h"

void KsLeica4IFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    uint32_t v = 0;
    if (ifd.getUInt(0x3405, v))
        md.aux.LensID.set(QStringLiteral("%1 %2").arg(v >> 2).arg(v & 3), 1);
}
