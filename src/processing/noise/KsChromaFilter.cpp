#include "processing/noise/KsChromaFilter.h"

#include "core/KsEx.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

constexpr int kTaps = 13;

// Ring row (0 to 4 for -s2, -s1, 0, +s1, +s2) and horizontal offset of
// each neighbour, in units of s2 for the grid (0 marks the cross samples,
// whose offsets are in units of s1).
struct Tap
{
    int ring;
    int gx;  // -1, 0, 1: grid offset in s2, or cross offset in s1
    bool cross;
    float sx, sy;  // signs of the position
};

constexpr Tap kTap[kTaps] = {
    {0, -1, false, -1, -1}, {0, 0, false, 0, -1}, {0, 1, false, 1, -1}, {2, -1, false, -1, 0}, {2, 0, false, 0, 0},
    {2, 1, false, 1, 0},    {4, -1, false, -1, 1}, {4, 0, false, 0, 1},  {4, 1, false, 1, 1},   {1, 0, true, 0, -1},
    {2, -1, true, -1, 0},   {2, 1, true, 1, 0},    {3, 0, true, 0, 1},
};

struct Span
{
    const char* begin;
    const char* end;
};

Span spanOf(const KsPlanarData& p)
{
    const char* b = reinterpret_cast<const char*>(p.data);
    const int64_t floats = int64_t(p.planes - 1) * p.planeStride + int64_t(p.height - 1) * p.rowStride + p.width;
    return {b, b + floats * int64_t(sizeof(float))};
}

bool overlaps(const KsPlanarData& a, const KsPlanarData& b)
{
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0)
        return false;
    const Span s = spanOf(a), t = spanOf(b);
    return s.begin < t.end && t.begin < s.end;
}

bool sameSize(const KsPlanarData& a, const KsPlanarData& b) { return a.width == b.width && a.height == b.height; }

} // namespace

KsChromaFilter::KsChromaFilter()
{
    for (auto& ring : m_rings) {
        ring = new const float*[5];
        std::fill(ring, ring + 5, nullptr);
    }
}

KsChromaFilter::~KsChromaFilter()
{
    for (auto& ring : m_rings)
        delete[] ring;
}

void KsChromaFilter::setSpacing(int inner, int outer)
{
    m_inner = std::max(1, inner);
    m_outer = std::max(1, outer);
}

void KsChromaFilter::setNoiseScales(float scale1, float scale2)
{
    m_noiseScale1 = scale1;
    m_noiseScale2 = scale2;
}

void KsChromaFilter::setLuminanceScale(float scale) { m_luminanceScale = scale; }
void KsChromaFilter::setCorrelation(float r) { m_correlation = r; }
void KsChromaFilter::setIterations(int k) { m_iterations = std::max(0, k); }
void KsChromaFilter::setCrossWeight(float weight) { m_crossWeight = weight; }

void KsChromaFilter::filterPass(const KsPlanarRef& source, const KsPlanarRef& noise1, const KsPlanarRef& noise2,
                                KsPlanarRef& out1, KsPlanarRef& out2)
{
    pass(source, noise1, noise2, out1, out2, true);
}

void KsChromaFilter::filterPassScalar(const KsPlanarRef& source, const KsPlanarRef& noise1,
                                      const KsPlanarRef& noise2, KsPlanarRef& out1, KsPlanarRef& out2)
{
    pass(source, noise1, noise2, out1, out2, false);
}

void KsChromaFilter::pass(const KsPlanarRef& source, const KsPlanarRef& noise1, const KsPlanarRef& noise2,
                          KsPlanarRef& out1, KsPlanarRef& out2, bool vector)
{
    const KsPlanarData& src = *source;
    if (src.planes < 3)
        throw KsEx(QString("KsChromaFilter: The source has %1 planes, not 3").arg(src.planes));
    if (!sameSize(src, *noise1) || !sameSize(src, *noise2) || !sameSize(src, *out1) || !sameSize(src, *out2))
        throw KsEx(QString("KsChromaFilter: The noise maps and outputs must be %1 x %2 like the source")
                       .arg(src.width)
                       .arg(src.height));
    if (overlaps(src, *out1) || overlaps(src, *out2))
        throw KsEx("KsChromaFilter: An output shares memory with the source");
    const int w = src.width, h = src.height;
    if (w <= 0 || h <= 0)
        return;
    const int pad = std::max(m_inner, m_outer);
    KsScratchRows rows(15, w, pad);
    const int offsets[5] = {-m_outer, -m_inner, 0, m_inner, m_outer};
    const int w4 = vector ? w & ~3 : 0;
    for (int y = 0; y < h; ++y) {
        for (int p = 0; p < 3; ++p)
            for (int o = 0; o < 5; ++o) {
                float* row = rows.row(p * 5 + o);
                ksCopyPaddedRow(src.rowClamped(p, y + offsets[o]), row, pad, w);
                m_rings[p][o] = row;
            }
        const float* a = noise1->row(0, y);
        const float* b = noise2->row(0, y);
        float* o1 = out1->row(0, y);
        float* o2 = out2->row(0, y);
        int x = 0;
        for (; x < w4; x += 4)
            filterFour(x, a + x, b + x, o1 + x, o2 + x);
        for (; x < w; ++x)
            filterPixel(x, a[x], b[x], o1[x], o2[x]);
    }
}

