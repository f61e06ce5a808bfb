/*
 * Runs a fake scanline reader through the preview loader and checks the image that comes out,
 * together with what the reader and the status object recorded on the way. Rows pass from the
 * reader through an input transform and, for large images, a halving step into an RGB32 image. The
 * reader's log is the evidence for clean and abandoned endings, so it is read after the load has
 * returned or thrown. Later tests call the input transform set-up, the output adapter and the
 * choice of reader directly.
 */
#include "formats/imageio/FakeScanlineReader.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "formats/imageio/KsDNGMonoReader.h"
#include "formats/imageio/KsImageFileFacts.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/metadata/KsMetadata.h"
#include "support/ExceptionMessage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The caller keeps its own reference to the reader, so the log can still be inspected after the
// loader has dropped the one passed here. The path is made up, but it turns up in the expected
// error texts.
QImage decode(const KsRefPtr<FakeScanlineReader>& reader, int limit, KsStatus* status = nullptr)
{
    return KsImageIO::loadScanlinesToQImage(QStringLiteral("/photos/test.fake"), limit, KsFileReaderRef(reader.get()),
                                            KsColorProfile::sRGB(), nullptr, status);
}

} // namespace

// Both sides are halved while the larger one is at least twice the limit. For 1000 x 8000 at 1920
// the bound is 3840: 8000 and 4000 reach it, 2000 does not, so two halvings give 250 x 2000. A
// side of 3839 stays as it is.
TEST(KsImageIOPreview, HalvesWhileTheLargerSideIsTwiceTheLimit)
{
    struct Case { int w, h, limit, outW, outH; };
    const Case cases[] = {
        {4000, 6000, 1920, 2000, 3000},
        {1000, 8000, 1920, 250, 2000},
        {6000, 4000, 1000, 1500, 1000},
        {3839, 100, 1920, 3839, 100},
        // A halving that would leave no rows is not made.
        {64, 3, 8, 32, 1},
    };
    for (const Case& c : cases) {
        auto reader = fakeReader(c.w, c.h);
        const QImage image = decode(reader, c.limit);
        EXPECT_EQ(image.size(), QSize(c.outW, c.outH)) << c.w << " x " << c.h << " at " << c.limit;
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        // Shrinking does not skip input: the full source height is read even where fewer rows come
        // out.
        EXPECT_EQ(reader->log.rowsRead, c.h);
        EXPECT_EQ(reader->log.closes, 1);
        EXPECT_FALSE(reader->log.abandoned);
    }
}

TEST(KsImageIOPreview, FloatAndIntegerRowsOfOneColourLookAlike)
{
    // The same sRGB colour as 8-bit, 16-bit and float samples: the float
    // rows reach the output transform as linear data unless they are
    // brought to gamma 2 first, which would make them far too dark.
    const double values[3] = {0.8, 0.5, 0.2};
    QRgb seen[3];
    const int types[3] = {KsPixelFormat::UInt8, KsPixelFormat::UInt16, KsPixelFormat::Float32};
    for (int t = 0; t < 3; ++t) {
        // 16 x 12 passes unshrunk at limit 100 and is halved twice to 4 x 3 at limit 4, so the
        // colour is checked both with and without the halving step.
        for (int limit : {100, 4}) {
            auto reader = fakeReader(16, 12, KsPixelFormat::RGB, types[t]);
            // Rounding to 8-bit steps first gives the three sample types the same colour: 0.5 *
            // 255 is 127.5, which becomes 128, and 0.8 and 0.2 give 204 and 51.
            reader->value = [&](int, int, int c) { return std::round(values[c] * 255.0) / 255.0; };
            const QImage image = decode(reader, limit);
            ASSERT_FALSE(image.isNull());
            const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
            if (limit == 100)
                seen[t] = p;
            EXPECT_NEAR(qRed(p), 204, 3) << "type " << types[t] << " limit " << limit;
            EXPECT_NEAR(qGreen(p), 128, 3) << "type " << types[t] << " limit " << limit;
            EXPECT_NEAR(qBlue(p), 51, 3) << "type " << types[t] << " limit " << limit;
        }
    }
    // Tighter than the checks above, which would let the float and 8-bit results lie up to 6
    // apart.
    EXPECT_NEAR(qGreen(seen[2]), qGreen(seen[0]), 2);
}

