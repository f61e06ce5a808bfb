/*
 * Finds roots and extrema of one-variable functions and evaluates the special functions behind a
 * test on means. solve keeps two ends whose residuals have opposite signs, and minimize keeps four
 * ordered points; maximize is minimize on the negated function. The t test takes its probability
 * from betaI, which combines ksLogGamma with the continued fraction betaCF. Failed convergence and
 * an x outside the range of betaI are reported by throwing KsEx.
 */
#include "numerics/KsMathSolve.h"

#include "core/KsEx.h"
#include "core/KsFastSqrt.h"
#include "numerics/KsMath.h"

#include <cmath>
#include <xmmintrin.h>

namespace {

const double kNoAnswer = -1.11e30;
const int kSolveMaxIterations = 50;

// |a| carrying the sign of b (b >= 0 counts as positive) equals a.
bool sameSign(double a, double b)
{
    // A zero a matches either sign of b, since -0.0 == 0.0.
    const double s = b >= 0.0 ? std::fabs(a) : -std::fabs(a);
    return s == a;
}

double closerEnd(double x1, double rl, double x2, double rh)
{
    if (rl == 0.0)
        return x1;
    if (rh == 0.0)
        return x2;
    return std::fabs(rh) > std::fabs(rl) ? x1 : x2;
}

} // namespace

namespace KsMath {

double solve(const UnaryFunc& f, double target, double x1, double x2, double tolerance)
{
    double rl = f.evaluate(x1) - target;
    double rh = f.evaluate(x2) - target;
    // Both tests are strict, so an end that already hits the target is returned by closerEnd.
    if (!((rl > 0.0 && rh < 0.0) || (rl < 0.0 && rh > 0.0)))
        return closerEnd(x1, rl, x2, rh);
    double xl = x1, xh = x2, answer = kNoAnswer;
    for (int iter = 0; iter < kSolveMaxIterations; ++iter) {
        const double xm = (xh + xl) * 0.5;
        const double rm = f.evaluate(xm) - target;
        // rl * rh is negative inside a bracket, so the radicand exceeds rm * rm and the step below
        // stays between the ends.
        const double s = ksFastSqrt(static_cast<float>(rm * rm - rl * rh));
        if (s == 0.0) {
            // The single-precision root underflowed: keep the last estimate,
            // but never hand out the no-answer value as a root.
            if (answer == kNoAnswer)
                throw KsEx("KsMath::solve:  Failed to converge");
            return answer;
        }
        const double sign = rl >= rh ? 1.0 : -1.0;
        // For x * x = 2 on [1, 2]: rm = 0.25, s = 1.436 and sign = -1, so xnew = 1.5 - 0.087 =
        // 1.413.
        const double xnew = xm + (xm - xl) * (sign * rm / s);
        // answer still holds the previous estimate here; on the first pass that is kNoAnswer, far
        // away from ordinary values of xnew.
        if (std::fabs(xnew - answer) <= tolerance)
            return answer;
        answer = xnew;
        const double rnew = f.evaluate(answer) - target;
        if (rnew == 0.0)
            return answer;
        // Keep a pair with opposite signs, preferably the midpoint and the new estimate. The
        // midpoint may become xl while answer lies below it, so xl can exceed xh and the width is
        // taken as an absolute value.
        if (!sameSign(rm, rnew)) {
            xl = xm;
            rl = rm;
            xh = answer;
            rh = rnew;
        } else if (!sameSign(rl, rnew)) {
            xh = answer;
            rh = rnew;
        } else if (!sameSign(rh, rnew)) {
            xl = answer;
            rl = rnew;
        } else {
            throw KsEx("KsMath::solve: Fell through");
        }
        if (std::fabs(xh - xl) <= tolerance)
            return answer;
    }
    throw KsEx("KsMath::solve:  Failed to converge");
}

double minimize(const UnaryFunc& f, double a, double c, double tolerance, double* xmin)
{
    const double R = 0.61803399, C = 0.38196601;
    const double b = (a + c) * 0.5;
    const double fa = f.evaluate(a), fb = f.evaluate(b), fc = f.evaluate(c);
    // Without a middle value below both ends the better end is the answer, c on a tie.
    if (fb >= fa || fb >= fc) {
        if (fc > fa) {
            *xmin = a;
            return fa;
        }
        *xmin = c;
        return fc;
    }
    double x0 = a, x1, x2, x3 = c;
    if (std::fabs(c - b) > std::fabs(b - a)) {
        x1 = b;
        x2 = b + C * (c - b);
    } else {
        x2 = b;
        x1 = b - C * (b - a);
    }
    double f1 = f.evaluate(x1), f2 = f.evaluate(x2);
    // The relative width test alone never ends when the minimum is at 0.
    for (int step = 0; step < kMinimizeMaxSteps && std::fabs(x3 - x0) > tolerance * (std::fabs(x1) + std::fabs(x2));
         ++step) {
        // Each step drops the part beyond the worse inner point and reuses the other point's
        // value, so it costs one evaluation. From [0, 1] the inner points are 0.309 and 0.5; if f
        // is lower at 0.5, they become 0.5 and 0.691.
        if (f2 < f1) {
            x0 = x1;
            x1 = x2;
            x2 = R * x1 + C * x3;
            f1 = f2;
            f2 = f.evaluate(x2);
        } else {
            x3 = x2;
            x2 = x1;
            x1 = R * x2 + C * x0;
            f2 = f1;
            f1 = f.evaluate(x1);
        }
    }
    if (f2 <= f1) {
        *xmin = x2;
        return f2;
    }
    *xmin = x1;
    return f1;
}

double maximize(const UnaryFunc& f, double a, double c, double tolerance, double* xmax)
{
    const NegFunc neg(&f);
    return -minimize(neg, a, c, tolerance, xmax);
}

} // namespace KsMath

