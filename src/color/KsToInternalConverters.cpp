/*
 * Converts rows of gray, three-channel and CMYK samples, with or without a trailing alpha, to
 * KsPixel floats on a 0..256 scale. Samples are brought to 0..1 and looked up in a table, whose
 * results are squared and multiplied by 256; alpha skips both table and squaring. Gray and CMYK
 * choose between scalar and SSE2 loops by the kernel path, while the three-channel conversion uses
 * vectors on either path. The SSE2 code writes with aligned instructions, so its destination
 * pixels must lie on 16-byte boundaries.
 */
#include "color/KsToInternalConverters.h"

#include "pixel/KsRowKernels.h"
#include "color/KsConverterScratch.h"
#include "color/KsLut1x4.h"
#include "color/KsLut3x4.h"
#include "color/KsLut4x4.h"

#include <emmintrin.h>

namespace {

bool vectorPath() { return ksKernelPath() != KsKernelPath::Scalar; }

// Sample normalisation to 0..1; float samples share the 0..256 scale.
inline float unit(uint8_t s) { return float(s) * 0.003921569f; }
inline float unit(uint16_t s) { return float(s) * 1.52590219e-5f; }
// Nothing is clamped: a float sample of 300 gives 1.171875. The factor is exactly 1/256, so float
// alpha multiplied by 256 later returns to its old value.
inline float unit(float s) { return s * 0.00390625f; }

// These overloads let the templates pick the unpacking by sample type; n counts samples, not
// pixels.
inline void toUnitFloats(const uint8_t* src, float* dst, int n) { ksUnpack8ToUnitFloats(src, dst, n); }
inline void toUnitFloats(const uint16_t* src, float* dst, int n) { ksUnpack16ToUnitFloats(src, dst, n); }
inline void toUnitFloats(const float* src, float* dst, int n) { ksScaleFloatsToUnit(src, dst, n); }

// Table values are square-root coded: 0.5 becomes 64 and 1 becomes 256, the value of opaque alpha.
inline float linear(float y) { return y * y * 256.0f; }
inline __m128 linear4(__m128 y) { return _mm_mul_ps(_mm_mul_ps(y, y), _mm_set1_ps(256.0f)); }

// Lane 3 of v replaced by a.
inline __m128 withAlpha(__m128 v, float a)
{
    // Two shuffles do this because SSE2 has no instruction to insert a float into a lane; the
    // second takes v0 and v1 from v, then v2 and a from t.
    const __m128 t = _mm_shuffle_ps(v, _mm_set1_ps(a), _MM_SHUFFLE(0, 0, 2, 2)); // v2 v2 a a
    return _mm_shuffle_ps(v, t, _MM_SHUFFLE(2, 0, 1, 0));
}

template <typename Sample, bool Alpha>
void grayScalar(const Sample* src, KsPixel* dst, int32_t count, const KsLut1x4& table)
{
    constexpr int step = Alpha ? 2 : 1;
    for (int32_t i = 0; i < count; ++i, src += step) {
        float y[4];
        table.lookup(unit(src[0]), y);
        dst[i] = KsPixel{linear(y[0]), linear(y[1]), linear(y[2]), Alpha ? unit(src[1]) * 256.0f : 256.0f};
    }
}

template <typename Sample, bool Alpha>
void grayVector(const Sample* src, KsPixel* dst, int32_t count, const KsLut1x4& table)
{
    constexpr int step = Alpha ? 2 : 1;
    for (int32_t i = 0; i < count; ++i, src += step) {
        const __m128 y = linear4(table.lookupPacked(unit(src[0])));
        // Streaming stores bypass the cache. Lane 3 of the lookup is always replaced, so the
        // table's fourth value has no effect on gray pixels.
        _mm_stream_ps(&dst[i].r, withAlpha(y, Alpha ? unit(src[1]) * 256.0f : 256.0f));
    }
    // Streaming stores are weakly ordered; the fence makes them visible before any later store,
    // such as one that tells another thread the row is done.
    _mm_sfence();
}

template <typename Sample, bool Alpha>
void cmykScalar(const Sample* src, KsPixel* dst, int32_t count, const KsLut4x4& table)
{
    constexpr int step = Alpha ? 5 : 4;
    for (int32_t i = 0; i < count; ++i, src += step) {
        const float point[4] = {unit(src[0]), unit(src[1]), unit(src[2]), unit(src[3])};
        float y[4];
        table.lookup(point, y);
        // Without an alpha sample the fourth value comes from the table, so a table holding 1
        // there yields 256, opaque.
        dst[i] = KsPixel{linear(y[0]), linear(y[1]), linear(y[2]), Alpha ? unit(src[4]) * 256.0f : linear(y[3])};
    }
}

template <typename Sample, bool Alpha>
void cmykVector(const Sample* src, KsPixel* dst, int32_t count, const KsLut4x4& table)
{
    constexpr int step = Alpha ? 5 : 4;
    // Five floats per pixel cover the layout with alpha as well as the one without.
    float* scratch = ksConverterScratch(size_t(count) * 5);
    toUnitFloats(src, scratch, count * step);
    for (int32_t i = 0; i < count; ++i) {
        const float* s = scratch + i * step;
        // The load must be the unaligned one: with alpha, pixels start 5 floats apart.
        __m128 y = linear4(table.lookupPacked(_mm_loadu_ps(s)));
        if (Alpha)
            y = withAlpha(y, s[4] * 256.0f);
        _mm_stream_ps(&dst[i].r, y);
    }
    _mm_sfence();
}

} // namespace