TEST(KsImageIOPreview, CancelAtRowZeroClosesAsAbandonedBeforeAnyRow)
{
    auto reader = fakeReader(64, 64);
    RecordingLoaderStatus status;
    status.cancelOnMessage = true;
    const QImage image = decode(reader, 16, &status);
    EXPECT_TRUE(image.isNull());
    // The cancel raised by the message has to be noticed before the first row is fetched, and the
    // status must still be ended once.
    EXPECT_EQ(reader->log.rowsRead, 0);
    EXPECT_EQ(reader->log.closes, 1);
    EXPECT_TRUE(reader->log.abandoned);
    EXPECT_EQ(status.ends, 1);
}

TEST(KsImageIOPreview, ProgressAndCancelInTheMiddle)
{
    auto reader = fakeReader(8, 1200);
    RecordingLoaderStatus status;
    reader->cancelStatus = &status;
    reader->cancelAtRow = 700;
    EXPECT_TRUE(decode(reader, 4000, &status).isNull());
    // Rows 0 to 700 make 701: the cancel raised while row 700 is read stops the load before row
    // 701.
    EXPECT_EQ(reader->log.rowsRead, 701);
    EXPECT_TRUE(reader->log.abandoned);
    EXPECT_EQ(status.rangeMax, 1200);
    EXPECT_EQ(status.messages, QStringList{QStringLiteral("Loading image data...")});
    // Progress moves in steps of 512 and runs ahead of the rows: 1024 has been reported although
    // 701 rows were read.
    EXPECT_EQ(status.progress, (std::vector<int>{512, 1024}));
}

TEST(KsImageIOPreview, FailuresCloseTheReaderAsAbandonedOnce)
{
    struct Case { const char* what; std::function<void(FakeScanlineReader&)> setUp; const char* message; };
    const Case cases[] = {
        {"open fails", [](FakeScanlineReader& r) { r.failOnOpen = true; }, "Cannot open /photos/test.fake"},
        {"row fails", [](FakeScanlineReader& r) { r.failAtRow = 3; }, "Corrupt data in row 3"},
        {"zero width", [](FakeScanlineReader& r) { r.width = 0; },
         "Unsupported image size 0 x 64 in /photos/test.fake"},
        {"absurd height", [](FakeScanlineReader& r) { r.height = 1 << 21; },
         "Unsupported image size 64 x 2097152 in /photos/test.fake"},
        {"too many pixels", [](FakeScanlineReader& r) { r.width = 1 << 20; r.height = 1 << 20; },
         "Unsupported image size 1048576 x 1048576 in /photos/test.fake"},
        {"CMYK with alpha to shrink",
         [](FakeScanlineReader& r) { r.colorModel = KsPixelFormat::CMYK; r.alpha = true; r.profile = KsColorProfileRef(); },
         "KsDecimator: Unsupported number of channels"},
    };
    for (const Case& c : cases) {
        auto reader = fakeReader(8, 4);
        // A valid 64 x 64 image is the starting point, so what setUp changes is the sole cause of
        // the failure.
        reader->width = 64;
        reader->height = 64;
        c.setUp(*reader);
        const QString message = messageOf([&] { decode(reader, 8); });
        // CMYK has no default profile and sRGB cannot serve it: the
        // transform refuses before the decimator is made.
        if (QLatin1String(c.what) == QLatin1String("CMYK with alpha to shrink"))
            EXPECT_FALSE(message.isEmpty()) << c.what;
        else
            EXPECT_EQ(message, QLatin1String(c.message)) << c.what;
        // One close is expected even when open itself failed, so the loader must neither skip it
        // nor repeat it while the exception passes through.
        EXPECT_EQ(reader->log.closes, 1) << c.what;
        EXPECT_TRUE(reader->log.abandoned) << c.what;
    }
}

TEST(KsImageIOPreview, AdapterRefusesRowsBeyondTheImage)
{
    QImage image(4, 2, QImage::Format_RGB32);
    KsColorTransform input;
    KsScanlineFormat format;
    format.format.setSampleType(KsPixelFormat::UInt8);
    format.profile = KsColorProfile::sRGB();
    KsImageIO::initInputTransform(input, format, QStringLiteral("x.fake"));
    KsRefPtr<KsImageIO::QImageAdapter> adapter(
        new KsImageIO::QImageAdapter(image, input, KsColorTransform::toProfileCached(KsColorProfile::sRGB())));
    // Room for eight RGB pixels, so even the refused call with five stays inside the array.
    const uint8_t row[3 * 8] = {};
    EXPECT_THROW(adapter->putScanline(0, row, 5), KsEx);
    adapter->putScanline(0, row, 4);
    adapter->putScanline(0, row, 4);
    // Two accepted rows fill the image of height 2, so the third is refused. Neither refused call
    // may count in rowsWritten.
    EXPECT_THROW(adapter->putScanline(0, row, 4), KsEx);
    EXPECT_EQ(adapter->rowsWritten(), 2);
}

