/*
 * Checks the 4, 8, 16 and 32-point cosine transforms against a direct sum in double precision and
 * against their own inverses. One table lists the kernels by size and most checks loop over it. A
 * kernel takes a source, its stride, a destination and its stride; several tests give the two
 * sides different strides so that a mix-up shows. The block test also switches the shared kernel
 * path and has to set it back for whatever runs next.
 */
#include "pixel/KsDct.h"
#include "pixel/KsRowKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Kernel = void (*)(const float*, int, float*, int);

struct Size
{
    int n;
    Kernel dct, idct, dctQuad, idctQuad, block, iblock;
};

// The 32-point row has no four-column kernels; the four-column test skips it by its null entries.
const Size kSizes[] = {
    {4, ksDct4, ksIdct4, ksDct4Quad, ksIdct4Quad, ksDct4x4, ksIdct4x4},
    {8, ksDct8, ksIdct8, ksDct8Quad, ksIdct8Quad, ksDct8x8, ksIdct8x8},
    {16, ksDct16, ksIdct16, ksDct16Quad, ksIdct16Quad, ksDct16x16, ksIdct16x16},
    {32, ksDct32, ksIdct32, nullptr, nullptr, ksDct32x32, ksIdct32x32},
};

const double kPi = 3.14159265358979323846;

// Direct orthonormal DCT-II (forward) and DCT-III (inverse) in double.
std::vector<double> direct(const std::vector<double>& in, bool inverse)
{
    const int n = int(in.size());
    std::vector<double> out(n, 0.0);
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            // k is the frequency and m the sample in both directions; only which of them is summed
            // over changes. The extra sqrt(0.5) therefore follows k, the output index going
            // forward and the input index going back.
            const int k = inverse ? b : a, m = inverse ? a : b;
            const double ck = k == 0 ? std::sqrt(0.5) : 1.0;
            // Forward with n = 4 and a constant 0.75, out[0] adds 0.75 * sqrt(0.5) * sqrt(0.5)
            // four times and gives 1.5.
            out[a] += ck * std::sqrt(2.0 / n) * in[b] * std::cos(kPi * (2 * m + 1) * k / (2.0 * n));
        }
    return out;
}

std::vector<float> randomValues(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& x : v)
        x = u(rng);
    return v;
}

TEST(KsDctTest, ColumnsMatchTheDirectTransformAndInvert)
{
    for (const Size& s : kSizes) {
        const int stride = 3;
        const std::vector<float> x = randomValues(s.n * stride, 11 + s.n);
        std::vector<float> X(s.n * 2), back(s.n * 5);
        s.dct(x.data(), stride, X.data(), 2);
        s.idct(X.data(), 2, back.data(), 5);
        std::vector<double> column(s.n), coeffs(s.n);
        for (int k = 0; k < s.n; ++k)
            column[k] = x[k * stride];
        const std::vector<double> expected = direct(column, false);
        // The direct inverse starts from the kernel's own coefficients, so an error in the forward
        // kernel cannot be mistaken for one in the inverse.
        for (int k = 0; k < s.n; ++k)
            coeffs[k] = X[k * 2];
        const std::vector<double> inverse = direct(coeffs, true);
        for (int k = 0; k < s.n; ++k) {
            EXPECT_NEAR(X[k * 2], expected[k], 1e-5) << s.n << "-point coefficient " << k;
            EXPECT_NEAR(back[k * 5], column[k], 1e-5) << s.n << "-point sample " << k;
            EXPECT_NEAR(back[k * 5], inverse[k], 1e-5) << s.n << "-point inverse " << k;
        }
    }
}

TEST(KsDctTest, FourColumnKernelsEqualFourSingleColumns)
{
    for (const Size& s : kSizes) {
        if (!s.dctQuad)
            continue;
        // Starting one float in, the four columns are 1 to 4 of 7, so the kernel must cope with a
        // start that is not vector-aligned and leave the other columns out.
        const int stride = 7;
        const std::vector<float> x = randomValues(s.n * stride, 5 + s.n);
        std::vector<float> quad(s.n * 4), single(s.n * 4), back(s.n * 4);
        s.dctQuad(x.data() + 1, stride, quad.data(), 4);
        for (int c = 0; c < 4; ++c)
            s.dct(x.data() + 1 + c, stride, single.data() + c, 4);
        for (int i = 0; i < s.n * 4; ++i)
            EXPECT_EQ(quad[i], single[i]) << s.n << "-point forward at " << i;
        s.idctQuad(quad.data(), 4, back.data(), 4);
        for (int c = 0; c < 4; ++c) {
            std::vector<float> one(s.n);
            s.idct(quad.data() + c, 4, one.data(), 1);
            for (int k = 0; k < s.n; ++k) {
                EXPECT_EQ(back[k * 4 + c], one[k]) << s.n << "-point inverse";
                EXPECT_NEAR(back[k * 4 + c], x[1 + c + k * stride], 1e-5);
            }
        }
    }
}

