/*
 * Computes each output sample as the centre value of a small tilted plane fitted to nine weighted
 * neighbours. The passes check their buffers, then run slides three-row windows over padded
 * scratch copies and publishes them through the member rows, where the kernels find them; the
 * blended refit has its own row loop. A kernel turns differences into nine weights, hands them to
 * planeFit and, in the filter passes, averages tolerance planes with the same weights. Kernel
 * bodies are templates over the lane type. Because windows and settings live in the object, a
 * kernel needs rows filled first, and two passes cannot share one object at the same time.
 */
#include "processing/noise/KsPlaneFitFilter.h"

#include "core/KsEx.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"
#include "processing/noise/KsFloatLanes.h"
#include "processing/raw/KsEdgeAwareUpsampler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

using KsFloatLanes::X1;
using KsFloatLanes::X4;

// Neighbours are numbered row by row, so index 4 is the centre; the code below relies on this
// wherever it uses v[4] or w[4]. In planeFit the sign of an entry picks add, subtract or skip,
// which saves multiplying by -1, 0 or 1.
constexpr int kDx[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
constexpr int kDy[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};

// Iterative fit instead of a solved equation system. The reference r shapes only the starting
// slopes; the height comes from v and w. For a ramp v = r + a dx with nine weights of 1, gx starts
// at 6a / 8 = 0.75a, and a round closes 0.9 x 6 / 9 = 0.6 of the remaining gap, so one round gives
// 0.9a and two give 0.96a. With n at 0 or below the result is the starting height.
template <class L>
typename L::T planeFit(typename L::T r, const typename L::T* v, const typename L::T* w, typename L::T sum, int n)
{
    using T = typename L::T;
    const T zero = L::set(0.0f);
    T gx = zero, gy = zero;
    for (int i = 0; i < 9; ++i) {
        const T t = L::mul(L::sub(v[i], r), w[i]);
        gx = kDx[i] > 0 ? L::add(gx, t) : kDx[i] < 0 ? L::sub(gx, t) : gx;
        gy = kDy[i] > 0 ? L::add(gy, t) : kDy[i] < 0 ? L::sub(gy, t) : gy;
    }
    // The centre has no offset and adds nothing to the slopes, so its weight is taken out of the
    // divisor. The floor keeps the reciprocal finite when the eight outer weights are so small
    // that the difference rounds to zero.
    const T invD = L::rcp(L::max(L::set(1e-8f), L::sub(sum, w[4])));
    gx = L::mul(gx, invD);
    gy = L::mul(gy, invD);
    const T invW = L::rcp(sum);
    // Weighted distance of sample i from the current plane. gx and gy are captured by reference,
    // so later calls see the slopes as updated by the rounds below, while the height is passed in.
    auto residual = [&](int i, T c) {
        T p = c;
        p = kDx[i] > 0 ? L::add(p, gx) : kDx[i] < 0 ? L::sub(p, gx) : p;
        p = kDy[i] > 0 ? L::add(p, gy) : kDy[i] < 0 ? L::sub(p, gy) : p;
        return L::mul(w[i], L::sub(v[i], p));
    };
    // With a height of zero the residuals are the samples minus the slope part alone, so their
    // weighted mean is the starting height for the slopes just found.
    T c = zero;
    for (int i = 0; i < 9; ++i)
        c = L::add(c, residual(i, zero));
    c = L::mul(c, invW);
    const T relax = L::set(0.9f);
    for (int k = 0; k < n; ++k) {
        // The three sums are completed before c, gx or gy changes, so the nine residuals of a
        // round belong to one and the same plane.
        T s = zero, sx = zero, sy = zero;
        for (int i = 0; i < 9; ++i) {
            const T e = residual(i, c);
            s = L::add(s, e);
            sx = kDx[i] > 0 ? L::add(sx, e) : kDx[i] < 0 ? L::sub(sx, e) : sx;
            sy = kDy[i] > 0 ? L::add(sy, e) : kDy[i] < 0 ? L::sub(sy, e) : sy;
        }
        // Each correction is the summed error over the total weight, shortened to 0.9 of its
        // length. With equal weights the slopes cancel out of s, and the height's error falls to a
        // tenth per round.
        c = L::add(c, L::mul(relax, L::mul(s, invW)));
        gx = L::add(gx, L::mul(relax, L::mul(sx, invW)));
        gy = L::add(gy, L::mul(relax, L::mul(sy, invW)));
    }
    return c;
}

// The nine samples of window rows around x at step s.
template <class L>
void gather(const float* const* rows, int x, int s, typename L::T* v)
{
    // Adding 1 to kDy maps -1, 0, 1 to the window slots 0, 1, 2. With four lanes the loads cover x
    // - s to x + s + 3, so a row must be readable that far on both sides of the plane.
    for (int i = 0; i < 9; ++i)
        v[i] = L::load(rows[kDy[i] + 1] + x + kDx[i] * s);
}

// The centre's tolerance: floored after scaling in the four-lane kernels,
// before it in the one-sample kernels.
template <class L>
typename L::T tolerance(const float* centre, float scale)
{
    // The order matters for tiny tolerances: a centre of 0 with scale 2 gives 1e-8 here but 2e-10
    // below, so the two kernel forms can weight such samples differently.
    if (L::vector)
        return L::max(L::set(1e-8f), L::mul(L::load(centre), L::set(scale)));
    return L::mul(L::max(L::set(1e-10f), L::load(centre)), L::set(scale));
}

// Weight sum and the weighted means of the first `count` tolerance planes.
template <class L>
void writeMeans(const KsPlaneFitFilter& f, int x, const typename L::T* w, typename L::T sum, int count,
                float* const* out)
{
    using T = typename L::T;
    // The sum has to be the one built from these same nine weights. The tolerance samples are
    // averaged as they are, without the scale that was applied when the weights were made.
    const T invW = L::rcp(sum);
    for (int k = 0; k < count; ++k) {
        T s[9];
        gather<L>(f.rows[3 + k], x, f.step, s);
        T m = L::set(0.0f);
        for (int i = 0; i < 9; ++i)
            m = L::add(m, L::mul(w[i], s[i]));
        L::store(out[k] + x, L::mul(m, invW));
    }
}

// Takes values from rows[0] and the tolerance window from rows[3], whose middle row supplies the
// centre's tolerance. Writes the fit to out[0] and the tolerance mean to out[1].
template <class L>
void singleChannel(const KsPlaneFitFilter& f, int x, float* const* out)
{
    using T = typename L::T;
    T v[9], w[9];
    gather<L>(f.rows[0], x, f.step, v);
    const T e = tolerance<L>(f.rows[3][1] + x, f.scales[0]);
    // Starting from 1e-8 instead of zero keeps the later reciprocal of the sum finite even if the
    // nine weights underflow.
    T sum = L::set(1e-8f);
    const T one = L::set(1.0f);
    const T floor2 = L::set(f.floor * f.floor);
    const T invE = L::rcp(e);
    for (int i = 0; i < 9; ++i) {
        const T d = L::sub(v[i], v[4]);
        // Just the low byte of robust is tested, so a value such as 256 counts as off.
        if (f.robust & 0xff) {
            const T q = L::mul(d, invE);
            // The squared, scaled difference is held at floor squared or more, which makes the
            // weight flat near the centre value. With floor 1, a difference of half a tolerance
            // gives t = 2 and weight 1/4, the same as no difference, while two tolerances give t =
            // 5 and weight 1/25.
            const T t = L::add(L::max(floor2, L::mul(q, q)), one);
            w[i] = L::rcp(L::mul(t, t));
        } else {
            // Inside the tolerance the weight is constant, beyond it the weight falls with
            // distance: for e = 0.5, a difference of 0.1 gives 2 and a difference of 2 gives 0.5.
            // The maximum also keeps a zero difference, as at the centre, from dividing by zero.
            w[i] = L::rcp(L::max(e, L::abs(d)));
        }
        sum = L::add(sum, w[i]);
    }
    L::store(out[0] + x, planeFit<L>(v[4], v, w, sum, f.iterations[0]));
    writeMeans<L>(f, x, w, sum, 1, out + 1);
}

// Weights from n channels; fits and means of the first `fits` of them.
template <class L, int n, int fits>
void multiChannel(const KsPlaneFitFilter& f, int x, float* const* out)
{
    using T = typename L::T;
    T v[n][9], w[9];
    T invE[n];
    for (int k = 0; k < n; ++k) {
        gather<L>(f.rows[k], x, f.step, v[k]);
        invE[k] = L::rcp(tolerance<L>(f.rows[3 + k][1] + x, f.scales[k]));
    }
    T sum = L::set(1e-8f);
    const T one = L::set(1.0f);
    for (int i = 0; i < 9; ++i) {
        T a = L::set(0.0f);
        for (int k = 0; k < n; ++k)
            a = L::add(a, L::mul(L::abs(L::sub(v[k][i], v[k][4])), invE[k]));
        // Differences are measured in tolerances and added over the channels. Contributions of 0.5
        // and 0.25 total 0.75 and keep the full weight 1; 3 and 1 total 4 and give 1/4. The
        // centre's total is 0, so it has full weight.
        w[i] = L::rcp(L::max(one, a));
        sum = L::add(sum, w[i]);
    }
    for (int k = 0; k < fits; ++k)
        L::store(out[k] + x, planeFit<L>(v[k][4], v[k], w, sum, f.iterations[k]));
    writeMeans<L>(f, x, w, sum, fits, out + fits);
}

// Guided weights 1 / (((q - g) / sigma)^2 + 1)^3 of nine values around g.
template <class L>
typename L::T guidedWeights(typename L::T g, const typename L::T* q, float sigma, typename L::T* w)
{
    using T = typename L::T;
    // The lower limit on sigma applies to the one-sample form only; the four-lane form uses sigma
    // as given.
    const T invSigma = L::rcp(L::set(L::vector ? sigma : std::max(1e-10f, sigma)));
    const T one = L::set(1.0f);
    T sum = L::set(1e-8f);
    for (int i = 0; i < 9; ++i) {
        const T d = L::mul(L::sub(q[i], g), invSigma);
        const T t = L::add(L::mul(d, d), one);
        // A value equal to g weighs 1, one sigma away gives t = 2 and 1/8, two sigmas away give t
        // = 5 and 1/125.
        w[i] = L::rcp(L::mul(L::mul(t, t), t));
        sum = L::add(sum, w[i]);
    }
    return sum;
}

// The values being fitted are the estimate's, but both the weights and the fit's reference come
// from the guide's centre sample. Of the guide window only the middle row is read, which is why
// run loads no other row for it.
template <class L>
void guided(const KsPlaneFitFilter& f, int x, float* const* out)
{
    using T = typename L::T;
    T q[9], w[9];
    gather<L>(f.rows[0], x, f.step, q);
    const T g = L::load(f.rows[3][1] + x);
    const T sum = guidedWeights<L>(g, q, f.scales[0], w);
    L::store(out[0] + x, planeFit<L>(g, q, w, sum, f.iterations[0]));
}

// Plane 0 of a buffer as a byte range.
bool overlaps(const KsPlanarData& a, const KsPlanarData& b)
{
    // Ranges are half-open, so planes that merely touch do not overlap. Planes interleaved row by
    // row in one block do count as overlapping. Both heights must be at least 1; checkPass calls
    // this after its size checks for that reason.
    const float* a0 = a.row(0, 0);
    const float* a1 = a.row(0, a.height - 1) + a.width;
    const float* b0 = b.row(0, 0);
    const float* b1 = b.row(0, b.height - 1) + b.width;
    return a0 < b1 && b0 < a1;
}

// Checks a pass's buffers; false when there is nothing to compute.
bool checkPass(const char* pass, const KsPlaneFitFilter::Plane* inputs, int inputCount,
               KsPlaneFitFilter::Plane* const* outputs, int outputCount, int halfInput = -1)
{
    // The pointers are tested before any size is read, and an empty first input returns before the
    // size comparison, so its companions may then have other sizes. Inputs are not compared with
    // each other: one plane may serve as several inputs.
    for (int i = 0; i < inputCount; ++i)
        if (!inputs[i] || inputs[i]->planes < 1)
            throw KsEx(QString("KsPlaneFitFilter::%1: missing input plane").arg(pass));
    for (int i = 0; i < outputCount; ++i)
        if (!*outputs[i] || (*outputs[i])->planes < 1)
            throw KsEx(QString("KsPlaneFitFilter::%1: missing output plane").arg(pass));
    const int w = inputs[0]->width, h = inputs[0]->height;
    if (w < 1 || h < 1)
        return false;
    auto fits = [&](const KsPlanarData& p, bool half) {
        if (!half)
            return p.width == w && p.height == h;
        // Both roundings of the half size are accepted, separately for width and height: beside a
        // guide of 5 x 4 an estimate may be 2 x 2 or 3 x 2. For a guide side of 1, the half of 0
        // is ruled out and 1 remains.
        return p.width >= 1 && p.height >= 1 && (p.width == w / 2 || p.width == (w + 1) / 2) &&
               (p.height == h / 2 || p.height == (h + 1) / 2);
    };
    for (int i = 0; i < inputCount; ++i)
        if (!fits(*inputs[i], i == halfInput))
            throw KsEx(QString("KsPlaneFitFilter::%1: input plane of %2 x %3 in a pass of %4 x %5")
                           .arg(pass).arg(inputs[i]->width).arg(inputs[i]->height).arg(w).arg(h));
    for (int i = 0; i < outputCount; ++i) {
        const KsPlanarData& out = **outputs[i];
        if (!fits(out, false))
            throw KsEx(QString("KsPlaneFitFilter::%1: output plane of %2 x %3 in a pass of %4 x %5")
                           .arg(pass).arg(out.width).arg(out.height).arg(w).arg(h));
        for (int j = 0; j < inputCount; ++j)
            if (overlaps(out, *inputs[j]))
                throw KsEx(QString("KsPlaneFitFilter::%1: an output plane is also an input").arg(pass));
        for (int j = 0; j < i; ++j)
            if (overlaps(out, **outputs[j]))
                throw KsEx(QString("KsPlaneFitFilter::%1: two outputs share one plane").arg(pass));
    }
    return true;
}

} // namespace

