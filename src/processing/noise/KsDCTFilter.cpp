/*
 * Filters a plane strip by strip: filter and filterWithPilot both end in run, which gets its
 * transforms and tables from the derived class through virtual calls. Within a strip the order of
 * steps is fixed, because the buffer that held the coefficients is cleared and reused to gather
 * the weighted blocks. The free functions at the end do the per-block arithmetic, four floats at a
 * time with a scalar tail. Scratch memory belongs to a single call, and results are added to the
 * accumulator and weights, never assigned.
 */
#include "processing/noise/KsDCTFilter.h"

#include "core/KsAlignedFreeHolder.h"
#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"
#include "pixel/KsTransposeFloats.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

// Right and bottom are exclusive, so right may equal the width. An empty rectangle with left ==
// right passes, and run returns early for it.
bool holds(const KsPlanarData& p, const KsRect& r)
{
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= p.width &&
           r.bottom <= p.height;
}

KsEx outsideError(const KsRect& r)
{
    return KsEx(QString("KsDCTFilter: Rectangle (%1, %2, %3, %4) outside the planes")
                    .arg(r.left)
                    .arg(r.top)
                    .arg(r.right)
                    .arg(r.bottom));
}

// The strips and blocks of one call, carved out of one aligned block.
struct Scratch
{
    // Owns the whole block; the pointers below point into it and are not freed on their own.
    ksAlignedFreeHolder holder;
    float* strip = nullptr;      // S: the strip's coefficients, then its accumulator
    float* transposed = nullptr; // U: the strip transposed, one row per column
    float* pilot = nullptr;      // the pilot's strip, transposed
    float* columnWeights = nullptr;
    float* pilotRaw = nullptr;   // the pilot's strip before transposing
    float* block = nullptr;      // C
    float* inverted = nullptr;   // B
    float* pilotBlock = nullptr;

    Scratch(int n, int w, bool withPilot)
    {
        // Sizes count floats, and the products are formed in 64 bits. With n = 16 and w = 100 a
        // strip needs 1600 floats before rounding up.
        const size_t strip = ksAlignUp(uint64_t(n) * uint64_t(w));
        const size_t row = ksAlignUp(uint64_t(w));
        const size_t blk = ksAlignUp(uint64_t(n) * uint64_t(n));
        // Must agree with the take calls below (2 or 4 strips, 2 rows, 3 blocks), since take does
        // not check for the end of the block.
        const size_t total = strip * (withPilot ? 4 : 2) + row * 2 + blk * 3;
        holder.reset(ksAlignedMalloc(total * sizeof(float)));
        if (!holder.get())
            throw KsEx(QString("KsDCTFilter: No memory for the %1 x %2 strips").arg(n).arg(w));
        float* p = static_cast<float*>(holder.get());
        auto take = [&p](size_t count) {
            float* q = p;
            p += count;
            return q;
        };
        // The local strip is a size, so the member of the same name needs this->.
        this->strip = take(strip);
        transposed = take(strip);
        // Without a pilot both pointers stay null; run tests its pilot argument before using them.
        if (withPilot) {
            pilot = take(strip);
            pilotRaw = take(strip);
        }
        columnWeights = take(row);
        take(row);
        block = take(blk);
        inverted = take(blk);
        pilotBlock = take(blk);
    }
};

} // namespace

// The accumulating loop in run steps by four without a tail, so n * n has to be a multiple of 4.
KsDCTFilter::KsDCTFilter(int n) : m_n(n), m_count(n * n) {}

KsDCTFilter::~KsDCTFilter() = default;

void KsDCTFilter::setWeightMode(int mode)
{
    // Any other mode would leave the divisor a at 0 in run. The old mode stays in force when this
    // throws.
    if (mode < 0 || mode > 2)
        throw KsEx(QString("KsDCTFilter: Weight mode %1 is not 0, 1 or 2").arg(mode));
    m_weightMode = mode;
}

void KsDCTFilter::allocateTables(float*& activity, float*& threshold) const
{
    activity = static_cast<float*>(ksAlignedMalloc(size_t(m_count) * sizeof(float)));
    threshold = static_cast<float*>(ksAlignedMalloc(size_t(m_count) * sizeof(float)));
    // The derived constructor is still running, so its destructor would not free a table that was
    // obtained before the throw.
    if (!activity || !threshold) {
        ksAlignedFree(activity);
        ksAlignedFree(threshold);
        activity = threshold = nullptr;
        throw KsEx(QString("KsDCTFilter: No memory for the %1 x %1 tables").arg(m_n));
    }
    // The zero at DC keeps the block mean out of the activity and gives it a threshold of 0, so
    // shrinking leaves the mean practically unchanged.
    for (int i = 0; i < m_count; ++i)
        activity[i] = threshold[i] = i == 0 ? 0.0f : 1.0f;
}

