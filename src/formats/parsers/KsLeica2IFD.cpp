/*
 * Joins the value's upper bits and its lowest two, so 105 becomes "26 1".
 */
#include "formats/parsers/KsLeica2IFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffIFD.h"

void KsLeica2IFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    uint32_t v = 0;
    if (ifd.getUInt(0x0310, v))
        md.aux.LensID.set(QStringLiteral("%1 %2").arg(v >> 2).arg(v & 3), 1);
}
