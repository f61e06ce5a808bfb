/*
 * Exercises raw decoding from a written DNG up to scaled samples. Most tests set up a DngFixture,
 * write it to a temporary folder, decode it and compare each sample, or selected ones, with a
 * value recomputed from the same formula that filled the file. KsRawDecoderDriver is checked for
 * plane order, maxima, green balance, filter words and refusals; KsDNGMonoReader for its choice
 * through the file's metadata and its row-by-row reading; KsRawMosaicScaler for writing into
 * tiles, cancelled and not.
 */
#include "formats/imageio/KsRawDecoderDriver.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "formats/imageio/KsDNGMonoReader.h"
#include "formats/imageio/KsImageFileFacts.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsRawMosaic.h"
#include "formats/imageio/KsRawMosaicScaler.h"
#include "formats/imageio/KsScanlineFormat.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsFileParsers.h"
#include "formats/parsers/KsLibRawDecoder.h"

#include "DngFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// A value that differs per photosite and lies below black, between the
// levels, and above white.
uint16_t mosaicValue(int r, int c, int)
{
    // The result runs from 400 to 16899, so with black 512 and white 16383 both clips are reached.
    // The unnamed third argument is there for the signature of the fixture's value callback.
    const int v = 400 + (r * 131 + c * 71) % 16500;
    return uint16_t(v);
}

// Clips to the levels, then scales by 4, the whole part of 65535 / (16383 - 512) = 4.13. So 400
// gives 0, 542 gives 120, and anything from 16383 up gives 63484, not 65535.
uint16_t expected(uint16_t v) { return uint16_t((std::min<int>(std::max<int>(v, 512), 16383) - 512) * 4); }

// Silences the display calls only; the cancel flag that the scaler test sets is the base class's
// own.
class QuietStatus : public KsStatus
{
public:
    void setRange(int, int) override {}
    void showMessage(const QString&) override {}
    void showProgress(int, const QString&) override {}
    void end() override {}
};

struct Phase
{
    uint8_t pattern[4];
    // Colour 0 goes to plane 0 and colour 2 to plane 3. The greens are told apart by row, not by
    // their neighbour: the one in the even row goes to plane 1, the one in the odd row to plane 2.
    int planes[4]; // the raw plane of (0,0), (0,1), (1,0), (1,1)
};

const Phase phases[] = {
    {{0, 1, 1, 2}, {0, 1, 2, 3}},
    {{1, 0, 2, 1}, {1, 0, 3, 2}},
    {{1, 2, 0, 1}, {1, 3, 0, 2}},
    {{2, 1, 1, 0}, {3, 1, 2, 0}},
};
} // namespace

TEST(KsRawDecoderDriver, MosaicDngOfEveryPhaseDecodesIntoScaledPlanes)
{
    QTemporaryDir dir;
    for (const Phase& phase : phases) {
        DngFixture fixture;
        std::copy(phase.pattern, phase.pattern + 4, fixture.pattern);
        fixture.value = mosaicValue;
        // Each phase overwrites the same file, so the write has to come before this pass's decode.
        const QString path = dir.filePath(QStringLiteral("mosaic.dng"));
        ASSERT_TRUE(fixture.write(path));

        KsRawDecoderDriver driver;
        KsRawMosaic mosaic;
        driver.decodeBayer(path, mosaic, nullptr);
        ASSERT_TRUE(mosaic.planes);
        ASSERT_EQ(mosaic.planes->width, fixture.width / 2);
        ASSERT_EQ(mosaic.planes->height, fixture.height / 2);
        EXPECT_EQ(mosaic.pattern.type, 0);
        uint16_t maxima[4] = {0, 0, 0, 0};
        for (int r = 0; r < fixture.height; ++r)
            for (int c = 0; c < fixture.width; ++c) {
                // Row parity picks the pair and column parity the entry: photosite (3, 2) uses
                // entry 2, the lower left of the cell.
                const int p = phase.planes[2 * (r & 1) + (c & 1)];
                ASSERT_EQ(mosaic.pattern.planeAt(r, c), p);
                const uint16_t want = expected(mosaicValue(r, c, 0));
                maxima[p] = std::max(maxima[p], want);
                // Each plane holds one sample per 2 x 2 cell, hence the halved indices. Exact
                // comparison is sound because whole numbers of this size have exact float values.
                ASSERT_EQ(mosaic.planes->row(p, r / 2)[c / 2], float(want)) << r << "," << c;
            }
        // The planes keep the 16-bit scale but the maxima are on the 0 to 256 one: a clipped 63484
        // becomes about 247.99. The two green planes share channel 1, which takes the larger.
        EXPECT_FLOAT_EQ(mosaic.channelMaxima[0], float(maxima[0]) * (256.0f / 65535.0f));
        EXPECT_FLOAT_EQ(mosaic.channelMaxima[1], float(std::max(maxima[1], maxima[2])) * (256.0f / 65535.0f));
        EXPECT_FLOAT_EQ(mosaic.channelMaxima[2], float(maxima[3]) * (256.0f / 65535.0f));
        EXPECT_FLOAT_EQ(mosaic.channelMaxima[3], 256.0f);
    }
}

