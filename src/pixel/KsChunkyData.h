#pragma once

#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "pixel/KsPixel.h"

#include <cstdint>

// Reference-counted buffer of interleaved four-float pixels (KsPixel
// layout). Rows start on a SIMD boundary and hold one spare SIMD vector
// beyond the last pixel. Pixel (x, y) is data[y * rowStride + x].
class KsChunkyData : public KsRefCountBase
{
public:
    KsChunkyData(int32_t width, int32_t height);
    ~KsChunkyData() override;

    // Reallocates to the new size; contents then undefined. Nothing happens
    // when the size is the current one. Throws KsEx for a negative size and
    // when the memory cannot be had (the buffer is then left empty).
    void setDimensions(int32_t width, int32_t height);
    // Sets every pixel, row tails included, to the pixel.
    void fill(const KsPixel& pixel);

    KsPixel* rowClamped(int32_t y) const;
    KsPixel* rowMirrored(int32_t y) const;
    // Note the order: row first.
    KsPixel* pixelAt(int32_t row, int32_t column) const { return data + row * rowStride + column; }

    static KsRefPtr<KsChunkyData> create(int32_t width, int32_t height);
    static int32_t rowStrideFor(int32_t width);

    KsPixel* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowStride = 0;
};
