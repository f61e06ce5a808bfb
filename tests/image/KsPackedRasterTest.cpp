/*
 * Checks how KsPackedRaster stores scanlines in a pyramid of tiles, turns them into pipeline
 * pixels through a colour profile and keeps that profile in its settings. Rasters are filled in a
 * fixed order: pixel format, profile, dimensions, then rows between beginPyramid() and
 * endPyramid(). The stored samples stay as they came in, and profiles and response curves act when
 * pixels are read. Colours are therefore checked by reading a level back and comparing it with a
 * Little CMS conversion of the same samples. Pipeline values run from 0 to 256, with 256 as full
 * alpha.
 */
#include "raster/RasterTestStages.h"
#include "SampleFolder.h"
#include "raster/TileTestSupport.h"

#include "core/KsMessageLog.h"
#include "core/KsWriteLocker.h"
#include "image/document/KsImage.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsLUT.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsEnumParam.h"
#include "pixel/KsJpegCodec.h"
#include "processing/stages/KsPackedRaster.h"
#include "raster/KsMemoryBlock.h"
#include "raster/KsTileCacheHdr.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The environment is registered during static initialisation, before the tests run. GoogleTest
// takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RasterTestEnvironment);

class XmpToolkitEnvironment : public ::testing::Environment
{
public:
    // The toolkit is set up once for the whole program, before the first test that uses KsXMP, and
    // shut down after the last one.
    void SetUp() override { initXmpToolkit(); }
    void TearDown() override { terminateXmpToolkit(); }
};

[[maybe_unused]] ::testing::Environment* const g_xmp = ::testing::AddGlobalTestEnvironment(new XmpToolkitEnvironment);

const char* const NS = kXmpNsSv;

// Declare this before the locker in a test. Locals are destroyed in reverse order, so the lock is
// then released while the image that owns it still exists.
struct Fixture
{
    KsRefPtr<KsImage> image{new KsImage};
};

// A packed raster filled with rows made by rowOf(y) (bytes of one row).
template <class RowOf>
KsRefPtr<KsPackedRaster> makeRaster(KsImage* image, KsReadLocker& lock, int channels, bool alpha, int model,
                                    int type, int w, int h, const KsColorProfileRef& profile, RowOf rowOf)
{
    KsRefPtr<KsPackedRaster> r(new KsPackedRaster(image, lock));
    // The format has to come before the dimensions, because setPixelFormat() throws once the
    // dimensions are set.
    r->setPixelFormat(channels, alpha, model, type);
    r->setAutoProfile(profile, lock);
    r->setDimensions(w, h, lock);
    r->beginPyramid(lock);
    for (int y = 0; y < h; ++y) {
        const std::vector<uint8_t> row = rowOf(y);
        // The pixel count comes from the row's own length, not from w, so rowOf may return short
        // rows: 450 bytes at 3 bytes a pixel are stored as 150 pixels.
        r->putScanline(row.data(), int(row.size()) / r->pixelBytes(), lock);
    }
    r->endPyramid();
    return r;
}

KsRefPtr<KsChunkyData> readLevel(KsRaster* r, int level, KsReadLocker& lock)
{
    KsRectContents contents;
    contents.level = level;
    // The rectangle is in the level's own pixels, so it covers the whole level whatever its scale.
    // The status is dropped, and callers judge by the pixels alone.
    contents.rect = KsRect(0, 0, r->levelWidth(level), r->levelHeight(level));
    KsCalcStatus status;
    return r->calcChunky(contents, status, lock);
}

