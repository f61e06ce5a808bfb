/*
 * Runs LibRaw on one raw file and hands its samples on, either as a Bayer mosaic split into four
 * planes or as rows of grey. Both Bayer paths go through prepareBayer, which decodes, derives the
 * pattern and levels and builds a scaler; they differ in whether the scaler fills float planes or
 * the pinned tiles of a raster. The monochrome path decodes and describes the format, after which
 * readMonochromeRow gives out one row a call. Facts must be bound before the decode to steer the
 * pattern, and the level and multiplier queries read what the last decode left.
 */
#include "formats/imageio/KsRawDecoderDriver.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "core/KsStatusScope.h"
#include "formats/imageio/KsRawLevels.h"
#include "formats/imageio/KsRawMosaic.h"
#include "formats/imageio/KsRawMosaicScaler.h"
#include "formats/imageio/KsScanlineFormat.h"
#include "raster/KsRaster.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A free function has no translation context of its own, so the class name is passed as the key
// the texts are looked up under.
QString tr(const char* text) { return QCoreApplication::translate("KsRawDecoderDriver", text); }

QString unsupportedPattern(uint32_t filters)
{
    return QStringLiteral("Can't decompress raw file: Unsupported filter pattern (%1)").arg(filters);
}

// Each 2 x 2 cell must hold every plane once, or the planes would overwrite
// each other.
bool cellsHoldEveryPlane(const KsCFAPattern& pattern)
{
    // A four-row pattern has two different cells, so rows 0-1 and rows 2-3 are tested apart. Each
    // plane found sets its bit: planes 0, 1, 2, 3 give 1 + 2 + 4 + 8 = 15, while a cell with plane
    // 1 twice and no plane 2 gives 11 and is refused.
    for (int band = 0; band < 4; band += 2) {
        int seen = 0;
        for (int r = band; r < band + 2; ++r)
            for (int c = 0; c < 2; ++c) {
                const int plane = pattern.planeAt(r, c);
                if (plane >= 0 && plane < 4)
                    seen |= 1 << plane;
            }
        if (seen != 15)
            return false;
    }
    return true;
}

// Both tables are indexed by library colour and give the plane. With four colours, colour 0 goes
// to plane 3 and colour 2 to plane 0.
const int fourColorMap[4] = {3, 1, 0, 2};
// For the other layouts colour 2 is blue and colour 3 the second green, while the planes run R,
// G1, G2, B, so the last two entries cross over.
const int bayerMap[4] = {0, 1, 3, 2};
} // namespace

KsRawDecoderDriver::KsRawDecoderDriver() = default;
KsRawDecoderDriver::~KsRawDecoderDriver() = default;

void KsRawDecoderDriver::bindMetadata(const KsImageFileFacts& facts)
{
    m_facts = facts;
    m_make = facts.make;
    m_model = facts.model;
}

bool KsRawDecoderDriver::run(const QString& path, const QStringList&, KsStatus* status)
{
    try {
        // Cleared before the decode, so that a run that throws or is cancelled leaves the flag
        // false, and the multiplier queries do not report values of a half-read file.
        m_decoded = false;
        const bool complete = m_decoder.decode(path, status);
        m_decoded = complete;
        return complete;
    } catch (const KsEx& e) {
        if (e.message().isEmpty())
            throw KsEx(tr("Failed to decode raw file"));
        throw KsEx(tr("Failed to decode raw file: %1").arg(e.message()));
    } catch (const std::exception& e) {
        throw KsEx(tr("Failed to decode raw file: %1").arg(QString::fromLatin1(e.what())));
    } catch (...) {
        throw KsEx(tr("Failed to decode raw file"));
    }
}

const int* KsRawDecoderDriver::colorToPlane(int colors) { return colors == 4 ? fourColorMap : bayerMap; }

