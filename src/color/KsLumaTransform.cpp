/*
 * Converts between RGB and luma with two colour differences, for single samples, rows and whole
 * planes. The conversions share one coefficient set, built on first use and constant afterwards.
 * The plane functions check sizes, then run a row function on each source row; the forward row
 * functions choose the SSE2 or scalar form at every call, and the SSE2 form leaves its last
 * samples to the scalar one. Results are neither clamped nor offset, so colour differences are
 * signed around 0.
 */
#include "color/KsLumaTransform.h"

#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"
#include "pixel/KsPlanarData.h"

#include <emmintrin.h>

namespace {

// The weights add up to 1, so a grey sample keeps its value as luma and has colour differences of
// 0, up to rounding.
constexpr float kKr = 0.28804f;
constexpr float kKg = 0.711874f;
constexpr float kKb = 0.000086f;

// Forward and inverse coefficients, fixed once at start-up from the
// weights, with the forward ones also spread over four lanes for the
// vectorised rows.
struct Coefficients
{
    float forward[9];
    float inverse[9];
    __m128 forwardLanes[9];
    Coefficients()
    {
        ksYCrCbMatrix(kKr, kKb, forward);
        ksYCrCbInverseMatrix(kKr, kKb, inverse);
        // The matrix derives its green weight as 1 - kr - kb, which can differ from kKg in the
        // last bits. The constant has to go in before the lanes are filled, or vector and scalar
        // rows would use different weights.
        forward[1] = kKg;
        for (int i = 0; i < 9; ++i)
            forwardLanes[i] = _mm_set1_ps(forward[i]);
    }
};

// The local static is built by the first caller, exactly once even when several threads arrive
// together.
const Coefficients& coefficients()
{
    static const Coefficients c;
    return c;
}


bool ksProcessorHasSSE2() { return ksCpuFeatures().sse2; }

// Samples come in by value, so the outputs may refer to the very elements they were read from.
inline void forwardOne(const float m[9], float r, float g, float b, float& y, float& cr, float& cb)
{
    y = m[0] * r + m[1] * g + m[2] * b;
    cr = m[3] * r + m[4] * g + m[5] * b;
    cb = m[6] * r + m[7] * g + m[8] * b;
}

inline float lumaOne(const float m[9], float r, float g, float b)
{
    return m[0] * r + m[1] * g + m[2] * b;
}

// Adds in the order of forwardOne and lumaOne, so vector and scalar samples round alike unless the
// compiler fuses operations.
inline __m128 dot3(__m128 a, __m128 b, __m128 c, __m128 ka, __m128 kb, __m128 kc)
{
    const __m128 sum = _mm_add_ps(_mm_mul_ps(ka, a), _mm_mul_ps(kb, b));
    return _mm_add_ps(sum, _mm_mul_ps(kc, c));
}

} // namespace

float ksRGBToCr(float r, float g, float b)
{
    const float* m = coefficients().forward;
    return m[3] * r + m[4] * g + m[5] * b;
}

float ksRGBToCb(float r, float g, float b)
{
    const float* m = coefficients().forward;
    return m[6] * r + m[7] * g + m[8] * b;
}

// The row's other entries are 1 for y and 0 for cb, so they are left out; the factor is 2 (1 -
// kKr), about 1.424.
float ksYCrCbToR(float y, float cr, float) { return y + coefficients().inverse[1] * cr; }

float ksYCrCbToG(float y, float cr, float cb)
{
    const float* m = coefficients().inverse;
    return y + m[4] * cr + m[5] * cb;
}

float ksYCrCbToB(float y, float, float cb) { return y + coefficients().inverse[8] * cb; }

// Row-major, in the order Y, Cr, Cb. Cr equals (R - Y) / (2 (1 - kr)) and Cb equals (B - Y) / (2
// (1 - kb)), so neither weight may be 1. With kr = kb = 0.25, pure red (1, 0, 0) gives Y = 0.25,
// Cr = 0.5 and Cb about -0.167.
void ksYCrCbMatrix(float kr, float kb, float out[9])
{
    const float kg = 1.0f - kr - kb;
    const float rows[9] = {kr, kg, kb,
                           0.5f, -0.5f * kg / (1.0f - kr), -0.5f * kb / (1.0f - kr),
                           -0.5f * kr / (1.0f - kb), -0.5f * kg / (1.0f - kb), 0.5f};
    for (int i = 0; i < 9; ++i)
        out[i] = rows[i];
}