void KsChromaFilter::filterPixel(int x, float na, float nb, float& out1, float& out2) const
{
    const float A = std::max(na * m_noiseScale1, 1e-10f);
    const float B = std::max(nb * m_noiseScale2, 1e-10f);
    const float r = m_correlation;
    const float square = -1.0f / (2.0f * (1.0f - r * r));
    const float cross = -2.0f * r / std::sqrt(A * B);
    const float zScale = -1.0f / (2.0f * m_luminanceScale);
    const float t = 1.0f / float(m_outer);
    float u[kTaps], v[kTaps], wt[kTaps], dx[kTaps], dy[kTaps];
    const float gc = m_rings[0][2][x], uc = m_rings[1][2][x], vc = m_rings[2][2][x];
    float sum = 0.0f;
    for (int i = 0; i < kTaps; ++i) {
        const Tap& tap = kTap[i];
        const int at = x + tap.gx * (tap.cross ? m_inner : m_outer);
        const float g = m_rings[0][tap.ring][at];
        u[i] = m_rings[1][tap.ring][at];
        v[i] = m_rings[2][tap.ring][at];
        const float du = u[i] - uc, dv = v[i] - vc;
        const float q = (du * du / A + dv * dv / B) * square + cross * du * dv;
        const float cw = 1.0f / ((1.0f + q * q) * (1.0f + q * q));
        const float ratio = std::max(g, gc) / (std::min(g, gc) + 1e-10f);
        const float z = ratio * zScale;
        const float gw = 1.0f / ((1.0f + z * z) * (1.0f + z * z));
        wt[i] = cw * gw * (tap.cross ? m_crossWeight : 1.0f);
        sum += wt[i];
        dx[i] = tap.cross ? tap.sx * t : tap.sx;
        dy[i] = tap.cross ? tap.sy * t : tap.sy;
    }
    const float M = 1.0f / (1e-8f + sum);
    float* vals[2] = {u, v};
    float* outs[2] = {&out1, &out2};
    for (int c = 0; c < 2; ++c) {
        const float* val = vals[c];
        float P = 0.0f;
        for (int i = 0; i < kTaps; ++i)
            P += wt[i] * val[i];
        P *= M;
        float ox = 0.0f, oy = 0.0f;
        for (int k = 0; k < m_iterations; ++k) {
            float ex = 0.0f, ey = 0.0f, e0 = 0.0f;
            for (int i = 0; i < kTaps; ++i) {
                const float e = wt[i] * (val[i] - (P + ox * dx[i] + oy * dy[i]));
                ex += e * kTap[i].sx;
                ey += e * kTap[i].sy;
                e0 += e;
            }
            ox += 0.9f * M * ex;
            oy += 0.9f * M * ey;
            P += 0.9f * M * e0;
        }
        *outs[c] = P;
    }
}

