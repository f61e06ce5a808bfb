#pragma once

class KsMetadata;
class KsTiffIFD;

// The Olympus maker note: the lens type (tag 0x0201) of its equipment directory.
class KsOlympusIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