std::vector<uint8_t> floatRow(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Float RGBA pixels in the pipeline's space: red x / 2, green y / 2, blue
// from the tile column, so that a misplaced row or tile shows.
std::vector<uint8_t> rampRow(int y, int w)
{
    // Halves of small integers are exact in a float, so the values can be compared for equality.
    // Dividing x by 128 as an integer gives the tile column, since 16-byte pixels make tiles 128
    // wide: x = 299 gives 2.
    std::vector<float> v;
    for (int x = 0; x < w; ++x)
        v.insert(v.end(), {float(x) * 0.5f, float(y) * 0.5f, float(x / 128), 256.0f});
    return floatRow(v);
}

TEST(KsPackedRaster, TileWidthFollowsThePixelSize)
{
    struct Case
    {
        int channels, type, bytes, width;
    };
    // The widths follow one rule: 2048 divided by the pixel size, rounded down to a multiple of 4.
    // For 3 bytes that is 682, so 680; for 12 bytes it is 170, so 168. Types 0, 1 and 2 take 1, 2
    // and 4 bytes a channel.
    const Case cases[] = {{1, 0, 1, 2048}, {2, 0, 2, 1024}, {1, 1, 2, 1024}, {3, 0, 3, 680}, {4, 0, 4, 512},
                          {1, 2, 4, 512},  {5, 0, 5, 408},  {3, 1, 6, 340},  {4, 1, 8, 256}, {5, 1, 10, 204},
                          {3, 2, 12, 168}, {4, 2, 16, 128}, {5, 2, 20, 100}};
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    KsRefPtr<KsPackedRaster> r(new KsPackedRaster(f.image.get(), lock));
    for (const Case& c : cases) {
        r->setPixelFormat(c.channels, false, 1, c.type);
        EXPECT_EQ(c.bytes, r->pixelBytes()) << c.channels << "/" << c.type;
        EXPECT_EQ(c.width, r->tileWidth()) << c.channels << "/" << c.type;
        // Rows are not padded to 2048 bytes. With 3-byte pixels the stride is 680 x 3 = 2040.
        EXPECT_EQ(c.width * c.bytes, r->rowStride());
    }
    // An unknown sample type and a sixth channel are both refused with an exception.
    EXPECT_THROW(r->setPixelFormat(3, false, 1, 7), KsEx);
    EXPECT_THROW(r->setPixelFormat(6, false, 1, 0), KsEx);
}

TEST(KsPackedRaster, PyramidLevelsOfEightBitRGB)
{
    struct Case
    {
        int w, h;
        std::vector<std::array<int, 3>> levels; // width, height, tiles across
    };
    // Levels are added until one fits a single tile, here 680 x 256, and each halving rounds down.
    // An image of 681 x 256 is one pixel too wide and gets a second level of 340 x 128. In the
    // last case 500 x 375 is narrow enough but too high, so 250 x 187 follows.
    const Case cases[] = {
        {680, 256, {{680, 256, 1}}},
        {681, 256, {{681, 256, 2}, {340, 128, 1}}},
        {4000, 3000, {{4000, 3000, 6}, {2000, 1500, 3}, {1000, 750, 2}, {500, 375, 1}, {250, 187, 1}}},
    };
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    for (const Case& c : cases) {
        KsRefPtr<KsPackedRaster> r(new KsPackedRaster(f.image.get(), lock));
        r->setDimensions(c.w, c.h, lock);
        // This has to be an ASSERT, because the loop below indexes the expected levels by the
        // raster's own count.
        ASSERT_EQ(int(c.levels.size()), r->levelCount()) << c.w;
        for (int i = 0; i < r->levelCount(); ++i) {
            EXPECT_EQ(c.levels[size_t(i)][0], r->levelWidth(i));
            EXPECT_EQ(c.levels[size_t(i)][1], r->levelHeight(i));
            EXPECT_EQ(c.levels[size_t(i)][2], r->tilesAcross(i));
        }
    }
}

// Float RGBA data of the X-Trans kind pass unchanged, so the stored
// positions can be checked exactly at level 0 and approximately below.
TEST(KsPackedRaster, StoresEveryLevelInOnePass)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    const int w = 300, h = 600;
    KsRefPtr<KsPackedRaster> r(new KsPackedRaster(f.image.get(), lock));
    r->setSourceKind(KsPackedRaster::XTransSource);
    // Data of this kind are taken to be in the pipeline's space already, so there is no input
    // profile for the user to choose.
    EXPECT_TRUE(r->profileSelector()->isHidden());
    r->setPixelFormat(4, true, 1, 2);
    r->setDimensions(w, h, lock);
    ASSERT_EQ(3, r->levelCount()); // 300x600, 150x300, 75x150 (tiles of 128 x 256)
    r->beginPyramid(lock);
    for (int y = 0; y < h; ++y) {
        const std::vector<uint8_t> row = rampRow(y, w);
        r->putScanline(row.data(), w, lock);
    }
    r->endPyramid();
    for (int level = 0; level < r->levelCount(); ++level) {
        // The rows went in once, at level 0. Full row counts at the other levels show that they
        // were filled along the way and that the last, incomplete tiles were finished too.
        EXPECT_EQ(r->levelHeight(level), r->rowsStored(level));
        for (int row = 0; row < r->tilesDown(level); ++row)
            for (int column = 0; column < r->tilesAcross(level); ++column)
                EXPECT_TRUE(r->isTileValid(level, row, column, 3));
    }
    KsRefPtr<KsChunkyData> top = readLevel(r.get(), 0, lock);
    // The positions lie on both sides of a tile border, at rows 255 and 256 and columns 127 and
    // 128, and at the far edges, where an error of one in the tile arithmetic would show.
    for (int y : {0, 255, 256, 599})
        for (int x : {0, 127, 128, 299}) {
            const KsPixel p = *top->pixelAt(y, x);
            EXPECT_EQ(float(x) * 0.5f, p.r);
            EXPECT_EQ(float(y) * 0.5f, p.g);
            EXPECT_EQ(float(x / 128), p.b);
        }
}

