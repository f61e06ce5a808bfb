#include "core/KsEx.h"
#include "numerics/KsMathSolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

class Func : public KsMath::UnaryFunc
{
public:
    explicit Func(std::function<double(double)> f) : m_f(std::move(f)) {}
    double evaluate(double x) const override
    {
        ++calls;
        return m_f(x);
    }
    mutable int calls = 0;

private:
    std::function<double(double)> m_f;
};

std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const KsEx& e) {
        return e.message().toStdString();
    }
    return "";
}

} // namespace

TEST(KsMathSolve, FindsRoots)
{
    const Func identity([](double x) { return x; });
    EXPECT_NEAR(3.0, KsMath::solve(identity, 3.0, 0.0, 10.0, 1e-6), 1e-6);
    const Func cube([](double x) { return x * x * x; });
    EXPECT_NEAR(std::cbrt(2.0), KsMath::solve(cube, 2.0, 0.0, 4.0, 1e-9), 1e-6);
    const Func falling([](double x) { return std::exp(-x); });
    EXPECT_NEAR(std::log(4.0), KsMath::solve(falling, 0.25, 0.0, 5.0, 1e-9), 1e-6);
}

TEST(KsMathSolve, EndPointsWithoutBracket)
{
    // f(x1) equals the target: x1 at once, even with f(x2) on the same side.
    const Func square([](double x) { return x * x; });
    EXPECT_EQ(2.0, KsMath::solve(square, 4.0, 2.0, 3.0, 1e-6));
    EXPECT_EQ(3.0, KsMath::solve(square, 9.0, 1.0, 3.0, 1e-6));
    // No sign change: the end point with the smaller residual, no throw.
    EXPECT_EQ(3.0, KsMath::solve(square, 20.0, 1.0, 3.0, 1e-6));
    EXPECT_EQ(1.0, KsMath::solve(square, -1.0, 1.0, 3.0, 1e-6));
}

TEST(KsMathSolve, NeverReturnsTheNoAnswerValue)
{
    // Residuals of 1e-25 square to 1e-50, which is 0 in single precision:
    // the first iteration has no estimate yet, so this is a failure.
    const Func tiny([](double x) { return x * 1e-25; });
    EXPECT_EQ("KsMath::solve:  Failed to converge",
              messageOf([&] { KsMath::solve(tiny, 0.0, -1.0, 2.0, 1e-12); }));
}

TEST(KsMathSolve, FailsToConvergeWithinFiftyIterations)
{
    // A jump with no root and a tolerance that no step can meet.
    const Func step([](double x) { return x < 0.3 ? -1.0 : 1.0; });
    EXPECT_EQ("KsMath::solve:  Failed to converge",
              messageOf([&] { KsMath::solve(step, 0.0, 0.0, 1.0, -1.0); }));
    EXPECT_LE(step.calls, 2 + 2 * 50);
}

TEST(KsMathMinimize, GoldenSection)
{
    const Func bowl([](double x) { return (x - 2.0) * (x - 2.0); });
    double at = 0.0;
    EXPECT_NEAR(0.0, KsMath::minimize(bowl, 0.0, 5.0, 1e-8, &at), 1e-12);
    EXPECT_NEAR(2.0, at, 1e-5);
    // The midpoint is not below both ends: the lower end point.
    EXPECT_EQ(0.0, KsMath::minimize(bowl, 2.0, 5.0, 1e-8, &at));
    EXPECT_EQ(2.0, at);
    const Func hill([](double x) { return 1.0 - (x - 1.0) * (x - 1.0); });
    EXPECT_NEAR(1.0, KsMath::maximize(hill, -2.0, 3.0, 1e-8, &at), 1e-12);
    EXPECT_NEAR(1.0, at, 1e-5);
}

TEST(KsMathMinimize, EndsWhenTheMinimumIsAtZero)
{
    // The relative width test alone would never end here.
    const Func bowl([](double x) { return x * x; });
    double at = 1.0;
    const double v = KsMath::minimize(bowl, -1.0, 1.5, 1e-8, &at);
    EXPECT_NEAR(0.0, at, 1e-12);
    EXPECT_NEAR(0.0, v, 1e-20);
    EXPECT_LE(bowl.calls, 5 + KsMath::kMinimizeMaxSteps);
}

