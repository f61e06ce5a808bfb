/*
 * Turns a symmetric kernel into normalised taps and halves images with them. Halving is separable:
 * source rows are first narrowed into a temporary buffer, whose columns are then combined into the
 * destination. The taps for this are built once per filter, on first use, and shared by the chunky
 * and planar paths. Geometry is checked before pixels are read, so the loops themselves carry no
 * bounds tests.
 */
#include "pixel/KsLinearFilter.h"

#include "core/KsEx.h"
#include "core/KsProcessorInfo.h"
#include "pixel/KsRowKernels.h"

#include <emmintrin.h>
#include <vector>

namespace {

// One halved chunky pixel from n pixels at p, stride apart, per channel:
// the weighted sum, then the bounds. With clamp the result lies in
// [lo, max(0, hi)] of its inputs; without it only below by min(0, lo), so
// non-negative input never gives a negative result.
void combineChunkyScalar(const KsPixel* p, ptrdiff_t stride, const float* taps, int n, bool clamp, KsPixel* out)
{
    const float* first = &p->r;
    float sum[4], lo[4], hi[4];
    for (int c = 0; c < 4; ++c) {
        sum[c] = 0.0f;
        lo[c] = hi[c] = first[c];
    }
    for (int k = 0; k < n; ++k) {
        const float* s = &p[k * stride].r;
        for (int c = 0; c < 4; ++c) {
            sum[c] = sum[c] + taps[k] * s[c];
            lo[c] = ksMinf(lo[c], s[c]);
            hi[c] = ksMaxf(hi[c], s[c]);
        }
    }
    float* o = &out->r;
    // Negative taps can push the sum past its inputs. For inputs from 0.2 to 0.8, a sum of 0.83
    // becomes 0.8 with clamp and stays 0.83 without; a sum of -0.05 becomes 0.2 with clamp and 0
    // without.
    for (int c = 0; c < 4; ++c)
        o[c] = clamp ? ksMinf(ksMaxf(sum[c], lo[c]), ksMaxf(0.0f, hi[c])) : ksMaxf(sum[c], ksMinf(0.0f, lo[c]));
}

// The same sum and bounds with one vector lane per channel. Either form may be picked at run time,
// so a change to the bounds belongs in both.
void combineChunkySse2(const KsPixel* p, ptrdiff_t stride, const float* taps, int n, bool clamp, KsPixel* out)
{
    __m128 sum = _mm_setzero_ps();
    __m128 lo = _mm_loadu_ps(&p->r);
    __m128 hi = lo;
    for (int k = 0; k < n; ++k) {
        const __m128 s = _mm_loadu_ps(&p[k * stride].r);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(taps[k]), s));
        lo = _mm_min_ps(lo, s);
        hi = _mm_max_ps(hi, s);
    }
    const __m128 zero = _mm_setzero_ps();
    const __m128 r = clamp ? _mm_min_ps(_mm_max_ps(sum, lo), _mm_max_ps(zero, hi)) : _mm_max_ps(sum, _mm_min_ps(zero, lo));
    _mm_storeu_ps(&out->r, r);
}

// No bounds are applied here, so the clamp setting has no effect on planar halving.
float combinePlanar(const float* p, ptrdiff_t stride, const float* taps, int n)
{
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        sum = sum + taps[k] * p[k * stride];
    return sum;
}

struct HalvingGeometry
{
    int m;
    int outWidth;
    int outHeight;
};

// The source must hold the stretched kernel's reach around the rectangle
// and the output must fit the destination.
HalvingGeometry checkHalving(int m, const KsRect& rect, int sourceWidth, int sourceHeight, int destWidth,
                             int destHeight, const KsPoint& offset)
{
    // An odd extent loses its last column or row: a width of 7 gives 3. A negative extent counts
    // as empty, and empty results return before the margin tests, so they never throw.
    const HalvingGeometry g{m, std::max(rect.width(), 0) / 2, std::max(rect.height(), 0) / 2};
    if (g.outWidth == 0 || g.outHeight == 0)
        return g;
    // The last output column reads up to left + 2 outWidth + m - 2. With m = 4, left = 3 and width
    // 10 the reads run from 0 to 15, so the source must be at least 16 wide. Vertically a full m
    // rows are needed on both sides, because the first pass filters all of them.
    const bool sourceOk = rect.left - m + 1 >= 0 && rect.left + 2 * g.outWidth + m - 2 < sourceWidth &&
                          rect.top - m >= 0 && rect.bottom + m <= sourceHeight;
    if (!sourceOk)
        throw KsEx(QString("KsResampler: The source lacks %1 pixels of margin around the rectangle").arg(m));
    const bool destOk = offset.x >= 0 && offset.y >= 0 && offset.x + g.outWidth <= destWidth &&
                        offset.y + g.outHeight <= destHeight;
    if (!destOk)
        throw KsEx("KsResampler: The halved rectangle does not fit the destination");
    return g;
}

} // namespace

int KsLinearFilter::tapCount(float scale) const
{
    // This is the count on one side of the centre, half of what buildTaps writes. A support of 2
    // at scale 0.5 gives 4.
    return scale >= 1.0f ? support() : ksTruncToInt(float(support()) / scale);
}

int KsLinearFilter::buildTaps(float phase, float scale, float* out) const
{
    const int m = ksTruncToInt(float(support()) / scale);
    // Fills outwards from the centre pair. At phase 0.5, scale 0.5 and m = 4 the kernel is taken
    // at distances 0.25, 0.75, 1.25 and 1.75 on each side. The array out must have room for 2 m
    // floats.
    for (int i = 0; i < m; ++i) {
        out[m - 1 - i] = kernel((-phase - float(i)) * scale);
        out[m + i] = kernel((float(i + 1) - phase) * scale);
    }
    float sum = 0.0f;
    for (int k = 0; k < 2 * m; ++k)
        sum += out[k];
    // Samples of a kernel need not add up to 1; dividing by their sum keeps flat areas at their
    // level.
    const float inv = 1.0f / sum;
    for (int k = 0; k < 2 * m; ++k)
        out[k] *= inv;
    return 2 * m;
}

