#pragma once

// The chroma filter's vector body, written once over the lane types of
// pixel/KsVec.h. The SSE2 unit instantiates it four lanes wide and the
// AVX2 unit eight lanes wide from the same text; with contraction off each
// lane computes exactly what the other width computes. Internal linkage,
// like the lane types themselves.

#include "pixel/KsVec.h"
#include "processing/noise/KsChromaFilter.h"

#include <cmath>

// Forces the per-group steps inline: called out of line, they pass their
// vectors through memory.
#define KS_CHROMA_INLINE [[gnu::always_inline]] inline

namespace {

constexpr int kChromaTaps = 13;

// Ring row (0 to 4 for -s2, -s1, 0, +s1, +s2) and horizontal offset of
// each neighbour, in units of s2 for the grid (cross samples in units of
// s1).
struct KsChromaTap
{
    int ring;
    int gx;  // -1, 0, 1: grid offset in s2, or cross offset in s1
    bool cross;
    float sx, sy;  // signs of the position
};

constexpr KsChromaTap kChromaTap[kChromaTaps] = {
    {0, -1, false, -1, -1}, {0, 0, false, 0, -1}, {0, 1, false, 1, -1}, {2, -1, false, -1, 0}, {2, 0, false, 0, 0},
    {2, 1, false, 1, 0},    {4, -1, false, -1, 1}, {4, 0, false, 0, 1},  {4, 1, false, 1, 1},   {1, 0, true, 0, -1},
    {2, -1, true, -1, 0},   {2, 1, true, 1, 0},    {3, 0, true, 0, 1},
};

// The largest weight denominator kept: two of them multiply to at most
// 1e36, well inside float range. A neighbour that far off weighs 1e-18
// against the centre's weight of at least 1/4, which no output shows.
constexpr float kChromaLargestDenominator = 1e18f;

// The guide term of a neighbour with guide g against the centre's gc:
// 1 + (zScale max(g, gc) / max(min(g, gc), floor))^2, read off the guide
// rows and their floored reciprocals ig, which the pass keeps beside
// them. The centre's gc and igc come scaled by |zScale|.
template <class V>
KS_CHROMA_INLINE V chromaGuideTerm(V g, V ig, V gcScaled, V igcScaled)
{
    const V z = V::max(g * igcScaled, gcScaled * ig);
    return V::set1(1.0f) + z * z;
}

// What every group of a row reads: the settings as vectors and, for each
// tap, its rows of the four planes already moved by its column offset.
template <class V>
struct KsChromaRowSetup
{
    explicit KsChromaRowSetup(const KsChromaSetup& s)
        : noiseScale1(V::set1(s.noiseScale1)), noiseScale2(V::set1(s.noiseScale2)),
          square(V::set1(-1.0f / (2.0f * (1.0f - s.correlation * s.correlation)))),
          twoR(V::set1(-2.0f * s.correlation)), zScale(V::set1(std::fabs(1.0f / (2.0f * s.luminanceScale)))),
          crossWeight(V::set1(s.crossWeight)), step(V::set1(0.9f)), iterations(s.iterations),
          t(1.0f / float(s.outer))
    {
        for (int i = 0; i < kChromaTaps; ++i) {
            const KsChromaTap& tap = kChromaTap[i];
            const int at = tap.gx * (tap.cross ? s.inner : s.outer);
            for (int p = 0; p < 3; ++p)
                rows[p][i] = s.rings[p][tap.ring] + at;
            inverse[i] = s.zeroGuide ? nullptr : s.inverseGuide[tap.ring] + at;
        }
    }

    // zScale is the guide's scale without its sign, which its square
    // drops.
    // Tap i's row of plane p (3: the guide's reciprocals), moved by its
    // column offset.
    KS_CHROMA_INLINE const float* tap(int p, int i) const { return p < 3 ? rows[p][i] : inverse[i]; }

    // The general rows compute the centre tap's weight as any other tap's.
    static constexpr bool kShortCentre = false;

