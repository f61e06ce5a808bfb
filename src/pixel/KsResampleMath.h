#pragma once

// sin(pi x) / (pi x), 1 at x = 0 (either sign), NaN for NaN: single-
// precision sine times the reciprocal estimate of pi x refined by one
// Newton step.
float ksSinc(float x);

// The modified Bessel function of the first kind, order 0: the series
// 1 + q + q^2 / (2!)^2 + ... with q = z^2 / 4, adding terms while they
// exceed 1e-6.
double ksBesselI0(double z);
