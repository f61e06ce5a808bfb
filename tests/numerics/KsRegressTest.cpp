/*
 * Exercises weighted linear regression: plain least squares, the robust fit that reweights rows by
 * their residuals, and local fits around query points. Rows are filled by calling addRow and then
 * writing through the x, y and weight pointers of the current row; a constant x column of ones
 * supplies the intercept. Installing an error function makes fit() take the robust path, and the
 * error classes here use that hook to record residuals or to force a failure part way. Random data
 * comes from seeded generators, so runs repeat.
 */
#include "RecordingStatus.h"

#include "core/KsEx.h"
#include "core/KsRandom.h"
#include "numerics/KsRegress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct Row
{
    std::vector<float> x;
    float y;
    float weight;
};

void addRows(KsRegress& r, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        // The pointers below refer to the row just added, so this call has to come first.
        r.addRow();
        for (size_t i = 0; i < row.x.size(); ++i)
            *r.x(int(i)) = row.x[i];
        *r.y(0) = row.y;
        *r.weight() = row.weight;
    }
}

// Rows of y = a x + b (+ noise), a fraction of them thrown far off.
std::vector<Row> lineWithOutliers(KsRandom& rng, int n, float a, float b, float outliers)
{
    // The second x column is 1, which makes b the second coefficient. Outliers are shifted by 2
    // plus a random amount to either side, far beyond the noise of 0.05.
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) {
        const float x = rng.nextFloat(10.0f);
        float y = a * x + b + rng.gaussian(0.0f, 0.05f);
        if (rng.chance(outliers))
            y += (2.0f + rng.nextFloat(5.0f)) * (rng.chance(0.5f) ? 1.0f : -1.0f);
        rows.push_back({{x, 1.0f}, y, 1.0f});
    }
    return rows;
}

// Behaves like an absolute error for the first m_rows calls and returns NaN from then on. With 60
// rows those calls cover the error sum of the first pass, and call 61, made for a new weight, gets
// the first NaN. The counter is mutable because error() is const.
class NaNAfterFirstPassError : public KsRegress::ErrorFunc
{
public:
    explicit NaNAfterFirstPassError(int rows) : m_rows(rows) {}
    float error(float residual) const override
    {
        return ++m_calls > m_rows ? std::numeric_limits<float>::quiet_NaN() : std::fabs(residual);
    }

private:
    int m_rows;
    mutable int m_calls = 0;
};

// Keeps the residuals in call order, so a test can tell passes and rows apart by index.
class RecordingAbsError : public KsRegress::ErrorFunc
{
public:
    float error(float residual) const override
    {
        residuals.push_back(residual);
        return std::fabs(residual);
    }
    mutable std::vector<float> residuals;
};

} // namespace

