/*
 * Writes small TIFF files into a temporary folder, reads them back through the reader and compares
 * format and samples with what was written. Ordinary layouts are written from a Layout by
 * writeFixture, special ones directly with libtiff, and broken ones byte by byte from directory
 * entries. Most tests go through readAll, which gives an empty string on success and the error
 * text otherwise; the rest drive open, readScanline and close themselves to check the reader's
 * state after a failure.
 */
#include "KsTiffTestFiles.h"
#include "SampleFolder.h"

#include "core/KsEx.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsTiffReader.h"
#include "formats/metadata/KsMetadata.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <tiffio.h>

using namespace TiffTest;

namespace {

// The colour model and sample type the reader should report, as KsPixelFormat constants. The type
// is the one delivered in memory, which can differ from the one stored in the file.
struct Expectation
{
    int colorModel;
    int sampleType;
};

// Derives the expected format from the layout alone. Photometrics not named here give Gray, which
// covers both black-is-zero and white-is-zero. The sample format plays no part: signed 16-bit
// samples are expected as UInt16, and 32-bit integers as well as 64-bit floats as Float32. Palette
// and YCbCr images have tests of their own.
Expectation expectationFor(const Layout& l)
{
    int model = KsPixelFormat::Gray;
    if (l.photometric == PHOTOMETRIC_RGB)
        model = KsPixelFormat::RGB;
    else if (l.photometric == PHOTOMETRIC_SEPARATED)
        model = KsPixelFormat::CMYK;
    else if (l.photometric == PHOTOMETRIC_CIELAB || l.photometric == PHOTOMETRIC_ICCLAB)
        model = KsPixelFormat::Lab;
    const int type = l.bits == 8 ? KsPixelFormat::UInt8 : l.bits == 16 ? KsPixelFormat::UInt16 : KsPixelFormat::Float32;
    return {model, type};
}

// The sample format is 1 for unsigned, 2 for signed and 3 for floating point. The sample count
// includes the extra ones: cmyk8alpha has 5 samples, 1 of them extra, which leaves 4 inks, and
// rgb16planar12 has 12 - 9 = 3 colours. Rows that stop early take the Layout defaults for the
// remaining fields.
const Layout kLayouts[] = {
    // name, photometric, bits, sample format, samples, extra, planar, rows per strip, compression
    {"grey8", PHOTOMETRIC_MINISBLACK, 8, 1, 1, 0, false, 11},
    {"grey8signed", PHOTOMETRIC_MINISBLACK, 8, 2, 1, 0, false, 11},
    {"grey16strips", PHOTOMETRIC_MINISBLACK, 16, 1, 1, 0, false, 4},
    {"grey16signed", PHOTOMETRIC_MINISBLACK, 16, 2, 1, 0, false, 3},
    {"grey32", PHOTOMETRIC_MINISBLACK, 32, 1, 1, 0, false, 5},
    {"grey32signed", PHOTOMETRIC_MINISBLACK, 32, 2, 1, 0, false, 5},
    {"grey32float", PHOTOMETRIC_MINISBLACK, 32, 3, 1, 0, false, 11, COMPRESSION_ADOBE_DEFLATE},
    {"grey64float", PHOTOMETRIC_MINISBLACK, 64, 3, 1, 0, false, 2},
    {"whiteIsZero8", PHOTOMETRIC_MINISWHITE, 8, 1, 1, 0, false, 11},
    {"rgb8lzw", PHOTOMETRIC_RGB, 8, 1, 3, 0, false, 11, COMPRESSION_LZW},
    {"rgb16planar", PHOTOMETRIC_RGB, 16, 1, 3, 0, true, 4, COMPRESSION_ADOBE_DEFLATE},
    {"rgb32", PHOTOMETRIC_RGB, 32, 1, 3, 0, false, 4},
    {"rgb32floatPlanar", PHOTOMETRIC_RGB, 32, 3, 3, 0, true, 4},
    {"rgb64float", PHOTOMETRIC_RGB, 64, 3, 3, 0, false, 11},
    {"rgb16alpha", PHOTOMETRIC_RGB, 16, 1, 4, 1, false, 11},
    {"rgb8alphaPlanar", PHOTOMETRIC_RGB, 8, 1, 4, 1, true, 4, COMPRESSION_LZW},
    {"cmyk8", PHOTOMETRIC_SEPARATED, 8, 1, 4, 0, false, 11},
    {"cmyk16planar", PHOTOMETRIC_SEPARATED, 16, 1, 4, 0, true, 3},
    {"cmyk8alpha", PHOTOMETRIC_SEPARATED, 8, 1, 5, 1, false, 11},
    {"cieLab8", PHOTOMETRIC_CIELAB, 8, 1, 3, 0, false, 11},
    {"cieLab16planar", PHOTOMETRIC_CIELAB, 16, 1, 3, 0, true, 4},
    {"iccLab8", PHOTOMETRIC_ICCLAB, 8, 1, 3, 0, false, 11},
    // More separate planes than the eight strip buffers the reader once had.
    {"grey8planar10", PHOTOMETRIC_MINISBLACK, 8, 1, 10, 9, true, 4},
    {"rgb16planar12", PHOTOMETRIC_RGB, 16, 1, 12, 9, true, 11},
};

class KsTiffReaderLayouts : public ::testing::TestWithParam<Layout>
{
};

// Every layout arrives with the reported format and the expected value in
// every sample: each sample type on the internal range, planes
// interleaved (strip s of plane i read at i x strips per plane + s),
// extra samples as trailing fillers.
TEST_P(KsTiffReaderLayouts, DeliversEverySample)
{
    const Layout& l = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("%1.tif").arg(QLatin1String(l.name)));
    ASSERT_TRUE(writeFixture(l, path));
    KsScanlineFormat format;
    std::vector<uint8_t> pixels;
    ASSERT_EQ(readAll(path, format, pixels), QString());
    const Expectation e = expectationFor(l);
    EXPECT_EQ(format.width, l.width);
    EXPECT_EQ(format.height, l.height);
    EXPECT_EQ(format.format.colorModel(), e.colorModel);
    EXPECT_EQ(format.format.sampleType(), e.sampleType);
    // Even the layouts with an alpha channel expect no alpha mode; the extra sample counts only as
    // a trailing one.
    EXPECT_EQ(format.format.alphaMode(), 0);
    // The low byte of a colour model is its number of colour samples. For rgb16alpha that makes 4
    // - 3 = 1 trailing sample, and for cmyk8 4 - 4 = 0.
    EXPECT_EQ(format.format.trailingSamples(), l.samples - (e.colorModel & 0xFF));
    EXPECT_TRUE(format.builtinProfile.isEmpty());
    // The index below steps by the layout's sample count, so a different count in the delivered
    // pixels has to stop the test here.
    ASSERT_EQ(format.format.samplesPerPixel(), l.samples);
    int wrong = 0;
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
            for (int s = 0; s < l.samples; ++s) {
                // Samples are interleaved whatever the file's planar setting. With 3 samples per
                // pixel, sample 1 of the pixel at x = 2 in row 0 is at (0 + 2) * 3 + 1 = 7.
                const size_t i = (size_t(y) * size_t(l.width) + size_t(x)) * size_t(l.samples) + size_t(s);
                const double want = expected(l, x, y, s);
                const double got = sampleAt(format, pixels, i);
                // The tolerance is relative above 1 and absolute below it: 200 may be off by 0.02,
                // and 0.5 by 0.0001. The counter moves only on a mismatch and stops the messages
                // after five, so a wholly wrong image doesn't flood the log.
                if (std::fabs(got - want) > 1e-4 * std::max(1.0, want) && wrong++ < 5)
                    ADD_FAILURE() << l.name << " (" << x << "," << y << ") sample " << s << ": " << got << " != " << want;
            }
}

