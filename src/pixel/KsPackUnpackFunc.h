#pragma once

#include "pixel/KsPixelFormat.h"

#include <cstdint>

// Moves pixels between a stored scanline layout and the packed run: per
// pixel the colour channels in canonical order (R, G, B; grey; C, M, Y, K;
// L, a, b), then alpha when the format has one, in the stored sample type
// and host byte order. Float samples are scaled to the 0 to 256 scale on
// pack and back on unpack; integer samples keep their values. Immutable
// once made, so one object may serve several threads.
class KsPackUnpackFunc
{
public:
    virtual ~KsPackUnpackFunc() = default;
    // Reads count stored pixels, writes count packed pixels. No checks: the
    // buffers hold count pixels of their layouts. A count <= 0 does nothing.
    virtual void pack(const void* stored, void* packed, int count) const = 0;
    // The mirror image: writes only the colour and alpha samples of the
    // stored pixels and leaves every other stored sample as it was.
    virtual void unpack(const void* packed, void* stored, int count) const = 0;

    int32_t firstChannel = 0;
    int32_t pixelStride = 0;
    int32_t alphaOffset = 0;
    float unpackScale = 1.0f;
    float packScale = 1.0f;
};

// The packer for the format; the caller owns and deletes it. Throws KsEx
// for an unknown colour model, sample type or alpha mode, and for negative
// extra-sample counts.
KsPackUnpackFunc* makePackUnpackFunc(const KsPixelFormat& format);
