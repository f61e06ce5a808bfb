#pragma once

#include <cstdint>

// One cell of the viewport's scaling from level pixels into device pixels.
// Device pixel X (counted from the device origin) shows level position
// X / Zl. src holds level pixels whose first lies at level position
// (levelX, levelY); dst receives width x height device pixels whose first
// lies at device position (deviceX, deviceY). Strides are in pixels.
// Positions outside src take its nearest edge pixel. The destination is
// RGB32: every written pixel's alpha byte is opaque.
struct KsViewportScaleJob
{
    const uint32_t* src = nullptr;
    int32_t srcStride = 0;
    int32_t srcWidth = 0;
    int32_t srcHeight = 0;
    int32_t levelX = 0;
    int32_t levelY = 0;
    uint32_t* dst = nullptr;
    int32_t dstStride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t deviceX = 0;
    int32_t deviceY = 0;
    float levelZoom = 1.0f;
};

// Level pixel (trunc(X / Zl), trunc(Y / Zl)): for magnification and 1:1.
void ksViewportScaleNearest(const KsViewportScaleJob& job);
// The four neighbours of (X / Zl, Y / Zl) blended with fractions fx, fy,
// first the two rows, then the two columns. The vector form blends 8-bit
// channels with integer weights w = trunc(f x 256), (a (256 - w) + b w)
// >> 8; the scalar form blends in floats and truncates each channel. The
// two agree within one step per channel.
void ksViewportScaleBilinearVector(const KsViewportScaleJob& job);
void ksViewportScaleBilinearScalar(const KsViewportScaleJob& job);
// Nearest when 1 / Zl <= 1, else bilinear in the form that the kernel path
// selects (scalar on the scalar path).
void ksViewportScale(const KsViewportScaleJob& job);
