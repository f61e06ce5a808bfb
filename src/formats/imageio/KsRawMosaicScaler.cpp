#include "formats/imageio/KsRawMosaicScaler.h"

#include "core/KsEx.h"
#include "formats/imageio/KsLibRawDecoder.h"
#include "numerics/KsRegress.h"
#include "pixel/KsPlanarData.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace
{
constexpr int kBlock = 64;

struct PlaneScale
{
    uint16_t black;
    uint16_t k;
};

// Scales n photosite pairs of one row: in[2i] into a[i * step], in[2i + 1]
// into b[i * step]. Keeps each side's maximum and adds up each side's
// stored values (n is at most one block, so the sums fit 32 bits).
template <typename T>
inline void scalePairs(const uint16_t* in, int n, uint16_t white, PlaneScale pa, PlaneScale pb, T* a, T* b,
                       ptrdiff_t step, uint16_t& maxA, uint16_t& maxB, uint32_t& sumA, uint32_t& sumB)
{
    uint16_t ma = maxA, mb = maxB;
    uint32_t sa = 0, sb = 0;
    for (int i = 0; i < n; ++i) {
        const uint16_t va = std::max(std::min(in[2 * i], white), pa.black);
        const uint16_t vb = std::max(std::min(in[2 * i + 1], white), pb.black);
        const uint16_t oa = uint16_t((va - pa.black) * pa.k);
        const uint16_t ob = uint16_t((vb - pb.black) * pb.k);
        ma = std::max(ma, oa);
        mb = std::max(mb, ob);
        sa += oa;
        sb += ob;
        a[i * step] = T(oa);
        b[i * step] = T(ob);
    }
    maxA = ma;
    maxB = mb;
    sumA = sa;
    sumB = sb;
}

// The four float planes: one segment, a plane row a cell row.
struct PlanesTarget
{
    using Sample = float;
    static constexpr ptrdiff_t step = 1;
    KsPlanarData& planes;
    int width;

    int segments() const { return 1; }
    int start(int) const { return 0; }
    int length(int) const { return width; }
    float* at(int, int plane, int y) const { return planes.row(plane, y); }
};

// One row of tiles: a segment a tile, the planes interleaved in each
// tile's cells.
struct TilesTarget
{
    using Sample = uint16_t;
    static constexpr ptrdiff_t step = 4;
    uint16_t* const* tiles;
    int count;
    int tileWidth;
    int top;
    int width;

    int segments() const { return count; }
    int start(int s) const { return s * tileWidth; }
    int length(int s) const { return std::max(0, std::min(tileWidth, width - s * tileWidth)); }
    uint16_t* at(int s, int plane, int y) const
    {
        return tiles[s] ? tiles[s] + size_t(y - top) * size_t(tileWidth) * 4 + size_t(plane) : nullptr;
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

    Totals(int y0, int y1, int blocksAcross)
        : firstBlockRow(y0 / kBlock), blockRows(y1 > y0 ? (y1 - 1) / kBlock - y0 / kBlock + 1 : 0)
    {
        for (auto& sums : greenSums)
            sums.assign(size_t(blockRows) * size_t(blocksAcross), 0);
    }
};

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
        m_k[p] = uint16_t(65535 / (white - black[p]));
    }
    for (auto& sums : m_greenSums)
        sums.assign(size_t(m_blocksAcross) * size_t(m_blocksDown), 0);
}

template <typename Target>
void KsRawMosaicScaler::scaleRows(Target& target, int y0, int y1)
{
    y0 = std::max(y0, 0);
    y1 = std::min(y1, m_height);
    Totals totals(y0, y1, m_blocksAcross);
    std::vector<uint16_t> scratch(m_decoder.readsInPlace() ? 0 : size_t(m_decoder.width()));
    constexpr ptrdiff_t step = Target::step;
    for (int y = y0; y < y1; ++y) {
        const size_t blockRow = size_t(y / kBlock - totals.firstBlockRow) * size_t(m_blocksAcross);
        for (int dy = 0; dy < 2; ++dy) {
            const int r = 2 * y + dy;
            const int pa = m_pattern.planeAt(r, 0), pb = m_pattern.planeAt(r, 1);
            const PlaneScale sa{m_black[pa], m_k[pa]}, sb{m_black[pb], m_k[pb]};
            const uint16_t* in = m_decoder.sampleRow(r, scratch.data());
            for (int s = 0; s < target.segments(); ++s) {
                typename Target::Sample* a = target.at(s, pa, y);
                typename Target::Sample* b = target.at(s, pb, y);
                if (!a || !b)
                    continue;
                const int x0 = target.start(s), end = x0 + target.length(s);
                for (int x = x0; x < end;) {
                    const int next = std::min(end, (x / kBlock + 1) * kBlock);
                    uint32_t sumA, sumB;
                    scalePairs(in + 2 * x, next - x, m_white, sa, sb, a + (x - x0) * step, b + (x - x0) * step, step,
                               totals.maxima[pa], totals.maxima[pb], sumA, sumB);
                    const size_t block = blockRow + size_t(x / kBlock);
                    if (pa == 1 || pa == 2)
                        totals.greenSums[pa - 1][block] += sumA;
                    if (pb == 1 || pb == 2)
                        totals.greenSums[pb - 1][block] += sumB;
                    x = next;
                }
            }
        }
    }
    merge(totals);
}

void KsRawMosaicScaler::merge(const Totals& totals)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int p = 0; p < 4; ++p)
        m_maxima[p] = std::max(m_maxima[p], totals.maxima[p]);
    const size_t offset = size_t(totals.firstBlockRow) * size_t(m_blocksAcross);
    for (int g = 0; g < 2; ++g)
        for (size_t i = 0; i < totals.greenSums[g].size(); ++i)
            m_greenSums[g][offset + i] += totals.greenSums[g][i];
}

void KsRawMosaicScaler::scaleIntoPlanes(KsPlanarData& planes, int y0, int y1)
{
    PlanesTarget target{planes, m_width};
    scaleRows(target, y0, y1);
}

void KsRawMosaicScaler::scaleIntoTiles(uint16_t* const* tiles, int tileCount, int tileWidth, int bandTop, int y0,
                                       int y1)
{
    TilesTarget target{tiles, tileCount, tileWidth, bandTop, m_width};
    scaleRows(target, y0, y1);
}

void KsRawMosaicScaler::channelMaxima(float maxima[4]) const
{
    maxima[0] = m_maxima[0] / 256.0f;
    maxima[1] = std::max(m_maxima[1], m_maxima[2]) / 256.0f;
    maxima[2] = m_maxima[3] / 256.0f;
    maxima[3] = 256.0f;
}

float KsRawMosaicScaler::greenGain() const
{
    if (m_pattern.type != 0 || m_width == 0 || m_height == 0)
        return 1.0f;
    KsRegress regress(1, 1, m_blocksAcross * m_blocksDown);
    for (int by = 0; by < m_blocksDown; ++by)
        for (int bx = 0; bx < m_blocksAcross; ++bx) {
            const size_t block = size_t(by) * size_t(m_blocksAcross) + size_t(bx);
            const int rows = std::min(kBlock, m_height - by * kBlock);
            const int columns = std::min(kBlock, m_width - bx * kBlock);
            const double n = double(rows) * double(columns);
            regress.addRow();
            *regress.x(0) = float(std::max(double(m_greenSums[0][block]) / n, 1e-6));
            *regress.y(0) = float(std::max(double(m_greenSums[1][block]) / n, 1e-6));
        }
    regress.setErrorFunc(std::make_unique<KsRegress::AbsErrorFunc>());
    regress.fit();
    return regress.coefficients()[0];
}
