#pragma once

#include "numerics/KsMatrix.h"

// A copy of m with each row divided by the sum of its elements
// (KsMatrix::normalizeRows: a row whose sum is zero, tiny or NaN is kept
// as it is). m is unchanged.
KsMatrix rowNormalized(const KsMatrix& m);
