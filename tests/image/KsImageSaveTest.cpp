/*
 * Checks what reaches the disk and the metadata records when an image is saved as a rendered JPEG
 * or TIFF, or has its settings stored in a sidecar, in its own file or in a shadow file. The
 * earlier tests give an image synthetic pixels and a path through imageFor, call one save or
 * prepare method and read the result back; the last two open real files, so that the whole route
 * from source to rendered output runs. The shadow file switch is shared by the whole process, so
 * tests turn it on only through ShadowOn. Parsers, image formats and the XMP toolkit are set up
 * once, before the first test.
 */
#include "formats/imageio/DngFixture.h"
#include "formats/imageio/FakeScanlineReader.h"
#include "raster/RasterTestStages.h"

#include "core/KsEx.h"
#include "core/KsMutexLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsImageIORegistration.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "formats/parsers/KsFileParsers.h"
#include "image/document/KsImage.h"
#include "image/document/KsImageLoader.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "processing/stages/KsPackedRaster.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsLayer.h"
#include "support/ExceptionMessage.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <tiffio.h>

namespace {

// GoogleTest runs an environment once around the whole test run, not around each test, so the
// tests share one initialised toolkit and one set of registered parsers and formats.
class SaveTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initXmpToolkit();
        ksRegisterFileParsers();
        ksRegisterImageIO();
    }
    // Environments are torn down in the reverse order of their registration, so the toolkit ends
    // before the raster environment does.
    void TearDown() override { terminateXmpToolkit(); }
};

// The variables exist only so that the registrations run before main. GoogleTest owns the
// environments and deletes them, so nothing here may. Globals of one file are initialised from top
// to bottom and environments are set up in the order they were added, so the raster environment
// comes first.
[[maybe_unused]] ::testing::Environment* const g_rasters =
    ::testing::AddGlobalTestEnvironment(new RasterTestEnvironment);
[[maybe_unused]] ::testing::Environment* const g_xmp = ::testing::AddGlobalTestEnvironment(new SaveTestEnvironment);

// Shadow files on for the life of the object.
struct ShadowOn
{
    ShadowOn() { ksSetShadowXmp(true); }
    // Sets the switch to off and not back to an earlier value, so these objects must not be
    // nested: the end of the inner one would turn shadow files off for the outer one too. As a
    // destructor it also runs when an assertion or an exception leaves the block early.
    ~ShadowOn() { ksSetShadowXmp(false); }
};

// The folder must exist already, since QFile creates none. A failed ASSERT_TRUE returns from this
// helper only: the test is marked as failed, but its caller carries on. The file is flushed and
// closed when f goes out of scope, so it can be read as soon as the call returns.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing or unreadable file gives the same empty array as an empty one, so a comparison proves
// something only when the expected bytes are not empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An image of synthetic pixels whose record names the file at path, as
// opening that file would; its source raster holds a settings value that
// differs from the default, so that written settings can be recognised.
KsRefPtr<KsImage> imageFor(const QString& path, int width = 400, int height = 300)
{
    // The pixels come from the fake reader, so the path need not name a file, and a file that does
    // exist there may hold bytes that are no image at all.
    KsRefPtr<FakeScanlineReader> reader(new FakeScanlineReader);
    reader->width = width;
    reader->height = height;
    reader->profile = KsColorProfile::sRGB();
    KsRefPtr<KsImage> image(new KsImage);
    KsImageLoader::loadScanlineImage(path, -1, KsFileReaderRef(reader.get()), image.get(), nullptr);
    KsMetadata& record = image->metadataRecord();
    record.output.path = path;
    record.output.fileName = QFileInfo(path).fileName();
    // The text after the last dot, in upper case: IMG.1.CR2 gives CR2 and a.tif gives TIF. An
    // empty path gives an empty key.
    record.output.formatKey = QFileInfo(path).suffix().toUpper();
    KsXMP packet;
    packet.setInt(kXmpNsSv, "ICCProfileMode", 1);
    packet.setBool(kXmpNsSv, "PackedRaster", true);
    // Declared after image, so on return the lock is released before the local reference to the
    // image goes away.
    KsWriteLocker locker(image->lock());
    image->loadSettings(kXmpNsSv, packet, locker);
    return image;
}

