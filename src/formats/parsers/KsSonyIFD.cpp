#include "formats/parsers/KsSonyIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsLibRawInfo.h"
#include "formats/parsers/KsTiffIFD.h"

void KsSonyIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    uint32_t v = 0;
    if (ifd.getUInt(0xB027, v)) {
        uint64_t key = v;
        if (v >= 1000 && v <= 9999)
            key = 10 * uint64_t(v) + 1;
        md.aux.LensID.set(QString::number(key), 1);
    }
    readWhiteLevel(ifd, md);
}

void KsSonyIFD::readWhiteLevel(const KsTiffIFD& ifd, KsMetadata& md)
{
    // The white level sits in the raw file's private directory, stored
    // scrambled; LibRaw's parsing of the same file descrambles it. Only a
    // raw file (the maker note of a TIFF block at the stream's start) has
    // that directory.
    if (ifd.context().base != 0)
        return;
    int level = 0;
    if (ksLibRawSonyWhiteLevel(*ifd.context().stream, level))
        md.aux.WhiteLevel.set(level, 1);
}
