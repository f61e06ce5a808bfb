#pragma once

#include "pixel/KsCFAPattern.h"

#include <cstdint>
#include <mutex>
#include <vector>

class KsLibRawDecoder;
class KsPlanarData;
class KsStatus;

// Scales the photosites of a decoded Bayer mosaic into its four half-size
// planes: each sample is clamped to its plane's black and the white level,
// less the black, times the plane's integer factor k = 65535 / (white -
// black), in 16-bit arithmetic (one multiply a sample, no division). Cell
// (x, y) of a plane takes photosite (2y + dy, 2x + dx) for the dy, dx the
// pattern gives that plane. Keeps the planes' maxima and the sums of the
// two green planes over 64 x 64 cell blocks, from which the green balance
// is fitted. The rows of a call into planes are scaled on up to four
// threads; the whole mosaic into tiles goes in bands over every band
// helper.
class KsRawMosaicScaler
{
public:
    // Throws KsEx when the white level is not above a plane's black.
    KsRawMosaicScaler(const KsLibRawDecoder& decoder, const KsCFAPattern& pattern, const uint16_t black[4],
                      uint16_t white);

    // Size of the planes in cells.
    int width() const { return m_width; }
    int height() const { return m_height; }
    const KsCFAPattern& pattern() const { return m_pattern; }

    // Cell rows y0 .. y1 - 1 into float planes of the scaler's size.
    void scaleIntoPlanes(KsPlanarData& planes, int y0, int y1);
    // Every cell row into the tiles of all tile rows: rows[r][i] is tile
    // column i of tile row r (four 16-bit channels a cell, one per plane,
    // tileWidth cells a row, its first cell row r tileHeight), or null to
    // skip it. A band that would start once the status is cancelled is
    // skipped, and the call then returns false.
    bool scaleIntoTileRows(const std::vector<uint16_t* const*>& rows, int tileCount, int tileWidth, int tileHeight,
                           const KsStatus* status);

    // Red, green (both green planes), blue on the 0 to 256 scale, and 256.
    void channelMaxima(float maxima[4]) const;
    // The gain of the odd-row greens over the even-row greens: a fit
    // through the origin, by least absolute deviations, of one row per
    // 64 x 64 block (the mean of plane 2 against the mean of plane 1).
    // 1 for a pattern that is not a Bayer mosaic or for empty planes.
    float greenGain() const;

private:
    struct Totals;
    template <typename Target>
    void scaleCells(int y, int x0, int x1, const uint16_t* const in[2], Target& target, Totals& totals);
    void scalePlanesRows(KsPlanarData& planes, int y0, int y1);
    void scaleTileRows(uint16_t* const* tiles, int tileCount, int tileWidth, int bandTop, int y0, int y1);
    void merge(const Totals& totals);

    const KsLibRawDecoder& m_decoder;
    KsCFAPattern m_pattern;
    uint16_t m_black[4];
    uint16_t m_k[4];
    uint16_t m_white;
    int m_width;
    int m_height;
    int m_blocksAcross;
    int m_blocksDown;
    std::mutex m_mutex;
    uint16_t m_maxima[4] = {0, 0, 0, 0};
    // Sums of plane 1, then of plane 2, per block, block rows outer.
    std::vector<uint64_t> m_greenSums[2];
};
