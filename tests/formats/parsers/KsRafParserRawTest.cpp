/*
 * Builds small RAF files in a temporary folder, damages some of them, and checks what the parser
 * reports and what reaches a decoder. Fake decode hooks stand in for real decoding: they note the
 * path they are given, and the X-Trans one hands out a mosaic that the test controls. Parser
 * errors are caught and compared as message text, where an empty string means that nothing was
 * thrown. A test sets up the fixture or mosaic first, then writes the file, then reads it. The
 * last test needs no file and checks the X-Trans pattern arithmetic alone.
 */
#include "RafFixture.h"
#include "SampleFolder.h"
#include "support/ExceptionMessage.h"

#include "core/KsEx.h"
#include "core/KsReadWriteLock.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "formats/parsers/KsRafDecodeHook.h"
#include "formats/parsers/KsRafParser.h"
#include "io/KsMemoryMappedStream.h"
#include "pixel/KsXTransPattern.h"
#include "raster/KsImageCore.h"
#include "raster/KsRaster.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileRaster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
// A mosaic handed out by a fake decoder: per-colour blacks and a white
// level, samples from a function, the X-Trans pattern at given phases.
class FakeMosaic : public KsRafMosaic
{
public:
    int w = 40, h = 300;
    bool xtrans = true;
    int columnPhase = 2, rowPhase = 1;
    uint16_t blacks[3] = {100, 200, 300};
    uint16_t white = 4195;
    // The ramp covers 0 to 4399, so it passes below each of the blacks and above the white level
    // of 4195, and both ends of the clipping get exercised.
    std::function<uint16_t(int, int)> value = [](int r, int c) { return uint16_t((r * 37 + c * 11) % 4400); };
    // Replaces the X-Trans layout when set.
    std::function<int(int, int)> color;

    int width() const override { return w; }
    int height() const override { return h; }
    bool isXTrans() const override { return xtrans; }
    int xtransColor(int row, int column) const override
    {
        // The replacement function takes row before column, while colorOf takes x before y, hence
        // the swapped arguments.
        return color ? color(row, column) : KsXTransPattern::colorOf(column, row, columnPhase, rowPhase);
    }
    uint16_t black(int c) const override { return blacks[c]; }
    uint16_t maximum() const override { return white; }
    const uint16_t* sampleRow(int row, uint16_t* scratch) const override
    {
        // The caller's buffer must have room for w samples; the returned pointer is that buffer,
        // so the row lasts only until the buffer is reused.
        for (int c = 0; c < w; ++c)
            scratch[c] = value(row, c);
        return scratch;
    }
};

// What the Bayer reader stores for a sample of a colour.
float scaled(const FakeMosaic& m, int v, int c)
{
    // The factor is an integer quotient, and its truncation is part of the expected result. With
    // black 200 and white 4195 it is 65535 / 3995 = 16, so a sample of 1000 gives 800 * 16 / 256 =
    // 50. White itself gives 3995 * 16 / 256 = 249.6875, not 256.
    const int b = m.blacks[c], k = 65535 / (m.white - b);
    return float((std::min(std::max(v, b), int(m.white)) - b) * k) / 256.0f;
}

// Cancels on the first progress report, so a read that is given this status starts normally and is
// stopped from within.
class CancellingStatus : public KsStatus
{
public:
    void setRange(int, int) override {}
    void showMessage(const QString&) override {}
    void showProgress(int, const QString&) override { setCancelled(true); }
    void end() override {}
};

