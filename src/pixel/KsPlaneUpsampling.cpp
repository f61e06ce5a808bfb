#include "pixel/KsPlaneUpsampling.h"

#include "pixel/KsBicubicFilter.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void copyRow(const KsPlanarData& p, int from, int to, int w)
{
    std::memcpy(p.row(0, to), p.row(0, from), sizeof(float) * size_t(w));
}

// Samples from `first` on repeat sample first - 1.
void repeatTail(float* row, int first, int w)
{
    if (first <= 0)
        return;
    for (int x = first; x < w; ++x)
        row[x] = row[first - 1];
}

// The guide's fraction of the way from c to e at g, clamped to 0..1, with
// the denominator held at least 1e-8 away from zero.
float guideFraction(float g, float c, float e)
{
    float d = e - c;
    if (d > 0.0f)
        d = ksMaxf(d, 1e-8f);
    else
        d = ksMinf(d, -1e-8f);
    return ksClampf((g - c) * ksReciprocalEstimate(d), 0.0f, 1.0f);
}

} // namespace

// The source row holds (m + 1) / 2 samples; the last output of an even
// length repeats the last sample instead of reading past the row.
void ksUpsampleRowLinear2x(const float* src, float* dst, int m)
{
    const int n = (m + 1) / 2;
    for (int i = 0; i < m; ++i) {
        const int k = i / 2;
        if ((i & 1) == 0 || k + 1 >= n)
            dst[i] = src[k];
        else
            dst[i] = (src[k] + src[k + 1]) * 0.5f;
    }
}

void ksUpsampleLinear2x(const KsPlanarRef& source, KsPlanarRef& destination)
{
    const KsPlanarData& src = *source;
    KsPlanarData& dst = *destination;
    const int W = dst.width, H = dst.height;
    if (H <= 0 || W <= 0)
        return;
    ksUpsampleRowLinear2x(src.row(0, 0), dst.row(0, 0), W);
    for (int k = 1; 2 * k < H; ++k) {
        ksUpsampleRowLinear2x(src.rowClamped(0, k), dst.row(0, 2 * k), W);
        ksAverageFloats(dst.row(0, 2 * k - 2), dst.row(0, 2 * k), dst.row(0, 2 * k - 1), W);
    }
    if (H >= 2 && H % 2 == 0)
        copyRow(dst, H - 2, H - 1, W);
}

void ksUpsampleEdgeDirected2x(const KsPlanarRef& source, KsPlanarRef& destination)
{
    const KsPlanarData& src = *source;
    KsPlanarData& dst = *destination;
    const int W = dst.width, H = dst.height;
    const int n = std::min(src.width, W / 2), m = std::min(H / 2, src.height);
    if (n <= 0 || m <= 0)
        return;
    for (int i = 0; i < m; ++i) {
        const float* s = src.row(0, i);
        float* d = dst.row(0, 2 * i);
        for (int j = 0; j + 1 < n; ++j) {
            d[2 * j] = s[j];
            d[2 * j + 1] = (s[j] + s[j + 1]) * 0.5f;
        }
        d[2 * n - 2] = s[n - 1];
        repeatTail(d, 2 * n - 1, W);
    }
    for (int i = 1; i < m; ++i) {
        const float* U = dst.row(0, 2 * i - 2);
        const float* D = dst.row(0, 2 * i);
        float* d = dst.row(0, 2 * i - 1);
        int j = 0;
        for (; j < W - 2; j += 2) {
            d[j] = (U[j] + D[j]) * 0.5f;
            d[j + 1] = std::fabs(U[j + 2] - D[j]) > std::fabs(U[j] - D[j + 2]) ? (U[j] + D[j + 2]) * 0.5f
                                                                              : (D[j] + U[j + 2]) * 0.5f;
        }
        if (j == 0)
            d[j++] = (U[0] + D[0]) * 0.5f;
        repeatTail(d, j, W);
    }
    for (int y = 2 * m - 1; y < H; ++y)
        copyRow(dst, 2 * m - 2, y, W);
}

namespace {

// One doubled row of the cubic: the source row reflected into a scratch
// row, then the known samples and the half-way samples.
void cubicRow(const float* s, int w, const float* wt, float* padded, float* d, int W)
{
    std::memcpy(padded, s, sizeof(float) * size_t(w));
    padded[-1] = s[ksMirrorIndex(1, w)];
    padded[-2] = s[ksMirrorIndex(2, w)];
    for (int j = 0; j < 6; ++j)
        padded[w + j] = padded[std::max(w - 1 - j, -2)];
    int x = 0;
    for (int k = 0; k < w && x < W; ++k) {
        d[x++] = padded[k];
        if (x < W)
            d[x++] = wt[0] * padded[k - 1] + wt[1] * padded[k] + wt[2] * padded[k + 1] + wt[3] * padded[k + 2];
    }
    repeatTail(d, x, W);
}

} // namespace

