/*
 * Builds and keeps one byte per pixel that records which channels exceed their clip levels, and
 * can paint the marked pixels in flat colours. ksBuildClipMask sizes the mask to the image and
 * converts it row by row, four pixels at a time with SSE2 and singly for the rest; both routes
 * look the byte up by a 3-bit clipped set. setSize alone allocates the block, and the destructor
 * frees the last one.
 */
#include "processing/raw/KsClipMaskData.h"

#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"

#include <QString>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

KsClipMaskData::KsClipMaskData(int32_t width, int32_t height)
{
    setSize(width, height);
}

KsClipMaskData::~KsClipMaskData()
{
    ksAlignedFree(data);
}

void KsClipMaskData::setSize(int32_t w, int32_t h)
{
    // An unchanged size keeps the block with its old bytes, and a new block is not filled here
    // either, so callers must write the bytes themselves.
    if (data && w == width && h == height)
        return;
    if (w < 0 || h < 0)
        throw KsEx(QString("KsClipMaskData: invalid size %1 x %2").arg(w).arg(h));
    ksAlignedFree(data);
    data = nullptr;
    // The members describe an empty mask until the new block is in hand, so a throw below leaves
    // no dangling pointer for the destructor to free.
    width = height = stride = 0;
    const uint32_t s = ksAlignUp(static_cast<uint32_t>(w));
    const size_t bytes = static_cast<size_t>(s) * static_cast<size_t>(h);
    uint8_t* block = static_cast<uint8_t*>(ksAlignedMalloc(bytes));
    if (!block)
        throw KsEx(QString("KsClipMaskData: no memory for a mask of %1 x %2").arg(w).arg(h));
    data = block;
    width = w;
    height = h;
    stride = static_cast<int32_t>(s);
}

void KsClipMaskData::clearVisited()
{
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* r = row(y);
        for (int32_t x = 0; x < width; ++x)
            r[x] &= static_cast<uint8_t>(~KsClipByte::kVisited);
    }
}

void KsClipMaskData::paintClipped(const KsRefPtr<KsChunkyData>& image) const
{
    if (!image)
        throw KsEx("KsClipMaskData::paintClipped: no image");
    if (image->width > width || image->height > height)
        throw KsEx(QString("KsClipMaskData::paintClipped: mask of %1 x %2 for an image of %3 x %4")
                       .arg(width)
                       .arg(height)
                       .arg(image->width)
                       .arg(image->height));
    for (int32_t y = 0; y < image->height; ++y) {
        KsPixel* p = ksChunkyRow(*image, y);
        const uint8_t* m = row(y);
        for (int32_t x = 0; x < image->width; ++x) {
            const uint8_t b = m[x];
            if (KsClipByte::count(b) == 0)
                continue;
            // A pixel with red and blue clipped becomes (64, 0, 64); one with no clipped channel
            // was skipped above and keeps its values.
            p[x].r = KsClipByte::red(b) ? 64.0f : 0.0f;
            p[x].g = KsClipByte::green(b) ? 64.0f : 0.0f;
            p[x].b = KsClipByte::blue(b) ? 64.0f : 0.0f;
        }
    }
}

KsClipMaskRef ksCreateClipMask(int32_t width, int32_t height)
{
    KsClipMaskRef mask(new KsClipMaskData(width, height));
    std::memset(mask->data, 0, static_cast<size_t>(mask->stride) * static_cast<size_t>(mask->height));
    return mask;
}

namespace {

#if defined(__SSE2__)
// The bytes of two pixels from their two clipped sets (s0 | s1 << 4; the
// fourth lanes' bits masked off), little-endian.
struct PairTable
{
    PairTable()
    {
        // Index 0x21 means red in the first pixel and green in the second; the first pixel's byte
        // goes low so that it lands first in memory.
        for (unsigned i = 0; i < 256; ++i)
            bytes[i] = static_cast<uint16_t>(KsClipByte::kTable[i & 7u] | (KsClipByte::kTable[(i >> 4) & 7u] << 8));
    }
    uint16_t bytes[256];
};

const PairTable& pairTable()
{
    static const PairTable table;
    return table;
}

unsigned clippedSet(__m128 levels, const KsPixel& p)
{
    // Only a sample strictly above its level sets a bit, so a NaN counts as unclipped. The load
    // reads four floats from r on, and the caller masks off the fourth bit.
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(levels, _mm_loadu_ps(&p.r))));
}
#endif

// One row of mask bytes; returns the union of the clipped sets.
unsigned buildRow(const KsPixel* p, uint8_t* out, int32_t n, const KsPixel& levels)
{
    unsigned any = 0;
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128 c = _mm_loadu_ps(&levels.r);
    const uint16_t* table = pairTable().bytes;
    for (; x + 4 <= n; x += 4) {
        const unsigned a = (clippedSet(c, p[x]) | (clippedSet(c, p[x + 1]) << 4)) & 0x77u;
        const unsigned b = (clippedSet(c, p[x + 2]) | (clippedSet(c, p[x + 3]) << 4)) & 0x77u;
        const uint32_t four = uint32_t(table[a]) | (uint32_t(table[b]) << 16);
        std::memcpy(out + x, &four, 4);
        // The second pixel of each pair sits in bits 4 to 6, so callers may rely only on the
        // result being zero or not.
        any |= a | b;
    }
#endif
    for (; x < n; ++x) {
        const unsigned s = (levels.r < p[x].r ? 1u : 0u) | (levels.g < p[x].g ? 2u : 0u) |
                           (levels.b < p[x].b ? 4u : 0u);
        out[x] = KsClipByte::kTable[s];
        any |= s;
    }
    return any;
}

} // namespace

bool ksBuildClipMask(KsClipMaskRef& mask, const KsRefPtr<KsChunkyData>& image, const KsPixel& levels)
{
    if (!image)
        throw KsEx("ksBuildClipMask: no image");
    // buildRow overwrites the byte of each image pixel, so a reused mask needs no clearing first.
    if (!mask)
        mask = new KsClipMaskData(image->width, image->height);
    else
        mask->setSize(image->width, image->height);
    unsigned any = 0;
    for (int32_t y = 0; y < image->height; ++y)
        any |= buildRow(ksChunkyRow(*image, y), mask->row(y), image->width, levels);
    return any != 0;
}