void KsPlaneFitFilter::init()
{
    step = 1;
    setIterations(3, 3, 3);
    setScales(1, 1, 1);
    robust = 0;
    floor = 1;
}

void KsPlaneFitFilter::setIterations(int a, int b, int c)
{
    iterations[0] = a;
    iterations[1] = b;
    iterations[2] = c;
}

void KsPlaneFitFilter::setScales(float a, float b, float c)
{
    scales[0] = a;
    scales[1] = b;
    scales[2] = c;
}

// The driver: every input's rows y - s, y, y + s (one row y for the guide,
// input guideIndex) copied and padded once into scratch rows, the rows
// walked in s phases, and each output row computed four samples at a time
// (or one at a time on the scalar path). Channel passes list their inputs
// as A, B, (C), S_A, S_B, (S_C).
template <class Kernel>
void KsPlaneFitFilter::run(const Plane* inputs, int inputCount, Plane* const* outputs, int outputCount,
                           Kernel vector, Kernel scalar, int guideIndex)
{
    const int w = inputs[0]->width, h = inputs[0]->height, s = step;
    // Windows: channels fill rows[0..], tolerances rows[3..]; for the
    // guided refit the estimate is channel A and the guide sits in rows[3].
    int windowOf[6];
    const int channels = guideIndex >= 0 ? 1 : inputCount / 2;
    // Tolerances start at slot 3 whatever the channel count, so kernels can use rows[3 + k]. The
    // inputs A, B, S_A, S_B land in slots 0, 1, 3, 4.
    for (int i = 0; i < inputCount; ++i)
        windowOf[i] = guideIndex >= 0 ? (i == guideIndex ? 3 : 0) : (i < channels ? i : 3 + i - channels);
    const int rowsPerInput[2] = {3, 1};
    int scratchCount = 0;
    for (int i = 0; i < inputCount; ++i)
        scratchCount += rowsPerInput[i == guideIndex];
    const int lead = s + 8;
    KsScratchRows scratch(scratchCount, w + 8, lead);
    // The padding covers s samples on each side, yet the last group of four can read up to three
    // further. Clearing the whole row, margins included, gives those surplus lanes defined input.
    for (int i = 0; i < scratchCount; ++i)
        std::memset(scratch.row(i) - lead, 0, sizeof(float) * size_t(w + 8 + 2 * lead));
    float* window[6][3] = {};
    for (int i = 0, r = 0; i < inputCount; ++i)
        for (int k = 0; k < rowsPerInput[i == guideIndex]; ++k)
            window[i][i == guideIndex ? 1 : k] = scratch.row(r++);

    const bool useVector = ksKernelPath() != KsKernelPath::Scalar;
    float* outRows[6];
    // Rows of one phase are s apart, so the row below the current one becomes the middle row of
    // the next step and each step loads one new row per input. For s = 2 the phases visit rows 0,
    // 2, 4 and then 1, 3, 5.
    for (int phase = 0; phase < s; ++phase) {
        for (int i = 0; i < inputCount; ++i)
            if (i != guideIndex) {
                // A phase starts afresh, since the windows still hold rows of the previous one.
                // The row phase - s is negative and is clamped to row 0.
                ksCopyRowPadded(*inputs[i], phase - s, window[i][0], s);
                ksCopyRowPadded(*inputs[i], phase, window[i][1], s);
            }
        for (int y = phase; y < h; y += s) {
            for (int i = 0; i < inputCount; ++i) {
                if (i == guideIndex) {
                    ksCopyRowPadded(*inputs[i], y, window[i][1], s);
                } else {
                    ksCopyRowPadded(*inputs[i], y + s, window[i][2], s);
                }
                // The pointers are published again for each output row because the rotation below
                // reorders them. For the guide, slots 0 and 2 stay null.
                for (int k = 0; k < 3; ++k)
                    rows[windowOf[i]][k] = window[i][k];
            }
            for (int j = 0; j < outputCount; ++j)
                outRows[j] = (*outputs[j])->row(0, y);
            if (useVector) {
                // The last group may pass the plane's width: for w = 10 it starts at x = 8 and
                // writes samples 8 to 11.
                for (int x = 0; x < w; x += 4)
                    (this->*vector)(x, outRows);
            } else {
                for (int x = 0; x < w; ++x)
                    (this->*scalar)(x, outRows);
            }
            for (int i = 0; i < inputCount; ++i)
                if (i != guideIndex)
                    std::rotate(window[i], window[i] + 1, window[i] + 3);
        }
    }
}

