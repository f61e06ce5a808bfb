/*
 * Owns the aligned block behind an interleaved image and keeps width, height and stride in step
 * with it. Construction and resizing share one path, and filling and row lookups rely on the
 * fields it sets.
 */
#include "pixel/KsChunkyData.h"

#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsRowKernels.h"

#include <algorithm>

int32_t KsChunkyData::rowStrideFor(int32_t width)
{
    // With an alignment of 32, a width of 5 takes 80 bytes, rounded up to 96; the spare vector
    // makes 128, a stride of 8 pixels.
    const uint64_t a = ksSimdAlignment();
    return static_cast<int32_t>((ksAlignUp(uint64_t(width) * 16) + a) / 16);
}

KsChunkyData::KsChunkyData(int32_t w, int32_t h) { setDimensions(w, h); }

KsChunkyData::~KsChunkyData() { ksAlignedFree(data); }

void KsChunkyData::setDimensions(int32_t newWidth, int32_t newHeight)
{
    if (newWidth == width && newHeight == height)
        return;
    if (newWidth < 0 || newHeight < 0)
        throw KsEx(QString("KsChunky: Invalid dimensions %1 x %2").arg(newWidth).arg(newHeight));
    // The old block goes and the fields are zeroed before anything below can throw, so a failure
    // leaves no dangling pointer. A negative size throws earlier and keeps the old buffer.
    ksAlignedFree(data);
    data = nullptr;
    width = height = rowStride = 0;
    const int32_t stride = rowStrideFor(newWidth);
    const uint64_t pixels = uint64_t(newHeight) * uint64_t(stride);
    // Fill works in 32-bit float counts.
    if (pixels * 4 > uint64_t(INT32_MAX))
        throw KsEx(QString("KsChunky: Buffer of %1 x %2 is too large").arg(newWidth).arg(newHeight));
    if (pixels > 0) {
        data = static_cast<KsPixel*>(ksAlignedMalloc(pixels * sizeof(KsPixel)));
        if (!data)
            throw KsEx(QString("KsChunky: Unable to allocate %1 bytes for a buffer of %2 x %3")
                           .arg(pixels * sizeof(KsPixel)).arg(newWidth).arg(newHeight));
    }
    width = newWidth;
    height = newHeight;
    rowStride = stride;
}

void KsChunkyData::fill(const KsPixel& pixel)
{
    if (!data)
        return;
    const int32_t count = rowStride * height;
    for (int32_t i = 0; i < std::min(count, 4); ++i)
        data[i] = pixel;
    // Doubling copies of the first pixels fill the block in few long runs.
    for (int32_t done = std::min(count, 4); done < count;) {
        // A run is never longer than the part already filled, so source and target do not overlap:
        // 24 pixels grow from 4 to 8, 16 and 24.
        const int32_t n = std::min(done, count - done);
        ksCopyWords(reinterpret_cast<const uint32_t*>(data), reinterpret_cast<uint32_t*>(data + done), n * 4);
        done += n;
    }
}

KsPixel* KsChunkyData::rowClamped(int32_t y) const
{
    // The inner max keeps the clamp range valid when the height is 0.
    return data + std::clamp(y, 0, std::max(height - 1, 0)) * rowStride;
}

KsPixel* KsChunkyData::rowMirrored(int32_t y) const { return data + ksMirrorIndex(y, height) * rowStride; }

KsRefPtr<KsChunkyData> KsChunkyData::create(int32_t width, int32_t height)
{
    return KsRefPtr<KsChunkyData>(new KsChunkyData(width, height));
}
