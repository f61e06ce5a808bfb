/*
 * Runs an X-Trans RAF reader against small files that a fixture synthesises in a temporary
 * directory. The main path is write, then open, which fills the scanline format, then row-by-row
 * reads into float buffers sized from that format, so nothing can be read before open has
 * succeeded. Other tests need no file and query white balance gains or the camera matrix from a
 * metadata record or a stub lookup. The last two tests pin down how an open ends without an image:
 * a bad file throws, while a cancel returns normally.
 */
#include "processing/stages/KsXTransReader.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "formats/imageio/KsImageFileFacts.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsImageIORegistration.h"
#include "formats/imageio/KsScanlineFormat.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsFileParsers.h"
#include "pixel/KsXTransPattern.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsTileCache.h"

#include "formats/parsers/RafFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Requests cancellation from inside the progress callback, so the code under test meets it in the
// middle of a step. Messages are recorded as they arrive, and progress reported before the chosen
// message has been shown passes without effect.
class CancellingStatus : public KsStatus
{
public:
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { messages << msg; }
    void showProgress(int, const QString&) override
    {
        // QStringList::contains compares whole entries, so cancelAfterMessage has to equal the
        // full message text, dots included; a part of it would not trigger the cancel.
        if (cancelAfterMessage.isEmpty() || messages.contains(cancelAfterMessage))
            setCancelled(true);
    }
    void end() override {}

    // Empty: cancel on the first progress of any step.
    QString cancelAfterMessage;
    QStringList messages;
};

class KsXTransReaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once, before the suite's first test. StagesEnvironment makes the first two calls as
        // well, so in a program holding both, registration has to tolerate being repeated.
        ksRegisterImageIO();
        ksRegisterStageRasters();
        ksRegisterFileParsers();
    }

    // GoogleTest builds a new fixture object for each test, so a test may change the size, the
    // values or the layout without affecting the others. Such changes must come before write(),
    // which puts the current state into the file.
    KsXTransReaderTest()
    {
        fixture.model = QStringLiteral("X-T2");
        fixture.xtrans = true;
        fixture.width = 96;
        fixture.height = 72;
        // The layout is indexed row first while colorOf is handed the column first; swapping
        // either pair would transpose the 6 by 6 pattern.
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                fixture.layout[r][c] = KsXTransPattern::colorOf(c, r, 1, 2);
    }

    QString write(const QString& name = QStringLiteral("xtrans.raf"))
    {
        const QString path = dir.filePath(name);
        // A non-fatal check, because the ASSERT macros can't be used in a function that returns a
        // value. After a failed write the path is still returned and the test goes on.
        EXPECT_TRUE(fixture.write(path));
        return path;
    }

    // Opens the file and reads every row.
    std::vector<std::vector<float>> develop(KsXTransReader& reader, const QString& path, KsScanlineFormat& format)
    {
        reader.open(path, format, nullptr);
        std::vector<std::vector<float>> rows;
        for (int y = 0; y < format.height; ++y) {
            // Four floats per pixel, with the size passed on in bytes: a width of 90 gives 360
            // floats and 1440 bytes, which matches scanlineBytes() of 16 per pixel.
            std::vector<float> row(size_t(4 * format.width));
            reader.readScanline(row.data(), int(row.size() * sizeof(float)));
            rows.push_back(row);
        }
        return rows;
    }

    QTemporaryDir dir;
    RafFixture fixture;
};

} // namespace

TEST_F(KsXTransReaderTest, ChosenForTheXTransModelsOnly)
{
    KsImageFileFacts facts;
    facts.formatKey = QStringLiteral("RAF");
    facts.model = QStringLiteral("X-T2");
    const KsFileReaderRef reader = KsImageIO::readerForFile(QStringLiteral("/p/a.raf"), &facts);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->name(), QStringLiteral("Fuji X-Trans reader"));
    EXPECT_EQ(reader->filter(), QStringLiteral("RAF (*.raf)"));
    ASSERT_EQ(reader->extensionCount(), 1);
    EXPECT_EQ(reader->extension(0), QStringLiteral("raf"));
    EXPECT_FALSE(reader->isRaw());
    EXPECT_TRUE(reader->companionFile(QStringLiteral("/p/a.raf")).isNull());
    // Each call gives a fresh reader.
    EXPECT_NE(KsImageIO::readerForFile(QStringLiteral("/p/a.raf"), &facts).get(), reader.get());

    // The model match is case-sensitive. The result is dereferenced unchecked, so another reader
    // must still accept the RAF facts.
    facts.model = QStringLiteral("x-t2");
    EXPECT_NE(KsImageIO::readerForFile(QStringLiteral("/p/a.raf"), &facts)->name(), QStringLiteral("Fuji X-Trans reader"));
    for (const QString& filter : KsImageIO::openFilters())
        EXPECT_FALSE(filter.contains(QStringLiteral("Fuji X-Trans")));

    // The record as the metadata loader fills it from the file.
    KsMetadata record;
    // write() uses its default name here, and the lookup below rebuilds the same path from that
    // name, so the two must stay in step.
    record.load(write(), 0);
    const KsFileReaderRef fromRecord = KsImageIO::readerForFile(dir.filePath(QStringLiteral("xtrans.raf")), &record);
    ASSERT_TRUE(fromRecord);
    EXPECT_EQ(fromRecord->name(), QStringLiteral("Fuji X-Trans reader"));
}

