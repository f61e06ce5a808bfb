/*
 * Renders a computed picture through the TIFF writer and checks the file from several sides.
 * SourceRaster supplies the pixels, TestImage wraps them as an image, and prepare() fills in the
 * output settings that the writer gets. The result is then examined with libtiff directly
 * (readTags), with the project's own reader and a colour transform (readBack), and with external
 * programs where they are installed. Expected values come from SourceRaster::pixel(), put through
 * flattened() because the files carry no alpha. The tests drop their image and then call
 * processEvents(), so that anything queued is handled before the next test.
 */
#include "KsTiffTestFiles.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsTiffReader.h"
#include "formats/imageio/KsTiffWriter.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsXmpFiles.h"
#include "formats/parsers/KsFileParsers.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsXmpToolkit.h"
#include "color/KsColorTransform.h"
#include "raster/KsImageCore.h"
#include "raster/KsLayer.h"
#include "raster/KsTileCache.h"
#include "support/ExceptionMessage.h"
#include "support/SmallDisk.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <tiffio.h>

using namespace TiffTest;

namespace {

// Delivers what is already posted first, then lets the event loop handle whatever else is pending.
void processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A synthetic picture: red rises to the right, green downwards, blue is
// a checker, all opaque except a half-transparent top-left corner; each
// pyramid level samples the same picture.
class SourceRaster : public KsRaster
{
public:
    // The caller already holds the image's lock and passes it on; init() and setDimensions() both
    // run under it.
    SourceRaster(KsImageCore* image, KsReadLocker& lock, int width, int height)
        : KsRaster(image, lock)
        , m_width(width)
        , m_height(height)
    {
        init(lock);
        setDimensions(width, height, lock);
    }

    // Channels use the internal scale, where 256 is full. Red starts at 8 and reaches 128 at half
    // the width. The checker has squares of 8 pixels: (8, 0) gives 1 + 0, which is odd, so blue is
    // 200. The result depends only on the position and two fixed members, so tests can call it to
    // get the expected value.
    KsPixel pixel(int x, int y) const
    {
        const float r = 8.0f + 240.0f * float(x) / float(m_width);
        const float g = 8.0f + 240.0f * float(y) / float(m_height);
        const float b = ((x / 8 + y / 8) % 2) ? 200.0f : 40.0f;
        const float a = x < m_width / 8 && y < m_height / 8 ? 128.0f : 256.0f;
        return KsPixel(r, g, b, a);
    }

    // The rectangle is in the coordinates of the level, the picture in those of level 0, hence the
    // shift: x = 10 at level 2 samples column 40. Nothing is averaged. The destination is
    // addressed from the rectangle's own corner, row first.
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus&, KsReadLocker&) override
    {
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                *destination->pixelAt(y, x) = pixel((rect.left + x) << level, (rect.top + y) << level);
    }

private:
    int m_width;
    int m_height;
};

// The image as the writer sees it: a record and a base layer over the
// synthetic source.
class TestImage : public KsImageCore
{
public:
    TestImage(int width, int height, bool withLayer = true)
    {
        // Done in the body because record is a member: it does not exist yet while the base class
        // is being constructed.
        setMetadataRecord(&record);
        if (!withLayer)
            return;
        // The member function needs this->, since the new variable called lock already hides it in
        // its own initializer. The lock is held until the layer is in place.
        KsWriteLocker lock(this->lock());
        source = new SourceRaster(this, lock, width, height);
        KsRefPtr<KsLayer> layer(new KsLayer(this, lock));
        layer->setBaseRaster(source.get(), lock);
        setBaseLayer(layer);
    }
    ~TestImage() override
    {
        // Raster and layer were both created with a pointer to this image, so their references are
        // given up here, while the image is still whole. The layer is taken out under the write
        // lock, as it was put in.
        source.reset();
        KsWriteLocker lock(this->lock());
        setBaseLayer(KsRefPtr<KsLayer>());
    }

    KsMetadata record;
    KsRefPtr<SourceRaster> source;
};