// The result of getInt is ignored: when the property is missing, value keeps its starting -1. A
// stored -1 therefore looks the same as no property.
int intOf(const KsXMP& xmp, const char* ns, const char* name)
{
    int value = -1;
    xmp.getInt(ns, name, value);
    return value;
}

// The editor's profile mode stored in an XMP file, -1 when absent.
int profileModeInFile(const QString& path)
{
    KsXMP xmp;
    // For files that are XMP themselves, such as sidecars and shadow files. A packet embedded in a
    // JPEG or TIFF is read with readXmpFromFile instead.
    xmp.readFile(path);
    return intOf(xmp, kXmpNsSv, "ICCProfileMode");
}

} // namespace

TEST(KsImageSave, OutputRecordSizeByLevelAndOrientation)
{
    // 1200 x 900: level 1 is 600 x 450, level 2 300 x 225.
    struct Case { float fraction; int orientation; int level, width, height; };
    // The level counts halvings, and the fraction need not be a power of two: 0.8 stays at level
    // 0, while 0.3 goes to level 2, a quarter, although 0.3 of 1200 would be 360 and not 300.
    // Orientations 5 to 8 swap the axes, so 0.5 with orientation 6 turns 600 x 450 into 450 x 600;
    // orientations 1 and 3 leave width and height in place.
    const Case cases[] = {
        {1.0f, 0, 0, 1200, 900}, {0.8f, 3, 0, 1200, 900}, {0.5f, 6, 1, 450, 600},
        {0.3f, 8, 2, 225, 300},  {0.5f, 5, 1, 450, 600},  {0.5f, 1, 1, 600, 450},
    };
    for (const Case& c : cases) {
        KsRefPtr<KsImage> image = imageFor(QStringLiteral("/shoot/a.tif"), 1200, 900);
        KsMetadata& record = image->metadataRecord();
        record.output.sizeFraction = c.fraction;
        // Zero in the table means that the source has no orientation; the output record is then
        // expected to say 1.
        if (c.orientation)
            record.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(c.orientation), 0);
        KsMetadata output;
        image->prepareOutputMetadata(output);
        // prepareOutputMetadata stores level and size both in the record it fills and in the
        // image's own output settings, so both are compared.
        for (const KsOutputSettings* s : {&output.output, &record.output}) {
            EXPECT_EQ(s->outputLevel, c.level) << c.fraction << "/" << c.orientation;
            EXPECT_EQ(s->outputWidth, c.width) << c.fraction << "/" << c.orientation;
            EXPECT_EQ(s->outputHeight, c.height) << c.fraction << "/" << c.orientation;
            // The fraction stays as requested and is not rounded to the level chosen: 0.3 remains
            // 0.3 at level 2.
            EXPECT_FLOAT_EQ(s->sizeFraction, c.fraction);
        }
        EXPECT_EQ(output.exif.PixelXDimension.valueOr(0), c.width);
        EXPECT_EQ(output.exif.PixelYDimension.valueOr(0), c.height);
        // At this stage the orientation is still the source's, although width and height are
        // already the turned ones. Only the file that saveImage writes says 1, as
        // RenderedOutputsCarryTheirLinkUpright checks.
        EXPECT_EQ(int(output.tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(0))),
                  c.orientation ? c.orientation : 1);
    }

    // A fraction that would halve past the last level stops there.
    KsRefPtr<KsImage> image = imageFor(QStringLiteral("/shoot/a.tif"));
    // Reaching 0.0001 would take about 13 halvings, but 400 pixels fall below a single one after
    // 9, so the level has to be limited by what the raster holds.
    image->metadataRecord().output.sizeFraction = 0.0001f;
    KsMetadata output;
    image->prepareOutputMetadata(output);
    KsRaster* top = image->baseLayer()->topRaster();
    const int last = top->levelCount() - 1;
    EXPECT_EQ(output.output.outputLevel, last);
    // No orientation is set here, so the level's own width can be compared without swapping the
    // axes.
    EXPECT_EQ(output.output.outputWidth, top->levelWidth(last));
}

