/*
 * Tests radial basis functions at three levels: the kernel formulas, direct blending of samples by
 * evaluate, and fitted weights used through predict. Expected values come from hand calculation or
 * from a smooth function sampled on a grid. Leave-one-out validation is checked with a metric that
 * returns predictable errors, so the median and the order of the folds can be compared exactly. A
 * recording status object follows the progress and triggers cancellation.
 */
#include "RecordingStatus.h"

#include "core/KsEx.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsRBF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// Width mode 0 uses the widths as given, the same in each of the d dimensions, without the scaling
// by the nearest neighbour that the adaptive test covers.
KsRBF::Options fixedWidths(int d, float width, int kernel)
{
    KsRBF::Options o;
    o.widthMode = 0;
    o.widths = KsVector(d, width);
    o.kernel = kernel;
    return o;
}

// Returns the message text so that tests can tell one failed check from another; only a KsEx is
// caught.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KsEx& e) {
        return e.message().toStdString();
    }
    return "";
}

// Samples of f(x, y) = sin(x) cos(y) on a grid of n x n points over
// [0, 3] x [0, 3].
void gridSamples(int n, KsMatrix& X, KsMatrix& Y)
{
    X.resize(n * n, 2);
    Y.resize(n * n, 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // The second coordinate varies fastest. With n = 7, i = 1 and j = 2 this is row 9 at
            // (0.5, 1). The divisions by n - 1 need n to be at least 2.
            const int r = i * n + j;
            X(r, 0) = 3.0f * i / (n - 1);
            X(r, 1) = 3.0f * j / (n - 1);
            Y(r, 0) = std::sin(X(r, 0)) * std::cos(X(r, 1));
        }
}

// Ignores both vectors and returns the row number plus one, so the median is known in advance
// whatever the fit does. The row list grows across calls and shows which folds ran, in order.
class RowMetric : public KsRBF::ErrorMetric
{
public:
    float error(const KsVector&, const KsVector&, int row) override
    {
        rows.append(row);
        return static_cast<float>(row + 1);
    }
    QList<int> rows;
};

// Looks at the first output only, which is enough for the single-column samples used here.
class AbsMetric : public KsRBF::ErrorMetric
{
public:
    float error(const KsVector& actual, const KsVector& predicted, int) override
    {
        return std::fabs(actual[0] - predicted[0]);
    }
};

} // namespace