// Installs a fake decoder for each test and removes it afterwards.
class KsRafRawTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv for its whole life, so these have to
        // be static and not locals of this function.
        static int argc = 1;
        static char name[] = "test_formats_parsers";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // A cache that already has a size is left as it is; otherwise it gets a 64 MiB budget,
        // which has to be in place before a test fills the tile raster.
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(64) << 20, 524288);
    }
    void SetUp() override
    {
        // Both hooks capture this fixture, so they must not stay installed after the test. The
        // Bayer hook reports success without touching the raster. The X-Trans hook copies the
        // mosaic at the time of the call, so a test may change it between reads but has to do so
        // before the read it is meant for.
        ksSetRafDecodeHook(KsRafDecodeHook{
            [this](const QString& path, KsRaster&, KsStatus*, KsReadLocker&) {
                decodedPaths << path;
                return true;
            },
            [this](const QString& path, KsStatus*) -> std::unique_ptr<KsRafMosaic> {
                decodedPaths << path;
                return std::make_unique<FakeMosaic>(mosaic);
            }});
    }
    void TearDown() override
    {
        // An empty hook replaces the lambdas before the fixture they point to is destroyed.
        ksSetRafDecodeHook(KsRafDecodeHook());
        // The raster is let go while its image still exists, and events still queued are delivered
        // before the members are destroyed.
        bayer = KsRefPtr<KsRaster>();
        QCoreApplication::sendPostedEvents();
    }

    // Without a name, calls within a test share one path, so a loop over cases works on the same
    // file name each time.
    QString writeFile(const QByteArray& bytes, const QString& name = QStringLiteral("test.raf"))
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(fixture.write(path, bytes));
        return path;
    }
    QString readBayer(const QString& path)
    {
        return messageOf([&] {
            // The write lock on the image is held for both creating the raster and reading into
            // it. The raster is made on the first call and reused by later ones in the same test.
            KsWriteLocker locker(image->lock());
            if (!bayer)
                bayer = KsRefPtr<KsRaster>(new KsRaster(image.get(), locker));
            KsRafParser parser;
            EXPECT_TRUE(parser.readBayerRaw(path, *bayer, nullptr, locker));
        });
    }
    QString readXTrans(const QString& path, int& column, int& row, KsStatus* status = nullptr)
    {
        // The parser's return value is dropped here, so a cancelled read would look like a
        // successful one; the cancel test calls the parser directly for that reason.
        return messageOf([&] {
            KsRafParser parser;
            parser.readXTransRaw(path, column, row, raster, status);
        });
    }

    QTemporaryDir dir;
    RafFixture fixture;
    FakeMosaic mosaic;
    // Filled by both hooks. If it is still empty after a refused file, the parser stopped before
    // it asked for decoding.
    QStringList decodedPaths;
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<KsRaster> bayer;
    // Must stay declared before the raster, which takes this pointer when it is constructed;
    // members are built in declaration order and destroyed in reverse.
    KsRefPtr<KsReadWriteLock> lock{new KsReadWriteLock};
    KsTileRaster raster{lock.get()};
};

KsRafParser::RawLayout layoutOf(const QString& path)
{
    // The stream is owned here, so it is also released when readRawLayout throws and the message
    // travels on to messageOf.
    std::unique_ptr<KsByteStream> s(ksOpenReadStream(path, true));
    return KsRafParser::readRawLayout(*s);
}
} // namespace

TEST_F(KsRafRawTest, ContainerStatesSizeDataAndDepth)
{
    const QString path = writeFile(fixture.build());
    const KsRafParser::RawLayout layout = layoutOf(path);
    EXPECT_EQ(layout.width, 64);
    EXPECT_EQ(layout.height, 48);
    EXPECT_EQ(layout.bitDepth, 14);
    EXPECT_EQ(layout.dataOffset, uint64_t(fixture.samplesOffset));
    // Two bytes for each of the 64 x 48 samples, 6144 in all, although the bit depth is 14.
    EXPECT_EQ(layout.dataLength, uint64_t(64 * 48 * 2));
}

