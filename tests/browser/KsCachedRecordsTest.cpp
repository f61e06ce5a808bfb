/*
 * Checks how the two cached browser records are written, read, copied, filled and displayed.
 * bytesOf serialises a record into memory and readBack parses such bytes into a fresh record;
 * writing the reread record again and comparing the bytes covers stored fields that have no check
 * of their own. The layout tests pin offsets and byte values, so a change of field order or width
 * shows up there. The image tests pass through JPEG, so they compare sizes, markers and colours
 * within a tolerance.
 */
#include "browser/KsCachedPreview.h"
#include "browser/KsCachedProperties.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsXmpToolkit.h"
#include "color/KsColorTransform.h"
#include "color/KsImageColorUtils.h"

#include <gtest/gtest.h>

#include <QImage>

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The QByteArray constructor copies the bytes, so the result outlives the local stream.
template <class Record>
QByteArray bytesOf(const Record& record)
{
    KsMemoryStream stream;
    record.write(stream);
    const uint32_t n = uint32_t(stream.size());
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(n));
}

// Taken by value: data() detaches the parameter from the caller's array, so nothing the stream
// does to the buffer reaches the caller. An exception from read passes straight through, which the
// tests of damaged records rely on.
template <class Record>
Record readBack(QByteArray bytes)
{
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    Record record;
    record.read(stream);
    return record;
}

// Red rises with x and green with y while blue stays at 128. The integer division keeps the top
// value under 255: at width 160 the last column has 159 * 255 / 160 = 253.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    return image;
}

} // namespace

TEST(KsCachedRecords, GoldenBytesOfThePropertiesForm)
{
    KsCachedProperties empty;
    const QByteArray plain = bytesOf(empty);
    // 4 + 4 + 4 + 4 + 4 + 3 x 14 + 4 + 28 + 4: three date records of 14
    // bytes each.
    EXPECT_EQ(plain.size(), 98);
    // version 1, flags 0, rating 0, then the empty label as a zero length.
    EXPECT_EQ(plain.left(16), QByteArray::fromHex("01000000000000000000000000000000"));

    KsCachedProperties labelled;
    labelled.setColorLabel(QStringLiteral("abc"));
    const QByteArray bytes = bytesOf(labelled);
    // Offset 12 follows three fields of 4 bytes. The stored length counts the closing zero, so
    // "abc" has length 4 and the record grows by 4. An empty label has length 0 and no closing
    // zero.
    EXPECT_EQ(bytes.mid(12, 8), QByteArray::fromHex("0400000061626300"));
    EXPECT_EQ(bytes.size(), 98 + 4);
}

TEST(KsCachedRecords, ThumbFieldOffsets)
{
    KsCachedPreview p;
    p.setUpToDate(true);
    p.setProxy(true);
    p.setSize(7, 9);
    p.setSizeClass(640);
    p.setTime(QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8, 9)));
    p.encodedImage() = QByteArray::fromHex("FFD8FFD9");
    const QByteArray b = bytesOf(p);
    ASSERT_EQ(b.size(), 52 + 4 + 4);
    // Twelve little-endian 32-bit values make 48 bytes. The second is 3 because both flags are
    // set, 640 is 0x280 and so reads 80 02 00 00, and the year 2024 is 0x7E8. The time ends with
    // its milliseconds, 9.
    const QByteArray head = QByteArray::fromHex("01000000" "03000000" "07000000" "09000000" "80020000"
                                                "e8070000" "03000000" "05000000" "06000000" "07000000"
                                                "08000000" "09000000");
    EXPECT_EQ(b.left(48), head);
    EXPECT_EQ(b.mid(48, 4), QByteArray::fromHex("00000000")); // empty fingerprint
    EXPECT_EQ(b.mid(52), QByteArray::fromHex("04000000FFD8FFD9"));

    const KsCachedPreview r = readBack<KsCachedPreview>(b);
    EXPECT_EQ(bytesOf(r), b);
    EXPECT_TRUE(r.isUpToDate());
    EXPECT_TRUE(r.isProxy());
    EXPECT_EQ(r.time(), p.time());
}

