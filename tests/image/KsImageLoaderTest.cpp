/*
 * Follows a file into an image: the scanline loader with its halving, metadata, profiles,
 * cancelling and failures, then the choice between raw and ordinary files, and last the settings
 * applied on opening. A fake reader with a log replaces real files in the loader tests, so each
 * can check which rows were read and how the reader was closed. The tests of settings load such an
 * image first and then call applyOpeningSettings, looking at the source's profile mode and the
 * modified flag. They need the XMP toolkit, which a global environment starts before the first
 * test and ends after the last.
 */
#include "formats/imageio/DngFixture.h"
#include "formats/imageio/FakeScanlineReader.h"
#include "raster/RasterTestStages.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "image/document/KsImageLoader.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "processing/stages/KsPackedRaster.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsLayer.h"
#include "support/ExceptionMessage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Registered before the XMP environment further down. Environments are set up in the order of
// registration and torn down in reverse, so this one outlasts the toolkit.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RasterTestEnvironment);

// The loader gets a second reference to the reader, so the test can still read the reader's log
// after the loader has let go of its own.
void load(KsImage* image, const KsRefPtr<FakeScanlineReader>& reader, int maxSize, KsStatus* status = nullptr)
{
    KsImageLoader::loadScanlineImage(QStringLiteral("/photos/a.fake"), maxSize, KsFileReaderRef(reader.get()), image,
                                     status);
}

// Null both when the image has no base layer and when its base raster is of another type, so a
// test can check a failed load and a wrong source alike.
KsPackedRaster* sourceOf(KsImage* image)
{
    return image->baseLayer() ? qobject_cast<KsPackedRaster*>(image->baseLayer()->baseRaster()) : nullptr;
}

} // namespace

TEST(KsImageLoader, FullResolutionAndHalvedSources)
{
    struct Case { int w, h, maxSize, outW, outH; };
    // A limit of -1 or 0 means full resolution. Otherwise the image is halved for as long as it
    // does not fall below the limit: 6000 x 4000 at 1000 goes to 3000 x 2000 and 1500 x 1000, and
    // stops there because 750 x 500 would be too small. The result may therefore be larger than
    // the limit, as with 3000 at 1920.
    const Case cases[] = {
        {300, 200, -1, 300, 200},
        {300, 200, 0, 300, 200},
        {6000, 4000, 1920, 3000, 2000},
        {6000, 4000, 1000, 1500, 1000},
    };
    for (const Case& c : cases) {
        KsRefPtr<KsImage> image(new KsImage);
        auto reader = fakeReader(c.w, c.h);
        load(image.get(), reader, c.maxSize);
        KsPackedRaster* raster = sourceOf(image.get());
        ASSERT_NE(raster, nullptr) << c.w << " at " << c.maxSize;
        EXPECT_EQ(raster->levelWidth(0), c.outW);
        EXPECT_EQ(raster->levelHeight(0), c.outH);
        EXPECT_EQ(raster->rowsStored(0), c.outH);
        // The record describes the stored image, so after halving it holds the reduced size and
        // not that of the file.
        EXPECT_EQ(image->metadataRecord().tiff.ImageWidth.valueOr(0), c.outW);
        EXPECT_EQ(image->metadataRecord().tiff.ImageLength.valueOr(0), c.outH);
        // Halving takes place while rows are transferred: every row of the file is read, although
        // the raster stores fewer.
        EXPECT_EQ(reader->log.rowsRead, c.h);
        EXPECT_EQ(reader->log.closes, 1);
        EXPECT_FALSE(reader->log.abandoned);
        EXPECT_FALSE(image->isRaw());
    }
}

TEST(KsImageLoader, RecordedSizeKeepsAnItemOfHigherPriority)
{
    KsRefPtr<KsImage> image(new KsImage);
    // The two items differ in priority on purpose. The loader's own size replaces the height set
    // with priority 1, giving 30, but not the width set with priority 2, which stays 999.
    image->metadataRecord().tiff.ImageWidth.set(999, 2);
    image->metadataRecord().tiff.ImageLength.set(888, 1);
    load(image.get(), fakeReader(40, 30), -1);
    EXPECT_EQ(image->metadataRecord().tiff.ImageWidth.value, 999);
    EXPECT_EQ(image->metadataRecord().tiff.ImageLength.value, 30);
}