// The halved levels of float data come out wrong from the decimator's
// float chain (values of the order of 1e-19 and misplaced samples);
// disabled until the decimator is mended.
TEST(KsPackedRaster, FloatLevelsKeepTheRamps)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    const int w = 300, h = 600;
    KsRefPtr<KsPackedRaster> r(new KsPackedRaster(f.image.get(), lock));
    r->setSourceKind(KsPackedRaster::XTransSource);
    r->setPixelFormat(4, true, 1, 2);
    r->setDimensions(w, h, lock);
    r->beginPyramid(lock);
    for (int y = 0; y < h; ++y) {
        const std::vector<uint8_t> row = rampRow(y, w);
        r->putScanline(row.data(), w, lock);
    }
    r->endPyramid();
    // Each halving keeps the ramps: at level 2, pixel (x, y) stands for
    // level-0 pixels around (4x, 4y).
    KsRefPtr<KsChunkyData> low = readLevel(r.get(), 2, lock);
    for (int y = 4; y < r->levelHeight(2) - 4; y += 17)
        for (int x = 4; x < r->levelWidth(2) - 4; x += 13) {
            const KsPixel p = *low->pixelAt(y, x);
            EXPECT_NEAR(float(4 * x) * 0.5f, p.r, 1.5f);
            EXPECT_NEAR(float(4 * y) * 0.5f, p.g, 1.5f);
            EXPECT_NEAR(256.0f, p.a, 0.01f);
        }
}

TEST(KsPackedRaster, ShortRowsLeaveNoBytesOfAnEarlierImage)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    const int w = 600, h = 300;
    auto full = [&](int) { return std::vector<uint8_t>(size_t(w) * 3, 0xab); };
    auto half = [&](int) { return std::vector<uint8_t>(size_t(w / 4) * 3, 0x11); };
    // Several images in turn, so the blocks of the first are reused.
    for (int i = 0; i < 4; ++i)
        makeRaster(f.image.get(), lock, 3, false, 1, 0, w, h, KsColorProfile::sRGB(), full);
    KsRefPtr<KsPackedRaster> r = makeRaster(f.image.get(), lock, 3, false, 1, 0, w, h, KsColorProfile::sRGB(), half);
    for (int row = 0; row < r->tilesDown(0); ++row) {
        const auto* bytes = static_cast<const uint8_t*>(r->pinTile(0, row, 0, false));
        // Of the 300 rows the first tile holds 256 and the second 44. The rest of the second tile
        // was never written and must read as zero.
        const int rows = std::min(256, h - row * 256);
        for (int y = 0; y < 256; ++y) {
            // A stored row has 150 pixels, so 450 of the 2040 bytes carry data. The bytes after
            // them and the rows past the image's end must be cleared. The ASSERT below stops at
            // the first wrong byte, since a tile has 522,240 of them.
            const int written = y < rows ? (w / 4) * 3 : 0;
            for (int b = 0; b < r->rowStride(); ++b)
                ASSERT_EQ(b < written ? 0x11 : 0, bytes[y * r->rowStride() + b]) << row << " " << y << " " << b;
        }
        // The pointer from pinTile() is good only while the tile is pinned, so the unpinning comes
        // after the last comparison.
        r->unpinTile(0, row, 0);
    }
}