template <typename Sample, bool Alpha>
void ksGrayToInternal(const Sample* src, KsPixel* dst, int32_t count, const KsLut1x4& table)
{
    if (count <= 0)
        return;
    if (vectorPath())
        grayVector<Sample, Alpha>(src, dst, count, table);
    else
        grayScalar<Sample, Alpha>(src, dst, count, table);
}

// Four pixels per step, the rest one by one; each pixel's three floats are
// loaded as one vector whose fourth lane the lookup ignores.
template <typename Sample, bool Alpha>
void ksColorToInternal(const Sample* src, KsPixel* dst, int32_t count, const KsLut3x4& table)
{
    // A negative count must not get past here: cast to size_t, it would ask for a huge scratch
    // buffer.
    if (count <= 0)
        return;
    constexpr int step = Alpha ? 4 : 3;
    // Four floats per pixel are needed even without alpha: the load for the last pixel reads one
    // float beyond its three samples. For count = 1, 3 floats are filled and 4 are read.
    float* scratch = ksConverterScratch(size_t(count) * 4);
    toUnitFloats(src, scratch, count * step);
    auto one = [&](int32_t i) {
        const float* s = scratch + i * step;
        __m128 y = linear4(table.tetrahedralPacked(_mm_loadu_ps(s)));
        if (Alpha)
            y = withAlpha(y, s[3] * 256.0f);
        // An ordinary aligned store, so unlike the streaming loops this one needs no fence.
        _mm_store_ps(&dst[i].r, y);
    };
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        one(i);
        one(i + 1);
        one(i + 2);
        one(i + 3);
    }
    for (; i < count; ++i)
        one(i);
}

template <typename Sample, bool Alpha>
void ksCmykToInternal(const Sample* src, KsPixel* dst, int32_t count, const KsLut4x4& table)
{
    if (count <= 0)
        return;
    if (vectorPath())
        cmykVector<Sample, Alpha>(src, dst, count, table);
    else
        cmykScalar<Sample, Alpha>(src, dst, count, table);
}

// The template bodies are visible only in this source file, so each combination used elsewhere
// must be instantiated here or it fails to link.
#define KS_TO_INTERNAL(Sample, Alpha)                                                                    \
    template void ksGrayToInternal<Sample, Alpha>(const Sample*, KsPixel*, int32_t, const KsLut1x4&);   \
    template void ksColorToInternal<Sample, Alpha>(const Sample*, KsPixel*, int32_t, const KsLut3x4&);  \
    template void ksCmykToInternal<Sample, Alpha>(const Sample*, KsPixel*, int32_t, const KsLut4x4&);

KS_TO_INTERNAL(uint8_t, false)
KS_TO_INTERNAL(uint8_t, true)
KS_TO_INTERNAL(uint16_t, false)
KS_TO_INTERNAL(uint16_t, true)
KS_TO_INTERNAL(float, false)
KS_TO_INTERNAL(float, true)