KsCFAPattern KsRawDecoderDriver::patternFor(uint32_t filters, int colors, const QString& make, const QString& model)
{
    // Values below 1000 are LibRaw's markers of layouts that are no 2-column
    // mosaic (9 is X-Trans); they cannot be decoded as Bayer data.
    if (filters < 1000)
        throw KsEx(unsupportedPattern(filters));
    // filterColor takes two bits a photosite and two photosites a row, so each byte describes two
    // rows: b0 rows 0-1, b1 rows 2-3, b2 rows 4-5 and b3 rows 6-7. Equal bytes mean the pattern
    // repeats every two rows; b0 == b2 with b1 == b3 means every four.
    const uint32_t b0 = filters & 0xff, b1 = (filters >> 8) & 0xff, b2 = (filters >> 16) & 0xff, b3 = filters >> 24;
    KsCFAPattern pattern;
    pattern.setType(colors == 4 ? 1 : 0);
    if (b0 == b1 && b1 == b2 && b2 == b3)
        pattern.setSize(2, 2);
    else if (b3 == b1 && b2 == b0)
        pattern.setSize(4, 2);
    else // eight distinct rows do not fit the four-row planes
        throw KsEx(unsupportedPattern(filters));
    // A word of four bytes 0xb4 gives colours 0, 1 in row 0 and 3, 2 in row 1; with three colours
    // these become planes 0, 1 and 2, 3.
    const int* map = colorToPlane(colors);
    for (int r = 0; r < pattern.height; ++r)
        for (int c = 0; c < 2; ++c)
            pattern.setColor(r, c, map[filterColor(filters, r, c)]);
    // For this model the two photosites on the cell's diagonal trade planes. The comparison is
    // exact, including case, and the swap keeps each plane once in the cell, so the check below
    // still holds.
    if (make == QLatin1String("FUJIFILM") && model == QLatin1String("X10")) {
        const int a = pattern.planeAt(0, 0);
        const int b = pattern.planeAt(1, 1);
        pattern.setColor(0, 0, b);
        pattern.setColor(1, 1, a);
    }
    if (!cellsHoldEveryPlane(pattern))
        throw KsEx(unsupportedPattern(filters));
    return pattern;
}

std::unique_ptr<KsRawMosaicScaler> KsRawDecoderDriver::prepareBayer(const QString& path, KsStatus* status)
{
    if (status) {
        status->setRange(0, 1);
        status->showMessage(tr("Decompressing raw file..."));
    }
    const bool complete = run(path, QStringList(), status);
    // The bound record wins; the decoder's names only fill gaps. This has to come before
    // patternFor and the level rules, which choose by make and model.
    if (!m_decoder.make().isEmpty()) {
        if (m_make.isEmpty())
            m_make = m_decoder.make();
        if (m_model.isEmpty())
            m_model = m_decoder.model();
    }
    if (!complete || (status && status->isCancelled()))
        return nullptr;
    const KsCFAPattern pattern = patternFor(m_decoder.filters(), m_decoder.colors(), m_make, m_model);
    uint16_t black[4];
    blackLevels(black);
    // The scaler works on m_decoder's own data, which cannot be copied, so it must be finished
    // with before this driver decodes again or is destroyed.
    return std::make_unique<KsRawMosaicScaler>(m_decoder, pattern, black, whiteLevel());
}

void KsRawDecoderDriver::finishMosaic(const KsRawMosaicScaler& scaler, KsRawMosaic& mosaic)
{
    scaler.channelMaxima(mosaic.channelMaxima);
    mosaic.greenGain = scaler.greenGain();
    mosaic.greenOffset = 0.0f;
}

void KsRawDecoderDriver::decodeBayer(const QString& path, KsRawMosaic& mosaic, KsStatus* status)
{
    KsStatusScope scope(status, 0, 100, true);
    const std::unique_ptr<KsRawMosaicScaler> scaler = prepareBayer(path, status);
    if (!scaler)
        return;
    // Built apart from the caller's mosaic and assigned at the very end, so a cancel or an
    // exception on the way changes nothing there.
    KsRawMosaic result;
    result.pattern = scaler->pattern();
    result.planes = KsPlanarData::create(4, scaler->width(), scaler->height());
    const int h = scaler->height();
    if (status)
        status->setRange(0, h);
    // Steps of 256 cell rows are four green blocks of 64, which the scaler can share among four
    // threads, and cancellation is looked at between steps. No row may be scaled twice: its greens
    // would be added to the block sums again.
    for (int y = 0; y < h; y += 256) {
        if (status) {
            status->showProgress(y + 256, QString());
            if (status->isCancelled())
                return;
        }
        scaler->scaleIntoPlanes(*result.planes, y, std::min(y + 256, h));
    }
    // Only now are the maxima and green sums complete, as every scaled band adds to them.
    finishMosaic(*scaler, result);
    mosaic = result;
}

namespace
{
// The tiles of one tile row of level 0, pinned for writing while it lives.
class PinnedTileRow
{
public:
    PinnedTileRow(KsRaster& raster, int row) : m_raster(raster), m_row(row)
    {
        // Reserving first means push_back cannot fail on memory after a tile is pinned, which
        // would leave a pin that nobody releases.
        m_tiles.reserve(size_t(raster.tilesAcross(0)));
        try {
            for (int column = 0; column < raster.tilesAcross(0); ++column)
                m_tiles.push_back(static_cast<uint16_t*>(raster.pinTile(0, row, column, true)));
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the tiles
            // pinned so far are released by hand.
            unpinAll();
            throw;
        }
    }
    ~PinnedTileRow() { unpinAll(); }
    PinnedTileRow(const PinnedTileRow&) = delete;
    PinnedTileRow& operator=(const PinnedTileRow&) = delete;

