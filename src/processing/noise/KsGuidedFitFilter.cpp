/*
 * Smooths a plane while keeping its edges: a plane is fitted to 9 or 13 weighted samples around
 * each position, and its value at the centre is the output. Weights depend on how far a sample
 * differs from the centre relative to a tolerance, in the fitted plane and, in the guided pass, in
 * a guide as well. A pass checks its planes, copies the needed rows into padded scratch rows,
 * points the member rows at them and calls the per-sample methods. As it rewrites that member for
 * every image row, one object cannot serve two threads at once.
 */
#include "processing/noise/KsGuidedFitFilter.h"

#include "core/KsEx.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"
#include "processing/noise/KsFloatLanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

using KsFloatLanes::X1;
using KsFloatLanes::X4;

// Entries 0 to 8 are a 3 x 3 grid spaced by the step s, with the centre at 4; entries 9 to 12 are
// the direct neighbours one sample away. gather13 has to fill its samples in this order.
constexpr int kSx[13] = {-1, 0, 1, -1, 0, 1, -1, 0, 1, 0, -1, 1, 0};
constexpr int kSy[13] = {-1, -1, -1, 0, 0, 0, 1, 1, 1, -1, 0, 0, 1};

// Fits c + gx dx + gy dy by relaxation instead of solving a system: c starts at the weighted mean,
// the slopes at zero, and each of the n rounds adds 0.9 of the residual sums over the total
// weight. With n = 0 the weighted mean is returned. On a unit ramp with s = 1 and 13 equal
// weights, gx becomes 0.9 x 8 / 13 = 0.55, then 0.80, then 0.91.
template <class L, int N>
typename L::T planeFit(const typename L::T* v, const typename L::T* w, int n, int s)
{
    using T = typename L::T;
    // Distances are counted in steps: with s = 2 the direct neighbours lie at about 0.5 and the
    // outer samples at 1.
    const float invS = X1::rcp(float(s));
    float dx[13], dy[13];
    for (int i = 0; i < 13; ++i) {
        const float unit = i < 9 ? 1.0f : invS;
        dx[i] = float(kSx[i]) * unit;
        dy[i] = float(kSy[i]) * unit;
    }
    // The small start keeps the reciprocal finite when the weights vanish.
    T W = L::set(1e-8f);
    for (int i = 0; i < N; ++i)
        W = L::add(W, w[i]);
    const T invW = L::rcp(W);
    T c = L::set(0.0f);
    for (int i = 0; i < N; ++i)
        c = L::add(c, L::mul(w[i], v[i]));
    c = L::mul(c, invW);
    T gx = L::set(0.0f), gy = L::set(0.0f);
    const T relax = L::set(0.9f);
    for (int k = 0; k < n; ++k) {
        T e[13];
        for (int i = 0; i < N; ++i) {
            const T p = L::add(c, L::add(L::mul(gx, L::set(dx[i])), L::mul(gy, L::set(dy[i]))));
            e[i] = L::mul(w[i], L::sub(v[i], p));
        }
        // The residuals are complete before c, gx or gy moves, so the three updates of a round do
        // not affect each other. The slope sums use only the sign of an offset, not its length.
        T sum = L::set(0.0f), sx = L::set(0.0f), sy = L::set(0.0f);
        for (int i = 0; i < N; ++i) {
            sum = L::add(sum, e[i]);
            sx = kSx[i] > 0 ? L::add(sx, e[i]) : kSx[i] < 0 ? L::sub(sx, e[i]) : sx;
            sy = kSy[i] > 0 ? L::add(sy, e[i]) : kSy[i] < 0 ? L::sub(sy, e[i]) : sy;
        }
        c = L::add(c, L::mul(relax, L::mul(sum, invW)));
        gx = L::add(gx, L::mul(relax, L::mul(sx, invW)));
        gy = L::add(gy, L::mul(relax, L::mul(sy, invW)));
    }
    // The centre has offset (0, 0), so c is the fitted value there; the slopes influence it only
    // when the weights are lopsided.
    return c;
}

// The tolerance of one sample after its scale, with the floor of the path.
template <class L>
typename L::T tolerance(typename L::T t, float scale)
{
    // For a positive scale the floor keeps the later reciprocal finite at zero tolerance. Lanes
    // are floored after scaling, single samples before: t = 0 with scale 2 gives 1e-8 in the first
    // case and 2e-10 in the second.
    if (L::vector)
        return L::max(L::set(1e-8f), L::mul(L::set(scale), t));
    return L::mul(L::max(L::set(1e-10f), t), L::set(scale));
}

