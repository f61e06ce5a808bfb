#pragma once

#include <cstdint>

// The AVX2 steps of the plane interpolation over one row, eight fills of
// every second column a step while the step's reads stay inside the row
// (and, for the guided fills, its columns before x1); each returns the
// first column it left. Only for a processor with AVX2; the rows are those
// of the routines in KsPlaneInterpolation.cpp.

// The green passes from missing column x (x >= 1).
int32_t ksGreenFirstPassAvx2(const float* up, const float* dn, float* cur, int32_t x, int32_t width);
int32_t ksGreenSecondPassAvx2(const float* up, const float* dn, float* cur, int32_t x, int32_t width);

// The guided fill of a sample row from missing column x (x >= 1).
int32_t ksFillRowGuidedAvx2(float* row, const float* guide, int32_t x, int32_t x1, int32_t width);

// The guided fill of a missing row from column x (x >= 1, a column of the
// column fill): the column and diagonal fills of x to x + 15.
int32_t ksFillMissingRowGuidedAvx2(const float* up, const float* dn, const float* gu, const float* gd, const float* g,
                                   float* row, int32_t x, int32_t x1, int32_t width);