    uint16_t* const* tiles() const { return m_tiles.data(); }
    int count() const { return int(m_tiles.size()); }

private:
    void unpinAll()
    {
        // The index is the column, which is why a null tile keeps its place in the list and is
        // passed over here instead of being left out.
        for (int column = 0; column < int(m_tiles.size()); ++column)
            if (m_tiles[size_t(column)])
                m_raster.unpinTileDirty(0, m_row, column);
        m_tiles.clear();
    }

    KsRaster& m_raster;
    int m_row;
    std::vector<uint16_t*> m_tiles;
};
} // namespace

bool KsRawDecoderDriver::decodeBayer(const QString& path, KsRaster& raster, KsRawMosaic& mosaic, KsStatus* status,
                                     KsReadLocker& lock)
{
    KsStatusScope scope(status, 0, 100, true);
    const std::unique_ptr<KsRawMosaicScaler> scaler = prepareBayer(path, status);
    if (!scaler)
        return false;
    // Unlike the path into planes, this one writes to the caller's objects as it goes, so a
    // cancelled call leaves the pattern and the aspect already set.
    mosaic.pattern = scaler->pattern();
    mosaic.pixelAspect = float(m_decoder.pixelAspect());
    // Sizing comes before any pinning, as writeTiles asks the raster for its tile counts.
    raster.setDimensions(scaler->width(), scaler->height(), lock);
    if (!writeTiles(raster, *scaler, status))
        return false;
    // Reached only when every tile row has been written; a cancelled decode returns above and does
    // not mark the level.
    raster.markLevelZeroValid();
    finishMosaic(*scaler, mosaic);
    return true;
}

// Every tile row is pinned at once, so that the scaling's bands run over
// the whole mosaic on all band helpers; the tiles are all written before
// the decoder's mosaic goes in any case. False when the status cancelled.
bool KsRawDecoderDriver::writeTiles(KsRaster& raster, KsRawMosaicScaler& scaler, KsStatus* status)
{
    const int h = scaler.height();
    if (status)
        status->setRange(0, h);
    // rows points into the arrays owned by the pinned objects. They are held by pointer, so those
    // arrays stay put while the vector grows, and they are unpinned on each way out, cancelled or
    // not.
    std::vector<std::unique_ptr<PinnedTileRow>> pinned;
    std::vector<uint16_t* const*> rows;
    for (int row = 0; row < raster.tilesDown(0); ++row) {
        pinned.push_back(std::make_unique<PinnedTileRow>(raster, row));
        rows.push_back(pinned.back()->tiles());
    }
    if (!scaler.scaleIntoTileRows(rows, raster.tilesAcross(0), raster.tileWidth(), raster.tileHeight(), status))
        return false;
    if (status)
        status->showProgress(h, QString());
    return true;
}

void KsRawDecoderDriver::setAlwaysSpread(bool always) { m_decoder.setAlwaysSpread(always); }

void KsRawDecoderDriver::decodeMonochrome(const QString& path, KsScanlineFormat& format, KsStatus* status)
{
    KsStatusScope scope(status, 0, 100, true);
    if (status) {
        status->setRange(0, 1);
        status->showMessage(tr("Decompressing raw file..."));
    }
    const bool complete = run(path, QStringList(), status);
    if (!complete || (status && status->isCancelled()))
        return;
    // The format is filled in only past this test, so a cancelled call or a colour file leaves the
    // caller's format as it was.
    if (m_decoder.colors() != 1)
        throw KsEx("Cannot decompress file: Expected monochrome data, but encountered other data.");
    format.builtinProfile = QStringLiteral("Grayscale Linear");
    format.width = m_decoder.width();
    format.height = m_decoder.height();
    format.format = KsPixelFormat();
    format.format.setColorModel(KsPixelFormat::Gray);
    format.format.setSampleType(KsPixelFormat::UInt16);
    format.format.setBigEndian(QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 0 : 1);
    format.format.setAlphaMode(KsPixelFormat::NoAlpha);
    // The samples stay in the decoder; this only rewinds the row counter and opens
    // readMonochromeRow.
    m_row = 0;
    m_monochrome = true;
}

void KsRawDecoderDriver::readMonochromeRow(void* buffer, int bytes)
{
    if (!m_monochrome || m_row >= m_decoder.height())
        throw KsEx(QStringLiteral("Cannot read row %1 of a monochrome raw file of %2 rows")
                       .arg(m_row)
                       .arg(m_monochrome ? m_decoder.height() : 0));
    const int width = m_decoder.width();
    if (bytes < 2 * width)
        throw KsEx(QStringLiteral("A buffer of %1 bytes cannot hold a row of %2 16-bit samples").arg(bytes).arg(width));
    auto* out = static_cast<uint16_t*>(buffer);
    // The output buffer doubles as the scratch row. When the decoder had to gather the row it is
    // already in place; otherwise the pointer leads into LibRaw's buffer and the row is copied.
    const uint16_t* row = m_decoder.sampleRow(m_row, out);
    if (row != out)
        std::memcpy(out, row, size_t(width) * sizeof(uint16_t));
    // Advanced only after a successful copy, so a call refused for a short buffer can be repeated
    // for the same row.
    ++m_row;
}