TEST(KsRawDecoderDriver, GreenBalanceFitsTheRatioOfTheGreenPlanes)
{
    QTemporaryDir dir;
    DngFixture fixture;
    fixture.width = 256;
    fixture.height = 256;
    // Odd-row greens a fifth brighter (above black) than even-row greens,
    // with the level varying over the frame.
    fixture.value = [](int r, int c, int) {
        // The part above black is a multiple of 5, so * 6 / 5 loses nothing: 100 becomes 120. The
        // brightest green is 512 + 2005 * 6 / 5 = 2918, far below white, so clipping cannot bend
        // the ratio.
        const int base = 512 + 100 + (r / 2) * 10 + (c / 2) * 5;
        return uint16_t((r & 1) && !(c & 1) ? 512 + (base - 512) * 6 / 5 : base);
    };
    const QString path = dir.filePath(QStringLiteral("green.dng"));
    ASSERT_TRUE(fixture.write(path));
    KsRawDecoderDriver driver;
    KsRawMosaic mosaic;
    driver.decodeBayer(path, mosaic, nullptr);
    // The gain is plane 2 over plane 1, odd-row greens over even-row ones; the inverse would be
    // 0.83.
    EXPECT_NEAR(mosaic.greenGain, 1.2f, 0.01f);
    EXPECT_EQ(mosaic.greenOffset, 0.0f);
}

TEST(KsRawDecoderDriver, WhiteNotAboveBlackIsRefused)
{
    QTemporaryDir dir;
    DngFixture fixture;
    fixture.black = 4000;
    fixture.white = 4000;
    fixture.value = mosaicValue;
    const QString path = dir.filePath(QStringLiteral("flat.dng"));
    ASSERT_TRUE(fixture.write(path));
    KsRawDecoderDriver driver;
    KsRawMosaic mosaic;
    try {
        driver.decodeBayer(path, mosaic, nullptr);
        FAIL() << "decoded with white <= black";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("is not above black level"))) << e.message().toStdString();
    }
    // A refused decode must leave the mosaic without planes, so that a caller can tell it from a
    // filled one.
    EXPECT_FALSE(mosaic.planes);
}

