/*
 * Checks the JPEG scanline reader with three kinds of input: camera samples, small files that
 * writeFixture makes directly through libjpeg, and damaged copies of such a file. The samples are
 * compared pixel by pixel with a second decoder, ksJpegToQImage, while the damaged files go
 * through failureOf, which turns the reader's exception into a message to compare. The result of
 * close matters throughout: it is false after a complete read and true when the read failed or was
 * given up. Tests that need samples skip themselves, or leave out that part, when the files are
 * absent.
 */
#include "KsJpegTestSupport.h"

#include "io/KsMemoryStream.h"
#include "pixel/KsJpegCodec.h"

#include <QDirIterator>

#include <cstdio>
#include <jpeglib.h>

namespace {


// A 16 x 16 JPEG in the given colour space, written by the library itself.
void writeFixture(const QString& path, J_COLOR_SPACE input, J_COLOR_SPACE stored, int components)
{
    FILE* f = fopen(QFile::encodeName(path).constData(), "wb");
    // A failed assertion returns from this helper only; the calling test goes on and meets the
    // missing file when it opens the path.
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on a fatal error.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = components;
    cinfo.in_color_space = input;
    // The defaults depend on in_color_space and pick a stored colour space themselves, so the
    // input fields come before this call and the wanted stored space after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, stored);
    jpeg_start_compress(&cinfo, TRUE);
    // One flat row, every sample 100, serves for all 16 lines; for RGB it is 16 * 3 = 48 bytes.
    std::vector<JSAMPLE> row(size_t(16 * components), 100);
    JSAMPROW rows[1] = {row.data()};
    for (int y = 0; y < 16; ++y)
        jpeg_write_scanlines(&cinfo, rows, 1);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Closing flushes the stdio buffer, so the caller can read the complete file as soon as this
    // returns.
    fclose(f);
}

// The message of the KsEx that opening and reading the whole file gives;
// empty when it reads through.
QString failureOf(const QString& path)
{
    KsJPEGReader reader;
    try {
        KsScanlineFormat format;
        reader.open(path, format, nullptr);
        std::vector<uint8_t> row(size_t(format.width) * 3);
        for (int y = 0; y < format.height; ++y)
            reader.readScanline(row.data(), int(row.size()));
        reader.close(false);
        return QString();
    } catch (const KsEx& e) {
        // After an exception close(false) has to answer true, the opposite of what it gives after
        // a full read.
        EXPECT_TRUE(reader.close(false));
        return e.message();
    }
}

TEST(KsJpegReader, Identity)
{
    KsJPEGReader reader;
    EXPECT_EQ(reader.name(), QStringLiteral("JPEG reader"));
    EXPECT_EQ(reader.filter(), QStringLiteral("JPEG (*.jpg *.jpeg *.jpe)"));
    ASSERT_EQ(reader.extensionCount(), 3);
    EXPECT_EQ(reader.extension(0), QStringLiteral("jpg"));
    EXPECT_EQ(reader.extension(2), QStringLiteral("jpe"));
    EXPECT_FALSE(reader.isRaw());
    EXPECT_EQ(reader.clone()->name(), reader.name());
}

// Every camera JPEG of the samples decodes row by row to the pixels the
// display decoder gives when it decodes the whole image.
TEST(KsJpegReader, ReadsEverySampleJpeg)
{
    if (!QDir(jpegSamplesDir()).exists())
        GTEST_SKIP() << "sample files missing: " << jpegSamplesDir().toStdString();
    int files = 0;
    QDirIterator it(jpegSamplesDir(), {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Four-component files are refused by the reader; RefusesCmykAndYcck covers them.
        if (path.contains(QLatin1String("CMYK")))
            continue;
        SCOPED_TRACE(path.toStdString());
        const JpegPixels p = readJpeg(path);
        QByteArray file = readAll(path);
        KsMemoryStream stream(file.data(), uint32_t(file.size()));
        const QImage whole = ksJpegToQImage(stream, KsRgb24Transform(), 0, 0, 0);
        // The sizes must agree before the loop, which uses the reader's size to index the other
        // decoder's image.
        ASSERT_EQ(whole.width(), p.width);
        ASSERT_EQ(whole.height(), p.height);
        int worst = 0;
        for (int y = 0; y < p.height; y += 3)
            for (int x = 0; x < p.width; x += 3) {
                const QRgb rgb = whole.pixel(x, y);
                const uint8_t* got = p.at(x, y);
                // A grey file has one byte a pixel, which is compared with all three channels of
                // the QImage.
                const int r = got[0], g = p.channels == 3 ? got[1] : got[0], b = p.channels == 3 ? got[2] : got[0];
                worst = std::max({worst, std::abs(r - qRed(rgb)), std::abs(g - qGreen(rgb)), std::abs(b - qBlue(rgb))});
            }
        // The display decoder takes the library's faster paths (DCT,
        // chroma upsampling), which differ by a few levels.
        EXPECT_LE(worst, 4);
        ++files;
    }
    // Without a minimum count the test would pass on a folder where the iterator finds nothing.
    EXPECT_GT(files, 40);
}

// Both four-component fixtures take CMYK input and differ only in the stored space, so the
// messages prove that the reader names what the file holds.
TEST(KsJpegReader, RefusesCmykAndYcck)
{
    QTemporaryDir dir;
    const QString ycck = dir.filePath(QStringLiteral("ycck.jpg"));
    writeFixture(ycck, JCS_CMYK, JCS_YCCK, 4);
    EXPECT_EQ(failureOf(ycck), QStringLiteral("Can't process YCCK pixels from JPEG file '%1'").arg(ycck));
    const QString cmyk = dir.filePath(QStringLiteral("cmyk.jpg"));
    writeFixture(cmyk, JCS_CMYK, JCS_CMYK, 4);
    EXPECT_EQ(failureOf(cmyk), QStringLiteral("Can't process CMYK pixels from JPEG file '%1'").arg(cmyk));
    const QString grey = dir.filePath(QStringLiteral("grey.jpg"));
    writeFixture(grey, JCS_GRAYSCALE, JCS_GRAYSCALE, 1);
    // The grey fixture is the counterpart that must be accepted: one component, hence 16 bytes for
    // a row of 16 pixels.
    KsJPEGReader reader;
    KsScanlineFormat format;
    reader.open(grey, format, nullptr);
    EXPECT_EQ(format.format.colorModel(), int(KsPixelFormat::Gray));
    EXPECT_EQ(format.format.sampleType(), int(KsPixelFormat::UInt8));
    EXPECT_EQ(format.width, 16);
    EXPECT_EQ(format.scanlineBytes(), 16);
    // No row has been read yet, so this close reports an incomplete read.
    EXPECT_TRUE(reader.close(true));

    // A real four-component file, stored as YCCK (Adobe transform 2).
    const QString sample = jpegSamplesDir() + QStringLiteral("/Multiple_ICC_segments_CMYK.jpg");
    if (QFile::exists(sample)) {
        EXPECT_EQ(failureOf(sample), QStringLiteral("Can't process YCCK pixels from JPEG file '%1'").arg(sample));
    }
}

// Truncated, damaged and foreign files end in a KsEx naming the file.
TEST(KsJpegReader, HostileFilesGiveKsEx)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.jpg"));
    writeFixture(good, JCS_RGB, JCS_YCbCr, 3);
    const QByteArray bytes = readAll(good);
    // The frame header's height and width, zeroed.
    QByteArray zeroSize = bytes;
    const int sof = zeroSize.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    // After the two marker bytes come a two-byte length and one byte of precision, so height and
    // width fill the four bytes from offset 5.
    zeroSize.replace(sof + 5, 4, QByteArray(4, '\0'));
    struct Case
    {
        const char* name;
        QByteArray data;
    };
    const Case cases[] = {
        {"empty.jpg", QByteArray()},
        {"text.jpg", QByteArray("not a JPEG file at all")},
        {"header-cut.jpg", bytes.left(40)},
        {"data-cut.jpg", bytes.left(bytes.size() - 40)},
        {"zero-size.jpg", zeroSize},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(writeAll(path, c.data));
        const QString message = failureOf(path);
        // A file that reads through gives an empty message, which cannot contain the path, so an
        // undetected fault fails here too.
        EXPECT_TRUE(message.contains(path)) << c.name << ": " << message.toStdString();
    }
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    // Only the beginning is compared; the text after the colon is left open.
    EXPECT_TRUE(failureOf(missing).startsWith(QStringLiteral("Unable to open file %1: ").arg(missing)));

    const QString sample = jpegSamplesDir() + QStringLiteral("/Nikon_D1X.jpg");
    if (QFile::exists(sample)) {
        const QString cut = dir.filePath(QStringLiteral("cut-sample.jpg"));
        ASSERT_TRUE(writeAll(cut, readAll(sample).left(50000)));
        EXPECT_TRUE(failureOf(cut).contains(cut));
    }
}

// A row takes 16 * 3 = 48 bytes, so a buffer of 47 is the largest that must be refused.
TEST(KsJpegReader, RowsAreBoundedByBufferAndHeight)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rgb.jpg"));
    writeFixture(path, JCS_RGB, JCS_YCbCr, 3);
    KsJPEGReader reader;
    KsScanlineFormat format;
    reader.open(path, format, nullptr);
    ASSERT_EQ(format.scanlineBytes(), 48);
    std::vector<uint8_t> row(48);
    EXPECT_THROW(reader.readScanline(row.data(), 47), KsEx);
    // The failure released the reader.
    EXPECT_THROW(reader.readScanline(row.data(), 48), KsEx);
    EXPECT_TRUE(reader.close(false));

    // The same reader object must be usable again after a failure.
    reader.open(path, format, nullptr);
    for (int y = 0; y < 16; ++y)
        reader.readScanline(row.data(), 48);
    EXPECT_THROW(reader.readScanline(row.data(), 48), KsEx);
    // Opened again with no close in between, directly after the refused seventeenth row.
    reader.open(path, format, nullptr);
    for (int y = 0; y < 16; ++y)
        reader.readScanline(row.data(), 48);
    EXPECT_FALSE(reader.close(false));
}

} // namespace