TEST(KsRegress, LeastSquaresFindsExactAndMinimumNormSolutions)
{
    struct Case
    {
        const char* name;
        std::vector<Row> rows;
        std::vector<float> expected;
    };
    // Data without a unique answer must still give a definite one: for the single row (1, 2) with
    // y = 5, the shortest coefficient vector that fits is (1, 2) itself.
    const Case cases[] = {
        {"y = 2x", {{{1}, 2, 1}, {{2}, 4, 1}, {{3}, 6, 1}}, {2}},
        {"with a column of ones", {{{1, 1}, 2, 1}, {{2, 1}, 4, 1}, {{3, 1}, 6, 1}}, {2, 0}},
        {"constant column left unscaled", {{{1, 1}, 5, 1}, {{2, 1}, 7, 1}, {{4, 1}, 11, 1}}, {2, 3}},
        // Two identical columns: the minimum-norm answer splits the effect.
        {"singular design", {{{1, 1}, 2, 1}, {{2, 2}, 4, 1}, {{3, 3}, 6, 1}}, {1, 1}},
        {"weight 0 drops a row", {{{1, 1}, 3, 1}, {{2, 1}, 5, 1}, {{3, 1}, 100, 0}, {{4, 1}, 9, 1}}, {2, 1}},
        {"fewer rows than unknowns", {{{1, 2}, 5, 1}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsRegress r(int(c.expected.size()), 1, 4);
        addRows(r, c.rows);
        r.fit();
        const KsVector got = r.coefficients();
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_NEAR(got[int(k)], c.expected[k], 2e-5f);
    }
}

TEST(KsRegress, SeveralYColumnsAndPredictions)
{
    // The third argument does not limit the rows: it is 0 here and four rows follow.
    KsRegress r(2, 2, 0);
    for (float x : {0.0f, 1.0f, 2.0f, 5.0f}) {
        r.addRow(true);
        *r.x(0) = x;
        *r.x(1) = 1.0f;
        *r.y(0) = 3.0f * x - 1.0f;
        *r.y(1) = -x + 4.0f;
    }
    EXPECT_EQ(r.rowCount(), 4);
    r.leastSquares();
    const KsMatrix c = r.coefficientMatrix();
    // The matrix is indexed by x column, then y column, so c(1, 1) is the intercept of the second
    // y.
    EXPECT_NEAR(c(0, 0), 3.0f, 1e-5f);
    EXPECT_NEAR(c(1, 1), 4.0f, 1e-5f);
    EXPECT_NEAR(r.predict2(2.0f, 1.0f), 5.0f, 1e-5f);
    EXPECT_NEAR(r.predict(KsVector(2.0f, 1.0f)), 5.0f, 1e-5f);
    // One argument uses just the first x column, so the intercept of -1 is left out and the answer
    // is 3, not 2.
    EXPECT_NEAR(r.predict1(1.0f), 3.0f, 1e-5f);
    KsVector out(2);
    r.predictAll(KsVector(10.0f, 1.0f), out);
    EXPECT_NEAR(out[0], 29.0f, 1e-4f);
    EXPECT_NEAR(out[1], -6.0f, 1e-4f);

    r.clear();
    EXPECT_EQ(r.rowCount(), 0);
    EXPECT_EQ(r.xCount(), 2);
}

TEST(KsRegress, RobustFitRecoversALineDespiteThirtyPercentOutliers)
{
    for (int seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        KsRandom rng(seed);
        const std::vector<Row> rows = lineWithOutliers(rng, 400, 1.5f, -2.0f, 0.3f);

        KsRegress plain(2, 1, 400);
        addRows(plain, rows);
        plain.fit();
        const KsVector lsq = plain.coefficients();
        // Summing both coefficient errors gives one figure for how far the outliers pull the plain
        // fit, which the robust fit must beat on the same rows.
        const float plainError = std::fabs(lsq[0] - 1.5f) + std::fabs(lsq[1] + 2.0f);

        KsRegress robust(2, 1, 400);
        robust.setErrorFunc(std::make_unique<KsRegress::AbsErrorFunc>());
        addRows(robust, rows);
        robust.fit();
        const KsVector c = robust.coefficients();
        EXPECT_NEAR(c[0], 1.5f, 0.01f);
        EXPECT_NEAR(c[1], -2.0f, 0.05f);
        EXPECT_LT(std::fabs(c[0] - 1.5f) + std::fabs(c[1] + 2.0f), plainError);
    }
}

// One tiny negative residual: its new weight is capped at 10 / sqrt(E / n)
// in magnitude like a positive one would be, so the second fit is the
// weighted mean with that capped weight, not one pinned to that row.
TEST(KsRegress, RobustReweightingCapsTheWeightMagnitude)
{
    KsRegress r(1, 1, 3);
    // The regression owns the recorder; the raw pointer is kept for reading and stays usable only
    // while r lives.
    auto* recorder = new RecordingAbsError;
    r.setErrorFunc(std::unique_ptr<KsRegress::ErrorFunc>(recorder));
    // The first fit is the mean, just under 5, so the residuals are about -5, 5 and -0.00007. The
    // last one alone would ask for a weight near -122.
    addRows(r, {{{1}, 0, 1}, {{1}, 10, 1}, {{1}, 5 - 1e-4f, 1}});
    r.fit();
    // The error function sees each residual twice a pass: for E and for
    // the new weight.
    ASSERT_GE(recorder->residuals.size(), 9u);

    const float* first = recorder->residuals.data();
    float e = 0;
    for (int j = 0; j < 3; ++j)
        e += std::fabs(first[j]);
    // The errors sum to about 10, so the cap is 10 / sqrt(3.33), or about 5.48.
    const float cap = 10.0f / std::sqrt(e / 3);
    float num = 0, den = 0;
    const float y[3] = {0, 10, 5 - 1e-4f};
    for (int j = 0; j < 3; ++j) {
        const float m = std::sqrt(std::fabs(first[j])) / first[j];
        // Clamping at both ends matters because m carries the residual's sign. The third row gets
        // 0.9 * -5.48 + 0.1, about -4.83.
        const float w = 0.9f * std::max(-cap, std::min(m, cap)) + 0.1f;
        // The weight multiplies both sides of a row's equation, so it enters the mean squared and
        // its sign drops out.
        num += w * w * y[j];
        den += w * w;
    }
    const float secondFit = num / den;
    // The first pass fills entries 0 to 5, three for the sum and three for the weights. Entry 7 is
    // therefore the second row in the second pass, and entry 8 the tiny residual's row, now about
    // -0.034.
    EXPECT_NEAR(recorder->residuals[7], 10.0f - secondFit, 1e-3f);
    EXPECT_GT(std::fabs(recorder->residuals[8]), 0.01f) << "not pinned to the tiny residual";
}

TEST(KsRegress, RobustFitEdgeCases)
{
    // A single row is fitted exactly, which leaves no residual to divide by; the answer must still
    // be 2 and not NaN.
    KsRegress one(1, 1, 1);
    one.setErrorFunc(std::make_unique<KsRegress::AbsErrorFunc>());
    addRows(one, {{{1}, 2, 1}});
    one.fit();
    EXPECT_EQ(one.coefficients()[0], 2.0f);

    KsRegress two(1, 2, 1);
    two.addRow(true);
    try {
        two.robustFit();
        // Reached only if nothing was thrown; FAIL leaves the test and is not caught below.
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("KsRegress::robustFit: Only one Y column allowed"));
    }
}

// The caller's rows come back bit for bit: rows of weight 0 and of odd
// weights, after a fit and after a decomposition failing mid-fit.
TEST(KsRegress, RobustFitLeavesTheCallersDataUnchanged)
{
    KsRandom rng(4);
    std::vector<Row> rows = lineWithOutliers(rng, 60, 0.7f, 3.0f, 0.2f);
    // These weights would expose a fit that scales the rows in place and divides the weight out
    // again: 0 cannot be undone, and the others may lose bits. The comparisons below are exact for
    // that reason.
    rows[3].weight = 0.0f;
    rows[4].weight = 1e-9f;
    rows[5].weight = 0.3f;
    rows[6].weight = 7.77f;

    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing mid-fit" : "converging");
        KsRegress r(2, 1, 60);
        if (failing)
            r.setErrorFunc(std::make_unique<NaNAfterFirstPassError>(60));
        else
            r.setErrorFunc(std::make_unique<KsRegress::AbsErrorFunc>());
        addRows(r, rows);
        if (failing)
            EXPECT_THROW(r.fit(), KsEx);
        else
            r.fit();
        for (int j = 0; j < 60; ++j) {
            r.setCurrentRow(j);
            ASSERT_EQ(*r.x(0), rows[j].x[0]) << "row " << j;
            ASSERT_EQ(*r.x(1), rows[j].x[1]) << "row " << j;
            ASSERT_EQ(*r.y(0), rows[j].y) << "row " << j;
            ASSERT_EQ(*r.weight(), rows[j].weight) << "row " << j;
        }
    }
}

