/*
 * Runs row kernels over planes, one row at a time, with the first source giving the size.
 * forEachRow and forEachPlane let the kernel write the destination directly; viaRow finishes each
 * row in scratch memory and then copies it, while directRows skips that step. Functions that mix
 * planes or work on a rectangle loop over the rows themselves, and the statistics read plane 0. No
 * state is kept between calls.
 */
#include "pixel/KsPlaneArithmetic.h"

#include "numerics/KsMathMedian.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsPixelSpans.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"

#include <cstring>

namespace {

using RowOp = void (*)(const float*, float*, int);

// The kernel writes dst while it reads src, so the two may be the same plane only if result i
// depends on sample i alone.
template <class Op>
void forEachRow(const KsPlanarRef& src, KsPlanarRef& dst, int plane, Op op)
{
    for (int y = 0; y < src->height; ++y)
        op(src->row(plane, y), dst->row(plane, y), src->width);
}

// The plane count comes from src, so dst needs at least as many planes.
template <class Op>
void forEachPlane(const KsPlanarRef& src, KsPlanarRef& dst, Op op)
{
    for (int p = 0; p < src->planes; ++p)
        forEachRow(src, dst, p, op);
}

// Two operands through a scratch row, so that the destination may be
// either source whatever its layout.
template <class Op>
void viaRow(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst, Op op)
{
    // Only w samples are copied back, so anything a kernel leaves past them in the scratch row
    // doesn't reach dst; a width of 0 or less copies nothing.
    const int w = p->width;
    KsScratchRows scratch(1, w);
    float* t = scratch.row(0);
    for (int y = 0; y < p->height; ++y) {
        op(p->row(0, y), q->row(0, y), t, w);
        std::memcpy(dst->row(0, y), t, sizeof(float) * size_t(w > 0 ? w : 0));
    }
}

// Without a scratch row, dst may be p or q only with a kernel that reads sample i before writing
// it.
template <class Op>
void directRows(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst, Op op)
{
    for (int y = 0; y < p->height; ++y)
        op(p->row(0, y), q->row(0, y), dst->row(0, y), p->width);
}

// 0.00390625 is 1/256, so 256 stands for 1. An input of 256 gives 256; an input of 1 gives t =
// 0.0039, takes the linear branch and gives about 43.1. The branches meet near f = 0.2069, and
// zero or negative input stays on the line, so 0 gives about 35.3 and no cube root of a negative
// number is taken.
float labCurve(float p)
{
    const float t = p * 0.00390625f;
    const float f = t > 0.008856452f ? ksFastCbrt(t) : 7.7870374f * t + 0.13793103f;
    return 256.0f * f;
}

// Undoes labCurve with the limit on the curve's output: 43.1 is u = 0.168, below 0.2069, and the
// line leads back to about 1. Inputs below about 35.3 give negative results, which are kept; an
// input of 0 gives about -4.5.
float labCurveInverse(float p)
{
    const float u = p * 0.00390625f;
    const float g = u >= 0.2068998f ? (u * u) * u : (u - 0.13793103f) * 0.12841855f;
    return 256.0f * g;
}

} // namespace

// The lambda carries the scalar, so a kernel with extra arguments fits the (source, destination,
// count) call of forEachRow.
void ksScalePlane(const KsPlanarRef& src, float x, KsPlanarRef& dst)
{
    forEachRow(src, dst, 0, [x](const float* s, float* d, int n) { ksScaleFloats(s, x, d, n); });
}

void ksOffsetPlane(const KsPlanarRef& src, float x, KsPlanarRef& dst)
{
    forEachRow(src, dst, 0, [x](const float* s, float* d, int n) { ksOffsetFloats(s, x, d, n); });
}

void ksScaleOffsetPlane(const KsPlanarRef& src, float a, float b, KsPlanarRef& dst)
{
    forEachRow(src, dst, 0, [a, b](const float* s, float* d, int n) { ksScaleOffsetFloats(s, a, b, d, n); });
}