TEST(KsRawDecoderDriver, PatternsFromFilterWords)
{
    // A filter word holds two bits per photosite from the low end, two columns to a row, so a byte
    // covers two rows. 0x94 reads 0, 1, 1, 2; the second green becomes plane 2 and colour 2
    // becomes plane 3.
    const KsCFAPattern bayer = KsRawDecoderDriver::patternFor(0x94949494u, 3, QString(), QString());
    EXPECT_EQ(bayer.height, 2);
    EXPECT_EQ(bayer.planeAt(0, 0), 0);
    EXPECT_EQ(bayer.planeAt(0, 1), 1);
    EXPECT_EQ(bayer.planeAt(1, 0), 2);
    EXPECT_EQ(bayer.planeAt(1, 1), 3);

    // b3 = b1, b2 = b0: rows 2-3 differ from rows 0-1.
    const KsCFAPattern four = KsRawDecoderDriver::patternFor(0x16941694u, 3, QString(), QString());
    // The second byte, 0x16, reads 2, 1, 1, 0 for rows 2 and 3, which gives planes 3, 1, 2, 0.
    EXPECT_EQ(four.height, 4);
    EXPECT_EQ(four.planeAt(0, 0), 0);
    EXPECT_EQ(four.planeAt(2, 0), 3);
    EXPECT_EQ(four.planeAt(2, 1), 1);
    EXPECT_EQ(four.planeAt(3, 0), 2);
    EXPECT_EQ(four.planeAt(3, 1), 0);

    // Byte 0xe1 reads 1, 0, 2, 3: four different colours in a cell, which sets type 1 where the
    // three-colour mosaics have 0.
    const KsCFAPattern fourColor = KsRawDecoderDriver::patternFor(0xe1e1e1e1u, 4, QString(), QString());
    EXPECT_EQ(fourColor.type, 1);

    // The same word as the first case, but this make and model exchange planes 0 and 3.
    const KsCFAPattern x10 = KsRawDecoderDriver::patternFor(0x94949494u, 3, QStringLiteral("FUJIFILM"),
                                                            QStringLiteral("X10"));
    EXPECT_EQ(x10.planeAt(0, 0), 3);
    EXPECT_EQ(x10.planeAt(1, 1), 0);

    struct Refused
    {
        uint32_t filters;
        // The filter word in decimal, as the message prints it.
        const char* number;
    };
    // 0 and 1 no mosaic, 9 X-Trans, then an eight-row word and a word whose
    // cells hold one colour twice.
    for (const Refused& c : {Refused{0, "0"}, Refused{1, "1"}, Refused{9, "9"}, Refused{0x61949416u, "1637127190"},
                             Refused{0x55555555u, "1431655765"}}) {
        try {
            KsRawDecoderDriver::patternFor(c.filters, 3, QString(), QString());
            ADD_FAILURE() << "accepted " << c.filters;
        } catch (const KsEx& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Can't decompress raw file: Unsupported filter pattern (%1)")
                                       .arg(QLatin1String(c.number)));
        }
    }
}

TEST(KsRawDecoderDriver, UnknownFileFailsWithTheLibraryReason)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("junk.dng"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes to disk before the driver opens the path.
    f.close();
    KsRawDecoderDriver driver;
    KsRawMosaic mosaic;
    try {
        driver.decodeBayer(path, mosaic, nullptr);
        FAIL();
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Failed to decode raw file: Cannot decode file"));
    }
}

TEST(KsDNGMonoReader, MonochromeDngGivesGreyRowsAndChecksRows)
{
    QTemporaryDir dir;
    DngFixture fixture;
    fixture.cfa = false;
    fixture.rawInSubIfd = true;
    // LibRaw takes no image of fewer than 22 rows or columns.
    fixture.width = 40;
    fixture.height = 30;
    // Every sample tells its position: row 5 runs from 1500 to 1539. A skipped or repeated row
    // therefore shows at once.
    fixture.value = [](int r, int c, int) { return uint16_t(1000 + r * 100 + c); };
    const QString path = dir.filePath(QStringLiteral("mono.dng"));
    ASSERT_TRUE(fixture.write(path));

    // The whole road: the loaded record's facts choose the monochrome
    // reader for the one-sample LinearRaw sub-directory, and LibRaw
    // decodes it.
    ksRegisterFileParsers();
    KsMetadata record;
    record.load(path, 0);
    const KsImageFileFacts facts = ksImageFileFacts(record);
    KsFileReaderRef chosen = KsImageIO::readerForFile(path, &facts);
    ASSERT_TRUE(chosen);
    KsFileReader& reader = *chosen;
    EXPECT_EQ(reader.name(), QStringLiteral("DNG monochrome reader"));
    EXPECT_EQ(reader.filter(), QStringLiteral("DNG (*.dng)"));
    KsScanlineFormat format;
    reader.open(path, format, nullptr);
    EXPECT_EQ(format.width, 40);
    EXPECT_EQ(format.height, 30);
    EXPECT_EQ(format.format.colorModel(), int(KsPixelFormat::Gray));
    EXPECT_EQ(format.format.sampleType(), int(KsPixelFormat::UInt16));
    EXPECT_EQ(format.scanlineBytes(), 80);
    EXPECT_EQ(format.builtinProfile, QStringLiteral("Grayscale Linear"));
    std::vector<uint16_t> row(40);
    // A row is 40 samples of 2 bytes, so 78 bytes is refused. The refusal must not use up a row:
    // the loop below still expects row 0 first.
    EXPECT_THROW(reader.readScanline(row.data(), 78), KsEx);
    for (int r = 0; r < 30; ++r) {
        reader.readScanline(row.data(), 80);
        ASSERT_EQ(row[0], 1000 + r * 100);
        ASSERT_EQ(row[39], 1000 + r * 100 + 39);
    }
    // All 30 rows are read by now, so one more must throw rather than repeat the last.
    EXPECT_THROW(reader.readScanline(row.data(), 80), KsEx);
    EXPECT_FALSE(reader.close(false));
}