TEST_F(KsXTransReaderTest, FlatMosaicDevelopsIntoAFlatOpaqueImage)
{
    // With the same value at each photosite, any variation in the output comes from the
    // processing. The channels may still differ from one another, which is why pixels are compared
    // with the first pixel and not with a fixed colour.
    fixture.value = [](int, int) { return uint16_t(3000); };
    const QString path = write();
    KsXTransReader reader;
    float levels[3];
    reader.clipLevels(levels);
    for (float l : levels)
        EXPECT_FLOAT_EQ(l, 255.933f);

    KsScanlineFormat format;
    const auto rows = develop(reader, path, format);
    EXPECT_EQ(format.format.colorModel(), KsPixelFormat::RGB);
    EXPECT_EQ(format.format.sampleType(), KsPixelFormat::Float32);
    EXPECT_EQ(format.format.alphaMode(), KsPixelFormat::AlphaLast);
    EXPECT_EQ(format.profile.get(), KsColorProfile::nullProfile().get());
    // Passes both when there is no file profile and when there is one that is not valid.
    EXPECT_FALSE(format.fileProfile() && format.fileProfile()->isValid());
    EXPECT_EQ(format.scanlineBytes(), 16 * format.width);
    // The developed image may be somewhat smaller than the 96 by 72 mosaic, so the size is checked
    // as a range.
    EXPECT_GT(format.width, 80);
    EXPECT_LE(format.width, 96);
    EXPECT_GT(format.height, 60);
    EXPECT_LE(format.height, 72);

    const float first[3] = {rows[0][0], rows[0][1], rows[0][2]};
    // Without this an all-black image would pass the flatness check below.
    EXPECT_GT(first[1], 1.0f);
    for (const std::vector<float>& row : rows)
        for (int x = 0; x < format.width; ++x) {
            ASSERT_EQ(row[size_t(4 * x + 3)], 256.0f);
            // The tolerance is 1% of the reference plus 0.01, so a reference of 50 allows 0.51;
            // the constant part keeps it above zero for a channel at 0.
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(row[size_t(4 * x + c)], first[c], 0.01f * first[c] + 0.01f) << x << " channel " << c;
        }

    std::vector<float> row(size_t(4 * format.width));
    // develop() has consumed all the rows, so a further read throws even though the buffer is
    // large enough.
    EXPECT_THROW(reader.readScanline(row.data(), int(row.size() * sizeof(float))), KsEx);
    reader.clipLevels(levels);
    EXPECT_FLOAT_EQ(levels[0], 255.933f);
    EXPECT_FALSE(reader.close(false));
    EXPECT_FALSE(reader.hasImage());
    EXPECT_THROW(reader.readScanline(row.data(), int(row.size() * sizeof(float))), KsEx);
}

TEST_F(KsXTransReaderTest, ShortBufferIsRefused)
{
    const QString path = write();
    KsXTransReader reader;
    KsScanlineFormat format;
    reader.open(path, format, nullptr);
    std::vector<float> row(size_t(4 * format.width));
    EXPECT_THROW(reader.readScanline(row.data(), int(row.size() * sizeof(float)) - 1), KsEx);
    // The refused read did not use up the row.
    reader.readScanline(row.data(), int(row.size() * sizeof(float)));
    // The buffer started as zeros, so the opaque alpha of the first pixel shows that the second
    // call really delivered a row.
    EXPECT_EQ(row[3], 256.0f);
}

