// A 10000 x 9 least-squares fit (the size of the lens and chromatic-
// aberration fits) through KsRegress, the decomposition alone, and the
// system LAPACK's SVD-based least-squares solver on the same data for
// reference.

#include "core/KsRandom.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsRegress.h"
#include "numerics/KsVector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// Times a least-squares fit of 10000 rows and 9 columns, a singular value decomposition of the
// same size, and LAPACK's solver for reference. Both fits build their targets from the weights 1
// to 9, so the expected coefficients are known. The data are made before each loop from fixed
// seeds. This routine follows the Fortran convention: every argument is a pointer and matrices are
// stored column by column.
extern "C" void dgelss_(const int* m, const int* n, const int* nrhs, double* a, const int* lda,
                        double* b, const int* ldb, double* s, const double* rcond, int* rank,
                        double* work, const int* lwork, int* info);

namespace {

constexpr int kRows = 10000;
constexpr int kCols = 9;

void fillRegression(KsRegress& r)
{
    KsRandom rng(1);
    for (int i = 0; i < kRows; ++i) {
        // x() and y() take no row number, so the row must be added before its values are written.
        r.addRow();
        float y = 0.0f;
        for (int k = 0; k < kCols; ++k) {
            // Column 0 is the constant term; the other eight are random.
            const float x = k == 0 ? 1.0f : rng.gaussian(0.0f, 1.0f);
            *r.x(k) = x;
            // With every x equal to 1 the sum would be 45. The fit should return close to 1, 2,
            // ... 9, as the noise is small.
            y += (k + 1) * x;
        }
        *r.y(0) = y + rng.gaussian(0.0f, 0.01f);
    }
}

void BM_LeastSquares10000x9(benchmark::State& state)
{
    KsRegress r(kCols, 1, kRows);
    fillRegression(r);
    for (auto _ : state) {
        r.leastSquares();
        benchmark::DoNotOptimize(r.coefficients());
    }
}
BENCHMARK(BM_LeastSquares10000x9)->Unit(benchmark::kMillisecond);

void BM_Svd10000x9(benchmark::State& state)
{
    KsRandom rng(2);
    KsMatrix a(kRows, kCols);
    for (int i = 0; i < kRows * kCols; ++i)
        a.data()[i] = rng.gaussian(0.0f, 1.0f);
    // Declared outside the loop, so every pass writes into the same result objects.
    KsMatrix u, v;
    KsVector w;
    for (auto _ : state) {
        a.svd(u, w, v);
        benchmark::DoNotOptimize(w.data());
    }
}
BENCHMARK(BM_Svd10000x9)->Unit(benchmark::kMillisecond);

// Reference: LAPACK dgelss (SVD-based least squares, double precision),
// including the column-major copy each call needs.
void BM_LapackDgelss10000x9(benchmark::State& state)
{
    KsRandom rng(1);
    std::vector<double> a0(static_cast<size_t>(kRows) * kCols), b0(kRows);
    for (int i = 0; i < kRows; ++i) {
        double y = 0.0;
        for (int k = 0; k < kCols; ++k) {
            const double x = k == 0 ? 1.0 : rng.gaussian(0.0f, 1.0f);
            // Column-major position: row 2 of column 3 is at 30002. The targets use
            // fillRegression's weights but carry no noise.
            a0[static_cast<size_t>(k) * kRows + i] = x;
            y += (k + 1) * x;
        }
        b0[i] = y;
    }
    const int m = kRows, n = kCols, nrhs = 1;
    // Singular values below this fraction of the largest are treated as zero when the rank is
    // determined.
    const double rcond = 1e-5;
    std::vector<double> s(kCols);
    int rank = 0, info = 0, lwork = -1;
    double query = 0;
    std::vector<double> a = a0, b = b0;
    // With lwork at -1 the routine solves nothing and only returns the best workspace size in
    // query. The work array is then allocated once, outside the timing.
    dgelss_(&m, &n, &nrhs, a.data(), &m, b.data(), &m, s.data(), &rcond, &rank, &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(static_cast<size_t>(lwork));
    for (auto _ : state) {
        // The solver overwrites both arrays, the matrix with its own results and b with the
        // solution in its first 9 entries. Without fresh copies the second pass would solve a
        // different problem.
        a = a0;
        b = b0;
        dgelss_(&m, &n, &nrhs, a.data(), &m, b.data(), &m, s.data(), &rcond, &rank, work.data(),
                &lwork, &info);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_LapackDgelss10000x9)->Unit(benchmark::kMillisecond);

} // namespace
