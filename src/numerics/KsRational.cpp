/*
 * Turns floating-point values into fractions with 32-bit terms and reduces integer fractions to
 * lowest terms. A double goes through ksRationalApprox, which settles non-finite, tiny and huge
 * values itself and hands the rest as a positive magnitude to approximatePositive. That search
 * creates one MediantRun at a time and lets it bisect for the step to stop at. A zero denominator
 * is a legal state, so the conversions test for it before dividing.
 */
#include "numerics/KsRational.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <xmmintrin.h>

namespace {

constexpr double kApproxTolerance = 1e-4;
constexpr int kMaxRuns = 200;

// One Newton step on the coarse hardware estimate roughly squares its relative error: for x = 4,
// an estimate of 0.2499 becomes 0.4998 - 0.24980004 = 0.24999996.
float refinedReciprocal(float x)
{
    const float e = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
    return 2.0f * e - (e * x) * e;
}

int64_t gcd64(int64_t a, int64_t b)
{
    // In 64 bits the magnitude of INT_MIN fits. A zero argument gives the magnitude of the other.
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

struct Fraction
{
    int64_t num;
    int64_t den;
    double value() const { return static_cast<double>(num) / static_cast<double>(den); }
};

// One run of the mediant search: the mediant that moves toward v replaces
// the same end k times in a row. The mediant after k steps is
// lower + k * upper (lower moves) or k * lower + upper (upper moves); its
// value moves monotonically toward v, so the run's length and the first
// step within the tolerance are found by bisection instead of step by step.
class MediantRun
{
public:
    MediantRun(const Fraction& lower, const Fraction& upper, double v, float reciprocal)
        : m_lower(lower), m_upper(upper), m_v(v), m_r(reciprocal)
    {
        m_movesLower = v >= at(1).value();
    }

    Fraction at(int64_t k) const
    {
        if (m_movesLower)
            return {m_lower.num + k * m_upper.num, m_lower.den + k * m_upper.den};
        return {k * m_lower.num + m_upper.num, k * m_lower.den + m_upper.den};
    }

    bool movesLower() const { return m_movesLower; }

    // The largest k whose mediant still fits in 32 bits; 0 when none does.
    int64_t maxSteps() const
    {
        // moving is the end added k times and fixed the end added once, so each term allows k up
        // to (INT_MAX - fixed) / moving. A zero term sets no limit.
        const Fraction& moving = m_movesLower ? m_upper : m_lower;
        const Fraction& fixed = m_movesLower ? m_lower : m_upper;
        int64_t limit = std::numeric_limits<int64_t>::max();
        if (moving.num > 0)
            limit = std::min(limit, (INT_MAX - fixed.num) / moving.num);
        if (moving.den > 0)
            limit = std::min(limit, (INT_MAX - fixed.den) / moving.den);
        return limit < 0 ? 0 : limit;
    }

    bool sameSide(int64_t k) const
    {
        const double value = at(k).value();
        return m_movesLower ? m_v >= value : m_v < value;
    }

    double error(int64_t k) const { return std::fabs(at(k).value() - m_v) * static_cast<double>(m_r); }

    // The last k in [1, kmax] on the run's side of v.
    int64_t length(int64_t kmax) const
    {
        // Needs kmax >= 1 and step 1 on the run's side, which the constructor's choice of
        // direction ensures. Rounding mid up lets lo = mid make progress when hi is lo + 1.
        int64_t lo = 1, hi = kmax;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo + 1) / 2;
            if (sameSide(mid))
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }

    // The first k in [1, kmax] whose error is at most the given one.
    int64_t firstWithin(int64_t kmax, double bound) const
    {
        // Relies on the error falling towards kmax; if no step meets the bound, the result is
        // kmax.
        int64_t lo = 1, hi = kmax;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (error(mid) <= bound)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

private:
    Fraction m_lower;
    Fraction m_upper;
    double m_v;
    float m_r;
    bool m_movesLower = false;
};

// Mediant search between 0/1 and 1/0 for a positive finite v.
void approximatePositive(double v, int& num, int& den)
{
    const float fv = std::fabs(static_cast<float>(v));
    // The error is relative to v, but below 1e-8 it is measured against 1e-8, which keeps the
    // scale finite.
    const float r = refinedReciprocal(fv > 1e-8f ? fv : 1e-8f);
    Fraction lower{0, 1}, upper{1, 0}, best{0, 1};
    double bestError = 1.0;
    for (int run = 0; run < kMaxRuns; ++run) {
        MediantRun steps(lower, upper, v, r);
        const int64_t kmax = steps.maxSteps();
        if (kmax < 1)
            break;
        const int64_t k = steps.length(kmax);
        const bool done = steps.error(k) <= kApproxTolerance;
        // Step k is the closest of the run, yet an earlier one may do with smaller terms. For
        // 3.14159 the ends 3/1 and 22/7 allow k = 15, giving 333/106, but k = 13 is already within
        // 1e-4 and yields 289/92.
        const int64_t last = done ? steps.firstWithin(k, kApproxTolerance) : k;
        const double lastError = steps.error(last);
        if (lastError < bestError) {
            best = steps.at(steps.firstWithin(last, lastError));
            bestError = lastError;
        }
        if (done)
            break;
        (steps.movesLower() ? lower : upper) = steps.at(k);
    }
    num = static_cast<int>(best.num);
    den = static_cast<int>(best.den);
}

} // namespace

int ksGcdAbs(int a, int b)
{
    return static_cast<int>(gcd64(a, b));
}

void ksRationalApprox(double v, int& num, int& den)
{
    // Tested in single precision, so NaN, either infinity and doubles beyond the range of float
    // all come out as 1/0.
    if (!std::isfinite(static_cast<float>(v))) {
        num = 1;
        den = 0;
        return;
    }
    const double magnitude = std::fabs(v);
    if (magnitude <= 1e-20) {
        num = 0;
        den = 1;
        return;
    }
    if (magnitude > 1000000.0) {
        // Rounded in single precision, clamped to what 32 bits hold.
        const float rounded = std::floor(static_cast<float>(v) + 0.5f);
        // As a float this limit is 2^31, so whatever stays below it fits an int.
        if (rounded >= 2147483647.0f)
            num = INT_MAX;
        else if (rounded <= -2147483647.0f)
            num = -INT_MAX;
        else
            num = static_cast<int>(rounded);
        den = 1;
        return;
    }
    approximatePositive(magnitude, num, den);
    if (v < 0)
        num = -num;
}

// Without reduce the terms stay as given, which matters to operator==: it compares terms, so an
// unreduced 2/4 differs from 1/2.
KsRational::KsRational(int num, int den, bool reduce)
    : m_num(num), m_den(den)
{
    if (reduce)
        normalise();
}

void KsRational::set(int num, int den)
{
    m_num = num;
    m_den = den;
    normalise();
}

void KsRational::set(double v)
{
    m_num = 0;
    m_den = 1;
    ksRationalApprox(v, m_num, m_den);
}

// Moves the sign to the numerator and divides out the common factor: 6/-8 becomes -6/8, then -3/4,
// and 0/-5 becomes 0/1. Working in 64 bits lets INT_MIN be negated.
void KsRational::normalise()
{
    int64_t n = m_num, d = m_den;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    if (d != 0) {
        const int64_t g = gcd64(n, d);
        n /= g;
        d /= g;
    }
    // Only -2^31 / -1 can leave the 32-bit range; keep it as close as it fits.
    m_num = static_cast<int>(n > INT_MAX ? INT_MAX : n);
    m_den = static_cast<int>(d > INT_MAX ? INT_MAX : d);
}

float KsRational::toFloat() const
{
    if (m_den != 0)
        return static_cast<float>(m_num) / static_cast<float>(m_den);
    if (m_num == 0)
        return 0.0f;
    return m_num < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

double KsRational::toDouble() const
{
    if (m_den != 0)
        return static_cast<double>(m_num) / static_cast<double>(m_den);
    if (m_num == 0)
        return 0.0;
    return m_num < 0 ? -1e307 : 1e308;
}

int KsRational::toInt() const
{
    // A double holds both terms exactly and the cast drops the fraction, so -7/2 gives -3.
    if (m_den != 0)
        return static_cast<int>(static_cast<double>(m_num) / static_cast<double>(m_den));
    return m_num == 0 ? 0 : INT_MIN;
}

KsURational::KsURational(uint32_t num, uint32_t den, bool reduce)
    : m_num(num), m_den(den)
{
    if (reduce)
        normalise();
}

void KsURational::set(uint32_t num, uint32_t den)
{
    m_num = num;
    m_den = den;
    normalise();
}

void KsURational::set(double v)
{
    m_num = 0;
    m_den = 1;
    // Written as a negated >= so that NaN also ends as 0/1.
    if (!(v >= 0.0))
        return;
    int num = 0, den = 1;
    // The signed search caps its terms at INT_MAX, so 3e9 is stored as 2147483647/1.
    ksRationalApprox(v, num, den);
    m_num = static_cast<uint32_t>(num);
    m_den = static_cast<uint32_t>(den);
}

void KsURational::normalise()
{
    if (m_den == 0)
        return;
    const int64_t g = gcd64(m_num, m_den);
    m_num = static_cast<uint32_t>(m_num / g);
    m_den = static_cast<uint32_t>(m_den / g);
}

float KsURational::toFloat() const
{
    if (m_den != 0)
        return static_cast<float>(m_num) / static_cast<float>(m_den);
    return m_num == 0 ? 0.0f : std::numeric_limits<float>::infinity();
}

double KsURational::toDouble() const
{
    if (m_den != 0)
        return static_cast<double>(m_num) / static_cast<double>(m_den);
    return m_num == 0 ? 0.0 : 1e308;
}

// The quotient can reach 2^32 - 1, hence the 64-bit result, whose minimum marks a nonzero
// numerator over zero.
int64_t KsURational::toInt() const
{
    if (m_den != 0)
        return static_cast<int64_t>(static_cast<double>(m_num) / static_cast<double>(m_den));
    return m_num == 0 ? 0 : std::numeric_limits<int64_t>::min();
}
