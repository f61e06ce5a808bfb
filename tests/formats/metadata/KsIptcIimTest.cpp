/*
 * Builds IIM blocks byte by byte and checks what readIptcIim puts into the schemas and the error
 * list of a Record. Two helpers frame a single payload, with a plain or an extended length, and
 * the tests join such frames into blocks, cut or corrupt some, and compare the items afterwards.
 * The expected digest is computed here from the same bytes that were handed in. A Record can be
 * read into more than once; a later block then meets the values and priorities left by the earlier
 * one.
 */
#include "formats/metadata/KsIptcIim.h"
#include "formats/metadata/KsMeta_dc.h"
#include "formats/metadata/KsMeta_iptcCore.h"
#include "formats/metadata/KsMeta_photoshop.h"
#include "formats/metadata/KsMeta_xmp.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The part of a metadata record that an IIM block fills.
struct Record
{
    KsMeta_iptcCore iptcCore;
    KsMeta_dc dc;
    KsMeta_photoshop photoshop;
    KsMeta_xmp xmpBasic;
    // Stays empty when the walk ends cleanly. A length that cannot be honoured leaves a message
    // here, while values read before it are kept.
    QStringList errors;
};

// Frames a payload with a five-byte header: marker 0x1C, record, number and a big-endian length of
// two bytes. The top bit of the length stays clear because it marks the extended form, so a
// payload may hold at most 32767 bytes. "Title" gets the length bytes 00 05.
QByteArray dataset(int record, int number, const QByteArray& data)
{
    QByteArray d;
    d.append(char(0x1C)).append(char(record)).append(char(number));
    d.append(char((data.size() >> 8) & 0x7F)).append(char(data.size() & 0xFF));
    return d + data;
}

// Sets the top length bit and stores the number of length octets where the length would be; the
// real length follows in that many bytes. "Long" with four octets gives 80 04 00 00 00 04 and then
// the text. More than 8 octets would shift past the 64-bit size used below.
QByteArray extendedDataset(int record, int number, const QByteArray& data, int octets)
{
    QByteArray d;
    d.append(char(0x1C)).append(char(record)).append(char(number));
    d.append(char(0x80)).append(char(octets));
    // Most significant octet first: a size of 40000 in two octets is 9C 40.
    for (int i = octets - 1; i >= 0; --i)
        d.append(char((quint64(data.size()) >> (8 * i)) & 0xFF));
    return d + data;
}

// toHex yields lower-case digits, and the comparison with ActualIPTCDigest is case-sensitive.
QString md5(const QByteArray& b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
}

} // namespace

