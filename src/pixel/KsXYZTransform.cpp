/*
 * Turns rows of three channels into L, a, b and back, and carries channel noise through the same
 * matrix and curve. recompute folds the input matrix, the optional adaptation and the division by
 * the white into one forward matrix, then derives the inverse and the squared coefficients from
 * it. Where AVX2 is available its kernels take the whole groups of eight, and the scalar row
 * functions finish the remainder. Nine scratch rows hold the intermediate results, so each method
 * that needs them reserves first and fetches row pointers afterwards.
 */
#include "pixel/KsXYZTransform.h"

#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"
#include "numerics/KsLUT.h"
#include "numerics/KsMathMedian.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsLabCurveConstants.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsWhitePoint.h"

#include <cmath>

namespace {

using namespace ksLabCurveConstants;

// Squares of 116, 500 and 200: variances of L, a and b from those of f.
const float kLabVariance[9] = {0.0f, 13456.0f, 0.0f, 250000.0f, 250000.0f, 0.0f, 0.0f, 40000.0f, 40000.0f};

inline float labCurve(float t) { return t > kEpsilon ? ksFastCbrt(t) : kKappaSlope * t + kOffset; }

inline float labCurveNoise(float t, float v)
{
    // Written so that a NaN fails the comparison and takes the floor, as does anything at or below
    // 1e-6.
    const float tt = t > 1e-6f ? t : 1e-6f;
    // The derivative of cbrt(t) is 1 / (3 cbrt(t^2)): t = 0.125 gives 1 / (3 x 0.25) = 1.33. The
    // variance then grows by the square of this slope.
    const float slope = tt > kEpsilon ? 1.0f / (3.0f * ksFastCbrt(tt * tt)) : kKappaSlope;
    return slope * slope * (v > 1e-6f ? v : 1e-6f);
}

void requireThreePlanes(const KsRefPtr<KsPlanarData>& src, const KsRefPtr<KsPlanarData>& dst, int dstPlanes,
                        const char* what)
{
    // The source needs three planes in every case, because each output mixes all channels; the
    // destination only needs as many as the caller writes.
    if (!src || !dst || src->planes < 3 || dst->planes < dstPlanes || src->width != dst->width ||
        src->height != dst->height)
        throw KsEx(QStringLiteral("KsXYZTransform::%1: Planes of the wrong number or size").arg(what));
}

} // namespace

// ---- Row functions ----

void ksLabCurve(const float* src, float* dst, int n)
{
    int i = 0;
    const __m128 epsilon = _mm_set1_ps(kEpsilon);
    const __m128 slope = _mm_set1_ps(kKappaSlope);
    const __m128 offset = _mm_set1_ps(kOffset);
    for (; i + 8 <= n; i += 8) {
        // Both halves are loaded before anything is stored, so src and dst may be the same row, as
        // toLabRow passes them.
        __m128 x0 = _mm_loadu_ps(src + i), x1 = _mm_loadu_ps(src + i + 4);
        const __m128 lin0 = _mm_add_ps(_mm_mul_ps(slope, x0), offset);
        const __m128 lin1 = _mm_add_ps(_mm_mul_ps(slope, x1), offset);
        const __m128 above0 = _mm_cmpgt_ps(x0, epsilon), above1 = _mm_cmpgt_ps(x1, epsilon);
        __m128 c0, c1;
        ksFastCbrt8(x0, x1, c0, c1);
        // Both branches are computed for every lane and the mask picks one; a NaN fails the
        // comparison and takes the linear part.
        _mm_storeu_ps(dst + i, _mm_or_ps(_mm_and_ps(above0, c0), _mm_andnot_ps(above0, lin0)));
        _mm_storeu_ps(dst + i + 4, _mm_or_ps(_mm_and_ps(above1, c1), _mm_andnot_ps(above1, lin1)));
    }
    for (; i < n; ++i)
        dst[i] = labCurve(src[i]);
}

