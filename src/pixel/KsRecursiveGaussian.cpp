#include "pixel/KsRecursiveGaussian.h"

#include "core/KsEx.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

// Flush-to-zero and denormals-are-zero for the lifetime of the object: the
// recursions decay towards zero and would otherwise crawl through denormal
// arithmetic far from a spike. The caller's mode is restored.
class DenormalsOff
{
public:
    DenormalsOff() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040u); }
    ~DenormalsOff() { _mm_setcsr(m_saved); }
    DenormalsOff(const DenormalsOff&) = delete;
    DenormalsOff& operator=(const DenormalsOff&) = delete;

private:
    unsigned m_saved;
};

inline double gainOf(const double c[3]) { return 1.0 - ((c[0] + c[1]) + c[2]); }

// One recursion step, the newest history term added last so that the
// dependency on the previous output is one multiply and one add.
inline double step(double b, double x, const double c[3], double y1, double y2, double y3)
{
    return ((b * x + c[2] * y3) + c[1] * y2) + c[0] * y1;
}

inline __m128d step2(__m128d b, __m128d x, const __m128d* c, __m128d y1, __m128d y2, __m128d y3)
{
    return _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(b, x), _mm_mul_pd(c[2], y3)), _mm_mul_pd(c[1], y2)),
                      _mm_mul_pd(c[0], y1));
}

// Takes the output y in as the newest of a recursion's last three outputs
// (y1 the newest, y3 the oldest).
inline void shiftIn(__m128d y, __m128d& y1, __m128d& y2, __m128d& y3)
{
    y3 = y2;
    y2 = y1;
    y1 = y;
}

inline __m128d loadLow2(const float* p)
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m128d loadHigh2(const float* p) { return loadLow2(p + 2); }
inline void store4(float* p, __m128d lo, __m128d hi) { _mm_storeu_ps(p, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi))); }

// Three history rows of doubles, rotated by pointer.
struct History
{
    double* p[3];

    void rotate()
    {
        double* newest = p[2];
        p[2] = p[1];
        p[1] = p[0];
        p[0] = newest;
    }
    void fill(const float* row, int n)
    {
        for (double* h : p)
            for (int x = 0; x < n; ++x)
                h[x] = row[x];
    }
};

// The vertical recursion of both passes over the columns [x0, x1) and rows
// [y0, y1) of dst. input(y) gives the (already horizontally filtered)
// input of row y, starting at column x0; it is fetched before dst row y is
// written.
template <class Input>
void verticalPasses(const Input& input, KsPlanarData& dst, int x0, int x1, int y0, int y1, const double c[3],
                    History history)
{
    const int n = x1 - x0;
    if (n <= 0 || y1 <= y0)
        return;
    // The first row's input stays valid until the next call of input.
    const float* first = input(y0);
    history.fill(first, n);
    for (int y = y0; y < y1; ++y) {
        const float* in = y == y0 ? first : input(y);
        ksGaussianColumnStep(in, history.p[0], history.p[1], history.p[2], c, dst.row(0, y) + x0, n);
        history.rotate();
    }
    history.fill(dst.row(0, y1 - 1) + x0, n);
    for (int y = y1 - 1; y >= y0; --y) {
        float* row = dst.row(0, y) + x0;
        ksGaussianColumnStep(row, history.p[0], history.p[1], history.p[2], c, row, n);
        history.rotate();
    }
}

// Three double rows of n values from scratch rows first .. first + 2.
History historyIn(const KsScratchRows& rows, int first)
{
    return History{{reinterpret_cast<double*>(rows.row(first)), reinterpret_cast<double*>(rows.row(first + 1)),
                    reinterpret_cast<double*>(rows.row(first + 2))}};
}

void checkSameSize(const KsPlanarData& src, const KsPlanarData& dst, const char* function)
{
    if (src.width != dst.width || src.height != dst.height)
        throw KsEx(QString("%1: Planes of %2 x %3 and %4 x %5 differ in size")
                       .arg(function)
                       .arg(src.width)
                       .arg(src.height)
                       .arg(dst.width)
                       .arg(dst.height));
}

} // namespace