TEST(KsPackedRaster, MisuseOfThePyramidIsReported)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    KsRefPtr<KsPackedRaster> r(new KsPackedRaster(f.image.get(), lock));
    r->setDimensions(100, 2, lock);
    // The buffer is one pixel longer than the image is wide, so the call with 101 pixels still
    // points at valid memory when it is refused.
    std::vector<uint8_t> row(101 * 3);
    EXPECT_THROW(r->putRow(0, row.data(), 100, lock), KsEx) << "no pyramid begun";
    r->beginPyramid(lock);
    EXPECT_EQ("Bug in KsPackedRaster: Scanline too long", failureOf([&] { r->putRow(0, row.data(), 101, lock); }));
    // The refused row must not have counted: both rows of the image still fit, and only a third
    // one throws.
    r->putScanline(row.data(), 100, lock);
    r->putScanline(row.data(), 100, lock);
    EXPECT_THROW(r->putScanline(row.data(), 100, lock), KsEx) << "more rows than the level has";
    // The tile width depends on the pixel size and the levels depend on the tile width, so a new
    // format would no longer match the levels already laid out.
    EXPECT_THROW(r->setPixelFormat(4, false, 1, 0), KsEx) << "pixel format after the dimensions";
    r->endPyramid();
}

// Little CMS's conversion of 8-bit RGB into the internal linear RGB, on the
// pipeline's 0..256 scale.
std::vector<float> lcmsToInternal(const KsColorProfileRef& profile, const std::vector<uint8_t>& rgb)
{
    const int count = int(rgb.size() / 3);
    std::vector<float> out(rgb.size());
    // The source format is fixed to 8-bit RGB, so the profile passed in has to be an RGB one.
    cmsHTRANSFORM t = cmsCreateTransform(profile->handle(), TYPE_RGB_8, KsColorProfile::internalLinearRGB()->handle(),
                                         TYPE_RGB_FLT, INTENT_PERCEPTUAL, ksTransformFlags(false));
    // Little CMS counts pixels here, not samples, which is why the size was divided by 3.
    cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(count));
    cmsDeleteTransform(t);
    // Little CMS gives float RGB with white at 1.0, so the factor brings it to the pipeline's
    // scale.
    for (float& v : out)
        v *= 256.0f;
    return out;
}

// The ICC profile in the APP2 segments of a JPEG, or null.
KsColorProfileRef embeddedProfile(const QByteArray& jpeg)
{
    QByteArray icc;
    // The walk starts after the two-byte start marker. A segment is 0xff, a marker byte and a
    // big-endian length, and the condition makes sure that these four bytes exist before they are
    // read.
    for (int at = 2; at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xff;) {
        const int marker = uint8_t(jpeg[at + 1]);
        const int length = (uint8_t(jpeg[at + 2]) << 8) | uint8_t(jpeg[at + 3]);
        // Compressed image data follow the start-of-scan segment and have no length fields to step
        // over, so the search must end here.
        if (marker == 0xda)
            break;
        const QByteArray body = jpeg.mid(at + 4, length - 2);
        // The length of 12 is given explicitly because the identifier includes its closing zero
        // byte. Two more bytes, the chunk number and the chunk count, precede the data, hence the
        // 14 below. Chunks are joined in the order in which they appear.
        if (marker == 0xe2 && body.startsWith(QByteArray("ICC_PROFILE\0", 12)))
            icc += body.mid(14);
        // The length counts its own two bytes but not the marker, so the step is the length plus 2
        // and the body above is the length minus 2.
        at += 2 + length;
    }
    if (icc.isEmpty())
        return KsColorProfileRef();
    KsColorProfileRef profile(new KsColorProfile);
    profile->loadFromMemory(icc.constData(), unsigned(icc.size()));
    return profile;
}

QByteArray withEmbeddedProfile(const QByteArray& jpeg, const KsColorProfileRef& profile)
{
    KsMemoryStream icc;
    profile->saveToMemory(icc);
    const QByteArray bytes(reinterpret_cast<const char*>(icc.data()), int(icc.size()));
    QByteArray segment("\xff\xe2", 2);
    // The length covers its own 2 bytes, the 14-byte ICC header and the profile. A profile of 560
    // bytes gives 576, or 0x0240, written as 0x02 and 0x40. The field has 16 bits and there is a
    // single segment, so the profile may have at most 65,519 bytes.
    const int length = 2 + 14 + bytes.size();
    segment += char(length >> 8);
    segment += char(length & 0xff);
    // The last two bytes say that this is chunk 1 of 1.
    segment += QByteArray("ICC_PROFILE\0\x01\x01", 14);
    segment += bytes;
    // The segment goes right behind the two-byte start marker, ahead of the segments already
    // there.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray encodedFixture()
{
    // At 700 x 300 the picture is larger than one 680 x 256 tile both ways, so the colour checks
    // also cross tile borders. The three channels run differently, so swapped channels or axes
    // would show.
    QImage image(700, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, (y * 3) % 256, (x + 2 * y) % 256));
    KsMemoryStream out;
    ksQImageToJpeg(image, KsRgb24Transform(), out);
    return QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size()));
}

