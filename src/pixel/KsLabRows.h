#pragma once

#include <emmintrin.h>

class KsMatrix;
class KsPlanarData;
struct KsPixel;

// A fast Lab-like space for working on lightness and colour differences;
// not CIE Lab (no 116 scale, no offset 16, an approximate root). Through
// the 3 x 3 matrix m, X = m0 . rgb, Y = m1 . rgb, Z = m2 . rgb, then
// L = 100 f(Y), a = 500 (f(X) - f(Y)), b = 200 (f(Y) - f(Z)) with f the
// approximate root below. Runs go four at a time when the processor's
// vector flag is set and finish one by one; both forms give the same
// values.

// f(t) = 0.5 sqrt(t') + 0.5 sqrt(sqrt(t')), t' = max(t, 0), each square
// root t' times the unrefined reciprocal-square-root estimate of
// max(t', 1e-37).
float ksLabRootApprox(float t);
__m128 ksLabRootApprox4(__m128 t);

void ksRgbToLabRow(const float* r, const float* g, const float* b, float* outL, float* outA, float* outB, int count,
                   const KsMatrix& m);
// Every row of a three-plane buffer into a three-plane buffer of the same
// size; nothing for buffers that do not fit.
void ksRgbToLabRow(const KsPlanarData& in, KsPlanarData& out, const KsMatrix& m);
// The first three components of count four-float pixels; the fourth is
// copied.
void ksRgbToLabChunky(const KsPixel* in, KsPixel* out, int count, const KsMatrix& m);
