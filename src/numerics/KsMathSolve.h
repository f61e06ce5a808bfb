#pragma once

// Root finding, minimisation and special functions, in double precision.

namespace KsMath {

// A function of one variable.
class UnaryFunc
{
public:
    virtual ~UnaryFunc() = default;
    virtual double evaluate(double x) const = 0;
};

// An x in [x1, x2] with f(x) = target, by Ridders' method. When the
// interval does not bracket the target, the end point with the smaller
// residual. Throws KsEx when it does not converge.
double solve(const UnaryFunc& f, double target, double x1, double x2, double tolerance);

// Golden-section search for the smallest value of f between a and c; the
// position goes to *xmin. The number of narrowing steps is bounded.
double minimize(const UnaryFunc& f, double a, double c, double tolerance, double* xmin);

// The largest value of f between a and c, and its position.
double maximize(const UnaryFunc& f, double a, double c, double tolerance, double* xmax);

// The most narrowing steps that minimize takes.
constexpr int kMinimizeMaxSteps = 500;

} // namespace KsMath

// The negated value of another function.
class NegFunc : public KsMath::UnaryFunc
{
public:
    explicit NegFunc(const KsMath::UnaryFunc* f) : m_f(f) {}
    double evaluate(double x) const override { return -m_f->evaluate(x); }

private:
    const KsMath::UnaryFunc* m_f;
};

// ln Gamma(x) for x > 0.
double ksLogGamma(double x);

// The continued fraction of the incomplete beta function.
double betaCF(double a, double b, double x);

// The regularised incomplete beta function I_x(a, b).
double betaI(double a, double b, double x);

// Student's two-sample test with pooled variance: true when the means do
// not differ significantly at the given level.
bool ksMeansDifferTTest(float meanA, float varianceA, float countA, float meanB, float varianceB,
                        float countB, float level);

// True when the means lie within k standard errors of each other.
bool ksMeansWithinErrors(float meanA, float varianceA, float countA, float meanB, float varianceB,
                         float countB, float k);

// The normal distribution function (Abramowitz and Stegun 26.2.17).
double ksNormalCdf(double x);
