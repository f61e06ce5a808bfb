#include "numerics/KsMath.h"

#include <cmath>
#include <cstring>
#include <utility>

// ksRoundToInt is defined once, in core (KsDisplayScaling.cpp), with the
// same rounding; a second definition here broke links that use both.

float ksSplitTrunc(float x, float* frac)
{
    const float t = static_cast<float>(static_cast<int>(x));
    *frac = x - t;
    return t;
}

__m128 ksClamp4(__m128 v, __m128 lo, __m128 hi)
{
    return _mm_max_ps(lo, _mm_min_ps(hi, v));
}

int ksCeilToInt(float x)
{
    const int i = static_cast<int>(x);
    return x > static_cast<float>(i) ? i + 1 : i;
}

float ksExpf(float x) { return std::exp(x); }
float ksLog10f(float x) { return std::log10(x); }
float ksAcosf(float x) { return std::acos(x); }

bool ksIsNaN(float x) { return std::isnan(x); }
bool ksIsNotFinite(float x) { return !std::isfinite(x); }

static float floatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float ksNaN() { return floatFromBits(0x7FC00000u); }
float ksInfinity() { return floatFromBits(0x7F800000u); }
float ksNegInfinity() { return floatFromBits(0xFF800000u); }

float ksAngleUpFrom(float a, float b)
{
    return (a <= b ? b : b + 360.0f) - a;
}

float ksAngleDownFrom(float a, float b)
{
    return (a >= b ? a : a + 360.0f) - b;
}

float ksRcpEstimate(float x)
{
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
}

float ksRcpRefined(float x)
{
    const float e = ksRcpEstimate(x);
    return 2.0f * e - (e * x) * e;
}

float ksRatioToDecibels(float s, float n, float floorDb)
{
    const float ratio = s * ksRcpEstimate(std::fmax(n, 1e-10f));
    const float db = 20.0f * std::log10(std::fmax(ratio, 1e-10f));
    return std::fmax(floorDb, db);
}

int ksRoundDownToMultiple(int a, int m)
{
    if (a >= 0)
        return a - a % m;
    const int r = (-a) % m;
    return r == 0 ? a : a - (m - r);
}

int ksRoundUpToMultiple(int a, int m)
{
    if (a < 0)
        return a + (-a) % m;
    const int r = a % m;
    return r == 0 ? a : a + (m - r);
}

int ksGcd(int a, int b)
{
    while (b != 0) {
        const int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

uint32_t ksHashStep(uint32_t v)
{
    v *= 1025u;
    return v ^ (v >> 6);
}

uint32_t ksHashCombine(uint32_t seed, uint32_t v)
{
    return seed + ksHashStep(v);
}

uint32_t ksHashBytes(const void* bytes, uint32_t len, uint32_t seed)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t h = seed;
    for (uint32_t i = 0; i < len; ++i) {
        h += p[i];
        h *= 1025u;
        h ^= h >> 6;
    }
    return h;
}

uint64_t ksHashBytes64(const void* bytes, uint32_t len, uint64_t seed)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint64_t h = seed;
    for (uint32_t i = 0; i < len; ++i) {
        h += p[i];
        h *= 1025u;
        h ^= h >> 6;
    }
    return h;
}

bool ksIsWindowsNT()
{
    return true;
}

// The reciprocal of a count, from the estimate refined once.
static float invCount(int n)
{
    return ksRcpRefined(static_cast<float>(n));
}

// Sums four lanes at a time, then the rest, of term(v[i]).
template <class Lanes, class Term>
static float sumTerms(const float* v, int n, Lanes lanes, Term term)
{
    __m128 acc = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        acc = _mm_add_ps(acc, lanes(_mm_loadu_ps(v + i)));
    alignas(16) float part[4];
    _mm_store_ps(part, acc);
    float sum = (part[0] + part[1]) + (part[2] + part[3]);
    for (; i < n; ++i)
        sum += term(v[i]);
    return sum;
}

float ksMean(const float* v, int n)
{
    if (n <= 0)
        return 0.0f;
    const float s = sumTerms(v, n, [](__m128 x) { return x; }, [](float x) { return x; });
    return s * invCount(n);
}

float ksMeanAbsDev(const float* v, float c, int n)
{
    if (n <= 0)
        return 0.0f;
    const __m128 cv = _mm_set1_ps(c);
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const float s = sumTerms(
        v, n, [&](__m128 x) { return _mm_andnot_ps(signMask, _mm_sub_ps(x, cv)); },
        [&](float x) { return std::fabs(x - c); });
    return s * invCount(n);
}

float ksMeanSquaredDev(const float* v, float c, int n)
{
    if (n <= 0)
        return 0.0f;
    const __m128 cv = _mm_set1_ps(c);
    const float s = sumTerms(
        v, n,
        [&](__m128 x) {
            const __m128 d = _mm_sub_ps(x, cv);
            return _mm_mul_ps(d, d);
        },
        [&](float x) { return (x - c) * (x - c); });
    return s * invCount(n);
}

float ksListMean(const QList<float>& v)
{
    const QVector<float> a = v.toVector();
    return ksMean(a.constData(), a.size());
}

float ksListMeanAbsDev(const QList<float>& v, float c)
{
    const QVector<float> a = v.toVector();
    return ksMeanAbsDev(a.constData(), c, a.size());
}

float ksListMeanSquaredDev(const QList<float>& v, float c)
{
    const QVector<float> a = v.toVector();
    return ksMeanSquaredDev(a.constData(), c, a.size());
}

float ksListMax(const QList<float>& v)
{
    if (v.isEmpty())
        return 0.0f;
    float m = v.first();
    for (float x : v)
        if (x > m)
            m = x;
    return m;
}

// Orders v[a] <= v[b] by one exchange.
static void orderPair(float* v, int a, int b)
{
    if (v[a] > v[b])
        std::swap(v[a], v[b]);
}

float ksSelectArray(float* v, int n, int k)
{
    if (n <= 0)
        return 0.0f;
    if (k > n - 1)
        k = n - 1;
    if (k < 0)
        k = 0;
    int l = 0, ir = n - 1;
    for (;;) {
        if (ir <= l + 1) {
            if (ir == l + 1)
                orderPair(v, l, ir);
            return v[k];
        }
        // Median of first, middle and last, moved to the front (l + 1).
        std::swap(v[(l + ir) / 2], v[l + 1]);
        orderPair(v, l, ir);
        orderPair(v, l + 1, ir);
        orderPair(v, l, l + 1);
        int i = l + 1, j = ir;
        const float a = v[l + 1];
        for (;;) {
            do ++i; while (v[i] < a);
            do --j; while (v[j] > a);
            if (j < i)
                break;
            std::swap(v[i], v[j]);
        }
        v[l + 1] = v[j];
        v[j] = a;
        if (j >= k)
            ir = j - 1;
        if (j <= k)
            l = i;
    }
}

float signOf(float x)
{
    if (x == 0.0f && !std::isnan(x))
        return 0.0f;
    return std::copysign(1.0f, x);
}