void ksLabCurveInverse(const float* src, float* dst, int n)
{
    for (int i = 0; i < n; ++i) {
        const float v = src[i];
        // The linear part also covers negative values. L = 0 gives v = 16 / 116 = 0.13793, which
        // equals the offset and so returns to about 0.
        dst[i] = v >= kInverseThreshold ? v * v * v : (v - kOffset) * kInverseSlope;
    }
}

void ksLabFromCurves(const float* fx, const float* fy, const float* fz, float* L, float* a, float* b, int n)
{
    for (int i = 0; i < n; ++i) {
        // All three inputs are read before the first write, so the outputs may overlay them.
        const float x = fx[i], y = fy[i], z = fz[i];
        L[i] = 116.0f * y - 16.0f;
        a[i] = 500.0f * (x - y);
        b[i] = 200.0f * (y - z);
    }
}

void ksCurvesFromLab(const float* L, const float* a, const float* b, float* fx, float* fy, float* fz, int n)
{
    for (int i = 0; i < n; ++i) {
        const float y = (L[i] + 16.0f) * 0.00862069f;
        // Read before fy and fx are written, so that an output row may share memory with a or b.
        const float aa = a[i], bb = b[i];
        fy[i] = y;
        fx[i] = y + aa * 0.002f;
        fz[i] = y - bb * 0.005f;
    }
}

void ksLabCurveNoise(const float* t, const float* variance, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = labCurveNoise(t[i], variance[i]);
}

void ksChannelVariance(const float* signal, const KsLUT& curve, float* dst, int n)
{
    for (int i = 0; i < n; ++i) {
        const float s = signal[i] > 0.0f ? signal[i] : 0.0f;
        // The first lookup only estimates the noise so that the signal can be raised. With s = 4
        // the curve is read at 32; if it gives 3, the signal is raised to 6 and the second lookup
        // is at 16 x 2.449 = 39.2.
        const float e = curve(16.0f * std::sqrt(s));
        const float raised = s > 2.0f * e ? s : 2.0f * e;
        const float sigma = curve(16.0f * std::sqrt(raised));
        dst[i] = sigma * sigma;
    }
}

void ksClampRowAbove(const float* src, float limit, float* dst, int n)
{
    // The comparison is false for a NaN, which therefore becomes the limit.
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] < limit ? src[i] : limit;
}

void ksLabCurveInversePlane(const KsRefPtr<KsPlanarData>& src, KsRefPtr<KsPlanarData>& dst)
{
    for (int y = 0; y < src->height; ++y)
        ksLabCurveInverse(src->row(0, y), dst->row(0, y), src->width);
}

void ksLabCurveNoisePlane(const KsRefPtr<KsPlanarData>& y, const KsRefPtr<KsPlanarData>& sigma,
                          KsRefPtr<KsPlanarData>& dst)
{
    for (int r = 0; r < y->height; ++r) {
        const float* s = sigma->row(0, r);
        float* d = dst->row(0, r);
        // The curve works on variances, so sigma is squared into the destination row, which then
        // serves as both input and output. A sigma of 0 still yields 0.001 times the slope,
        // because the variance has a floor of 1e-6.
        for (int i = 0; i < y->width; ++i)
            d[i] = s[i] * s[i];
        ksLabCurveNoise(y->row(0, r), d, d, y->width);
        ksSqrtFloats(d, d, y->width);
    }
}

// ---- KsXYZTransform ----

KsXYZTransform::KsXYZTransform() : KsXYZTransform(KsMatrix::identity(3, 3)) {}

// The white must be set before recompute, which divides by it. A matrix that is not 3 x 3 makes
// the constructor throw.
KsXYZTransform::KsXYZTransform(const KsMatrix& matrix) : m_input(matrix), m_white(whitePointD50())
{
    recompute();
}

KsXYZTransform::KsXYZTransform(const KsXYZTransform& other) { *this = other; }