TEST(KsDNGMonoReader, MosaicDataIsRefused)
{
    QTemporaryDir dir;
    DngFixture fixture;
    fixture.value = mosaicValue;
    const QString path = dir.filePath(QStringLiteral("mosaic.dng"));
    ASSERT_TRUE(fixture.write(path));
    // Made directly, without readerForFile, so that the reader's own check in open is what refuses
    // the mosaic.
    KsDNGMonoReader reader;
    KsScanlineFormat format;
    try {
        reader.open(path, format, nullptr);
        FAIL();
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Cannot decompress file: Expected monochrome data, but encountered other data."));
    }
}

// The whole mosaic into two rows of two tiles: a cancel seen before the
// bands start leaves every tile as it was and the call false; without it
// every cell of the image is written and nothing beyond its right edge.
TEST(KsRawMosaicScaler, TileRowsStopAtACancelAndAtTheImageEdge)
{
    QTemporaryDir dir;
    DngFixture fixture; // RGGB, black 512, white 16383
    fixture.width = 600; // 300 x 350 cells
    fixture.height = 700;
    fixture.value = mosaicValue;
    const QString path = dir.filePath(QStringLiteral("tiles.dng"));
    ASSERT_TRUE(fixture.write(path));
    KsLibRawDecoder decoder;
    ASSERT_TRUE(decoder.decode(path, nullptr));
    const uint16_t black[4] = {512, 512, 512, 512};
    KsRawMosaicScaler scaler(decoder, KsRawDecoderDriver::patternFor(0x94949494u, 3, QString(), QString()), black,
                             16383);
    ASSERT_EQ(scaler.width(), 300);
    ASSERT_EQ(scaler.height(), 350);
    const int side = 256;
    // Scaled samples are multiples of 4, so a 7 can only be a sample that was never written. Each
    // cell takes four samples.
    std::vector<std::vector<uint16_t>> tiles(4, std::vector<uint16_t>(size_t(side) * side * 4, 7));
    uint16_t* const top[2] = {tiles[0].data(), tiles[1].data()};
    uint16_t* const bottom[2] = {tiles[2].data(), tiles[3].data()};
    // The entries point at the arrays top and bottom, which must live as long as rows is used.
    // Tiles 0 and 1 form the upper row, 2 and 3 the lower.
    const std::vector<uint16_t* const*> rows{top, bottom};

    QuietStatus status;
    status.setCancelled(true);
    EXPECT_FALSE(scaler.scaleIntoTileRows(rows, 2, side, side, &status));
    for (const auto& tile : tiles)
        EXPECT_EQ(std::count(tile.begin(), tile.end(), uint16_t(7)), ptrdiff_t(tile.size()));

    status.setCancelled(false);
    EXPECT_TRUE(scaler.scaleIntoTileRows(rows, 2, side, side, &status));
    // Cell (x, y) of tile t: its red sample is photosite (2y, 2x).
    const auto red = [&](int t, int x, int y) { return tiles[size_t(t)][(size_t(y) * side + size_t(x)) * 4]; };
    EXPECT_EQ(red(0, 0, 0), expected(mosaicValue(0, 0, 0)));
    // Column 256 + 43 = 299 is the last cell of the image, and row 255 the last of the upper
    // tiles. Photosite (510, 598) holds 10668, which gives (10668 - 512) * 4 = 40624.
    EXPECT_EQ(red(1, 43, 255), expected(mosaicValue(510, 598, 0)));
    EXPECT_EQ(red(3, 43, 93), expected(mosaicValue(698, 598, 0)));
    // Column 256 + 44 = 300 is the first one past the right edge.
    EXPECT_EQ(red(1, 44, 0), 7);
    EXPECT_EQ(red(3, 44, 93), 7);
    // Row 256 + 94 = 350 is the first one below the image, so the bottom edge is held as well.
    EXPECT_EQ(red(2, 0, 94), 7);
}
