#include "processing/raw/KsFastLog2.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace
{
constexpr float kBias = 126.942696f;
constexpr float kFloor = 1e-6f;
constexpr float kMantissaScale = 8388608.0f; // 2^23
constexpr float kInverseMantissaScale = 1.0f / 8388608.0f;
// The bits of +infinity as a float (exact), and of the largest finite
// float, which results at and beyond that point.
constexpr float kInfinityBits = 2139095040.0f;
constexpr int32_t kLargestBits = 0x7f7fffff;
} // namespace

float ksFastLog2(float v)
{
    if (!(v > kFloor))
        v = kFloor;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The bit pattern of a positive float is below 2^31, so the signed
    // conversion of the four-lane form gives the same value.
    return static_cast<float>(static_cast<int32_t>(bits)) * kInverseMantissaScale - kBias;
}

__m128 ksFastLog2(__m128 v)
{
    const __m128 floor = _mm_set1_ps(kFloor);
    // cmpgt is false for NaN, so NaN takes the floor as well.
    const __m128 keep = _mm_cmpgt_ps(v, floor);
    v = _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, floor));
    const __m128 bits = _mm_cvtepi32_ps(_mm_castps_si128(v));
    return _mm_sub_ps(_mm_mul_ps(bits, _mm_set1_ps(kInverseMantissaScale)), _mm_set1_ps(kBias));
}

float ksFastExp2(float x)
{
    // max(x, -126) written so that a NaN argument gives -126 too.
    if (!(x > -126.0f))
        x = -126.0f;
    const float scaled = (x + kBias) * kMantissaScale;
    const int32_t bits = scaled < kInfinityBits ? static_cast<int32_t>(scaled) : kLargestBits;
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

__m128 ksFastExp2(__m128 x)
{
    const __m128 low = _mm_set1_ps(-126.0f);
    const __m128 keep = _mm_cmpgt_ps(x, low);
    x = _mm_or_ps(_mm_and_ps(keep, x), _mm_andnot_ps(keep, low));
    const __m128 scaled = _mm_mul_ps(_mm_add_ps(x, _mm_set1_ps(kBias)), _mm_set1_ps(kMantissaScale));
    const __m128 over = _mm_cmpge_ps(scaled, _mm_set1_ps(kInfinityBits));
    const __m128i bits = _mm_or_si128(
        _mm_and_si128(_mm_castps_si128(over), _mm_set1_epi32(kLargestBits)),
        _mm_andnot_si128(_mm_castps_si128(over), _mm_cvttps_epi32(_mm_min_ps(scaled, _mm_set1_ps(kInfinityBits)))));
    return _mm_castsi128_ps(bits);
}