void KsDCTFilter::runColumns(ColumnKernel quad, ColumnKernel single, const float* src, int srcStride, float* dst,
                             int dstStride, int count)
{
    // Ten columns run as 4 + 4 + 1 + 1; with a null quad all ten go through single.
    int c = 0;
    if (quad)
        for (; c + 4 <= count; c += 4)
            quad(src + c, srcStride, dst + c, dstStride);
    for (; c < count; ++c)
        single(src + c, srcStride, dst + c, dstStride);
}

void KsDCTFilter::filter(const KsPlanarRef& source, const KsRect& rect, const KsPlanarRef& noise,
                         KsPlanarRef& accumulator, KsPlanarRef& weights) const
{
    run(source, nullptr, rect, noise, accumulator, weights);
}

void KsDCTFilter::filterWithPilot(const KsPlanarRef& source, const KsPlanarRef& pilot, const KsRect& rect,
                                  const KsPlanarRef& noise, KsPlanarRef& accumulator, KsPlanarRef& weights) const
{
    // run checks the other four planes but not the pilot.
    if (!holds(*pilot, rect))
        throw outsideError(rect);
    run(source, &pilot, rect, noise, accumulator, weights);
}

void KsDCTFilter::run(const KsPlanarRef& source, const KsPlanarRef* pilot, const KsRect& rect,
                      const KsPlanarRef& noise, KsPlanarRef& accumulator, KsPlanarRef& weights) const
{
    if (!holds(*source, rect) || !holds(*noise, rect) || !holds(*accumulator, rect) || !holds(*weights, rect))
        throw outsideError(rect);
    const int n = m_n;
    const int x0 = rect.left, x1 = rect.right, y0 = rect.top, y1 = rect.bottom;
    const int w = x1 - x0;
    // The strip loop below has the same strict bound, so a height of n or less would visit no
    // strip; returning here saves the allocation.
    if (w <= 0 || y1 - y0 <= n)
        return;
    Scratch s(n, w, pilot != nullptr);
    const float* aw = activityWeights();
    const float* tw = thresholdWeights();
    float sum = 0.0f;
    for (int i = 0; i < m_count; ++i)
        sum += aw[i];
    // Turns the weighted sum in ksBlockActivity into a mean. With the default tables and n = 4 the
    // sum is 15 and m is 1/15; the 1e-10 covers an all-zero table.
    const float m = 1.0f / (1e-10f + sum);
    const int stripFloats = n * w;

    for (int y = y0; y < y1 - n; y += m_step) {
        forwardColumns(source->row(0, y) + x0, source->rowStride, s.strip, w, w);
        ksTransposeFloats(s.strip, s.transposed, w, n);
        if (pilot) {
            forwardColumns((*pilot)->row(0, y) + x0, (*pilot)->rowStride, s.pilotRaw, w, w);
            ksTransposeFloats(s.pilotRaw, s.pilot, w, n);
        }
        // The coefficients now live in the transposed copy, so the strip can become the
        // accumulator, laid out as w rows of n floats.
        std::memset(s.strip, 0, size_t(stripFloats) * sizeof(float));
        for (int i = 0; i < w; ++i)
            s.columnWeights[i] = 1e-10f;
        const float* noiseRow = noise->row(0, y);

        for (int x = x0; x < x1 - n; x += m_step) {
            const int j = x - x0;
            float* c = s.block;
            // Rows j to j + n - 1 of the transposed strip are the block's columns, so this column
            // transform is the horizontal half. With n = 8 and j = 3 it starts at float 24.
            forwardColumns(s.transposed + j * n, n, c, n, n);
            const float* p = c;
            if (pilot) {
                forwardColumns(s.pilot + j * n, n, s.pilotBlock, n, n);
                p = s.pilotBlock;
            }
            float a = 0.0f;
            // Mode 0 has to measure here, because the shrinking overwrites c in place; modes 1 and
            // 2 measure afterwards.
            if (m_weightMode == 0)
                a = ksBlockActivity(c, aw, m, m_count);
            ksShrinkCoefficients(c, p, tw, noiseRow[x] * m_thresholdScale, m_shrinkMode, m_count);
            if (m_weightMode == 2)
                a = ksSignificantCount(c, m_count);
            else if (m_weightMode == 1)
                a = ksBlockActivity(c, aw, m, m_count);
            const float h = m_weightScale / a;
            inverseColumns(c, n, s.inverted, n, n);
            // Rows of the transposed strip are n floats long, just like the block's, so the block
            // covers one contiguous run of n * n floats.
            float* acc = s.strip + j * n;
            const __m128 hv = _mm_set1_ps(h);
            for (int i = 0; i < m_count; i += 4)
                _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(hv, _mm_loadu_ps(s.inverted + i))));
            // One weight per column is enough, as a block spans all n rows of the strip.
            for (int i = 0; i < n; ++i)
                s.columnWeights[j + i] += h;
        }

        // The inverse transform is linear, so inverting the weighted sum once equals summing the
        // inverted blocks. The transposed buffer is free by now, since every block has read its
        // coefficients.
        ksTransposeFloats(s.strip, s.transposed, n, w);
        inverseColumns(s.transposed, w, s.strip, w, w);
        for (int r = 0; r < n; ++r) {
            float* acc = accumulator->row(0, y + r) + x0;
            float* wt = weights->row(0, y + r) + x0;
            const float* add = s.strip + r * w;
            for (int i = 0; i < w; ++i) {
                acc[i] += add[i];
                wt[i] += s.columnWeights[i];
            }
        }
    }
}

