#include "processing/noise/KsSharpener.h"

#include "core/KsEx.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsNeighbourhoodFilters.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsScratchRows.h"
#include "processing/noise/KsSharpenRows.h"
#include "processing/raw/KsBlendModeTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void checkOut(const KsPlanarData& in, const KsPlanarData& out, int planes, const char* what)
{
    if (out.width < in.width || out.height < in.height || in.planes < planes || out.planes < planes)
        throw KsEx(QString("KsSharpener::%1: A %2 x %3 output with %4 planes is needed")
                       .arg(what)
                       .arg(in.width)
                       .arg(in.height)
                       .arg(planes));
}

constexpr int kSteps = 5;

// The sharpener over the fixed kernels, all steps at once row by row: each
// deconvolution step computes its rows on demand from the rows of the step
// before, each row once, and keeps only the rows the next one still reads
// in rings of scratch rows, so no plane-sized buffer is made or copied.
// Every source row is read for the last time before the output row of the
// same index is written, so the output may be the source.
template <int K>
class FusedSharpener
{
public:
    FusedSharpener(const KsPlanarData& source, const float* weights)
        : m_source(source), m_weights(weights), m_w(source.width), m_h(source.height),
          m_rows(kSteps * (2 * kSpan + 1) + 3, m_w, K)
    {
        for (int s = 0; s < kSteps; ++s) {
            const int base = s * (2 * kSpan + 1);
            m_steps[s] = Step{base, base + kSpan, base + 2 * kSpan, 0, 0};
        }
    }

    void run(float x, KsPlanarData& out)
    {
        for (int y = 0; y < m_h; ++y) {
            for (const int last = std::min(y + 1, m_h - 1); m_nextLimit <= last; ++m_nextLimit)
                limitRow(m_nextLimit);
            ksSharpenLimitBlendRow(limited(y - 1), limited(y), limited(y + 1), m_source.row(0, y), 1.0f, 1.0f, x,
                                   out.row(0, y), m_w);
        }
    }

private:
    static constexpr int kSpan = 2 * K + 1;
    static constexpr int kLimitBase = kSteps * (2 * kSpan + 1);

    // Rows of scratch of one step: a ring of its ratio rows, a ring of its
    // estimate rows (2k + 1 each) and the column pass's row.
    struct Step
    {
        int ratios;
        int estimates;
        int column;
        int nextRatio;
        int nextEstimate;
    };

    int clampRow(int y) const { return std::min(std::max(y, 0), m_h - 1); }

    // Row y (clamped) of the estimate that step s starts from.
    const float* estimate(int s, int y)
    {
        y = clampRow(y);
        if (s == 0)
            return m_source.row(0, y);
        Step& st = m_steps[s - 1];
        for (; st.nextEstimate <= y; ++st.nextEstimate)
            estimateRow(s - 1, st.nextEstimate);
        return m_rows.row(st.estimates + y % kSpan);
    }

    // The ratio of the source to the step's smoothed estimate.
    void ratioRow(int s, int y)
    {
        const Step& st = m_steps[s];
        estimate(s, y + K);
        const float* around[kSpan];
        for (int j = 0; j < kSpan; ++j)
            around[j] = estimate(s, y - K + j);
        float* column = m_rows.row(st.column);
        ksSharpenColumns(K, around, m_weights, column, m_w);
        ksSharpenRowRatio(K, column, m_weights, m_source.row(0, y), 0.1f, m_rows.row(st.ratios + y % kSpan), m_w);
    }

    // The step's new estimate: its estimate times the smoothed ratio.
    void estimateRow(int s, int y)
    {
        Step& st = m_steps[s];
        for (const int last = std::min(y + K, m_h - 1); st.nextRatio <= last; ++st.nextRatio)
            ratioRow(s, st.nextRatio);
        const float* around[kSpan];
        for (int j = 0; j < kSpan; ++j)
            around[j] = m_rows.row(st.ratios + clampRow(y - K + j) % kSpan);
        float* column = m_rows.row(st.column);
        ksSharpenColumns(K, around, m_weights, column, m_w);
        ksSharpenRowProduct(K, column, m_weights, estimate(s, y), m_rows.row(st.estimates + y % kSpan), m_w);
    }

    // The last estimate kept within 0.9 to 1.1 times the source.
    void limitRow(int y)
    {
        float* to = m_rows.row(kLimitBase + y % 3);
        ksClampRatioRow(estimate(kSteps, y), m_source.row(0, y), 0.9f, 1.1f, to, m_w);
    }

    const float* limited(int y) const { return m_rows.row(kLimitBase + clampRow(y) % 3); }

    const KsPlanarData& m_source;
    const float* m_weights;
    const int m_w;
    const int m_h;
    KsScratchRows m_rows;
    Step m_steps[kSteps];
    int m_nextLimit = 0;
};

void sharpenFused(const KsPlanarData& in, const KsSmoothKernel& kernel, float x, KsPlanarData& out)
{
    switch (kernel.length / 2) {
    case 1: FusedSharpener<1>(in, kernel.weights).run(x, out); break;
    case 2: FusedSharpener<2>(in, kernel.weights).run(x, out); break;
    case 3: FusedSharpener<3>(in, kernel.weights).run(x, out); break;
    default: FusedSharpener<4>(in, kernel.weights).run(x, out); break;
    }
}

} // namespace

