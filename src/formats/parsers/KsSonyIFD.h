#pragma once

class KsMetadata;
class KsTiffIFD;

// The Sony maker note: the lens type of tag 0xB027 and the sensor white
// level of a raw file.
class KsSonyIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);

private:
    static void readWhiteLevel(const KsTiffIFD& ifd, KsMetadata& metadata);
};