// The layout's name becomes the suffix of the test name, so names must be unique and use only
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Fixtures, KsTiffReaderLayouts, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// One to one in both float widths, and the extremes of the signed types.
TEST(KsTiffReader, SampleTypeEdges)
{
    QTemporaryDir dir;
    for (uint16_t bits : {32, 64}) {
        Layout l{"one", PHOTOMETRIC_MINISBLACK, bits, 3, 1, 0, false, 11};
        const QString path = dir.filePath(QStringLiteral("f%1.tif").arg(bits));
        ASSERT_TRUE(writeFixture(l, path));
        KsScanlineFormat format;
        std::vector<uint8_t> pixels;
        ASSERT_EQ(readAll(path, format, pixels), QString());
        // An exact comparison works because scaling 1.0 by 256, a power of two, loses nothing in a
        // float. The size is divided by 4 for both widths, since 64-bit samples are delivered as
        // 32-bit floats too.
        bool sawOne = false;
        for (size_t i = 0; i < pixels.size() / 4; ++i)
            if (sampleAt(format, pixels, i) == 256.0f)
                sawOne = true;
        EXPECT_TRUE(sawOne) << bits << "-bit float 1.0 arrives as 256";
    }
    Layout s16{"s16", PHOTOMETRIC_MINISBLACK, 16, 2, 1, 0, false, 11};
    const QString path = dir.filePath(QStringLiteral("s16.tif"));
    ASSERT_TRUE(writeFixture(s16, path));
    KsScanlineFormat format;
    std::vector<uint8_t> pixels;
    ASSERT_EQ(readAll(path, format, pixels), QString());
    // Both starting values lie outside 0..65535, so the first sample replaces them.
    double lowest = 1e9, highest = -1;
    for (size_t i = 0; i < pixels.size() / 2; ++i) {
        lowest = std::min(lowest, sampleAt(format, pixels, i));
        highest = std::max(highest, sampleAt(format, pixels, i));
    }
    // Both ends fit a shift by 32768: -32768 + 32768 = 0 and 32767 + 32768 = 65535. The comparison
    // is exact, so clipping or an offset of one would show.
    EXPECT_EQ(lowest, 0.0) << "-32768 arrives as 0";
    EXPECT_EQ(highest, 65535.0) << "32767 arrives as 65535";
}

