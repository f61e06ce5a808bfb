#pragma once

// One value type for the scalar and the four-column DCT kernels: a float,
// or four adjacent floats in an SSE register. The kernels are templates
// over it, so both forms perform the same single-precision operations in
// the same order and give the same numbers. Internal to the DCT units.

#include <emmintrin.h>

namespace ksdct {

struct Lane4
{
    __m128 v;
    static Lane4 load(const float* p) { return {_mm_loadu_ps(p)}; }
    void store(float* p) const { _mm_storeu_ps(p, v); }
    friend Lane4 operator+(Lane4 a, Lane4 b) { return {_mm_add_ps(a.v, b.v)}; }
    friend Lane4 operator-(Lane4 a, Lane4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend Lane4 operator*(Lane4 a, float b) { return {_mm_mul_ps(a.v, _mm_set1_ps(b))}; }
    friend Lane4 operator*(float b, Lane4 a) { return {_mm_mul_ps(_mm_set1_ps(b), a.v)}; }
};

inline float loadLane(const float* p, float) { return *p; }
inline Lane4 loadLane(const float* p, Lane4) { return Lane4::load(p); }
inline void storeLane(float* p, float v) { *p = v; }
inline void storeLane(float* p, Lane4 v) { v.store(p); }

// Gathers n values (scalars or groups of four) from a strided column.
template <class T, int N>
void loadColumn(const float* src, int stride, T* x)
{
    for (int k = 0; k < N; ++k)
        x[k] = loadLane(src + k * stride, T());
}

template <class T, int N>
void storeColumn(const T* x, float* dst, int stride)
{
    for (int k = 0; k < N; ++k)
        storeLane(dst + k * stride, x[k]);
}

// Transposes an n x n block of floats (rows srcStride floats apart) into
// dst (rows dstStride apart); n a multiple of 4.
inline void transposeBlock(const float* src, int stride, float* dst, int dstStride, int n)
{
    for (int i = 0; i < n; i += 4)
        for (int j = 0; j < n; j += 4) {
            __m128 r0 = _mm_loadu_ps(src + (i + 0) * stride + j);
            __m128 r1 = _mm_loadu_ps(src + (i + 1) * stride + j);
            __m128 r2 = _mm_loadu_ps(src + (i + 2) * stride + j);
            __m128 r3 = _mm_loadu_ps(src + (i + 3) * stride + j);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(dst + (j + 0) * dstStride + i, r0);
            _mm_storeu_ps(dst + (j + 1) * dstStride + i, r1);
            _mm_storeu_ps(dst + (j + 2) * dstStride + i, r2);
            _mm_storeu_ps(dst + (j + 3) * dstStride + i, r3);
        }
}

// The separable block transform from one-column kernels: every row into a
// scratch block, then every column of it into the destination.
template <int N>
void blockByRows(void (*column)(const float*, int, float*, int), const float* src, int srcStride, float* dst,
                 int dstStride)
{
    alignas(32) float scratch[N * N];
    for (int r = 0; r < N; ++r)
        column(src + r * srcStride, 1, scratch + r * N, 1);
    for (int c = 0; c < N; ++c)
        column(scratch + c, N, dst + c, dstStride);
}

// The same from four-column kernels: columns in groups of four, transpose,
// columns again (the block's rows), transpose back.
template <int N>
void blockByQuads(void (*quad)(const float*, int, float*, int), const float* src, int srcStride, float* dst,
                  int dstStride)
{
    alignas(32) float a[N * N];
    alignas(32) float b[N * N];
    for (int c = 0; c < N; c += 4)
        quad(src + c, srcStride, a + c, N);
    transposeBlock(a, N, b, N, N);
    for (int c = 0; c < N; c += 4)
        quad(b + c, N, a + c, N);
    transposeBlock(a, N, dst, dstStride, N);
}

} // namespace ksdct