double ksGaussianCoefficients(float sigma, double c[3])
{
    const double s = sigma;
    const double q =
        s >= 2.5 ? 0.98711 * s - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * std::max(s, 0.5));
    const double q2 = q * q, q3 = q2 * q;
    const double b0 = ((1.57825 + 2.44413 * q) + 1.4281 * q2) + 0.422205 * q3;
    const double b1 = (2.44413 * q + 2.85619 * q2) + 1.26661 * q3;
    const double b2 = -(1.4281 * q2 + 1.26661 * q3);
    const double b3 = 0.422205 * q3;
    c[0] = b1 / b0;
    c[1] = b2 / b0;
    c[2] = b3 / b0;
    return c[1];
}

void ksGaussianRow(const float* src, float* scratch, float* dst, const double c[3], int count)
{
    if (count <= 0)
        return;
    const double b = gainOf(c);
    double y1 = src[0], y2 = y1, y3 = y1;
    for (int k = 0; k < count; ++k) {
        const double w = step(b, src[k], c, y1, y2, y3);
        scratch[k] = float(w);
        y3 = y2;
        y2 = y1;
        y1 = w;
    }
    y1 = y2 = y3 = scratch[count - 1];
    for (int k = count - 1; k >= 0; --k) {
        const double y = step(b, scratch[k], c, y1, y2, y3);
        dst[k] = float(y);
        y3 = y2;
        y2 = y1;
        y1 = y;
    }
}

namespace {

// Sample k of rows a and b as the two doubles of a register, and back.
inline __m128d loadPair(const float* a, const float* b, int k)
{
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(a + k), _mm_load_ss(b + k)));
}

inline void storePair(float* a, float* b, int k, __m128d v)
{
    const __m128 f = _mm_cvtpd_ps(v);
    _mm_store_ss(a + k, f);
    _mm_store_ss(b + k, _mm_shuffle_ps(f, f, 1));
}

// One direction of the recursion over four rows, rows 0 and 1 in the
// first register, 2 and 3 in the second: from[i] read, to[i] written,
// k running from first by delta for count samples.
void recurseRows4(const float* const from[4], float* const to[4], const double c[3], int first, int delta,
                  int count)
{
    const __m128d b = _mm_set1_pd(gainOf(c));
    const __m128d vc[3] = {_mm_set1_pd(c[0]), _mm_set1_pd(c[1]), _mm_set1_pd(c[2])};
    __m128d lo1 = loadPair(from[0], from[1], first), hi1 = loadPair(from[2], from[3], first);
    __m128d lo2 = lo1, lo3 = lo1, hi2 = hi1, hi3 = hi1;
    for (int n = 0, k = first; n < count; ++n, k += delta) {
        const __m128d lo = step2(b, loadPair(from[0], from[1], k), vc, lo1, lo2, lo3);
        const __m128d hi = step2(b, loadPair(from[2], from[3], k), vc, hi1, hi2, hi3);
        storePair(to[0], to[1], k, lo);
        storePair(to[2], to[3], k, hi);
        shiftIn(lo, lo1, lo2, lo3);
        shiftIn(hi, hi1, hi2, hi3);
    }
}

} // namespace

void ksGaussianRows4(const float* const src[4], float* const scratch[4], float* const dst[4], const double c[3],
                     int count)
{
    if (count <= 0)
        return;
    recurseRows4(src, scratch, c, 0, 1, count);
    const float* const causal[4] = {scratch[0], scratch[1], scratch[2], scratch[3]};
    recurseRows4(causal, dst, c, count - 1, -1, count);
}

void ksGaussianColumnStep(const float* in, const double* p1, const double* p2, double* p3, const double c[3],
                          float* out, int count)
{
    const double b = gainOf(c);
    int x = 0;
    if (ksKernelPath() == KsKernelPath::Avx2)
        x = ksGaussianColumnStepAvx2(in, p1, p2, p3, c, out, count);
    if (ksKernelPath() != KsKernelPath::Scalar) {
        const __m128d vb = _mm_set1_pd(b);
        const __m128d vc[3] = {_mm_set1_pd(c[0]), _mm_set1_pd(c[1]), _mm_set1_pd(c[2])};
        for (; x + 4 <= count; x += 4) {
            const __m128d lo = step2(vb, loadLow2(in + x), vc, _mm_loadu_pd(p1 + x), _mm_loadu_pd(p2 + x),
                                     _mm_loadu_pd(p3 + x));
            const __m128d hi = step2(vb, loadHigh2(in + x), vc, _mm_loadu_pd(p1 + x + 2), _mm_loadu_pd(p2 + x + 2),
                                     _mm_loadu_pd(p3 + x + 2));
            _mm_storeu_pd(p3 + x, lo);
            _mm_storeu_pd(p3 + x + 2, hi);
            store4(out + x, lo, hi);
        }
    }
    for (; x < count; ++x) {
        const double y = step(b, in[x], c, p1[x], p2[x], p3[x]);
        p3[x] = y;
        out[x] = float(y);
    }
}

