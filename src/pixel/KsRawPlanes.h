#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>

// A Bayer mosaic is held as four half-size planes in the order R, G1, G2,
// B; colour channels are numbered red, green, blue.
constexpr int32_t ksRawPlaneR = 0;
constexpr int32_t ksRawPlaneG1 = 1;
constexpr int32_t ksRawPlaneG2 = 2;
constexpr int32_t ksRawPlaneB = 3;
constexpr int32_t ksChannelRed = 0;
constexpr int32_t ksChannelGreen = 1;
constexpr int32_t ksChannelBlue = 2;

// Copies plane p of the source into plane 0 of the destination over the
// destination's width and height, one block copy per row; the source's
// own size plays no part, and the destination's spare row tails are left
// alone. The source must have more than p planes with at least the
// destination's rows and samples per row.
void ksExtractPlane(const KsRefPtr<KsPlanarData>& src, int32_t p, KsRefPtr<KsPlanarData>& dst);