// Fills the source record with values that describe the old file and checks which of them are
// copied, replaced or dropped in the record for the new one.
TEST(KsImageSave, OutputRecordKeepsOnlyWhatStillHolds)
{
    KsRefPtr<KsImage> image = imageFor(QStringLiteral("/shoot/a.jpg"));
    KsMetadata& record = image->metadataRecord();
    record.tiff.Make.set(QStringLiteral("Acme"), 0);
    record.tiff.Model.set(QStringLiteral("One"), 0);
    // The second argument is the item's priority. Even 5 does not carry ImageWidth into the
    // output, because it is dropped there outright; PixelXDimension below has a new value offered
    // to it instead, and that offer loses against priority 5.
    record.tiff.ImageWidth.set(6000, 5);
    record.tiff.XResolution.set(350.0f, 0);
    record.exif.ColorSpace.set(KsMeta_exif::ColorSpaceEnum(1), 0);
    record.exif.InteroperabilityIndex.set(QStringLiteral("R98"), 0);
    record.exif.RelatedImageWidth.set(6000, 0);
    record.exif.RelatedImageLength.set(4000, 0);
    record.exif.PixelXDimension.set(6000, 5); // a higher priority stays
    record.dc.format.set(QStringLiteral("image/jpeg"), 0);
    record.xmpBasic.CreatorTool.set(QStringLiteral("Camera firmware"), 0);
    // The two resolutions differ so that a mix-up of the axes would show, and both differ from the
    // 350 in the source record, which must give way to them. Unit 3 is the centimetre in TIFF, not
    // the default inch.
    record.output.xResolution = 300;
    record.output.yResolution = 240;
    record.output.resolutionUnit = 3;
    record.output.sizeFraction = 0.5f;

    KsMetadata output;
    image->prepareOutputMetadata(output);
    EXPECT_EQ(output.tiff.Make.valueOr(QString()), QStringLiteral("Acme"));
    EXPECT_EQ(output.tiff.Model.valueOr(QString()), QStringLiteral("One"));
    EXPECT_FALSE(output.tiff.ImageWidth.isSet());
    EXPECT_FLOAT_EQ(output.tiff.XResolution.valueOr(0.0f), 300.0f);
    EXPECT_FLOAT_EQ(output.tiff.YResolution.valueOr(0.0f), 240.0f);
    EXPECT_EQ(int(output.tiff.ResolutionUnit.valueOr(KsMeta_tiff::ResolutionEnum(0))), 3);
    // The items have different types, so they are reached through their common base. The source
    // sets no dc.description either; its place in the list checks that none is made up.
    for (const KsItemBase* item : std::initializer_list<const KsItemBase*>{
             &output.exif.ColorSpace, &output.exif.InteroperabilityIndex, &output.exif.RelatedImageWidth,
             &output.exif.RelatedImageLength, &output.dc.format, &output.dc.description})
        EXPECT_EQ(item->state(), KsItemBase::NeverSet);
    // Half of 400 x 300 is 200 x 150. The width keeps its 6000 because of its priority, while the
    // height was never set and takes the new 150.
    EXPECT_EQ(output.exif.PixelXDimension.value, 6000);
    EXPECT_EQ(output.exif.PixelYDimension.valueOr(0), 150);
    EXPECT_NE(output.xmpBasic.CreatorTool.valueOr(QString()), QStringLiteral("Camera firmware"));
    EXPECT_TRUE(output.xmpBasic.MetadataDate.isSet());
    EXPECT_TRUE(output.xmpBasic.ModifyDate.isSet());
    // The image's own record keeps its schemas.
    EXPECT_EQ(record.tiff.ImageWidth.valueOr(0), 6000);
    EXPECT_TRUE(record.exif.ColorSpace.isSet());

    // An image without pixels cannot be saved.
    KsRefPtr<KsImage> empty(new KsImage);
    // The file name is the only thing this image has, and it is set because the message quotes it.
    empty->metadataRecord().output.fileName = QStringLiteral("a.jpg");
    KsMetadata none;
    EXPECT_EQ(messageOf([&] { empty->prepareOutputMetadata(none); }),
              QStringLiteral("The image a.jpg has no pixels to save"));
}