// Each container fault gets its message before anything is decoded.
TEST_F(KsRafRawTest, BrokenContainersAreRefusedBeforeDecoding)
{
    const QByteArray good = fixture.build();
    const int section = fixture.rawDataOffset, fuji = section + fixture.fujiDirectoryOffset;
    const QString dims = QStringLiteral("Unable to parse raw file dimensions");
    const QString data = QStringLiteral("Unable to locate raw data");
    struct Case
    {
        const char* what;
        // Damages a copy of the good file in place, so the cases do not add up.
        std::function<void(QByteArray&)> mutate;
        QString message;
    };
    // The large values aim at the bounds checks: an offset of 0xfffffff0 plus a length of 16 or
    // more wraps round to a small number in 32-bit arithmetic. In the strip cases, fuji + 2 + 4 *
    // 12 + 8 steps over a two-byte entry count and four 12-byte entries to the value field of the
    // fifth, 58 bytes in.
    const Case cases[] = {
        {"signature", [](QByteArray& b) { b[3] = 'X'; }, QStringLiteral("Invalid signature in RAF file")},
        {"short header", [](QByteArray& b) { b.truncate(100); }, QStringLiteral("Invalid signature in RAF file")},
        {"directory outside", [](QByteArray& b) { rafPutUInt32(b, 92, uint32_t(b.size())); }, dims},
        {"directory length past end", [](QByteArray& b) { rafPutUInt32(b, 96, 0x7fffffff); }, dims},
        {"no size record", [&](QByteArray& b) { b[fixture.rawDirectoryOffset + 5] = 0x01; }, dims},
        {"zero width", [&](QByteArray& b) { b[fixture.rawDirectoryOffset + 10] = b[fixture.rawDirectoryOffset + 11] = 0; },
         dims},
        {"huge record size", [&](QByteArray& b) { b[fixture.rawDirectoryOffset + 6] = char(0xff); }, dims},
        {"data outside", [](QByteArray& b) { rafPutUInt32(b, 100, 0xfffffff0u); }, data},
        {"no data", [](QByteArray& b) { rafPutUInt32(b, 104, 0); }, data},
        {"data cut short", [&](QByteArray& b) { b.truncate(fixture.samplesOffset + 100); }, data},
        {"no raw directory pointer", [&](QByteArray& b) { b[section + 10] = 0x0f; }, data},
        {"raw directory pointer outside", [&](QByteArray& b) { rafPutUInt32(b, section + 18, 0x7fffff00u); }, data},
        {"huge entry count", [&](QByteArray& b) { b[fuji] = char(0xff); }, data},
        {"strip past the section", [&](QByteArray& b) { rafPutUInt32(b, fuji + 2 + 4 * 12 + 8, 0x7fffffff); }, data},
        {"empty strip", [&](QByteArray& b) { rafPutUInt32(b, fuji + 2 + 4 * 12 + 8, 0); }, data},
    };
    for (const Case& c : cases) {
        QByteArray bytes = good;
        c.mutate(bytes);
        const QString path = writeFile(bytes);
        // Each damaged file goes through the layout reader and both raw readers, which must all
        // give the same message.
        EXPECT_EQ(messageOf([&] { layoutOf(path); }), c.message) << c.what;
        EXPECT_EQ(readBayer(path), c.message) << c.what;
        int column = -1, row = -1;
        EXPECT_EQ(readXTrans(path, column, row), c.message) << c.what;
    }
    EXPECT_TRUE(decodedPaths.isEmpty());
}

// Truncating the file anywhere gives a container message, never a crash.
TEST_F(KsRafRawTest, TruncatedFilesFailCleanly)
{
    const QByteArray good = fixture.build();
    // The last size still lacks nearly all of the 6144 sample bytes, so no length tried here may
    // succeed. The odd step makes the cuts fall on every alignment within 2-, 4- and 8-byte
    // fields.
    for (int size = 0; size < fixture.samplesOffset + 16; size += 7) {
        const QString path = writeFile(good.left(size));
        const QString message = messageOf([&] { layoutOf(path); });
        EXPECT_TRUE(message == QLatin1String("Invalid signature in RAF file")
                    || message == QLatin1String("Unable to parse raw file dimensions")
                    || message == QLatin1String("Unable to locate raw data"))
            << size << ": " << message.toStdString();
    }
}