TEST(KsCachedRecords, PropertiesRoundTrip)
{
    KsCachedProperties p;
    p.setValid(true);
    p.setTagged(true);
    p.setRating(3.5f);
    p.setColorLabel(QStringLiteral("Grün"));
    p.setOriginalPath(QStringLiteral("/a/b.CR2"));
    KsDate date;
    date.setDate(2020, 1, 2);
    date.setTime(3, 4, 5.5f);
    p.setCreateDate(date);
    p.setUrgency(4);
    p.setOrientation(6);
    p.setCacheTime(QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6)));
    const QByteArray b = bytesOf(p);
    const KsCachedProperties r = readBack<KsCachedProperties>(b);
    EXPECT_EQ(bytesOf(r), b);
    EXPECT_EQ(r.colorLabel(), p.colorLabel());
    EXPECT_EQ(r.originalPath(), p.originalPath());
    EXPECT_TRUE(r.createDate() == date);
    // A date that was not set must come back as unset, not as some real date.
    EXPECT_FALSE(r.dateCreated().isValid());
    EXPECT_EQ(r.orientation(), 6);
    EXPECT_EQ(r.flags(), KsCachedProperties::Valid | KsCachedProperties::Tagged);
    // The variable part counts characters, not encoded bytes: "Grün" gives 4, though it takes 5
    // bytes in UTF-8, and "/a/b.CR2" gives 8.
    EXPECT_EQ(p.cost(), 120 + 4 + 8);
}

TEST(KsCachedRecords, DamagedRecordsFailToRead)
{
    KsCachedPreview p;
    p.setSizeClass(160);
    p.encodedImage() = QByteArray::fromHex("FFD8FFD9");
    const QByteArray good = bytesOf(p);
    QByteArray notJpeg = good;
    // The image length sits at offset 52 and its data starts at 56, so this overwrites the 0xFF
    // that opens the JPEG.
    notJpeg[56] = 0;
    QByteArray longLength = good;
    // The length goes from 4 to 64 while just 4 bytes follow it.
    longLength[52] = char(0x40);
    // The zeroed record has the full length, so it has to be refused for its content; the second
    // case lacks its last byte.
    const QByteArray cases[] = {QByteArray(good.size(), '\0'), good.left(good.size() - 1), notJpeg, longLength,
                                QByteArray()};
    for (const QByteArray& bytes : cases)
        EXPECT_ANY_THROW(readBack<KsCachedPreview>(bytes)) << bytes.toHex().constData();

    KsCachedProperties props;
    props.setColorLabel(QStringLiteral("abc"));
    QByteArray badLabel = bytesOf(props);
    // The label length becomes 255, but the 102-byte record has 86 bytes left after that field.
    badLabel[12] = char(0xff);
    EXPECT_ANY_THROW(readBack<KsCachedProperties>(badLabel));
    EXPECT_ANY_THROW(readBack<KsCachedProperties>(QByteArray(95, '\0')));
}

TEST(KsCachedRecords, CopiesDetach)
{
    // The copy is changed after it is made. If both objects still shared their data, the change
    // would show in the source as well.
    KsCachedPreview a;
    a.setUpToDate(true);
    KsCachedPreview b = a;
    b.setUpToDate(false);
    EXPECT_TRUE(a.isUpToDate());
    KsCachedProperties c;
    KsCachedProperties d = c;
    d.setColorLabel(QStringLiteral("x"));
    EXPECT_TRUE(c.colorLabel().isEmpty());
}

TEST(KsCachedRecords, ImageEncodeAndDecode)
{
    KsCachedPreview p;
    // A null image is accepted: it leaves no encoded bytes and a zero width, and decoding gives a
    // null image back.
    p.setImage(QImage(), KsColorProfileRef());
    EXPECT_TRUE(p.encodedImage().isEmpty());
    EXPECT_EQ(p.width(), 0u);
    EXPECT_TRUE(p.image(KsColorProfileRef(), 160).isNull());

    p.setImage(gradient(160, 120), KsColorProfileRef());
    EXPECT_EQ(p.width(), 160u);
    EXPECT_EQ(p.height(), 120u);
    const QByteArray& jpeg = p.encodedImage();
    ASSERT_GT(jpeg.size(), 4);
    EXPECT_EQ(uint8_t(jpeg[0]), 0xFF);
    EXPECT_EQ(uint8_t(jpeg[1]), 0xD8);
    EXPECT_FALSE(jpeg.contains("ICC_PROFILE"));
    // The 160 trim takes one pixel off every side.
    const QImage shown = p.image(KsColorProfileRef(), 160);
    EXPECT_EQ(shown.size(), QSize(158, 118));

    KsCachedPreview big;
    big.setImage(gradient(640, 480), KsColorProfileRef());
    // The requested 300 is not met exactly: the result is half of 640 x 480, and halving once more
    // would give 160, below the request.
    EXPECT_EQ(big.image(KsColorProfileRef(), 300).size(), QSize(320, 240));
}

