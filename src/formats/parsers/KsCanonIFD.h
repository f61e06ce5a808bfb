#pragma once

class KsMetadata;
class KsTiffIFD;

// The Canon maker note: the lens type of the camera-settings record.
class KsCanonIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);
};
