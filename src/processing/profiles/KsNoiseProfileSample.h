#pragma once

#include "numerics/KsRect.h"

class KsByteStream;

// One measured block of a noise profile: its mean level, the standard
// deviation and kurtosis of its high-pass residual, and where it lies in
// the full-resolution image.
struct KsNoiseProfileSample
{
    float level = 0.0f;
    float noise = 0.0f;
    float kurtosis = 0.0f;
    KsRect block;

    // Tagged object form: type 10027, tags 1 level, 2 noise, 5 kurtosis
    // (the block is not stored). Reading keeps the fields whose tags are
    // missing.
    void write(KsByteStream& stream) const;
    void read(KsByteStream& stream);
};
