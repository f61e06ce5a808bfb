// GPS directories built in memory: coordinates with their hemispheres, the
// UTC time stamp and where its date comes from, and pointers that lead
// nowhere.
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffParser.h"
#include "io/KsMemoryStream.h"

#include <gtest/gtest.h>

namespace {

// Builds small little-endian TIFFs in memory, runs the TIFF parser over them and checks the GPS
// values that end up in the metadata. A test lists directories of entries, tiff() turns the list
// into bytes, and parsed() fills the caller's metadata object from them. Pointer entries name a
// directory by its index in that list, so the order of the list matters and IFD0 comes first.
// Offsets are worked out only in tiff(), which needs one pass for positions and a second for the
// bytes.
struct Entry
{
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    QByteArray data; // the value bytes; for a pointer entry, empty
    int target = -1; // index of the directory a pointer entry names
};

QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

QByteArray rationals(const QList<std::pair<uint32_t, uint32_t>>& values)
{
    QByteArray b;
    for (const auto& v : values)
        b += le32(v.first) + le32(v.second);
    return b;
}

// The count includes the closing NUL: "S" gives 2 and stays inside the entry, while a
// ten-character date gives 11 and goes after the directory.
Entry text(uint16_t tag, const QByteArray& value)
{
    return {tag, 2, uint32_t(value.size() + 1), value + '\0'};
}

Entry pointer(uint16_t tag, int target) { return {tag, 4, 1, QByteArray(), target}; }

// A little-endian TIFF of the given directories, the first being IFD0;
// each directory is followed by the values that do not fit its entries.
QByteArray tiff(const QList<QList<Entry>>& ifds)
{
    QList<uint32_t> at;
    uint32_t pos = 8;
    // A pointer may name a directory further on, so every position must be known before the first
    // entry is written. An IFD0 with one pointer takes 2 + 12 + 4 = 18 bytes from offset 8, which
    // puts the next directory at 26.
    for (const QList<Entry>& ifd : ifds) {
        at << pos;
        pos += 2 + 12 * uint32_t(ifd.size()) + 4;
        for (const Entry& e : ifd)
            pos += e.data.size() > 4 ? uint32_t(e.data.size()) : 0;
    }
    QByteArray out = QByteArray("II*\0", 4) + le32(8);
    for (int i = 0; i < ifds.size(); ++i) {
        const QList<Entry>& ifd = ifds[i];
        QByteArray values;
        // Must agree with the sizes summed in the first pass, or the pointers and value offsets
        // would miss their targets.
        uint32_t valueAt = at[i] + 2 + 12 * uint32_t(ifd.size()) + 4;
        out += char(ifd.size() & 0xFF);
        out += char(ifd.size() >> 8);
        for (const Entry& e : ifd) {
            out += char(e.tag & 0xFF);
            out += char(e.tag >> 8);
            out += char(e.type);
            out += '\0';
            out += le32(e.count);
            if (e.target >= 0) {
                // An index past the list becomes an offset far beyond the end of these small
                // files.
                out += le32(e.target < at.size() ? at[e.target] : 0xFFFFFF00u);
            } else if (e.data.size() <= 4) {
                // Short values sit in the entry itself, zero-filled at the end so that each entry
                // keeps its 12 bytes.
                out += e.data + QByteArray(4 - e.data.size(), '\0');
            } else {
                // The offset is taken before the value is appended, while the size still marks
                // where it will start.
                out += le32(valueAt + uint32_t(values.size()));
                values += e.data;
            }
        }
        // No directory is chained to a next one; the others are reached through pointers alone.
        out += le32(0);
        out += values;
    }
    return out;
}

// The result refers to the caller's object, so references into it outlive the stream and the
// bytes, which end with this call.
KsMetadata& parsed(QByteArray bytes, KsMetadata& md)
{
    KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    KsTiffParser().parse(stream, md);
    return md;
}

// Its time differs from the 14:33 of the GPS entries, so the hour check shows that only the date
// is borrowed.
const QList<Entry> kExifWithOriginal = {text(36867, "2019:07:14 23:59:58")};

} // namespace

