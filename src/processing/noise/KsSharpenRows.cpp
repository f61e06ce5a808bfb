/*
 * Supplies the arithmetic steps of a ratio-based sharpener: a thresholded division, a clamp to a
 * band around a reference, a limit to the neighbours' range and the choice of blur. The ratio and
 * clamp plane forms compare the sizes, then run their row form over plane 0. Those row forms load
 * a group of samples before storing to the same columns, so output and input may share a buffer.
 * The neighbour limit also needs samples it has already overwritten in that case, so it works from
 * copies of the source rows.
 */
#include "processing/noise/KsSharpenRows.h"

#include "core/KsEx.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsRecursiveGaussian.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace {

void checkSizes(const KsPlanarData& a, const KsPlanarData& b, const KsPlanarData& c, const char* what)
{
    if (a.width != b.width || a.height != b.height || a.width != c.width || a.height != c.height)
        throw KsEx(QString("%1: The planes differ in size").arg(what));
}

} // namespace

void ksRatioRow(const float* num, const float* den, float threshold, float* out, int count)
{
    const __m128 t = _mm_set1_ps(threshold);
    const __m128 two = _mm_set1_ps(2.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 d = _mm_loadu_ps(den + i);
        const __m128 mask = _mm_cmpgt_ps(d, t);
        // Lanes at or below the threshold, and NaN lanes, divide by 1 here, so no zero reaches the
        // reciprocal; the mask then clears their result to 0.
        const __m128 safe = _mm_or_ps(_mm_and_ps(mask, d), _mm_andnot_ps(mask, _mm_set1_ps(1.0f)));
        __m128 r = _mm_rcp_ps(safe);
        // If r has relative error e, r * (2 - d * r) has error e squared, which takes about 12
        // good bits to nearly full float precision. The tail divides exactly, so its last bits may
        // differ.
        r = _mm_mul_ps(r, _mm_sub_ps(two, _mm_mul_ps(safe, r)));
        _mm_storeu_ps(out + i, _mm_and_ps(mask, _mm_mul_ps(_mm_loadu_ps(num + i), r)));
    }
    for (; i < count; ++i)
        out[i] = den[i] > threshold ? num[i] / den[i] : 0.0f;
}

void ksRatioPlane(const KsPlanarRef& num, const KsPlanarRef& den, float threshold, KsPlanarRef& out)
{
    checkSizes(*num, *den, *out, "ksRatioPlane");
    for (int y = 0; y < num->height; ++y)
        ksRatioRow(num->row(0, y), den->row(0, y), threshold, out->row(0, y), num->width);
}

void ksClampRatioRow(const float* value, const float* ref, float low, float high, float* out, int count)
{
    const __m128 lo = _mm_set1_ps(low), hi = _mm_set1_ps(high);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 r = _mm_loadu_ps(ref + i);
        // The lower bound goes first, so the upper one wins where a negative ref makes them cross.
        // With ref 100 and limits 0.9 and 1.1, 120 becomes 110.
        const __m128 v = _mm_max_ps(_mm_loadu_ps(value + i), _mm_mul_ps(lo, r));
        _mm_storeu_ps(out + i, _mm_min_ps(v, _mm_mul_ps(hi, r)));
    }
    for (; i < count; ++i)
        out[i] = std::min(std::max(value[i], low * ref[i]), high * ref[i]);
}

void ksClampRatioPlane(const KsPlanarRef& value, const KsPlanarRef& ref, float low, float high, KsPlanarRef& out)
{
    checkSizes(*value, *ref, *out, "ksClampRatioPlane");
    for (int y = 0; y < value->height; ++y)
        ksClampRatioRow(value->row(0, y), ref->row(0, y), low, high, out->row(0, y), value->width);
}

void ksClampToNeighboursPlane(const KsPlanarRef& in, KsPlanarRef& out)
{
    checkSizes(*in, *out, *out, "ksClampToNeighboursPlane");
    const int w = in->width, h = in->height;
    if (w <= 0 || h <= 0)
        return;
    // Three source rows kept aside, so that out may be in.
    KsScratchRows rows(3, w);
    const size_t bytes = size_t(w) * sizeof(float);
    std::memcpy(rows.row(0), in->row(0, 0), bytes);
    if (h > 1)
        std::memcpy(rows.row(1), in->row(0, 1), bytes);
    if (out.get() != in.get())
        std::memcpy(out->row(0, 0), rows.row(0), bytes);
    // Source row y sits in slot y % 3. Loading row y + 1 replaces row y - 2, and it happens before
    // the output reaches that row.
    for (int y = 1; y < h - 1; ++y) {
        const float* above = rows.row((y - 1) % 3);
        const float* here = rows.row(y % 3);
        float* below = rows.row((y + 1) % 3);
        std::memcpy(below, in->row(0, y + 1), bytes);
        float* d = out->row(0, y);
        d[0] = here[0];
        for (int x = 1; x < w - 1; ++x) {
            // The centre sample is left out of the range, so a lone 90 among neighbours of 10 to
            // 20 is cut to 20.
            float lo = std::min({above[x - 1], above[x], above[x + 1], here[x - 1], here[x + 1], below[x - 1],
                                 below[x], below[x + 1]});
            float hi = std::max({above[x - 1], above[x], above[x + 1], here[x - 1], here[x + 1], below[x - 1],
                                 below[x], below[x + 1]});
            d[x] = std::min(hi, std::max(lo, here[x]));
        }
        if (w > 1)
            d[w - 1] = here[w - 1];
    }
    if (h > 1 && out.get() != in.get())
        std::memcpy(out->row(0, h - 1), rows.row((h - 1) % 3), bytes);
}

void ksBlurAuto(const KsPlanarRef& in, KsPlanarRef& out, float sigma)
{
    if (sigma <= 2.0f)
        ksSmoothPlanes(in, out, sigma);
    else
        ksGaussianBlurPlane(in, out, sigma);
}
