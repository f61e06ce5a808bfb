/*
 * Solves in two passes, first projecting b onto the columns of u and dividing by w, then
 * multiplying by v.
 */
#include "numerics/KsSVD.h"

#include "core/KsEx.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsSumOver.h"
#include "numerics/KsVector.h"

KsVector KsSVD::backsub(const KsMatrix& u, const KsVector& w, const KsMatrix& v, const KsVector& b)
{
    const int n = u.cols();
    const int m = u.rows();
    if (w.size() != n)
        throw KsEx("KsSVD::backsub:  Wrong size for w");
    if (v.rows() != n || v.cols() != n)
        throw KsEx("KsSVD::backsub:  Wrong dimensions for v");
    if (b.size() != m)
        throw KsEx("KsSVD::backsub:  Wrong dimensions for b");
    KsVector t(n);
    for (int j = 0; j < n; ++j) {
        // An exact test: callers zero the small singular values beforehand, as ksZeroSmall does,
        // or the division would let a tiny w[j] dominate x.
        if (w[j] == 0.0f) {
            t[j] = 0.0f;
            continue;
        }
        t[j] = ksSumOver(m, [&](int i) { return u(i, j) * b[i]; }) / w[j];
    }
    KsVector x(n);
    for (int i = 0; i < n; ++i) {
        const float* row = v.rowData(i);
        x[i] = ksSumOver(n, [&](int j) { return row[j] * t[j]; });
    }
    return x;
}
