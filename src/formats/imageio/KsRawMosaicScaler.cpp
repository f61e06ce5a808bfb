/*
 * Turns the decoder's photosites into four planes of black-subtracted 16-bit values and gathers,
 * on the way, each plane's maximum and the green sums of blocks of 64 x 64 cells. Rows are split
 * into bands that run on several threads; each band collects its own totals and merges them under
 * a lock at its end. One scaling loop serves both outputs through a small target type that stores
 * either floats or interleaved tile cells. The channel maxima and the green gain are meaningful
 * only after all rows have been scaled, each of them once.
 */
#include "formats/imageio/KsRawMosaicScaler.h"

#include "core/KsBandHelpers.h"
#include "core/KsEx.h"
#include "core/KsParallelBands.h"
#include "core/KsStatus.h"
#include "formats/parsers/KsLibRawDecoder.h"
#include "numerics/KsRegress.h"
#include "pixel/KsPlanarData.h"

#include <QString>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace
{
// Besides being the unit of the green statistics, this bounds the length of a run, which
// scaleRun's 32-bit sums rely on.
constexpr int kBlock = 64;
constexpr int kPieces = 4;

// The two photosite rows of one cell row: slot q is photosite (2y + q / 2,
// 2x + q % 2) of cell x, which goes to plane[q] with that plane's black,
// range (white - black) and factor.
struct CellRow
{
    const uint16_t* in[2];
    int plane[4];
    uint16_t black[4];
    uint16_t range[4];
    uint16_t k[4];
};

// What a run of cells adds up: the planes' maxima and the sums of the two
// green planes.
struct RunTotals
{
    uint16_t maxima[4];
    uint64_t green[2];
};

inline uint16_t scaleSample(uint16_t v, uint16_t black, uint16_t range, uint16_t k)
{
    // With black 512, range 15871 and factor 4, a sample of 600 gives 88 * 4 = 352, one of 200
    // gives 0, and anything from 16383 up gives 63484.
    const uint16_t above = v > black ? uint16_t(v - black) : uint16_t(0);
    return uint16_t(std::min(above, range) * k);
}

// Splits eight photosite pairs into the first and the second of each.
inline void deinterleave(const uint16_t* in, __m128i& first, __m128i& second)
{
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    // Samples 0 1 2 3 4 5 6 7 become 0 2 1 3 4 6 5 7 within the halves, then 0 2 4 6 1 3 5 7 by
    // pairs, so the low half holds the first of each pair and the high half the second.
    x = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0)),
                          _MM_SHUFFLE(3, 1, 2, 0));
    y = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(y, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0)),
                          _MM_SHUFFLE(3, 1, 2, 0));
    first = _mm_unpacklo_epi64(x, y);
    second = _mm_unpackhi_epi64(x, y);
}

// The stored value of eight samples, unsigned 16-bit throughout: the
// saturating subtraction clamps at black, the subtraction of what lies
// beyond the range clamps at white, and the product stays below 65536.
inline __m128i scaleVector(__m128i v, __m128i black, __m128i range, __m128i k)
{
    __m128i d = _mm_subs_epu16(v, black);
    d = _mm_sub_epi16(d, _mm_subs_epu16(d, range));
    return _mm_mullo_epi16(d, k);
}

// SSE2 has no maximum for unsigned 16-bit lanes. The saturating difference is zero unless a is
// larger: 9 and 5 give 5 + 4 = 9, 3 and 5 give 5 + 0 = 5.
inline __m128i maxVector(__m128i a, __m128i b) { return _mm_add_epi16(b, _mm_subs_epu16(a, b)); }