TEST(KsDctTest, BlocksMatchTheSeparableDirectTransformOnEveryPath)
{
    for (KsKernelPath path : {KsKernelPath::Scalar, ksBestKernelPath()}) {
        ksSetKernelPath(path);
        for (const Size& s : kSizes) {
            const int n = s.n, stride = n + 3;
            const std::vector<float> x = randomValues(n * stride, 23 + n);
            std::vector<float> X(n * (n + 1)), back(n * n);
            s.block(x.data(), stride, X.data(), n + 1);
            s.iblock(X.data(), n + 1, back.data(), n);
            // Rows, then columns, in double.
            std::vector<std::vector<double>> rows(n);
            for (int r = 0; r < n; ++r)
                rows[r] = direct(std::vector<double>(x.begin() + r * stride, x.begin() + r * stride + n), false);
            for (int c = 0; c < n; ++c) {
                std::vector<double> column(n);
                for (int r = 0; r < n; ++r)
                    column[r] = rows[r][c];
                const std::vector<double> expected = direct(column, false);
                for (int r = 0; r < n; ++r) {
                    EXPECT_NEAR(X[r * (n + 1) + c], expected[r], 1e-5) << n << "x" << n << " at " << r << "," << c;
                    EXPECT_NEAR(back[r * n + c], x[r * stride + c], 1e-5) << n << "x" << n << " inverse";
                }
            }
        }
    }
    // The path is shared state, so the best one is restored here. EXPECT failures do not leave the
    // function, and this line is still reached after them.
    ksSetKernelPath(ksBestKernelPath());
}

TEST(KsDctTest, ConstantColumnsAndEnergy)
{
    for (const Size& s : kSizes) {
        std::vector<float> c(s.n, 0.75f), X(s.n);
        s.dct(c.data(), 1, X.data(), 1);
        // Orthonormal scaling puts c * sqrt(n) into the first coefficient, for example 0.75 * 2 =
        // 1.5 at n = 4. It also keeps the sum of squares, which the random values below check.
        EXPECT_NEAR(X[0], 0.75 * std::sqrt(double(s.n)), 1e-5);
        for (int k = 1; k < s.n; ++k)
            EXPECT_NEAR(X[k], 0.0, 1e-5) << s.n << " at " << k;

        const std::vector<float> x = randomValues(s.n, 99 + s.n);
        s.dct(x.data(), 1, X.data(), 1);
        double ex = 0.0, eX = 0.0;
        for (int k = 0; k < s.n; ++k) {
            ex += double(x[k]) * x[k];
            eX += double(X[k]) * X[k];
        }
        EXPECT_NEAR(eX, ex, 1e-5 * ex) << s.n;
    }
}

TEST(KsDctTest, KnownCoefficients)
{
    // An impulse at sample 0 reads out the basis at its first point: sqrt(2 / 8) * cos(k * pi /
    // 16), with a further sqrt(0.5) for k = 0, which gives 0.3536.
    float impulse[8] = {1, 0, 0, 0, 0, 0, 0, 0}, X[8];
    ksDct8(impulse, 1, X, 1);
    EXPECT_NEAR(X[0], 0.35355338f, 1e-6f);
    for (int k = 1; k < 8; ++k)
        EXPECT_NEAR(X[k], 0.5 * std::cos(k * kPi / 16.0), 1e-6) << k;

    float dc[32] = {1.0f}, x[32];
    ksIdct32(dc, 1, x, 1);
    for (float v : x)
        EXPECT_NEAR(v, 1.0 / std::sqrt(32.0), 1e-6);

    // Entries 8 to 15 of the table must be the reciprocals of entries 0 to 7.
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(ksDct8Scale[k] * ksDct8Scale[8 + k], 1.0f, 1e-6f);
}

} // namespace