TEST_F(KsRafRawTest, BitDepthIsJudgedByEachReader)
{
    // These depths pass the container check, so the message has to come from the reader and carry
    // its name; 13 lies between two accepted depths.
    for (int bits : {0, 8, 10, 13, 32}) {
        fixture.bitDepth = bits;
        const QString path = writeFile(fixture.build());
        EXPECT_EQ(readBayer(path), QStringLiteral("RAF Bayer reader: Bit depth %1 unsupported").arg(bits));
        int column = 0, row = 0;
        EXPECT_EQ(readXTrans(path, column, row), QStringLiteral("RAF X-Trans reader: Bit depth %1 unsupported").arg(bits));
    }
    EXPECT_TRUE(decodedPaths.isEmpty());
    for (int bits : {12, 14, 16}) {
        fixture.bitDepth = bits;
        const QString path = writeFile(fixture.build());
        int column = 0, row = 0;
        EXPECT_EQ(readXTrans(path, column, row), QString()) << bits;
    }
    // One decode for each accepted depth, and none from the ten refused reads before them.
    EXPECT_EQ(decodedPaths.size(), 3);
}

// The header-only sample keeps a 22-byte placeholder where older cameras
// keep their unpacked samples.
TEST_F(KsRafRawTest, SampleWithoutRawDataIsRefused)
{
    const QString path = ksSamplePath(QStringLiteral("meta/Fujifilm/exiftool_FinePix_S5Pro.raf"));
    if (!QFile::exists(path))
        GTEST_SKIP() << "sample missing: " << path.toStdString();
    EXPECT_EQ(messageOf([&] { layoutOf(path); }), QStringLiteral("Unable to locate raw data"));
    int column = 0, row = 0;
    EXPECT_EQ(readXTrans(path, column, row), QStringLiteral("Unable to locate raw data"));

    // The same container with its section long enough for unpacked 16-bit
    // samples (4352 x 1444 photosites) is located.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // Both the file and the length stated at byte 104 have to grow, by the same 12,568,576 bytes
    // asked for here, because a length that runs past the end of the file is refused.
    bytes.append(QByteArray(4352 * 1444 * 2, '\0'));
    rafPutUInt32(bytes, 104, 4352u * 1444u * 2u);
    const KsRafParser::RawLayout layout = layoutOf(writeFile(bytes));
    EXPECT_EQ(layout.width, 4352);
    EXPECT_EQ(layout.height, 1444);
    EXPECT_EQ(layout.bitDepth, 16);
    EXPECT_EQ(layout.dataOffset, 38408u);
}

TEST_F(KsRafRawTest, BayerReaderHandsCheckedFilesToTheDecoder)
{
    const QString path = writeFile(fixture.build());
    EXPECT_EQ(readBayer(path), QString());
    EXPECT_EQ(decodedPaths, QStringList{path});

    // The same file passed a moment ago, so this message can only come from the missing hook.
    ksSetRafDecodeHook(KsRafDecodeHook());
    EXPECT_EQ(readBayer(path), QStringLiteral("Cannot decode raw file %1: no raw decoder is installed").arg(path));
}

