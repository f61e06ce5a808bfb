/*
 * Converts rows of R, G and B floats to an intensity and two squared colour ratios, and back. The
 * two plane functions at the end pass a row converter to convertPlanes, which checks the sizes and
 * calls it once per row. A row converter works through four samples at a time while the vector
 * path is on and leaves the tail to the one-sample body. The two bodies of each direction do the
 * same arithmetic in the same order, so a change to one belongs in the other too.
 */
#include "pixel/KsIntensityChroma.h"

#include "core/KsEx.h"
#include "core/KsFastSqrt.h"
#include "pixel/KsRowKernels.h"

#include <xmmintrin.h>

void ksToIntensityChroma4(const float* r, const float* g, const float* b, float* i, float* cr, float* cb)
{
    // All three inputs are loaded before the first store, which is what lets the outputs be the
    // input rows.
    const __m128 vr = _mm_loadu_ps(r), vg = _mm_loadu_ps(g), vb = _mm_loadu_ps(b);
    const __m128 s = _mm_add_ps(_mm_add_ps(vr, vg), vb);
    const __m128 scale = _mm_set1_ps(256.0f);
    // The floor keeps the reciprocal finite for black pixels: with R = G = B = 0 both ratios come
    // out as 0.
    const __m128 inv = ksFastReciprocal4(_mm_max_ps(s, _mm_set1_ps(1e-4f)));
    const __m128 qr = _mm_mul_ps(vr, inv), qb = _mm_mul_ps(vb, inv);
    const __m128 level = _mm_max_ps(_mm_mul_ps(s, _mm_set1_ps(1.0f / 768.0f)), _mm_setzero_ps());
    _mm_storeu_ps(i, _mm_mul_ps(scale, ksFastSqrt4(level)));
    _mm_storeu_ps(cr, _mm_mul_ps(scale, _mm_mul_ps(qr, qr)));
    _mm_storeu_ps(cb, _mm_mul_ps(scale, _mm_mul_ps(qb, qb)));
}

void ksToIntensityChroma1(const float* r, const float* g, const float* b, float* i, float* cr, float* cb)
{
    // R and B are copied because they are needed again after *i is written, which may be the same
    // address as *r.
    const float vr = *r, vb = *b;
    const float s = (vr + *g) + vb;
    const float inv = ksFastReciprocal(ksMaxf(s, 1e-4f));
    const float qr = vr * inv, qb = vb * inv;
    *i = 256.0f * ksFastSqrt(ksMaxf(s * (1.0f / 768.0f), 0.0f));
    *cr = 256.0f * (qr * qr);
    *cb = 256.0f * (qb * qb);
}

void ksToIntensityChromaRow(const float* r, const float* g, const float* b, float* i, float* cr, float* cb, int n)
{
    int x = 0;
    if (ksKernelPath() != KsKernelPath::Scalar)
        for (; x + 4 <= n; x += 4)
            ksToIntensityChroma4(r + x, g + x, b + x, i + x, cr + x, cb + x);
    // x carries on from the vector loop: with n = 10, that loop covers samples 0 to 7 and this one
    // 8 and 9.
    for (; x < n; ++x)
        ksToIntensityChroma1(r + x, g + x, b + x, i + x, cr + x, cb + x);
}

void ksFromIntensityChroma4(const float* i, const float* cr, const float* cb, float* r, float* g, float* b)
{
    const __m128 k = _mm_set1_ps(1.0f / 256.0f);
    const __m128 level = _mm_mul_ps(_mm_loadu_ps(i), k);
    // Undoes the square root of the forward step: I = 256 gives level 1 and s = 768.
    const __m128 s = _mm_mul_ps(_mm_mul_ps(level, level), _mm_set1_ps(768.0f));
    const __m128 vr = _mm_mul_ps(ksFastSqrt4(_mm_mul_ps(_mm_loadu_ps(cr), k)), s);
    const __m128 vb = _mm_mul_ps(ksFastSqrt4(_mm_mul_ps(_mm_loadu_ps(cb), k)), s);
    _mm_storeu_ps(r, vr);
    // Green is what red and blue leave of s, so the three add up to s whatever was done to cR and
    // cB. It turns negative when the two roots add up to more than 1.
    _mm_storeu_ps(g, _mm_sub_ps(_mm_sub_ps(s, vr), vb));
    _mm_storeu_ps(b, vb);
}

void ksFromIntensityChroma1(const float* i, const float* cr, const float* cb, float* r, float* g, float* b)
{
    const float level = *i * (1.0f / 256.0f);
    const float s = (level * level) * 768.0f;
    const float vr = ksFastSqrt(*cr * (1.0f / 256.0f)) * s;
    const float vb = ksFastSqrt(*cb * (1.0f / 256.0f)) * s;
    *r = vr;
    *g = (s - vr) - vb;
    *b = vb;
}

void ksFromIntensityChromaRow(const float* i, const float* cr, const float* cb, float* r, float* g, float* b, int n)
{
    int x = 0;
    if (ksKernelPath() != KsKernelPath::Scalar)
        for (; x + 4 <= n; x += 4)
            ksFromIntensityChroma4(i + x, cr + x, cb + x, r + x, g + x, b + x);
    for (; x < n; ++x)
        ksFromIntensityChroma1(i + x, cr + x, cb + x, r + x, g + x, b + x);
}

namespace {

template <void (*Row)(const float*, const float*, const float*, float*, float*, float*, int)>
void convertPlanes(const KsPlanarData& src, KsPlanarData& dst)
{
    // Planes beyond the third are allowed on either side and are left alone.
    if (src.planes < 3 || dst.planes < 3 || src.width != dst.width || src.height != dst.height)
        throw KsEx(QString("Intensity and chromaticity planes: Buffers of %1 x %2 x %3 and %4 x %5 x %6 differ")
                       .arg(src.planes)
                       .arg(src.width)
                       .arg(src.height)
                       .arg(dst.planes)
                       .arg(dst.width)
                       .arg(dst.height));
    for (int y = 0; y < src.height; ++y)
        Row(src.row(0, y), src.row(1, y), src.row(2, y), dst.row(0, y), dst.row(1, y), dst.row(2, y), src.width);
}

} // namespace

void ksToIntensityChroma(const KsPlanarRef& src, KsPlanarRef& dst) { convertPlanes<ksToIntensityChromaRow>(*src, *dst); }

void ksFromIntensityChroma(const KsPlanarRef& src, KsPlanarRef& dst)
{
    convertPlanes<ksFromIntensityChromaRow>(*src, *dst);
}