// R and B follow directly from the forward rows; G is what remains of Y after their shares, hence
// the division by kg, which must not be 0. For the red of that example, R = 0.25 + 1.5 * 0.5 = 1
// and G = 0.25 - 0.375 + 0.125 = 0.
void ksYCrCbInverseMatrix(float kr, float kb, float out[9])
{
    const float kg = 1.0f - kr - kb;
    const float rows[9] = {1.0f, 2.0f * (1.0f - kr), 0.0f,
                           1.0f, -2.0f * kr * (1.0f - kr) / kg, -2.0f * kb * (1.0f - kb) / kg,
                           1.0f, 0.0f, 2.0f * (1.0f - kb)};
    for (int i = 0; i < 9; ++i)
        out[i] = rows[i];
}

void ksRGBToYCrCbRowScalar(const float* r, const float* g, const float* b, float* y, float* cr,
                           float* cb, int count)
{
    const float* m = coefficients().forward;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        forwardOne(m, r[i], g[i], b[i], y[i], cr[i], cb[i]);
        forwardOne(m, r[i + 1], g[i + 1], b[i + 1], y[i + 1], cr[i + 1], cb[i + 1]);
        forwardOne(m, r[i + 2], g[i + 2], b[i + 2], y[i + 2], cr[i + 2], cb[i + 2]);
        forwardOne(m, r[i + 3], g[i + 3], b[i + 3], y[i + 3], cr[i + 3], cb[i + 3]);
    }
    for (; i < count; ++i)
        forwardOne(m, r[i], g[i], b[i], y[i], cr[i], cb[i]);
}

void ksRGBToYCrCbRowSSE2(const float* r, const float* g, const float* b, float* y, float* cr,
                         float* cb, int count)
{
    const __m128* lanes = coefficients().forwardLanes;
    const __m128 m0 = lanes[0], m1 = lanes[1], m2 = lanes[2], m3 = lanes[3], m4 = lanes[4];
    const __m128 m5 = lanes[5], m6 = lanes[6], m7 = lanes[7], m8 = lanes[8];
    // Rounds down to a multiple of 4: 10 gives 8 and leaves 2 for the scalar call. A negative
    // count must become 0, since -1 & ~3 is -4 and the scalar call would then process 3 samples in
    // front of the rows.
    const int vectorCount = count > 0 ? count & ~3 : 0;
    for (int i = 0; i < vectorCount; i += 4) {
        // All three loads precede the first store, so an output row may be one of the input rows;
        // no row needs 16-byte alignment.
        const __m128 vr = _mm_loadu_ps(r + i);
        const __m128 vg = _mm_loadu_ps(g + i);
        const __m128 vb = _mm_loadu_ps(b + i);
        _mm_storeu_ps(y + i, dot3(vr, vg, vb, m0, m1, m2));
        _mm_storeu_ps(cr + i, dot3(vr, vg, vb, m3, m4, m5));
        _mm_storeu_ps(cb + i, dot3(vr, vg, vb, m6, m7, m8));
    }
    ksRGBToYCrCbRowScalar(r + vectorCount, g + vectorCount, b + vectorCount, y + vectorCount,
                          cr + vectorCount, cb + vectorCount, count - vectorCount);
}

void ksRGBToLumaRowScalar(const float* r, const float* g, const float* b, float* y, int count)
{
    const float* m = coefficients().forward;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        y[i] = lumaOne(m, r[i], g[i], b[i]);
        y[i + 1] = lumaOne(m, r[i + 1], g[i + 1], b[i + 1]);
        y[i + 2] = lumaOne(m, r[i + 2], g[i + 2], b[i + 2]);
        y[i + 3] = lumaOne(m, r[i + 3], g[i + 3], b[i + 3]);
    }
    for (; i < count; ++i)
        y[i] = lumaOne(m, r[i], g[i], b[i]);
}