TEST(KsImageSave, SettingsRecordForTheSidecar)
{
    KsRefPtr<KsImage> image = imageFor(QStringLiteral("/shoot/IMG_1.CR2"));
    KsMetadata& source = image->metadataRecord();
    source.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(8), 0);
    source.tiff.XResolution.set(72.0f, 0);
    source.tiff.ImageWidth.set(6000, 0);
    source.tiff.Make.set(QStringLiteral("Acme"), 0);
    source.exif.ColorSpace.set(KsMeta_exif::ColorSpaceEnum(1), 0);
    source.dc.format.set(QStringLiteral("image/x-raw"), 0);
    KsMetadata record;
    // This record goes with the unchanged source and not with a new rendering, so unlike
    // prepareOutputMetadata it keeps the source's resolution. Items that describe stored pixels,
    // such as ImageWidth and ColorSpace, are left out here too.
    image->prepareSettingsMetadata(record);
    EXPECT_EQ(int(record.tiff.Orientation.value), 8);
    EXPECT_FLOAT_EQ(record.tiff.XResolution.valueOr(0.0f), 72.0f);
    EXPECT_EQ(record.tiff.Make.valueOr(QString()), QStringLiteral("Acme"));
    EXPECT_FALSE(record.tiff.ImageWidth.isSet());
    EXPECT_FALSE(record.exif.ColorSpace.isSet());
    // The format is the key that imageFor took from the suffix; the source's own image/x-raw does
    // not survive.
    EXPECT_EQ(record.dc.format.valueOr(QString()), QStringLiteral("CR2"));
    EXPECT_TRUE(record.xmpBasic.MetadataDate.isSet());
}

TEST(KsImageSave, SidecarTakesTheSettingsAndAnExistingUpperCaseName)
{
    struct Case { const char* existing; const char* written; };
    // Without a sidecar the new one gets a lower-case suffix. An existing IMG_1.XMP is written
    // again under its own name, since a second IMG_1.xmp beside it would leave two sets of
    // settings for one picture.
    const Case cases[] = {{nullptr, "IMG_1.xmp"}, {"IMG_1.XMP", "IMG_1.XMP"}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString raw = dir.filePath(QStringLiteral("IMG_1.CR2"));
        writeAll(raw, "raw");
        if (c.existing)
            writeAll(dir.filePath(QLatin1String(c.existing)), "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
        KsRefPtr<KsImage> image = imageFor(raw);
        // A leftover in the settings namespace that no stage writes. The save has to replace the
        // namespace as a whole; merging into it would let this property through to the sidecar.
        image->metadataRecord().xmp().setString(kXmpNsSv, "Stale", QStringLiteral("old"));
        image->saveSettingsToSidecar();
        // Comparing the complete list also catches a second sidecar whose name differs only in
        // case.
        const QStringList sidecars = QDir(dir.path()).entryList({QStringLiteral("*.xmp"), QStringLiteral("*.XMP")});
        EXPECT_EQ(sidecars, QStringList{QLatin1String(c.written)});
        KsXMP back;
        back.readFile(dir.filePath(QLatin1String(c.written)));
        EXPECT_EQ(intOf(back, kXmpNsSv, "ICCProfileMode"), 1) << c.written;
        EXPECT_FALSE(back.hasProperty(kXmpNsSv, "Stale")) << c.written;
        QString format;
        EXPECT_TRUE(back.getString(kXmpNsDc, "format", format));
        EXPECT_EQ(format, QStringLiteral("CR2"));
        // The settings went beside the raw file, whose own bytes must not change.
        EXPECT_EQ(readAll(raw), QByteArray("raw"));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("_Sorvane"))));
    }
}