void ksClampPlane(const KsPlanarRef& src, float a, float b, KsPlanarRef& dst)
{
    forEachRow(src, dst, 0, [a, b](const float* s, float* d, int n) { ksClampFloats(s, a, b, d, n); });
}

// The cast to RowOp gives these kernels one common type, so they share a single instance of
// forEachRow.
void ksAbsPlane(const KsPlanarRef& src, KsPlanarRef& dst) { forEachRow(src, dst, 0, RowOp(ksAbsFloats)); }
void ksCubePlane(const KsPlanarRef& src, KsPlanarRef& dst) { forEachRow(src, dst, 0, RowOp(ksCubeFloats)); }
void ksCbrtPlane(const KsPlanarRef& src, KsPlanarRef& dst) { forEachRow(src, dst, 0, RowOp(ksCbrtFloats)); }
void ksSqrtPlaneFast(const KsPlanarRef& src, KsPlanarRef& dst)
{
    forEachRow(src, dst, 0, RowOp(ksSqrtFloatsEstimate));
}

namespace {

// Shared by the one-plane and all-plane forms, which therefore can't drift apart. x is the floor
// under the logarithm and has to be positive for a finite result.
auto logRow(float x)
{
    return [x](const float* s, float* d, int n) { ksLogFloorFloats(s, x, d, n); };
}

// Adding x before the logarithm keeps zero finite: a sample of 0 gives ln x, and negative samples
// are held at that same value.
auto logOffsetRow(float x)
{
    return [x](const float* s, float* d, int n) { ksLogOffsetFloats(s, x, d, n); };
}

// Reverses logOffsetRow only when given the same x: with x = 1, a sample of 3 is stored as ln 4,
// about 1.386, and comes back as 4 - 1 = 3, within the accuracy of the fast functions.
auto expOffsetRow(float x)
{
    return [x](const float* s, float* d, int n) { ksExpOffsetFloats(s, x, d, n); };
}

} // namespace

void ksLogPlane(const KsPlanarRef& src, float x, KsPlanarRef& dst) { forEachRow(src, dst, 0, logRow(x)); }
void ksLogPlanar(const KsPlanarRef& src, float x, KsPlanarRef& dst) { forEachPlane(src, dst, logRow(x)); }
void ksLogOffsetPlane(const KsPlanarRef& src, float x, KsPlanarRef& dst)
{
    forEachRow(src, dst, 0, logOffsetRow(x));
}
void ksLogOffsetPlanar(const KsPlanarRef& src, float x, KsPlanarRef& dst)
{
    forEachPlane(src, dst, logOffsetRow(x));
}
void ksExpPlane(const KsPlanarRef& src, KsPlanarRef& dst) { forEachRow(src, dst, 0, RowOp(ksExpFloats)); }
void ksExpPlanar(const KsPlanarRef& src, KsPlanarRef& dst) { forEachPlane(src, dst, RowOp(ksExpFloats)); }
void ksExpOffsetPlane(const KsPlanarRef& src, float x, KsPlanarRef& dst)
{
    forEachRow(src, dst, 0, expOffsetRow(x));
}
void ksExpOffsetPlanar(const KsPlanarRef& src, float x, KsPlanarRef& dst)
{
    forEachPlane(src, dst, expOffsetRow(x));
}

