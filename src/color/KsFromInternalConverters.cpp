/*
 * Turns runs of internal pixels into gray, colour, CMYK or display samples through lookup tables,
 * and also holds the packed RGB conversion and plain matrix loops. An internal pixel is scaled
 * from 0..256 to 0..1, clamped, passed through a square root to match the table axes, looked up
 * and encoded for the sample type. The table entry points near the end return at once for empty
 * runs and choose scalar or vector loops by ksKernelPath(). Where a vector loop takes pixels in
 * groups, the scalar loop finishes the remainder, so both must agree on layout and scale.
 */
#include "color/KsFromInternalConverters.h"

#include "pixel/KsRowKernels.h"
#include "color/KsConverterScratch.h"
#include "color/KsLut3x1.h"
#include "color/KsLut3x4.h"

#include <cstring>
#include <emmintrin.h>
#include <type_traits>

namespace {

bool vectorPath() { return ksKernelPath() != KsKernelPath::Scalar; }

// 0.00390625 is 1/256. The order of the comparisons matters for NaN: it fails x < 1 and ends as 1,
// just as _mm_min_ps returns its second operand in unitClamped4().
inline float unitClamped(float v)
{
    float x = v * 0.00390625f;
    x = x < 1.0f ? x : 1.0f;
    return x > 0.0f ? x : 0.0f;
}

inline __m128 unitClamped4(__m128 v)
{
    const __m128 x = _mm_min_ps(_mm_mul_ps(v, _mm_set1_ps(0.00390625f)), _mm_set1_ps(1.0f));
    return _mm_max_ps(x, _mm_setzero_ps());
}

// The operations of ksFastSqrt in four lanes, in its order, for x >= 0.
inline __m128 fastSqrt4(__m128 m)
{
    // e approximates 1 / sqrt(m), and the last line adds one Newton step: 0.5 m e (3 - m e e). The
    // lower limit keeps e finite at zero, where an infinite e times m = 0 would give NaN; with it
    // the result is 0.
    const __m128 e = _mm_rsqrt_ps(_mm_max_ps(m, _mm_set1_ps(1e-37f)));
    const __m128 a = _mm_mul_ps(_mm_mul_ps(m, _mm_set1_ps(0.5f)), e);
    return _mm_mul_ps(a, _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_mul_ps(m, e), e)));
}

// The tables are sampled on a square-root scale, so linear samples need the root before a lookup:
// 64 becomes 0.25 and then 0.5, the middle of the axis.
inline void coordinates(const KsPixel& p, float c[3])
{
    c[0] = ksFastSqrt(unitClamped(p.r));
    c[1] = ksFastSqrt(unitClamped(p.g));
    c[2] = ksFastSqrt(unitClamped(p.b));
}

// The aligned load needs pixels on 16-byte boundaries and takes all four floats, so the last lane
// carries the root of alpha, which is no table coordinate.
inline __m128 coordinates4(const KsPixel& p) { return fastSqrt4(unitClamped4(_mm_load_ps(&p.r))); }

inline int32_t code16(float y) { return ksTruncToInt(y * 65535.0f + 0.5f); }
inline int32_t code16Even(float y) { return _mm_cvtss_si32(_mm_set_ss(y * 65535.0f)); }
inline int32_t alpha16(float a) { return ksTruncToInt(unitClamped(a) * 65535.0f + 0.5f); }

// Encoders per sample type: from a table value, and the alpha sample.
inline void put(uint16_t& d, int32_t code) { d = uint16_t(code); }
// Keeps the high byte, so each 8-bit value covers 256 codes: 65535 gives 255, 32768 gives 128 and
// 32767 gives 127.
inline void put(uint8_t& d, int32_t code) { d = uint8_t(uint32_t(code) >> 8); }

template <typename Sample>
struct Encode
{
    static Sample color(float y) { Sample s; put(s, code16(y)); return s; }
    static Sample colorEven(float y) { Sample s; put(s, code16Even(y)); return s; }
    static Sample alpha(float a) { Sample s; put(s, alpha16(a)); return s; }
    static Sample warning(uint16_t w) { Sample s; put(s, w); return s; }
};

// Float samples stay on the 0..256 scale without rounding. Alpha passes through unclamped, unlike
// in the integer encoders, and a 16-bit warning code is scaled so that 65535 becomes about 256.
template <>
struct Encode<float>
{
    static float color(float y) { return y * 256.0f; }
    static float colorEven(float y) { return y * 256.0f; }
    static float alpha(float a) { return a; }
    static float warning(uint16_t w) { return float(w) * 1.52590219e-5f * 256.0f; }
};

