#pragma once

class KsMetadata;
class KsTiffIFD;

// The Pentax maker note: the lens key from the lens data of tag 0x0207,
// the ISO speed of tag 0x0014 and the preview of tags 0x0004 and 0x0003
// ("PentaxPreview").
class KsPentaxIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