TEST(KsImageLoader, StoredPixelsFollowTheFile)
{
    // A horizontal ramp: the source's rendering reproduces it through the
    // file's profile, for each sample type and for grey data.
    struct Case { int model, type; };
    const Case cases[] = {{KsPixelFormat::RGB, KsPixelFormat::UInt8},
                          {KsPixelFormat::RGB, KsPixelFormat::UInt16},
                          {KsPixelFormat::RGB, KsPixelFormat::Float32},
                          {KsPixelFormat::Gray, KsPixelFormat::UInt8}};
    for (const Case& c : cases) {
        KsRefPtr<KsImage> image(new KsImage);
        auto reader = fakeReader(64, 8, c.model, c.type);
        // Grey samples need a one-channel profile; rendering below uses the same one, so the
        // values should come back unchanged.
        if (c.model == KsPixelFormat::Gray)
            reader->profile = KsColorProfile::grayscaleGamma22();
        // Gives steps of 4 in 255 per column: x = 10 is stored as 40 / 255 and read back as 40,
        // and the last column, x = 63, gives 252, so the ramp never saturates.
        reader->value = [](int, int x, int) { return std::round(x * 4.0) / 255.0; };
        load(image.get(), reader, -1);
        // The size of 1000 is well above the image's 64 x 8, so nothing is scaled and columns can
        // be compared one to one.
        const QImage out = image->renderToQImage(1000, c.model == KsPixelFormat::Gray
                                                           ? KsColorProfile::grayscaleGamma22()
                                                           : KsColorProfile::sRGB());
        ASSERT_EQ(out.size(), QSize(64, 8));
        // The first and last columns are included for the ends of the ramp; the tolerance of 3
        // allows for rounding in the conversions.
        for (int x : {0, 10, 32, 63})
            EXPECT_NEAR(qGreen(out.pixel(x, 4)), std::round(x * 4.0), 3) << c.model << "/" << c.type << " x " << x;
    }
}

TEST(KsImageLoader, GreyDataWithAnRgbProfileTakesTheGreyDefault)
{
    KsRefPtr<KsImage> image(new KsImage);
    auto reader = fakeReader(16, 16, KsPixelFormat::Gray);
    // An RGB profile cannot describe data with one channel, so the loader has to replace it and
    // not pass it on.
    reader->profile = KsColorProfile::adobeRGB();
    load(image.get(), reader, -1);
    ASSERT_NE(sourceOf(image.get()), nullptr);
    EXPECT_EQ(sourceOf(image.get())->autoProfile(), KsColorProfile::grayscaleGamma22());
}

TEST(KsImageLoader, CancelAtRowZeroLeavesNoSource)
{
    KsRefPtr<KsImage> image(new KsImage);
    auto reader = fakeReader(64, 64);
    RecordingLoaderStatus status;
    // The cancel comes with the progress message, which is sent before the first row is read; that
    // is why the log shows no rows.
    status.cancelOnMessage = true;
    // Cancelling is not an error: the call returns normally, and the missing base layer tells the
    // caller that nothing was loaded.
    load(image.get(), reader, -1, &status);
    EXPECT_EQ(image->baseLayer(), nullptr);
    EXPECT_EQ(reader->log.rowsRead, 0);
    EXPECT_EQ(reader->log.closes, 1);
    EXPECT_TRUE(reader->log.abandoned);
    // The progress has to be ended on this path too, and once.
    EXPECT_EQ(status.ends, 1);
    EXPECT_EQ(status.messages, QStringList{QStringLiteral("Transferring image data...")});
}