template <typename Sample, bool Alpha>
void grayScalar(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x1& table)
{
    constexpr int step = Alpha ? 2 : 1;
    for (int32_t i = 0; i < count; ++i, dst += step) {
        float c[3];
        coordinates(src[i], c);
        dst[0] = Encode<Sample>::color(table.lookup(c));
        if (Alpha)
            dst[1] = Encode<Sample>::alpha(src[i].a);
    }
}

template <typename Sample, bool Alpha>
void grayVector(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x1& table)
{
    constexpr int step = Alpha ? 2 : 1;
    for (int32_t i = 0; i < count; ++i, dst += step) {
        dst[0] = Encode<Sample>::colorEven(table.lookupPacked(coordinates4(src[i])));
        if (Alpha)
            dst[1] = Encode<Sample>::alpha(src[i].a);
    }
}

template <typename Sample, bool Alpha>
void colorScalar(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x4& table, const uint16_t* warning)
{
    constexpr int step = Alpha ? 4 : 3;
    for (int32_t i = 0; i < count; ++i, dst += step) {
        float c[3], y[4];
        coordinates(src[i], c);
        table.tetrahedral(c, y);
        // The fourth table value is the interpolated gamut flag, 0 outside and 1 inside. A pixel
        // is replaced only at 0.125 or below, so those near the gamut edge mostly keep their
        // colour.
        const bool warn = warning && y[3] <= 0.125f;
        for (int k = 0; k < 3; ++k)
            dst[k] = warn ? Encode<Sample>::warning(warning[k]) : Encode<Sample>::color(y[k]);
        if (Alpha)
            dst[3] = warn ? Encode<Sample>::warning(0xFFFF) : Encode<Sample>::alpha(src[i].a);
    }
}

// The high bytes of the first three of each four 16-bit codes, for two
// pixels: six bytes.
inline void putHighBytes(__m128i codes, uint8_t* dst)
{
    // After the pack the eight bytes are r0 g0 b0 x0 r1 g1 b1 x1. The first mask keeps bytes 0 to
    // 2, and the shifted one moves bytes 4 to 6 down to 3 to 5. Writing 4 + 2 bytes ends exactly
    // at the second pixel, so nothing beyond the run is touched.
    const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(codes, 8), _mm_setzero_si128());
    const uint64_t x = uint64_t(_mm_cvtsi128_si64(bytes));
    const uint64_t rgb = (x & 0xFFFFFFu) | ((x >> 8) & 0xFFFFFF000000u);
    const uint32_t low = uint32_t(rgb);
    const uint16_t high = uint16_t(rgb >> 32);
    std::memcpy(dst, &low, 4);
    std::memcpy(dst + 4, &high, 2);
}

// Two pixels per step: eight codes rounded at once and narrowed to their
// low 16 bits (values 0..65535, narrowed through the signed pack).
template <typename Sample, bool Alpha>
void colorPairs(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x4& table, const uint16_t* warning)
{
    constexpr int step = Alpha ? 4 : 3;
    const __m128 k65535 = _mm_set1_ps(65535.0f);
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(short(0x8000));
    // An odd last pixel is not converted here; the caller passes an even count and gives the rest
    // to colorScalar().
    for (int32_t i = 0; i + 1 < count; i += 2, dst += 2 * step) {
        __m128 y[2];
        alignas(16) float alpha[2][4];
        for (int p = 0; p < 2; ++p) {
            // Alpha is taken from the clamped lanes before the square root, because it is stored
            // linearly.
            const __m128 lanes = unitClamped4(_mm_load_ps(&src[i + p].r));
            y[p] = table.tetrahedralPacked(fastSqrt4(lanes));
            if constexpr (Alpha)
                _mm_store_ps(alpha[p], lanes);
        }
        // The gamut flags are saved now, since alpha takes their lane in the samples below.
        alignas(16) float gamut[2][4];
        _mm_store_ps(gamut[0], y[0]);
        _mm_store_ps(gamut[1], y[1]);
        __m128i codes[2];
        for (int p = 0; p < 2; ++p) {
            // Without alpha the fourth code is never written.
            __m128 samples = y[p];
            if constexpr (Alpha) {
                // t holds y2 y2 a a, and the second shuffle picks y0 y1 from the table value and
                // y2 a from t.
                const __m128 t = _mm_shuffle_ps(y[p], _mm_set1_ps(alpha[p][3]), _MM_SHUFFLE(0, 0, 2, 2));
                samples = _mm_shuffle_ps(y[p], t, _MM_SHUFFLE(2, 0, 1, 0));
            }
            codes[p] = _mm_cvtps_epi32(_mm_mul_ps(samples, k65535));
        }
        // SSE2 has only a signed 32 to 16 bit pack, which would saturate codes above 32767.
        // Shifting by 32768 first makes them fit, and flipping the top bit undoes it: 65535
        // becomes 32767, packs as 0x7FFF and returns as 0xFFFF.
        const __m128i packed = _mm_xor_si128(
            _mm_packs_epi32(_mm_sub_epi32(codes[0], bias32), _mm_sub_epi32(codes[1], bias32)), bias16);
        if constexpr (std::is_same<Sample, uint8_t>::value && !Alpha) {
            if (!warning) {
                putHighBytes(packed, dst);
                continue;
            }
        }
        alignas(16) uint16_t v[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(v), packed);
        // All four codes are copied even without alpha, so a warning array must hold four entries.
        for (int p = 0; p < 2; ++p)
            if (warning && gamut[p][3] <= 0.125f)
                for (int k = 0; k < 4; ++k)
                    v[4 * p + k] = warning[k];
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < step; ++k)
                put(dst[p * step + k], v[4 * p + k]);
    }
}