TEST(KsRegress, LocalFitFollowsACurveAndReportsProgress)
{
    KsRegress r(2, 1, 200);
    for (int i = 0; i <= 200; ++i) {
        const float x = i * 0.05f;
        r.addRow();
        *r.x(0) = x;
        *r.x(1) = 1.0f;
        *r.y(0) = std::sin(x);
    }
    // Queries only differ in x; the constant column adds no distance.
    KsMatrix q(10, 2);
    for (int i = 0; i < 10; ++i) {
        q(i, 0) = 0.5f + i;
        q(i, 1) = 1.0f;
    }
    // A narrow Gaussian kernel makes each local line a good tangent.
    r.setKernel([](float h, float d) { return std::exp(-0.5f * (d / h) * (d / h)); });
    KsMatrix out;
    RecordingStatus status;
    r.localFit(q, out, 0.1f, &status);
    ASSERT_EQ(out.rows(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(out(i, 0), std::sin(q(i, 0)), 0.01f) << "query " << i;
    // Progress counts from 1 and is reported for each query when there are only ten.
    EXPECT_EQ(status.progress, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(status.beginMax, 10);
    EXPECT_FALSE(status.cancellable);
    EXPECT_EQ(status.ends, 1);

    KsMatrix many(1000, 2);
    for (int i = 0; i < 1000; ++i) {
        many(i, 0) = i * 0.01f;
        many(i, 1) = 1.0f;
    }
    RecordingStatus every20;
    r.setKernel(ksRegressDefaultKernel);
    r.localFit(many, out, 1.0f, &every20);
    // For 1000 queries it is reported at every 20th, starting with the first: 1, 21 and so on up
    // to 49 * 20 + 1 = 981.
    ASSERT_EQ(every20.progress.size(), 50);
    EXPECT_EQ(every20.progress[0], 1);
    EXPECT_EQ(every20.progress[1], 21);
    EXPECT_EQ(every20.progress[49], 981);
}

TEST(KsRegress, DefaultKernelAndZeroSmall)
{
    EXPECT_NEAR(ksRegressDefaultKernel(1.0f, 0.0f), 1.0f, 1e-3f);
    EXPECT_NEAR(ksRegressDefaultKernel(1.0f, 1.0f), 0.70710677f, 1e-3f);

    KsVector w(3.0f, 1e-6f, -2.0f, 0.5f);
    // The limit is 0.1 * 3 = 0.3. The signed value is compared with it, so -2 is cleared too while
    // 0.5 stays.
    ksZeroSmall(w, 0.1f);
    EXPECT_EQ(w, KsVector(3.0f, 0.0f, 0.0f, 0.5f)) << "relative to the largest magnitude";
}

TEST(KsRegressTest, NoiseFitWeight)
{
    // With a = 0 the weight is 0, even when b is 0 as well, where a plain quotient could give NaN.
    const struct
    {
        float a, b, expected;
    } cases[] = {{1.0f, 0.0f, 1.0f}, {0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 0.70710678f}, {0.5f, 1.0f, 0.89442719f}};
    for (const auto& c : cases)
        EXPECT_NEAR(ksNoiseFitWeight(c.a, c.b), c.expected, 1e-6f) << c.a << " " << c.b;
}