int ksDefaultSharpenStrength() { return 50; }
float ksDefaultSharpenRadius() { return 0.6f; }

KsSharpener::KsSharpener() : m_strength(ksDefaultSharpenStrength()), m_radius(ksDefaultSharpenRadius()) {}

void KsSharpener::setRadius(float radius) { m_radius = std::min(3.0f, std::max(0.5f, radius)); }

float KsSharpener::sigmaAt(int level) const { return std::max(0.3f, std::ldexp(m_radius, -level)); }

void KsSharpener::sharpen(const KsPlanarRef& in, int level, KsPlanarRef& out) const
{
    checkOut(*in, *out, 1, "sharpen");
    const int w = in->width, h = in->height;
    if (w <= 0 || h <= 0)
        return;
    const float sigma = sigmaAt(level);
    const float x = 1.0f - float(m_strength) * 0.02f;
    if (sigma <= 2.0f) {
        const KsSmoothKernel& kernel = ksSmoothKernelFor(sigma);
        if (w >= kernel.length && h >= kernel.length) {
            sharpenFused(*in, kernel, x, *out);
            return;
        }
    }
    sharpenByPlanes(in, sigma, x, out);
}

// The steps one plane at a time: for the recursive Gaussian and for planes
// smaller than the fixed kernel, which the smoothing then leaves alone.
void KsSharpener::sharpenByPlanes(const KsPlanarRef& in, float sigma, float x, KsPlanarRef& out)
{
    const int w = in->width, h = in->height;
    const KsPlanarRef source = in->planes == 1 ? in : KsPlanarData::planeView(in, 0);
    KsPlanarRef u = KsPlanarData::createSinglePlane(w, h);
    KsPlanarRef v = KsPlanarData::createSinglePlane(w, h);
    // The estimate starts as the source, which the first step reads in
    // place of a copy.
    for (int k = 0; k < 5; ++k) {
        const KsPlanarRef& estimate = k == 0 ? source : u;
        ksBlurAuto(estimate, v, sigma);
        for (int y = 0; y < h; ++y)
            ksRatioRow(source->row(0, y), v->row(0, y), 0.1f, v->row(0, y), w);
        ksBlurAuto(v, v, sigma);
        ksMultiplyPlanes(estimate, v, u);
    }
    for (int y = 0; y < h; ++y)
        ksClampRatioRow(u->row(0, y), source->row(0, y), 0.9f, 1.1f, u->row(0, y), w);
    ksClampToNeighbours(u, v, 1.0f, 1.0f);
    ksLerpPlanes(source, v, x, out);
}

void KsSharpener::sharpenColor(const KsPlanarRef& in, int level, KsPlanarRef& out) const
{
    checkOut(*in, *out, 3, "sharpenColor");
    const int w = in->width, h = in->height;
    if (w <= 0 || h <= 0)
        return;
    KsPlanarRef mean = KsPlanarData::createSinglePlane(w, h);
    KsPlanarRef sharp = KsPlanarData::createSinglePlane(w, h);
    ksMeanOf3Planes(in, mean);
    sharpen(mean, level, sharp);
    ksTransferRatio(in, mean, sharp, out);
}

void KsSharpener::sharpenColorKeepAlpha(const KsPlanarRef& in, int level, KsPlanarRef& out) const
{
    sharpenColor(in, level, out);
    if (in->planes >= 4 && out->planes >= 4 && in.get() != out.get())
        ksCopyPlane(in, 3, out, 3);
}

void KsSharpener::sharpenHighPass(const KsPlanarRef& in, int level, KsPlanarRef& out) const
{
    checkOut(*in, *out, 1, "sharpenHighPass");
    const int w = in->width, h = in->height;
    if (w <= 0 || h <= 0)
        return;
    const KsPlanarRef source = in->planes == 1 ? in : KsPlanarData::planeView(in, 0);
    KsPlanarRef blur = KsPlanarData::createSinglePlane(w, h);
    ksBlurAuto(source, blur, sigmaAt(level));
    const float gain = float(m_strength) * 1.5f * 0.1f / m_radius / std::ldexp(1.0f, level);
    KsBlendModeTable blend;
    blend.selectMode(KsBlendModeTable::kSoftLight);
    blend.setOpacity(1.0f);
    KsScratchRows rows(2, w);
    float* base = rows.row(0);
    float* top = rows.row(1);
    for (int y = 0; y < h; ++y) {
        const float* s = source->row(0, y);
        const float* b = blur->row(0, y);
        for (int i = 0; i < w; ++i) {
            top[i] = (s[i] - b[i]) * gain + 128.0f;
            base[i] = s[i] * 2.56f;
        }
        blend.apply(base, top, base, w);
        float* d = out->row(0, y);
        for (int i = 0; i < w; ++i)
            d[i] = base[i] * 0.390625f;
    }
}