// Decodes the JPEG, stores it with its embedded profile (sRGB when it has
// none, as the reader defaults) and compares the raster's pixels with
// Little CMS's for the same decoded samples.
void expectLittleCmsColours(const QByteArray& jpeg, const KsColorProfileRef& expectedProfile)
{
    KsMemoryStream in(const_cast<char*>(jpeg.constData()), uint32_t(jpeg.size()));
    // The reference is made from the decoded samples and not from the picture that was encoded.
    // JPEG is lossy, and its errors would otherwise count as colour errors.
    const QImage decoded = ksJpegToQImage(in, KsRgb24Transform(), 0, 0, 0);
    // Large camera files are cut to 1500 x 400 to keep the comparison short.
    const int w = std::min(decoded.width(), 1500), h = std::min(decoded.height(), 400);
    std::vector<uint8_t> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = decoded.pixel(x, y);
            samples.insert(samples.end(), {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
        }
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    const KsColorProfileRef embedded = embeddedProfile(jpeg);
    // Without an embedded profile the raster receives the null profile, so the sRGB default
    // checked below is its own choice and not the test's.
    KsRefPtr<KsPackedRaster> r =
        makeRaster(f.image.get(), lock, 3, false, 1, 0, w, h, embedded ? embedded : KsColorProfile::nullProfile(),
                   [&](int y) {
                       return std::vector<uint8_t>(samples.begin() + y * w * 3, samples.begin() + (y + 1) * w * 3);
                   });
    EXPECT_EQ(expectedProfile->description(), r->autoProfile()->description());
    const std::vector<float> reference = lcmsToInternal(expectedProfile, samples);
    KsRefPtr<KsChunkyData> got = readLevel(r.get(), 0, lock);
    double worst = 0;
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 5) {
            const KsPixel p = *got->pixelAt(y, x);
            const float* e = &reference[size_t(y * w + x) * 3];
            // One maximum is kept over the three channels and the sampled pixels, so the test
            // gives a single figure instead of a failure per pixel.
            worst = std::max({worst, double(std::fabs(p.r - e[0])), double(std::fabs(p.g - e[1])),
                              double(std::fabs(p.b - e[2]))});
            ASSERT_EQ(256.0f, p.a);
        }
    EXPECT_LT(worst, 0.5) << "largest difference on the 0..256 scale";
}

TEST(KsPackedRasterColours, JpegWithoutProfileIsSRGB)
{
    expectLittleCmsColours(encodedFixture(), KsColorProfile::sRGB());
}

TEST(KsPackedRasterColours, JpegWithEmbeddedAdobeRGB)
{
    expectLittleCmsColours(withEmbeddedProfile(encodedFixture(), KsColorProfile::adobeRGB()),
                           KsColorProfile::adobeRGB());
}

TEST(KsPackedRasterColours, CameraJpegWithEmbeddedAdobeRGB)
{
    QFile file(ksSamplePath(QStringLiteral("jpeg/Canon_EOS7D_edited_AdobeRGB_XMP.jpg")));
    // The sample may be absent from a checkout, and then the test is skipped rather than failed.
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "sample " << file.fileName().toStdString() << " is missing";
    const QByteArray jpeg = file.readAll();
    const KsColorProfileRef embedded = embeddedProfile(jpeg);
    // The reference uses the profile found in the file itself. Without this check a file that has
    // none would pass a null profile on, and the helper would dereference it.
    ASSERT_TRUE(embedded && embedded->isValid());
    expectLittleCmsColours(jpeg, embedded);
}

QStringList selectorItems(const KsEnumParam* p)
{
    QStringList items;
    for (int i = 0; i < p->count(); ++i)
        items << p->itemText(i);
    return items;
}