// A palette image arrives as the 16-bit RGB of its colour map.
TEST(KsTiffReader, PaletteImage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("palette.tif"));
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_TRUE(tif);
    // TIFFSetField takes variable arguments and can't convert them, so the width and height must
    // be passed as 32-bit unsigned values.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // For 8-bit indices libtiff reads 2^8 = 256 entries of 16 bits from each of the three arrays,
    // whatever the number of colours the image uses.
    std::vector<uint16_t> red(256), green(256), blue(256);
    for (int i = 0; i < 256; ++i) {
        // The three ramps differ, so a swapped channel shows up: index 2 gives red 512, green
        // 65533 and blue 6.
        red[size_t(i)] = uint16_t(i * 256);
        green[size_t(i)] = uint16_t(65535 - i);
        blue[size_t(i)] = uint16_t(i * 3);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    uint8_t indices[8] = {0, 1, 2, 255, 10, 20, 30, 40};
    // No rows per strip were set, so the whole 4 x 2 image is strip 0, with one byte per pixel.
    TIFFWriteEncodedStrip(tif, 0, indices, 8);
    // Closing writes the directory, without which the file can't be read back.
    TIFFClose(tif);

    KsScanlineFormat format;
    std::vector<uint8_t> pixels;
    ASSERT_EQ(readAll(path, format, pixels), QString());
    EXPECT_EQ(format.format.colorModel(), KsPixelFormat::RGB);
    EXPECT_EQ(format.format.sampleType(), KsPixelFormat::UInt16);
    EXPECT_EQ(format.format.trailingSamples(), 0);
    // One index in the file becomes three samples in the output, hence the step of 3.
    for (size_t p = 0; p < 8; ++p) {
        EXPECT_EQ(sampleAt(format, pixels, 3 * p), red[indices[p]]);
        EXPECT_EQ(sampleAt(format, pixels, 3 * p + 1), green[indices[p]]);
        EXPECT_EQ(sampleAt(format, pixels, 3 * p + 2), blue[indices[p]]);
    }
}