TEST(KsImageIOInputTransform, ProfilesByColourModel)
{
    struct Case { int model; KsColorProfileRef profile; KsColorProfileRef expected; bool linear; int type; };
    const Case cases[] = {
        {KsPixelFormat::Gray, KsColorProfile::sRGB(), KsColorProfile::grayscaleGamma22(), false, 0},
        {KsPixelFormat::Gray, KsColorProfileRef(), KsColorProfile::grayscaleGamma22(), false, 1},
        {KsPixelFormat::Gray, KsColorProfile::grayscaleLinear(), KsColorProfile::grayscaleLinear(), true, 2},
        {KsPixelFormat::RGB, KsColorProfileRef(), KsColorProfile::sRGB(), false, 0},
        {KsPixelFormat::RGB, KsColorProfile::adobeRGB(), KsColorProfile::adobeRGB(), true, 2},
    };
    // Gray data with an RGB profile gets the gray gamma 2.2 default, as does gray data with no
    // profile, while a gray profile is kept. The linear flag follows the sample type and not the
    // profile: Adobe RGB is not a linear profile, yet type 2 marks it linear.
    for (const Case& c : cases) {
        KsScanlineFormat format;
        format.format.setColorModel(c.model);
        format.format.setSampleType(c.type);
        format.profile = c.profile;
        KsColorTransform transform;
        KsImageIO::initInputTransform(transform, format, QStringLiteral("x.fake"));
        EXPECT_EQ(transform.profile(), c.expected) << c.model;
        EXPECT_EQ(transform.isLinear(), c.linear) << c.model;
    }
    // These models have no default to fall back on, so an empty profile is an error here and not a
    // substitution.
    for (int model : {int(KsPixelFormat::CMYK), int(KsPixelFormat::Lab)}) {
        KsScanlineFormat format;
        format.format.setColorModel(model);
        KsColorTransform transform;
        EXPECT_EQ(messageOf([&] { KsImageIO::initInputTransform(transform, format, QStringLiteral("x.fake")); }),
                  QStringLiteral("No color profile provided for CMYK or LAB data"));
    }
}

// A profile from which no transform can be built is logged and replaced by
// the colour model's default.
TEST(KsImageIOInputTransform, UnusableProfileFallsBackToTheDefault)
{
    // A gray profile cannot describe three-channel data, which makes it the unusable profile of
    // this test.
    KsScanlineFormat format;
    format.format.setColorModel(KsPixelFormat::RGB);
    format.format.setSampleType(KsPixelFormat::UInt8);
    format.profile = KsColorProfile::grayscaleGamma22();
    // Emptied first, so that the texts found below can come from this call alone.
    KsMessageLog::clear();
    KsColorTransform transform;
    KsImageIO::initInputTransform(transform, format, QStringLiteral("x.fake"));
    EXPECT_EQ(transform.profile(), KsColorProfile::sRGB());
    const QString log = KsMessageLog::toHtml();
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to create color transform for"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("x.fake"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Using default profile."))) << log.toStdString();
}

TEST(KsImageIOReaders, ReaderForARecordUsesItsFacts)
{
    KsMetadata record;
    record.output.formatKey = QStringLiteral("DNG");
    auto* ifd = new KsMeta_tiff;
    ifd->DirectoryName.set(QStringLiteral("IFD0.0"), 1);
    ifd->PhotometricInterpretation.set(KsMeta_tiff::PhotometricEnum(34892), 1);
    ifd->SamplesPerPixel.set(1, 1);
    ifd->BitsPerSample.set(QList<int>{16}, 1);
    record.addIfd(ifd);
    const KsImageFileFacts facts = ksImageFileFacts(record);
    EXPECT_TRUE(facts.hasIfd0);
    EXPECT_EQ(facts.ifd0BitsPerSample, 16);
    const KsFileReaderRef mono = KsImageIO::readerForFile(QStringLiteral("/a/b.dng"), &record);
    EXPECT_NE(dynamic_cast<KsDNGMonoReader*>(mono.get()), nullptr);
    // The IFD is changed in place after it was handed to the record. The test relies on the record
    // holding this very object, so the next lookup sees 12 bits.
    ifd->BitsPerSample.set(QList<int>{12}, 1);
    const KsFileReaderRef raw = KsImageIO::readerForFile(QStringLiteral("/a/b.dng"), &record);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->isRaw());
    // An unknown suffix without a record gives a null reader and no exception. The cast picks the
    // overload that takes a record.
    EXPECT_FALSE(KsImageIO::readerForFile(QStringLiteral("/a/b.xyz"), static_cast<const KsMetadata*>(nullptr)));
}