TEST(KsRBF, KernelsAtTheirSpecialPoints)
{
    EXPECT_EQ(ksRbfThinPlate(1.0f), 0.0f);
    // r * r * log(r) tends to 0, but log(0) is minus infinity, so zero needs its own case.
    // Negative arguments give 0 as well.
    EXPECT_EQ(ksRbfThinPlate(0.0f), 0.0f);
    EXPECT_EQ(ksRbfThinPlate(-1.0f), 0.0f);
    EXPECT_NEAR(ksRbfThinPlate(2.0f), 4.0f * std::log(2.0f), 1e-6f);
    EXPECT_EQ(ksRbfGaussian(0.0f), 1.0f);
    EXPECT_NEAR(ksRbfMultiquadric(0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(ksRbfInverseQuartic(0.0f), 1.0f, 1e-6f);
    // The formula is 1 / sqrt(1 + r^4), and 2^4 + 1 = 17.
    EXPECT_NEAR(ksRbfInverseQuartic(2.0f), 1.0f / std::sqrt(17.0f), 1e-6f);
    EXPECT_NEAR(ksRbfMultiquadric(2.0f), std::sqrt(5.0f), 1e-6f);
}

TEST(KsRBF, EvaluateBlendsSamplesTowardsTheBestMatch)
{
    // The corners of the unit square; the second output is a tenth of the first.
    const float xs[] = {0, 0, 1, 0, 0, 1, 1, 1};
    const float ys[] = {10, 1, 20, 2, 30, 3, 40, 4};
    const KsMatrix X(xs, 4, 2);
    const KsMatrix Y(ys, 4, 2);
    const KsRBF::Options o = fixedWidths(2, 0.5f, 1);
    KsRBF rbf;

    // On a sample the kernel value is 1, so the best match takes the full weight and the other
    // samples add nothing.
    const KsVector onSample = rbf.evaluate(KsVector(1.0f, 0.0f), X, Y, o);
    EXPECT_NEAR(onSample[0], 20.0f, 1e-4f);
    EXPECT_NEAR(onSample[1], 2.0f, 1e-5f);
    EXPECT_EQ(rbf.nodeCount(), 4);
    EXPECT_EQ(rbf.predict(KsVector(1.0f, 0.0f)), KsVector(2, 0.0f)) << "evaluate fits no weights";

    // Far away every kernel value is tiny: the plain weighted mean.
    const KsVector far = rbf.evaluate(KsVector(100.0f, 100.0f), X, Y, o);
    // The small start value is part of the expected result. The four kernel values sum to only
    // about 5e-5 here, so leaving out 1e-8 would shift the mean by about 0.005, more than the
    // tolerance.
    float num = 0, den = 1e-8f;
    for (int i = 0; i < 4; ++i) {
        const float a = ksRbfInverseQuartic(2.0f * std::hypot(100.0f - X(i, 0), 100.0f - X(i, 1)));
        num += a * Y(i, 0);
        den += a;
    }
    EXPECT_NEAR(far[0], num / den, 1e-3f);

    // The centre is equally far from all four: the first is the best match.
    const KsVector centre = rbf.evaluate(KsVector(0.5f, 0.5f), X, Y, fixedWidths(2, 2.0f, 1));
    // The distance is sqrt(0.5), divided by the width 2. The best match gets c = 1 / (1 +
    // 0.125^2), about 0.985, and the rest goes to the mean 25 of four equally weighted samples,
    // giving about 10.23.
    const float a = ksRbfInverseQuartic(std::sqrt(0.125f));
    const float c = a * a;
    EXPECT_NEAR(centre[0], c * 10.0f + (1 - c) * 25.0f, 1e-3f);

    const KsMatrix Y4(4, 1);
    EXPECT_EQ(errorOf([&] { rbf.evaluate(KsVector(0.0f, 0.0f), KsMatrix(xs, 3, 2), Y4, o); }),
              "KsRBF:  Mismatched row counts");
}

TEST(KsRBF, AdaptiveWidthsScaleByTheNearestNeighbour)
{
    KsRBF rbf;
    KsRBF::Options o;
    // Two floats make the vector (2, 1), whereas an int first, as in KsVector(2, 0.0f), gives a
    // length and a fill value.
    o.widths = KsVector(2.0f, 1.0f);
    const float xs[] = {0, 0, 4, 0, 4, 1};
    const KsMatrix Y(3, 1);
    rbf.evaluate(KsVector(0.0f, 0.0f), KsMatrix(xs, 3, 2), Y, o);
    // In base-width units node 0 is 2 from node 1 and 2.24 from node 2.
    const KsVector w0 = rbf.nodeWidths(0, o.widths);
    // The base widths (2, 1) times the neighbour distance: 4 / 2 = 2 units, so (4, 2).
    EXPECT_NEAR(w0[0], 4.0f, 1e-3f);
    EXPECT_NEAR(w0[1], 2.0f, 1e-3f);
    EXPECT_NEAR(rbf.node(0).inverseWidths[0], 0.25f, 1e-4f);
    // Node 2's nearest is node 1 at 1 unit.
    EXPECT_NEAR(rbf.node(2).inverseWidths[1], 1.0f, 1e-4f);

    const float single[] = {1, 2};
    // A single node has no neighbour to measure, and the base widths stay as they are.
    rbf.evaluate(KsVector(0.0f, 0.0f), KsMatrix(single, 1, 2), KsMatrix(1, 1), o);
    EXPECT_EQ(rbf.nodeWidths(0, o.widths), o.widths);
}

TEST(KsRBF, InterpolatingFitReproducesSamplesAndFollowsASmoothFunction)
{
    KsMatrix X, Y;
    gridSamples(7, X, Y);
    for (bool normalize : {false, true}) {
        SCOPED_TRACE(normalize ? "normalised" : "plain");
        KsRBF::Options o = fixedWidths(2, 0.6f, 2);
        o.normalize = normalize;
        KsRBF rbf;
        rbf.fitInterpolating(X, Y, o);
        for (int r = 0; r < X.rows(); ++r)
            ASSERT_NEAR(rbf.predict(X.row(r))[0], Y(r, 0), 2e-3f) << "sample " << r;

        // Between the samples, within 0.02 of the function.
        float worst = 0;
        // These are the centres of the 36 grid cells, from 0.25 to 2.75, where no sample lies and
        // the fit is least supported.
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                const float x = 0.25f + 0.5f * i, y = 0.25f + 0.5f * j;
                const float got = rbf.predict(KsVector(x, y))[0];
                worst = std::max(worst, std::fabs(got - std::sin(x) * std::cos(y)));
            }
        EXPECT_LT(worst, 0.02f);
    }
}

TEST(KsRBF, FitChecksItsArgumentsFirst)
{
    const float xs[] = {0, 1, 2};
    const KsMatrix X(xs, 3, 1);
    const KsMatrix Y(xs, 3, 1);
    const KsRBF::Options o = fixedWidths(1, 1.0f, 0);
    KsRBF rbf;
    EXPECT_EQ(errorOf([&] { rbf.fit(X, X, KsMatrix(2, 1), KsVector(), o); }),
              "KsRBF:  Mismatched row counts");
    EXPECT_EQ(errorOf([&] { rbf.fit(X, X, Y, KsVector(2, 1.0f), o); }),
              "KsRBF:  Wrong number of rows for weights");
    EXPECT_EQ(errorOf([&] { rbf.fit(KsMatrix(2, 2), X, Y, KsVector(), o); }),
              "KsRBF:  Mismatched node and input data widths");
    // All three calls must fail before the object is changed.
    EXPECT_EQ(rbf.nodeCount(), 0) << "no nodes built by a failed check";

    KsRBF::Options badKernel = o;
    badKernel.kernel = 9;
    EXPECT_NE(errorOf([&] { rbf.fit(X, X, Y, KsVector(), badKernel); }), "")
        << "a new object has no kernel to keep";
    EXPECT_NE(errorOf([&] { rbf.fit(X, X, Y, KsVector(), fixedWidths(0, 1.0f, 0)); }), "")
        << "too few widths";

    // Fewer centres than samples: a least-squares fit; weight-0 rows drop.
    const float centres[] = {0, 2};
    const float ys[] = {1, 100, 1};
    // The middle target of 100 has weight 0. If it still counted, two centres could not give 1 at
    // both ends.
    rbf.fit(KsMatrix(centres, 2, 1), X, KsMatrix(ys, 3, 1), KsVector(1.0f, 0.0f, 1.0f), o);
    EXPECT_NEAR(rbf.predict(KsVector(1, 0.0f))[0], 1.0f, 1e-4f);
    EXPECT_NEAR(rbf.predict(KsVector(1, 2.0f))[0], 1.0f, 1e-4f);

    // An unknown kernel number now keeps the previous kernel.
    badKernel.widths = KsVector(1, 1.0f);
    // The same kernel number failed above on an object without a kernel; after the successful fit
    // there is one to fall back on.
    EXPECT_EQ(errorOf([&] { rbf.fitInterpolating(X, Y, badKernel); }), "");
}

TEST(KsRBF, ValidationIsTheMedianOfLeaveOneOutErrors)
{
    KsMatrix X, Y;
    gridSamples(5, X, Y);
    const KsRBF::Options o = fixedWidths(2, 0.8f, 2);
    KsRBF rbf;
    RowMetric rows;
    RecordingStatus status;
    // Row i yields the error i + 1, so the 25 folds give 1 to 25 with 13 in the middle.
    EXPECT_EQ(rbf.fitWithValidation(X, Y, rows, o, &status), 13.0f) << "median of 1 .. 25";
    EXPECT_EQ(rows.rows.size(), 25);
    EXPECT_EQ(status.progress.first(), 0);
    EXPECT_EQ(status.progress.last(), 24);
    EXPECT_TRUE(status.cancellable);
    EXPECT_EQ(status.ends, 1);
    EXPECT_EQ(rbf.nodeCount(), 24) << "the fit without the last row remains";

    AbsMetric abs;
    EXPECT_LT(rbf.fitWithValidation(X, Y, abs, o, nullptr), 0.1f);

    // Leaving out the only row would leave nothing to fit.
    EXPECT_EQ(errorOf([&] { rbf.fitWithValidation(KsMatrix(1, 2), KsMatrix(1, 1), rows, o, nullptr); }),
              "KsRBF:  Too few data points for validation");
    EXPECT_EQ(errorOf([&] { rbf.fitWithValidation(X, KsMatrix(3, 1), rows, o, nullptr); }),
              "KsRBF: Mismatched row counts");
}

TEST(KsRBF, CancelledValidationReportsTheMedianOfTheFoldsDone)
{
    KsMatrix X, Y;
    gridSamples(4, X, Y);
    const KsRBF::Options o = fixedWidths(2, 0.8f, 2);
    KsRBF rbf;
    RowMetric rows;
    RecordingStatus status;
    // Progress is reported before its fold runs, so cancelling at 3 leaves folds 0, 1 and 2 as the
    // finished ones.
    status.onProgress = [](int value, RecordingStatus& s) {
        if (value == 3)
            s.setCancelled(true);
    };
    // Three folds with errors 1, 2 and 3 were done.
    EXPECT_EQ(rbf.fitWithValidation(X, Y, rows, o, &status), 2.0f);
    EXPECT_EQ(rows.rows, (QList<int>{0, 1, 2}));
    EXPECT_EQ(status.ends, 1);

    RecordingStatus at0;
    // Cancels at the first report, before a fold is done. The result is then NaN, which needs
    // isnan because NaN is unequal even to itself.
    at0.onProgress = [](int, RecordingStatus& s) { s.setCancelled(true); };
    EXPECT_TRUE(std::isnan(rbf.fitWithValidation(X, Y, rows, o, &at0))) << "no fold, no measure";
}
