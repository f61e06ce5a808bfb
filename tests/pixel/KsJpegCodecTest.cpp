/*
 * Sends synthetic images through encode(), which returns the JPEG bytes, and reads them back with
 * decode() from a buffered or a memory-mapped stream. Some tests change the bytes in between,
 * using markerAt() to find header segments, to reach the error and repair paths. errorOf() turns
 * the outcome into text, so both streams can be held to the same message. The last two tests read
 * sample files from disk and skip themselves when those are missing.
 */
#include "core/KsEx.h"
#include "SampleFolder.h"
#include "io/KsMemoryMappedStream.h"
#include "io/KsMemoryStream.h"
#include "pixel/KsJpegCodec.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Smooth colours that survive compression: red follows x, green y.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // std::max keeps the divisor at 1 for a side of one pixel, which would otherwise divide by
    // zero. For w = 64, red reaches 63 * 255 / 63 = 255.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / std::max(w - 1, 1), y * 255 / std::max(h - 1, 1), 96));
    return image;
}

QByteArray encode(const QImage& image, const KsRgb24Transform& transform = KsRgb24Transform())
{
    KsMemoryStream stream;
    ksQImageToJpeg(image, transform, stream);
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(stream.size()));
}

// Decodes from a plain (buffered) or a memory-mapped stream over the bytes.
QImage decode(QByteArray bytes, bool mapped, int limit = 0, int aw = 0, int ah = 0,
              const KsRgb24Transform& transform = KsRgb24Transform())
{
    // bytes is taken by value and data() gives this function its own buffer, which outlives the
    // stream in either branch, so decoding cannot alter the caller's array.
    if (mapped) {
        KsMemoryMappedStream stream;
        stream.setBuffer(bytes.data(), uint32_t(bytes.size()));
        return ksJpegToQImage(stream, transform, limit, aw, ah);
    }
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    return ksJpegToQImage(stream, transform, limit, aw, ah);
}

int maxDifference(const QImage& a, const QImage& b)
{
    // The size of a drives the loops, so b must be at least as large. Alpha is not compared.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

std::string errorOf(const QByteArray& bytes, bool mapped, int limit = 0)
{
    try {
        decode(bytes, mapped, limit);
    } catch (const KsEx& e) {
        return e.message().toStdString();
    }
    return "no error";
}

// Offset of the first marker FF code in the bytes.
int markerAt(const QByteArray& bytes, uint8_t code)
{
    // Stopping one byte early keeps bytes[i + 1] inside the array. The casts matter where char is
    // signed: 0xFF would read as -1 and not match.
    for (int i = 0; i + 1 < bytes.size(); ++i)
        if (uint8_t(bytes[i]) == 0xFF && uint8_t(bytes[i + 1]) == code)
            return i;
    return -1;
}

// The swap is its own inverse, so using it for both encoding and decoding restores the colours. s
// and d must be separate buffers: in place, the red byte would be overwritten before the last
// assignment reads it.
const KsRgb24Transform swapRedBlue = [](const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        d[3 * i] = s[3 * i + 2];
        d[3 * i + 1] = s[3 * i + 1];
        d[3 * i + 2] = s[3 * i];
    }
};

TEST(KsJpegCodecTest, EncodedImageDecodesCloseToTheOriginalFromEitherStream)
{
    const QImage source = gradient(64, 48);
    const QByteArray bytes = encode(source);
    // JFIF header: density unit 1 (dots per inch), 72 x 72.
    const int app0 = markerAt(bytes, 0xE0);
    ASSERT_EQ(app0, 2);
    // Marker 2, length 2, identifier 5 and version 2 bytes put the density unit at offset 11. The
    // explicit length is needed because the expected bytes contain zeros.
    EXPECT_EQ(bytes.mid(app0 + 11, 5), QByteArray("\x01\x00\x48\x00\x48", 5));
    for (bool mapped : {false, true}) {
        const QImage decoded = decode(bytes, mapped);
        ASSERT_EQ(decoded.size(), source.size());
        EXPECT_EQ(decoded.format(), QImage::Format_RGB32);
        EXPECT_LE(maxDifference(decoded, source), 8);
        // The raw word of the last pixel is read because QImage::pixel() fills in an opaque alpha
        // for RGB32 and would hide an unset byte.
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(decoded.constScanLine(47))[63] >> 24, 0xffu);
    }
    // The transform runs on the way in and on the way out.
    const QImage swapped = decode(encode(source, swapRedBlue), true, 0, 0, 0, swapRedBlue);
    // A transform skipped on one side would show: at x = 63 red is 255 and blue 96, a difference
    // of 159.
    EXPECT_LE(maxDifference(swapped, source), 8);
}

