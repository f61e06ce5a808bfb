#pragma once

#include <cstdint>

// One row of the lateral chromatic-aberration resampling: what the row
// reads (a source plane with its origin) and the radial map
// r -> r (c0 + c1 r + c2 r^2) about the image centre, at a scale in
// full-resolution pixels per buffer pixel.
struct KsCARowSource
{
    const float* data = nullptr;
    int32_t rowStride = 0;
    int32_t width = 0;
    int32_t height = 0;
    float originX = 0.0f;
    float originY = 0.0f;
    float c0 = 1.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;
    float scale = 1.0f;
};

// Columns [x0, x1) of destination row y (buffer pixel (0, 0) at origin
// (originX, originY)), in groups of four from x0 that share one source
// position: the bicubic sample of the group's first column, taken for the
// four columns from consecutive source pixels and clamped to each one's
// 2 x 2 neighbourhood. The source must be at least 7 x 4; positions are
// kept inside it, and a NaN position lands on its first pixel. The vector
// forms perform the scalar form's single-precision operations in the same
// order, so the result does not depend on the processor's path.
void ksCAResampleRow(const KsCARowSource& src, float* dst, int32_t y, int32_t originX, int32_t originY, int32_t x0,
                     int32_t x1);

// The scalar form alone (the reference of the vector forms).
void ksCAResampleRowScalar(const KsCARowSource& src, float* dst, int32_t y, int32_t originX, int32_t originY,
                           int32_t x0, int32_t x1);

// The vector bodies: each does the whole groups of [x0, x1) and returns
// how many columns that is; the caller finishes the rest with the scalar
// form. The AVX2 one may be called only when the processor has AVX2.
int32_t ksCAResampleGroupsSse2(const KsCARowSource& src, float* dst, int32_t y, int32_t originX, int32_t originY,
                               int32_t x0, int32_t x1);
int32_t ksCAResampleGroupsAvx2(const KsCARowSource& src, float* dst, int32_t y, int32_t originX, int32_t originY,
                               int32_t x0, int32_t x1);