TEST(KsPackedRasterProfiles, ChoicesFollowTheColourModel)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    KsRefPtr<KsPackedRaster> rgb(new KsPackedRaster(f.image.get(), lock));
    rgb->setAutoProfile(KsColorProfile::adobeRGB(), lock);
    const QStringList items = selectorItems(rgb->profileSelector());
    // The fixed items are the automatic choice, the separator and the two linear profiles at the
    // end. The sorted part lies between them, so the indices used below need a list of some
    // length.
    ASSERT_GE(items.size(), 5);
    EXPECT_EQ("Auto: " + KsColorProfile::adobeRGB()->description(), items[0]);
    EXPECT_EQ(KsEnumParam::separatorText(), items[1]);
    EXPECT_EQ(-1, rgb->profileSelector()->idAt(1));
    EXPECT_EQ(KsColorProfile::proPhotoLinearRGB()->description(), items[items.size() - 2]);
    EXPECT_EQ(KsColorProfile::sRGBLinear()->description(), items.last());
    // The sorted part begins at index 2, so the first pair compared is 2 and 3. Case is ignored,
    // and the two linear profiles at the end stay out of the order.
    for (int i = 3; i < items.size() - 2; ++i)
        EXPECT_LE(items[i - 1].toLower(), items[i].toLower()) << "sorted by description";
    EXPECT_EQ(items.size() - 1, rgb->profileChoices().size()) << "every item but the separator";
    EXPECT_EQ(0, rgb->profileSelector()->currentIndex());

    KsRefPtr<KsPackedRaster> grey(new KsPackedRaster(f.image.get(), lock));
    // The choices depend on the colour model, so the format is set before the profile.
    grey->setPixelFormat(1, false, 0, 0);
    grey->setAutoProfile(KsColorProfile::adobeRGB(), lock);
    EXPECT_EQ(KsColorProfile::grayscaleLinear()->description(), selectorItems(grey->profileSelector()).last());
    EXPECT_EQ(KsColorProfile::grayscaleGamma22()->description(), grey->inputTransform().profile()->description())
        << "an RGB profile on grey data gives way to grey gamma 2.2";
}

TEST(KsPackedRasterProfiles, UnusableProfilesFallBackOrFail)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    KsRefPtr<KsPackedRaster> cmyk(new KsPackedRaster(f.image.get(), lock));
    // RGB and grey data have a default to fall back on, but four-channel data of this model do
    // not, so a missing profile is an error.
    cmyk->setPixelFormat(4, false, 2, 0);
    EXPECT_EQ("No color profile provided for CMYK or LAB data",
              failureOf([&] { cmyk->setAutoProfile(KsColorProfile::nullProfile(), lock); }));

    KsRefPtr<KsPackedRaster> rgb(new KsPackedRaster(f.image.get(), lock));
    KsMessageLog::clear();
    // A Lab profile cannot describe RGB samples. The raster gives a warning and goes on with sRGB
    // instead of throwing, so such an image still opens.
    rgb->setAutoProfile(KsColorProfile::labD50(), lock);
    EXPECT_TRUE(KsMessageLog::hasWarnings()) << "a failed RGB transform is a warning";
    EXPECT_EQ(KsColorProfile::sRGB()->description(), rgb->inputTransform().profile()->description());
}

TEST(KsPackedRasterProfiles, ChoiceTravelsThroughXmp)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    KsRefPtr<KsPackedRaster> r(new KsPackedRaster(f.image.get(), lock));
    r->setAutoProfile(KsColorProfile::adobeRGB(), lock);
    // The selector's current index counts choices and skips the separator, so the last index is
    // taken from profileChoices() and not from the number of items shown.
    const int last = r->profileChoices().size() - 1; // "sRGB Linear"
    struct Case
    {
        int item;
        int mode;
        bool hasProfile;
    };
    // The automatic choice writes mode 0 and no profile name. A chosen profile writes mode 1 and
    // its description, by which it is found again on reading.
    for (const Case c : {Case{0, 0, false}, Case{last, 1, true}}) {
        r->profileSelector()->setCurrentIndex(c.item, nullptr);
        // The selector's change has to be processed before the settings are written, so that they
        // hold the new choice.
        processEvents();
        KsXMP xmp;
        {
            KsMutexLocker locker(r->settings()->mutex());
            r->settings()->writeXmp(NS, xmp, 0, KsSettingsGroups::all(), locker);
        }
        int mode = -1;
        QString text;
        EXPECT_TRUE(xmp.getInt(NS, "ICCProfileMode", mode));
        EXPECT_EQ(c.mode, mode);
        EXPECT_EQ(c.hasProfile, xmp.getString(NS, "InputICCProfile", text));
        if (c.hasProfile) {
            EXPECT_EQ(KsColorProfile::sRGBLinear()->description(), text);
        }

        KsXMP copy;
        KsPackedRaster::copySettings(NS, xmp, 0, KsSettingsGroup::InputProfile, NS, copy);
        // The selector is moved to the other choice first. If it stayed where it was, the final
        // check would pass even when setSettings() did nothing.
        r->profileSelector()->setCurrentIndex(c.item == 0 ? last : 0, nullptr);
        processEvents();
        std::unique_ptr<KsRaster::SettingsBase> read(r->newSettings());
        {
            KsMutexLocker locker(read->mutex());
            read->readXmp(NS, copy, 0, locker);
        }
        r->setSettings(*read, 0, lock);
        EXPECT_EQ(c.item, r->profileSelector()->currentIndex());
    }
}

