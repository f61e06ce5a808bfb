#include "processing/profiles/KsCurvePieces.h"

#include "numerics/KsLUT.h"
#include "pixel/KsRowKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <vector>

TEST(KsCurvePieces, FollowsTheTableAndItsExtrapolation)
{
    for (bool spline : {false, true}) {
        for (int size : {2, 17, 256}) {
            KsLUT table;
            table.init(0.0f, 1.0f, size);
            for (int i = 0; i < size; ++i)
                table.setY(i, 256.0f * std::pow(table.x(i), 2.2f) + 3.0f * std::sin(7.0f * table.x(i)));
            table.setSpline(spline);
            KsCurvePieces pieces;
            pieces.build(table);
            std::vector<float> in, out(203);
            for (int k = 0; k < 203; ++k)
                in.push_back(float(k) / 150.0f); // 0 to about 1.35
            in[5] = -0.5f;
            in[6] = std::numeric_limits<float>::quiet_NaN();
            pieces.apply(in.data(), out.data(), int(in.size())); // vector lanes and a scalar tail
            for (size_t k = 0; k < in.size(); ++k) {
                const float x = std::isnan(in[k]) || in[k] < 0.0f ? 0.0f : in[k];
                const float expected = table.evalExtrapolatedAbove(x);
                EXPECT_NEAR(out[k], expected, 1e-5f * std::max(1.0f, std::fabs(expected)))
                    << spline << " " << size << " " << in[k];
            }
        }
    }
    KsCurvePieces empty;
    empty.build(KsLUT());
    float in[5] = {0.0f, 0.5f, 1.0f, 2.0f, 3.0f}, out[5];
    empty.apply(in, out, 5);
    EXPECT_EQ(out[4], 0.0f);
}

namespace {

// The separate passes the one-pass rows must match bit for bit: the roots
// into a row of their own, the curve, then the limit, each four at a time
// with a one-at-a-time tail.
void separatePasses(const KsCurvePieces& pieces, const float* in, float* out, int n, bool limit, float a, float b,
                    float top)
{
    std::vector<float> roots(size_t(n) + 1);
    const int blocks = n & ~3;
    for (int k = 0; k < blocks; k += 4)
        _mm_storeu_ps(&roots[size_t(k)], _mm_sqrt_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(in + k),
                                                                           _mm_set1_ps(1.0f / 256.0f)),
                                                                _mm_setzero_ps())));
    for (int k = blocks; k < n; ++k) {
        const float v = in[k] * (1.0f / 256.0f);
        roots[size_t(k)] = std::sqrt(v > 0.0f ? v : 0.0f);
    }
    pieces.apply(roots.data(), out, n);
    if (!limit)
        return;
    for (int k = 0; k < blocks; k += 4) {
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(out + k), _mm_set1_ps(a)), _mm_set1_ps(b));
        _mm_storeu_ps(out + k, _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(top)));
    }
    for (int k = blocks; k < n; ++k)
        out[k] = std::min(std::max(a * out[k] + b, 0.0f), top);
}

uint32_t bitsOf(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

} // namespace

TEST(KsCurvePieces, RootRowsMatchTheSeparatePasses)
{
    KsLUT table;
    table.init(0.0f, 1.0f, 64);
    for (int i = 0; i < 64; ++i)
        table.setY(i, 256.0f * std::pow(table.x(i), 2.1f));
    table.setSpline(true);
    KsCurvePieces pieces;
    pieces.build(table);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float edges[] = {0.0f, -0.0f, -3.0f, nan, inf, -inf, 1e-40f, 255.99f, 256.0f, 256.01f, 400.0f, 1e30f};
    std::vector<float> in;
    for (int k = 0; k < 61; ++k)
        in.push_back(k % 5 == 0 ? edges[(k / 5) % 12] : 4.3f * float(k));
    const KsKernelPath before = ksKernelPath();
    for (KsKernelPath path : {KsKernelPath::Sse2, KsKernelPath::Avx2}) {
        ksSetKernelPath(path);
        for (int n : {0, 1, 3, 4, 7, 8, 9, 12, 17, 61}) {
            for (bool limit : {false, true}) {
                std::vector<float> expected(size_t(n) + 1), got(in.begin(), in.begin() + n);
                separatePasses(pieces, in.data(), expected.data(), n, limit, 0.97f, -0.3f, 200.0f);
                if (limit)
                    pieces.applyToRootsLimited(got.data(), got.data(), n, 0.97f, -0.3f, 200.0f);
                else
                    pieces.applyToRoots(got.data(), got.data(), n);
                for (int k = 0; k < n; ++k)
                    ASSERT_EQ(bitsOf(got[size_t(k)]), bitsOf(expected[size_t(k)]))
                        << int(path) << " " << n << " " << limit << " " << k << " " << in[size_t(k)];
            }
        }
    }
    ksSetKernelPath(before);
}