TEST(KsImageSave, ShadowFileFollowsTheSetting)
{
    // Both settings operations write the shadow file while shadow files
    // are on, and remove it (also under its older name) while they are off.
    struct Case { const char* name; std::function<void(KsImage&)> save; };
    const Case cases[] = {{"IMG.1.CR2", [](KsImage& i) { i.saveSettingsToSidecar(); }},
                          {"pic.1.jpg", [](KsImage& i) { i.saveSettingsToFile(); }}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(c.name));
        // The format is named because Qt would otherwise choose it by suffix and has none for CR2.
        // A JPEG under a raw name does no harm here, as that case writes only beside the file; the
        // other case needs a real JPEG to embed its settings in.
        ASSERT_TRUE(QImage(16, 16, QImage::Format_RGB32).save(path, "JPEG"));
        KsRefPtr<KsImage> image = imageFor(path);
        {
            // The block limits shadow files to the first save; the saves after it run with them
            // off.
            ShadowOn on;
            c.save(*image);
        }
        const QString shadow = shadowXmpPath(path);
        EXPECT_EQ(profileModeInFile(shadow), 1) << c.name;
        c.save(*image);
        EXPECT_FALSE(QFileInfo::exists(shadow)) << c.name;
        const QString legacy = legacyShadowXmpPath(path);
        // The save methods do not create a file under the older name, so it is put there by hand.
        // Its content is not XMP, so the removal must not depend on reading it.
        writeAll(legacy, "old");
        c.save(*image);
        EXPECT_FALSE(QFileInfo::exists(legacy)) << c.name;
    }
}

TEST(KsImageSave, ShadowThatCannotBeRemoved)
{
    // A folder in the shadow file's place cannot be removed as a file: the
    // sidecar save goes on with a warning, the save into the file fails.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pic.jpg"));
    ASSERT_TRUE(QImage(16, 16, QImage::Format_RGB32).save(path, "JPEG"));
    // The inner folder keeps the outer one from being empty, so removing it as an empty folder
    // would fail as well.
    ASSERT_TRUE(QDir().mkpath(shadowXmpPath(path) + QStringLiteral("/inside")));
    KsRefPtr<KsImage> image = imageFor(path);
    // An exception here would fail the test: the blocked shadow file must not stop the sidecar
    // from being written.
    image->saveSettingsToSidecar();
    EXPECT_EQ(profileModeInFile(dir.filePath(QStringLiteral("pic.xmp"))), 1);
    // Only the start of the message is compared, so its ending is left open.
    EXPECT_TRUE(messageOf([&] { image->saveSettingsToFile(); })
                    .startsWith(QStringLiteral("Unable to remove ") + shadowXmpPath(path)));
}

TEST(KsImageSave, SettingsInsideTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pic.jpg"));
    ASSERT_TRUE(QImage(16, 16, QImage::Format_RGB32).save(path, "JPEG"));
    KsRefPtr<KsImage> image = imageFor(path);
    image->metadataRecord().tiff.Make.set(QStringLiteral("Acme"), 0);
    image->saveSettingsToFile();
    KsXMP back;
    readXmpFromFile(back, path);
    EXPECT_EQ(intOf(back, kXmpNsSv, "ICCProfileMode"), 1);
    EXPECT_TRUE(back.hasProperty(kXmpNsXmp, "MetadataDate"));
    EXPECT_TRUE(back.hasProperty(kXmpNsXmp, "ModifyDate"));
    QString make;
    // Make was set on the record alone and is not in the JPEG that Qt wrote, so finding it shows
    // that the metadata is stored together with the settings.
    EXPECT_TRUE(back.getString(kXmpNsTiff, "Make", make));
    EXPECT_EQ(make, QStringLiteral("Acme"));
    // The pixels must still decode after the packet has been put into the file.
    EXPECT_FALSE(QImage(path).isNull());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("pic.xmp"))));

    // A raw file is never rewritten.
    const QString raw = dir.filePath(QStringLiteral("IMG_2.NEF"));
    writeAll(raw, "raw bytes");
    KsRefPtr<KsImage> rawImage = imageFor(raw);
    // The refusal must come before the file is touched, which the comparison of its bytes below
    // confirms.
    EXPECT_EQ(messageOf([&] { rawImage->saveSettingsToFile(); }),
              QStringLiteral("Settings cannot be stored inside the file ") + raw);
    EXPECT_EQ(readAll(raw), QByteArray("raw bytes"));

    // An image that came from no file has nowhere to store its settings.
    KsRefPtr<KsImage> unnamed = imageFor(QString());
    // Two lambdas never share a type, so both are wrapped in std::function to fit into one list.
    for (const std::function<void()>& save : {std::function<void()>([&] { unnamed->saveSettingsToSidecar(); }),
                                              std::function<void()>([&] { unnamed->saveSettingsToFile(); })})
        EXPECT_EQ(messageOf(save), QStringLiteral("The image has no file to store its settings with"));
}

