#pragma once

// Row kernels: fixed element-wise and window operations over `n`
// consecutive samples, the inner loops of every tile computation. Each
// dispatching kernel runs its vector body over whole vectors and finishes
// with the scalar form, which performs the same single-precision
// operations in the same order, so the result never depends on the
// length, the alignment of the row or the instruction set chosen. No row
// needs to be aligned. A count of zero or less does nothing.
//
// max(a, b) is a when a > b, else b; min(a, b) is a when a < b, else b:
// a NaN operand yields the second operand, in vector and scalar forms.
//
// The inline helpers below use SSE intrinsics; do not include this header
// from a unit compiled with -mavx2 (the *_avx2.cpp files).

#include "core/KsFastSqrt.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

class KsMatrix;

// Which bodies the dispatching kernels run. Start-up picks the best the
// processor offers; tests and benchmarks may force another one.
enum class KsKernelPath { Scalar, Sse2, Avx2 };
KsKernelPath ksKernelPath();
KsKernelPath ksBestKernelPath();
// Forces a path; a path the processor lacks falls back to the best one.
void ksSetKernelPath(KsKernelPath path);

// Scalar and four-lane helpers.
inline float ksReciprocalEstimate(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }
inline float ksMaxf(float a, float b) { return a > b ? a : b; }
inline float ksMinf(float a, float b) { return a < b ? a : b; }
inline float ksClampf(float value, float lo, float hi) { return ksMaxf(lo, ksMinf(hi, value)); }
inline float ksSquare(float x) { return x * x; }
inline float ksCube(float x) { return x * x * x; }
// (v / 16)^2 of a sample on the 16 sqrt(v) scale, as (v * 0.0625)^2.
inline float ksSqrtDecode(float v)
{
    const float t = v * 0.0625f;
    return t * t;
}
// Square root of max(0, x) from the reciprocal-square-root estimate alone.
inline float ksFastSqrtEstimate(float x)
{
    const float y = ksMaxf(0.0f, x);
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(ksMaxf(y, 1e-37f)))) * y;
}
// Reciprocal estimate refined by one Newton step; no clamping.
inline float ksFastReciprocal(float x)
{
    const float r = ksReciprocalEstimate(x);
    return (r + r) - (r * x) * r;
}
// Toward zero; values outside the int range give 0x80000000.
// Written as the instruction itself: compilers fold the intrinsic on
// constants with a saturating rule that the processor does not follow.
inline int ksTruncToInt(float x)
{
    int r;
    __asm__("cvttss2si %1, %0" : "=r"(r) : "x"(x));
    return r;
}
inline int ksFloorToInt(float x)
{
    const int t = ksTruncToInt(x);
    return x < static_cast<float>(t) ? t - 1 : t;
}
__m128 ksFastSqrt4(__m128 x);
__m128 ksFastSqrtEstimate4(__m128 x);
__m128 ksFastReciprocal4(__m128 x);
// ksSqrtDecode of four samples.
inline __m128 ksSqrtDecode4(__m128 v)
{
    const __m128 t = _mm_mul_ps(v, _mm_set1_ps(0.0625f));
    return _mm_mul_ps(t, t);
}
inline __m128 ksAbs4(__m128 x) { return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
inline uint32_t ksByteSwap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t ksByteSwap64(uint64_t v) { return __builtin_bswap64(v); }
inline float ksByteSwapFloat(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    b = ksByteSwap32(b);
    std::memcpy(&v, &b, 4);
    return v;
}
inline double ksByteSwapDouble(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, 8);
    b = ksByteSwap64(b);
    std::memcpy(&v, &b, 8);
    return v;
}

// Copies, fills and tests.
void ksCopyWords(const uint32_t* src, uint32_t* dst, int n);
void ksReverseFloats(const float* src, float* dst, int n); // dst[n-1-i] = src[i]; distinct rows
void ksFillWords(uint32_t* dst, uint32_t value, int n);
void ksFillFloats(float* dst, float value, int n);
void ksFillShorts(uint16_t* dst, uint16_t value, int n);
// True, with out = src[0], when every sample equals the first; false and
// out unchanged otherwise. An empty row is all equal: true, out unchanged.
bool ksAllShortsEqual(const uint16_t* src, uint16_t& out, int n);
// dst[j] = 0.25 (a[2j] + a[2j+1] + b[2j] + b[2j+1]) for j < n/2.
void ksAverage2x2Floats(const float* a, const float* b, float* dst, int n);

// Sample format conversions.
void ksUnpack8ToFloats(const uint8_t* src, float* dst, int n, float scale);   // src * (scale/255)
void ksUnpack16ToFloats(const uint16_t* src, float* dst, int n, float scale); // src * (scale/65535)
void ksUnpack8ToUnitFloats(const uint8_t* src, float* dst, int n);
void ksUnpack16ToUnitFloats(const uint16_t* src, float* dst, int n);
// src * scale * 65535 clamped to 0..65535 (NaN gives 0), truncated.
void ksPackFloatsTo16(const float* src, uint16_t* dst, int n, float scale);
void ksScaleFloatsToUnit(const float* src, float* dst, int n); // src / 256

// 64-bit hash of n 32-bit words, for use as a cache key: depends on every
// word, its position and the length.
uint64_t ksHashWords(const uint32_t* words, int n);
uint64_t ksHashWordsSwapped(const uint32_t* words, int n); // of the byte-swapped words