// Reference values of I_x(a, b) from the closed forms of integer
// parameters, to 1e-10. The six-term log-gamma series is good to a few
// 1e-9 at half-integer arguments, hence the wider tolerance there.
TEST(KsMathSpecial, IncompleteBeta)
{
    struct Case { double a, b, x, expected; };
    const Case cases[] = {
        {1, 1, 0.3, 0.3},
        {2, 1, 0.3, 0.09},
        {1, 3, 0.2, 1.0 - 0.8 * 0.8 * 0.8},
        {2, 2, 0.25, 3 * 0.0625 - 2 * 0.015625},   // 3x^2 - 2x^3
        {2, 3, 0.6, 0.8208},                        // sum over k >= 2 of C(4,k) x^k (1-x)^(4-k)
        {3, 2, 0.9, 0.9477},
        {5, 5, 0.5, 0.5},
        {4, 6, 0.35, 0.39110558653906247},         // sum over k >= 4 of C(9,k) x^k (1-x)^(9-k)
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected, betaI(c.a, c.b, c.x), 1e-10) << c.a << " " << c.b << " " << c.x;
    EXPECT_NEAR(0.5, betaI(0.5, 0.5, 0.5), 5e-9);
    EXPECT_NEAR(0.5, betaI(2.5, 2.5, 0.5), 5e-9);
    EXPECT_EQ(0.0, betaI(3.0, 4.0, 0.0));
    EXPECT_EQ(1.0, betaI(3.0, 4.0, 1.0));
    EXPECT_EQ("betaI: Argument out of range", messageOf([] { betaI(1, 1, 1.5); }));
    EXPECT_EQ("betaI: Argument out of range", messageOf([] { betaI(1, 1, -0.1); }));
    EXPECT_EQ("betaCF:  a or b too big, or itmax too small", messageOf([] { betaCF(1e5, 1e5, 0.5); }));
}

TEST(KsMathSpecial, LogGamma)
{
    for (double x : {0.5, 1.0, 2.5, 7.0, 30.0})
        EXPECT_NEAR(std::lgamma(x), ksLogGamma(x), 1e-9) << x;
}

TEST(KsMathSpecial, NormalDistribution)
{
    // The polynomial approximation's own error bound is 7.5e-8; its values
    // against the exact function, and its symmetry to 1e-10.
    for (double x = -6.0; x <= 6.0; x += 0.25) {
        const double exact = 0.5 * std::erfc(-x / std::sqrt(2.0));
        EXPECT_NEAR(exact, ksNormalCdf(x), 7.5e-8) << x;
        if (x != 0.0) {
            EXPECT_NEAR(1.0, ksNormalCdf(x) + ksNormalCdf(-x), 1e-10) << x;
        }
    }
    EXPECT_NEAR(0.5, ksNormalCdf(0.0), 7.5e-8);
}

TEST(KsMathSpecial, MeanTests)
{
    // Equal means never differ significantly; far apart they do.
    EXPECT_TRUE(ksMeansDifferTTest(10.0f, 1.0f, 20.0f, 10.0f, 1.0f, 20.0f, 0.05f));
    EXPECT_FALSE(ksMeansDifferTTest(10.0f, 1.0f, 20.0f, 12.0f, 1.0f, 20.0f, 0.05f));
    // t = 1 with 38 degrees of freedom: two-sided p of about 0.3236.
    const float sd = std::sqrt(2.0f / 20.0f);
    EXPECT_TRUE(ksMeansDifferTTest(0.0f, 1.0f, 20.0f, sd, 1.0f, 20.0f, 0.32f));
    EXPECT_FALSE(ksMeansDifferTTest(0.0f, 1.0f, 20.0f, sd, 1.0f, 20.0f, 0.33f));
    // Standard error sqrt(4/4 + 4/4) = 1.414 (estimates to about 1e-3).
    EXPECT_TRUE(ksMeansWithinErrors(0.0f, 4.0f, 4.0f, 2.8f, 4.0f, 4.0f, 2.0f));
    EXPECT_FALSE(ksMeansWithinErrors(0.0f, 4.0f, 4.0f, 2.9f, 4.0f, 4.0f, 2.0f));
}
