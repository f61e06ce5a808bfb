/*
 * Resamples a cell of level pixels into opaque device pixels, by nearest pixel at 1:1 and above
 * and by bilinear blending when shrinking. Each scaler first builds one table for the columns and
 * one for the rows, with source indices already clamped and fractions ready, so the pixel loops
 * need neither divisions nor bounds checks. The scalar and vector blends share these tables and
 * differ in their arithmetic. Nothing is kept between calls.
 */
#include "image/viewport/KsViewportScaling.h"

#include "pixel/KsRowKernels.h"

#include <emmintrin.h>

#include <cstddef>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kOpaque = 0xff000000u;

// The integer part and fraction of each destination column's (or row's)
// level position, relative to the source buffer, clamped into it.
struct Axis
{
    std::vector<int32_t> index;
    std::vector<int32_t> next;
    std::vector<float> fraction;
};

Axis axisOf(int32_t count, int32_t deviceStart, int32_t levelStart, int32_t srcSize, float levelZoom)
{
    Axis axis;
    axis.index.resize(size_t(count));
    axis.next.resize(size_t(count));
    axis.fraction.resize(size_t(count));
    const int32_t last = std::max(srcSize - 1, 0);
    for (int32_t i = 0; i < count; ++i) {
        // Positions count from the device origin and not from the cell, so neighbouring cells
        // agree along their seam. With levelZoom 0.75, device column 4 lies at 5.33; for a buffer
        // starting at level column 4 that is index 1, next 2 and fraction 0.33.
        const float p = float(deviceStart + i) / levelZoom;
        const float whole = std::floor(p);
        const int32_t at = int32_t(whole) - levelStart;
        // Beyond either end of the buffer, index and next both become the edge pixel, so the
        // fraction no longer matters: at = -2 gives 0 and 0.
        axis.index[size_t(i)] = std::min(std::max(at, 0), last);
        axis.next[size_t(i)] = std::min(std::max(at + 1, 0), last);
        axis.fraction[size_t(i)] = p - whole;
    }
    return axis;
}

inline const uint32_t* rowOf(const KsViewportScaleJob& job, int32_t y)
{
    return job.src + ptrdiff_t(y) * job.srcStride;
}

inline float channel(uint32_t pixel, int shift)
{
    return float((pixel >> shift) & 0xffu);
}

// a, b: the top row's left and right pixel; c, d: the bottom row's.
uint32_t blendScalar(uint32_t a, uint32_t b, uint32_t c, uint32_t d, float fx, float fy)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float left = channel(a, shift) * (1.0f - fy) + channel(c, shift) * fy;
        const float right = channel(b, shift) * (1.0f - fy) + channel(d, shift) * fy;
        const float v = left * (1.0f - fx) + right * fx;
        // Channel values 10 over 20 with fy = 0.25 give 12.5, and 30 over 40 give 32.5; fx = 0.5
        // makes 22.5, stored as 22.
        out |= uint32_t(std::min(std::max(int32_t(v), 0), 255)) << shift;
    }
    return out;
}

} // namespace

void ksViewportScaleNearest(const KsViewportScaleJob& job)
{
    if (job.width <= 0 || job.height <= 0 || job.srcWidth <= 0 || job.srcHeight <= 0)
        return;
    const Axis xs = axisOf(job.width, job.deviceX, job.levelX, job.srcWidth, job.levelZoom);
    const Axis ys = axisOf(job.height, job.deviceY, job.levelY, job.srcHeight, job.levelZoom);
    // The sizes in locals: a store through dst could otherwise alias the
    // job's fields, and the loops would read them again at every pixel.
    const int32_t width = job.width;
    const int32_t height = job.height;
    const int32_t* columns = xs.index.data();
    // At 1:1 consecutive device pixels show consecutive level pixels.
    const bool contiguous = xs.index.back() - xs.index.front() == width - 1;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* src = rowOf(job, ys.index[size_t(y)]);
        uint32_t* dst = job.dst + ptrdiff_t(y) * job.dstStride;
        if (contiguous) {
            src += columns[0];
            for (int32_t x = 0; x < width; ++x)
                dst[x] = src[x] | kOpaque;
            continue;
        }
        for (int32_t x = 0; x < width; ++x)
            dst[x] = src[columns[x]] | kOpaque;
    }
}