// Cells x .. x + n - 1 of a cell row, eight at a time, then one at a time.
template <typename Target>
void scaleRun(const CellRow& row, int x, int n, Target& target, RunTotals& totals)
{
    __m128i black[4], range[4], k[4], maxima[4], sums[2];
    for (int q = 0; q < 4; ++q) {
        // The intrinsic takes a signed short; values above 32767 keep their bits, and the
        // arithmetic in scaleVector treats them as unsigned.
        black[q] = _mm_set1_epi16(short(row.black[q]));
        range[q] = _mm_set1_epi16(short(row.range[q]));
        k[q] = _mm_set1_epi16(short(row.k[q]));
        maxima[q] = _mm_setzero_si128();
    }
    sums[0] = sums[1] = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i in[4], planes[4];
        deinterleave(row.in[0] + 2 * (x + i), in[0], in[1]);
        deinterleave(row.in[1] + 2 * (x + i), in[2], in[3]);
        // Slots are put in plane order here. The slots must name four different planes, which
        // patternFor has checked, or an entry of planes would stay unset.
        for (int q = 0; q < 4; ++q)
            planes[row.plane[q]] = scaleVector(in[q], black[q], range[q], k[q]);
        for (int p = 0; p < 4; ++p)
            maxima[p] = maxVector(planes[p], maxima[p]);
        // Planes 1 and 2 are the greens. Each 32-bit lane takes two samples a step, so a run of 64
        // cells adds at most 16 * 65535 = 1048560 to it, far from overflowing.
        for (int g = 0; g < 2; ++g)
            sums[g] = _mm_add_epi32(sums[g], _mm_add_epi32(_mm_unpacklo_epi16(planes[1 + g], zero),
                                                           _mm_unpackhi_epi16(planes[1 + g], zero)));
        target.store8(x + i, planes);
    }
    alignas(16) uint16_t lanes[8];
    for (int p = 0; p < 4; ++p) {
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), maxima[p]);
        for (uint16_t lane : lanes)
            totals.maxima[p] = std::max(totals.maxima[p], lane);
    }
    for (int g = 0; g < 2; ++g) {
        alignas(16) uint32_t parts[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(parts), sums[g]);
        totals.green[g] += uint64_t(parts[0]) + parts[1] + parts[2] + parts[3];
    }
    // The up to seven cells left over go through the scalar form, which must give the same values
    // as the vectors, or the result would depend on where runs are cut.
    for (; i < n; ++i) {
        uint16_t planes[4];
        for (int q = 0; q < 4; ++q)
            planes[row.plane[q]] =
                scaleSample(row.in[q / 2][2 * (x + i) + q % 2], row.black[q], row.range[q], row.k[q]);
        for (int p = 0; p < 4; ++p)
            totals.maxima[p] = std::max(totals.maxima[p], planes[p]);
        totals.green[0] += planes[1];
        totals.green[1] += planes[2];
        target.store1(x + i, planes);
    }
}

// The four float planes at one cell row.
struct PlanesTarget
{
    float* rows[4];

    void store8(int x, const __m128i planes[4])
    {
        const __m128i zero = _mm_setzero_si128();
        for (int p = 0; p < 4; ++p) {
            // Interleaving with zero widens to 32 bits without a sign, so 65535 stays positive and
            // converts to float exactly.
            _mm_storeu_ps(rows[p] + x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(planes[p], zero)));
            _mm_storeu_ps(rows[p] + x + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(planes[p], zero)));
        }
    }
    void store1(int x, const uint16_t planes[4])
    {
        for (int p = 0; p < 4; ++p)
            rows[p][x] = float(planes[p]);
    }
};

// Runs scale over rows y0 .. y1 - 1 cut into up to kPieces pieces of
// whole green block rows, on the band helpers beside the calling thread;
// a failure of any piece is rethrown once all have ended.
void inPieces(int y0, int y1, const std::function<void(int, int)>& scale)
{
    const int pieces = std::min(kPieces, KsBandHelpers::maxHelpers() + 1);
    // The share of each piece is rounded up to whole blocks: 256 rows for four threads give 64
    // each, 300 rows give 75 and so 128, which makes three pieces. Starting on a block edge, no
    // two pieces then add to the same block row.
    const int piece = std::max(kBlock, ((y1 - y0 + pieces - 1) / pieces + kBlock - 1) / kBlock * kBlock);
    std::vector<int> limits{y0};
    for (int a = y0 + piece; a < y1; a += piece)
        limits.push_back(a);
    limits.push_back(y1);
    ksParallelBands(limits, [&scale](int, int a, int b) { scale(a, b); });
}