void KsPlaneFitFilter::filterPlane(const Plane& values, const Plane& tolerance, Plane& fitOut, Plane& meanOut)
{
    const Plane inputs[] = {values, tolerance};
    // The order here is the order in which the kernel indexes out. The check stands before the
    // step test, so unusable buffers throw even when the step would make the pass do nothing.
    Plane* const outputs[] = {&fitOut, &meanOut};
    if (!checkPass("filterPlane", inputs, 2, outputs, 2) || step < 1)
        return;
    run(inputs, 2, outputs, 2, &KsPlaneFitFilter::filterPlaneX4, &KsPlaneFitFilter::filterPlanePixel, -1);
}

void KsPlaneFitFilter::refitGuided(const Plane& guide, const Plane& estimate, Plane& out)
{
    // The estimate goes first because it is the fitted channel; the final argument 1 of run marks
    // the second entry as the guide.
    const Plane inputs[] = {estimate, guide};
    Plane* const outputs[] = {&out};
    if (!checkPass("refitGuided", inputs, 2, outputs, 1) || step < 1)
        return;
    run(inputs, 2, outputs, 1, &KsPlaneFitFilter::refitGuidedX4, &KsPlaneFitFilter::refitGuidedPixel, 1);
}

void KsPlaneFitFilter::filterTwoChannels(const Plane& a, const Plane& b, const Plane& sa, const Plane& sb,
                                         Plane& fitA, Plane& fitB, Plane& meanSa, Plane& meanSb)
{
    const Plane inputs[] = {a, b, sa, sb};
    Plane* const outputs[] = {&fitA, &fitB, &meanSa, &meanSb};
    if (!checkPass("filterTwoChannels", inputs, 4, outputs, 4) || step < 1)
        return;
    run(inputs, 4, outputs, 4, &KsPlaneFitFilter::filterTwoChannelsX4, &KsPlaneFitFilter::filterTwoChannelsPixel,
        -1);
}

