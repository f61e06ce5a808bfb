#pragma once

// The chroma filter's vector body, written once over the lane types of
// pixel/KsVec.h. The SSE2 unit instantiates it four lanes wide and the
// AVX2 unit eight lanes wide from the same text; with contraction off each
// lane computes exactly what the other width computes. Internal linkage,
// like the lane types themselves.

#include "pixel/KsVec.h"
#include "processing/noise/KsChromaFilter.h"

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

// The 13 weights of V::width pixels from column x on, and their sum.
template <class V>
V chromaWeights(const KsChromaSetup& s, int x, V A, V B, V (&u)[kChromaTaps], V (&v)[kChromaTaps],
                V (&wt)[kChromaTaps])
{
    const V one = V::set1(1.0f);
    const float r = s.correlation;
    const V square = V::set1(-1.0f / (2.0f * (1.0f - r * r)));
    const V cross = V::set1(-2.0f * r) / V::sqrt(A * B);
    const V rA = one / A, rB = one / B;
    const V zScale = V::set1(-1.0f / (2.0f * s.luminanceScale));
    const V floor = V::set1(1e-16f);
    const V gc = s.zeroGuide ? V::set1(0.0f) : V::load(s.rings[0][2] + x);
    const V uc = V::load(s.rings[1][2] + x);
    const V vc = V::load(s.rings[2][2] + x);
    V sum = V::set1(0.0f);
    for (int i = 0; i < kChromaTaps; ++i) {
        const KsChromaTap& tap = kChromaTap[i];
        const int at = x + tap.gx * (tap.cross ? s.inner : s.outer);
        u[i] = V::load(s.rings[1][tap.ring] + at);
        v[i] = V::load(s.rings[2][tap.ring] + at);
        const V du = u[i] - uc, dv = v[i] - vc;
        const V sq = du * du * rA + dv * dv * rB;
        const V q = sq * square + cross * du * dv;
        const V q1 = one + q * q;
        // Over a zero guide z is 0 and z1 * z1 exactly 1.
        V weight;
        if (s.zeroGuide) {
            weight = one / (q1 * q1);
        } else {
            const V g = V::load(s.rings[0][tap.ring] + at);
            const V ratio = V::max(g, gc) / V::max(V::min(g, gc), floor);
            const V z = ratio * zScale;
            const V z1 = one + z * z;
            weight = one / (q1 * q1 * (z1 * z1));
        }
        if (tap.cross)
            weight = weight * V::set1(s.crossWeight);
        wt[i] = weight;
        sum = sum + weight;
    }
    return sum;
}

// The fitted centre of one chroma plane after the damped plane-fit steps.
template <class V>
V chromaFit(const KsChromaSetup& s, const V (&val)[kChromaTaps], const V (&wt)[kChromaTaps], V M)
{
    const V step = V::set1(0.9f) * M;
    const float t = 1.0f / float(s.outer);
    V P = V::set1(0.0f);
    for (int i = 0; i < kChromaTaps; ++i)
        P = P + wt[i] * val[i];
    P = P * M;
    V ox = V::set1(0.0f), oy = V::set1(0.0f);
    for (int k = 0; k < s.iterations; ++k) {
        V ex = V::set1(0.0f), ey = V::set1(0.0f), e0 = V::set1(0.0f);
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
template <class V>
void chromaFilterLanes(const KsChromaSetup& s, int x, const float* na, const float* nb, float* out1, float* out2)
{
    const V floor = V::set1(1e-16f);
    const V A = V::max(V::load(na) * V::set1(s.noiseScale1), floor);
    const V B = V::max(V::load(nb) * V::set1(s.noiseScale2), floor);
    V u[kChromaTaps], v[kChromaTaps], wt[kChromaTaps];
    const V sum = chromaWeights(s, x, A, B, u, v, wt);
    const V M = V::set1(1.0f) / (V::set1(1e-8f) + sum);
    chromaFit(s, u, wt, M).store(out1);
    chromaFit(s, v, wt, M).store(out2);
}

// Columns x0 up to the last whole group of V::width before x1; returns the
// first column left over.
template <class V>
int chromaFilterSpan(const KsChromaSetup& s, int x0, int x1, const float* na, const float* nb, float* out1,
                     float* out2)
{
    int x = x0;
    for (; x + V::width <= x1; x += V::width)
        chromaFilterLanes<V>(s, x, na + x, nb + x, out1 + x, out2 + x);
    return x;
}

} // namespace