// The rows are blended first: (left top, left bottom) and (right top, right
// bottom), then the two results across.
void ksViewportScaleBilinearScalar(const KsViewportScaleJob& job)
{
    if (job.width <= 0 || job.height <= 0 || job.srcWidth <= 0 || job.srcHeight <= 0)
        return;
    const Axis xs = axisOf(job.width, job.deviceX, job.levelX, job.srcWidth, job.levelZoom);
    const Axis ys = axisOf(job.height, job.deviceY, job.levelY, job.srcHeight, job.levelZoom);
    for (int32_t y = 0; y < job.height; ++y) {
        const uint32_t* top = rowOf(job, ys.index[size_t(y)]);
        const uint32_t* bottom = rowOf(job, ys.next[size_t(y)]);
        const float fy = ys.fraction[size_t(y)];
        uint32_t* dst = job.dst + ptrdiff_t(y) * job.dstStride;
        for (int32_t x = 0; x < job.width; ++x) {
            const int32_t i = xs.index[size_t(x)];
            const int32_t j = xs.next[size_t(x)];
            dst[x] = blendScalar(top[i], top[j], bottom[i], bottom[j], xs.fraction[size_t(x)], fy) | kOpaque;
        }
    }
}

void ksViewportScaleBilinearVector(const KsViewportScaleJob& job)
{
    if (job.width <= 0 || job.height <= 0 || job.srcWidth <= 0 || job.srcHeight <= 0)
        return;
    const Axis xs = axisOf(job.width, job.deviceX, job.levelX, job.srcWidth, job.levelZoom);
    const Axis ys = axisOf(job.height, job.deviceY, job.levelY, job.srcHeight, job.levelZoom);
    std::vector<int16_t> xWeights(size_t(job.width));
    // A fraction of 0.3 becomes trunc(76.8) = 76, and the other pixel gets 256 - 76 = 180, so the
    // two weights add up to 256.
    for (int32_t x = 0; x < job.width; ++x)
        xWeights[size_t(x)] = int16_t(xs.fraction[size_t(x)] * 256.0f);
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    for (int32_t y = 0; y < job.height; ++y) {
        const uint32_t* top = rowOf(job, ys.index[size_t(y)]);
        const uint32_t* bottom = rowOf(job, ys.next[size_t(y)]);
        const __m128i wy = _mm_set1_epi16(int16_t(ys.fraction[size_t(y)] * 256.0f));
        const __m128i wy1 = _mm_sub_epi16(full, wy);
        uint32_t* dst = job.dst + ptrdiff_t(y) * job.dstStride;
        for (int32_t x = 0; x < job.width; ++x) {
            const int32_t i = xs.index[size_t(x)];
            const int32_t j = xs.next[size_t(x)];
            // Lanes 0-3: the left pixel's channels, lanes 4-7: the right's.
            const __m128i t = _mm_unpacklo_epi8(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(top[i])), _mm_cvtsi32_si128(int(top[j]))), zero);
            const __m128i b = _mm_unpacklo_epi8(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(bottom[i])), _mm_cvtsi32_si128(int(bottom[j]))), zero);
            // The weighted sum is at most 255 x 256 = 65280, which fits 16 bits only as an
            // unsigned number, hence the logical shift. For 100 and 200 with wy = 64 it is (19200
            // + 12800) >> 8 = 125.
            const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, wy1), _mm_mullo_epi16(b, wy)), 8);
            const __m128i wx = _mm_set1_epi16(xWeights[size_t(x)]);
            // The shift by 8 bytes brings the right pixel's channels down to lanes 0-3 beside the
            // left's. Lanes 4-7 of the sum are not needed, and the 32-bit extract below drops
            // them.
            const __m128i h = _mm_add_epi16(_mm_mullo_epi16(v, _mm_sub_epi16(full, wx)),
                                            _mm_mullo_epi16(_mm_srli_si128(v, 8), wx));
            dst[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_srli_epi16(h, 8), zero))) | kOpaque;
        }
    }
}

void ksViewportScale(const KsViewportScaleJob& job)
{
    // 1 / levelZoom is the step in level pixels per device pixel: a zoom of 0.5 steps by 2 and is
    // blended.
    if (1.0f / job.levelZoom <= 1.0f)
        ksViewportScaleNearest(job);
    else if (ksKernelPath() == KsKernelPath::Scalar)
        ksViewportScaleBilinearScalar(job);
    else
        ksViewportScaleBilinearVector(job);
}
