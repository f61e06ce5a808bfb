#pragma once

class KsMetadata;
class KsTiffIFD;

// The Leica maker note of the M9 form: the lens type of tag 0x3405.
class KsLeica4IFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
