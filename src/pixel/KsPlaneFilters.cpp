/*
 * Smooths planes and pixel images with symmetric kernels of 3, 5, 7 or 9 taps, filtering the
 * columns first and then the rows. The templates take K, the taps on each side of the centre, and
 * K + 1 weights, centre first. Finished rows wait in a ring of scratch rows until no later row
 * needs the source rows they replace, so source and destination may be the same plane. The banded
 * form does the same on several bands at once, with the rows around each band copied beforehand.
 * Planes with fewer rows than taps aren't filtered at all, and rows with fewer samples than taps
 * get the column filter only.
 */
#include "pixel/KsPlaneFilters.h"

#include "core/KsParallelBands.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The fewest rows of a band of the banded filters.
constexpr int kLeastBandRows = 16;

// The Gaussian table, one row per scale 0.2 .. 2.0, weights centre first.
const KsSmoothKernel kSmoothKernels[19] = {
    {0.2f, 3, {0.987574875f, 0.00621256512f}},
    {0.3f, 3, {0.903835952f, 0.0480820164f}},
    {0.4f, 3, {0.788299799f, 0.105850093f}},
    {0.5f, 3, {0.684534013f, 0.157732993f}},
    {0.6f, 3, {0.602442384f, 0.198778808f}},
    {0.7f, 5, {0.52468878f, 0.221679777f, 0.0159758348f}},
    {0.8f, 5, {0.468397975f, 0.236101866f, 0.0296991486f}},
    {0.9f, 5, {0.423597962f, 0.242816225f, 0.0453847907f}},
    {1.0f, 5, {0.385650814f, 0.244785801f, 0.0623887889f}},
    {1.1f, 7, {0.351028234f, 0.23871924f, 0.0749519691f, 0.0108146593f}},
    {1.2f, 7, {0.324206442f, 0.233633682f, 0.0873569101f, 0.0169061907f}},
    {1.3f, 7, {0.301617891f, 0.227594584f, 0.0977399796f, 0.0238565002f}},
    {1.4f, 7, {0.28252387f, 0.22125183f, 0.106234998f, 0.0312512293f}},
    {1.5f, 9, {0.261824191f, 0.211356699f, 0.111165024f, 0.0380778275f, 0.00848834682f}},
    {1.6f, 9, {0.246551439f, 0.204082802f, 0.115734518f, 0.0449530818f, 0.0119538829f}},
    {1.7f, 9, {0.233225673f, 0.197141707f, 0.11905843f, 0.0513627194f, 0.0158242974f}},
    {1.8f, 9, {0.221568778f, 0.1906306f, 0.121402852f, 0.0572230034f, 0.0199591536f}},
    {1.9f, 9, {0.211346656f, 0.184594467f, 0.122992404f, 0.0625091568f, 0.0242306422f}},
    {2.0f, 9, {0.202360138f, 0.179043755f, 0.124009483f, 0.0672344267f, 0.0285322685f}},
};

// Filters a row that already holds k valid samples before and after it.
// Four samples per step, then one by one with the same operations.
template <int K>
void filterPadded(const float* s, float* d, int n, const float* w)
{
    __m128 wv[K + 1];
    for (int j = 0; j <= K; ++j)
        wv[j] = _mm_set1_ps(w[j]);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        // The two samples at equal distance are added before weighting, so each distance costs one
        // multiplication. With weights 0.5 and 0.25, the samples 2, 4, 10 give 0.5 * 4 + 0.25 * 12
        // = 5.
        __m128 acc = _mm_mul_ps(wv[0], _mm_loadu_ps(s + x));
        for (int j = 1; j <= K; ++j)
            acc = _mm_add_ps(acc, _mm_mul_ps(wv[j], _mm_add_ps(_mm_loadu_ps(s + x - j), _mm_loadu_ps(s + x + j))));
        _mm_storeu_ps(d + x, acc);
    }
    for (; x < n; ++x) {
        float acc = w[0] * s[x];
        for (int j = 1; j <= K; ++j)
            acc = acc + w[j] * (s[x - j] + s[x + j]);
        d[x] = acc;
    }
}