// Multiplies the weights by one channel's edge-stopping factors.
template <class L, int N>
void applyFactors(const typename L::T* v, typename L::T e, bool robust, float floor, typename L::T* w)
{
    using T = typename L::T;
    const T centre = v[4];
    const T invE = L::rcp(e);
    const T floor2 = L::set(floor * floor);
    const T one = L::set(1.0f);
    for (int i = 0; i < N; ++i) {
        const T d = L::sub(v[i], centre);
        T f;
        if (robust) {
            // The factor is 1 / (1 + max(floor^2, q^2))^2 with q = d / e. With floor 1 it stays at
            // 1/4 up to one tolerance and drops to 1/25 at two.
            const T q = L::mul(d, invE);
            const T m = L::add(L::max(floor2, L::mul(q, q)), one);
            f = L::rcp(L::mul(m, m));
        } else {
            // Level at 1 / e inside the tolerance, then falling with the difference: at d = 4e a
            // neighbour gets a quarter of the centre's factor.
            f = L::rcp(L::max(e, L::abs(d)));
        }
        w[i] = L::mul(w[i], f);
    }
}

// The 13 samples of one window set at x.
template <class L>
void gather13(const float* const* r, int x, int s, typename L::T* v)
{
    // r holds the image rows y - s, y - 1, y, y + 1 and y + s, so its even entries give the outer
    // grid. Columns x - s to x + s are read, and three more in the four-lane form.
    for (int j = 0; j < 3; ++j) {
        const float* row = r[2 * j];
        v[3 * j] = L::load(row + x - s);
        v[3 * j + 1] = L::load(row + x);
        v[3 * j + 2] = L::load(row + x + s);
    }
    v[9] = L::load(r[1] + x);
    v[10] = L::load(r[2] + x - 1);
    v[11] = L::load(r[2] + x + 1);
    v[12] = L::load(r[3] + x);
}

// Compares the address ranges of plane 0 as half-open intervals: buffers that merely touch pass,
// while planes whose rows interleave in one block count as overlapping.
bool overlaps(const KsPlanarData& a, const KsPlanarData& b)
{
    const float* a0 = a.row(0, 0);
    const float* a1 = a.row(0, a.height - 1) + a.width;
    const float* b0 = b.row(0, 0);
    const float* b1 = b.row(0, b.height - 1) + b.width;
    return a0 < b1 && b0 < a1;
}

// Checks a pass's planes; false when there is nothing to compute.
bool checkPass(const char* pass, const KsGuidedFitFilter::Plane* const* inputs, int inputCount,
               KsGuidedFitFilter::Plane* const* outputs, int outputCount)
{
    for (int i = 0; i < inputCount; ++i)
        if (!*inputs[i] || (*inputs[i])->planes < 1)
            throw KsEx(QString("KsGuidedFitFilter::%1: missing input plane").arg(pass));
    for (int i = 0; i < outputCount; ++i)
        if (!*outputs[i] || (*outputs[i])->planes < 1)
            throw KsEx(QString("KsGuidedFitFilter::%1: missing output plane").arg(pass));
    const int w = (*inputs[0])->width, h = (*inputs[0])->height;
    // An empty first input ends the pass quietly, before any sizes are compared and with the
    // outputs untouched.
    if (w < 1 || h < 1)
        return false;
    auto check = [&](const KsPlanarData& p, const char* what) {
        if (p.width != w || p.height != h)
            throw KsEx(QString("KsGuidedFitFilter::%1: %2 plane of %3 x %4 in a pass of %5 x %6")
                           .arg(pass).arg(what).arg(p.width).arg(p.height).arg(w).arg(h));
    };
    for (int i = 0; i < inputCount; ++i)
        check(**inputs[i], "input");
    for (int i = 0; i < outputCount; ++i) {
        const KsPlanarData& out = **outputs[i];
        check(out, "output");
        // Later rows still read their neighbours from the inputs while outputs are being written,
        // so filtering in place would feed results back into the fit.
        for (int j = 0; j < inputCount; ++j)
            if (overlaps(out, **inputs[j]))
                throw KsEx(QString("KsGuidedFitFilter::%1: an output plane is also an input").arg(pass));
        for (int j = 0; j < i; ++j)
            if (overlaps(out, **outputs[j]))
                throw KsEx(QString("KsGuidedFitFilter::%1: two output planes share memory").arg(pass));
    }
    return true;
}

bool useVector() { return ksKernelPath() != KsKernelPath::Scalar; }

} // namespace

void ksCopyRowReplicate(const float* src, float* dst, int n, int pad)
{
    std::memcpy(dst, src, sizeof(float) * size_t(n));
    ksPadRowReplicate(dst, pad, n);
}

void ksCopyRowPad1(const float* src, float* dst, int n) { ksCopyRowReplicate(src, dst, n, 1); }

