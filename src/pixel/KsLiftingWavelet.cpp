/*
 * Runs the wavelet by splitting samples into an even and an odd half and letting each half correct
 * the other in turn. A step changes one half using only the other, so the inverse undoes it by
 * subtracting the same amount, with the steps in reverse order. In two dimensions the column steps
 * work on whole rows in a temporary plane through the row kernels, and the row steps use the 1-D
 * methods. The drivers list the region sizes of the levels and walk them forwards for the
 * transform and backwards for the inverse.
 */
#include "pixel/KsLiftingWavelet.h"

#include "core/KsAlignedMemory.h"
#include "core/KsEx.h"
#include "pixel/KsPlanarData.h"

#include <emmintrin.h>

#include <cstring>
#include <vector>

namespace {

// Four aligned scratch arrays with one element of headroom each side.
class Scratch
{
public:
    // The stride leaves four floats before and four after the m values of an array, so indices -1
    // and m, which the 1-D methods write as border copies, stay inside the block.
    explicit Scratch(int m)
        : m_stride(size_t(m) + 8)
        , m_block(static_cast<float*>(ksAlignedMalloc(4 * m_stride * sizeof(float))))
    {
        if (!m_block)
            throw KsEx(QStringLiteral("KsLiftingWavelet: out of memory for a row of %1").arg(2 * m));
    }
    ~Scratch() { ksAlignedFree(m_block); }
    // The destructor frees the block, so a copy would free it twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    float* array(int k) const { return m_block + size_t(k) * m_stride + 4; }

private:
    size_t m_stride;
    float* m_block;
};

// The sizes the forward drivers transform, level by level.
std::vector<int> halvings(int n, int levels)
{
    // For n = 13 and three levels this gives 13, 6, 3. The inverse builds the same list, as the
    // halved sizes alone cannot tell whether a sample was dropped.
    std::vector<int> sizes;
    for (int k = 0; k < levels; ++k) {
        sizes.push_back(n);
        n /= 2;
    }
    return sizes;
}

} // namespace

void ksLiftRow(float* out, const float* a, const float* b, float c, const float* d, int n)
{
    const __m128 vc = _mm_set1_ps(c);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // Both groups of four are computed before either is stored, and a result depends only on
        // its own index. That lets out be the same row as d, which the in-place lifting steps rely
        // on.
        const __m128 x0 = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)), vc), _mm_loadu_ps(d + i));
        const __m128 x1 =
            _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)), vc), _mm_loadu_ps(d + i + 4));
        _mm_storeu_ps(out + i, x0);
        _mm_storeu_ps(out + i + 4, x1);
    }
    // Takes what the groups of eight leave: for n = 13 the loop above does 8 and this one 5.
    for (; i < n; ++i)
        out[i] = (a[i] + b[i]) * c + d[i];
}

void ksLiftScaleRow(float* out, const float* a, const float* b, float c, const float* d, float s, int n)
{
    const __m128 vc = _mm_set1_ps(c);
    const __m128 vs = _mm_set1_ps(s);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 8; k += 4) {
            const __m128 sum = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(a + i + k), _mm_loadu_ps(b + i + k)), vc);
            _mm_storeu_ps(out + i + k, _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(d + i + k), vs)));
        }
    }
    for (; i < n; ++i)
        out[i] = (a[i] + b[i]) * c + d[i] * s;
}

void ksScaleRow(float* out, const float* in, float s, int n)
{
    const __m128 vs = _mm_set1_ps(s);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(in + i), vs));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_loadu_ps(in + i + 4), vs));
    }
    for (; i < n; ++i)
        out[i] = in[i] * s;
}

// ------------------------------------------------------------ 1-D

void KsCdf97Wavelet::forward1D(float* p, int n, float* e, float* o, float*, float*)
{
    const int m = n / 2;
    if (m < 1)
        return;
    // For odd n, 2 m is n - 1, so the last sample is neither read nor written.
    for (int i = 0; i < m; ++i) {
        e[i] = p[2 * i];
        o[i] = p[2 * i + 1];
    }
    // The last odd sample has no even neighbour to its right. Repeating e[m - 1] mirrors the row
    // about that odd sample; o[-1] = o[0] below does the same about the first even one.
    e[m] = e[m - 1];
    for (int i = 0; i < m; ++i)
        o[i] += Alpha * (e[i] + e[i + 1]);
    o[-1] = o[0];
    for (int i = 0; i < m; ++i)
        e[i] += Beta * (o[i - 1] + o[i]);
    // The step before changed e, so the border copy has to be taken again; the old one would break
    // the match with the inverse.
    e[m] = e[m - 1];
    for (int i = 0; i < m; ++i)
        o[i] += Gamma * (e[i] + e[i + 1]);
    o[-1] = o[0];
    for (int i = 0; i < m; ++i)
        e[i] += Delta * (o[i - 1] + o[i]);
    // A constant row of 1 shows the scaling: o becomes 1 - 1.5861343 * 2 = -2.17227, e becomes
    // 1.2301741, the Gamma step brings o back to about 0, and e * InvK is 1. Flat input thus keeps
    // its level in the low band and leaves the high band near zero.
    for (int i = 0; i < m; ++i) {
        p[i] = e[i] * InvK;
        p[m + i] = o[i] * K;
    }
}