TEST(KsPackedRasterProfiles, SettingsOutliveTheirRaster)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    KsRefPtr<KsPackedRaster> r(new KsPackedRaster(f.image.get(), lock));
    std::unique_ptr<KsRaster::SettingsBase> kept(r->newSettings());
    std::unique_ptr<KsPackedRaster::Settings> loose(new KsPackedRaster::Settings);
    {
        KsMutexLocker locker(loose->mutex());
        // One settings object comes from the raster itself and the other is linked to it only
        // through assign(). Both must cope when the raster goes away.
        loose->assign(*kept, 0, locker);
    }
    // This drops the only reference, since the raster was never put into the image's stack.
    r.reset();
    processEvents();
    KsXMP xmp;
    xmp.setInt(NS, "ICCProfileMode", 1);
    xmp.setString(NS, "InputICCProfile", KsColorProfile::sRGB()->description());
    for (KsRaster::SettingsBase* s : {kept.get(), static_cast<KsRaster::SettingsBase*>(loose.get())}) {
        KsMutexLocker locker(s->mutex());
        s->readXmp(NS, xmp, 0, locker);
        auto* packed = static_cast<KsPackedRaster::Settings*>(s);
        // The plain number is still read. Only the description needs the raster's list of
        // profiles, so the profile ends up invalid but not null.
        EXPECT_EQ(1, packed->iccProfileMode);
        EXPECT_FALSE(packed->inputIccProfile->isValid()) << "nothing left to resolve the description";
    }
}

TEST(KsPackedRasterProfiles, ChangingTheProfileInvalidatesOnlyTheDependants)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    const int w = 64, h = 32;
    KsRefPtr<KsPackedRaster> r = makeRaster(f.image.get(), lock, 3, false, 1, 0, w, h, KsColorProfile::sRGB(),
                                            [&](int) { return std::vector<uint8_t>(size_t(w) * 3, 128); });
    KsRefPtr<ShiftStage> stage(new ShiftStage(f.image.get(), lock, 0));
    stage->setSource(r.get(), lock);
    const float before = readLevel(stage.get(), 0, lock)->pixelAt(0, 0)->r;
    // The stage must hold a valid tile beforehand, or the later check that it has become invalid
    // would prove nothing.
    EXPECT_TRUE(stage->isTileValid(0, 0, 0, 3));
    // The choice is changed with the lock released, and the events are processed before it is
    // taken again, so the invalidation has arrived by the time the tiles are checked.
    lock.unlock();
    r->profileSelector()->setCurrentIndex(r->profileChoices().size() - 1, nullptr); // sRGB Linear
    processEvents();
    lock.relock();
    // The raster's tiles hold samples from before the profile is applied, so they stay valid. The
    // stage's tiles hold converted pixels and have to be calculated again.
    EXPECT_TRUE(r->isTileValid(0, 0, 0, 3));
    EXPECT_FALSE(stage->isTileValid(0, 0, 0, 3));
    const float after = readLevel(stage.get(), 0, lock)->pixelAt(0, 0)->r;
    EXPECT_NEAR(128.0f, after, 0.5f) << "linear 128 stays 128";
    // On the pipeline's scale 21.6 per cent of 256 is about 55, so the limit of 60 separates the
    // sRGB reading from the linear one near 128.
    EXPECT_LT(before, 60.0f) << "sRGB 128 is about 21.6 per cent";
}