float ksPlaneFit13(const float* v, const float* w, int n, int s) { return planeFit<X1, 13>(v, w, n, s); }
__m128 ksPlaneFit13X4(const __m128* v, const __m128* w, int n, int s) { return planeFit<X4, 13>(v, w, n, s); }
// The step has no effect with nine samples, since only entries 9 to 12 are scaled by it.
float ksPlaneFit9(const float* v, const float* w, int n, int s) { return planeFit<X1, 9>(v, w, n, s); }
__m128 ksPlaneFit9X4(const __m128* v, const __m128* w, int n, int s) { return planeFit<X4, 9>(v, w, n, s); }

void KsGuidedFitFilter::init()
{
    step = 1;
    iterations = 3;
    scales[0] = scales[1] = 1.0f;
    robust = 0;
    floor = 1.0f;
    minTolerance = 0.0f;
    for (auto& set : rows)
        for (const float*& r : set)
            r = nullptr;
}

// The guided pass applies the first scale to the guide's tolerance and the second to the fitted
// plane's; the passes without a guide apply the first to their only tolerance.
void KsGuidedFitFilter::setScales(float guideScale, float fittedScale)
{
    scales[0] = guideScale;
    scales[1] = fittedScale;
}

template <class L>
void KsGuidedFitFilter::guided(int x, const float* guideTol, const float* fittedTol, float* out) const
{
    using T = typename L::T;
    T g[13], f[13], w[13];
    gather13<L>(rows[0], x, step, g);
    gather13<L>(rows[1], x, step, f);
    for (T& t : w)
        t = L::set(1.0f);
    // minTolerance raises the guide's tolerance only, and before scaling: with a minimum of 2 and
    // a scale of 3, a stored 1 becomes 6.
    const T eg = tolerance<L>(L::max(L::load(guideTol), L::set(minTolerance)), scales[0]);
    const T ef = tolerance<L>(L::load(fittedTol), scales[1]);
    const T half = L::set(0.5f);
    applyFactors<L, 13>(g, eg, robust != 0, floor, w);
    for (int i = 9; i < 13; ++i)
        w[i] = L::mul(w[i], half);
    // The factors multiply, so a sample must resemble the centre in both planes to count fully.
    // The direct neighbours are halved once per plane, which leaves them a quarter here against a
    // half in single.
    applyFactors<L, 13>(f, ef, robust != 0, floor, w);
    for (int i = 9; i < 13; ++i)
        w[i] = L::mul(w[i], half);
    L::store(out, planeFit<L, 13>(f, w, iterations, step));
}

template <class L>
void KsGuidedFitFilter::single(int x, const float* tol, float* out) const
{
    using T = typename L::T;
    T f[13], w[13];
    gather13<L>(rows[1], x, step, f);
    for (T& t : w)
        t = L::set(1.0f);
    applyFactors<L, 13>(f, tolerance<L>(L::load(tol), scales[0]), robust != 0, floor, w);
    for (int i = 9; i < 13; ++i)
        w[i] = L::mul(w[i], L::set(0.5f));
    L::store(out, planeFit<L, 13>(f, w, iterations, step));
}

// Reads places 1 to 3 of the row set, where the five-row layout also keeps y - 1 to y + 1. The fit
// is given spacing 1 because this window ignores step.
template <class L>
void KsGuidedFitFilter::single3x3(int x, const float* tol, float* out) const
{
    using T = typename L::T;
    T f[9], w[9];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            f[3 * j + i] = L::load(rows[1][1 + j] + x + i - 1);
    for (T& t : w)
        t = L::set(1.0f);
    applyFactors<L, 9>(f, tolerance<L>(L::load(tol), scales[0]), robust != 0, floor, w);
    L::store(out, planeFit<L, 9>(f, w, iterations, 1));
}

void KsGuidedFitFilter::filterGuidedX4(int x, const float* g, const float* f, float* out) const
{
    guided<X4>(x, g, f, out);
}
void KsGuidedFitFilter::filterGuidedPixel(int x, const float* g, const float* f, float* out) const
{
    guided<X1>(x, g, f, out);
}
void KsGuidedFitFilter::filterWithResidualX4(int x, const float* t, float* out) const { single<X4>(x, t, out); }
void KsGuidedFitFilter::filterWithResidualPixel(int x, const float* t, float* out) const { single<X1>(x, t, out); }
void KsGuidedFitFilter::filter3x3WithResidualX4(int x, const float* t, float* out) const
{
    single3x3<X4>(x, t, out);
}
void KsGuidedFitFilter::filter3x3WithResidualPixel(int x, const float* t, float* out) const
{
    single3x3<X1>(x, t, out);
}