double ksLogGamma(double xx)
{
    // Lanczos approximation. The result stays a logarithm, so betaI can combine gammas that would
    // overflow on their own.
    const double x = xx - 1.0;
    const double t = x + 5.5;
    double series = 1.0;
    series += 76.18009173 / (x + 1.0);
    series -= 86.50532033 / (x + 2.0);
    series += 24.01409822 / (x + 3.0);
    series -= 1.231739516 / (x + 4.0);
    series += 0.00120858003 / (x + 5.0);
    series -= 5.36382e-6 / (x + 6.0);
    const double bracket = (x + 0.5) * std::log(t) - t;
    return std::log(2.50662827465 * series) + bracket;
}

double betaCF(double a, double b, double x)
{
    double am = 1.0, bm = 1.0, az = 1.0;
    double bz = 1.0 - (a + b) * x / (a + 1.0);
    for (int m = 1; m <= 99; ++m) {
        const double em = m, tem = 2.0 * m;
        double d = em * (b - em) * x / ((a - 1.0 + tem) * (a + tem));
        const double ap = az + d * am;
        const double bp = bz + d * bm;
        d = -(a + em) * (a + b + em) * x / ((a + 1.0 + tem) * (a + tem));
        const double app = ap + d * az;
        const double bpp = bp + d * bz;
        const double aold = az;
        // Dividing by bpp keeps the recurrence from overflowing; bz becomes 1 by the same scaling.
        am = ap / bpp;
        bm = bp / bpp;
        az = app / bpp;
        bz = 1.0;
        if (3e-7 * std::fabs(az) > std::fabs(az - aold))
            return az;
    }
    throw KsEx("betaCF:  a or b too big, or itmax too small");
}

double betaI(double a, double b, double x)
{
    if (x < 0.0 || x > 1.0 || std::isnan(x))
        throw KsEx("betaI: Argument out of range");
    // The factor stays 0 at both ends of the range, where a logarithm would be infinite.
    double bt = 0.0;
    if (x != 0.0 && x != 1.0)
        bt = std::exp(ksLogGamma(a + b) - ksLogGamma(a) - ksLogGamma(b) + a * std::log(x) + b * std::log(1.0 - x));
    // The fraction converges quickly below this limit; from the limit on, the symmetry I_x(a, b) =
    // 1 - I_(1 - x)(b, a) swaps the arguments.
    if (x < (a + 1.0) / (a + b + 2.0))
        return bt * betaCF(a, b, x) / a;
    return 1.0 - bt * betaCF(b, a, 1.0 - x) / b;
}

bool ksMeansDifferTTest(float meanA, float varianceA, float countA, float meanB, float varianceB,
                        float countB, float level)
{
    const float df = countA + countB - 2.0f;
    const float sd = std::sqrt(((countA - 1.0f) * varianceA + (countB - 1.0f) * varianceB) / df *
                               (1.0f / countA + 1.0f / countB));
    // The floor keeps t finite for two samples without spread. Equal means give t = 0 and p = 1,
    // hence true for a level up to 1.
    const float t = (meanA - meanB) / std::fmax(sd, 1e-7f);
    const double p = betaI(0.5 * df, 0.5, df / (df + t * t));
    return level <= p;
}

bool ksMeansWithinErrors(float meanA, float varianceA, float countA, float meanB, float varianceB,
                         float countB, float k)
{
    const float v = varianceA * ksRcpEstimate(countA) + varianceB * ksRcpEstimate(countB);
    const float e = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(std::fmax(v, 1e-37f))));
    // v times its reciprocal root is its root: variances 50 and 40 with 10 values each give v = 9
    // and se of about 3.
    const float se = std::fmax(v, 0.0f) * e;
    // The comparison is strict, so with zero variances even equal means give false.
    return se * k > std::fabs(meanA - meanB);
}

double ksNormalCdf(double x)
{
    const double t = 1.0 / (1.0 + 0.2316419 * std::fabs(x));
    const double poly =
        t * (0.31938153 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))));
    // q is the tail beyond |x|, and symmetry serves both signs: 1.96 has q of about 0.025 and
    // gives 0.975, while -1.96 gives 0.025.
    const double q = 0.39894228 * std::exp(-x * x / 2.0) * poly;
    return x >= 0.0 ? 1.0 - q : q;
}
