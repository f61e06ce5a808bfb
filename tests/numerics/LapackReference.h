#pragma once

// Reference decompositions from the system's LAPACK, in double precision,
// for checking the matrix code against an independent implementation.

#include "numerics/KsMatrix.h"

#include <algorithm>
#include <cstddef>
#include <vector>

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
                        double* a, const int* lda, double* s, double* u, const int* ldu,
                        double* vt, const int* ldvt, double* work, const int* lwork, int* info,
                        std::size_t jobuLength, std::size_t jobvtLength);

struct LapackSvd
{
    int m = 0;
    int n = 0;
    std::vector<double> s;  // min(m, n) values, decreasing
    std::vector<double> u;  // m x min(m, n), column-major
    std::vector<double> vt; // n x n, column-major
    int info = -1;

    double uAt(int i, int k) const { return u[static_cast<std::size_t>(k) * m + i]; }
    double vtAt(int k, int j) const { return vt[static_cast<std::size_t>(j) * n + k]; }
};

inline LapackSvd lapackSvd(const KsMatrix& a)
{
    LapackSvd r;
    r.m = a.rows();
    r.n = a.cols();
    const int m = r.m;
    const int n = r.n;
    const int k = std::min(m, n);
    std::vector<double> col(static_cast<std::size_t>(m) * n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            col[static_cast<std::size_t>(j) * m + i] = a(i, j);
    r.s.resize(k);
    r.u.resize(static_cast<std::size_t>(m) * k);
    r.vt.resize(static_cast<std::size_t>(n) * n);
    double query = 0;
    int lwork = -1;
    dgesvd_("S", "A", &m, &n, col.data(), &m, r.s.data(), r.u.data(), &m, r.vt.data(), &n, &query,
            &lwork, &r.info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(static_cast<std::size_t>(std::max(lwork, 1)));
    dgesvd_("S", "A", &m, &n, col.data(), &m, r.s.data(), r.u.data(), &m, r.vt.data(), &n,
            work.data(), &lwork, &r.info, 1, 1);
    return r;
}

// The n x m pseudo-inverse from the reference decomposition, dropping
// singular values below relative * the largest.
inline std::vector<double> lapackPseudoInverse(const KsMatrix& a, double relative)
{
    const LapackSvd r = lapackSvd(a);
    const int k = std::min(r.m, r.n);
    std::vector<double> p(static_cast<std::size_t>(r.n) * r.m, 0.0); // row-major n x m
    const double limit = k > 0 ? relative * r.s[0] : 0.0;
    for (int t = 0; t < k; ++t) {
        if (r.s[t] <= 0.0 || r.s[t] < limit)
            continue;
        for (int i = 0; i < r.n; ++i)
            for (int j = 0; j < r.m; ++j)
                p[static_cast<std::size_t>(i) * r.m + j] += r.vtAt(t, i) * r.uAt(j, t) / r.s[t];
    }
    return p;
}