// Keeps the calls as strings in the order they arrive, so that a test can compare sequence and
// arguments. Range changes are not recorded and do not count in calls.size().
struct RecordingStatus : KsStatus
{
    void begin(int min, int max, bool canCancel) override
    {
        // The flag is printed as a number: a run that cannot be cancelled ends in 0.
        calls << QStringLiteral("begin %1 %2 %3").arg(min).arg(max).arg(canCancel);
    }
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { calls << QStringLiteral("message ") + msg; }
    void showProgress(int val, const QString&) override { calls << QStringLiteral("progress %1").arg(val); }
    void end() override { calls << QStringLiteral("end"); }
    QStringList calls;
};

// The profile as it should be embedded, for a byte-by-byte comparison with the tag. The array
// copies the data, so it outlives the stream.
QByteArray profileBytes(const KsColorProfileRef& profile)
{
    KsMemoryStream stream;
    profile->saveToMemory(stream);
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(stream.size()));
}

// Compression is 0 for none, 1 for LZW and 2 for Deflate; the resolution unit 2 is the inch. Other
// fields, such as metadataFilter, keep their values when the same object is prepared again.
void prepare(KsMetadata& output, int width, int height, int depth, int compression, const KsColorProfileRef& profile)
{
    output.output.outputWidth = width;
    output.output.outputHeight = height;
    output.output.outputLevel = 0;
    output.output.bitDepth = depth;
    output.output.compression = compression;
    output.output.profile = profile;
    output.output.xResolution = 300;
    output.output.yResolution = 300;
    output.output.resolutionUnit = 2;
}

// The zeros stand for a tag that was not found; directories stays 0 when the file could not be
// opened.
struct Tags
{
    uint16_t bits = 0, format = 0, compression = 0, predictor = 0, samples = 0, photometric = 0, orientation = 0,
             planar = 0, unit = 0;
    uint32_t width = 0, height = 0, rowsPerStrip = 0, subfile = 0;
    float xres = 0, yres = 0;
    QByteArray icc;
    QByteArray makernote;
    int directories = 0;
};

// What libtiff reads back from directory `index` of the file, with
// large strips left as they are stored ("c").
Tags readTags(const QString& path, int index = 0)
{
    Tags t;
    // Without "c" libtiff may present a single uncompressed strip as many small ones, and the
    // check that rowsPerStrip equals the height would fail for the uncompressed cases.
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "rc");
    if (!tif)
        return t;
    // TIFFOpen has already read the first directory, so the count starts at one before moving on.
    do
        ++t.directories;
    while (TIFFReadDirectory(tif));
    // The loop leaves the last directory current, so the wanted one has to be selected again.
    TIFFSetDirectory(tif, uint16_t(index));
    // The Defaulted calls supply the standard's default when a tag is absent, for example 1 bit
    // per sample. With plain TIFFGetField an absent tag leaves the zero from Tags.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &t.predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &t.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &t.unit);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &t.subfile);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t.yres);
    uint32_t size = 0;
    void* data = nullptr;
    // The pointer belongs to libtiff and ends with TIFFClose, so the bytes are copied.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data))
        t.icc = QByteArray(static_cast<const char*>(data), int(size));
    // An unregistered tag is read as an anonymous field.
    if (const TIFFField* field = TIFFFieldWithTag(tif, 39999)) {
        (void)field;
        uint32_t count = 0;
        void* bytes = nullptr;
        if (TIFFGetField(tif, 39999, &count, &bytes))
            t.makernote = QByteArray(static_cast<const char*>(bytes), int(count));
    }
    TIFFClose(tif);
    return t;
}

// The written pixels back in the internal space, through our reader and
// the profile.
std::vector<KsPixel> readBack(const QString& path, const KsColorProfileRef& profile, bool gray, int depth,
                              KsScanlineFormat& format)
{
    std::vector<uint8_t> pixels;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The pictures
    // must stay within the 64 MiB that readAll() keeps, since the transform below goes through
    // width times height pixels.
    EXPECT_EQ(readAll(path, format, pixels), QString());
    KsColorTransform transform;
    transform.setPixelFormat(gray ? KsColorTransform::Gray : KsColorTransform::RGB);
    // The data type has to match what the reader delivers for this depth. Only 32-bit samples are
    // declared linear. All settings are made before initToInternal().
    transform.setDataType(depth == 32 ? KsColorTransform::Float : depth == 8 ? KsColorTransform::UInt8
                                                                            : KsColorTransform::UInt16);
    transform.setLinear(depth == 32);
    transform.setProfile(profile);
    transform.initToInternal();
    std::vector<KsPixel> out(size_t(format.width) * size_t(format.height));
    transform.transform(pixels.data(), out.data(), int(out.size()));
    return out;
}