void KsCdf97Wavelet::inverse1D(float* p, int n, float* e, float* o, float*, float*)
{
    const int m = n / 2;
    if (m < 1)
        return;
    for (int i = 0; i < m; ++i) {
        e[i] = p[i] * K;
        o[i] = p[m + i] * InvK;
    }
    // The forward pass ended by changing e from o, so o is already final here and its border copy
    // comes first. Each later copy must follow the step that restores its half, so that both
    // directions see equal neighbours.
    o[-1] = o[0];
    for (int i = 0; i < m; ++i)
        e[i] -= Delta * (o[i - 1] + o[i]);
    e[m] = e[m - 1];
    for (int i = 0; i < m; ++i)
        o[i] -= Gamma * (e[i] + e[i + 1]);
    o[-1] = o[0];
    for (int i = 0; i < m; ++i)
        e[i] -= Beta * (o[i - 1] + o[i]);
    e[m] = e[m - 1];
    for (int i = 0; i < m; ++i)
        o[i] -= Alpha * (e[i] + e[i + 1]);
    for (int i = 0; i < m; ++i) {
        p[2 * i] = e[i];
        p[2 * i + 1] = o[i];
    }
}

// ------------------------------------------------------------ 2-D

// Columns by lifting whole rows, then each row; an odd last row is left
// as it is.
void KsCdf97Wavelet::forward2D(KsPlanarData* plane, int w, int h)
{
    // The inverse makes the same test, so a level skipped on the way in is skipped on the way out.
    // At height 20 the levels are 20, 10 and 5 rows, and the third does nothing, its row
    // transforms included.
    if (h < 8 || w < 1)
        return;
    const int m = h / 2;
    // Even rows go to the top half of temp and odd rows to the bottom half, which is already the
    // final band layout.
    KsRefPtr<KsPlanarData> temp = KsPlanarData::createSinglePlane(w, 2 * m);
    auto src = [&](int y) { return plane->row(0, y); };
    auto lo = [&](int i) { return temp->row(0, i); };
    auto hi = [&](int i) { return temp->row(0, m + i); };
    const size_t bytes = size_t(w) * sizeof(float);
    for (int i = 0; i < m; ++i) {
        std::memcpy(lo(i), src(2 * i), bytes);
        std::memcpy(hi(i), src(2 * i + 1), bytes);
    }
    // Clamping the row index replaces the border copies of the 1-D form. Only hi rows are written
    // while only lo rows are read as neighbours, so the order of i does not matter.
    for (int i = 0; i < m; ++i)
        ksLiftRow(hi(i), lo(i), lo(i + 1 < m ? i + 1 : m - 1), Alpha, hi(i), w);
    for (int i = 0; i < m; ++i)
        ksLiftRow(lo(i), hi(i > 0 ? i - 1 : 0), hi(i), Beta, lo(i), w);
    for (int i = 0; i < m; ++i)
        ksLiftRow(hi(i), lo(i), lo(i + 1 < m ? i + 1 : m - 1), Gamma, hi(i), w);
    for (int i = 0; i < m; ++i)
        ksLiftRow(lo(i), hi(i > 0 ? i - 1 : 0), hi(i), Delta, lo(i), w);
    Scratch scratch(w / 2 + 1);
    for (int i = 0; i < m; ++i) {
        ksScaleRow(lo(i), lo(i), InvK, w);
        ksScaleRow(hi(i), hi(i), K, w);
    }
    for (int y = 0; y < 2 * m; ++y) {
        forward1D(temp->row(0, y), w, scratch.array(0), scratch.array(1), scratch.array(2), scratch.array(3));
        std::memcpy(src(y), temp->row(0, y), bytes);
    }
}

