// The AVX2 form of the histogram's row binning: eight pixels at a time to
// their bins through gathers from the axis table, then each pixel's colour
// (four doubles) added to its bins. Compiled with -mavx2 -mfma; contraction
// stays off, so the axis values and the luminance are those of the SSE2
// form, and every bin's sums are taken in the same order.

#include "editor/KsHistogramBins.h"

#include "pixel/KsPixel.h"

#include <algorithm>

#include <immintrin.h>

namespace {

// The accumulator's parts: R dominant, R other, G dominant, G other, B
// dominant, B other, the luminance.
constexpr int kLuminancePart = 6;

struct Lanes8
{
    __m256 r, g, b;
};

Lanes8 load8(const KsPixel* p)
{
    __m128 q[8];
    for (int i = 0; i < 8; ++i)
        q[i] = _mm_loadu_ps(&p[i].r);
    _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
    _MM_TRANSPOSE4_PS(q[4], q[5], q[6], q[7]);
    return {_mm256_set_m128(q[4], q[0]), _mm256_set_m128(q[5], q[1]), _mm256_set_m128(q[6], q[2])};
}

// KsHistogramBins::RowTarget with the table's cell layout.
struct Target
{
    int n;
    float lo;
    float scale;
    const uint32_t* borders;
    const int32_t* cellStart;
    int* countedOnly;
    double* colours;
    int shift;
    int baseCell;
};

// Bins and flags of eight pixels, then their sums.
class RowBinner
{
public:
    explicit RowBinner(const Target& t)
        : m_t(t)
        , m_shift(t.shift)
        , m_baseCell(t.baseCell)
    {
    }

    void addEight(const KsPixel* p, int count)
    {
        const Lanes8 v = load8(p);
        // As KsPixel::luminance: (wR r + wG g) + wB b.
        const __m256 lum = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kKsLumaR), v.r), _mm256_mul_ps(_mm256_set1_ps(kKsLumaG), v.g)),
            _mm256_mul_ps(_mm256_set1_ps(kKsLumaB), v.b));
        alignas(32) int32_t bins[4][8];
        const __m256 channels[4] = {v.r, v.g, v.b, lum};
        for (int c = 0; c < 4; ++c)
            _mm256_store_si256(reinterpret_cast<__m256i*>(bins[c]), binsOf(channels[c]));
        // std::max(g, b) keeps g unless g < b: max(b, g) in lane terms.
        const int red = _mm256_movemask_ps(_mm256_cmp_ps(v.r, _mm256_max_ps(v.b, v.g), _CMP_GE_OQ));
        const int green = _mm256_movemask_ps(_mm256_cmp_ps(v.g, _mm256_max_ps(v.b, v.r), _CMP_GE_OQ));
        const int blue = _mm256_movemask_ps(_mm256_cmp_ps(v.b, _mm256_max_ps(v.g, v.r), _CMP_GE_OQ));
        const __m256 zero = _mm256_setzero_ps();
        const int pureRed = _mm256_movemask_ps(_mm256_and_ps(
            _mm256_cmp_ps(v.r, _mm256_set1_ps(254.0f), _CMP_GT_OQ),
            _mm256_and_ps(_mm256_cmp_ps(v.g, zero, _CMP_EQ_OQ), _mm256_cmp_ps(v.b, zero, _CMP_EQ_OQ))));
        for (int i = 0; i < count; ++i) {
            const int32_t index[4] = {bins[0][i], bins[1][i], bins[2][i], bins[3][i]};
            const int dominant = ((red >> i) & 1) | ((green >> i) & 1) << 1 | ((blue >> i) & 1) << 2;
            add(p[i], index, dominant, (pureRed >> i) & 1);
        }
    }

private:
    // (v - lo) scale clamped to 0 .. 1 (NaN to 0), to its bin: the bin at
    // the cell's start, then over the cell's borders.
    __m256i binsOf(__m256 v) const
    {
        const __m256 x = _mm256_min_ps(
            _mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(v, _mm256_set1_ps(m_t.lo)), _mm256_set1_ps(m_t.scale)),
                          _mm256_setzero_ps()),
            _mm256_set1_ps(1.0f));
        const __m256i bits = _mm256_castps_si256(x);
        const __m256i cell = _mm256_max_epi32(
            _mm256_sub_epi32(_mm256_srli_epi32(bits, m_shift), _mm256_set1_epi32(m_baseCell)), _mm256_setzero_si256());
        const int* borders = reinterpret_cast<const int*>(m_t.borders + 1);
        __m256i bin = _mm256_i32gather_epi32(m_t.cellStart, cell, 4);
        // Borders and bits are below 2^31, so signed compares order them.
        bin = _mm256_add_epi32(bin, pastBorder(bits, _mm256_i32gather_epi32(borders, bin, 4)));
        const __m256i more = pastBorder(bits, _mm256_i32gather_epi32(borders, bin, 4));
        if (!_mm256_testz_si256(more, more))
            bin = stepOver(bits, bin);
        return bin;
    }

    // 1 where bits >= border, else 0.
    static __m256i pastBorder(__m256i bits, __m256i border)
    {
        return _mm256_add_epi32(_mm256_cmpgt_epi32(border, bits), _mm256_set1_epi32(1));
    }

    // A cell with more than one border (many bins).
    __m256i stepOver(__m256i bits, __m256i bin) const
    {
        alignas(32) uint32_t b[8];
        alignas(32) int32_t k[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(b), bits);
        _mm256_store_si256(reinterpret_cast<__m256i*>(k), bin);
        for (int i = 0; i < 8; ++i) {
            while (b[i] >= m_t.borders[k[i] + 1])
                ++k[i];
        }
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(k));
    }

    // Each channel to its dominant or other part (a pure red pixel's G and
    // B only counted), the luminance to its part.
    void add(const KsPixel& p, const int32_t* index, int dominant, int pureRed)
    {
        // r, g, b, 1 as doubles (exact).
        const __m256d colour = _mm256_cvtps_pd(_mm_blend_ps(_mm_loadu_ps(&p.r), _mm_set1_ps(1.0f), 8));
        addColour(dominant & 1 ? 0 : 1, index[0], colour);
        for (int c = 1; c < 3; ++c) {
            if (pureRed)
                ++m_t.countedOnly[(c - 1) * m_t.n + index[c]];
            else
                addColour(2 * c + ((dominant >> c) & 1 ? 0 : 1), index[c], colour);
        }
        addColour(kLuminancePart, index[3], colour);
    }

    void addColour(int part, int bin, __m256d colour)
    {
        double* c = m_t.colours + 4 * (static_cast<size_t>(part) * static_cast<size_t>(m_t.n) + static_cast<size_t>(bin));
        _mm256_storeu_pd(c, _mm256_add_pd(_mm256_loadu_pd(c), colour));
    }

    const Target& m_t;
    int m_shift;
    int m_baseCell;
};

} // namespace

void KsHistogramBins::binRowAvx2(const RowTarget& target, const KsPixel* row, int width)
{
    const Target t{target.n,        target.lo,     target.scale,   target.borders, target.cellStart,
                   target.countedOnly, target.colours, kCellShift, static_cast<int>(kBaseCell)};
    RowBinner binner(t);
    int x = 0;
    for (; x + 8 <= width; x += 8)
        binner.addEight(row + x, 8);
    if (x < width) { // the row's last pixels, padded with black
        KsPixel eight[8];
        std::fill(eight, eight + 8, KsPixel(0.0f, 0.0f, 0.0f, 0.0f));
        std::copy(row + x, row + width, eight);
        binner.addEight(eight, width - x);
    }
}
