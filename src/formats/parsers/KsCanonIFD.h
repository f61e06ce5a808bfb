#pragma once

#include <cstdint>

class KsMetadata;
class KsTiffIFD;

// The Canon maker note: the lens type of the camera-settings record and
// the as-shot white-balance levels of the colour-data record.
class KsCanonIFD
{
public:
    static void read(const KsTiffIFD& ifd, KsMetadata& metadata);

    // Index (in 16-bit values) of the as-shot R, G, G, B levels in a
    // colour-data record of that many values; -1 for a layout not known.
    static int asShotLevelsIndex(uint32_t count);

private:
    static void readLevels(const KsTiffIFD& ifd, KsMetadata& metadata);
};