TEST(KsImageLoader, FailuresLeaveNoSourceAndCloseTheReaderOnce)
{
    struct Case { const char* what; std::function<void(FakeScanlineReader&)> setUp; const char* message; };
    const Case cases[] = {
        {"open", [](FakeScanlineReader& r) { r.failOnOpen = true; }, "Cannot open /photos/a.fake"},
        {"row", [](FakeScanlineReader& r) { r.failAtRow = 5; }, "Corrupt data in row 5"},
        {"size", [](FakeScanlineReader& r) { r.height = -3; }, "Unsupported image size 32 x -3 in /photos/a.fake"},
        {"pixels", [](FakeScanlineReader& r) { r.width = 1 << 19; r.height = 1 << 19; },
         "Unsupported image size 524288 x 524288 in /photos/a.fake"},
    };
    for (const Case& c : cases) {
        KsRefPtr<KsImage> image(new KsImage);
        auto reader = fakeReader(32, 32);
        c.setUp(*reader);
        // The failure reaches the caller as an exception with exactly this text. The reader's own
        // messages, as for the corrupt row, are passed on unchanged.
        EXPECT_EQ(messageOf([&] { load(image.get(), reader, 16); }), QLatin1String(c.message)) << c.what;
        EXPECT_EQ(image->baseLayer(), nullptr) << c.what;
        // Holds for the reader that failed to open as well: it is closed once and marked as
        // abandoned, like one that failed halfway through its rows.
        EXPECT_EQ(reader->log.closes, 1) << c.what;
        EXPECT_TRUE(reader->log.abandoned) << c.what;
    }
}

TEST(KsImageLoader, DecimatorSetUp)
{
    KsRefPtr<KsImage> image(new KsImage);
    // One write hold serves both rasters and the calls below, each of which is handed this locker.
    KsWriteLocker locker(image->lock());
    KsRefPtr<KsPackedRaster> raster(new KsPackedRaster(image.get(), locker));
    int w = 0;
    int h = 0;
    // The result says whether halving is needed, and w and h receive the output size in either
    // case. At a limit of 1920, 3000 x 2000 stays as it is because 1500 x 1000 would fall below
    // it.
    EXPECT_FALSE(KsImageLoader::initDecimator(raster.get(), 3000, 2000, 1920, w, h, locker));
    EXPECT_EQ(QSize(w, h), QSize(3000, 2000));
    EXPECT_TRUE(KsImageLoader::initDecimator(raster.get(), 6000, 4000, 1920, w, h, locker));
    EXPECT_EQ(QSize(w, h), QSize(3000, 2000));
    // Five 8-bit samples (CMYK with alpha) cannot be halved.
    KsRefPtr<KsPackedRaster> cmyka(new KsPackedRaster(image.get(), locker));
    cmyka->setPixelFormat(5, true, 2, 0);
    // The size is one that would be halved, so the decimator is really set up and its refusal is
    // what gets thrown.
    EXPECT_EQ(messageOf([&] { KsImageLoader::initDecimator(cmyka.get(), 6000, 4000, 1920, w, h, locker); }),
              QStringLiteral("KsDecimator: Unsupported number of channels"));
}