TEST_F(KsXTransReaderTest, GainsComeFromUsableWhiteBalanceLevels)
{
    // The set flag separates a tag that was never set from one set to an unusable list.
    struct Case
    {
        const char* what;
        QList<float> levels;
        bool set;
        float gains[3];
    };
    // The first case expects 2 / 1.000001, about 1.999998, which is further from 2 than
    // EXPECT_FLOAT_EQ tolerates. This fits a divisor of green plus roughly 1e-6: it shows at a
    // green of 1 but is lost to float rounding at 300, where the second case expects exactly 2.
    const float m = 1.000001f;
    // One unusable level discards the whole set: with a negative blue, the good red ratio of 2 is
    // dropped too and all three gains fall back to 1.85, 1, 1.85. Four levels are the minimum, and
    // a fifth is ignored.
    const Case cases[] = {
        {"four levels", {2.0f, 1.0f, 1.0f, 1.5f}, true, {2.0f / m, 1.0f, 1.5f / m}},
        {"five levels", {600.0f, 300.0f, 300.0f, 450.0f, 7.0f}, true, {2.0f, 1.0f, 1.5f}},
        {"three levels", {2.0f, 1.0f, 1.0f}, true, {1.85f, 1.0f, 1.85f}},
        {"unset", {}, false, {1.85f, 1.0f, 1.85f}},
        {"zero red", {0.0f, 1.0f, 1.0f, 1.5f}, true, {1.85f, 1.0f, 1.85f}},
        {"negative blue", {2.0f, 1.0f, 1.0f, -1.5f}, true, {1.85f, 1.0f, 1.85f}},
        {"zero greens", {2.0f, 0.0f, 0.0f, 1.5f}, true, {1.85f, 1.0f, 1.85f}},
        {"not a number", {std::nanf(""), 1.0f, 1.0f, 1.5f}, true, {1.85f, 1.0f, 1.85f}},
        {"absurd gain", {1e6f, 1.0f, 1.0f, 1.5f}, true, {1.85f, 1.0f, 1.85f}},
        {"tiny gain", {2.0f, 1.0f, 1.0f, 0.01f}, true, {1.85f, 1.0f, 1.85f}},
    };
    for (const Case& c : cases) {
        KsMetadata record;
        if (c.set)
            record.aux.WBLevels.set(c.levels, 1);
        KsXTransReader reader;
        reader.setMetadata(&record);
        // Starts at zero so that a call which writes nothing fails the comparison.
        float gains[3] = {0.0f, 0.0f, 0.0f};
        reader.whiteBalanceGains(gains);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(gains[i], c.gains[i]) << c.what << " gain " << i;
    }
    KsXTransReader bare;
    float gains[3];
    bare.whiteBalanceGains(gains);
    EXPECT_FLOAT_EQ(gains[0], 1.85f);
    EXPECT_FLOAT_EQ(gains[1], 1.0f);
    EXPECT_FLOAT_EQ(gains[2], 1.85f);
}

TEST_F(KsXTransReaderTest, CameraMatrixFallsBackToTheXPro1AndThenTheIdentity)
{
    // Each matrix carries its own off-diagonal mark, 0.5 at row 0 column 1 or 0.25 at row 2 column
    // 0, so one element tells which was returned.
    KsMatrix own = KsMatrix::identity(3, 3);
    own.rowData(0)[1] = 0.5f;
    KsMatrix pro1 = KsMatrix::identity(3, 3);
    pro1.rowData(2)[0] = 0.25f;
    QStringList asked;
    auto lookup = [&](bool knowsOwn, bool knowsPro1) {
        // The flags are captured by value because the returned lambda outlives the parameters of
        // the call that made it; the matrices and the log belong to the test and can be held by
        // reference.
        return [&, knowsOwn, knowsPro1](const QString& make, const QString& model, KsMatrix& m) {
            asked << make + QLatin1Char('/') + model;
            if (knowsOwn && model == QLatin1String("X-T2")) {
                m = own;
                return true;
            }
            if (knowsPro1 && make == QLatin1String("FujiFilm") && model == QLatin1String("Fujifilm X-Pro1")) {
                m = pro1;
                return true;
            }
            return false;
        };
    };
    const QString make = QStringLiteral("FUJIFILM"), model = QStringLiteral("X-T2");
    EXPECT_EQ(KsXTransReader::chooseCameraMatrix(make, model, lookup(true, true)).rowData(0)[1], 0.5f);
    // Clears the first call's query, so the order checked below is that of the fallback alone: the
    // camera itself, then the X-Pro1.
    asked.clear();
    EXPECT_EQ(KsXTransReader::chooseCameraMatrix(make, model, lookup(false, true)).rowData(2)[0], 0.25f);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("FUJIFILM/X-T2"), QStringLiteral("FujiFilm/Fujifilm X-Pro1")}));
    const KsMatrix none = KsXTransReader::chooseCameraMatrix(make, model, lookup(false, false));
    ASSERT_EQ(none.rows(), 3);
    ASSERT_EQ(none.cols(), 3);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(none.rowData(i)[k], i == k ? 1.0f : 0.0f);

    // With the built-in table: an unlisted camera takes the X-Pro1's matrix,
    // as does a reader without a record.
    KsMatrix fallback;
    ASSERT_TRUE(KsXTransReader::builtInCameraMatrix(QStringLiteral("FujiFilm"), QStringLiteral("Fujifilm X-Pro1"),
                                                    fallback));
    KsMetadata record;
    record.tiff.Make.set(QStringLiteral("Nonesuch"), 1);
    record.tiff.Model.set(QStringLiteral("Model Zero"), 1);
    KsXTransReader reader;
    reader.setMetadata(&record);
    KsMatrix got;
    reader.cameraMatrix(got);
    KsMatrix bare;
    KsXTransReader().cameraMatrix(bare);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(got.rowData(i)[k], fallback.rowData(i)[k]);
            EXPECT_EQ(bare.rowData(i)[k], fallback.rowData(i)[k]);
        }
}

