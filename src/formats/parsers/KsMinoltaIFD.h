#pragma once

class KsMetadata;
class KsTiffIFD;

// The Minolta and Konica Minolta maker note: the lens ID of tag 0x010C.
class KsMinoltaIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