void KsPlaneFitFilter::filterTwoChannelsFitFirst(const Plane& a, const Plane& b, const Plane& sa, const Plane& sb,
                                                 Plane& fitA, Plane& meanSa)
{
    // B and its tolerance are still loaded although nothing is written for them, because they take
    // part in the weights.
    const Plane inputs[] = {a, b, sa, sb};
    Plane* const outputs[] = {&fitA, &meanSa};
    if (!checkPass("filterTwoChannelsFitFirst", inputs, 4, outputs, 2) || step < 1)
        return;
    run(inputs, 4, outputs, 2, &KsPlaneFitFilter::filterTwoChannelsFitFirstX4,
        &KsPlaneFitFilter::filterTwoChannelsFitFirstPixel, -1);
}

void KsPlaneFitFilter::filterThreeChannels(const Plane& a, const Plane& b, const Plane& c, const Plane& sa,
                                           const Plane& sb, const Plane& sc, Plane& fitA, Plane& fitB, Plane& fitC,
                                           Plane& meanSa, Plane& meanSb, Plane& meanSc)
{
    const Plane inputs[] = {a, b, c, sa, sb, sc};
    Plane* const outputs[] = {&fitA, &fitB, &fitC, &meanSa, &meanSb, &meanSc};
    if (!checkPass("filterThreeChannels", inputs, 6, outputs, 6) || step < 1)
        return;
    run(inputs, 6, outputs, 6, &KsPlaneFitFilter::filterThreeChannelsX4,
        &KsPlaneFitFilter::filterThreeChannelsPixel, -1);
}