TEST_F(KsXTransReaderTest, NoisyMosaicGivesAValidNoiseProfile)
{
    fixture.width = 240;
    fixture.height = 180;
    // Poisson-Gaussian noise around a smooth ramp, 14-bit samples.
    std::mt19937 random(7);
    // Sized from the fixture, so the new width and height must be set first.
    std::vector<uint16_t> samples(size_t(fixture.width * fixture.height));
    for (int r = 0; r < fixture.height; ++r)
        for (int c = 0; c < fixture.width; ++c) {
            // The mean runs from 600 to 11950 (600 + 40 * 239 + 10 * 179), well below the 16383
            // ceiling, so clipping hardly distorts the noise. At 600 the shot count averages 150,
            // and the factor 4 makes the variance 16 * 150 + 36, a deviation of about 49.
            const double mean = 600.0 + 40.0 * c + 10.0 * r;
            std::poisson_distribution<int> shot(mean / 4.0);
            std::normal_distribution<double> read(0.0, 6.0);
            const double v = 4.0 * shot(random) + read(random);
            // Clamped before the cast, since converting a negative double to an unsigned type is
            // undefined.
            samples[size_t(r * fixture.width + c)] = uint16_t(std::min(std::max(v, 0.0), 16383.0));
        }
    const int w = fixture.width;
    fixture.value = [&samples, w](int r, int c) { return samples[size_t(r * w + c)]; };
    const QString path = write();
    KsXTransReader reader;
    EXPECT_FALSE(reader.noiseProfile().isValid());
    KsScanlineFormat format;
    reader.open(path, format, nullptr);
    EXPECT_TRUE(reader.noiseProfile().isValid());
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(reader.noiseProfile().clipLevel(c), 0.93f * 255.933f, 1e-3f);
    reader.close(false);
    // Closing drops the image but keeps the measured noise profile, unlike the failed open tested
    // below.
    EXPECT_TRUE(reader.noiseProfile().isValid());
}

TEST_F(KsXTransReaderTest, BadFilesEndTheOpenWithoutAnImage)
{
    const QString good = write();
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const QString truncated = dir.filePath(QStringLiteral("truncated.raf"));
    // Keeps everything before the sample offset and 100 bytes after it, so the file breaks off
    // inside the sample data and not in the header.
    ASSERT_TRUE(fixture.write(truncated, bytes.left(fixture.samplesOffset + 100)));
    RafFixture bayer = fixture;
    bayer.xtrans = false;
    const QString bayerPath = dir.filePath(QStringLiteral("bayer.raf"));
    ASSERT_TRUE(bayer.write(bayerPath));
    const QString missing = dir.filePath(QStringLiteral("missing.raf"));

    for (const QString& path : {truncated, bayerPath, missing}) {
        KsXTransReader reader;
        KsScanlineFormat format;
        // A previous open's image goes too.
        reader.open(good, format, nullptr);
        ASSERT_TRUE(reader.hasImage());
        // Reset after the good open; otherwise its width would still be there and the zero check
        // below could not show that the failed open left the format alone.
        format = KsScanlineFormat();
        try {
            reader.open(path, format, nullptr);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const KsEx& e) {
            EXPECT_FALSE(e.message().isEmpty()) << path.toStdString();
        }
        EXPECT_FALSE(reader.hasImage()) << path.toStdString();
        EXPECT_FALSE(reader.noiseProfile().isValid()) << path.toStdString();
        EXPECT_EQ(format.width, 0) << path.toStdString();
    }
}

TEST_F(KsXTransReaderTest, CancelEndsTheOpenWithoutAnImage)
{
    const QString path = write();
    // Cancels at two points: at the first progress report, and once demosaicing has been
    // announced. Neither open throws, so a caller has to ask hasImage() to learn that there is
    // nothing to read.
    for (const char* step : {"", "Demosaicing..."}) {
        KsXTransReader reader;
        CancellingStatus status;
        status.cancelAfterMessage = QString::fromLatin1(step);
        KsScanlineFormat format;
        reader.open(path, format, &status);
        EXPECT_FALSE(reader.hasImage()) << step;
        EXPECT_EQ(format.width, 0) << step;
        EXPECT_TRUE(status.isCancelled()) << step;
    }
}