TEST(KsPackedRasterKinds, MonochromeDngSamples)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    const std::vector<uint16_t> values{0, 256, 4096, 65535};
    auto row = [&](int) {
        std::vector<uint8_t> bytes(values.size() * 2);
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    };
    KsRefPtr<KsPackedRaster> r(new KsPackedRaster(f.image.get(), lock));
    r->setSourceKind(KsPackedRaster::MonoDngSource);
    r->setPixelFormat(1, false, 0, 1);
    r->setAutoProfile(KsColorProfile::nullProfile(), lock);
    r->setDimensions(int(values.size()), 1, lock);
    r->beginPyramid(lock);
    r->putScanline(row(0).data(), int(values.size()), lock);
    r->endPyramid();
    KsRefPtr<KsChunkyData> plain = readLevel(r.get(), 0, lock);
    for (size_t i = 0; i < values.size(); ++i) {
        const KsPixel p = *plain->pixelAt(0, int(i));
        // A 16-bit sample is divided by 256: 4096 becomes 16, and 65535 ends just below 256. The
        // one channel is copied to red, green and blue.
        EXPECT_FLOAT_EQ(float(values[i]) / 256.0f, p.r);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.r, p.b);
        EXPECT_EQ(256.0f, p.a);
    }
    // A response curve that halves everything, once enabled.
    KsSensorProfile sensor;
    KsLUT half;
    half.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
    for (int i = 0; i < half.size(); ++i)
        half.setY(i, 128.0f * half.x(i));
    for (int c = 0; c < 3; ++c)
        sensor.setResponseCurve(c, half);
    sensor.setCurvesValid(true);
    sensor.setIso(100);
    f.image->cameraProfile(lock).adoptSensorProfile(sensor);
    f.image->cameraProfile(lock).setEnabled(true);
    // No row is stored again before this read, so the curve works on the samples already in the
    // tiles.
    KsRefPtr<KsChunkyData> linear = readLevel(r.get(), 0, lock);
    const float v = 4096.0f / 256.0f;
    // The curve is looked up by the square root of the relative value. For 4096, v is 16, 16 / 256
    // is 0.0625 and its root 0.25, so the result is 0.25 x 0.5 x 256 = 32 and not simply half of
    // 16.
    EXPECT_NEAR(std::sqrt(v / 256.0f) * 0.5f * 256.0f, linear->pixelAt(0, 2)->r, 1e-3f);
}

TEST(KsPackedRasterTestPatterns, PixelsOfTheDiagnosticImages)
{
    Fixture f;
    KsWriteLocker lock(f.image->lock());
    KsRefPtr<KsPackedRaster> r(new KsPackedRaster(f.image.get(), lock));
    r->loadTestPatternRGB8(nullptr, lock);
    // The widths run 3300, 1650, 825, 412 and 206, and the last of them fits one tile.
    ASSERT_EQ(5, r->levelCount());
    EXPECT_EQ(3300, r->levelWidth(0));
    EXPECT_EQ(206, r->levelWidth(4));
    EXPECT_EQ(KsColorProfile::proPhotoRGB()->description(), r->autoProfile()->description());
    KsRectContents contents;
    // The right and bottom edges are exclusive, so this asks for ten pixels of row 1000.
    contents.rect = KsRect(300, 1000, 310, 1001);
    KsCalcStatus status;
    KsRefPtr<KsChunkyData> got = r->calcChunky(contents, status, lock);
    std::vector<uint8_t> expected;
    for (int x = 300; x < 310; ++x) {
        // At x = 300 the pattern gives red 300 % 256 = 44, green 1000 % 256 = 232 and blue 255 -
        // 188 = 67.
        const int a = x % 256, b = 1000 % 256;
        expected.insert(expected.end(), {uint8_t(a), uint8_t(b), uint8_t(255 - std::abs(a - b))});
    }
    const std::vector<float> reference = lcmsToInternal(KsColorProfile::proPhotoRGB(), expected);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(reference[size_t(i) * 3], got->pixelAt(0, i)->r, 0.5f);

    // The second pattern goes into the same raster and replaces its format: grey and alpha as
    // floats take 8 bytes a pixel.
    r->loadTestPatternGrayAlphaFloat(nullptr, lock);
    EXPECT_EQ(8, r->pixelBytes());
    got = r->calcChunky(contents, status, lock);
    // An alpha of 192 is three quarters of the full 256, so the stored alpha must come through
    // instead of being set to opaque.
    EXPECT_NEAR(192.0f, got->pixelAt(0, 0)->a, 0.01f);
    EXPECT_NEAR(got->pixelAt(0, 0)->r, got->pixelAt(0, 0)->g, 1e-3f) << "grey data stay neutral";
}

} // namespace