// Element-wise arithmetic (source and destination may be the same row).
void ksAverageFloats(const float* a, const float* b, float* dst, int n);
void ksAddFloats(const float* a, const float* b, float* dst, int n);
void ksAdd3Floats(const float* a, const float* b, const float* c, float* dst, int n);
void ksSubtractFloats(const float* a, const float* b, float* dst, int n);
void ksMultiplyFloats(const float* a, const float* b, float* dst, int n);
void ksMultiplyAddFloats(const float* a, const float* b, float* dst, int n); // dst += a b
void ksScaleFloats(const float* src, float x, float* dst, int n);
void ksOffsetFloats(const float* src, float x, float* dst, int n);
void ksScaleOffsetFloats(const float* src, float scale, float offset, float* dst, int n);
void ksLerpFloats(const float* a, const float* b, float x, float* dst, int n); // a x + b (1 - x)
void ksWeightedSum3Floats(const float* a, const float* b, const float* c, float* dst, int n,
                          const float weights[3]);
void ksWeightedSum4Floats(const float* a, const float* b, const float* c, const float* d, float* dst,
                          int n, const float weights[4]);
void ksMaxFloats(const float* a, const float* b, float* dst, int n);
void ksMinFloats(const float* a, const float* b, float* dst, int n);
void ksClampFloats(const float* src, float lo, float hi, float* dst, int n);
void ksSelectFloats(const float* a, const float* b, float x, float* dst, int n); // x <= a ? a : b
void ksThresholdFloats(const float* src, float x, float* dst, int n);           // src < x ? 1 : 0
void ksAbsFloats(const float* src, float* dst, int n);
void ksSquareFloats(const float* src, float* dst, int n);
void ksCubeFloats(const float* src, float* dst, int n);
void ksSqrtFloats(const float* src, float* dst, int n);
void ksSqrtFloatsEstimate(const float* src, float* dst, int n);
void ksSqrtEncodeFloats(const float* src, float* dst, int n);         // 16 sqrt(v)
void ksSqrtEncodeFloatsEstimate(const float* src, float* dst, int n); // 16 sqrt(v), estimate
void ksSqrtDecodeFloats(const float* src, float* dst, int n);         // (v / 16)^2
void ksCbrtDecodeFloats(const float* src, float* dst, int n);         // 256 (v / 256)^3
void ksCbrtEncodeFloats(const float* src, float* dst, int n);         // 256 cbrt(v / 256)
void ksCbrtFloats(const float* src, float* dst, int n);
void ksDivideFloatsEstimate(const float* a, const float* b, float* dst, int n);
void ksDivideFloats(const float* a, const float* b, float floor, float* dst, int n);
void ksReciprocalFloatsEstimate(const float* src, float x, float* dst, int n);
void ksLogFloorFloats(const float* src, float x, float* dst, int n);  // ln max(x, v)
void ksLogOffsetFloats(const float* src, float x, float* dst, int n); // ln max(x, v + x)
void ksExpFloats(const float* src, float* dst, int n);                // e^v
void ksExpOffsetFloats(const float* src, float x, float* dst, int n); // max(0, e^v - x)

// Plane transforms; the matrix is row-major, 3 x 3 or 3 x 4 coefficients.
void ksTransform3Planes(const float* in0, const float* in1, const float* in2, float* out0, float* out1,
                        float* out2, int n, const float* matrix3x3);
void ksTransform4To3Planes(const float* in0, const float* in1, const float* in2, const float* in3,
                           float* out0, float* out1, float* out2, int n, const float* matrix3x4);
void ksAffineTransform3Planes(const float* in0, const float* in1, const float* in2, float* out0,
                              float* out1, float* out2, int n, const float* matrix3x4);
// The same with the coefficients in a 3 x 3 or 3 x 4 KsMatrix.
void ksTransform3Planes(const float* in0, const float* in1, const float* in2, float* out0, float* out1,
                        float* out2, int n, const KsMatrix& matrix3x3);
void ksTransform4To3Planes(const float* in0, const float* in1, const float* in2, const float* in3,
                           float* out0, float* out1, float* out2, int n, const KsMatrix& matrix3x4);
void ksAffineTransform3Planes(const float* in0, const float* in1, const float* in2, float* out0,
                              float* out1, float* out2, int n, const KsMatrix& matrix3x4);

// Differences and gradients; both read a[n].
void ksForwardDifferences(const float* a, const float* b, float* dx, float* dy, int n);
void ksGradientMagnitudeRow(const float* a, const float* b, float* dst, int n);

// Window kernels (scalar). The moving windows need n >= 2r + 1; a shorter
// row narrows the window to fit.
void ksConvolveRow(const float* src, float* dst, int n, const float* weights, int r);
void ksBoxAverageRow(const float* src, float* dst, int n, int r);
void ksBoxSumRow(const float* src, float* dst, int r, int n);
void ksMaxFilterRow(const float* src, float* dst, int n, int r);
void ksMinFilterRow(const float* src, float* dst, int n, int r);
void ksWindowSumSquaresStrided(const float* src, float* dst, int r, int stride, int n);
// ksBoxSumRow and ksWindowSumSquaresStrided of four rows at once, every
// row's sums the same to the bit as alone (their running sums side by
// side rather than one after the other).
void ksBoxSumRows4(const float* const src[4], float* const dst[4], int r, int n);
void ksWindowSumSquaresStrided4(const float* const src[4], float* const dst[4], int r, int stride, int n);

// Edge padding in place.
void ksPadRowReplicate(float* row, int pad, int width);
void ksPadRowMirror(float* row, int pad, int width);
void ksMirrorRowEdges(float* row, int left, int last, int n);
void ksReplicateRowEdges(float* row, int left, int last, int n);