// A sample of 100 is encoded as 160 and decoded as (160 / 16)^2 = 100. Negative samples are
// encoded as 0, so the pair doesn't restore them.
void ksSqrt16Plane(const KsPlanarRef& src, KsPlanarRef& dst) { forEachRow(src, dst, 0, RowOp(ksSqrtEncodeFloats)); }
void ksSqrt16Planar(const KsPlanarRef& src, KsPlanarRef& dst) { forEachPlane(src, dst, RowOp(ksSqrtEncodeFloats)); }
void ksSquare16Plane(const KsPlanarRef& src, KsPlanarRef& dst) { forEachRow(src, dst, 0, RowOp(ksSqrtDecodeFloats)); }
void ksSquare16Planar(const KsPlanarRef& src, KsPlanarRef& dst) { forEachPlane(src, dst, RowOp(ksSqrtDecodeFloats)); }
// A sample of 32 is an eighth of 256, so it is encoded as 128, and the cube form turns 128 back
// into 32.
void ksCbrt256Plane(const KsPlanarRef& src, KsPlanarRef& dst) { forEachRow(src, dst, 0, RowOp(ksCbrtEncodeFloats)); }
void ksCbrt256Planar(const KsPlanarRef& src, KsPlanarRef& dst) { forEachPlane(src, dst, RowOp(ksCbrtEncodeFloats)); }
void ksCube256Plane(const KsPlanarRef& src, KsPlanarRef& dst) { forEachRow(src, dst, 0, RowOp(ksCbrtDecodeFloats)); }
void ksCube256Planar(const KsPlanarRef& src, KsPlanarRef& dst) { forEachPlane(src, dst, RowOp(ksCbrtDecodeFloats)); }

namespace {

// The estimate kernel reads and writes lane by lane, so it runs in place;
// a scratch row keeps it safe when the destination is the source holder.
void sqrt16FastPlane(const KsPlanarRef& src, KsPlanarRef& dst, int plane)
{
    // Compares the buffer objects, not their memory: a separate view of the same samples takes the
    // direct path.
    if (src.get() != dst.get()) {
        forEachRow(src, dst, plane, RowOp(ksSqrtEncodeFloatsEstimate));
        return;
    }
    KsScratchRows scratch(1, src->width);
    for (int y = 0; y < src->height; ++y) {
        ksSqrtEncodeFloatsEstimate(src->row(plane, y), scratch.row(0), src->width);
        std::memcpy(dst->row(plane, y), scratch.row(0), sizeof(float) * size_t(src->width));
    }
}

} // namespace

void ksSqrt16PlaneFast(const KsPlanarRef& src, KsPlanarRef& dst) { sqrt16FastPlane(src, dst, 0); }

void ksSqrt16PlanarFast(const KsPlanarRef& src, KsPlanarRef& dst)
{
    for (int p = 0; p < src->planes; ++p)
        sqrt16FastPlane(src, dst, p);
}

void ksLabCurve256Plane(const KsPlanarRef& src, KsPlanarRef& dst)
{
    // Result i needs only sample i, so src and dst may be the same plane.
    forEachRow(src, dst, 0, [](const float* s, float* d, int n) {
        for (int i = 0; i < n; ++i)
            d[i] = labCurve(s[i]);
    });
}

void ksLabCurveInverse256Plane(const KsPlanarRef& src, KsPlanarRef& dst)
{
    forEachRow(src, dst, 0, [](const float* s, float* d, int n) {
        for (int i = 0; i < n; ++i)
            d[i] = labCurveInverse(s[i]);
    });
}

void ksAddPlanes(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst) { viaRow(p, q, dst, ksAddFloats); }
void ksSubtractPlanes(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst)
{
    viaRow(p, q, dst, ksSubtractFloats);
}
void ksMultiplyPlanes(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst)
{
    viaRow(p, q, dst, ksMultiplyFloats);
}

void ksSquaredDifference(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst)
{
    // The second kernel works in place on the scratch row, so dst still sees nothing until the row
    // is finished.
    viaRow(p, q, dst, [](const float* a, const float* b, float* t, int n) {
        ksSubtractFloats(a, b, t, n);
        ksSquareFloats(t, t, n);
    });
}

void ksAbsDifference(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst)
{
    viaRow(p, q, dst, [](const float* a, const float* b, float* t, int n) {
        ksSubtractFloats(a, b, t, n);
        ksAbsFloats(t, t, n);
    });
}