// Each row first, then the columns, with the unscaling fused into the
// first two lifting steps.
void KsCdf97Wavelet::inverse2D(KsPlanarData* plane, int w, int h)
{
    if (h < 8 || w < 1)
        return;
    const int m = h / 2;
    KsRefPtr<KsPlanarData> temp = KsPlanarData::createSinglePlane(w, 2 * m);
    auto src = [&](int y) { return plane->row(0, y); };
    auto lo = [&](int i) { return temp->row(0, i); };
    auto hi = [&](int i) { return temp->row(0, m + i); };
    const size_t bytes = size_t(w) * sizeof(float);
    Scratch scratch(w / 2 + 1);
    // The forward pass did the rows last, so they are undone first.
    for (int y = 0; y < 2 * m; ++y) {
        std::memcpy(temp->row(0, y), src(y), bytes);
        inverse1D(temp->row(0, y), w, scratch.array(0), scratch.array(1), scratch.array(2), scratch.array(3));
    }
    // The hi rows still carry their factor K here, so their weight is Delta / K rather than Delta,
    // while K unscales the lo row itself. The next step finds lo restored to its lifting scale and
    // unscales hi by InvK, so Gamma stays plain.
    for (int i = 0; i < m; ++i)
        ksLiftScaleRow(lo(i), hi(i > 0 ? i - 1 : 0), hi(i), -Delta / K, lo(i), K, w);
    for (int i = 0; i < m; ++i)
        ksLiftScaleRow(hi(i), lo(i), lo(i + 1 < m ? i + 1 : m - 1), -Gamma, hi(i), InvK, w);
    for (int i = 0; i < m; ++i)
        ksLiftRow(lo(i), hi(i > 0 ? i - 1 : 0), hi(i), -Beta, lo(i), w);
    for (int i = 0; i < m; ++i)
        ksLiftRow(hi(i), lo(i), lo(i + 1 < m ? i + 1 : m - 1), -Alpha, hi(i), w);
    for (int i = 0; i < m; ++i) {
        std::memcpy(src(2 * i), lo(i), bytes);
        std::memcpy(src(2 * i + 1), hi(i), bytes);
    }
}

// ------------------------------------------------------------ drivers

void KsLiftingWavelet::forwardLevels1D(float* row, int n, int levels)
{
    // Sized for the longest level; the shorter ones use the front of the same arrays.
    Scratch scratch(n / 2 + 1);
    for (int size : halvings(n, levels))
        forward1D(row, size, scratch.array(0), scratch.array(1), scratch.array(2), scratch.array(3));
}

void KsLiftingWavelet::inverseLevels1D(float* row, int n, int levels)
{
    Scratch scratch(n / 2 + 1);
    const std::vector<int> sizes = halvings(n, levels);
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it)
        inverse1D(row, *it, scratch.array(0), scratch.array(1), scratch.array(2), scratch.array(3));
}

void KsLiftingWavelet::forwardLevels(KsPlanarData* plane, int levels)
{
    const std::vector<int> widths = halvings(plane->width, levels);
    const std::vector<int> heights = halvings(plane->height, levels);
    for (size_t k = 0; k < widths.size(); ++k)
        forward2D(plane, widths[k], heights[k]);
}

void KsLiftingWavelet::inverseLevels(KsPlanarData* plane, int levels)
{
    const std::vector<int> widths = halvings(plane->width, levels);
    const std::vector<int> heights = halvings(plane->height, levels);
    // The index is unsigned, so it is tested before being decremented; this visits the smallest
    // region first and ends with level 0.
    for (size_t k = widths.size(); k-- > 0;)
        inverse2D(plane, widths[k], heights[k]);
}

void KsLiftingWavelet::forwardPlanes(const KsRefPtr<KsPlanarData>& data, int levels)
{
    // The 2-D methods address plane 0 only, so each plane is handed over as a view of its own.
    for (int p = 0; p < data->planes; ++p)
        forwardLevels(KsPlanarData::planeView(data, p).get(), levels);
}

void KsLiftingWavelet::inversePlanes(const KsRefPtr<KsPlanarData>& data, int levels)
{
    for (int p = 0; p < data->planes; ++p)
        inverseLevels(KsPlanarData::planeView(data, p).get(), levels);
}

// One level on a region the caller chooses. Undoing it takes the same w and h, since nothing about
// the region is stored.
void KsLiftingWavelet::forwardPlanesOnce(const KsRefPtr<KsPlanarData>& data, int w, int h)
{
    for (int p = 0; p < data->planes; ++p)
        forward2D(KsPlanarData::planeView(data, p).get(), w, h);
}

void KsLiftingWavelet::inversePlanesOnce(const KsRefPtr<KsPlanarData>& data, int w, int h)
{
    for (int p = 0; p < data->planes; ++p)
        inverse2D(KsPlanarData::planeView(data, p).get(), w, h);
}