// Copies the row into `padded` (room for k samples on both sides), extends
// it (mirrored for three taps, replicated otherwise) and filters it into
// dst. Rows shorter than the filter are copied.
template <int K>
void filterRowWith(const float* src, float* dst, int n, const float* w, float* padded)
{
    if (n < 2 * K + 1) {
        if (src != dst && n > 0)
            std::memmove(dst, src, sizeof(float) * size_t(n));
        return;
    }
    // Callers that built the row in padded memory pass it as both src and padded, and the copy is
    // skipped. The margins are then written around src itself, which needs room for K samples on
    // each side.
    if (padded != src)
        std::memcpy(padded, src, sizeof(float) * size_t(n));
    if (K == 1)
        ksPadRowMirror(padded, K, n);
    else
        ksPadRowReplicate(padded, K, n);
    // dst must not be padded: samples left of x are read again after the results at those places
    // have been stored.
    filterPadded<K>(padded, dst, n, w);
}

// Supplies the padded row for callers that have none. Filtering from this copy is what allows src
// and dst to be the same row.
template <int K>
void filterRow(const float* src, float* dst, int n, const float* w)
{
    KsScratchRows scratch(1, n, K);
    filterRowWith<K>(src, dst, n, w, scratch.row(0));
}

// rows holds 2K + 1 pointers from top to bottom with the centre at rows[K]; for K = 2, rows 1 and
// 3 share w[1], and rows 0 and 4 share w[2].
template <int K>
void filterColumns(const float* const* rows, float* dst, int n, const float* w)
{
    __m128 wv[K + 1];
    for (int j = 0; j <= K; ++j)
        wv[j] = _mm_set1_ps(w[j]);
    const float* centre = rows[K];
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        __m128 acc = _mm_mul_ps(wv[0], _mm_loadu_ps(centre + x));
        for (int j = 1; j <= K; ++j)
            acc = _mm_add_ps(acc, _mm_mul_ps(wv[j], _mm_add_ps(_mm_loadu_ps(rows[K - j] + x),
                                                                 _mm_loadu_ps(rows[K + j] + x))));
        _mm_storeu_ps(dst + x, acc);
    }
    for (; x < n; ++x) {
        float acc = w[0] * centre[x];
        for (int j = 1; j <= K; ++j)
            acc = acc + w[j] * (rows[K - j][x] + rows[K + j][x]);
        dst[x] = acc;
    }
}

// Filtering in place reaches this with the same row on both sides, and then nothing is moved.
void copyPlane(const KsPlanarData& src, int sp, KsPlanarData& dst, int dp)
{
    for (int y = 0; y < src.height; ++y) {
        const float* s = src.row(sp, y);
        float* d = dst.row(dp, y);
        if (s != d)
            std::memmove(d, s, sizeof(float) * size_t(std::max(src.width, 0)));
    }
}

// Column filter, then row filter, row by row. Results wait in a ring of
// 2k + 1 rows and row y is stored only once row y + 2k is done, so the
// source rows that later rows still read are never overwritten.
template <int K>
void filterPlane(const KsPlanarData& src, int sp, KsPlanarData& dst, int dp, const float* w)
{
    const int W = src.width, H = src.height, span = 2 * K + 1;
    if (H < span || W <= 0) {
        copyPlane(src, sp, dst, dp);
        return;
    }
    // span rows form the ring and one more holds the column-filtered row. Each has a margin of K
    // samples, because the row filter pads that last row in place.
    KsScratchRows rows(span + 1, W, K);
    float* column = rows.row(span);
    const float* around[span];
    auto store = [&](int y) {
        std::memcpy(dst.row(dp, y), rows.row(y % span), sizeof(float) * size_t(W));
    };
    for (int y = 0; y < H; ++y) {
        // Past the top and bottom the edge row is repeated, for three taps too, although the row
        // filter mirrors in that case.
        for (int j = 0; j < span; ++j)
            around[j] = src.rowClamped(sp, y - K + j);
        filterColumns<K>(around, column, W, w);
        float* result = rows.row(y % span);
        if (W < span)
            std::memcpy(result, column, sizeof(float) * size_t(W));
        else
            filterRowWith<K>(column, result, W, w, column);
        // Row y - 2K has to leave now because row y + 1 takes its slot: with K = 2, rows 0 and 5
        // both use slot 0. By then no later row reads source row y - 2K, as row y + 1 starts at y
        // + 1 - K.
        if (y >= 2 * K)
            store(y - 2 * K);
    }
    // Empties the ring of the last 2K rows: with H = 5 and K = 2 the loop has stored row 0, and
    // rows 1 to 4 follow here.
    for (int y = std::max(0, H - 2 * K); y < H; ++y)
        store(y);
}