void ksDividePlanesFast(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst)
{
    viaRow(p, q, dst, ksDivideFloatsEstimate);
}

// The rectangle is in the coordinates of all three planes: a left of 8 reads and writes from
// sample 8, not from the start of dst. It must lie inside each of them; one with no rows does
// nothing. Results go straight to dst, unlike in ksDividePlanesFast.
void ksDividePlanesRectFast(const KsPlanarRef& p, const KsPlanarRef& q, const KsRect& rect, KsPlanarRef& dst)
{
    const int n = rect.right - rect.left;
    for (int y = rect.top; y < rect.bottom; ++y)
        ksDivideFloatsEstimate(p->row(0, y) + rect.left, q->row(0, y) + rect.left, dst->row(0, y) + rect.left, n);
}

// x is the least divisor and should be positive: with x = 0.5, dividing 6 by 0 gives 12.
void ksDivideClamped(const KsPlanarRef& p, const KsPlanarRef& q, float x, KsPlanarRef& dst)
{
    viaRow(p, q, dst, [x](const float* a, const float* b, float* t, int n) { ksDivideFloats(a, b, x, t, n); });
}

// Passes p twice to reuse viaRow and ignores the second copy. The comparison is strict: with x =
// 10, a sample of 9 gives 1 and 10 gives 0.
void ksThresholdPlane(const KsPlanarRef& p, float x, KsPlanarRef& dst)
{
    viaRow(p, p, dst, [x](const float* a, const float*, float* t, int n) { ksThresholdFloats(a, x, t, n); });
}

// x is the weight of p, not of q: x = 0.25 with p = 8 and q = 4 gives 2 + 3 = 5.
void ksLerpPlanes(const KsPlanarRef& p, const KsPlanarRef& q, float x, KsPlanarRef& dst)
{
    directRows(p, q, dst, [x](const float* a, const float* b, float* d, int n) { ksLerpFloats(a, b, x, d, n); });
}

void ksAdd3Planes(const KsPlanarRef& p, const KsPlanarRef& q, const KsPlanarRef& r, KsPlanarRef& dst)
{
    for (int y = 0; y < p->height; ++y)
        ksAdd3Floats(p->row(0, y), q->row(0, y), r->row(0, y), dst->row(0, y), p->width);
}

void ksMaxPlanes(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst) { directRows(p, q, dst, ksMaxFloats); }
void ksMinPlanes(const KsPlanarRef& p, const KsPlanarRef& q, KsPlanarRef& dst) { directRows(p, q, dst, ksMinFloats); }

// Scales three planes by one common factor, which keeps their proportions: (10, 20, 30) with q = 2
// and r = 4 becomes (20, 40, 60). The ratio row is complete before any plane of that row is
// written, so dst may also be q or r.
void ksTransferRatio(const KsPlanarRef& p, const KsPlanarRef& q, const KsPlanarRef& r, KsPlanarRef& dst)
{
    const int w = p->width;
    KsScratchRows scratch(1, w);
    float* ratio = scratch.row(0);
    for (int y = 0; y < p->height; ++y) {
        ksDivideFloats(r->row(0, y), q->row(0, y), 1e-10f, ratio, w);
        for (int k = 0; k < 3; ++k)
            ksMultiplyFloats(p->row(k, y), ratio, dst->row(k, y), w);
    }
}

void ksTransform3x3(const KsPlanarRef& src, KsPlanarRef& dst, const KsMatrix& m)
{
    for (int y = 0; y < src->height; ++y)
        ksTransform3Planes(src->row(0, y), src->row(1, y), src->row(2, y), dst->row(0, y), dst->row(1, y),
                           dst->row(2, y), src->width, m);
}