void KsRawDecoderDriver::makeAndModel(QString& make, QString& model) const
{
    make = m_make;
    model = m_model;
}

void KsRawDecoderDriver::cameraMultipliers(float m[4]) const
{
    for (int i = 0; i < 4; ++i)
        m[i] = m_decoded ? m_decoder.cameraMultiplier(i) : 0.0f;
}

bool KsRawDecoderDriver::greyWorldMultipliers(float m[3]) const
{
    const int width = m_decoder.width(), height = m_decoder.height();
    const uint32_t filters = m_decoder.filters();
    if (!m_decoded || m_decoder.colors() != 3 || filters < 1000 || width < 8 || height < 8)
        return false;
    uint16_t black[4];
    blackLevels(black);
    const int* map = colorToPlane(3);
    const int white = int(whiteLevel());
    // The margin is 25, or an eighth of white when that is less: a white of 4095 gives 4070, a
    // white of 100 gives 88.
    const int nearWhite = white - std::min(25, white / 8);
    double sums[3] = {0.0, 0.0, 0.0};
    double counts[3] = {0.0, 0.0, 0.0};
    // Eight row pointers are in use together, so each row needs its own stretch of scratch.
    std::vector<uint16_t> scratch(size_t(width) * 8);
    std::vector<const uint16_t*> rows(8);
    // Eight rows are the full period of the filter word, so each block sees the whole pattern.
    // Rows and columns beyond the last full block are left out.
    for (int y0 = 0; y0 + 8 <= height; y0 += 8) {
        for (int r = 0; r < 8; ++r)
            rows[size_t(r)] = m_decoder.sampleRow(y0 + r, scratch.data() + size_t(r) * size_t(width));
        for (int x0 = 0; x0 + 8 <= width; x0 += 8) {
            double blockSums[3] = {0.0, 0.0, 0.0};
            double blockCounts[3] = {0.0, 0.0, 0.0};
            bool clipped = false;
            for (int r = 0; r < 8 && !clipped; ++r)
                for (int c = x0; c < x0 + 8; ++c) {
                    const int v = rows[size_t(r)][c];
                    if (v >= nearWhite) {
                        clipped = true;
                        break;
                    }
                    // Colour 3 is the second green of a 3-colour mosaic.
                    const int colour = filterColor(filters, y0 + r, c);
                    const int channel = colour == 3 ? 1 : colour;
                    blockSums[channel] += std::max(0, v - int(black[map[colour]]));
                    blockCounts[channel] += 1.0;
                }
            // One photosite near white drops the whole block, since the clipped colour would read
            // too low against the others. The block's sums are kept apart until here for that
            // reason.
            if (clipped)
                continue;
            for (int k = 0; k < 3; ++k) {
                sums[k] += blockSums[k];
                counts[k] += blockCounts[k];
            }
        }
    }
    float means[3];
    for (int k = 0; k < 3; ++k) {
        // A colour without samples, or with none above its black, would lead to a division by zero
        // here or below; m is then left unwritten.
        if (!(counts[k] > 0.0) || !(sums[k] > 0.0))
            return false;
        means[k] = float(sums[k] / counts[k]);
    }
    // Means of 200, 400 and 250 give the multipliers 2.0, 1.0 and 1.6.
    m[0] = means[1] / means[0];
    m[1] = 1.0f;
    m[2] = means[1] / means[2];
    return true;
}

KsRawLevelInputs KsRawDecoderDriver::levelInputs() const
{
    KsRawLevelInputs in;
    in.facts = m_facts;
    in.make = m_make;
    in.model = m_model;
    // The decoder numbers blacks by library colour, the level rules by plane; without the map, the
    // blacks of blue and the second green would change places.
    const int* map = colorToPlane(m_decoder.colors());
    for (int color = 0; color < 4; ++color)
        in.libraryBlack[map[color]] = m_decoder.black(color);
    in.libraryMaximum = m_decoder.maximum();
    in.libraryWidth = m_decoder.width();
    in.compressed = m_decoder.compressed();
    return in;
}

void KsRawDecoderDriver::blackLevels(uint16_t black[4]) const { ksRawBlackLevels(levelInputs(), black); }

uint16_t KsRawDecoderDriver::whiteLevel() const { return ksRawWhiteLevel(levelInputs()); }