// There is no warning colour here, because the fourth table value is an ink and not a gamut flag.
template <typename Sample, bool Alpha>
void cmykScalar(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x4& table)
{
    constexpr int step = Alpha ? 5 : 4;
    for (int32_t i = 0; i < count; ++i, dst += step) {
        float c[3], y[4];
        coordinates(src[i], c);
        table.tetrahedral(c, y);
        for (int k = 0; k < 4; ++k)
            dst[k] = Encode<Sample>::color(y[k]);
        if (Alpha)
            dst[4] = Encode<Sample>::alpha(src[i].a);
    }
}

template <typename Sample, bool Alpha>
void cmykVector(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x4& table)
{
    constexpr int step = Alpha ? 5 : 4;
    for (int32_t i = 0; i < count; ++i, dst += step) {
        // The four inks fill the whole vector, so one conversion rounds them all; alpha is encoded
        // separately as the fifth sample.
        const __m128i codes = _mm_cvtps_epi32(_mm_mul_ps(table.tetrahedralPacked(coordinates4(src[i])),
                                                         _mm_set1_ps(65535.0f)));
        alignas(16) int32_t v[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(v), codes);
        for (int k = 0; k < 4; ++k)
            put(dst[k], v[k]);
        if (Alpha)
            dst[4] = Encode<Sample>::alpha(src[i].a);
    }
}

inline float displayUnit(float v)
{
    float x = v * 0.00390625f;
    x = x < 1.0f ? x : 1.0f;
    return x > 1e-20f ? x : 1e-20f;
}

// Multiplies x by the estimate of 1 / sqrt(x) without a refining step, so the root is coarser than
// that of coordinates(). The floor of 1e-20 in displayUnit() keeps black just above zero, at about
// 1e-10.
inline float displayCoordinate(float v)
{
    const float x = displayUnit(v);
    return x * _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x > 1e-37f ? x : 1e-37f)));
}

void displayScalar(const KsPixel* src, KsPixel* dst, int32_t count, const KsLut3x4& table, const KsPixel* warning)
{
    for (int32_t i = 0; i < count; ++i) {
        const KsPixel& p = src[i];
        const float c[3] = {displayCoordinate(p.r), displayCoordinate(p.g), displayCoordinate(p.b)};
        float y[4];
        table.tetrahedral(c, y);
        // The warning replaces the whole pixel, alpha included.
        if (warning && y[3] <= 0.125f)
            dst[i] = *warning;
        else
            dst[i] = KsPixel{y[0] * 256.0f, y[1] * 256.0f, y[2] * 256.0f, ksClampf(p.a, 0.0f, 256.0f)};
    }
}

