#pragma once

#include "numerics/KsMatrix.h"

// The pseudo-inverse of a copy of m by singular value decomposition
// (KsMatrix::pseudoInverse): directions whose singular value is below 1e-6
// of the largest are dropped, so a singular matrix gives its
// pseudo-inverse rather than an error. m is unchanged. Throws KsEx
// "Singular value decomposition failed to converge" when the
// decomposition fails.
KsMatrix invertMatrix(const KsMatrix& m);