// Lays the pixel over middle grey, 128. In the half-transparent corner a = 0.5, so a red of 8
// becomes 4 + 64 = 68; opaque pixels are unchanged.
KsPixel flattened(const KsPixel& p)
{
    const float a = p.a / 256.0f;
    return KsPixel(a * p.r + (1 - a) * 128, a * p.g + (1 - a) * 128, a * p.b + (1 - a) * 128, 256);
}

// One row of the table below; compression uses the same numbers as prepare().
struct WriteCase
{
    const char* name;
    int width;
    int height;
    int depth;
    int compression;
    bool gray;
};

class KsTiffWriterCases : public ::testing::TestWithParam<WriteCase>
{
};

// Each depth and compression: the tags of the main directory, the
// thumbnail directory above 512 x 512 only, the embedded profile, the
// progress reports, and the pixels back through the profile within the
// depth's precision.
TEST_P(KsTiffWriterCases, WritesTagsPixelsAndThumbnail)
{
    const WriteCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.tif"));
    KsRefPtr<TestImage> image(new TestImage(c.width, c.height));
    const KsColorProfileRef profile = c.gray ? KsColorProfile::grayscaleGamma22() : KsColorProfile::proPhotoRGB();
    KsMetadata output;
    prepare(output, c.width, c.height, c.depth, c.compression, profile);
    RecordingStatus status;
    KsTiffWriter().write(*image, path, output, &status);

    const Tags t = readTags(path);
    EXPECT_EQ(t.bits, c.depth);
    EXPECT_EQ(t.format, c.depth == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    EXPECT_EQ(t.compression, c.compression == 1 ? COMPRESSION_LZW : c.compression == 2 ? COMPRESSION_ADOBE_DEFLATE
                                                                                       : COMPRESSION_NONE);
    // Uncompressed files are left out: the predictor tag comes with the codec.
    if (c.compression != 0) {
        EXPECT_EQ(t.predictor, c.depth == 32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    }
    EXPECT_EQ(t.samples, c.gray ? 1 : 3);
    EXPECT_EQ(t.photometric, c.gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(t.width, uint32_t(c.width));
    EXPECT_EQ(t.height, uint32_t(c.height));
    EXPECT_EQ(t.rowsPerStrip, uint32_t(c.height));
    EXPECT_EQ(t.xres, 300.0f);
    EXPECT_EQ(t.yres, 300.0f);
    EXPECT_EQ(t.unit, RESUNIT_INCH);
    EXPECT_EQ(t.icc, profileBytes(profile));
    // Both sides must exceed 512: 600 x 520 gets a second directory, 500 x 800 does not.
    const bool thumbnail = c.width > 512 && c.height > 512;
    EXPECT_EQ(t.directories, thumbnail ? 2 : 1);
    if (thumbnail) {
        // The thumbnail has 8 bits and three samples whatever the main picture has, even beside
        // 32-bit grey. Its longer side is 160.
        const Tags th = readTags(path, 1);
        EXPECT_EQ(th.subfile, uint32_t(FILETYPE_REDUCEDIMAGE));
        EXPECT_EQ(std::max(th.width, th.height), 160u);
        EXPECT_EQ(th.bits, 8);
        EXPECT_EQ(th.samples, 3);
        EXPECT_EQ(th.rowsPerStrip, th.height);
    }
    // The list is indexed next, so a short one has to end the test here.
    ASSERT_GE(status.calls.size(), 3);
    EXPECT_EQ(status.calls[0], QStringLiteral("begin 0 %1 0").arg(c.height));
    EXPECT_EQ(status.calls[1], QStringLiteral("message Saving to TIFF file..."));
    EXPECT_EQ(status.calls[2], QStringLiteral("progress 512"));
    // begin, message and end make three; the rest is one progress call per started block of 512
    // rows. Height 200 gives 0 + 1 = 1 block and 4 calls, height 520 gives 1 + 1 = 2 blocks and 5
    // calls. The first report says 512 even if the picture is lower.
    EXPECT_EQ(status.calls.size(), 3 + (c.height - 1) / 512 + 1);
    EXPECT_EQ(status.calls.last(), QStringLiteral("end"));

    KsScanlineFormat format;
    const std::vector<KsPixel> back = readBack(path, profile, c.gray, c.depth, format);
    ASSERT_EQ(format.width, c.width);
    // 8 bits: one code in the profile's gamma near the darkest values.
    const float tolerance = c.depth == 8 ? 0.04f : 0.01f;
    int wrong = 0;
    // Steps of 7 and 5 share no factor with the 8-pixel squares, so the sampled points move
    // through the checker instead of always hitting the same place in a square.
    for (int y = 0; y < c.height; y += 7)
        for (int x = 0; x < c.width; x += 5) {
            const KsPixel want = flattened(image->source->pixel(x, y));
            const KsPixel got = back[size_t(y) * size_t(c.width) + size_t(x)];
            const float a = c.gray ? want.luminance() : want.r;
            const float b = c.gray ? got.luminance() : got.r;
            const float a2 = c.gray ? a : want.b;
            const float b2 = c.gray ? b : got.b;
            // The allowance is relative plus a fixed 0.3: at 8 bits a value of 8 may be off by
            // 0.62, at 16 bits by 0.38. Grey files compare luminance, colour files red and blue.
            // Only the first five wrong pixels are reported, which keeps the log readable.
            if ((std::fabs(a - b) > tolerance * a + 0.3f || std::fabs(a2 - b2) > tolerance * a2 + 0.3f) && wrong++ < 5)
                ADD_FAILURE() << c.name << " (" << x << "," << y << "): " << b << " / " << b2 << " != " << a << " / "
                              << a2;
        }
    image.reset();
    processEvents();
}

// Between them the rows cover each depth, each compression, colour and grey, and sizes on both
// sides of the thumbnail limit.
const WriteCase kWriteCases[] = {
    {"rgb8lzwThumbnail", 600, 520, 8, 1, false},
    {"rgb8tallNoThumbnail", 500, 800, 8, 0, false},
    {"rgb16plain", 300, 200, 16, 0, false},
    {"grey16deflate", 300, 200, 16, 2, true},
    {"rgb32deflate", 200, 130, 32, 2, false},
    {"grey32thumbnail", 530, 540, 32, 0, true},
};

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, KsTiffWriterCases, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// With orientation 6 the output is the picture turned a quarter clockwise:
// output (x, y) shows source (y, height - 1 - x). Float output through a
// linear profile keeps the values: 256 becomes 1.0.
TEST(KsTiffWriter, TurnsThePictureUpright)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turned.tif"));
    const int sw = 40, sh = 300;
    KsRefPtr<TestImage> image(new TestImage(sw, sh));
    // The orientation goes into the image's own record, not into the output settings. Those get
    // the sides exchanged: a source of 40 x 300 is written as 300 x 40.
    image->record.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(6), 1);
    KsMetadata output;
    prepare(output, sh, sw, 32, 0, KsColorProfile::proPhotoLinearRGB());
    KsTiffWriter().write(*image, path, output, nullptr);
    KsScanlineFormat format;
    std::vector<uint8_t> pixels;
    ASSERT_EQ(readAll(path, format, pixels), QString());
    ASSERT_EQ(format.width, sh);
    ASSERT_EQ(format.height, sw);
    int wrong = 0;
    for (int y = 0; y < sw; ++y)
        for (int x = 0; x < sh; ++x) {
            // Output (0, 0) shows source (0, 299), the bottom left corner; the half-transparent
            // corner ends up at the top right. The unequal sides and the gradient make a turn the
            // other way show up as wrong red values.
            const KsPixel want = flattened(image->source->pixel(y, sh - 1 - x));
            const size_t i = (size_t(y) * size_t(sh) + size_t(x)) * 3;
            // The reader scales float samples by 256, so they compare directly with the internal
            // values, within half a unit.
            if ((std::fabs(sampleAt(format, pixels, i) - want.r) > 0.5 ||
                 std::fabs(sampleAt(format, pixels, i + 2) - want.b) > 0.5) &&
                wrong++ < 5)
                ADD_FAILURE() << "(" << x << "," << y << "): " << sampleAt(format, pixels, i) << " != " << want.r;
        }
    image.reset();
    processEvents();
}

// The maker note goes into tag 39999 with full metadata only, and a note
// taken over from a sidecar only when inheriting is allowed.
TEST(KsTiffWriter, MakernoteTagRule)
{
    struct Case
    {
        int filter;
        bool merged;
        bool inherit;
        bool written;
    };
    // Read as filter, merged, inherit, written. Filter 3 is the full metadata; with filter 2 the
    // note is dropped even though inheriting is allowed.
    const Case cases[] = {
        {3, false, false, true}, {3, true, true, true}, {3, true, false, false}, {2, false, true, false},
    };
    QTemporaryDir dir;
    KsRefPtr<TestImage> image(new TestImage(20, 10));
    for (const Case& c : cases) {
        // The same name serves each case, so a later write must replace the earlier file
        // completely, tag included.
        const QString path = dir.filePath(QStringLiteral("note.tif"));
        KsMetadata output;
        prepare(output, 20, 10, 8, 0, KsColorProfile::sRGB());
        output.output.metadataFilter = c.filter;
        output.output.inheritMakernote = c.inherit;
        // The length is given because the note contains zero bytes, at which a plain C string
        // would end.
        output.makernote().data = QByteArray("Nikon\0\x02\x10\0\0MM\0*", 14);
        output.makernote().byteCount = 14;
        output.makernote().isMerged = c.merged;
        KsTiffWriter().write(*image, path, output, nullptr);
        // The tag holds the serialized form, not the bare data. An absent tag reads as an empty
        // array, which is what the cases without a note expect.
        QByteArray serialized;
        output.makernote().serialize(serialized);
        EXPECT_EQ(readTags(path).makernote, c.written ? serialized : QByteArray())
            << c.filter << c.merged << c.inherit;
    }
    image.reset();
    processEvents();
}

// Failures leave no file behind: a folder that does not exist, a profile
// that cannot be converted to, an image with nothing to render.
TEST(KsTiffWriter, FailuresLeaveNoFile)
{
    QTemporaryDir dir;
    KsRefPtr<TestImage> image(new TestImage(20, 10));
    KsMetadata output;
    prepare(output, 20, 10, 16, 1, KsColorProfile::sRGB());
    const QString nowhere = dir.filePath(QStringLiteral("missing/out.tif"));
    try {
        KsTiffWriter().write(*image, nowhere, output, nullptr);
        ADD_FAILURE();
    } catch (const KsEx& e) {
        // Only the start is compared; the reason after the colon comes from the system and may
        // differ.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to open %1: ").arg(nowhere))) << e.message().toStdString();
    }
    const QString path = dir.filePath(QStringLiteral("out.tif"));
    prepare(output, 20, 10, 16, 1, KsColorProfile::nullProfile());
    EXPECT_THROW(KsTiffWriter().write(*image, path, output, nullptr), KsEx);
    EXPECT_FALSE(QFileInfo::exists(path));
    // Built without a layer, so there is no raster to take pixels from.
    KsRefPtr<TestImage> empty(new TestImage(20, 10, false));
    prepare(output, 20, 10, 16, 1, KsColorProfile::sRGB());
    EXPECT_THROW(KsTiffWriter().write(*empty, path, output, nullptr), KsEx);
    EXPECT_FALSE(QFileInfo::exists(path));
    // A width of zero has to be refused with an exception as well.
    prepare(output, 0, 10, 16, 1, KsColorProfile::sRGB());
    EXPECT_THROW(KsTiffWriter().write(*image, path, output, nullptr), KsEx);
    image.reset();
    empty.reset();
    processEvents();
}

// A full disk is named as the reason, whether the first write fails (a
// link to /dev/full) or one while the directory is flushed (a small disk
// with a little room), and nothing is left behind.
TEST(KsTiffWriter, FullDiskFailureNamesTheReason)
{
    SmallDisk disk;
    QTemporaryDir dir;
    KsRefPtr<TestImage> image(new TestImage(300, 300));
    KsMetadata output;
    prepare(output, 300, 300, 16, 1, KsColorProfile::sRGB());
    struct Case {
        const char* name;
        QString path; // empty: not to be had here
        qint64 room;
    };
    const Case cases[] = {
        {"no room at all", dir.filePath("full.tif"), 0},
        {"a little room", disk.mounted() ? disk.path() + "/out.tif" : QString(), 8192},
    };
    // Through the link the writer opens an ordinary path, yet writing to the device behind it
    // fails for lack of space.
    ASSERT_TRUE(QFile::link("/dev/full", cases[0].path));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path.isEmpty()) {
            std::cout << "[ skipped  ] " << c.name << ": no small file system here\n";
            // Not GTEST_SKIP, which would end the test and the remaining checks with it.
            continue;
        }
        if (c.room > 0) {
            ASSERT_TRUE(disk.fill(c.room));
        }
        const QString message = messageOf([&] { KsTiffWriter().write(*image, c.path, output, nullptr); });
        // Frees the disk before the checks.
        disk.empty();
        EXPECT_TRUE(message.contains("No space left on device")) << message.toStdString();
        // exists() follows links and says no for a dangling one, so isSymLink() is asked too.
        EXPECT_FALSE(QFileInfo(c.path).exists() || QFileInfo(c.path).isSymLink());
    }
    // Cleaning up must remove the link and not the device it points to.
    EXPECT_TRUE(QFileInfo::exists("/dev/full"));
    image.reset();
    processEvents();
}