// The same in place over one plane, in bands of rows on the band helpers.
// A band reads the K rows on either side of it as they were before any
// band started, from copies taken first; inside a band the ring keeps the
// rows it still reads, as above. Every row thus comes out as the one pass
// gives it.
template <int K>
void filterPlaneInBands(KsPlanarData& plane, int p, const float* w)
{
    const int W = plane.width, H = plane.height, span = 2 * K + 1;
    // The filter works in place, so returning leaves the plane just as copyPlane would.
    if (H < span || W <= 0)
        return;
    // Band b covers the rows limits[b] to limits[b + 1] - 1, so there is one limit more than there
    // are bands.
    const std::vector<int> limits = ksBandLimits(H, kLeastBandRows);
    const size_t bands = limits.size() - 1;
    // Per band the rows first - K .. first - 1 and end .. end + K - 1 that
    // lie in the plane, as they are now.
    std::vector<std::vector<float>> edges(bands);
    // All copies must be taken before the first band starts, since a band overwrites rows that its
    // neighbours need.
    for (size_t b = 0; b < bands; ++b) {
        std::vector<float>& copy = edges[b];
        copy.resize(size_t(2 * K) * size_t(W));
        for (int j = 0; j < 2 * K; ++j) {
            // The first K slots hold the rows above the band, the next K those below: for K = 2
            // and a band of rows 16 to 31, the slots hold 14, 15, 32 and 33.
            const int row = j < K ? limits[b] - K + j : limits[b + 1] + j - K;
            // Slots for rows outside the plane stay zero and are never read, because rowAt clamps
            // the row first.
            if (row >= 0 && row < H)
                std::memcpy(copy.data() + size_t(j) * size_t(W), plane.row(p, row), sizeof(float) * size_t(W));
        }
    }
    // The function refers to edges, limits and w by reference, so all bands have to be finished
    // before this call returns.
    ksParallelBands(limits, [&](int band, int first, int end) {
        const float* copy = edges[size_t(band)].data();
        const auto rowAt = [&](int y) -> const float* {
            const int row = std::clamp(y, 0, H - 1);
            // Row first - 1 maps to slot K - 1 and row end to slot K. Rows inside the band are
            // read live, which works because the ring delays their replacement.
            if (row < first)
                return copy + size_t(row - first + K) * size_t(W);
            if (row >= end)
                return copy + size_t(row - end + K) * size_t(W);
            return plane.row(p, row);
        };
        // Each band has its own ring, so bands running at the same time share no scratch memory.
        KsScratchRows rows(span + 1, W, K);
        float* column = rows.row(span);
        const float* around[span];
        auto store = [&](int y) { std::memcpy(plane.row(p, y), rows.row(y % span), sizeof(float) * size_t(W)); };
        for (int y = first; y < end; ++y) {
            for (int j = 0; j < span; ++j)
                around[j] = rowAt(y - K + j);
            filterColumns<K>(around, column, W, w);
            float* result = rows.row(y % span);
            if (W < span)
                std::memcpy(result, column, sizeof(float) * size_t(W));
            else
                filterRowWith<K>(column, result, W, w, column);
            // Counted from first, not from 0: this ring holds no row from before the band.
            if (y - first >= 2 * K)
                store(y - 2 * K);
        }
        // The max matters for a band of fewer than 2K rows, where end - 2K would reach into the
        // band above and store rows this ring never held.
        for (int y = std::max(first, end - 2 * K); y < end; ++y)
            store(y);
    });
}