TEST(KsImageOpen, FilesWithoutAReaderOrDecoder)
{
    QTemporaryDir dir;
    struct Case { const char* name; const char* message; };
    // The type is taken from the file name: "notes.xyz" gives 'xyz', and a name without a dot
    // gives an empty type, which the message still quotes.
    const Case cases[] = {
        {"notes.xyz", "Don't know how to read file of type 'xyz'"},
        {"README", "Don't know how to read file of type ''"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile file(path);
        // The files really exist, so the error comes from the unknown type and not from a missing
        // file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
        file.close();
        KsRefPtr<KsImage> image(new KsImage);
        EXPECT_EQ(messageOf([&] { image->openFile(path, -1, nullptr, nullptr); }), QLatin1String(c.message));
        EXPECT_EQ(image->baseLayer(), nullptr);
    }
}

TEST(KsImageOpen, RawFileThroughTheRawPath)
{
    ksRegisterStageRasters();
    QTemporaryDir dir;
    DngFixture fixture;
    fixture.value = [](int r, int c, int) { return uint16_t(600 + (r * 37 + c * 11) % 9000); };
    const QString path = dir.filePath(QStringLiteral("shot.dng"));
    ASSERT_TRUE(fixture.write(path));
    KsRefPtr<KsImage> image(new KsImage);
    image->openFile(path, -1, nullptr, nullptr);
    ASSERT_NE(image->baseLayer(), nullptr);
    // The type of the base raster shows which path was taken: a raw file gets a converter, while
    // the fake images above get a packed raster.
    EXPECT_NE(qobject_cast<KsRGGBConverter*>(image->baseLayer()->baseRaster()), nullptr);
    EXPECT_TRUE(image->isRaw());
    // A raw image counts as modified right after opening, although nothing has been edited yet.
    EXPECT_TRUE(image->isModified());
    {
        KsReadLocker locker(image->lock());
        EXPECT_FALSE(image->cameraProfile(locker).isEnabled());
    }

    // A file that is no raw file at all fails with a message naming it.
    const QString junk = dir.filePath(QStringLiteral("junk.cr2"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a raw file");
    file.close();
    KsRefPtr<KsImage> other(new KsImage);
    // The exact text is left open here; what matters is that opening throws and leaves the image
    // without a base layer.
    EXPECT_FALSE(messageOf([&] { other->openFile(junk, -1, nullptr, nullptr); }).isEmpty());
    EXPECT_EQ(other->baseLayer(), nullptr);
    // Both handles go before the events are delivered, so deletions they leave to the event queue
    // happen while the temporary directory still exists.
    image = KsRefPtr<KsImage>();
    other = KsRefPtr<KsImage>();
    QCoreApplication::sendPostedEvents();
}

TEST(KsImageOpen, ModifiedFlagAfterOpening)
{
    struct Case { bool raw; const char* preset; bool modified; };
    // One combination leaves the image unmodified: a file that is not raw together with the preset
    // "Neutral", whose name is compared without regard to case. For a raw file the preset makes no
    // difference.
    const Case cases[] = {{false, "Neutral", false}, {false, "nEUTRAL", false}, {false, "Vivid", true},
                          {false, "", true},          {true, "Neutral", true},   {true, "", true}};
    for (const Case& c : cases)
        EXPECT_EQ(KsImage::modifiedAfterOpen(c.raw, QLatin1String(c.preset)), c.modified) << c.preset;
}

namespace {

// The toolkit has to be running before a test works with XMP packets, and it is started and ended
// once for the whole process.
class XmpToolkitEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initXmpToolkit(); }
    void TearDown() override { terminateXmpToolkit(); }
};

[[maybe_unused]] ::testing::Environment* const g_xmp = ::testing::AddGlobalTestEnvironment(new XmpToolkitEnvironment);

// An opened RGB image whose source is a packed raster.
KsRefPtr<KsImage> openedImage()
{
    KsRefPtr<KsImage> image(new KsImage);
    load(image.get(), fakeReader(16, 16), -1);
    return image;
}

// Expects an image whose source is a packed raster, as openedImage() builds it; sourceOf would
// give null for another image, and the settings are cast without a check.
int profileModeOf(KsImage* image)
{
    auto* settings = static_cast<KsPackedRaster::Settings*>(sourceOf(image)->settings());
    return settings->iccProfileMode;
}

} // namespace

TEST(KsImageOpen, PacketSettingsComeFirst)
{
    // Both namespaces: only the linked one applies, with its output
    // settings, and the record then embeds settings.
    KsRefPtr<KsImage> image = openedImage();
    // Starts as false, so the true found at the end must have been set by the packet with linked
    // settings.
    image->metadataRecord().output.embedSettings = false;
    KsXMP packet;
    // The two namespaces carry different modes, 1 and 0, so the mode read back tells which of them
    // was applied.
    packet.setInt(kXmpNsSvLink, "ICCProfileMode", 1);
    packet.setBool(kXmpNsSvLink, "PackedRaster", true);
    packet.setInt(kXmpNsSv, "ICCProfileMode", 0);
    packet.setBool(kXmpNsSv, "PackedRaster", true);
    image->applyOpeningSettings(false, &packet);
    EXPECT_EQ(profileModeOf(image.get()), 1);
    // Settings that come from a packet belong to the file as stored, so applying them is not a
    // modification.
    EXPECT_FALSE(image->isModified());
    EXPECT_TRUE(image->metadataRecord().output.embedSettings);

    // Own namespace only.
    image = openedImage();
    // A new image starts again from mode 0, so the 1 found below cannot be left over from the case
    // before.
    KsXMP own;
    own.setInt(kXmpNsSv, "ICCProfileMode", 1);
    own.setBool(kXmpNsSv, "PackedRaster", true);
    image->applyOpeningSettings(false, &own);
    EXPECT_EQ(profileModeOf(image.get()), 1);
    EXPECT_FALSE(image->isModified());

    // Neither: ignored, the default settings stay and the image is modified
    // (no "Neutral" default preset).
    image = openedImage();
    KsXMP other;
    other.setString(kXmpNsTiff, "Make", QStringLiteral("Acme"));
    image->applyOpeningSettings(false, &other);
    EXPECT_EQ(profileModeOf(image.get()), 0);
    EXPECT_TRUE(image->isModified());
}

TEST(KsImageOpen, PastedSettingsMarkTheImageModifiedAndAreDropped)
{
    // The mere presence of the mark counts: a value of false marks the image as modified just as
    // true does.
    for (bool value : {true, false}) {
        KsRefPtr<KsImage> image = openedImage();
        KsXMP& xmp = image->metadataRecord().xmp();
        xmp.setInt(kXmpNsSv, "ICCProfileMode", 1);
        xmp.setBool(kXmpNsSv, "PackedRaster", true);
        xmp.setBool(kXmpNsSv, "HavePastedSettings", value);
        // With no packet passed in, the settings are taken from the XMP in the image's own record.
        image->applyOpeningSettings(false, nullptr);
        EXPECT_TRUE(image->isModified()) << value;
        // The mark is removed once it has been acted on, so it does not stay in the record and
        // flag the image again.
        EXPECT_FALSE(xmp.hasProperty(kXmpNsSv, "HavePastedSettings"));
        EXPECT_EQ(profileModeOf(image.get()), 1);
    }
    // The same settings without the mark, as a cross-check: here the image stays unmodified, so
    // the flag above was due to the mark and not to the settings.
    KsRefPtr<KsImage> image = openedImage();
    image->metadataRecord().xmp().setInt(kXmpNsSv, "ICCProfileMode", 1);
    image->metadataRecord().xmp().setBool(kXmpNsSv, "PackedRaster", true);
    image->applyOpeningSettings(false, nullptr);
    EXPECT_FALSE(image->isModified());
}

TEST(KsImageModel, RawKindsAndModifiedSignal)
{
    KsRefPtr<KsImage> image(new KsImage);
    EXPECT_FALSE(image->isRaw());
    int emitted = 0;
    QObject::connect(image.get(), &KsImage::statusChanged, [&] { ++emitted; });
    // A new image is unmodified, so this call changes nothing and sends nothing. Of the two that
    // follow, the first is a change and the second is not, which makes one signal in all.
    image->setModified(false);
    image->setModified(true);
    image->setModified(true);
    EXPECT_EQ(emitted, 1);
    // No file is read here: whether an image is raw follows from the kind given to its base
    // raster, so setting the kind before the layer is created is enough.
    for (int kind : {KsPackedRaster::ImageFileSource, KsPackedRaster::XTransSource, KsPackedRaster::MonoDngSource}) {
        KsRefPtr<KsImage> typed(new KsImage);
        KsWriteLocker locker(typed->lock());
        KsRefPtr<KsPackedRaster> raster(new KsPackedRaster(typed.get(), locker));
        raster->setSourceKind(kind);
        typed->createBaseLayer(raster.get(), locker);
        EXPECT_EQ(typed->isRaw(), kind != KsPackedRaster::ImageFileSource) << kind;
    }
}