TEST(KsJpegCodecTest, LimitAspectAndBorderGiveTheExpectedSizes)
{
    struct Case
    {
        // A limit of 0 means full size, a positive one is held against the larger side and a
        // negative one against the smaller; aw and ah of 0 mean no crop.
        int w, h, limit, aw, ah;
        QSize expected;
    };
    // In the third case 1200 / 8 = 150 would fall below 160, while 1200 / 4 = 300 does not. For
    // 3000 x 200 the halvings give 187 and then 93; a third would give 46, below 50. The 3:4 crop
    // keeps the height and cuts the width to 600 * 3 / 4 = 450.
    const Case cases[] = {
        {1600, 1200, 160, 0, 0, QSize(200, 150)},  // scale 1/8, no halving, no border
        {1280, 960, 80, 0, 0, QSize(158, 118)},    // 160 x 120 loses one pixel a side
        {1600, 1200, -160, 0, 0, QSize(400, 300)}, // the smaller side decides: 1/4
        {1000, 1000, 0, 4, 3, QSize(1000, 750)},
        {1000, 600, 0, 3, 4, QSize(450, 600)},
        {3000, 200, 50, 0, 0, QSize(93, 6)}, // 1/8 gives 375 x 25, then halved twice
        {160, 2, 0, 0, 0, QSize(158, 2)},    // a side of two keeps its pixels
        {160, 1, 0, 0, 0, QSize(158, 1)},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = encode(gradient(c.w, c.h));
        EXPECT_EQ(decode(bytes, false, c.limit, c.aw, c.ah).size(), c.expected)
            << c.w << "x" << c.h << " limit " << c.limit;
    }
}

TEST(KsJpegCodecTest, AspectCropIsCentred)
{
    const QImage source = gradient(200, 200);
    const QImage cropped = decode(encode(source), true, 0, 4, 3);
    // The crop drops 50 rows, 25 at each end. Taken from the top instead, row 0 would have green 0
    // where 25 * 255 / 199 = 32 is expected, far outside the tolerance of 4.
    ASSERT_EQ(cropped.size(), QSize(200, 150));
    // Row 0 of the crop is source row 25.
    EXPECT_LE(std::abs(qGreen(cropped.pixel(100, 0)) - qGreen(source.pixel(100, 25))), 4);
    EXPECT_LE(std::abs(qGreen(cropped.pixel(100, 149)) - qGreen(source.pixel(100, 174))), 4);
}

TEST(KsJpegCodecTest, TruncatedOrDamagedDataIsAnErrorFromBothStreams)
{
    const QByteArray bytes = encode(gradient(300, 200));
    const QByteArray truncated = bytes.left(bytes.size() / 2);
    QByteArray badFrame = bytes;
    badFrame[markerAt(bytes, 0xC0) + 4] = char(0); // precision 0
    for (bool mapped : {false, true}) {
        EXPECT_EQ(errorOf(truncated, mapped), "Premature end of JPEG file") << mapped;
        EXPECT_EQ(errorOf(bytes.left(300), mapped), "Premature end of JPEG file") << mapped;
        EXPECT_NE(errorOf(badFrame, mapped), "no error") << mapped;
        EXPECT_NE(errorOf(QByteArray("not a JPEG at all"), mapped), "no error") << mapped;
    }
    EXPECT_EQ(errorOf(QByteArray(), false), "Empty input file");
}

TEST(KsJpegCodecTest, DamagedStartMarkerIsRepaired)
{
    // Without the JFIF segment the start marker is followed by the tables.
    QByteArray bytes = encode(gradient(32, 32));
    const int app0 = markerAt(bytes, 0xE0);
    // The big-endian segment length counts its own two bytes but not the two of the marker, hence
    // 2 + length below: a length of 16 removes 18 bytes.
    const int length = (uint8_t(bytes[app0 + 2]) << 8) | uint8_t(bytes[app0 + 3]);
    bytes.remove(app0, 2 + length);
    ASSERT_EQ(bytes.mid(1, 3), QByteArray("\xD8\xFF\xDB"));
    bytes[0] = char(0x00);
    for (bool mapped : {false, true})
        EXPECT_EQ(decode(bytes, mapped).size(), QSize(32, 32)) << mapped;
}