void ksRGBToLumaRowSSE2(const float* r, const float* g, const float* b, float* y, int count)
{
    const __m128* lanes = coefficients().forwardLanes;
    const __m128 m0 = lanes[0], m1 = lanes[1], m2 = lanes[2];
    const int vectorCount = count > 0 ? count & ~3 : 0;
    for (int i = 0; i < vectorCount; i += 4) {
        _mm_storeu_ps(y + i, dot3(_mm_loadu_ps(r + i), _mm_loadu_ps(g + i), _mm_loadu_ps(b + i),
                                  m0, m1, m2));
    }
    ksRGBToLumaRowScalar(r + vectorCount, g + vectorCount, b + vectorCount, y + vectorCount,
                         count - vectorCount);
}

void ksRGBToYCrCbRow(const float* r, const float* g, const float* b, float* y, float* cr,
                     float* cb, int count)
{
    if (ksProcessorHasSSE2())
        ksRGBToYCrCbRowSSE2(r, g, b, y, cr, cb, count);
    else
        ksRGBToYCrCbRowScalar(r, g, b, y, cr, cb, count);
}

void ksRGBToLumaRow(const float* r, const float* g, const float* b, float* y, int count)
{
    if (ksProcessorHasSSE2())
        ksRGBToLumaRowSSE2(r, g, b, y, count);
    else
        ksRGBToLumaRowScalar(r, g, b, y, count);
}

void ksYCrCbToRGBRow(const float* y, const float* cr, const float* cb, float* r, float* g,
                     float* b, int count)
{
    const float* m = coefficients().inverse;
    for (int i = 0; i < count; ++i) {
        // Read all three first: the output rows may be the input rows.
        const float vy = y[i];
        const float vcr = cr[i];
        const float vcb = cb[i];
        r[i] = vy + m[1] * vcr;
        g[i] = vy + m[4] * vcr + m[5] * vcb;
        b[i] = vy + m[8] * vcb;
    }
}

namespace {

using RowFunction = void (*)(const float*, const float*, const float*, float*, float*, float*, int);

// Runs before any row is converted, so a refusal leaves the destination as it was. A larger
// destination or extra planes are accepted, and convertPlanes does not write to the surplus.
void checkPlanes(const char* function, const KsPlanarData& source, const KsPlanarData& destination)
{
    const QString name = QString::fromLatin1(function);
    if (source.planes < 3)
        throw KsEx(QStringLiteral("%1: source needs 3 planes, has %2").arg(name).arg(source.planes));
    if (destination.planes < 3) {
        throw KsEx(QStringLiteral("%1: destination needs 3 planes, has %2")
                       .arg(name)
                       .arg(destination.planes));
    }
    if (destination.width < source.width || destination.height < source.height) {
        throw KsEx(QStringLiteral("%1: destination %2 x %3 is smaller than source %4 x %5")
                       .arg(name)
                       .arg(destination.width)
                       .arg(destination.height)
                       .arg(source.width)
                       .arg(source.height));
    }
}

void convertPlanes(const char* function, RowFunction convert, const KsPlanarData& source,
                   KsPlanarData& destination)
{
    checkPlanes(function, source, destination);
    for (int32_t y = 0; y < source.height; ++y) {
        convert(source.row(0, y), source.row(1, y), source.row(2, y), destination.row(0, y),
                destination.row(1, y), destination.row(2, y), source.width);
    }
}

} // namespace

void ksRGBToYCrCbPlanes(const KsPlanarData& source, KsPlanarData& destination)
{
    convertPlanes("ksRGBToYCrCbPlanes", &ksRGBToYCrCbRow, source, destination);
}

void ksYCrCbToRGBPlanes(const KsPlanarData& source, KsPlanarData& destination)
{
    convertPlanes("ksYCrCbToRGBPlanes", &ksYCrCbToRGBRow, source, destination);
}

unsigned short ksSwapBytes16(unsigned short value)
{
    // The operands are widened to int, so the shifted high byte lands above bit 15 and the cast
    // drops it: 0x1234 becomes 0x3412.
    return static_cast<unsigned short>((value >> 8) | (value << 8));
}
