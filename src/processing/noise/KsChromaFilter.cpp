#include "processing/noise/KsChromaFilter.h"

#include "core/KsEx.h"
#include "pixel/KsKernelDispatch.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"
#include "processing/noise/KsChromaFilterLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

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

// The weight of a neighbour by how alike its guide sample g is to the
// centre's gc; 1 where both are 0.
float guideWeight(float g, float gc, float zScale)
{
    const float ratio = std::max(g, gc) / (std::min(g, gc) + 1e-10f);
    const float z = ratio * zScale;
    return 1.0f / ((1.0f + z * z) * (1.0f + z * z));
}

} // namespace

KsChromaFilter::KsChromaFilter()
{
    for (auto& ring : m_rings) {
        ring = new const float*[5];
        std::fill(ring, ring + 5, nullptr);
    }
    m_inverseGuide = new const float*[5];
    std::fill(m_inverseGuide, m_inverseGuide + 5, nullptr);
}

KsChromaFilter::~KsChromaFilter()
{
    for (auto& ring : m_rings)
        delete[] ring;
    delete[] m_inverseGuide;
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
    pass(source, noise1, noise2, out1, out2, true, KsRect(0, 0, source->width, source->height));
}

void KsChromaFilter::filterPass(const KsPlanarRef& source, const KsPlanarRef& noise1, const KsPlanarRef& noise2,
                                KsPlanarRef& out1, KsPlanarRef& out2, const KsRect& region)
{
    pass(source, noise1, noise2, out1, out2, true, region);
}

void KsChromaFilter::filterPassScalar(const KsPlanarRef& source, const KsPlanarRef& noise1,
                                      const KsPlanarRef& noise2, KsPlanarRef& out1, KsPlanarRef& out2)
{
    pass(source, noise1, noise2, out1, out2, false, KsRect(0, 0, source->width, source->height));
}

void KsChromaFilter::pass(const KsPlanarRef& source, const KsPlanarRef& noise1, const KsPlanarRef& noise2,
                          KsPlanarRef& out1, KsPlanarRef& out2, bool vector, const KsRect& region)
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
    const KsPlanarData* inverse = m_zeroGuide ? nullptr : m_inverseGuidePlane.get();
    if (inverse && (!sameSize(src, *inverse) || overlaps(*inverse, *out1) || overlaps(*inverse, *out2)))
        throw KsEx("KsChromaFilter: The guide's reciprocals must be a plane of the source's size apart from the outputs");
    const int w = src.width, h = src.height;
    const KsRect cut = KsRect::intersected(region, KsRect(0, 0, w, h));
    if (w <= 0 || h <= 0 || cut.isEmpty())
        return;
    const int pad = std::max(m_inner, m_outer);
    // Source row r of plane p lives in ring slot r % span while the rows
    // around y are read: the clamped rows y - pad .. y + pad are at most
    // span distinct ones, and they only move forward as y grows. Slots
    // 3 span on hold the guide rows' floored reciprocals.
    const int span = 2 * pad + 1;
    KsScratchRows rows(4 * span, w, pad);
    // Where every sample the row filter reads lies inside the rows (the
    // vector part may start and end up to three columns further out), the
    // source rows are read where they are, not through padded copies.
    const int readFrom = (vector ? cut.left & ~3 : cut.left) - pad;
    const int readTo = std::max(vector ? std::min(w - w % 4, (cut.right + 3) & ~3) : 0, cut.right) + pad;
    const bool direct = readFrom >= 0 && readTo <= w;
    // A wide row whose reads leave it only near its ends is read in place
    // between the columns edgeLeft and edgeRight, whose groups read inside
    // it; only the columns the groups at either end read are copied into
    // the padded rows. The three parts are whole groups of eight, so that
    // no part leaves a group of four to the narrower body.
    const int edgeLeft = (pad + 7) & ~7, edgeRight = edgeLeft + ((w - pad - edgeLeft) & ~7);
    const bool edges = !direct && vector && (m_zeroGuide || inverse) && edgeLeft + 3 * pad + 8 <= edgeRight;
    int loaded = std::max(0, cut.top - pad) - 1;
    for (int y = cut.top; y < cut.bottom; ++y) {
        for (const int last = std::min(y + pad, h - 1); loaded < last;) {
            ++loaded;
            if (edges) {
                loadEdges(src, inverse, rows, span, loaded, pad, edgeLeft, edgeRight);
                continue;
            }
            // A zero guide is never read.
            if (!direct)
                for (int p = m_zeroGuide ? 1 : 0; p < 3; ++p)
                    ksCopyPaddedRow(src.row(p, loaded), rows.row(p * span + loaded % span), pad, w);
            if (m_zeroGuide || (inverse && direct))
                continue;
            float* to = rows.row(3 * span + loaded % span);
            if (inverse)
                ksCopyPaddedRow(inverse->row(0, loaded), to, pad, w);
            else if (direct)
                ksFlooredReciprocals(src.row(0, loaded), to, w);
            else
                ksFlooredReciprocals(rows.row(loaded % span) - pad, to - pad, w + 2 * pad);
        }
        const float *n1 = noise1->row(0, y), *n2 = noise2->row(0, y);
        float *o1 = out1->row(0, y), *o2 = out2->row(0, y);
        if (!edges) {
            pointRings(src, inverse, rows, span, y, direct);
            filterRow(vector, w, cut.left, cut.right, n1, n2, o1, o2);
            continue;
        }
        // The three parts each keep the forms the whole row gives their
        // pixels: they split it at multiples of four inside its vector
        // part.
        if (cut.left < edgeLeft) {
            pointRings(src, inverse, rows, span, y, false);
            filterRow(vector, w, cut.left, std::min(edgeLeft, cut.right), n1, n2, o1, o2);
        }
        const int middleFrom = std::max(cut.left, edgeLeft), middleTo = std::min(cut.right, edgeRight);
        if (middleFrom < middleTo) {
            pointRings(src, inverse, rows, span, y, true);
            filterRow(vector, w, middleFrom, middleTo, n1, n2, o1, o2);
        }
        if (cut.right > edgeRight) {
            pointRings(src, inverse, rows, span, y, false);
            filterRow(vector, w, std::max(cut.left, edgeRight), cut.right, n1, n2, o1, o2);
        }
    }
}