// One sample per photosite, scaled by its colour's black and the white
// level onto the 0 to 256 scale, and the phases of the pattern.
TEST_F(KsRafRawTest, XTransMosaicFillsOnePlaneWithThePatternPhases)
{
    const QString path = writeFile(fixture.build());
    int column = -1, row = -1;
    ASSERT_EQ(readXTrans(path, column, row), QString());
    // The pattern repeats when shifted by three rows and three columns, so phases 5 and 4 would
    // describe the same mosaic; the reader is held to 2 and 1.
    EXPECT_EQ(column, 2);
    EXPECT_EQ(row, 1);

    KsReadLocker locker(lock.get());
    ASSERT_EQ(raster.planes(locker), 1);
    ASSERT_EQ(raster.width(locker), 40);
    ASSERT_EQ(raster.height(locker), 300);
    KsRefPtr<KsPlanarData> got =
        raster.getPlanar(KsPixelRequest(KsRect(0, 0, 40, 300), KsPixelRequest::edgeLeave, KsPixel()), locker);
    int belowBlack = 0, aboveWhite = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 40; ++x) {
            const int c = KsXTransPattern::colorOf(x, y, 2, 1);
            const int v = mosaic.value(y, x);
            belowBlack += v <= mosaic.blacks[c];
            aboveWhite += v >= mosaic.white;
            // A sample at or below black expects 0, which makes the tolerance 0 too and demands an
            // exact zero. Elsewhere 1/1024 of the value is twice the largest rounding error of a
            // half float's 11-bit significand.
            const float want = scaled(mosaic, v, c); // the tiles keep half floats
            ASSERT_NEAR(got->row(0, y)[x], want, want / 1024.0f) << x << ", " << y;
        }
    // Guards the test itself: without samples at both ends, the loop would pass without having
    // checked the clipping.
    EXPECT_GT(belowBlack, 0);
    EXPECT_GT(aboveWhite, 0);
}

TEST_F(KsRafRawTest, XTransReaderRefusesOtherLayoutsAndStopsOnCancel)
{
    const QString path = writeFile(fixture.build());
    int column = -1, row = -1;
    mosaic.xtrans = false;
    EXPECT_EQ(readXTrans(path, column, row), QStringLiteral("RAF X-Trans reader: %1 holds no X-Trans mosaic").arg(path));
    mosaic.xtrans = true;
    // Uses the three colour numbers, but in diagonals that match no shift of the X-Trans pattern.
    mosaic.color = [](int r, int c) { return (r + c) % 3; };
    EXPECT_EQ(readXTrans(path, column, row),
              QStringLiteral("RAF X-Trans reader: unknown colour filter layout in %1").arg(path));
    // A fresh mosaic also clears the colour function, so the next refusal is due to the black
    // level alone. Black equal to white would leave a range of zero to divide by.
    mosaic = FakeMosaic();
    mosaic.blacks[2] = mosaic.white;
    EXPECT_EQ(readXTrans(path, column, row),
              QStringLiteral("RAF X-Trans reader: white level 4195 is not above black level 4195"));
    // Still the starting value after three refusals: the phase is not handed out by a read that
    // fails.
    EXPECT_EQ(column, -1);

    mosaic = FakeMosaic();
    CancellingStatus status;
    KsRafParser parser;
    // Cancelling is reported by a false result and not by an exception, and it too leaves the
    // column as it was.
    EXPECT_FALSE(parser.readXTransRaw(path, column, row, raster, &status));
    EXPECT_EQ(column, -1);
}

TEST(KsXTransPattern, EveryShiftIsFoundAgain)
{
    for (int rp = 0; rp < 6; ++rp)
        for (int cp = 0; cp < 6; ++cp) {
            int colors[6][6];
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x)
                    colors[y][x] = KsXTransPattern::colorOf(x, y, cp, rp);
            int c = -1, r = -1;
            // The phase found may differ from the one put in, since two phases describe each
            // pattern; so the colours are compared, over two periods each way, and not the phase
            // numbers.
            ASSERT_TRUE(KsXTransPattern::findPhase(colors, c, r));
            // The pattern repeats under a shift of three rows and columns.
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x)
                    ASSERT_EQ(KsXTransPattern::colorOf(x, y, c, r), KsXTransPattern::colorOf(x, y, cp, rp));
        }
    EXPECT_EQ(KsXTransPattern::colorOf(0, 0, 0, 0), 1);
    EXPECT_EQ(KsXTransPattern::colorOf(2, 0, 0, 0), 0);
    EXPECT_EQ(KsXTransPattern::colorOf(0, 5, 0, 0), 0);
    // Negative coordinates have to wrap into the pattern, whereas the % operator alone would give
    // -1 for -1 % 6.
    EXPECT_EQ(KsXTransPattern::colorOf(-1, -1, 0, 0), 1); // row 5, column 5
}