// YCbCr is decoded whole at open and handed out top to bottom as 8-bit
// RGB with alpha.
TEST(KsTiffReader, YCbCrImage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ycbcr.tif"));
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_TRUE(tif);
    const int w = 4, h = 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // Without this tag libtiff assumes 2 x 2 subsampling and would expect the strip in packed
    // blocks instead of one Y, Cb, Cr triple per pixel.
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    // Neutral chroma: every row a grey of its own.
    std::vector<uint8_t> data;
    // The rows have luma 40, 120 and 200. With chroma at its neutral 128, red, green and blue all
    // equal the luma, and the distinct rows would reveal an image handed out upside down.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data.insert(data.end(), {uint8_t(40 + 80 * y), 128, 128});
    TIFFWriteEncodedStrip(tif, 0, data.data(), tmsize_t(data.size()));
    TIFFClose(tif);

    KsScanlineFormat format;
    std::vector<uint8_t> pixels;
    ASSERT_EQ(readAll(path, format, pixels), QString());
    EXPECT_EQ(format.format.colorModel(), KsPixelFormat::RGB);
    EXPECT_EQ(format.format.sampleType(), KsPixelFormat::UInt8);
    EXPECT_EQ(format.format.alphaMode(), KsPixelFormat::AlphaLast);
    // Four bytes per pixel and no padding, 16 bytes for this width; the row pointers below rely on
    // it.
    EXPECT_EQ(format.scanlineBytes(), w * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = pixels.data() + size_t(y * w * 4);
        // A margin of 2 leaves room for rounding in the colour conversion. The alpha below must be
        // exactly opaque.
        EXPECT_NEAR(p[0], 40 + 80 * y, 2) << "row " << y;
        EXPECT_NEAR(p[1], 40 + 80 * y, 2);
        EXPECT_NEAR(p[2], 40 + 80 * y, 2);
        EXPECT_EQ(p[3], 255);
    }
}

// A tiled file opens, but the reader reads strips only: the first row
// fails with the library's own message.
TEST(KsTiffReader, TiledFileFailsAtTheFirstRow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tiled.tif"));
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 32u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
    // Each 16 x 16 tile holds 256 bytes, and the 32 x 32 image needs four of them.
    std::vector<uint8_t> tile(256, 99);
    for (uint32_t t = 0; t < 4; ++t)
        TIFFWriteEncodedTile(tif, t, tile.data(), 256);
    TIFFClose(tif);

    KsTiffReader reader;
    KsScanlineFormat format;
    ASSERT_NO_THROW(reader.open(path, format, nullptr));
    // This is exactly one 8-bit row, so a short buffer can't be the cause of the failure.
    std::vector<uint8_t> row(32);
    try {
        reader.readScanline(row.data(), 32);
        ADD_FAILURE() << "a tiled file was read as strips";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("tiled"))) << e.message().toStdString();
    }
    // The failure closed the reader.
    EXPECT_THROW(reader.readScanline(row.data(), 32), KsEx);
}