// The filter text is the key under which the registry finds the extension, so writer and registry
// must agree on it to the letter. Suffixes match in any case but only as a whole: "Tif" passes,
// "tiff2" and the empty string do not.
TEST(KsTiffWriter, SlotsRegistryAndSuffix)
{
    KsTiffWriter writer;
    EXPECT_EQ(writer.name(), QStringLiteral("TIFF writer"));
    EXPECT_EQ(writer.filter(), QStringLiteral("TIFF files (*.tif *.tiff)"));
    EXPECT_EQ(writer.defaultExtension(), QStringLiteral("tif"));
    EXPECT_EQ(writer.clone()->name(), QStringLiteral("TIFF writer"));
    EXPECT_TRUE(KsImageIO::saveFilters().contains(QStringLiteral("TIFF files (*.tif *.tiff)")));
    EXPECT_EQ(KsImageIO::extensionForSaveFilter(QStringLiteral("TIFF files (*.tif *.tiff)")), QStringLiteral("tif"));
    EXPECT_TRUE(KsImageIO::canWrite(QStringLiteral("TIF")));
    for (const char* s : {"tif", "TIFF", "Tif"})
        EXPECT_TRUE(ksIsTiffSuffix(QLatin1String(s))) << s;
    for (const char* s : {"tiff2", "jpg", ""})
        EXPECT_FALSE(ksIsTiffSuffix(QLatin1String(s))) << s;
}