TEST(KsImageSave, UnsupportedOutputWritesNothing)
{
    QTemporaryDir dir;
    KsRefPtr<KsImage> image = imageFor(dir.filePath(QStringLiteral("a.tif")));
    // The format is judged by the suffix of the output path, here png, and not by the source,
    // which is named as a TIFF.
    image->metadataRecord().output.outputPath = dir.filePath(QStringLiteral("out/a.png"));
    EXPECT_EQ(messageOf([&] { KsImageIO::saveImage(*image, nullptr); }),
              QStringLiteral("Unsupported output file format 'png'"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/a.png"))));
    // Hidden entries are listed too, so a temporary file left behind would show. A folder that
    // does not exist also gives an empty list, so the check holds whether or not out was created.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

namespace {

// The output's size as libtiff or Qt's JPEG reader sees it.
QSize sizeOf(const QString& path)
{
    if (!path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)
        && !path.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive))
        return QImage(path).size();
    // The encoded name is a temporary that lives until the end of the statement, long enough for
    // the call.
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return QSize();
    // TIFFGetField takes untyped arguments, so both must be exactly 32 bits wide. A missing tag
    // leaves its variable at zero.
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tiff);
    return QSize(int(width), int(height));
}

} // namespace

TEST(KsImageSave, RenderedOutputsCarryTheirLinkUpright)
{
    // A 40 x 30 JPEG opened as a portrait (orientation 6) is saved as JPEG
    // and TIFF (suffixes in any case), with and without embedded settings.
    struct Case { const char* output; bool embed; };
    // Each format is tried with and without embedded settings, and the upper-case suffixes check
    // that the format is found whatever the case.
    const Case cases[] = {{"out/pic.JPG", true}, {"out/pic.jpg", false}, {"out/pic.tif", true},
                          {"out/pic.TIFF", false}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("pic.jpg"));
        QImage pixels(40, 30, QImage::Format_RGB32);
        pixels.fill(qRgb(200, 120, 40));
        ASSERT_TRUE(pixels.save(source, "JPEG"));
        KsRefPtr<KsImage> image(new KsImage);
        image->openFile(source, -1, nullptr, nullptr);
        ASSERT_NE(image->baseLayer(), nullptr);
        KsMetadata& record = image->metadataRecord();
        // Orientation 6 means a quarter turn, so 40 x 30 has to come out as 30 x 40. The saved
        // pixels are already turned and the file must say 1, or a viewer would turn them a second
        // time.
        record.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(6), 9);
        // The folder out does not exist yet; saveImage has to create it.
        record.output.outputPath = dir.filePath(QLatin1String(c.output));
        record.output.embedSettings = c.embed;
        record.output.profile = KsColorProfile::sRGB();
        {
            // Gives the image a setting that can be recognised in the output. The block ends the
            // write lock before saveImage is called.
            KsXMP packet;
            packet.setInt(kXmpNsSv, "ICCProfileMode", 1);
            packet.setBool(kXmpNsSv, "PackedRaster", true);
            KsWriteLocker locker(image->lock());
            image->loadSettings(kXmpNsSv, packet, locker);
        }
        KsImageIO::saveImage(*image, nullptr);

        const QString out = record.output.outputPath;
        EXPECT_EQ(sizeOf(out), QSize(30, 40)) << c.output;
        // The list must hold the output alone, so any temporary file, hidden or not, fails the
        // test.
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(out).fileName()})
            << c.output;
        KsXMP back;
        readXmpFromFile(back, out);
        EXPECT_EQ(intOf(back, kXmpNsTiff, "Orientation"), 1) << c.output;
        // The settings are already applied to the rendered pixels, so they must not appear as live
        // settings of the new file. With embedding on they are stored under kXmpNsSvLink, next to
        // the name of the source.
        EXPECT_FALSE(back.hasNamespace(kXmpNsSv)) << c.output;
        QString link;
        // getString reports whether the property was found, so one comparison covers both cases:
        // present with embedding, absent without.
        EXPECT_EQ(back.getString(kXmpNsSvLink, "OriginalFile", link), c.embed) << c.output;
        EXPECT_EQ(intOf(back, kXmpNsSvLink, "ICCProfileMode"), c.embed ? 1 : -1) << c.output;
        EXPECT_EQ(back.hasNamespace(kXmpNsSvLink), c.embed) << c.output;
        if (c.embed) {
            EXPECT_EQ(link, QStringLiteral("pic.jpg"));
        }
        EXPECT_EQ(record.output.outputWidth, 30) << c.output;
        // Lets go of the image and then delivers the events still posted, before the temporary
        // folder is deleted at the end of the pass. The reference record points into the image and
        // must not be used from here on.
        image = KsRefPtr<KsImage>();
        QCoreApplication::sendPostedEvents();
    }
}