namespace {

// 1 / x by the reciprocal estimate refined by one Newton step.
inline __m128 reciprocal(__m128 x)
{
    // The step squares the relative error: for x = 4 an estimate of 0.2501 becomes 0.24999996.
    // Zero must not come in, as its estimate is infinite and the product turns into NaN.
    const __m128 r = _mm_rcp_ps(x);
    return _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(x, r)));
}

// -0.0f has only the sign bit set, and andnot clears that bit.
inline __m128 absolute(__m128 x) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), x); }

inline float horizontalSum(__m128 v)
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return (f[0] + f[1]) + (f[2] + f[3]);
}

} // namespace

float ksBlockActivity(const float* coefficients, const float* activityWeights, float m, int count)
{
    __m128 acc = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 a = absolute(_mm_loadu_ps(coefficients + i));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(activityWeights + i), _mm_mul_ps(_mm_mul_ps(a, a), a)));
    }
    float sum = horizontalSum(acc);
    for (; i < count; ++i) {
        const float a = std::fabs(coefficients[i]);
        sum += activityWeights[i] * a * a * a;
    }
    // The 0.01 keeps the divisor in run above zero for a flat block. With m = 1/15, unit weights
    // and a single AC coefficient of -2 the result is 0.01 + 8/15, about 0.543.
    return 0.01f + m * sum;
}

float ksSignificantCount(const float* coefficients, int count)
{
    const __m128 limit = _mm_set1_ps(1e-4f);
    __m128i k4 = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 above = _mm_cmpgt_ps(absolute(_mm_loadu_ps(coefficients + i)), limit);
        // A true comparison is all ones, which is -1 as an integer, so subtracting it counts up by
        // one.
        k4 = _mm_sub_epi32(k4, _mm_castps_si128(above));
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), k4);
    int k = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < count; ++i)
        k += std::fabs(coefficients[i]) > 1e-4f ? 1 : 0;
    // A block shrunk to nothing gives 0.004, hence a weight of 250 at scale 1; three survivors
    // give about 0.333. DC is counted like the others.
    return 0.004f + float(k);
}

// The threshold is compared with a squared coefficient. For w = 1 and t = 4, p = 3 gives gains of
// about 0.556, 0.692 and 1 in modes 0, 1 and 2; p = 1 gives 0, 0.2 and 0.
void ksShrinkCoefficients(float* c, const float* p, const float* w, float t, int mode, int count)
{
    const __m128 tv = _mm_set1_ps(t);
    const __m128 tiny = _mm_set1_ps(1e-8f);
    const __m128 zero = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 pv = _mm_loadu_ps(p + i);
        // The 1e-8 keeps e above zero, so mode 0 can divide by it even when the coefficient is 0.
        // Reading p before c is stored lets both be the same array.
        const __m128 e = _mm_add_ps(_mm_mul_ps(pv, pv), tiny);
        const __m128 ti = _mm_mul_ps(_mm_loadu_ps(w + i), tv);
        const __m128 cv = _mm_loadu_ps(c + i);
        __m128 out;
        if (mode == 2) {
            // Clears the lanes below the threshold; a coefficient with e equal to ti is kept.
            out = _mm_andnot_ps(_mm_cmplt_ps(e, ti), cv);
        } else if (mode == 1) {
            out = _mm_mul_ps(cv, _mm_max_ps(zero, _mm_mul_ps(e, reciprocal(_mm_add_ps(e, ti)))));
        } else {
            out = _mm_mul_ps(cv, _mm_max_ps(zero, _mm_mul_ps(_mm_sub_ps(e, ti), reciprocal(e))));
        }
        _mm_storeu_ps(c + i, out);
    }
    // Divides exactly where the lanes above use the refined estimate, so the last bits can differ.
    // Block sizes that are multiples of 4 never get here.
    for (; i < count; ++i) {
        const float e = p[i] * p[i] + 1e-8f;
        const float ti = w[i] * t;
        float g;
        if (mode == 2)
            g = e < ti ? 0.0f : 1.0f;
        else if (mode == 1)
            g = e / (e + ti);
        else
            g = (e - ti) / e;
        c[i] *= g > 0.0f ? g : 0.0f;
    }
}