// Refusals named in the reader's messages, and hostile files: huge sizes,
// many planes whose strips lie outside the file, strips beyond the end,
// truncated and foreign files. Each gives a KsEx, never a crash.
TEST(KsTiffReader, RefusesBadAndHostileFiles)
{
    QTemporaryDir dir;
    using E = Entry;
    const QByteArray pixels(64, '\x55');
    // Entries are tag, field type (3 for 16-bit, 4 for 32-bit) and values. They describe an 8-bit
    // grey image in a single strip as high as the image. The cases below overwrite entries by
    // position, so the order must stay: 2 is the depth, 3 the photometric, 4 the strip offset, 5
    // the sample count and 7 the strip byte count.
    auto grey = [](uint32_t w, uint32_t h, uint32_t offset, uint32_t count) {
        return std::vector<E>{{256, 4, {w}},   {257, 4, {h}},      {258, 3, {8}}, {262, 3, {1}},
                              {273, 4, {offset}}, {277, 3, {1}}, {278, 4, {h}},  {279, 4, {count}}};
    };
    // Tag 284 with value 2 stores each sample in a plane of its own, so the twenty samples need
    // twenty depths, offsets and byte counts. The offsets all point far beyond the end of the
    // small file.
    std::vector<E> planar20 = grey(4, 4, 0, 0);
    planar20[2] = {258, 3, std::vector<uint32_t>(20, 8)};
    planar20[4] = {273, 4, std::vector<uint32_t>(20, 0x7FFFFF00u)};
    planar20[5] = {277, 3, {20}};
    planar20[7] = {279, 4, std::vector<uint32_t>(20, 16)};
    planar20.push_back({284, 3, {2}});
    // The byte count is right for this depth, 8 * 8 * 12 / 8 = 96, so it is the depth that gets
    // refused.
    std::vector<E> bits12 = grey(8, 8, 200, 96);
    bits12[2] = {258, 3, {12}};
    std::vector<E> logLuv = grey(8, 8, 200, 64);
    logLuv[3] = {262, 3, {32844}};
    // 16 bits together with sample format 3 means half floats. 8 * 8 * 2 = 128 bytes are needed,
    // which is why the case passes the 64-byte block twice.
    std::vector<E> half = grey(8, 8, 200, 128);
    half[2] = {258, 3, {16}};
    half.push_back({339, 3, {3}});
    // Photometric 2 is RGB, but the sample count stays at 1.
    std::vector<E> thinRgb = grey(8, 8, 200, 64);
    thinRgb[3] = {262, 3, {2}};

    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* message; // a part of the expected message, or null
    };
    // libtiff cuts one large uncompressed strip into many small ones; a
    // compressed one stays whole.
    std::vector<E> hugeLzw = grey(100000, 100000, 200, 64);
    // Compression 5 is LZW. The single strip would unpack to 100000 * 100000 = 10^10 bytes, more
    // than 32 bits can count.
    hugeLzw.push_back({259, 3, {5}});
    // A null message accepts whatever error text comes back. The truncated header gives its length
    // of 9 explicitly, because the text contains zero bytes; its directory offset of 8 leaves just
    // one byte of the directory in the file.
    const Case cases[] = {
        {"huge", handMadeTiff(hugeLzw, pixels), "too large"},
        {"hugeUncompressed", handMadeTiff(grey(100000, 100000, 200, 64), pixels), nullptr},
        {"wideRow", handMadeTiff(grey(0xFFFFFFF0u, 1, 200, 64), pixels), nullptr},
        {"planar20outside", handMadeTiff(planar20), nullptr},
        {"stripOutside", handMadeTiff(grey(8, 8, 0x7FFFFFF0u, 64)), nullptr},
        {"stripCountHuge", handMadeTiff(grey(8, 8, 200, 0xFFFFFFF0u), pixels), nullptr},
        {"bits12", handMadeTiff(bits12, pixels), "Channel depth of 12 not supported"},
        {"logLuv", handMadeTiff(logLuv, pixels), "Unsupported pixel type"},
        {"half", handMadeTiff(half, pixels + pixels), "16-bit floating-point channels not supported"},
        {"thinRgb", handMadeTiff(thinRgb, pixels), "too few"},
        {"truncatedHeader", QByteArray("II*\0\x08\0\0\0\x05", 9), nullptr},
        {"notTiff", QByteArray(300, 'x'), nullptr},
        {"empty", QByteArray(), nullptr},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.tif").arg(QLatin1String(c.name)));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        KsScanlineFormat format;
        std::vector<uint8_t> out;
        const QString error = readAll(path, format, out);
        EXPECT_FALSE(error.isEmpty()) << c.name << " was read";
        if (c.message) {
            EXPECT_TRUE(error.contains(QLatin1String(c.message))) << c.name << ": " << error.toStdString();
        }
    }
    KsScanlineFormat format;
    std::vector<uint8_t> out;
    const QString missing = dir.filePath(QStringLiteral("missing.tif"));
    // The error for a file that doesn't exist must name its path.
    EXPECT_TRUE(readAll(missing, format, out).contains(missing));
}