KsXYZTransform& KsXYZTransform::operator=(const KsXYZTransform& other)
{
    if (this == &other)
        return *this;
    m_input = other.m_input;
    m_forward = other.m_forward;
    m_inverse = other.m_inverse;
    m_squared = other.m_squared;
    m_white = other.m_white;
    m_adapt = other.m_adapt;
    m_limit = other.m_limit;
    // The reserved length goes back to 0 together with the array, so the next reserveRows
    // allocates instead of trusting a size that no longer holds.
    m_scratch = KsAlignedArray<float>();
    m_reserved = 0;
    m_rowLength = 0;
    // Only the pointers are copied: both objects then read the same caller-owned tables.
    for (int i = 0; i < 3; ++i)
        m_noise[i] = other.m_noise[i];
    return *this;
}

void KsXYZTransform::setMatrix(const KsMatrix& matrix)
{
    m_input = matrix;
    recompute();
}

void KsXYZTransform::setWhitePoint(const KsPixelXYZ& white, bool adapt)
{
    // X, Y and Z become divisors in recompute, so none of them may be zero.
    m_white = white;
    m_adapt = adapt;
    recompute();
}

void KsXYZTransform::setNoiseCurves(const KsLUT* c0, const KsLUT* c1, const KsLUT* c2)
{
    m_noise[0] = c0;
    m_noise[1] = c1;
    m_noise[2] = c2;
}

// Must run after every change to the input matrix, the white or the adapt flag, since the three
// derived matrices are not updated anywhere else except by assignment.
void KsXYZTransform::recompute()
{
    if (m_input.rows() != 3 || m_input.cols() != 3)
        throw KsEx("KsXYZTransform: The input matrix must be 3 x 3");
    KsMatrix forward = ksWorkingToXYZ() * m_input;
    // Adaptation acts on XYZ, so it has to come before the rows are divided by the white.
    if (m_adapt)
        forward = ksChromaticAdaptationMatrix(whitePointD50(), m_white) * forward;
    const float white[3] = {m_white.X, m_white.Y, m_white.Z};
    // Dividing row r by its white component maps the white to (1, 1, 1). The curve leaves 1 at 1,
    // so the white gets L = 116 - 16 = 100 and a = b = 0.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            forward(r, c) *= 1.0f / white[r];
    // Inversion happens in place, hence the copy.
    KsMatrix inverse = forward;
    inverse.pseudoInverse();
    m_forward = forward;
    m_inverse = inverse;
    m_squared = forward;
    // Variances of independent channels add with squared coefficients: a coefficient of 0.5 turns
    // a variance of 4 into 1.
    for (int i = 0; i < 9; ++i)
        m_squared.data()[i] *= m_squared.data()[i];
}

void KsXYZTransform::reserveRows(int n)
{
    // The buffer only grows. A growing call can move the storage and changes the row spacing, so
    // pointers from scratchRow must be fetched again after it.
    if (n <= m_reserved)
        return;
    const int length = int(ksAlignUp(uint32_t(n)));
    m_scratch.resize(9 * length, false);
    m_rowLength = length;
    m_reserved = length;
}

void KsXYZTransform::toLabRow(const float* c0, const float* c1, const float* c2, float* L, float* a, float* b,
                              int n)
{
    if (n <= 0)
        return;
    if (ksKernelPath() == KsKernelPath::Avx2) {
        const int done = ksToLabRowAvx2(c0, c1, c2, m_limit, m_forward.data(), L, a, b, n);
        if (done == n)
            return;
        // The kernel stops at a multiple of eight: for n = 21 it does 16, and the scalar path
        // below writes only the last 5.
        c0 += done, c1 += done, c2 += done, L += done, a += done, b += done, n -= done;
    }
    reserveRows(n);
    float* in[3] = {scratchRow(0), scratchRow(1), scratchRow(2)};
    float* f[3] = {scratchRow(3), scratchRow(4), scratchRow(5)};
    // Clamping into scratch leaves the caller's inputs untouched. The outputs are written only in
    // the last step, which is what lets them be the input rows.
    ksClampRowAbove(c0, m_limit, in[0], n);
    ksClampRowAbove(c1, m_limit, in[1], n);
    ksClampRowAbove(c2, m_limit, in[2], n);
    ksTransform3Planes(in[0], in[1], in[2], f[0], f[1], f[2], n, m_forward.data());
    for (float* row : f)
        ksLabCurve(row, row, n);
    ksLabFromCurves(f[0], f[1], f[2], L, a, b, n);
}