// Points the rings at the rows around y: the source's own rows where they
// are read in place, else the padded rows.
void KsChromaFilter::pointRings(const KsPlanarData& src, const KsPlanarData* inverse, const KsScratchRows& rows,
                                int span, int y, bool direct)
{
    const int offsets[5] = {-m_outer, -m_inner, 0, m_inner, m_outer};
    for (int o = 0; o < 5; ++o) {
        const int row = std::clamp(y + offsets[o], 0, src.height - 1);
        const int slot = row % span;
        for (int p = 0; p < 3; ++p)
            m_rings[p][o] = direct ? src.row(p, row) : rows.row(p * span + slot);
        m_inverseGuide[o] = inverse && direct ? inverse->row(0, row) : rows.row(3 * span + slot);
    }
}

// Source row r's columns that the groups at the ends of a row read, with
// the end samples repeated pad times outward, into its padded rows: the
// columns before edgeLeft + pad and from edgeRight - pad on. The guide is
// left out when it is zero, its reciprocals when it is.
void KsChromaFilter::loadEdges(const KsPlanarData& src, const KsPlanarData* inverse, KsScratchRows& rows, int span,
                               int r, int pad, int edgeLeft, int edgeRight) const
{
    const int w = src.width, right = edgeRight - pad;
    const auto copy = [&](const float* from, float* to) {
        std::memcpy(to, from, size_t(edgeLeft + pad) * sizeof(float));
        std::memcpy(to + right, from + right, size_t(w - right) * sizeof(float));
        for (int k = 1; k <= pad; ++k) {
            to[-k] = from[0];
            to[w - 1 + k] = from[w - 1];
        }
    };
    for (int p = m_zeroGuide ? 1 : 0; p < 3; ++p)
        copy(src.row(p, r), rows.row(p * span + r % span));
    if (!m_zeroGuide)
        copy(inverse->row(0, r), rows.row(3 * span + r % span));
}