void KsGuidedFitFilter::filterGuided(const Plane& guide, const Plane& fitted, const Plane& guideTolerance,
                                     const Plane& fittedTolerance, Plane& out)
{
    const Plane* inputs[] = {&guide, &fitted, &guideTolerance, &fittedTolerance};
    Plane* const outputs[] = {&out};
    // The planes are checked even when step is below 1; the pass then returns and leaves out as it
    // was.
    if (!checkPass("filterGuided", inputs, 4, outputs, 1) || step < 1)
        return;
    const int w = guide->width, h = guide->height, s = step;
    const int offsets[5] = {-s, -1, 0, 1, s};
    KsScratchRows scratch(10, w, s + 8);
    const KsPlanarData* planes[2] = {guide.get(), fitted.get()};
    const bool vector = useVector();
    for (int y = 0; y < h; ++y) {
        // Clamped rows and replicated ends make windows at the border see repeated edge samples.
        // The guide uses scratch rows 0 to 4, the fitted plane 5 to 9.
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 5; ++j) {
                float* r = scratch.row(5 * k + j);
                ksCopyRowReplicate(planes[k]->rowClamped(0, y + offsets[j]), r, w, s);
                rows[k][j] = r;
            }
        const float* gt = guideTolerance->row(0, y);
        const float* ft = fittedTolerance->row(0, y);
        float* o = out->row(0, y);
        if (vector) {
            // The last group may run past w: for w = 10 it covers 8 to 11. Tolerance and output
            // rows therefore need room up to the next multiple of four.
            for (int x = 0; x < w; x += 4)
                filterGuidedX4(x, gt + x, ft + x, o + x);
        } else {
            for (int x = 0; x < w; ++x)
                filterGuidedPixel(x, gt + x, ft + x, o + x);
        }
    }
}

void KsGuidedFitFilter::filterWithResidual(const Plane& values, const Plane& tolerance, Plane& out,
                                           Plane& residual)
{
    const Plane* inputs[] = {&values, &tolerance};
    Plane* const outputs[] = {&out, &residual};
    if (!checkPass("filterWithResidual", inputs, 2, outputs, 2) || step < 1)
        return;
    const int w = values->width, h = values->height, s = step;
    const int offsets[5] = {-s, -1, 0, 1, s};
    KsScratchRows scratch(5, w, s + 8);
    const bool vector = useVector();
    for (int y = 0; y < h; ++y) {
        for (int j = 0; j < 5; ++j) {
            float* r = scratch.row(j);
            ksCopyRowReplicate(values->rowClamped(0, y + offsets[j]), r, w, s);
            // Only set 1 is filled, because single takes its samples from there.
            rows[1][j] = r;
        }
        const float* t = tolerance->row(0, y);
        float* o = out->row(0, y);
        if (vector) {
            for (int x = 0; x < w; x += 4)
                filterWithResidualX4(x, t + x, o + x);
        } else {
            for (int x = 0; x < w; ++x)
                filterWithResidualPixel(x, t + x, o + x);
        }
        const float* v = values->row(0, y);
        float* r = residual->row(0, y);
        for (int x = 0; x < w; ++x)
            r[x] = v[x] - o[x];
    }
}

void KsGuidedFitFilter::filter3x3WithResidual(const Plane& values, const Plane& tolerance, Plane& out,
                                              Plane& residual)
{
    const Plane* inputs[] = {&values, &tolerance};
    Plane* const outputs[] = {&out, &residual};
    if (!checkPass("filter3x3WithResidual", inputs, 2, outputs, 2))
        return;
    const int w = values->width, h = values->height;
    KsScratchRows scratch(3, w, 8);
    float* window[3] = {scratch.row(0), scratch.row(1), scratch.row(2)};
    // Row -1 clamps to row 0, so the window starts with two copies of the first row, and each
    // round then copies only the row below.
    ksCopyRowPad1(values->rowClamped(0, -1), window[0], w);
    ksCopyRowPad1(values->rowClamped(0, 0), window[1], w);
    const bool vector = useVector();
    for (int y = 0; y < h; ++y) {
        ksCopyRowPad1(values->rowClamped(0, y + 1), window[2], w);
        for (int j = 0; j < 3; ++j)
            rows[1][1 + j] = window[j];
        const float* t = tolerance->row(0, y);
        float* o = out->row(0, y);
        if (vector) {
            for (int x = 0; x < w; x += 4)
                filter3x3WithResidualX4(x, t + x, o + x);
        } else {
            for (int x = 0; x < w; ++x)
                filter3x3WithResidualPixel(x, t + x, o + x);
        }
        const float* v = values->row(0, y);
        float* r = residual->row(0, y);
        for (int x = 0; x < w; ++x)
            r[x] = v[x] - o[x];
        // The oldest buffer moves to the end, where the next round overwrites it. Only pointers
        // move, so rows must be set again in each round.
        std::rotate(window, window + 1, window + 3);
    }
}
