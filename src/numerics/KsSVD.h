#pragma once

class KsMatrix;
class KsVector;

// Back-substitution of a least-squares system from its singular value
// decomposition (KsMatrix::computeSvd). No state.
class KsSVD
{
public:
    // x = V * diag(1 / w) * transposed(U) * b, where a zero w[j] drops
    // direction j. Throws KsEx before computing when the sizes do not fit.
    static KsVector backsub(const KsMatrix& u, const KsVector& w, const KsMatrix& v,
                            const KsVector& b);
};