KsChromaSetup KsChromaFilter::setup() const
{
    return {{m_rings[0], m_rings[1], m_rings[2]},
            m_inverseGuide,
            m_inner,
            m_outer,
            m_iterations,
            m_noiseScale1,
            m_noiseScale2,
            m_correlation,
            m_luminanceScale,
            m_crossWeight,
            m_zeroGuide};
}

// Columns x0 .. x1 - 1 of a row w wide. A whole row goes eight pixels at a
// time where the processor has AVX2, then four, and its last w % 4 pixels
// one by one, which compute slightly differently; a part of a row keeps
// each pixel on the form the whole row gives it, so the vector part starts
// on a multiple of four and may cover up to three pixels more on each
// side. The scalar form does every pixel one by one.
void KsChromaFilter::filterRow(bool vector, int w, int x0, int x1, const float* a, const float* b, float* o1,
                               float* o2) const
{
    int x = x0;
    if (vector) {
        const int vectorEnd = w - w % 4;
        const int end = std::min(vectorEnd, (x1 + 3) & ~3);
        x = x0 & ~3;
        const KsChromaSetup s = setup();
        // A span is only set up where it has a whole group to filter.
        if (x + 8 <= end && ksKernelPath() == KsKernelPath::Avx2)
            x = ksChromaFilterSpanAvx2(s, x, end, a, b, o1, o2);
        if (x + 4 <= end)
            x = chromaFilterSpan<KsVec4>(s, x, end, a, b, o1, o2);
        x = std::max(x, std::max(x0, vectorEnd));
    }
    for (; x < x1; ++x)
        filterPixel(x, a[x], b[x], o1[x], o2[x]);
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
    float u[kChromaTaps], v[kChromaTaps], wt[kChromaTaps], dx[kChromaTaps], dy[kChromaTaps];
    const float gc = m_zeroGuide ? 0.0f : m_rings[0][2][x];
    const float uc = m_rings[1][2][x], vc = m_rings[2][2][x];
    float sum = 0.0f;
    for (int i = 0; i < kChromaTaps; ++i) {
        const KsChromaTap& tap = kChromaTap[i];
        const int at = x + tap.gx * (tap.cross ? m_inner : m_outer);
        u[i] = m_rings[1][tap.ring][at];
        v[i] = m_rings[2][tap.ring][at];
        const float du = u[i] - uc, dv = v[i] - vc;
        const float q = (du * du / A + dv * dv / B) * square + cross * du * dv;
        const float cw = 1.0f / ((1.0f + q * q) * (1.0f + q * q));
        const float gw = m_zeroGuide ? 1.0f : guideWeight(m_rings[0][tap.ring][at], gc, zScale);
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
        for (int i = 0; i < kChromaTaps; ++i)
            P += wt[i] * val[i];
        P *= M;
        float ox = 0.0f, oy = 0.0f;
        for (int k = 0; k < m_iterations; ++k) {
            float ex = 0.0f, ey = 0.0f, e0 = 0.0f;
            for (int i = 0; i < kChromaTaps; ++i) {
                const float e = wt[i] * (val[i] - (P + ox * dx[i] + oy * dy[i]));
                ex += e * kChromaTap[i].sx;
                ey += e * kChromaTap[i].sy;
                e0 += e;
            }
            ox += 0.9f * M * ex;
            oy += 0.9f * M * ey;
            P += 0.9f * M * e0;
        }
        *outs[c] = P;
    }
}

const float* ksChromaRow(const KsPlanarRef& plane, int index, int y) { return plane->rowClamped(index, y); }

void ksCopyPaddedRow(const float* src, float* dst, int pad, int width)
{
    std::memcpy(dst, src, size_t(width) * sizeof(float));
    ksPadRowReplicate(dst, pad, width);
}

void ksFlooredReciprocals(const float* src, float* dst, int count)
{
    const KsVec4 one = KsVec4::set1(1.0f), floor = KsVec4::set1(1e-16f);
    int i = ksKernelPath() == KsKernelPath::Avx2 ? ksFlooredReciprocalsAvx2(src, dst, count) : 0;
    for (; i + KsVec4::width <= count; i += KsVec4::width)
        (one / KsVec4::max(KsVec4::load(src + i), floor)).store(dst + i);
    for (; i < count; ++i)
        dst[i] = 1.0f / (src[i] > 1e-16f ? src[i] : 1e-16f);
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