void displayVector(const KsPixel* src, KsPixel* dst, int32_t count, const KsLut3x4& table, const KsPixel* warning)
{
    const __m128 k256 = _mm_set1_ps(256.0f);
    for (int32_t i = 0; i < count; ++i) {
        const __m128 v = _mm_load_ps(&src[i].r);
        __m128 x = _mm_min_ps(_mm_mul_ps(v, _mm_set1_ps(0.00390625f)), _mm_set1_ps(1.0f));
        // Uses the floor of displayUnit(), so that both display loops hand the table like
        // coordinates.
        x = _mm_max_ps(x, _mm_set1_ps(1e-20f));
        const __m128 c = _mm_mul_ps(x, _mm_rsqrt_ps(_mm_max_ps(x, _mm_set1_ps(1e-37f))));
        const __m128 y = table.tetrahedralPacked(c);
        if (warning && _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3))) <= 0.125f) {
            dst[i] = *warning;
            continue;
        }
        // Alpha as clamp(a / 256, 0, 1) 256, which equals the scalar clamp.
        const __m128 a = _mm_mul_ps(unitClamped4(v), k256);
        const __m128 rgb = _mm_mul_ps(y, k256);
        const __m128 t = _mm_shuffle_ps(rgb, a, _MM_SHUFFLE(3, 3, 2, 2)); // r2 r2 a3 a3
        _mm_store_ps(&dst[i].r, _mm_shuffle_ps(rgb, t, _MM_SHUFFLE(2, 0, 1, 0)));
    }
}

void rgb8Scalar(const uint8_t* src, uint8_t* dst, int32_t count, const KsLut3x4& table)
{
    for (int32_t i = 0; i < count; ++i, src += 3, dst += 3) {
        // The table of an RGB-to-RGB transform is indexed by the source profile's own values, so
        // samples are only divided by 255, with no square root.
        const float c[3] = {float(src[0]) * 0.003921569f, float(src[1]) * 0.003921569f,
                            float(src[2]) * 0.003921569f};
        float y[4];
        table.tetrahedral(c, y);
        for (int k = 0; k < 3; ++k)
            dst[k] = uint8_t(uint32_t(code16(y[k])) >> 8);
    }
}

void rgb8Quads(const uint8_t* src, uint8_t* dst, int32_t count, const KsLut3x4& table)
{
    // count must be a multiple of four. The triples need 3 floats per pixel, but each load below
    // reads 4, so the last one reaches one float past them; room for 4 per pixel covers that.
    float* scratch = ksConverterScratch(size_t(count) * 4);
    ksUnpack8ToUnitFloats(src, scratch, count * 3);
    const __m128 k65535 = _mm_set1_ps(65535.0f);
    for (int32_t i = 0; i < count; i += 4, dst += 12) {
        alignas(16) int32_t v[4][4];
        for (int p = 0; p < 4; ++p) {
            const __m128 y = table.tetrahedralPacked(_mm_loadu_ps(scratch + 3 * (i + p)));
            _mm_store_si128(reinterpret_cast<__m128i*>(v[p]), _mm_cvtps_epi32(_mm_mul_ps(y, k65535)));
        }
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < 3; ++k)
                dst[3 * p + k] = uint8_t(uint32_t(v[p][k]) >> 8);
    }
}

// These overloads pick the AVX2 kernel by sample type; the result is the number of pixels it has
// converted.
inline int32_t eightWide(const KsPixel* src, uint8_t* dst, int32_t count, const KsLut3x4& table)
{
    return ksInternalToRgb8Avx2(src, dst, count, table);
}

inline int32_t eightWide(const KsPixel* src, uint16_t* dst, int32_t count, const KsLut3x4& table)
{
    return ksInternalToRgb16Avx2(src, dst, count, table);
}

} // namespace

template <typename Sample, bool Alpha>
void ksInternalToGray(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x1& table)
{
    if (count <= 0)
        return;
    if (vectorPath())
        grayVector<Sample, Alpha>(src, dst, count, table);
    else
        grayScalar<Sample, Alpha>(src, dst, count, table);
}

template <typename Sample, bool Alpha>
void ksInternalToColor(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x4& table, const uint16_t* warning)
{
    if (count <= 0)
        return;
    constexpr int step = Alpha ? 4 : 3;
    int32_t done = 0;
    if constexpr (!std::is_same<Sample, float>::value) {
        if (vectorPath()) {
            // The eight-wide kernels take neither alpha nor a warning colour, so such runs start
            // with the pairs.
            if constexpr (!Alpha)
                if (!warning && ksKernelPath() == KsKernelPath::Avx2)
                    done = eightWide(src, dst, count, table);
            // Pairs take what the wide kernel left, rounded down to even, and the scalar loop
            // takes the last pixel. With 21 pixels and 16 done, 4 go through colorPairs() and 1
            // through colorScalar(). Float samples go wholly through the scalar loop.
            const int32_t pairs = (count - done) & ~1;
            colorPairs<Sample, Alpha>(src + done, dst + done * step, pairs, table, warning);
            done += pairs;
        }
    }
    colorScalar<Sample, Alpha>(src + done, dst + done * step, count - done, table, warning);
}

