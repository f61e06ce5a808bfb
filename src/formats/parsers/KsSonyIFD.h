#pragma once

class KsMetadata;
class KsTiffIFD;

// The Sony maker note: the lens type of tag 0xB027.
class KsSonyIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