void ksUpsampleCubic2x(const KsPlanarRef& source, KsPlanarRef& destination, float a)
{
    const KsPlanarData& src = *source;
    KsPlanarData& dst = *destination;
    const int W = dst.width, H = dst.height, w = src.width;
    if (W <= 0 || H <= 0 || w <= 0)
        return;
    KsBicubicFilter filter(-0.5f);
    filter.setShape(a);
    float wt[4];
    filter.weights(0.5f, wt);
    KsScratchRows scratch(1, w, 8);
    for (int y = 0; y < H; y += 2)
        cubicRow(src.rowClamped(0, y / 2), w, wt, scratch.row(0), dst.row(0, y), W);
    // Odd rows from the even rows around them, reflected about rows 0 and
    // H - 1 (a reflected index that lands on an odd row moves to the even
    // row beside it, toward the inside).
    auto even = [H](int e) {
        e = ksMirrorIndex(e, H);
        return (e & 1) ? e - 1 : e;
    };
    for (int j = 0; j + 1 < H; j += 2)
        ksWeightedSum4Floats(dst.row(0, even(j - 2)), dst.row(0, even(j)), dst.row(0, even(j + 2)),
                             dst.row(0, even(j + 4)), dst.row(0, j + 1), W, wt);
}

namespace {

void guidedRow(const float* S, int w, const float* G, float* out, int W)
{
    float c = G[0], d = S[0];
    const int count = std::min((W - 2) / 2, w - 1);
    int x = 0;
    for (int j = 0; j < count; ++j) {
        out[x++] = d;
        const float t = guideFraction(G[2 * j + 1], c, G[2 * j + 2]);
        out[x++] = t * S[j + 1] + (1.0f - t) * d;
        c = G[2 * j + 2];
        d = S[j + 1];
    }
    // The last known sample, then its repeats.
    if (x < W)
        out[x++] = d;
    repeatTail(out, x, W);
}

} // namespace

void ksUpsampleGuided2x(const KsPlanarRef& source, const KsPlanarRef& guide, KsPlanarRef& destination)
{
    const KsPlanarData& S = *source;
    const KsPlanarData& G = *guide;
    KsPlanarData& dst = *destination;
    const int W = dst.width, H = dst.height;
    if (W <= 0 || H <= 0 || S.width <= 0)
        return;
    guidedRow(S.row(0, 0), S.width, G.row(0, 0), dst.row(0, 0), W);
    for (int y = 2; y < H; y += 2) {
        guidedRow(S.rowClamped(0, y / 2), S.width, G.rowClamped(0, y), dst.row(0, y), W);
        const float* g0 = G.rowClamped(0, y - 2);
        const float* g1 = G.rowClamped(0, y - 1);
        const float* g2 = G.rowClamped(0, y);
        const float* above = dst.row(0, y - 2);
        const float* below = dst.row(0, y);
        float* out = dst.row(0, y - 1);
        for (int x = 0; x < W; ++x) {
            const float t = guideFraction(g1[x], g0[x], g2[x]);
            out[x] = (1.0f - t) * above[x] + t * below[x];
        }
    }
    if (H >= 2 && H % 2 == 0)
        copyRow(dst, H - 2, H - 1, W);
}

namespace {

struct Quincunx
{
    const KsPlanarData& known;
    const KsPlanarData& guide;
    int W;
    int H;

    // Known sample (x, y), x + y even.
    float at(int x, int y) const { return known.row(0, y)[(x - (y & 1)) >> 1]; }
    float vertical(int x, int y) const { return (at(x, y - 1) + at(x, y + 1)) * 0.5f; }
    float horizontal(int x, int y) const { return (at(x - 1, y) + at(x + 1, y)) * 0.5f; }

    int lastMissing(int y) const
    {
        int x = W - 1;
        return ((x + y) & 1) ? x : x - 1;
    }

    bool forced(int x, int y) const { return (y & 1) ? x == 0 : x == lastMissing(y); }

    // The guide decides in the middle rows: vertical when it varies no
    // more that way.
    float middle(int x, int y) const
    {
        if (forced(x, y) || x == 0 || x + 1 >= W)
            return vertical(x, y);
        const float* g = guide.rowClamped(0, y);
        const float c = g[x];
        const float h = std::fabs(c - (g[x - 1] + g[x + 1]) * 0.5f);
        const float v = std::fabs(c - (guide.rowClamped(0, y - 1)[x] + guide.rowClamped(0, y + 1)[x]) * 0.5f);
        return v <= h ? vertical(x, y) : horizontal(x, y);
    }

    // First and last rows: horizontal, the forced sample (and one lacking
    // a horizontal neighbour) from the rows beside them.
    float edge(int x, int y) const
    {
        const bool hasLeft = x > 0, hasRight = x + 1 < W;
        if (!forced(x, y) && hasLeft && hasRight)
            return horizontal(x, y);
        if (forced(x, y) && W > 1 && H > 1) {
            if (y == 0)
                return at(x, 1);
            const int k = x >> 1;
            return (known.row(0, H - 2)[k] + known.row(0, H - 1)[k]) * 0.5f;
        }
        // One horizontal neighbour only, or a plane of one row or column.
        if (hasLeft)
            return at(x - 1, y);
        if (hasRight)
            return at(x + 1, y);
        if (y > 0)
            return at(x, y - 1);
        return y + 1 < H ? at(x, y + 1) : 0.0f;
    }
};

} // namespace

void ksInterpolateQuincunx(const KsPlanarRef& known, const KsPlanarRef& guide, KsPlanarRef& destination)
{
    KsPlanarData& dst = *destination;
    const Quincunx q{*known, *guide, dst.width, dst.height};
    for (int y = 0; y < q.H; ++y) {
        float* out = dst.row(0, y);
        const bool edgeRow = y == 0 || y == q.H - 1;
        for (int x = 0; x < q.W; ++x) {
            if (((x + y) & 1) == 0)
                out[x] = q.at(x, y);
            else
                out[x] = edgeRow ? q.edge(x, y) : q.middle(x, y);
        }
    }
}
