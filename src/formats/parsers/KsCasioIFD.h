#pragma once

class KsMetadata;
class KsTiffIFD;

// The Casio maker note of the later layout ("QVC" header): its preview,
// located by tags 0x0004 and 0x0003 or held in tag 0x2000
// ("CasioPreview").
class KsCasioIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