void ksGaussianRowChunky(const KsPixel* src, KsPixel* scratch, KsPixel* dst, const double c[3], int count)
{
    if (count <= 0)
        return;
    const __m128d b = _mm_set1_pd(gainOf(c));
    const __m128d vc[3] = {_mm_set1_pd(c[0]), _mm_set1_pd(c[1]), _mm_set1_pd(c[2])};
    // Components (r, g) in the first register of each pair, (b, a) in the
    // second.
    __m128d lo1 = loadLow2(&src[0].r), hi1 = loadHigh2(&src[0].r);
    __m128d lo2 = lo1, lo3 = lo1, hi2 = hi1, hi3 = hi1;
    for (int k = 0; k < count; ++k) {
        const __m128d lo = step2(b, loadLow2(&src[k].r), vc, lo1, lo2, lo3);
        const __m128d hi = step2(b, loadHigh2(&src[k].r), vc, hi1, hi2, hi3);
        store4(&scratch[k].r, lo, hi);
        shiftIn(lo, lo1, lo2, lo3);
        shiftIn(hi, hi1, hi2, hi3);
    }
    lo1 = lo2 = lo3 = loadLow2(&scratch[count - 1].r);
    hi1 = hi2 = hi3 = loadHigh2(&scratch[count - 1].r);
    for (int k = count - 1; k >= 0; --k) {
        const __m128d lo = step2(b, loadLow2(&scratch[k].r), vc, lo1, lo2, lo3);
        const __m128d hi = step2(b, loadHigh2(&scratch[k].r), vc, hi1, hi2, hi3);
        store4(&dst[k].r, lo, hi);
        shiftIn(lo, lo1, lo2, lo3);
        shiftIn(hi, hi1, hi2, hi3);
    }
}

void ksGaussianColumnStepChunky(const KsPixel* in, const double* p1, const double* p2, double* p3,
                                const double c[3], KsPixel* out, int count)
{
    ksGaussianColumnStep(&in->r, p1, p2, p3, c, &out->r, 4 * count);
}

namespace {

// The largest plane whose vertical passes go a strip at a time.
constexpr int64_t kStripPlaneBytes = int64_t(1) << 20;

// The plane blur on AVX2: the rows filtered eight at a time into dst,
// which holds their causal pass in between (each block of a batch is read
// before it is written, so src may be dst); the rows written first by the
// causal pass are in the cache for the anticausal one. Then both vertical
// passes in place, sixteen columns at a time (then eight) with the history
// in registers; the last columns go through the column steps.
void blurPlaneAvx2(const KsPlanarData& src, KsPlanarData& dst, const double c[3])
{
    const int w = src.width, h = src.height;
    KsScratchRows rows(8, w);
    float* const causal[8] = {rows.row(0), rows.row(1), rows.row(2), rows.row(3),
                              rows.row(4), rows.row(5), rows.row(6), rows.row(7)};
    int y = 0;
    for (; y + 8 <= h; y += 8) {
        const float* from[8];
        float* to[8];
        for (int i = 0; i < 8; ++i) {
            from[i] = src.row(0, y + i);
            to[i] = dst.row(0, y + i);
        }
        ksGaussianRows8Avx2(from, to, to, c, w);
    }
    if (y + 4 <= h) {
        const float* const from[4] = {src.row(0, y), src.row(0, y + 1), src.row(0, y + 2), src.row(0, y + 3)};
        float* const to[4] = {dst.row(0, y), dst.row(0, y + 1), dst.row(0, y + 2), dst.row(0, y + 3)};
        ksGaussianRows4(from, causal, to, c, w);
        y += 4;
    }
    for (; y < h; ++y)
        ksGaussianRow(src.row(0, y), causal[0], dst.row(0, y), c, w);
    int x = 0;
    for (; x + 16 <= w; x += 16)
        ksGaussianColumns16Avx2(dst.row(0, 0) + x, dst.rowStride, h, c);
    for (; x + 8 <= w; x += 8)
        ksGaussianColumns8Avx2(dst.row(0, 0) + x, dst.rowStride, h, c);
    if (x == w)
        return;
    KsScratchRows history(3, 2 * (w - x));
    auto input = [&](int row) { return static_cast<const float*>(dst.row(0, row) + x); };
    verticalPasses(input, dst, x, w, 0, h, c, historyIn(history, 0));
}

} // namespace