TEST(KsIptcIimTest, DatasetsFillTheSchemas)
{
    // The order matters. 1:90 precedes the text it governs, and the time 2:60 precedes its date
    // 2:55, so it has to wait for it. The datasets of records 3 and 9 reuse the numbers 5 and 10
    // and would show up as another title and urgency if the record number were ignored.
    const QByteArray block = dataset(1, 90, "\x1b%G") + dataset(2, 120, "Caf\xc3\xa9") + dataset(2, 5, "Title")
        + dataset(2, 116, "(c) me") + dataset(2, 25, "a") + dataset(2, 25, "b") + dataset(2, 25, "a")
        + dataset(2, 80, "Ann") + dataset(2, 20, "sup") + dataset(2, 105, "Head") + dataset(2, 90, "Town")
        + dataset(2, 92, "Spot") + dataset(2, 100, "DEU") + dataset(2, 101, "Germany") + dataset(2, 10, "5")
        + dataset(2, 4, " 010 ") + dataset(2, 12, "IPTC:04000000:economy, business and finance::")
        + dataset(2, 12, "IPTC:1:2:3") + dataset(2, 60, "153000+0200") + dataset(2, 55, "20190704")
        + dataset(2, 62, "2018-01-02") + dataset(2, 63, "101112") + dataset(3, 5, "ignored")
        + dataset(9, 10, "7");
    Record r;
    readIptcIim(block, r);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.photoshop.ActualIPTCDigest.value, md5(block));
    EXPECT_EQ(r.dc.description.value.defaultText(), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(r.dc.title.value.defaultText(), QStringLiteral("Title"));
    EXPECT_EQ(r.dc.rights.value.defaultText(), QStringLiteral("(c) me"));
    // Repeated keywords stay, in block order.
    EXPECT_EQ(r.dc.subject.value, (QList<QString>{"a", "b", "a"}));
    EXPECT_EQ(r.dc.creator.value, QList<QString>{"Ann"});
    EXPECT_EQ(r.photoshop.SupplementalCategories.value, QList<QString>{"sup"});
    EXPECT_EQ(r.photoshop.Headline.value, QStringLiteral("Head"));
    EXPECT_EQ(r.photoshop.City.value, QStringLiteral("Town"));
    EXPECT_EQ(r.photoshop.Country.value, QStringLiteral("Germany"));
    EXPECT_EQ(r.photoshop.Urgency.value, 5);
    EXPECT_EQ(r.photoshop.Urgency.priority(), 1);
    EXPECT_EQ(r.iptcCore.Location.value, QStringLiteral("Spot"));
    EXPECT_EQ(r.iptcCore.CountryCode.value, QStringLiteral("DEU"));
    // " 010 " is looked up without its surrounding blanks.
    EXPECT_EQ(r.iptcCore.IntellectualGenre.value, QStringLiteral("Polls & Surveys"));
    // The first two colon-separated parts are dropped, and "IPTC:1:2:3" adds no entry.
    EXPECT_EQ(r.iptcCore.Subject.value, QList<QString>{"economy, business and finance::"});
    EXPECT_EQ(r.photoshop.DateCreated.value.toString(QLatin1Char('T')), QStringLiteral("2019-07-04T15:30:00+02:00"));
    // The dashed date works like the compact one, and a time without an offset leaves the result
    // without a zone.
    EXPECT_EQ(r.xmpBasic.CreateDate.value.toString(QLatin1Char('T')), QStringLiteral("2018-01-02T10:11:12"));
    EXPECT_EQ(r.photoshop.DateCreated.priority(), 1);

    // The date before the time gives the same date-time.
    Record other;
    readIptcIim(dataset(2, 55, "20190704") + dataset(2, 60, "153000+0200"), other);
    EXPECT_EQ(other.photoshop.DateCreated.value.toString(QLatin1Char('T')), QStringLiteral("2019-07-04T15:30:00+02:00"));
}

TEST(KsIptcIimTest, TextRules)
{
    // A null genre skips the genre check; urgency -1 means the item must stay unset. "019" becomes
    // a name, while "1" and the longer text are stored as they stand. "10" and "x" leave Urgency
    // unset, but "0" is a real value.
    const struct {
        int number;
        QByteArray text;
        const char* genre;
        int urgency;
    } cases[] = {
        {4, "019", "Statistics", -1},
        {4, "IPTC:001:Current", "IPTC:001:Current", -1},
        {4, "1", "1", -1},
        {10, "10", nullptr, -1},
        {10, "x", nullptr, -1},
        {10, "0", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.constData());
        Record r;
        readIptcIim(dataset(2, c.number, c.text), r);
        if (c.genre) {
            EXPECT_EQ(r.iptcCore.IntellectualGenre.value, QLatin1String(c.genre));
        }
        EXPECT_EQ(r.photoshop.Urgency.isSet(), c.urgency >= 0);
        if (c.urgency >= 0) {
            EXPECT_EQ(r.photoshop.Urgency.value, c.urgency);
        }
    }
    // Without the coded character set the UTF-8 bytes read as Latin-1.
    Record latin;
    readIptcIim(dataset(2, 120, "Caf\xc3\xa9"), latin);
    EXPECT_EQ(latin.dc.description.value.defaultText(), QStringLiteral("Caf\u00c3\u00a9"));
    // A later 1:90 without the escape returns to Latin-1.
    Record back;
    // The single byte E9 is a letter in Latin-1 but an incomplete sequence in UTF-8, so the result
    // shows which decoding was in force.
    readIptcIim(dataset(1, 90, "\x1b%G") + dataset(1, 90, "x") + dataset(2, 105, "\xe9"), back);
    EXPECT_EQ(back.photoshop.Headline.value, QStringLiteral("\u00e9"));
}