// --- Round trips through other programs ------------------------------------

// The program's output; its diagnostics too unless only the output is
// wanted (they could break into its lines).
QString run(const QString& program, const QStringList& arguments, bool outputOnly = false)
{
    QProcess process;
    process.setProcessChannelMode(outputOnly ? QProcess::SeparateChannels : QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that cannot be started or takes more than a minute yields an empty string, and the
    // checks for expected text then fail. Arguments go over as a list without a shell, so paths
    // need no quoting.
    if (!process.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(process.readAll());
}

// A rendered file with profile, maker note and XMP, as saving leaves it.
struct RoundTripFile
{
    // The directory lives as long as this object, and the file with it; readers have to finish
    // before it goes out of scope.
    QTemporaryDir dir;
    QString path;
    KsMetadata output;
    QByteArray makernote;

    RoundTripFile(TestImage& image, int width, int height, int depth)
    {
        path = dir.filePath(QStringLiteral("round.tif"));
        // 8 bits use LZW, the other depths Deflate, so both codecs go through each outside
        // program.
        prepare(output, width, height, depth, depth == 8 ? 1 : 2, KsColorProfile::proPhotoRGB());
        output.makernote().data = QByteArray("OLYMPUS\0II\x03\0\x01\0\x02\0", 16);
        output.makernote().byteCount = 16;
        output.makernote().serialize(makernote);
        KsTiffWriter().write(image, path, output, nullptr);
        // The XMP is added to the finished file. The tests thus also show that pixels, profile and
        // maker note survive this second change.
        KsXMP xmp;
        xmp.setString(kXmpNsXmp, "CreatorTool", QStringLiteral("Sorvane round trip"));
        xmp.setInt(kXmpNsXmp, "Rating", 4);
        saveXmpToFile(xmp, path, false);
    }
};

// Our own reader and metadata loader: the pixels, the profile bytes, the
// maker note and the XMP come back.
TEST(KsTiffWriterRoundTrip, OwnReaderAndParser)
{
    KsRefPtr<TestImage> image(new TestImage(64, 48));
    for (int depth : {8, 16, 32}) {
        RoundTripFile file(*image, 64, 48, depth);
        KsScanlineFormat format;
        const std::vector<KsPixel> back = readBack(file.path, KsColorProfile::proPhotoRGB(), false, depth, format);
        // Lies outside the half-transparent corner. Green is 8 + 240 * 30 / 48 = 158, and 4
        // percent of it allows 6.32 either way.
        const KsPixel want = flattened(image->source->pixel(50, 30));
        EXPECT_NEAR(back[30 * 64 + 50].g, want.g, 0.04 * want.g) << depth;
        KsMetadata record;
        record.load(file.path, 0);
        EXPECT_EQ(record.iccProfileData(), profileBytes(KsColorProfile::proPhotoRGB())) << depth;
        // Compares the bare data: loading has to undo the serialization done on writing.
        EXPECT_EQ(record.makernote().data, file.output.makernote().data) << depth;
        int rating = 0;
        EXPECT_TRUE(record.xmp().getInt(kXmpNsXmp, "Rating", rating));
        EXPECT_EQ(rating, 4);
    }
    image.reset();
    processEvents();
}

// Looks along the search path. On false the tests skip themselves, so a machine without the
// program does not fail.
bool haveTool(const char* name, QString& program)
{
    program = QStandardPaths::findExecutable(QLatin1String(name));
    return !program.isEmpty();
}

TEST(KsTiffWriterRoundTrip, Tiffinfo)
{
    QString tiffinfo;
    if (!haveTool("tiffinfo", tiffinfo))
        GTEST_SKIP() << "tiffinfo (libtiff-tools) is not installed";
    // Large enough on both sides for a thumbnail, whose width of 160 is looked for at the end.
    KsRefPtr<TestImage> image(new TestImage(600, 520));
    for (int depth : {8, 16, 32}) {
        RoundTripFile file(*image, 600, 520, depth);
        const QString text = run(tiffinfo, {file.path});
        EXPECT_TRUE(text.contains(QStringLiteral("Image Width: 600 Image Length: 520"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Bits/Sample: %1").arg(depth))) << text.toStdString();
        if (depth == 32) {
            EXPECT_TRUE(text.contains(QStringLiteral("IEEE floating point"))) << text.toStdString();
        }
        const int iccSize = profileBytes(KsColorProfile::proPhotoRGB()).size();
        EXPECT_TRUE(text.contains(QStringLiteral("ICC Profile: <present>, %1 bytes").arg(iccSize))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("XMLPacket (XMP Metadata):"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Sorvane round trip")));
        EXPECT_TRUE(text.contains(QStringLiteral("Tag 39999"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Image Width: 160"))) << "thumbnail directory";
    }
    image.reset();
    processEvents();
}

TEST(KsTiffWriterRoundTrip, Exiftool)
{
    QString exiftool;
    if (!haveTool("exiftool", exiftool))
        GTEST_SKIP() << "exiftool is not installed";
    KsRefPtr<TestImage> image(new TestImage(64, 48));
    for (int depth : {8, 16, 32}) {
        RoundTripFile file(*image, 64, 48, depth);
        // -u also lists unknown tags, -G1 prints the group names such as [ICC_Profile], -a keeps
        // duplicates and -s prints tag names instead of descriptions. The patterns below depend on
        // all this.
        const QString text = run(exiftool, {QStringLiteral("-u"), QStringLiteral("-G1"), QStringLiteral("-a"),
                                            QStringLiteral("-s"), file.path});
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("BitsPerSample\\s*: %1 %1 %1").arg(depth))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("ImageWidth\\s*: 64")))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("[ICC_Profile]"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("ProPhoto"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Rating\\s*: 4")))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Sorvane round trip")));
        // 39999 in hexadecimal: the maker note is listed by number because the tag has no name
        // there.
        EXPECT_TRUE(text.contains(QStringLiteral("0x9c3f"))) << text.toStdString();
    }
    image.reset();
    processEvents();
}

// ImageMagick reads the same pixels (within a code of the depth) and sees
// the profile and the XMP.
TEST(KsTiffWriterRoundTrip, ImageMagick)
{
    QString identify, convert;
    if (!haveTool("identify", identify) || !haveTool("convert", convert))
        GTEST_SKIP() << "ImageMagick (identify, convert) is not installed";
    const int w = 24, h = 16;
    KsRefPtr<TestImage> image(new TestImage(w, h));
    for (int depth : {8, 16, 32}) {
        RoundTripFile file(*image, w, h, depth);
        const QString verbose = run(identify, {QStringLiteral("-verbose"), file.path});
        EXPECT_TRUE(verbose.contains(QStringLiteral("Geometry: %1x%2").arg(w).arg(h))) << verbose.toStdString();
        EXPECT_TRUE(verbose.contains(QRegularExpression(QStringLiteral("Profile-icc: %1 bytes")
                                                            .arg(profileBytes(KsColorProfile::proPhotoRGB()).size()))))
            << verbose.toStdString();
        EXPECT_TRUE(verbose.contains(QStringLiteral("Profile-xmp"))) << verbose.toStdString();

        KsScanlineFormat format;
        std::vector<uint8_t> ours;
        ASSERT_EQ(readAll(file.path, format, ours), QString());
        // [0] picks the first directory, and -depth 16 makes the text use codes from 0 to 65535
        // for each depth of the file. Diagnostics are kept out here.
        const QString txt = run(convert, {file.path + QStringLiteral("[0]"), QStringLiteral("-depth"),
                                          QStringLiteral("16"), QStringLiteral("txt:-")},
                                true);
        // Captures are x, y and the three channels; the multiline option lets ^ match at each
        // pixel's line.
        const QRegularExpression line(QStringLiteral("^(\\d+),(\\d+): \\((\\d+),(\\d+),(\\d+)\\)"),
                                      QRegularExpression::MultilineOption);
        int seen = 0;
        for (auto it = line.globalMatch(txt); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const size_t i = (size_t(m.captured(2).toInt()) * size_t(w) + size_t(m.captured(1).toInt())) * 3;
            for (int k = 0; k < 3; ++k) {
                const double theirs = m.captured(3 + k).toDouble() / 65535.0;
                // The top of the range as sampleAt() returns it; float samples arrive multiplied
                // by 256.
                const double max = depth == 8 ? 255.0 : depth == 16 ? 65535.0 : 256.0;
                const double mine = sampleAt(format, ours, i + size_t(k)) / max;
                // Both sides are fractions of full range in the file's own colour space, so no
                // transform is needed. An 8-bit code of 100 appears as 25700 in the text, and
                // 25700 / 65535 equals 100 / 255. The allowance is half a code at 8 bits and two
                // 16-bit codes otherwise.
                EXPECT_NEAR(theirs, mine, depth == 8 ? 0.5 / 255 : 2.0 / 65535) << depth << " " << m.captured(0).toStdString();
            }
            ++seen;
        }
        // Without this count the test would pass if the pattern matched no line at all; 24 x 16
        // needs 384 matches.
        EXPECT_EQ(seen, w * h) << txt.left(300).toStdString();
    }
    image.reset();
    processEvents();
}

} // namespace