// Turns a length known only at run time into the template's K. w must hold (length + 1) / 2
// weights; any length other than 3, 5 or 7 is run as 9.
void filterPlaneByLength(int length, const KsPlanarData& src, int sp, KsPlanarData& dst, int dp, const float* w)
{
    switch (length) {
    case 3: filterPlane<1>(src, sp, dst, dp, w); break;
    case 5: filterPlane<2>(src, sp, dst, dp, w); break;
    case 7: filterPlane<3>(src, sp, dst, dp, w); break;
    default: filterPlane<4>(src, sp, dst, dp, w); break;
    }
}

// Lets the all-plane forms stop at the smaller plane count, leaving further planes of the
// destination untouched.
int commonPlanes(const KsPlanarData& a, const KsPlanarData& b) { return std::min(a.planes, b.planes); }

} // namespace

// The row forms take 2, 3, 4 and 5 weights respectively and allocate a scratch row on each call.
void ksFilterRow3(const float* src, float* dst, int n, const float* w) { filterRow<1>(src, dst, n, w); }
void ksFilterRow5(const float* src, float* dst, int n, const float* w) { filterRow<2>(src, dst, n, w); }
void ksFilterRow7(const float* src, float* dst, int n, const float* w) { filterRow<3>(src, dst, n, w); }
void ksFilterRow9(const float* src, float* dst, int n, const float* w) { filterRow<4>(src, dst, n, w); }

void ksFilterColumns3(const float* const* rows, float* dst, int n, const float* w) { filterColumns<1>(rows, dst, n, w); }
void ksFilterColumns5(const float* const* rows, float* dst, int n, const float* w) { filterColumns<2>(rows, dst, n, w); }
void ksFilterColumns7(const float* const* rows, float* dst, int n, const float* w) { filterColumns<3>(rows, dst, n, w); }
void ksFilterColumns9(const float* const* rows, float* dst, int n, const float* w) { filterColumns<4>(rows, dst, n, w); }

void ksFilterPlane3(const KsPlanarRef& src, KsPlanarRef& dst, const float* w) { filterPlane<1>(*src, 0, *dst, 0, w); }
void ksFilterPlane5(const KsPlanarRef& src, KsPlanarRef& dst, const float* w) { filterPlane<2>(*src, 0, *dst, 0, w); }
void ksFilterPlane7(const KsPlanarRef& src, KsPlanarRef& dst, const float* w) { filterPlane<3>(*src, 0, *dst, 0, w); }
void ksFilterPlane9(const KsPlanarRef& src, KsPlanarRef& dst, const float* w) { filterPlane<4>(*src, 0, *dst, 0, w); }

void ksBlurPlane3(const KsPlanarRef& src, int srcPlane, KsPlanarRef& dst, int dstPlane, float x)
{
    // The weights add up to 1 for any x, so flat areas keep their level; x = 0.5 gives 0.25, 0.5,
    // 0.25 and x = 1 changes nothing.
    const float w[2] = {x, (1.0f - x) * 0.5f};
    filterPlane<1>(*src, srcPlane, *dst, dstPlane, w);
}

void ksBlurPlane3(const KsPlanarRef& src, KsPlanarRef& dst, float x) { ksBlurPlane3(src, 0, dst, 0, x); }

void ksBlurAllPlanes3(const KsPlanarRef& src, KsPlanarRef& dst, float x)
{
    for (int p = 0; p < commonPlanes(*src, *dst); ++p)
        ksBlurPlane3(src, p, dst, p, x);
}

void ksBlurPlane5(const KsPlanarRef& src, int srcPlane, KsPlanarRef& dst, int dstPlane, float a)
{
    // The sum is a + 2 * 0.25 + 2 * (0.25 - a / 2) = 1 for any a. With a = 0.375 the outer weight
    // is 0.0625, which makes the taps 1, 4, 6, 4, 1 sixteenths; above a = 0.5 the outer weights
    // turn negative.
    const float w[3] = {a, 0.25f, 0.25f - a * 0.5f};
    filterPlane<2>(*src, srcPlane, *dst, dstPlane, w);
}

void ksBlurPlane5(const KsPlanarRef& src, KsPlanarRef& dst, float a) { ksBlurPlane5(src, 0, dst, 0, a); }