TEST(KsCachedRecords, PropertiesFromMetadata)
{
    initXmpToolkit();
    KsMetadata empty;
    const KsCachedProperties plain = KsCachedProperties::fromMetadata(empty);
    EXPECT_TRUE(plain.isValid());
    EXPECT_EQ(plain.rating(), 0.0f);
    EXPECT_TRUE(plain.colorLabel().isEmpty());
    EXPECT_FALSE(plain.dateCreated().isValid());
    EXPECT_FALSE(plain.createDate().isValid());
    EXPECT_FALSE(plain.modifyDate().isValid());
    EXPECT_EQ(plain.urgency(), 0);
    EXPECT_EQ(plain.orientation(), 1);
    // The metadata holds no cache time, so fromMetadata has to supply one itself.
    EXPECT_TRUE(plain.cacheTime().isValid());

    KsMetadata m;
    // The two dates differ so that swapping the Photoshop and XMP sources would be noticed.
    KsDate created, xmpCreate;
    created.setDate(2019, 5, 6);
    xmpCreate.setDate(2020, 7, 8);
    m.photoshop.DateCreated.set(created, 1);
    m.xmpBasic.CreateDate.set(xmpCreate, 1);
    m.xmpBasic.Rating.set(4.0f, 1);
    m.xmpBasic.Label.set(QStringLiteral("Red"), 1);
    m.xmpBasic.Tagged.set(true, 1);
    m.photoshop.Urgency.set(2, 1);
    const KsCachedProperties p = KsCachedProperties::fromMetadata(m);
    EXPECT_TRUE(p.dateCreated() == created);
    EXPECT_TRUE(p.createDate() == xmpCreate);
    EXPECT_EQ(p.rating(), 4.0f);
    EXPECT_EQ(p.colorLabel(), QStringLiteral("Red"));
    EXPECT_TRUE(p.isTagged());
    EXPECT_EQ(p.urgency(), 2);
}

TEST(KsCachedRecords, DisplayConversionIsAccurate)
{
    // Every shown pixel against Little CMS in double precision on the
    // stored Adobe RGB pixel.
    const KsColorProfileRef srgb = KsColorProfile::sRGB();
    const KsColorProfileRef adobe = KsColorProfile::adobeRGB();
    KsCachedPreview p;
    p.setImage(gradient(200, 150), srgb);
    QByteArray bytes = p.encodedImage();
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    // Null profiles on both sides decode the JPEG without colour conversion, which yields the
    // Adobe RGB values as stored.
    const QImage stored = ksJpegToQImage(stream, KsColorProfileRef(), KsColorProfileRef(), 200, 0, 0);
    const QImage shown = p.image(srgb, 200);
    ASSERT_EQ(shown.size(), stored.size());
    // The double format works on channels from 0 to 1, hence the division by 255 before the
    // transform and the multiplication after it.
    cmsHTRANSFORM exact = cmsCreateTransform(adobe->handle(), TYPE_RGB_DBL, srgb->handle(), TYPE_RGB_DBL,
                                             ksLcmsIntent(0), ksTransformFlags(true));
    ASSERT_TRUE(exact);
    double worst = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb in = stored.pixel(x, y);
            const double rgb[3] = {qRed(in) / 255.0, qGreen(in) / 255.0, qBlue(in) / 255.0};
            double out[3];
            cmsDoTransform(exact, rgb, out, 1);
            const QRgb got = shown.pixel(x, y);
            const int channels[3] = {qRed(got), qGreen(got), qBlue(got)};
            // Adobe RGB holds colours outside sRGB, for which the double result can leave 0 to 1.
            // An 8-bit pixel cannot follow it there, so the reference is clamped first.
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(channels[c] - std::clamp(out[c], 0.0, 1.0) * 255.0));
        }
    cmsDeleteTransform(exact);
    // Rounding to 8 bits alone costs up to 0.5, which leaves 0.15 of a step for the conversion
    // itself.
    EXPECT_LE(worst, 0.65);
    // Into Adobe RGB on the way in: a saturated sRGB red is about 219 there.
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    p.setImage(red, srgb);
    // Showing in Adobe RGB keeps the stored red visible: without the conversion in setImage it
    // would be near 255. The margin of 4 allows for JPEG loss.
    EXPECT_NEAR(qRed(p.image(adobe, 16).pixel(8, 8)), 219, 4);
}