void KsChromaFilter::filterFour(int x, const float* na, const float* nb, float* out1, float* out2) const
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 A = _mm_max_ps(_mm_mul_ps(_mm_loadu_ps(na), _mm_set1_ps(m_noiseScale1)), _mm_set1_ps(1e-16f));
    const __m128 B = _mm_max_ps(_mm_mul_ps(_mm_loadu_ps(nb), _mm_set1_ps(m_noiseScale2)), _mm_set1_ps(1e-16f));
    const float r = m_correlation;
    const __m128 square = _mm_set1_ps(-1.0f / (2.0f * (1.0f - r * r)));
    const __m128 cross = _mm_div_ps(_mm_set1_ps(-2.0f * r), _mm_sqrt_ps(_mm_mul_ps(A, B)));
    const __m128 rA = _mm_div_ps(one, A), rB = _mm_div_ps(one, B);
    const __m128 zScale = _mm_set1_ps(-1.0f / (2.0f * m_luminanceScale));
    const __m128 floor = _mm_set1_ps(1e-16f);
    const __m128 gc = _mm_loadu_ps(m_rings[0][2] + x);
    const __m128 uc = _mm_loadu_ps(m_rings[1][2] + x);
    const __m128 vc = _mm_loadu_ps(m_rings[2][2] + x);
    const float t = 1.0f / float(m_outer);
    __m128 u[kTaps], v[kTaps], wt[kTaps];
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < kTaps; ++i) {
        const Tap& tap = kTap[i];
        const int at = x + tap.gx * (tap.cross ? m_inner : m_outer);
        const __m128 g = _mm_loadu_ps(m_rings[0][tap.ring] + at);
        u[i] = _mm_loadu_ps(m_rings[1][tap.ring] + at);
        v[i] = _mm_loadu_ps(m_rings[2][tap.ring] + at);
        const __m128 du = _mm_sub_ps(u[i], uc), dv = _mm_sub_ps(v[i], vc);
        const __m128 sq = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(du, du), rA), _mm_mul_ps(_mm_mul_ps(dv, dv), rB));
        const __m128 q = _mm_add_ps(_mm_mul_ps(sq, square), _mm_mul_ps(_mm_mul_ps(cross, du), dv));
        const __m128 q1 = _mm_add_ps(one, _mm_mul_ps(q, q));
        const __m128 ratio = _mm_div_ps(_mm_max_ps(g, gc), _mm_max_ps(_mm_min_ps(g, gc), floor));
        const __m128 z = _mm_mul_ps(ratio, zScale);
        const __m128 z1 = _mm_add_ps(one, _mm_mul_ps(z, z));
        __m128 weight = _mm_div_ps(one, _mm_mul_ps(_mm_mul_ps(q1, q1), _mm_mul_ps(z1, z1)));
        if (tap.cross)
            weight = _mm_mul_ps(weight, _mm_set1_ps(m_crossWeight));
        wt[i] = weight;
        sum = _mm_add_ps(sum, weight);
    }
    const __m128 M = _mm_div_ps(one, _mm_add_ps(_mm_set1_ps(1e-8f), sum));
    const __m128 step = _mm_mul_ps(_mm_set1_ps(0.9f), M);
    const __m128* vals[2] = {u, v};
    float* outs[2] = {out1, out2};
    for (int c = 0; c < 2; ++c) {
        const __m128* val = vals[c];
        __m128 P = _mm_setzero_ps();
        for (int i = 0; i < kTaps; ++i)
            P = _mm_add_ps(P, _mm_mul_ps(wt[i], val[i]));
        P = _mm_mul_ps(P, M);
        __m128 ox = _mm_setzero_ps(), oy = _mm_setzero_ps();
        for (int k = 0; k < m_iterations; ++k) {
            __m128 ex = _mm_setzero_ps(), ey = _mm_setzero_ps(), e0 = _mm_setzero_ps();
            for (int i = 0; i < kTaps; ++i) {
                const Tap& tap = kTap[i];
                const float px = tap.cross ? tap.sx * t : tap.sx;
                const float py = tap.cross ? tap.sy * t : tap.sy;
                const __m128 fit =
                    _mm_add_ps(P, _mm_add_ps(_mm_mul_ps(ox, _mm_set1_ps(px)), _mm_mul_ps(oy, _mm_set1_ps(py))));
                const __m128 e = _mm_mul_ps(wt[i], _mm_sub_ps(val[i], fit));
                e0 = _mm_add_ps(e0, e);
                if (tap.sx != 0.0f)
                    ex = tap.sx > 0.0f ? _mm_add_ps(ex, e) : _mm_sub_ps(ex, e);
                if (tap.sy != 0.0f)
                    ey = tap.sy > 0.0f ? _mm_add_ps(ey, e) : _mm_sub_ps(ey, e);
            }
            ox = _mm_add_ps(ox, _mm_mul_ps(step, ex));
            oy = _mm_add_ps(oy, _mm_mul_ps(step, ey));
            P = _mm_add_ps(P, _mm_mul_ps(step, e0));
        }
        _mm_storeu_ps(outs[c], P);
    }
}

const float* ksChromaRow(const KsPlanarRef& plane, int index, int y) { return plane->rowClamped(index, y); }

void ksCopyPaddedRow(const float* src, float* dst, int pad, int width)
{
    std::memcpy(dst, src, size_t(width) * sizeof(float));
    ksPadRowReplicate(dst, pad, width);
}

float ksChromaWeight2(float a, float b)
{
    const float x = a * b;
    const float d = 1.0f + x * x;
    return 1.0f / (d * d);
}

float ksChromaWeight4(float a, float b)
{
    const float x = a * b;
    const float d = 1.0f + x * x * x * x;
    return 1.0f / (d * d);
}

float ksHueDifference(float a, float b)
{
    const float d = b - a;
    return d < 0.0f ? d + 360.0f : d;
}

void ksSetThreeFloats(float* p, float a, float b, float c)
{
    p[0] = a;
    p[1] = b;
    p[2] = c;
}

void ksClearThreeWords(uint32_t* p) { p[0] = p[1] = p[2] = 0; }

bool ksPixelsEqual(const float* a, const float* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

bool ksPixelsDiffer(const float* a, const float* b) { return !ksPixelsEqual(a, b); }
