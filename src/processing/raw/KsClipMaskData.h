#pragma once

#include "core/KsRefCountBase.h"
#include "core/KsRefPtr.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"

#include <cstdint>

// The byte of a pixel in a KsClipMaskData:
//   bit 0 red clipped, bit 1 green clipped, bit 2 blue clipped,
//   bits 3-4 the number of clipped channels, bit 5 visited (only during a
//   region search), bit 6 kept for the recovery driver, bit 7 repaired.
namespace KsClipByte
{
constexpr uint8_t kRed = 0x01;
constexpr uint8_t kGreen = 0x02;
constexpr uint8_t kBlue = 0x04;
constexpr uint8_t kChannels = 0x07;
constexpr int kCountShift = 3;
constexpr uint8_t kCount = 0x18;
constexpr uint8_t kVisited = 0x20;
constexpr uint8_t kDriver = 0x40;
constexpr uint8_t kRepaired = 0x80;

// The byte of a clipped set s (bits 0-2): s + 8 x its number of bits.
constexpr uint8_t kTable[8] = {0, 9, 10, 19, 12, 21, 22, 31};

inline void clear(uint8_t& b) { b = 0; }
inline bool red(uint8_t b) { return (b & kRed) != 0; }
inline bool green(uint8_t b) { return (b & kGreen) != 0; }
inline bool blue(uint8_t b) { return (b & kBlue) != 0; }
inline void setRed(uint8_t& b) { b |= kRed; }
inline void setGreen(uint8_t& b) { b |= kGreen; }
inline void setBlue(uint8_t& b) { b |= kBlue; }
inline unsigned count(uint8_t b) { return (b & kCount) >> kCountShift; }
// n from 0 to 3.
inline void setCount(uint8_t& b, unsigned n)
{
    b = static_cast<uint8_t>((b & ~kCount) | ((n & 3u) << kCountShift));
}
inline void setVisited(uint8_t& b) { b |= kVisited; }
} // namespace KsClipByte

// Byte mask of the clipped pixels of a demosaiced image, one byte per
// pixel. Row y starts at data + y x stride; the stride is the width
// rounded up to the SIMD alignment, and the bytes between width and stride
// carry no pixel.
class KsClipMaskData : public KsRefCountBase
{
public:
    KsClipMaskData(int32_t width, int32_t height);
    ~KsClipMaskData() override;
    KsClipMaskData(const KsClipMaskData&) = delete;
    KsClipMaskData& operator=(const KsClipMaskData&) = delete;

    // Nothing when the size is the current one; otherwise a new buffer of
    // undefined contents. Throws KsEx for a negative size or when the
    // memory cannot be had (the mask is then empty).
    void setSize(int32_t width, int32_t height);
    // Clears bit 5 in the first width bytes of every row.
    void clearVisited();
    // Shows the mask on the image: a pixel whose byte has a non-zero count
    // becomes 64 in its clipped channels and 0 in the others (alpha kept).
    // Throws KsEx when the mask is smaller than the image.
    void paintClipped(const KsRefPtr<KsChunkyData>& image) const;

    uint8_t* row(int32_t y) const { return data + static_cast<int64_t>(y) * stride; }
    uint8_t& at(int32_t y, int32_t x) const { return row(y)[x]; }

    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

using KsClipMaskRef = KsRefPtr<KsClipMaskData>;

// Row y of a chunky image.
inline KsPixel* ksChunkyRow(const KsChunkyData& image, int32_t y)
{
    return image.data + static_cast<int64_t>(y) * image.rowStride;
}

// A mask of the size with every byte, the row tails included, 0.
KsClipMaskRef ksCreateClipMask(int32_t width, int32_t height);
// Sizes the mask to the image (creating it when null) and writes the byte
// of every pixel: channel i is clipped when it lies strictly above
// levels[i]; the fourth component is ignored. True when any pixel has a
// clipped channel. Throws KsEx for a null image.
bool ksBuildClipMask(KsClipMaskRef& mask, const KsRefPtr<KsChunkyData>& image, const KsPixel& levels);