    V noiseScale1, noiseScale2, square, twoR, zScale, crossWeight, step;
    int iterations;
    float t;
    const float* rows[3][kChromaTaps];
    const float* inverse[kChromaTaps];
};

// Whether every group's noise terms are finite whatever its variances: the
// variances are at least 1e-16 (or infinite), so the terms are at most
// 1e16 times the square and cross factors, which must stay below 1e22.
inline bool chromaTermsBounded(const KsChromaSetup& s)
{
    const float r = s.correlation;
    const float square = -1.0f / (2.0f * (1.0f - r * r)), twoR = -2.0f * r;
    return std::fabs(square) < 1e22f && std::fabs(twoR) < 1e22f;
}

// The same for an inner offset of 1 and an outer spacing of kOuter, fixed
// at compile time: a tap's row is its ring row plus a constant, so that a
// group's reads share the few ring rows' addresses instead of each loading
// a pointer of its own. Made only for settings whose noise terms are
// bounded (chromaTermsBounded), so that the centre tap's noise factor is
// taken the short way (see chromaDenominators).
template <class V, int kOuter>
struct KsChromaRowSetupSpaced : KsChromaRowSetup<V>
{
    static constexpr bool kShortCentre = true;

    explicit KsChromaRowSetupSpaced(const KsChromaSetup& s) : KsChromaRowSetup<V>(s)
    {
        for (int r = 0; r < 5; ++r) {
            for (int p = 0; p < 3; ++p)
                ring[p][r] = s.rings[p][r];
            ring[3][r] = s.zeroGuide ? nullptr : s.inverseGuide[r];
        }
    }

    KS_CHROMA_INLINE const float* tap(int p, int i) const
    {
        const KsChromaTap& t = kChromaTap[i];
        return ring[p][t.ring] + t.gx * (t.cross ? 1 : kOuter);
    }

    const float* ring[4][5];
};

// The centre tap, which the others are measured against.
constexpr int kChromaCentre = 4;

// The noise terms of V::width pixels' chroma variances A and B: the
// cross term 2 r / sqrt(A B) with the pass's sign and the two squares'
// factors over A and B.
template <class V>
struct KsChromaNoiseTerms
{
    KS_CHROMA_INLINE KsChromaNoiseTerms(const KsChromaRowSetup<V>& s, V A, V B)
        : cross(s.twoR / V::sqrt(A * B)), rA(s.square / A), rB(s.square / B)
    {
    }
    KsChromaNoiseTerms() = default;

    V cross, rA, rB;
};

// The variances of V::width pixels from their noise maps' samples, floored.
template <class V>
KS_CHROMA_INLINE KsChromaNoiseTerms<V> chromaNoiseTerms(const KsChromaRowSetup<V>& s, const float* na, const float* nb)
{
    const V floor = V::set1(1e-16f);
    return KsChromaNoiseTerms<V>(s, V::max(V::load(na) * s.noiseScale1, floor),
                                 V::max(V::load(nb) * s.noiseScale2, floor));
}

// What every tap of V::width pixels is measured against: the centre's
// chroma and guide samples and the noise terms of its variances A and B.
template <class V>
struct KsChromaCentre
{
    template <class S>
    KS_CHROMA_INLINE KsChromaCentre(const S& s, int x, V A, V B, bool zeroGuide)
        : KsChromaCentre(s, x, KsChromaNoiseTerms<V>(s, A, B), zeroGuide)
    {
    }
    template <class S>
    KS_CHROMA_INLINE KsChromaCentre(const S& s, int x, const KsChromaNoiseTerms<V>& n, bool zeroGuide)
        : cross(n.cross), rA(n.rA), rB(n.rB), uc(V::load(s.tap(1, kChromaCentre) + x)),
          vc(V::load(s.tap(2, kChromaCentre) + x)), gc(V::set1(1.0f)), igc(V::set1(1.0f))
    {
        if (!zeroGuide) {
            gc = V::load(s.tap(0, kChromaCentre) + x) * s.zScale;
            igc = V::load(s.tap(3, kChromaCentre) + x) * s.zScale;
        }
    }

