#pragma once

// Per-pixel noise of a tile in the noise working space. The noise tables
// of a profile map 16 sqrt(level) to the noise standard deviation at that
// level (level on the pipeline's 0 to 256 scale).

#include "core/KsRefPtr.h"
#include "numerics/KsLUT.h"
#include "pixel/KsPlanarData.h"

class KsNoiseWorkingSpace;

using KsPlanarRef = KsRefPtr<KsPlanarData>;

// The noise of one channel along a row of n blurred levels v:
//   s  = T(16 sqrt(max(v, 0)))
//   v' = max(v, 2 s)                  (a level never below twice its noise)
//   sigma = max(T(16 sqrt(v')), 3 T(1))   (never below three times the darkest noise)
// where T is the table, extended linearly beyond its last point. work
// and sigma hold n floats each; the three rows are distinct.
void ksChannelNoiseRow(const KsLUT& table, const float* levels, float* sigma, float* work, int n);

// maps plane k := the noise variance of working channel k at each pixel:
//   N_k = sum_i F[k][i]^2 s_i^2
//         + 2 (F[k][0] F[k][1] r01 s0 s1 + F[k][0] F[k][2] r02 s0 s2 + F[k][1] F[k][2] r12 s1 s2)
// with F the space's forward matrix, s_i the channel noise of plane i of
// blurred (table i), and r = correlations (r01, r02, r12). blurred and maps
// have three planes of the same size; maps may be blurred.
void computeNoiseMaps(const KsNoiseWorkingSpace& space, const KsPlanarRef& blurred, const KsLUT* const tables[3],
                      const float correlations[3], KsPlanarRef& maps);
// The same for planes firstPlane to 2 of maps over rows rowFrom to
// rowTo - 1 (cut to the planes) alone; the rest of maps is not written.
void computeNoiseMaps(const KsNoiseWorkingSpace& space, const KsPlanarRef& blurred, const KsLUT* const tables[3],
                      const float correlations[3], KsPlanarRef& maps, int firstPlane, int rowFrom, int rowTo);

// What one row of the maps needs: each channel's table and noise floor
// (three times its darkest noise), each working channel's squared weights
// and cross-term factors, and the first plane written.
struct KsNoiseMapTerms
{
    KsLUT::Terms tables[3];
    float floors[3];
    float squares[3][3];
    float cross[3][3];
    int firstPlane;
};
// The whole groups of eight of one row of the maps on AVX2, from the
// blurred levels of the three channels into planes firstPlane to 2 of
// out, each value as the scalar rows give it; returns the first column
// left over.
int ksNoiseMapsRowAvx2(const KsNoiseMapTerms& terms, const float* const levels[3], float* const out[3], int n);