void KsLinearFilter::buildHalvingTaps() const
{
    // Tested before building, because buildTaps writes into a fixed array without knowing its
    // size. The limit of 64 allows a support of up to 16.
    if (2 * tapCount(0.5f) > kMaxHalvingTaps)
        throw KsEx("KsLinearFilter: Kernel too wide for halving");
    m_tapCount = buildTaps(0.5f, 0.5f, m_halvingTaps);
    m_tapsBuilt = true;
}

const float* KsLinearFilter::halvingTaps(int* count) const
{
    // Threads that arrive during the first build wait for it. If the build throws, the flag stays
    // unset and the next call tries again. Once built, the taps no longer follow changes in what
    // kernel returns.
    std::call_once(m_tapsOnce, [this] { buildHalvingTaps(); });
    if (count)
        *count = m_tapCount;
    return m_halvingTaps;
}

void KsLinearFilter::halveChunky(const KsRefPtr<KsChunkyData>& source, const KsRect& rect,
                                 const KsRefPtr<KsChunkyData>& destination, const KsPoint& offset) const
{
    int n = 0;
    const float* taps = halvingTaps(&n);
    const KsChunkyData& src = *source;
    KsChunkyData& dst = *destination;
    const HalvingGeometry g = checkHalving(n / 2, rect, src.width, src.height, dst.width, dst.height, offset);
    if (g.outWidth == 0 || g.outHeight == 0)
        return;
    const int a = tapCount(0.5f);
    const int tempStride = g.outWidth + 1;
    // Rows above and below the rectangle are narrowed too, since the vertical pass reaches into
    // them. The destination is written only after the whole first pass, when the source is no
    // longer read.
    const int tempRows = rect.height() + 2 * a;
    std::vector<KsPixel> temp(size_t(tempStride) * tempRows);
    auto combine = ksCpuFeatures().sse2 ? combineChunkySse2 : combineChunkyScalar;

    for (int r = 0; r < tempRows; ++r) {
        // Output j lies midway between source columns left + 2 j and left + 2 j + 1, and its taps
        // begin m - 1 samples before the first of these.
        const KsPixel* row = src.data + size_t(rect.top - a + r) * src.rowStride + (rect.left - g.m + 1);
        KsPixel* out = temp.data() + size_t(r) * tempStride;
        for (int j = 0; j < g.outWidth; ++j)
            combine(row + 2 * j, 1, taps, n, m_clamp, out + j);
    }
    for (int i = 0; i < g.outHeight; ++i) {
        // Row a of temp corresponds to rect.top. With a = m = 4, output row 0 combines temp rows 1
        // to 8, that is source rows top - 3 to top + 4; stepping by tempStride walks down one
        // column.
        const KsPixel* column = temp.data() + size_t(a - g.m + 1 + 2 * i) * tempStride;
        KsPixel* out = dst.data + size_t(offset.y + i) * dst.rowStride + offset.x;
        for (int j = 0; j < g.outWidth; ++j)
            combine(column + j, tempStride, taps, n, m_clamp, out + j);
    }
}

// Follows the two passes and the geometry of halveChunky, one float per sample.
void KsLinearFilter::halvePlane(const KsPlanarData& src, int plane, const KsRect& rect, KsPlanarData& dst,
                                const KsPoint& offset) const
{
    int n = 0;
    const float* taps = halvingTaps(&n);
    const HalvingGeometry g = checkHalving(n / 2, rect, src.width, src.height, dst.width, dst.height, offset);
    if (g.outWidth == 0 || g.outHeight == 0)
        return;
    const int a = tapCount(0.5f);
    const int tempStride = g.outWidth + 1;
    const int tempRows = rect.height() + 2 * a;
    std::vector<float> temp(size_t(tempStride) * tempRows);
    for (int r = 0; r < tempRows; ++r) {
        const float* row = src.row(plane, rect.top - a + r) + (rect.left - g.m + 1);
        float* out = temp.data() + size_t(r) * tempStride;
        for (int j = 0; j < g.outWidth; ++j)
            out[j] = combinePlanar(row + 2 * j, 1, taps, n);
    }
    for (int i = 0; i < g.outHeight; ++i) {
        const float* column = temp.data() + size_t(a - g.m + 1 + 2 * i) * tempStride;
        float* out = dst.row(plane, offset.y + i) + offset.x;
        for (int j = 0; j < g.outWidth; ++j)
            out[j] = combinePlanar(column + j, tempStride, taps, n);
    }
}

void KsLinearFilter::halvePlanar(const KsRefPtr<KsPlanarData>& source, const KsRect& rect,
                                 const KsRefPtr<KsPlanarData>& destination, const KsPoint& offset) const
{
    halvePlane(*source, 0, rect, *destination, offset);
}

void KsLinearFilter::halvePlanes(const KsRefPtr<KsPlanarData>& source, const KsRect& rect,
                                 const KsRefPtr<KsPlanarData>& destination, const KsPoint& offset) const
{
    // Checked before the first plane, so a mismatch leaves the destination untouched. Surplus
    // destination planes are not written.
    if (destination->planes < source->planes)
        throw KsEx(QString("KsResampler: Destination has %1 planes for %2")
                       .arg(destination->planes).arg(source->planes));
    for (int p = 0; p < source->planes; ++p)
        halvePlane(*source, p, rect, *destination, offset);
}