void KsPlaneFitFilter::filterThreeChannelsFitTwo(const Plane& a, const Plane& b, const Plane& c, const Plane& sa,
                                                 const Plane& sb, const Plane& sc, Plane& fitA, Plane& fitB,
                                                 Plane& meanSa, Plane& meanSb)
{
    const Plane inputs[] = {a, b, c, sa, sb, sc};
    Plane* const outputs[] = {&fitA, &fitB, &meanSa, &meanSb};
    if (!checkPass("filterThreeChannelsFitTwo", inputs, 6, outputs, 4) || step < 1)
        return;
    run(inputs, 6, outputs, 4, &KsPlaneFitFilter::filterThreeChannelsFitTwoX4,
        &KsPlaneFitFilter::filterThreeChannelsFitTwoPixel, -1);
}

void KsPlaneFitFilter::refitGuidedBlend(const Plane& guide, const Plane& halfEstimate, Plane& out)
{
    // The guide comes first here, since the first entry sets the pass size and the estimate is
    // tested against half of it.
    const Plane inputs[] = {guide, halfEstimate};
    Plane* const outputs[] = {&out};
    if (!checkPass("refitGuidedBlend", inputs, 2, outputs, 1, 1) || step < 1)
        return;
    const int w = guide->width, h = guide->height;
    // Guide rows padded by two, the doubled estimate rows with the two
    // margin values of the row doubling; two more rows for the means.
    KsScratchRows scratch(8, w + 8, 8);
    const KsPlanarData& half = *halfEstimate;
    // Builds row r of the doubled estimate. An even row comes from half row r / 2 alone; an odd
    // row is the mean of its two neighbours, so row 3 averages half rows 1 and 2. a and b are work
    // rows and must differ from dst.
    auto upRow = [&](int r, float* dst, float* a, float* b) {
        r = std::clamp(r, 0, h - 1);
        if (r % 2 == 0) {
            ksUpsampleRow2x(half, r / 2, dst, w);
            return;
        }
        ksUpsampleRow2x(half, r / 2, a, w);
        ksUpsampleRow2x(half, r / 2 + 1, b, w);
        for (int x = -2; x < w + 2; ++x)
            dst[x] = (a[x] + b[x]) * 0.5f;
    };
    // The three guide rows and three estimate rows are rebuilt for each y instead of being
    // rotated. Unlike in run, the guide fills its whole window, because its own fit needs all nine
    // samples.
    for (int y = 0; y < h; ++y) {
        for (int k = 0; k < 3; ++k) {
            ksCopyRowPad2(*guide, y + k - 1, scratch.row(k));
            upRow(y + k - 1, scratch.row(3 + k), scratch.row(6), scratch.row(7));
            rows[3][k] = scratch.row(k);
            rows[0][k] = scratch.row(3 + k);
        }
        float* outRow = out->row(0, y);
        for (int x = 0; x < w; ++x)
            refitGuidedBlendPixel(x, &outRow);
    }
}