// A truncated real file: every row either arrives or the read fails with
// a KsEx.
TEST(KsTiffReader, TruncatedFixture)
{
    QTemporaryDir dir;
    // The 1200 pixels of 6 bytes make 7200 uncompressed bytes, far more than the directory takes,
    // so the middle of the file falls within the pixel data.
    const Layout l{"cut", PHOTOMETRIC_RGB, 16, 1, 3, 0, false, 2, COMPRESSION_NONE, 40, 30};
    const QString path = dir.filePath(QStringLiteral("cut.tif"));
    ASSERT_TRUE(writeFixture(l, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // libtiff writes the directory after the data: without its second half
    // the file has no directory left.
    ASSERT_TRUE(writeBytes(path, bytes.left(bytes.size() / 2)));
    KsScanlineFormat format;
    std::vector<uint8_t> out;
    EXPECT_FALSE(readAll(path, format, out).isEmpty());
}

// Misuse of an open reader: no file, a short buffer, a row past the end.
TEST(KsTiffReader, ReadingWithoutFileOrRoom)
{
    KsTiffReader reader;
    uint8_t row[64];
    try {
        // Nothing has been opened yet, so this must fail before the buffer is touched.
        reader.readScanline(row, 64);
        ADD_FAILURE();
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File not open"));
    }
    QTemporaryDir dir;
    const Layout l{"small", PHOTOMETRIC_MINISBLACK, 8, 1, 1, 0, false, 11};
    const QString path = dir.filePath(QStringLiteral("small.tif"));
    ASSERT_TRUE(writeFixture(l, path));
    KsScanlineFormat format;
    reader.open(path, format, nullptr);
    // One byte less than a row is already too little.
    EXPECT_THROW(reader.readScanline(row, format.scanlineBytes() - 1), KsEx);
    // A failed read closes the reader, as the tiled file shows, so it is opened again. That also
    // starts over at the first row, which the loop needs in order to read the full height.
    reader.open(path, format, nullptr);
    for (int y = 0; y < format.height; ++y)
        reader.readScanline(row, 64);
    EXPECT_THROW(reader.readScanline(row, 64), KsEx);
    // Closing after the failed read must still report success.
    EXPECT_TRUE(reader.close(true));
}

TEST(KsTiffReader, SlotsAndRegistry)
{
    // The upper-case suffix must find the reader, although it lists its extensions in lower case.
    const KsFileReaderRef reader = KsImageIO::readerForFile(QStringLiteral("/p/a.TIFF"), static_cast<const KsMetadata*>(nullptr));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->name(), QStringLiteral("LibTIFF reader"));
    EXPECT_EQ(reader->filter(), QStringLiteral("TIFF (*.tif *.tiff)"));
    ASSERT_EQ(reader->extensionCount(), 2);
    EXPECT_EQ(reader->extension(0), QStringLiteral("tif"));
    EXPECT_EQ(reader->extension(1), QStringLiteral("tiff"));
    EXPECT_FALSE(reader->isRaw());
    EXPECT_EQ(reader->companionFile(QStringLiteral("/p/a.tif")), QString());
    EXPECT_EQ(KsImageIO::openFilterForSuffix(QStringLiteral("tif")), QStringLiteral("TIFF (*.tif *.tiff)"));
    // The space after the last pattern demands that further patterns follow it in the first
    // filter, while the second filter must not list TIFF.
    EXPECT_TRUE(KsImageIO::openFilters()[0].contains(QStringLiteral("*.tif *.tiff ")));
    EXPECT_FALSE(KsImageIO::openFilters()[1].contains(QStringLiteral("*.tif")));
}

// Every TIFF among the real sample files reads to the last row.
TEST(KsTiffReader, ReadsTheSampleFiles)
{
    const QString root = ksSampleFolder();
    if (!QDir(root).exists())
        GTEST_SKIP() << "no sample files under " << ksSampleFolderText();
    QDirIterator it(root, {QStringLiteral("*.tif"), QStringLiteral("*.tiff"), QStringLiteral("*.TIF")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        KsScanlineFormat format;
        std::vector<uint8_t> pixels;
        // An EXPECT lets the loop go on after a bad file, and the path in the message tells which
        // one it was.
        EXPECT_EQ(readAll(path, format, pixels), QString()) << path.toStdString();
        EXPECT_GT(format.width, 0) << path.toStdString();
        EXPECT_GT(format.height, 0) << path.toStdString();
        ++files;
    }
    // A folder without any TIFF is reported as skipped, so that it doesn't look like a pass.
    if (files == 0)
        GTEST_SKIP() << "no TIFF among the sample files in " << ksSampleFolderText();
}

} // namespace