void ksGaussianBlurPlane(const KsPlanarRef& srcRef, KsPlanarRef& dstRef, float sigma)
{
    const KsPlanarData& src = *srcRef;
    KsPlanarData& dst = *dstRef;
    checkSameSize(src, dst, "ksGaussianBlurPlane");
    if (sigma <= 0.5f) {
        ksSmoothPlanes(srcRef, dstRef, sigma);
        return;
    }
    const int w = src.width;
    if (w <= 0 || src.height <= 0)
        return;
    DenormalsOff denormalsOff;
    double c[3];
    ksGaussianCoefficients(sigma, c);
    // A plane that stays in the cache takes its vertical passes a strip
    // of columns at a time; a larger one would take a page miss at every
    // row of every strip, so it runs them a row at a time as the rows come.
    if (ksKernelPath() == KsKernelPath::Avx2 && int64_t(src.height) * dst.rowStride * 4 <= kStripPlaneBytes) {
        blurPlaneAvx2(src, dst, c);
        return;
    }
    // Eight filtered rows and their causal scratch, and three history rows
    // of doubles. The rows are filtered eight (or four) at a time, each as
    // on its own, before the first of them is written: a source that is
    // the destination is still read before it is overwritten.
    KsScratchRows rows(16, w);
    KsScratchRows historyRows(3, 2 * w);
    float* const filtered[8] = {rows.row(0), rows.row(1), rows.row(2), rows.row(3),
                                rows.row(4), rows.row(5), rows.row(6), rows.row(7)};
    float* const causal[8] = {rows.row(8),  rows.row(9),  rows.row(10), rows.row(11),
                              rows.row(12), rows.row(13), rows.row(14), rows.row(15)};
    const KsKernelPath path = ksKernelPath();
    int top = -1, fetched = 0;
    auto input = [&](int y) {
        if (top < 0 || y < top || y >= top + fetched) {
            top = y;
            const int n = std::min(8, src.height - y);
            if (path == KsKernelPath::Avx2 && n == 8) {
                const float* const from[8] = {src.row(0, y),     src.row(0, y + 1), src.row(0, y + 2),
                                              src.row(0, y + 3), src.row(0, y + 4), src.row(0, y + 5),
                                              src.row(0, y + 6), src.row(0, y + 7)};
                ksGaussianRows8Avx2(from, causal, filtered, c, w);
                fetched = 8;
            } else if (path != KsKernelPath::Scalar && n >= 4) {
                const float* const from[4] = {src.row(0, y), src.row(0, y + 1), src.row(0, y + 2), src.row(0, y + 3)};
                ksGaussianRows4(from, causal, filtered, c, w);
                fetched = 4;
            } else {
                fetched = std::min(n, 4);
                for (int i = 0; i < fetched; ++i)
                    ksGaussianRow(src.row(0, y + i), causal[i], filtered[i], c, w);
            }
        }
        return static_cast<const float*>(filtered[y - top]);
    };
    verticalPasses(input, dst, 0, w, 0, src.height, c, historyIn(historyRows, 0));
}