// Only planes 0 to 2 of dst are written, so a transform in place leaves the fourth plane as it
// was.
void ksTransform4to3(const KsPlanarRef& src, KsPlanarRef& dst, const KsMatrix& m)
{
    for (int y = 0; y < src->height; ++y)
        ksTransform4To3Planes(src->row(0, y), src->row(1, y), src->row(2, y), src->row(3, y), dst->row(0, y),
                              dst->row(1, y), dst->row(2, y), src->width, m);
}

void ksMeanOf3Planes(const KsPlanarRef& src, KsPlanarRef& dst)
{
    for (int y = 0; y < src->height; ++y)
        ksMeanOfPlanes(src->row(0, y), src->row(1, y), src->row(2, y), dst->row(0, y), src->width);
}

void ksMaxOf3Planes(const KsPlanarRef& src, KsPlanarRef& dst)
{
    for (int y = 0; y < src->height; ++y)
        ksMaxOfPlanes(src->row(0, y), src->row(1, y), src->row(2, y), dst->row(0, y), src->width);
}

// The weights are used as given: 0.25, 0.5, 0.25 keep the level of equal planes, while 1, 1, 1
// triple it.
void ksWeightedSum3(const KsPlanarRef& src, KsPlanarRef& dst, float w0, float w1, float w2)
{
    const float w[3] = {w0, w1, w2};
    for (int y = 0; y < src->height; ++y)
        ksWeightedSum3Floats(src->row(0, y), src->row(1, y), src->row(2, y), dst->row(0, y), src->width, w);
}

void ksWeightedSum4(const KsPlanarRef& src, KsPlanarRef& dst, float w0, float w1, float w2, float w3)
{
    const float w[4] = {w0, w1, w2, w3};
    for (int y = 0; y < src->height; ++y)
        ksWeightedSum4Floats(src->row(0, y), src->row(1, y), src->row(2, y), src->row(3, y), dst->row(0, y),
                             src->width, w);
}

namespace {

// Rows are summed in float and the row sums in double, so a large plane
// keeps the precision of its mean.
template <class Term>
float meanOf(const KsPlanarRef& src, Term term)
{
    // Counted in 64 bits so that a large plane can't overflow; without samples the mean is 0 and
    // no reciprocal of zero is taken. Rows (1, 2) and (3, 6) add up to 3 + 9 = 12, and a quarter
    // of that is 3.
    const int64_t count = int64_t(src->width) * src->height;
    if (count <= 0)
        return 0.0f;
    double total = 0.0;
    for (int y = 0; y < src->height; ++y) {
        const float* s = src->row(0, y);
        float sum = 0.0f;
        for (int x = 0; x < src->width; ++x)
            sum += term(s[x]);
        total += sum;
    }
    return float(total) * ksFastReciprocal(float(count));
}

} // namespace

float ksMeanPlane(const KsPlanarRef& src)
{
    return meanOf(src, [](float v) { return v; });
}

float ksMinPlane(const KsPlanarRef& src)
{
    // The start value also bounds the result: a plane holding only samples above 1e38 still
    // reports 1e38. ksMaxPlane mirrors this with -1e38.
    float m = 1e38f;
    for (int y = 0; y < src->height; ++y) {
        const float* s = src->row(0, y);
        for (int x = 0; x < src->width; ++x)
            m = ksMinf(s[x], m);
    }
    return m;
}

float ksMaxPlane(const KsPlanarRef& src)
{
    float m = -1e38f;
    for (int y = 0; y < src->height; ++y) {
        const float* s = src->row(0, y);
        for (int x = 0; x < src->width; ++x)
            m = ksMaxf(s[x], m);
    }
    return m;
}

// Averaging cube roots lessens the pull of large samples: 1 and 27 have the roots 1 and 3, mean 2,
// result 8, where the plain mean is 14.
float ksMeanCbrtCubed(const KsPlanarRef& src)
{
    const float m = meanOf(src, [](float v) { return ksFastCbrt(v); });
    return (m * m) * m;
}