template <typename Sample, bool Alpha>
void ksInternalToCmyk(const KsPixel* src, Sample* dst, int32_t count, const KsLut3x4& table)
{
    if (count <= 0)
        return;
    if constexpr (!std::is_same<Sample, float>::value) {
        if (vectorPath()) {
            cmykVector<Sample, Alpha>(src, dst, count, table);
            return;
        }
    }
    cmykScalar<Sample, Alpha>(src, dst, count, table);
}

void ksInternalToDisplay(const KsPixel* src, KsPixel* dst, int32_t count, const KsLut3x4& table,
                         const KsPixel* warning)
{
    if (count <= 0)
        return;
    if (vectorPath())
        displayVector(src, dst, count, table, warning);
    else
        displayScalar(src, dst, count, table, warning);
}

void ksRgb8ToRgb8(const uint8_t* src, uint8_t* dst, int32_t count, const KsLut3x4& table)
{
    if (count <= 0)
        return;
    int32_t done = 0;
    if (vectorPath()) {
        // Rounds down to a multiple of four, as rgb8Quads() requires: of 10 pixels, 8 go there and
        // 2 to the scalar loop.
        done = count & ~3;
        rgb8Quads(src, dst, done, table);
    }
    rgb8Scalar(src + 3 * done, dst + 3 * done, count - done, table);
}

void ksMatrixPixelsToTriples(const KsPixel* src, float* dst, int32_t count, const float m[9])
{
    for (int32_t i = 0; i < count; ++i, dst += 3) {
        // p refers to the source and is read again after dst[0] is written, so the buffers must
        // not overlap. The matrix is row-major and alpha is dropped.
        const KsPixel& p = src[i];
        dst[0] = m[0] * p.r + m[1] * p.g + m[2] * p.b;
        dst[1] = m[3] * p.r + m[4] * p.g + m[5] * p.b;
        dst[2] = m[6] * p.r + m[7] * p.g + m[8] * p.b;
    }
}

void ksMatrixPixels(const KsPixel* src, KsPixel* dst, int32_t count, const float m[9])
{
    for (int32_t i = 0; i < count; ++i) {
        // The pixel is copied before the write, so src and dst may be the same array.
        const KsPixel p = src[i];
        dst[i] = KsPixel{m[0] * p.r + m[1] * p.g + m[2] * p.b, m[3] * p.r + m[4] * p.g + m[5] * p.b,
                         m[6] * p.r + m[7] * p.g + m[8] * p.b, p.a};
    }
}

// Triples have no alpha, so the pixels become opaque with 256. Results are not clamped to the
// 0..256 scale.
void ksMatrixTriplesToPixels(const float* src, KsPixel* dst, int32_t count, const float m[9])
{
    for (int32_t i = 0; i < count; ++i, src += 3)
        dst[i] = KsPixel{m[0] * src[0] + m[1] * src[1] + m[2] * src[2], m[3] * src[0] + m[4] * src[1] + m[5] * src[2],
                         m[6] * src[0] + m[7] * src[1] + m[8] * src[2], 256.0f};
}

// The template bodies are in this source file, so other files can link only to the combinations
// instantiated here. A new sample type needs a line for each alpha setting.
#define KS_FROM_INTERNAL(Sample, Alpha)                                                                            \
    template void ksInternalToGray<Sample, Alpha>(const KsPixel*, Sample*, int32_t, const KsLut3x1&);             \
    template void ksInternalToColor<Sample, Alpha>(const KsPixel*, Sample*, int32_t, const KsLut3x4&,             \
                                                   const uint16_t*);                                              \
    template void ksInternalToCmyk<Sample, Alpha>(const KsPixel*, Sample*, int32_t, const KsLut3x4&);

KS_FROM_INTERNAL(uint8_t, false)
KS_FROM_INTERNAL(uint8_t, true)
KS_FROM_INTERNAL(uint16_t, false)
KS_FROM_INTERNAL(uint16_t, true)
KS_FROM_INTERNAL(float, false)
KS_FROM_INTERNAL(float, true)
