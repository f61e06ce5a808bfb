/*
 * Tests a date type that can hold partial dates, fractions of a second and a time zone. The cases
 * cover its text form, parsing of ISO and Exif strings, taking over a zone from another date,
 * ordering, the binary stream form and conversion to QDateTime. Two helpers build the inputs:
 * makeDate gives a date without a zone, and zoned adds one to a copy. Comparison works on the
 * instant, while text and QDateTime show the wall clock, so several tests check both sides.
 */
#include "io/KsDate.h"
#include "io/KsMemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

KsDate makeDate(int y, int mo, int d, int h, int mi, float s)
{
    KsDate date;
    date.setDate(y, mo, d);
    date.setTime(h, mi, s);
    return date;
}

// The date comes in by value, so the caller's object keeps its own zone and one date can serve in
// both forms, as utcish does below.
KsDate zoned(KsDate date, int sign, int hours, int minutes, int state = KsDate::ZonePresent)
{
    date.setZone(sign, hours, minutes, state);
    return date;
}

} // namespace

TEST(KsDateTest, TextForms)
{
    KsDate yearOnly;
    // A zero month or day means that part is unknown, and the text stops before it: (2009, 3, 0)
    // gives "2009-03" with no time.
    yearOnly.setDate(2009, 0, 0);
    KsDate yearMonth;
    yearMonth.setDate(2009, 3, 0);
    const struct {
        KsDate date;
        const char* text;
    } cases[] = {
        {KsDate(), "[Invalid]"},
        {yearOnly, "2009"},
        {yearMonth, "2009-03"},
        {makeDate(2009, 3, 7, 0, 0, 0), "2009-03-07 00:00:00"},
        {makeDate(2009, 3, 7, 1, 2, 7.0000005f), "2009-03-07 01:02:07"},
        {makeDate(2009, 3, 7, 1, 2, 7.25f), "2009-03-07 01:02:07.250"},
        {zoned(makeDate(2009, 3, 7, 1, 2, 3), 1, 0, 0), "2009-03-07 01:02:03"},
        {zoned(makeDate(2009, 3, 7, 1, 2, 3), -1, 0, 0, KsDate::ZoneUtcOnly), "2009-03-07 01:02:03-00:00"},
        {zoned(makeDate(2009, 3, 7, 1, 2, 3), -1, 5, 30), "2009-03-07 01:02:03-05:30"},
        {zoned(makeDate(2011, 7, 4, 9, 5, 7.25f), 1, 2, 0), "2011-07-04 09:05:07.250+02:00"},
    };
    // Three decimals appear only when the fraction is large enough to show: 7.25 gives "07.250",
    // 7.0000005 just "07". A zone of +00:00 is left out of the text, while the UTC-only state is
    // written as "-00:00".
    for (const auto& c : cases)
        EXPECT_EQ(c.date.toString(QLatin1Char(' ')).toStdString(), c.text);
    EXPECT_EQ(makeDate(2009, 3, 7, 1, 2, 3).toString(QLatin1Char('T')), QStringLiteral("2009-03-07T01:02:03"));
}

