#pragma once

#include <cstdint>

// The AVX2 steps of the green passes over one row: from missing column x
// (x >= 1), eight missing greens a step while the step's reads stay inside
// the row; each returns the first missing column it left. Only for a
// processor with AVX2; the rows above and below and the row itself are
// those of the plane routines in KsPlaneInterpolation.h.
int32_t ksGreenFirstPassAvx2(const float* up, const float* dn, float* cur, int32_t x, int32_t width);
int32_t ksGreenSecondPassAvx2(const float* up, const float* dn, float* cur, int32_t x, int32_t width);