void KsPlaneFitFilter::filterPlaneX4(int x, float* const* out) const { singleChannel<X4>(*this, x, out); }
void KsPlaneFitFilter::filterPlanePixel(int x, float* const* out) const { singleChannel<X1>(*this, x, out); }
void KsPlaneFitFilter::refitGuidedX4(int x, float* const* out) const { guided<X4>(*this, x, out); }
void KsPlaneFitFilter::refitGuidedPixel(int x, float* const* out) const { guided<X1>(*this, x, out); }
void KsPlaneFitFilter::filterTwoChannelsX4(int x, float* const* out) const
{
    multiChannel<X4, 2, 2>(*this, x, out);
}
void KsPlaneFitFilter::filterTwoChannelsPixel(int x, float* const* out) const
{
    multiChannel<X1, 2, 2>(*this, x, out);
}
void KsPlaneFitFilter::filterTwoChannelsFitFirstX4(int x, float* const* out) const
{
    multiChannel<X4, 2, 1>(*this, x, out);
}
void KsPlaneFitFilter::filterTwoChannelsFitFirstPixel(int x, float* const* out) const
{
    multiChannel<X1, 2, 1>(*this, x, out);
}
void KsPlaneFitFilter::filterThreeChannelsX4(int x, float* const* out) const
{
    multiChannel<X4, 3, 3>(*this, x, out);
}
void KsPlaneFitFilter::filterThreeChannelsPixel(int x, float* const* out) const
{
    multiChannel<X1, 3, 3>(*this, x, out);
}
void KsPlaneFitFilter::filterThreeChannelsFitTwoX4(int x, float* const* out) const
{
    multiChannel<X4, 3, 2>(*this, x, out);
}
void KsPlaneFitFilter::filterThreeChannelsFitTwoPixel(int x, float* const* out) const
{
    multiChannel<X1, 3, 2>(*this, x, out);
}

