#include "formats/parsers/KsFujifilmIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffIFD.h"

void KsFujifilmIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    // 0 is automatic, 1 and 2 automatic with white or ambience priority;
    // every other code is a preset, a measured white or a colour
    // temperature, all of them manual. The EXIF value outranks it.
    uint32_t mode = 0;
    if (!ifd.getUInt(0x1002, mode))
        return;
    md.exif.WhiteBalance.set(mode <= 2 ? KsMeta_exif::WhiteBalanceEnum(0) : KsMeta_exif::WhiteBalanceEnum(1), 0);
}
