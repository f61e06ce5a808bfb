#pragma once

class KsMetadata;
class KsTiffIFD;

// The Pentax maker note: the lens key from the lens data of tag 0x0207.
class KsPentaxIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