// Both fits use the guide's centre as reference and the same sigma, but each has weights from its
// own nine values, so a doubled estimate that strays from the guide loses influence sample by
// sample. A blend of 0.25 takes three quarters of the estimate's fit and one quarter of the
// guide's.
void KsPlaneFitFilter::refitGuidedBlendPixel(int x, float* const* out) const
{
    float g[9], q[9], wg[9], wq[9];
    gather<X1>(rows[3], x, 1, g);
    gather<X1>(rows[0], x, 1, q);
    const float sumG = guidedWeights<X1>(g[4], g, scales[0], wg);
    const float sumQ = guidedWeights<X1>(g[4], q, scales[0], wq);
    const float ownFit = planeFit<X1>(g[4], g, wg, sumG, iterations[0]);
    const float estimateFit = planeFit<X1>(g[4], q, wq, sumQ, iterations[0]);
    out[0][x] = (1.0f - blend) * estimateFit + blend * ownFit;
}

float ksPlaneFit(float r, const float* v, const float* w, float sum, int n)
{
    return planeFit<X1>(r, v, w, sum, n);
}

__m128 ksPlaneFitX4(__m128 r, const __m128* v, const __m128* w, __m128 sum, int n)
{
    return planeFit<X4>(r, v, w, sum, n);
}

// The destination needs room for pad samples before out as well as after the row's end. The copy
// comes first because the padding repeats samples already in out.
void ksCopyRowPadded(const KsPlanarData& plane, int32_t y, float* out, int32_t pad)
{
    std::memcpy(out, plane.rowClamped(0, y), sizeof(float) * size_t(plane.width));
    ksPadRowReplicate(out, pad, plane.width);
}

void ksCopyRowPad2(const KsPlanarData& plane, int32_t y, float* out)
{
    ksCopyRowPadded(plane, y, out, 2);
}