// One tile row: four 16-bit channels a cell, one per plane; cells from x0.
struct TileRowTarget
{
    uint16_t* cells;
    int x0;

    void store8(int x, const __m128i planes[4])
    {
        // A transposition in two steps: first planes 0 with 1 and 2 with 3 by sample, then those
        // pairs together, so that each 128-bit store holds two complete cells of four channels.
        const __m128i low01 = _mm_unpacklo_epi16(planes[0], planes[1]);
        const __m128i high01 = _mm_unpackhi_epi16(planes[0], planes[1]);
        const __m128i low23 = _mm_unpacklo_epi16(planes[2], planes[3]);
        const __m128i high23 = _mm_unpackhi_epi16(planes[2], planes[3]);
        auto* out = reinterpret_cast<__m128i*>(cells + size_t(x - x0) * 4);
        _mm_storeu_si128(out, _mm_unpacklo_epi32(low01, low23));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(low01, low23));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(high01, high23));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(high01, high23));
    }
    void store1(int x, const uint16_t planes[4])
    {
        for (int p = 0; p < 4; ++p)
            cells[size_t(x - x0) * 4 + size_t(p)] = planes[p];
    }
};
} // namespace

// What one call gathers before it is merged: the maxima and the green
// sums of the block rows its cell rows touch.
struct KsRawMosaicScaler::Totals
{
    uint16_t maxima[4] = {0, 0, 0, 0};
    int firstBlockRow = 0;
    int blockRows = 0;
    std::vector<uint64_t> greenSums[2];

    // Rows 100 to 199 touch block rows 1 to 3, so three rows of sums are held; an empty range
    // holds none.
    Totals(int y0, int y1, int blocksAcross)
        : firstBlockRow(y0 / kBlock), blockRows(y1 > y0 ? (y1 - 1) / kBlock - y0 / kBlock + 1 : 0)
    {
        for (auto& sums : greenSums)
            sums.assign(size_t(blockRows) * size_t(blocksAcross), 0);
    }
};

// A cell is 2 x 2 photosites, so an odd last row or column is dropped. Block counts round up: 3000
// cells across make 47 blocks, the last one 56 wide.
KsRawMosaicScaler::KsRawMosaicScaler(const KsLibRawDecoder& decoder, const KsCFAPattern& pattern,
                                     const uint16_t black[4], uint16_t white)
    : m_decoder(decoder), m_pattern(pattern), m_white(white), m_width(decoder.width() / 2),
      m_height(decoder.height() / 2), m_blocksAcross((m_width + kBlock - 1) / kBlock),
      m_blocksDown((m_height + kBlock - 1) / kBlock)
{
    for (int p = 0; p < 4; ++p) {
        if (white <= black[p])
            throw KsEx(QStringLiteral("Can't decompress raw file: white level %1 is not above black level %2")
                           .arg(white)
                           .arg(black[p]));
        m_black[p] = black[p];
        // The division rounds down, so range times factor cannot exceed 65535. White 16383 over
        // black 512 gives 65535 / 15871 = 4 and a top value of 63484. The test above also keeps
        // the divisor from being zero.
        m_k[p] = uint16_t(65535 / (white - black[p]));
    }
    for (auto& sums : m_greenSums)
        sums.assign(size_t(m_blocksAcross) * size_t(m_blocksDown), 0);
}