TEST(KsDateTest, IsoTimeParsing)
{
    const struct {
        const char* text;
        bool ok;
        int hour, minute;
        float seconds;
        // "Z" and "-00:00" both give sign -1 with ZoneUtcOnly, whereas "+00:00" is an ordinary
        // zone of zero offset. A zone that cannot be read, as in "+ab", does not fail the parse;
        // the time stands and the state is ZoneNone.
        int sign, zoneHours, zoneMinutes, state;
    } cases[] = {
        {"10:20:30.5+02:00", true, 10, 20, 30.5f, 1, 2, 0, KsDate::ZonePresent},
        {"102030Z", true, 10, 20, 30, -1, 0, 0, KsDate::ZoneUtcOnly},
        {"10:20:30+00:00", true, 10, 20, 30, 1, 0, 0, KsDate::ZonePresent},
        {"10:20:30-00:00", true, 10, 20, 30, -1, 0, 0, KsDate::ZoneUtcOnly},
        {"10:20:30-0530", true, 10, 20, 30, -1, 5, 30, KsDate::ZonePresent},
        {"10", true, 10, 0, 0, 1, 0, 0, KsDate::ZoneNone},
        {"1:20", false, 0, 0, 0, 1, 0, 0, KsDate::ZoneNone},
        {"10:20:30+ab", true, 10, 20, 30, 1, 0, 0, KsDate::ZoneNone},
        {"10:20:30 junk", true, 10, 20, 30, 1, 0, 0, KsDate::ZoneNone},
        {"10:2x", false, 10, 0, 0, 1, 0, 0, KsDate::ZoneNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KsDate d;
        EXPECT_EQ(d.fromIsoTime(QString::fromLatin1(c.text)), c.ok);
        // After a failed parse the fields are not compared, so the numbers in the failing rows are
        // only fillers.
        if (!c.ok)
            continue;
        EXPECT_EQ(d.hour(), c.hour);
        EXPECT_EQ(d.minute(), c.minute);
        EXPECT_FLOAT_EQ(d.seconds(), c.seconds);
        EXPECT_EQ(d.zoneSign(), c.sign);
        EXPECT_EQ(d.zoneHours(), c.zoneHours);
        EXPECT_EQ(d.zoneMinutes(), c.zoneMinutes);
        EXPECT_EQ(d.zoneState(), c.state);
    }
}

TEST(KsDateTest, ExifParsing)
{
    KsDate d;
    EXPECT_TRUE(d.fromExifDateTime(QStringLiteral("2010:05:01 12:30:45")));
    EXPECT_EQ(d.toString(QLatin1Char(' ')), QStringLiteral("2010-05-01 12:30:45"));
    // The Exif form needs colons in the date and a four-digit year. A field of blanks, which has
    // the right layout but no digits, is refused too.
    EXPECT_FALSE(d.fromExifDateTime(QStringLiteral("2010-05-01 12:30:45")));
    EXPECT_FALSE(d.fromExifDateTime(QStringLiteral("201:05:01 12:30:45")));
    EXPECT_FALSE(d.fromExifDateTime(QStringLiteral("    :  :     :  :  ")));
    // A one-digit day at the end is accepted, and so is a blank before the time below.
    EXPECT_TRUE(d.fromExifDate(QStringLiteral("2010:05:1")));
    EXPECT_EQ(d.day(), 1);
    EXPECT_TRUE(d.fromExifTime(QStringLiteral(" 08:09:10")));
    EXPECT_EQ(d.second(), 10);
    // A time alone does not make a valid date, even though the same object took a date just
    // before.
    EXPECT_FALSE(d.isValid());
}

TEST(KsDateTest, DateParsing)
{
    const struct {
        const char* text;
        bool ok;
        const char* shown;
    } cases[] = {
        {"2012", true, "2012"},
        {"", true, "[Invalid]"},
        {"20a2", false, "[Invalid]"},
        {"2012-05", true, "2012-05"},
        {"20120501", true, "2012-05-01 00:00:00"},
        {"2012-05-01T10:20:30.25+02:00", true, "2012-05-01 10:20:30.250+02:00"},
        {"2012-05-01 10:20", true, "2012-05-01 10:20:00"},
        {"2012-05-01T1:20", true, "2012-05-01 00:00:00"},
        {"2012-05-01x", true, "2012-05-01 00:00:00"},
        {"2012:05:01", false, "2012"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KsDate d;
        EXPECT_EQ(d.setFromString(QString::fromLatin1(c.text)), c.ok);
        // The text is compared for failing rows as well, because a failure can leave part of the
        // date set: "2012:05:01" returns false but keeps the year. In the other direction, a bad
        // time after a good date, as in "T1:20", is dropped and the parse still succeeds with
        // midnight.
        EXPECT_EQ(d.toString(QLatin1Char(' ')).toStdString(), c.shown);
    }
}

TEST(KsDateTest, AdoptZone)
{
    // The zone is taken over only between nearly equal wall-clock times: 30 against 31 seconds is
    // close enough, 33 against 31 is not. A date that has a zone keeps it even when the times are
    // equal.
    const KsDate withZone = zoned(makeDate(2012, 5, 1, 10, 20, 31), 1, 2, 0);
    KsDate near = makeDate(2012, 5, 1, 10, 20, 30);
    near.adoptZone(withZone);
    EXPECT_EQ(near.zoneState(), KsDate::ZonePresent);
    EXPECT_EQ(near.zoneHours(), 2);

    KsDate far = makeDate(2012, 5, 1, 10, 20, 33);
    far.adoptZone(withZone);
    EXPECT_EQ(far.zoneState(), KsDate::ZoneNone);

    KsDate own = zoned(makeDate(2012, 5, 1, 10, 20, 31), -1, 5, 0);
    own.adoptZone(withZone);
    EXPECT_EQ(own.zoneSign(), -1);
    EXPECT_EQ(own.zoneHours(), 5);
}

// The same instant written in two zones must compare equal and sort
// beside each other, between the instants around it.
TEST(KsDateTest, ZonesNameInstants)
{
    // 12:00+02:00 and 06:00-04:00 are both 10:00 UTC. A date without a zone is ordered as if it
    // were UTC, so utcish equals them too.
    const KsDate berlin = zoned(makeDate(2012, 5, 1, 12, 0, 0), 1, 2, 0);
    const KsDate newYork = zoned(makeDate(2012, 5, 1, 6, 0, 0), -1, 4, 0);
    const KsDate utcish = makeDate(2012, 5, 1, 10, 0, 0);
    EXPECT_TRUE(berlin == newYork);
    EXPECT_TRUE(berlin == utcish);
    // The key is in seconds with the offset subtracted: the same wall clock two hours east of UTC
    // lies 2 * 3600 = 7200 lower.
    EXPECT_DOUBLE_EQ(makeDate(2012, 5, 1, 12, 0, 0).orderKey() - berlin.orderKey(), 7200.0);
    EXPECT_DOUBLE_EQ(zoned(utcish, -1, 0, 0, KsDate::ZoneUtcOnly).orderKey(), utcish.orderKey());

    const KsDate earlier = makeDate(2012, 5, 1, 9, 0, 0);
    const KsDate later = zoned(makeDate(2012, 5, 1, 12, 30, 0), 1, 2, 0);
    std::vector<KsDate> dates = {later, berlin, earlier, newYork};
    // By instant the order is 09:00, 10:00, 10:00, 10:30 UTC. Sorting by wall clock would put
    // newYork, at 06:00, first.
    std::stable_sort(dates.begin(), dates.end());
    EXPECT_TRUE(dates[0] == earlier);
    EXPECT_TRUE(dates[1] == berlin && dates[2] == newYork);
    EXPECT_TRUE(dates[3] == later);
    EXPECT_TRUE(earlier < berlin && later > newYork);
}

TEST(KsDateTest, StreamRoundTrip)
{
    const KsDate dates[] = {zoned(makeDate(2011, 7, 4, 9, 5, 7.25f), -1, 5, 30),
                            zoned(makeDate(1999, 12, 31, 23, 59, 59), -1, 0, 0, KsDate::ZoneUtcOnly), KsDate()};
    for (int order : {0, 1}) {
        KsMemoryStream stream;
        stream.setByteOrder(order);
        for (const KsDate& d : dates)
            stream << d;
        // Each date takes 14 bytes in either byte order, the invalid one included, so a reader can
        // step over it without looking inside.
        EXPECT_EQ(stream.size(), 3 * 14);
        stream.rewind();
        for (const KsDate& d : dates) {
            KsDate back;
            stream >> back;
            EXPECT_TRUE(back == d);
            // Equality looks at the instant only, so a lost zone state could pass the check above;
            // the state and the text are compared separately.
            EXPECT_EQ(back.zoneState(), d.zoneState());
            EXPECT_EQ(back.toString(QLatin1Char(' ')), d.toString(QLatin1Char(' ')));
        }
    }
}

TEST(KsDateTest, WallClockDateTime)
{
    const QDateTime t = zoned(makeDate(2011, 7, 4, 9, 5, 7.25f), -1, 5, 30).toDateTime();
    // The wall clock is carried over as it stands. Converted to UTC, 09:05 at -05:30 would read
    // 14:35.
    EXPECT_EQ(t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), QStringLiteral("2011-07-04 09:05:07.250"));
    EXPECT_FALSE(KsDate().toDateTime().isValid());
}