    V cross, rA, rB, uc, vc, gc, igc;
};

// The weight denominator of tap i, capped; u and v receive its chroma
// samples. Over a zero guide the guide term is exactly 1 and is left out.
template <class V, bool kZeroGuide>
V chromaDenominator(const KsChromaRowSetup<V>& s, const KsChromaCentre<V>& c, int i, int x, V& u, V& v)
{
    u = V::load(s.rows[1][i] + x);
    v = V::load(s.rows[2][i] + x);
    const V du = u - c.uc, dv = v - c.vc;
    const V q = du * (du * c.rA + dv * c.cross) + dv * (dv * c.rB);
    V t = V::set1(1.0f) + q * q;
    if (!kZeroGuide)
        t = t * chromaGuideTerm(V::load(s.rows[0][i] + x), V::load(s.inverse[i] + x), c.gc, c.igc);
    return V::min(t * t, V::set1(kChromaLargestDenominator));
}

// The 13 weights of V::width pixels from column x on, and their sum. Each
// weight is 1 / D for its tap's denominator D, times the cross weight on
// the four cross taps; the taps go in pairs of the same kind, whose two
// weights come from one division, c / (Da Db) times the other D.
template <class V, bool kZeroGuide>
V chromaWeights(const KsChromaRowSetup<V>& s, int x, V A, V B, V (&u)[kChromaTaps], V (&v)[kChromaTaps],
                V (&wt)[kChromaTaps])
{
    const V one = V::set1(1.0f);
    const KsChromaCentre<V> c(s, x, A, B, kZeroGuide);
    V d[kChromaTaps];
#pragma GCC unroll 13
    for (int i = 0; i < kChromaTaps; ++i)
        d[i] = chromaDenominator<V, kZeroGuide>(s, c, i, x, u[i], v[i]);
    // Taps 0 to 8 are the grid, 9 to 12 the cross samples.
    const auto pair = [&](int i, V cw) {
        const V both = cw / (d[i] * d[i + 1]);
        wt[i] = d[i + 1] * both;
        wt[i + 1] = d[i] * both;
    };
    pair(0, one);
    pair(2, one);
    pair(4, one);
    pair(6, one);
    wt[8] = one / d[8];
    pair(9, s.crossWeight);
    pair(11, s.crossWeight);
    V sum = V::set1(0.0f);
#pragma GCC unroll 13
    for (int i = 0; i < kChromaTaps; ++i)
        sum = sum + wt[i];
    return sum;
}

// The weight denominators of n taps from tap i on, computed step by step
// for all of them together (their guide terms first) so that the taps'
// independent chains interleave in the instruction stream, which the
// processor's small window of waiting operations does not do by itself.
// Each tap's operations are those of chromaDenominator.
template <class V, bool kZeroGuide, int n, class S>
KS_CHROMA_INLINE void chromaDenominators(const S& s, const KsChromaCentre<V>& c, int i, int x, V (&d)[n])
{
    V du[n], dv[n], q[n], g[n];
    if (!kZeroGuide) {
#pragma GCC unroll 5
        for (int j = 0; j < n; ++j)
            g[j] = chromaGuideTerm(V::load(s.tap(0, i + j) + x), V::load(s.tap(3, i + j) + x), c.gc, c.igc);
    }
#pragma GCC unroll 5
    for (int j = 0; j < n; ++j) {
        du[j] = V::load(s.tap(1, i + j) + x) - c.uc;
        dv[j] = V::load(s.tap(2, i + j) + x) - c.vc;
    }
#pragma GCC unroll 5
    for (int j = 0; j < n; ++j) {
        // The centre's differences are 0 where its samples are finite and
        // NaN where not; with bounded noise terms its q is then +-0 or
        // that NaN, and 1 + q^2 is 1 + (du + dv) to the bit.
        if (S::kShortCentre && i + j == kChromaCentre)
            q[j] = du[j] + dv[j];
        else
            q[j] = du[j] * (du[j] * c.rA + dv[j] * c.cross) + dv[j] * (dv[j] * c.rB);
    }
#pragma GCC unroll 5
    for (int j = 0; j < n; ++j)
        d[j] = V::set1(1.0f) + (S::kShortCentre && i + j == kChromaCentre ? q[j] : q[j] * q[j]);
    if (!kZeroGuide) {
#pragma GCC unroll 5
        for (int j = 0; j < n; ++j)
            d[j] = d[j] * g[j];
    }
#pragma GCC unroll 5
    for (int j = 0; j < n; ++j)
        d[j] = V::min(d[j] * d[j], V::set1(kChromaLargestDenominator));
}

// The weighted means of the two chroma planes without plane-fit steps:
// the same weights, sums and order as chromaWeights and chromaMean, taken
// two pairs at a time (the last grid tap with the two cross pairs). A
// tap's chroma samples are read again for its sums rather than held across
// the divisions.
template <class V, bool kZeroGuide, class S>
KS_CHROMA_INLINE void chromaMeans(const S& s, int x, const KsChromaNoiseTerms<V>& n, float* out1, float* out2)
{
    const V one = V::set1(1.0f);
    const KsChromaCentre<V> c(s, x, n, kZeroGuide);
    V sum = V::set1(0.0f), P1 = V::set1(0.0f), P2 = V::set1(0.0f);
    const auto add = [&](V w, int i) __attribute__((always_inline)) {
        sum = sum + w;
        P1 = P1 + w * V::load(s.tap(1, i) + x);
        P2 = P2 + w * V::load(s.tap(2, i) + x);
    };
    const auto pairs = [&](int i, V cw) __attribute__((always_inline)) {
        V d[4];
        chromaDenominators<V, kZeroGuide, 4>(s, c, i, x, d);
        const V both0 = cw / (d[0] * d[1]);
        const V both1 = cw / (d[2] * d[3]);
        add(d[1] * both0, i);
        add(d[0] * both0, i + 1);
        add(d[3] * both1, i + 2);
        add(d[2] * both1, i + 3);
    };
    pairs(0, one);
    pairs(4, one);
    V d[5];
    chromaDenominators<V, kZeroGuide, 5>(s, c, 8, x, d);
    add(one / d[0], 8);
    const V both0 = s.crossWeight / (d[1] * d[2]);
    const V both1 = s.crossWeight / (d[3] * d[4]);
    add(d[2] * both0, 9);
    add(d[1] * both0, 10);
    add(d[4] * both1, 11);
    add(d[3] * both1, 12);
    const V M = one / (V::set1(1e-8f) + sum);
    (P1 * M).store(out1);
    (P2 * M).store(out2);
}

template <class V, bool kZeroGuide, class S>
KS_CHROMA_INLINE void chromaMeans(const S& s, int x, V A, V B, float* out1, float* out2)
{
    chromaMeans<V, kZeroGuide>(s, x, KsChromaNoiseTerms<V>(s, A, B), out1, out2);
}

// The weighted mean of one chroma plane's taps, where the plane-fit steps
// start.
template <class V>
V chromaMean(const V (&val)[kChromaTaps], const V (&wt)[kChromaTaps], V M)
{
    V P = V::set1(0.0f);
#pragma GCC unroll 13
    for (int i = 0; i < kChromaTaps; ++i)
        P = P + wt[i] * val[i];
    return P * M;
}

// The fitted centre of one chroma plane after the damped plane-fit steps
// from P, the weighted mean.
template <class V>
V chromaFit(const KsChromaRowSetup<V>& s, const V (&val)[kChromaTaps], const V (&wt)[kChromaTaps], V M, V P)
{
    const V step = s.step * M;
    const float t = s.t;
    V ox = V::set1(0.0f), oy = V::set1(0.0f);
    for (int k = 0; k < s.iterations; ++k) {
        V ex = V::set1(0.0f), ey = V::set1(0.0f), e0 = V::set1(0.0f);
#pragma GCC unroll 13
        for (int i = 0; i < kChromaTaps; ++i) {
            const KsChromaTap& tap = kChromaTap[i];
            const float px = tap.cross ? tap.sx * t : tap.sx;
            const float py = tap.cross ? tap.sy * t : tap.sy;
            const V fit = P + (ox * V::set1(px) + oy * V::set1(py));
            const V e = wt[i] * (val[i] - fit);
            e0 = e0 + e;
            if (tap.sx != 0.0f)
                ex = tap.sx > 0.0f ? ex + e : ex - e;
            if (tap.sy != 0.0f)
                ey = tap.sy > 0.0f ? ey + e : ey - e;
        }
        ox = ox + step * ex;
        oy = oy + step * ey;
        P = P + step * e0;
    }
    return P;
}

// Filters V::width pixels from column x on.
template <class V, bool kZeroGuide>
void chromaFilterLanes(const KsChromaRowSetup<V>& s, int x, const float* na, const float* nb, float* out1,
                       float* out2)
{
    const V floor = V::set1(1e-16f);
    const V A = V::max(V::load(na) * s.noiseScale1, floor);
    const V B = V::max(V::load(nb) * s.noiseScale2, floor);
    if (s.iterations == 0) {
        chromaMeans<V, kZeroGuide>(s, x, A, B, out1, out2);
        return;
    }
    V u[kChromaTaps], v[kChromaTaps], wt[kChromaTaps];
    const V sum = chromaWeights<V, kZeroGuide>(s, x, A, B, u, v, wt);
    const V M = V::set1(1.0f) / (V::set1(1e-8f) + sum);
    const V P1 = chromaMean(u, wt, M), P2 = chromaMean(v, wt, M);
    chromaFit(s, u, wt, M, P1).store(out1);
    chromaFit(s, v, wt, M, P2).store(out2);
}

template <class V, bool kZeroGuide, class S>
int chromaFilterGroups(const S& s, int x0, int x1, const float* na, const float* nb, float* out1, float* out2)
{
    int x = x0;
    if (s.iterations == 0 && x + V::width <= x1) {
        // Each group's noise terms are computed one group ahead: their
        // square root and divisions then overlap the taps of the group
        // before instead of holding up the start of their own.
        KsChromaNoiseTerms<V> next = chromaNoiseTerms(s, na + x, nb + x);
        for (; x + V::width <= x1; x += V::width) {
            const KsChromaNoiseTerms<V> terms = next;
            if (x + 2 * V::width <= x1)
                next = chromaNoiseTerms(s, na + x + V::width, nb + x + V::width);
            chromaMeans<V, kZeroGuide>(s, x, terms, out1 + x, out2 + x);
        }
        return x;
    }
    for (; x + V::width <= x1; x += V::width)
        chromaFilterLanes<V, kZeroGuide>(s, x, na + x, nb + x, out1 + x, out2 + x);
    return x;
}

template <class V, class S>
int chromaFilterGroupsOf(const KsChromaSetup& setup, int x0, int x1, const float* na, const float* nb, float* out1,
                         float* out2)
{
    const S row(setup);
    return setup.zeroGuide ? chromaFilterGroups<V, true>(row, x0, x1, na, nb, out1, out2)
                           : chromaFilterGroups<V, false>(row, x0, x1, na, nb, out1, out2);
}

// Columns x0 up to the last whole group of V::width before x1; returns the
// first column left over. The engine's spacings (inner offset 1, outer
// spacings 2 to 32) read through fixed tap offsets.
template <class V>
int chromaFilterSpan(const KsChromaSetup& s, int x0, int x1, const float* na, const float* nb, float* out1,
                     float* out2)
{
    if (s.inner == 1 && s.iterations == 0 && chromaTermsBounded(s)) {
        switch (s.outer) {
        case 2: return chromaFilterGroupsOf<V, KsChromaRowSetupSpaced<V, 2>>(s, x0, x1, na, nb, out1, out2);
        case 4: return chromaFilterGroupsOf<V, KsChromaRowSetupSpaced<V, 4>>(s, x0, x1, na, nb, out1, out2);
        case 8: return chromaFilterGroupsOf<V, KsChromaRowSetupSpaced<V, 8>>(s, x0, x1, na, nb, out1, out2);
        case 16: return chromaFilterGroupsOf<V, KsChromaRowSetupSpaced<V, 16>>(s, x0, x1, na, nb, out1, out2);
        case 32: return chromaFilterGroupsOf<V, KsChromaRowSetupSpaced<V, 32>>(s, x0, x1, na, nb, out1, out2);
        default: break;
        }
    }
    return chromaFilterGroupsOf<V, KsChromaRowSetup<V>>(s, x0, x1, na, nb, out1, out2);
}

} // namespace