void KsRawMosaicScaler::merge(const Totals& totals)
{
    // Bands end at different times on different threads; this is the one place where they write
    // shared totals, so the scaling itself needs no lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int p = 0; p < 4; ++p)
        m_maxima[p] = std::max(m_maxima[p], totals.maxima[p]);
    // A band's sums start at its own first block row and are shifted to their place in the whole
    // mosaic.
    const size_t offset = size_t(totals.firstBlockRow) * size_t(m_blocksAcross);
    for (int g = 0; g < 2; ++g)
        for (size_t i = 0; i < totals.greenSums[g].size(); ++i)
            m_greenSums[g][offset + i] += totals.greenSums[g][i];
}

// Both photosite rows of cell row y, cells x0 .. x1 - 1, cut at the green
// blocks' edges.
template <typename Target>
void KsRawMosaicScaler::scaleCells(int y, int x0, int x1, const uint16_t* const in[2], Target& target, Totals& totals)
{
    CellRow row;
    for (int q = 0; q < 4; ++q) {
        // The row is that of the whole mosaic, so a four-row pattern gives odd cell rows their own
        // plane order.
        const int p = m_pattern.planeAt(2 * y + q / 2, q % 2);
        row.plane[q] = p;
        row.black[q] = m_black[p];
        row.range[q] = uint16_t(m_white - m_black[p]);
        row.k[q] = m_k[p];
    }
    row.in[0] = in[0];
    row.in[1] = in[1];
    const size_t blockRow = size_t(y / kBlock - totals.firstBlockRow) * size_t(m_blocksAcross);
    for (int x = x0; x < x1;) {
        // Cells 100 to 255 are cut into runs ending at 128, 192 and 256, so that each run belongs
        // to one green block. Where a tile edge splits a block, both parts add to the same sum.
        const int next = std::min(x1, (x / kBlock + 1) * kBlock);
        RunTotals run{{0, 0, 0, 0}, {0, 0}};
        scaleRun(row, x, next - x, target, run);
        for (int p = 0; p < 4; ++p)
            totals.maxima[p] = std::max(totals.maxima[p], run.maxima[p]);
        totals.greenSums[0][blockRow + size_t(x / kBlock)] += run.green[0];
        totals.greenSums[1][blockRow + size_t(x / kBlock)] += run.green[1];
        x = next;
    }
}

void KsRawMosaicScaler::scaleIntoPlanes(KsPlanarData& planes, int y0, int y1)
{
    inPieces(std::max(y0, 0), std::min(y1, m_height), [&](int a, int b) { scalePlanesRows(planes, a, b); });
}

// The maxima and green sums of bands merge by max and integer sums, so
// any split of the rows gives the same totals.
bool KsRawMosaicScaler::scaleIntoTileRows(const std::vector<uint16_t* const*>& rows, int tileCount, int tileWidth,
                                          int tileHeight, const KsStatus* status)
{
    // Limited to what the given tile rows can hold, so that the index into rows below stays in
    // range.
    const int h = std::min(m_height, int(rows.size()) * tileHeight);
    std::atomic<bool> skipped{false};
    ksParallelBands(h, kBlock, [&](int y0, int y1) {
        // Each band looks once, before it starts. A band already running finishes, and the call
        // returns false only if some band was really left out.
        if (status && status->isCancelled()) {
            skipped = true;
            return;
        }
        for (int y = y0; y < y1;) {
            // A band may cross a tile edge. With tiles 100 high, band 64 to 127 is done as 64 to
            // 99 in tile row 0 and 100 to 127 in tile row 1.
            const int row = y / tileHeight, next = std::min(y1, (row + 1) * tileHeight);
            scaleTileRows(rows[size_t(row)], tileCount, tileWidth, row * tileHeight, y, next);
            y = next;
        }
    });
    return !skipped;
}