TEST(KsJpegCodecTest, HugeDeclaredSizeIsRefusedBeforeDecoding)
{
    QByteArray bytes = encode(gradient(16, 16));
    // The marker (2), the length (2) and the precision (1) come first, so height is at offset 5
    // and width at 7, each high byte first.
    const int sof = markerAt(bytes, 0xC0);
    for (int at : {5, 7}) { // height, then width: 60000 = 0xEA60
        bytes[sof + at] = char(0xEA);
        bytes[sof + at + 1] = char(0x60);
    }
    // A limit must not get the image past the check, and the message names the declared size, not
    // the 7500 x 7500 of a 1/8 scale.
    for (int limit : {0, 160})
        for (bool mapped : {false, true})
            EXPECT_EQ(errorOf(bytes, mapped, limit), "JPEG image too large: 60000 x 60000 pixels");
}

// A stream that refuses every write, as a full disk would.
class FailingStream : public KsByteStream
{
public:
    FailingStream() : KsByteStream(false) {}
    // The exception starts inside the encoder's output and has to arrive with its text intact.
    // flush() does nothing, so a write is the sole source of the failure.
    void writeDirect(const void*, uint32_t) override { throw KsEx("Disk full"); }
    void flush(bool) override {}
};

TEST(KsJpegCodecTest, WriteFailureBecomesAnException)
{
    FailingStream stream;
    try {
        ksQImageToJpeg(gradient(400, 400), KsRgb24Transform(), stream);
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), "Disk full");
    }
}

TEST(KsJpegCodecTest, ExceptionOfTheTransformReachesTheCaller)
{
    const QByteArray bytes = encode(gradient(40, 40));
    const KsRgb24Transform failing = [](const uint8_t*, uint8_t*, int) { throw KsEx("transform failed"); };
    EXPECT_THROW(decode(bytes, true, 0, 0, 0, failing), KsEx);
    // The failed decode may leave nothing behind that disturbs the next call.
    EXPECT_EQ(decode(bytes, true).size(), QSize(40, 40));
}

QString samplesDir() { return ksSamplePath(QStringLiteral("jpeg")); }

TEST(KsJpegCodecTest, SampleJpegsDecodeAtFullSizeAndEveryScale)
{
    const QStringList files = QDir(samplesDir()).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        GTEST_SKIP() << "no sample JPEGs in " << samplesDir().toStdString();
    int decoded = 0;
    for (const QString& name : files) {
        if (name.contains("CMYK"))
            continue;
        const QString path = samplesDir() + "/" + name;
        std::unique_ptr<KsByteStream> stream(ksOpenReadStream(path, true));
        const QImage full = ksJpegToQImage(*stream, KsRgb24Transform(), 0, 0, 0);
        ASSERT_FALSE(full.isNull()) << name.toStdString();
        const int larger = std::max(full.width(), full.height());
        for (int d : {2, 4, 8}) {
            // A limit of larger / d selects the 1/d scale and no halving after it.
            stream->seek(0);
            const QImage scaled = ksJpegToQImage(*stream, KsRgb24Transform(), larger / d, 0, 0);
            // Scaled sizes round up: a side of 1001 at 1/8 gives 1008 / 8 = 126. Its limit is 1001
            // / 8 = 125, which 126 still meets, while a halving to 63 would not.
            const QSize expected((full.width() + d - 1) / d, (full.height() + d - 1) / d);
            if (std::max(expected.width(), expected.height()) == 160)
                continue; // the border trim applies
            EXPECT_EQ(scaled.size(), expected) << name.toStdString() << " at 1/" << d;
            // The mean colour of a scaled decode matches the full one.
            const QImage reduced = full.scaled(scaled.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // The differences keep their signs, so local effects of two unlike reduction filters
            // cancel out while an overall shift in brightness remains.
            double sum = 0;
            for (int y = 0; y < scaled.height(); ++y)
                for (int x = 0; x < scaled.width(); ++x)
                    sum += qGreen(scaled.pixel(x, y)) - qGreen(reduced.pixel(x, y));
            EXPECT_LT(std::abs(sum / (scaled.width() * scaled.height())), 3.0) << name.toStdString();
        }
        ++decoded;
    }
    EXPECT_GT(decoded, 10);
}

TEST(KsJpegCodecTest, CmykJpegIsRefused)
{
    const QString path = samplesDir() + "/Multiple_ICC_segments_CMYK.jpg";
    if (!QFile::exists(path))
        GTEST_SKIP() << "sample missing: " << path.toStdString();
    std::unique_ptr<KsByteStream> stream(ksOpenReadStream(path, true));
    try {
        ksJpegToQImage(*stream, KsRgb24Transform(), 0, 0, 0);
        FAIL() << "no exception";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), "JPEG does not contain RGB or grayscale pixels");
    }
}

} // namespace