void KsXYZTransform::toLabRowSqrt16Pairs(const float* const even[3], const float* const odd[3], float* L, float* a,
                                         float* b, int n)
{
    if (n <= 0)
        return;
    int done = 0;
    if (ksKernelPath() == KsKernelPath::Avx2)
        done = ksToLabSqrt16PairsAvx2(even, odd, m_limit, m_forward.data(), L, a, b, n);
    // n counts pairs, while L, a and b hold two samples per pair. With n = 21 the kernel does 16
    // pairs, or 32 output samples; the 5 left become 10 samples written from index 32.
    const int left = n - done;
    if (left == 0)
        return;
    // The rest through rows of its own (6 .. 8, beside toLabRow's 0 .. 5),
    // reserved first so that toLabRow keeps them.
    reserveRows(2 * left);
    float* rgb[3] = {scratchRow(6), scratchRow(7), scratchRow(8)};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < left; ++k) {
            rgb[c][2 * k] = ksSqrtDecode(even[c][done + k]);
            rgb[c][2 * k + 1] = ksSqrtDecode(odd[c][done + k]);
        }
    toLabRow(rgb[0], rgb[1], rgb[2], L + 2 * done, a + 2 * done, b + 2 * done, 2 * left);
}

void KsXYZTransform::fromLabRow(const float* L, const float* a, const float* b, float* c0, float* c1, float* c2,
                                int n)
{
    if (n <= 0)
        return;
    if (ksKernelPath() == KsKernelPath::Avx2) {
        const int done = ksFromLabRowAvx2(L, a, b, m_inverse.data(), c0, c1, c2, n);
        if (done == n)
            return;
        L += done, a += done, b += done, c0 += done, c1 += done, c2 += done, n -= done;
    }
    reserveRows(n);
    float* f[3] = {scratchRow(0), scratchRow(1), scratchRow(2)};
    ksCurvesFromLab(L, a, b, f[0], f[1], f[2], n);
    // The curve is undone in place in scratch, and the caller's rows are written only by the
    // matrix step after it, so scaleChromaRow can convert its output rows onto themselves.
    for (float* row : f)
        ksLabCurveInverse(row, row, n);
    ksTransform3Planes(f[0], f[1], f[2], c0, c1, c2, n, m_inverse.data());
}

void KsXYZTransform::toLab(const KsRefPtr<KsPlanarData>& src, KsRefPtr<KsPlanarData>& dst)
{
    requireThreePlanes(src, dst, 3, "toLab");
    // Reserving once for the full width keeps the row calls from allocating.
    reserveRows(src->width);
    for (int y = 0; y < src->height; ++y)
        toLabRow(src->row(0, y), src->row(1, y), src->row(2, y), dst->row(0, y), dst->row(1, y), dst->row(2, y),
                 src->width);
}

void KsXYZTransform::fromLab(const KsRefPtr<KsPlanarData>& src, KsRefPtr<KsPlanarData>& dst)
{
    requireThreePlanes(src, dst, 3, "fromLab");
    reserveRows(src->width);
    for (int y = 0; y < src->height; ++y)
        fromLabRow(src->row(0, y), src->row(1, y), src->row(2, y), dst->row(0, y), dst->row(1, y),
                   dst->row(2, y), src->width);
}

void KsXYZTransform::scaleChromaRow(const float* c0, const float* c1, const float* c2, float factor, float* o0,
                                    float* o1, float* o2, int n)
{
    // The output rows hold L, a and b in between, so they must be three distinct rows. Samples
    // above the limit come back clamped even with a factor of 1.
    toLabRow(c0, c1, c2, o0, o1, o2, n);
    ksScaleFloats(o1, factor, o1, n);
    ksScaleFloats(o2, factor, o2, n);
    fromLabRow(o0, o1, o2, o0, o1, o2, n);
}