void ksGaussianBlurColumnsRect(const KsPlanarRef& srcRef, const KsRect& rect, KsPlanarRef& dstRef, float sigma)
{
    const KsPlanarData& src = *srcRef;
    KsPlanarData& dst = *dstRef;
    const bool inside = rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right && rect.top <= rect.bottom &&
                        rect.right <= std::min(src.width, dst.width) && rect.bottom <= std::min(src.height, dst.height);
    if (!inside)
        throw KsEx(QString("ksGaussianBlurColumnsRect: Rectangle (%1, %2, %3, %4) outside planes of %5 x %6 and %7 x %8")
                       .arg(rect.left)
                       .arg(rect.top)
                       .arg(rect.right)
                       .arg(rect.bottom)
                       .arg(src.width)
                       .arg(src.height)
                       .arg(dst.width)
                       .arg(dst.height));
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    DenormalsOff denormalsOff;
    double c[3];
    ksGaussianCoefficients(std::max(sigma, 0.5f), c);
    KsScratchRows rows(3, 2 * rect.width());
    auto input = [&](int y) { return static_cast<const float*>(src.row(0, y) + rect.left); };
    verticalPasses(input, dst, rect.left, rect.right, rect.top, rect.bottom, c, historyIn(rows, 0));
}

void ksGaussianBlurPlanes(const KsPlanarRef& src, KsPlanarRef& dst, float sigma)
{
    const int n = std::min(src->planes, dst->planes);
    for (int p = 0; p < n; ++p) {
        const KsPlanarRef from = KsPlanarData::planeView(src, p);
        KsPlanarRef to = KsPlanarData::planeView(dst, p);
        ksGaussianBlurPlane(from, to, sigma);
    }
}

void ksGaussianBlurRows(const KsPlanarRef& srcRef, KsPlanarRef& dstRef, float sigma)
{
    const KsPlanarData& src = *srcRef;
    KsPlanarData& dst = *dstRef;
    checkSameSize(src, dst, "ksGaussianBlurRows");
    if (src.width <= 0)
        return;
    DenormalsOff denormalsOff;
    double c[3];
    ksGaussianCoefficients(std::max(sigma, 0.5f), c);
    KsScratchRows rows(1, src.width);
    for (int y = 0; y < src.height; ++y)
        ksGaussianRow(src.row(0, y), rows.row(0), dst.row(0, y), c, src.width);
}

void ksGaussianBlurColumns(const KsPlanarRef& src, KsPlanarRef& dst, float sigma)
{
    checkSameSize(*src, *dst, "ksGaussianBlurColumns");
    ksGaussianBlurColumnsRect(src, KsRect(0, 0, src->width, src->height), dst, sigma);
}

void ksGaussianBlurChunky(const KsChunkyRef& srcRef, KsChunkyRef& dstRef, float sigma)
{
    const KsChunkyData& src = *srcRef;
    KsChunkyData& dst = *dstRef;
    if (src.width != dst.width || src.height != dst.height)
        throw KsEx(QString("ksGaussianBlurChunky: Buffers of %1 x %2 and %3 x %4 differ in size")
                       .arg(src.width)
                       .arg(src.height)
                       .arg(dst.width)
                       .arg(dst.height));
    if (sigma < 0.5f) {
        ksBlurChunky3(srcRef, dstRef, 1.0f - 2.5f * (sigma * sigma * sigma));
        return;
    }
    const int w = src.width, h = src.height;
    if (w <= 0 || h <= 0)
        return;
    DenormalsOff denormalsOff;
    double c[3];
    ksGaussianCoefficients(sigma, c);
    // The filtered pixel row, the causal scratch, three history rows of
    // doubles (eight floats' room per pixel).
    KsScratchRows rows(5, 8 * w);
    KsPixel* filtered = reinterpret_cast<KsPixel*>(rows.row(0));
    KsPixel* causal = reinterpret_cast<KsPixel*>(rows.row(1));
    History history = historyIn(rows, 2);
    const int n = 4 * w;
    ksGaussianRowChunky(src.pixelAt(0, 0), causal, filtered, c, w);
    history.fill(&filtered->r, n);
    for (int y = 0; y < h; ++y) {
        if (y > 0)
            ksGaussianRowChunky(src.pixelAt(y, 0), causal, filtered, c, w);
        ksGaussianColumnStepChunky(filtered, history.p[0], history.p[1], history.p[2], c, dst.pixelAt(y, 0), w);
        history.rotate();
    }
    history.fill(&dst.pixelAt(h - 1, 0)->r, n);
    for (int y = h - 1; y >= 0; --y) {
        KsPixel* row = dst.pixelAt(y, 0);
        ksGaussianColumnStepChunky(row, history.p[0], history.p[1], history.p[2], c, row, w);
        history.rotate();
    }
}