void KsRawMosaicScaler::scalePlanesRows(KsPlanarData& planes, int y0, int y1)
{
    Totals totals(y0, y1, m_blocksAcross);
    // Both photosite rows of a cell are needed at once, so scratch holds two, one in each half.
    // When the decoder reads in place it is not used and stays empty.
    std::vector<uint16_t> scratch(m_decoder.readsInPlace() ? 0 : 2 * size_t(m_decoder.width()));
    for (int y = y0; y < y1; ++y) {
        const uint16_t* in[2] = {m_decoder.sampleRow(2 * y, scratch.data()),
                                 m_decoder.sampleRow(2 * y + 1, scratch.data() + scratch.size() / 2)};
        PlanesTarget target{{planes.row(0, y), planes.row(1, y), planes.row(2, y), planes.row(3, y)}};
        scaleCells(y, 0, m_width, in, target, totals);
    }
    merge(totals);
}

void KsRawMosaicScaler::scaleTileRows(uint16_t* const* tiles, int tileCount, int tileWidth, int bandTop, int y0,
                                      int y1)
{
    Totals totals(y0, y1, m_blocksAcross);
    std::vector<uint16_t> scratch(m_decoder.readsInPlace() ? 0 : 2 * size_t(m_decoder.width()));
    for (int y = y0; y < y1; ++y) {
        const uint16_t* in[2] = {m_decoder.sampleRow(2 * y, scratch.data()),
                                 m_decoder.sampleRow(2 * y + 1, scratch.data() + scratch.size() / 2)};
        for (int t = 0; t < tileCount; ++t) {
            const int x0 = t * tileWidth, x1 = std::min(x0 + tileWidth, m_width);
            // The last tile can reach past the mosaic, and cells beyond its width are not written.
            // Cells of a null tile are skipped, so they count neither in the maxima nor in the
            // green sums.
            if (!tiles[t] || x1 <= x0)
                continue;
            // Tile rows are tileWidth cells apart, even where fewer cells are filled.
            TileRowTarget target{tiles[t] + size_t(y - bandTop) * size_t(tileWidth) * 4, x0};
            scaleCells(y, x0, x1, in, target, totals);
        }
    }
    merge(totals);
}

void KsRawMosaicScaler::channelMaxima(float maxima[4]) const
{
    // The raw raster's tile scale: 65535 is 256.
    const float scale = 256.0f / 65535.0f;
    maxima[0] = float(m_maxima[0]) * scale;
    // The two greens share one channel, so the larger maximum stands for both. A stored 63484
    // becomes about 248 on this scale.
    maxima[1] = float(std::max(m_maxima[1], m_maxima[2])) * scale;
    maxima[2] = float(m_maxima[3]) * scale;
    maxima[3] = 256.0f;
}

float KsRawMosaicScaler::greenGain() const
{
    // The gain compares two green planes, which only pattern type 0 has; an empty mosaic has no
    // blocks to fit.
    if (m_pattern.type != 0 || m_width == 0 || m_height == 0)
        return 1.0f;
    KsRegress regress(1, 1, m_blocksAcross * m_blocksDown);
    for (int by = 0; by < m_blocksDown; ++by)
        for (int bx = 0; bx < m_blocksAcross; ++bx) {
            const size_t block = size_t(by) * size_t(m_blocksAcross) + size_t(bx);
            // Blocks at the right and bottom edges are smaller, and dividing by their real cell
            // count keeps their means comparable. The floor of 1e-6 keeps an all-black block above
            // zero.
            const int rows = std::min(kBlock, m_height - by * kBlock);
            const int columns = std::min(kBlock, m_width - bx * kBlock);
            const double n = double(rows) * double(columns);
            regress.addRow();
            *regress.x(0) = float(std::max(double(m_greenSums[0][block]) / n, 1e-6));
            *regress.y(0) = float(std::max(double(m_greenSums[1][block]) / n, 1e-6));
        }
    // Absolute errors let a few odd blocks pull the fit less than squared ones would.
    regress.setErrorFunc(std::make_unique<KsRegress::AbsErrorFunc>());
    regress.fit();
    // The single coefficient maps G1 block means to G2 block means: a second green that reads 2 %
    // higher throughout gives about 1.02.
    return regress.coefficients()[0];
}