TEST(KsIptcIimTest, LengthsAndDamagedBlocks)
{
    const QByteArray good = dataset(2, 105, "Good");
    // Too long for the 15 bits of a plain length, so it needs the extended form.
    const QByteArray big(40000, 'x');
    // A block shorter than a header, or a byte that is not the marker, ends the walk silently. A
    // length with zero or far too many octets, or one reaching past the data, ends it with an
    // error. The truncated case keeps 10 of 16 bytes: the header and 5 of 11 text bytes.
    const struct {
        const char* name;
        QByteArray block;
        const char* headline; // expected Headline, null for not set
        bool error;
    } cases[] = {
        {"empty", QByteArray(), nullptr, false},
        {"four bytes", QByteArray("\x1c\x02\x69\x00", 4), nullptr, false},
        {"not a marker", QByteArray("\x1d\x02\x69\x00\x01x"), nullptr, false},
        {"marker ends the walk", good + QByteArray("\x00\x02\x69\x00\x01x", 6) + dataset(2, 105, "Late"), "Good", false},
        {"extended, four octets", extendedDataset(2, 105, "Long", 4), "Long", false},
        {"extended, two octets", extendedDataset(2, 110, big, 2) + dataset(2, 105, "After"), "After", false},
        {"extended, zero octets", good + QByteArray("\x1c\x02\x69\x80\x00" "abcdef", 11), "Good", true},
        {"extended, 0x7fff octets", good + QByteArray("\x1c\x02\x69\xff\xff" "abcdef", 11), "Good", true},
        {"extended header cut off", good + QByteArray("\x1c\x02\x69\x80\x04\x00", 6), "Good", true},
        {"extended length past the end", good + QByteArray("\x1c\x02\x69\x80\x04\xff\xff\xff\xff" "ab", 11), "Good", true},
        {"truncated last dataset", good + dataset(2, 105, "Longer text").left(10), "Good", true},
        {"records 3 to 9", dataset(3, 105, "a") + dataset(9, 105, "b"), nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        readIptcIim(c.block, r);
        // The digest covers the block as handed in, so empty and damaged blocks have one too.
        EXPECT_EQ(r.photoshop.ActualIPTCDigest.value, md5(c.block));
        EXPECT_EQ(r.photoshop.Headline.isSet(), c.headline != nullptr);
        if (c.headline) {
            EXPECT_EQ(r.photoshop.Headline.value, QLatin1String(c.headline));
        }
        EXPECT_EQ(!r.errors.isEmpty(), c.error) << r.errors.join(QLatin1Char('|')).toStdString();
    }
    Record bigHeadline;
    readIptcIim(extendedDataset(2, 105, big, 3), bigHeadline);
    EXPECT_EQ(bigHeadline.photoshop.Headline.value.size(), 40000);
}

TEST(KsIptcIimTest, WordReversedBlockAndSecondBlock)
{
    // 9 + 10 = 19 bytes: four full words and a tail of three.
    QByteArray block = dataset(2, 105, "Head") + dataset(2, 90, "City!");
    ASSERT_EQ(block.size() % 4, 3);
    QByteArray reversed = block;
    // Whole words are reversed and the tail keeps its order, which moves the first marker from
    // index 0 to index 3.
    for (int i = 0; i + 4 <= reversed.size(); i += 4)
        std::reverse(reversed.begin() + i, reversed.begin() + i + 4);
    ASSERT_EQ(reversed.at(3), '\x1c');
    Record r;
    readIptcIim(reversed, r);
    // Taken over the reversed bytes, not over the restored order.
    EXPECT_EQ(r.photoshop.ActualIPTCDigest.value, md5(reversed));
    EXPECT_EQ(r.photoshop.Headline.value, QStringLiteral("Head"));
    EXPECT_EQ(r.photoshop.City.value, QStringLiteral("City!"));

    // The second block replaces the headline and the digest; the city, which it lacks, stays.
    const QByteArray second = dataset(2, 105, "New") + dataset(2, 25, "k");
    readIptcIim(second, r);
    EXPECT_EQ(r.photoshop.ActualIPTCDigest.value, md5(second));
    EXPECT_EQ(r.photoshop.Headline.value, QStringLiteral("New"));
    EXPECT_EQ(r.photoshop.City.value, QStringLiteral("City!"));

    // An XMP value at priority 2 is not replaced by IIM data.
    r.photoshop.Headline.set(QStringLiteral("Xmp"), 2);
    readIptcIim(dataset(2, 105, "Iim"), r);
    EXPECT_EQ(r.photoshop.Headline.value, QStringLiteral("Xmp"));
}