TEST(KsImageSave, RawSourceLinksTheRawFileAndKeepsTheShadow)
{
    ksRegisterStageRasters();
    QTemporaryDir dir;
    DngFixture fixture;
    // A pattern that changes along rows and columns and stays between 2000 and 7999, well within
    // 16 bits: row 1, column 2 gives 2000 + 37 + 22 = 2059.
    fixture.value = [](int r, int c, int) { return uint16_t(2000 + (r * 37 + c * 11) % 6000); };
    const QString source = dir.filePath(QStringLiteral("shot.dng"));
    ASSERT_TRUE(fixture.write(source));
    KsRefPtr<KsImage> image(new KsImage);
    image->openFile(source, -1, nullptr, nullptr);
    ASSERT_TRUE(image->isRaw());
    const QString out = dir.filePath(QStringLiteral("render/shot.jpg"));
    image->metadataRecord().output.outputPath = out;
    image->metadataRecord().output.embedSettings = true;
    image->metadataRecord().output.profile = KsColorProfile::sRGB();
    {
        ShadowOn on;
        // Shadow files are on for this save only, so the second save further down finds a shadow
        // file to remove.
        KsImageIO::saveImage(*image, nullptr);
    }
    EXPECT_EQ(sizeOf(out), QSize(64, 48));
    KsXMP back;
    readXmpFromFile(back, out);
    QString link;
    EXPECT_TRUE(back.getString(kXmpNsSvLink, "OriginalRawFile", link));
    // The link holds the bare file name, without the folder.
    EXPECT_EQ(link, QStringLiteral("shot.dng"));
    // A raw source is linked as OriginalRawFile in place of OriginalFile, not in addition to it.
    EXPECT_FALSE(back.hasProperty(kXmpNsSvLink, "OriginalFile"));
    KsXMP shadow;
    // The shadow file belongs to the rendered output, so its path is made from out and not from
    // the DNG.
    shadow.readFile(shadowXmpPath(out));
    EXPECT_TRUE(shadow.getString(kXmpNsSvLink, "OriginalRawFile", link));

    // Saved again with shadow files off, the output's shadow file goes.
    KsImageIO::saveImage(*image, nullptr);
    EXPECT_FALSE(QFileInfo::exists(shadowXmpPath(out)));
    image = KsRefPtr<KsImage>();
    QCoreApplication::sendPostedEvents();
}
