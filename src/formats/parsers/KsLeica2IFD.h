#pragma once

class KsMetadata;
class KsTiffIFD;

// The Leica maker note of the M8 form: the lens type of tag 0x0310.
class KsLeica2IFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