TEST(GpsIFD, valuesOfTheDirectoryAtPriorityOne)
{
    const QList<Entry> gps = {
        {0, 1, 4, QByteArray("\x02\x03\x00\x00", 4)},
        text(1, "S"),
        {2, 5, 3, rationals({{51, 1}, {30, 1}, {0, 1}})},
        text(3, "w"),
        {4, 5, 3, rationals({{0, 1}, {7, 1}, {396, 10}})},
        {5, 1, 1, QByteArray("\x01", 1)},
        {6, 5, 1, rationals({{125, 10}})},
        {7, 5, 3, rationals({{10, 1}, {20, 1}, {305, 10}})},
        text(12, "K"),
        {13, 5, 1, rationals({{3, 1}})},
        text(16, "M"),
        {17, 5, 1, rationals({{17755, 100}})},
        {27, 7, 11, QByteArray("ASCII\0\0\0GPS", 11)},
        text(29, "2020:02:29"),
    };
    KsMetadata md;
    const KsMeta_gps& g = parsed(tiff({{pointer(34853, 1)}, gps}), md).gps;
    ASSERT_TRUE(g.GPSLatitude.isSet());
    // 51 + 30/60 + 0/3600 = 51.5; the value stays positive in the south, as the hemisphere is held
    // in ref.
    EXPECT_DOUBLE_EQ(g.GPSLatitude.value.degrees, 51.5);
    EXPECT_EQ(g.GPSLatitude.value.ref, 'S');
    EXPECT_NEAR(g.GPSLongitude.value.degrees, 7.0 / 60 + 39.6 / 3600, 1e-12);
    EXPECT_EQ(g.GPSLongitude.value.ref, 'W'); // a lower-case letter as written by some phones
    EXPECT_EQ(g.GPSLatitude.priority(), 1);
    EXPECT_EQ(int(g.GPSAltitudeRef.value), 1);
    EXPECT_FLOAT_EQ(g.GPSAltitude.value, 12.5f);
    EXPECT_EQ(int(g.GPSSpeedRef.value), 'K');
    EXPECT_FLOAT_EQ(g.GPSSpeed.value, 3.0f);
    EXPECT_EQ(int(g.GPSImgDirectionRef.value), 'M');
    EXPECT_FLOAT_EQ(g.GPSImgDirection.value, 177.55f);
    // The eight-byte character code ahead of the text is not part of the value.
    EXPECT_EQ(g.GPSProcessingMethod.valueOr(QString()), QStringLiteral("GPS"));
    EXPECT_EQ(g.GPSVersion.valueOr(QString()), QStringLiteral("2.3.0.0"));
    ASSERT_TRUE(g.GPSTimeStamp.isSet());
    // 305/10 gives 30.5 seconds; 23 characters reach to the milliseconds and leave out whatever
    // follows.
    EXPECT_EQ(g.GPSTimeStamp.value.toString(QLatin1Char('T')).left(23), QStringLiteral("2020-02-29T10:20:30.500"));
    EXPECT_EQ(g.GPSTimeStamp.value.zoneState(), int(KsDate::ZoneUtcOnly));
    EXPECT_FALSE(g.GPSDestLatitude.isSet());
}

TEST(GpsIFD, timeStampDateFromTheStampTheCaptureOrNothing)
{
    const Entry time = {7, 5, 3, rationals({{14, 1}, {33, 1}, {3562, 100}})};
    struct Case
    {
        const char* what;
        QList<QList<Entry>> ifds;
        const char* date; // expected date part, or null when no stamp
    };
    const QList<Case> cases = {
        {"date stamp wins over the capture date",
         {{pointer(34665, 1), pointer(34853, 2)}, kExifWithOriginal, {time, text(29, "2011:05:06")}}, "2011-05-06"},
        {"no date stamp: the capture date", {{pointer(34665, 1), pointer(34853, 2)}, kExifWithOriginal, {time}},
         "2019-07-14"},
        {"unreadable date stamp: the capture date",
         {{pointer(34665, 1), pointer(34853, 2)}, kExifWithOriginal, {time, text(29, "    :  :  ")}}, "2019-07-14"},
        {"no date anywhere", {{pointer(34853, 1)}, {time}}, nullptr},
        {"hour out of range", {{pointer(34853, 1)}, {{7, 5, 3, rationals({{25, 1}, {0, 1}, {0, 1}})},
                                                      text(29, "2011:05:06")}}, nullptr},
        {"time of one value only", {{pointer(34853, 1)}, {{7, 5, 1, rationals({{12, 1}})}, text(29, "2011:05:06")}},
         nullptr},
    };
    for (const Case& c : cases) {
        KsMetadata md;
        const KsItem<KsDate>& stamp = parsed(tiff(c.ifds), md).gps.GPSTimeStamp;
        // A null date expects no stamp at all, and the checks below would need the date.
        if (!c.date) {
            EXPECT_FALSE(stamp.isSet()) << c.what;
            continue;
        }
        ASSERT_TRUE(stamp.isSet()) << c.what;
        EXPECT_EQ(stamp.value.toString(QLatin1Char('T')).left(10), QLatin1String(c.date)) << c.what;
        EXPECT_EQ(stamp.value.hour(), 14) << c.what;
        EXPECT_NEAR(stamp.value.seconds(), 35.62f, 1e-4) << c.what;
    }
}

TEST(GpsIFD, missingReferencesAndBadPointers)
{
    KsMetadata bare;
    const KsMeta_gps& g = parsed(tiff({{pointer(34853, 1)}, {{2, 5, 2, rationals({{45, 1}, {30, 1}})},
                                                            {4, 5, 1, rationals({{9, 0}})}}}), bare).gps;
    EXPECT_DOUBLE_EQ(g.GPSLatitude.value.degrees, 45.5); // degrees and decimal minutes
    EXPECT_EQ(g.GPSLatitude.value.ref, 'N');
    EXPECT_EQ(g.GPSLongitude.value.ref, 'E');
    EXPECT_DOUBLE_EQ(g.GPSLongitude.value.degrees, 0.0); // a zero denominator reads as 0

    // With one directory in the list, 7 lies outside it, while 0 gives offset 8, where following
    // the pointer would meet the same pointer again.
    for (int target : {7, 0}) { // outside the file; back at IFD0
        KsMetadata md;
        // A bad pointer has to show up in the error list, not as an exception.
        ASSERT_NO_THROW(parsed(tiff({{pointer(34853, target)}}), md)) << target;
        EXPECT_FALSE(md.errors().isEmpty()) << target;
        EXPECT_FALSE(md.gps.GPSLatitude.isSet());
    }
}