void KsXYZTransform::requireNoiseCurves() const
{
    // channelVariances dereferences all three curves, even when only the lightness is wanted.
    if (!m_noise[0] || !m_noise[1] || !m_noise[2])
        throw KsEx("KsXYZTransform: No noise curves set");
}

// Rows 0..count-1 := variances of the first count channels; rows 3..5 :=
// F x signal; rows 6..8 := S x variances.
void KsXYZTransform::channelVariances(const float* s0, const float* s1, const float* s2, int count, int n)
{
    requireNoiseCurves();
    reserveRows(n);
    const float* s[3] = {s0, s1, s2};
    // All three variances are needed whatever count is, because each row of the squared matrix
    // mixes all channels.
    for (int c = 0; c < 3; ++c)
        ksChannelVariance(s[c], *m_noise[c], scratchRow(c), n);
    // The signal enters the matrix as it is; the limit of toLabRow is not applied here.
    ksTransform3Planes(s0, s1, s2, scratchRow(3), scratchRow(4), scratchRow(5), n, m_forward.data());
    ksTransform3Planes(scratchRow(0), scratchRow(1), scratchRow(2), scratchRow(6), scratchRow(7), scratchRow(8), n,
                       m_squared.data());
    // A count of 1 converts only the Y row. Row 7 is then the one usable result, while rows 6 and
    // 8 still hold variances from before the curve.
    for (int c = 0; c < 3; ++c)
        if (c == 1 || count == 3)
            ksLabCurveNoise(scratchRow(3 + c), scratchRow(6 + c), scratchRow(6 + c), n);
}

void KsXYZTransform::labNoiseRow(const float* s0, const float* s1, const float* s2, float* sL, float* sa, float* sb,
                                 int n)
{
    if (n <= 0)
        return;
    channelVariances(s0, s1, s2, 3, n);
    // Treats fx, fy and fz as independent, so a difference adds their variances. With 0.0001 for
    // each, a gets 250000 x 0.0002 = 50, a deviation of 7.07, and L gets 1.3456, a deviation of
    // 1.16.
    ksTransform3Planes(scratchRow(6), scratchRow(7), scratchRow(8), sL, sa, sb, n, kLabVariance);
    ksSqrtFloats(sL, sL, n);
    ksSqrtFloats(sa, sa, n);
    ksSqrtFloats(sb, sb, n);
}

void KsXYZTransform::lightnessNoiseRow(const float* s0, const float* s1, const float* s2, float* sL, int n)
{
    if (n <= 0)
        return;
    channelVariances(s0, s1, s2, 1, n);
    // 13456 is 116 squared; the constant -16 in L adds no variance.
    ksScaleFloats(scratchRow(7), 13456.0f, sL, n);
    ksSqrtFloats(sL, sL, n);
}

void KsXYZTransform::labNoise(const KsRefPtr<KsPlanarData>& signal, KsRefPtr<KsPlanarData>& dst)
{
    requireThreePlanes(signal, dst, 3, "labNoise");
    // Checked here as well, so that missing curves are reported even for an image without rows.
    requireNoiseCurves();
    for (int y = 0; y < signal->height; ++y)
        labNoiseRow(signal->row(0, y), signal->row(1, y), signal->row(2, y), dst->row(0, y), dst->row(1, y),
                    dst->row(2, y), signal->width);
}

void KsXYZTransform::lightnessNoise(const KsRefPtr<KsPlanarData>& signal, KsRefPtr<KsPlanarData>& dst)
{
    requireThreePlanes(signal, dst, 1, "lightnessNoise");
    requireNoiseCurves();
    for (int y = 0; y < signal->height; ++y)
        lightnessNoiseRow(signal->row(0, y), signal->row(1, y), signal->row(2, y), dst->row(0, y), signal->width);
}
