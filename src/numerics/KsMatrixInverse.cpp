/*
 * Runs the in-place pseudoInverse on a copy and returns it.
 */
#include "numerics/KsMatrixInverse.h"

KsMatrix invertMatrix(const KsMatrix& m)
{
    KsMatrix inverse(m);
    inverse.pseudoInverse();
    return inverse;
}