// Computes a single row of what ksBlurPlane5 gives, without filtering the whole plane. dst should
// lie outside src: the neighbouring rows still need row y unfiltered, and the plain copies use
// memcpy, which forbids overlap.
void ksBlurPlane5Row(const KsPlanarData& src, int plane, int y, float a, float* dst)
{
    const int W = src.width;
    if (W <= 0)
        return;
    // As in the plane form: a plane of fewer rows than taps stays as it
    // is, a row shorter than the filter keeps its column-filtered values.
    if (src.height < 5) {
        std::memcpy(dst, src.row(plane, y), sizeof(float) * size_t(W));
        return;
    }
    const float w[3] = {a, 0.25f, 0.25f - a * 0.5f};
    KsScratchRows rows(1, W, 2);
    float* column = rows.row(0);
    const float* around[5];
    for (int j = 0; j < 5; ++j)
        around[j] = src.rowClamped(plane, y - 2 + j);
    // Passing column as both source and padded row uses the two-sample margins reserved in rows,
    // so the row filter makes no second copy.
    filterColumns<2>(around, column, W, w);
    if (W < 5)
        std::memcpy(dst, column, sizeof(float) * size_t(W));
    else
        filterRowWith<2>(column, dst, W, w, column);
}

// Must keep the weights of ksBlurPlane5, so that both forms give the same plane.
void ksBlurPlane5InBands(KsPlanarRef& planes, int plane, float a)
{
    const float w[3] = {a, 0.25f, 0.25f - a * 0.5f};
    filterPlaneInBands<2>(*planes, plane, w);
}

void ksBlurAllPlanes5(const KsPlanarRef& src, KsPlanarRef& dst, float a)
{
    for (int p = 0; p < commonPlanes(*src, *dst); ++p)
        ksBlurPlane5(src, p, dst, p, a);
}

// Picks the nearest table entry in steps of 0.1: 1.24 gives 10.4 + 0.5, floor 10, the entry for
// 1.2. A scale above 2 uses the last entry, and one below 0.2 still smooths a little with the
// first. The second clamp keeps the index in the table whatever the rounding does.
const KsSmoothKernel& ksSmoothKernelFor(float scale)
{
    const float s = ksClampf(scale, 0.2f, 2.0f);
    const int index = ksFloorToInt((s - 0.2f) / 0.1f + 0.5f);
    return kSmoothKernels[std::clamp(index, 0, 18)];
}

void ksSmoothPlaneAt(const KsPlanarRef& src, int srcPlane, KsPlanarRef& dst, int dstPlane, float scale)
{
    const KsSmoothKernel& k = ksSmoothKernelFor(scale);
    filterPlaneByLength(k.length, *src, srcPlane, *dst, dstPlane, k.weights);
}

void ksSmoothPlanes(const KsPlanarRef& src, KsPlanarRef& dst, float scale) { ksSmoothPlaneAt(src, 0, dst, 0, scale); }

void ksSmoothAllPlanes(const KsPlanarRef& src, KsPlanarRef& dst, float scale)
{
    for (int p = 0; p < commonPlanes(*src, *dst); ++p)
        ksSmoothPlaneAt(src, p, dst, p, scale);
}

