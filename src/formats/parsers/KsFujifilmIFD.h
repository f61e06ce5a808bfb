#pragma once

class KsMetadata;
class KsTiffIFD;

// The Fujifilm maker note: the white-balance setting of tag 0x1002, as
// the EXIF white-balance mode (automatic or manual) where the EXIF
// directory has none.
class KsFujifilmIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