namespace {

// Reads four floats starting at r, so a KsPixel must be four adjacent floats with r first;
// unaligned loads allow any pixel address.
inline __m128 loadPixel(const KsPixel& p) { return _mm_loadu_ps(&p.r); }
inline void storePixel(KsPixel& p, __m128 v) { _mm_storeu_ps(&p.r, v); }

// A pixel row extended by one mirrored pixel at each end.
void filterChunkyPadded(const KsPixel* s, KsPixel* d, int count, const float* w)
{
    // Both paths do the same arithmetic on all four channels, alpha included. d must not be s,
    // because s[x - 1] is read after d[x - 1] is written.
    if (ksKernelPath() == KsKernelPath::Scalar) {
        for (int x = 0; x < count; ++x) {
            const float* a = &s[x - 1].r;
            const float* c = &s[x].r;
            const float* b = &s[x + 1].r;
            float* out = &d[x].r;
            for (int k = 0; k < 4; ++k)
                out[k] = w[0] * c[k] + w[1] * (a[k] + b[k]);
        }
        return;
    }
    const __m128 w0 = _mm_set1_ps(w[0]), w1 = _mm_set1_ps(w[1]);
    for (int x = 0; x < count; ++x)
        storePixel(d[x], _mm_add_ps(_mm_mul_ps(w0, loadPixel(s[x])),
                                    _mm_mul_ps(w1, _mm_add_ps(loadPixel(s[x - 1]), loadPixel(s[x + 1])))));
}

// The pixel counterpart of filterRowWith for three taps: padded needs one pixel of room at each
// end, and passing it as src saves the copy.
void filterChunkyRowWith(const KsPixel* src, KsPixel* dst, int count, const float* w, KsPixel* padded)
{
    if (count < 3) {
        if (src != dst && count > 0)
            std::memmove(dst, src, sizeof(KsPixel) * size_t(count));
        return;
    }
    if (padded != src)
        std::memcpy(padded, src, sizeof(KsPixel) * size_t(count));
    // The end pixel isn't repeated: for pixels a, b, c, d the row becomes b, a, b, c, d, c.
    padded[-1] = padded[1];
    padded[count] = padded[count - 2];
    filterChunkyPadded(padded, dst, count, w);
}

KsPixel* pixelRow(const KsScratchRows& rows, int i) { return reinterpret_cast<KsPixel*>(rows.row(i)); }

} // namespace

void ksFilterChunkyRow3(const KsPixel* src, KsPixel* dst, int count, const float* w)
{
    // Sizes are in floats, four to a pixel, so the margin of 4 is the one pixel that the mirroring
    // writes at each end.
    KsScratchRows scratch(1, 4 * count, 4);
    filterChunkyRowWith(src, dst, count, w, pixelRow(scratch, 0));
}

// rows holds the rows above, at and below the result, in that order; pixel x reads only pixels x
// of them.
void ksFilterChunkyColumns3(const KsPixel* const* rows, KsPixel* dst, int count, const float* w)
{
    const __m128 w0 = _mm_set1_ps(w[0]), w1 = _mm_set1_ps(w[1]);
    for (int x = 0; x < count; ++x)
        storePixel(dst[x], _mm_add_ps(_mm_mul_ps(w0, loadPixel(rows[1][x])),
                                      _mm_mul_ps(w1, _mm_add_ps(loadPixel(rows[0][x]), loadPixel(rows[2][x])))));
}

void ksFilterChunky3(const KsChunkyRef& source, KsChunkyRef& destination, const float* w)
{
    const KsChunkyData& src = *source;
    KsChunkyData& dst = *destination;
    const int W = src.width, H = src.height;
    // As in filterPlane, too few rows means a plain copy; pixels already in place aren't moved.
    if (H < 3 || W <= 0) {
        for (int y = 0; y < H; ++y)
            if (src.pixelAt(y, 0) != dst.pixelAt(y, 0))
                std::memmove(dst.pixelAt(y, 0), src.pixelAt(y, 0), sizeof(KsPixel) * size_t(std::max(W, 0)));
        return;
    }
    // Three ring rows and, as row 3, the column-filtered row.
    KsScratchRows rows(4, 4 * W, 4);
    KsPixel* column = pixelRow(rows, 3);
    auto store = [&](int y) { std::memcpy(dst.pixelAt(y, 0), pixelRow(rows, y % 3), sizeof(KsPixel) * size_t(W)); };
    for (int y = 0; y < H; ++y) {
        const KsPixel* around[3] = {src.rowClamped(y - 1), src.pixelAt(y, 0), src.rowClamped(y + 1)};
        ksFilterChunkyColumns3(around, column, W, w);
        filterChunkyRowWith(column, pixelRow(rows, y % 3), W, w, column);
        // Row y - 2 leaves before row y + 1 takes its slot in the ring of three.
        if (y >= 2)
            store(y - 2);
    }
    // The loop has stored rows up to H - 3; H is at least 3 here, so both remaining rows exist and
    // still sit in the ring.
    store(H - 2);
    store(H - 1);
}

void ksBlurChunky3(const KsChunkyRef& src, KsChunkyRef& dst, float x)
{
    const float w[2] = {x, (1.0f - x) * 0.5f};
    ksFilterChunky3(src, dst, w);
}
