/*
 * Tests KsMeta_gps in three steps: coordinates as text, items through XMP and back, and rows in
 * the report. Coordinates have two text forms, one for XMP and one for display, and both are
 * checked for rounding and for input that isn't a number. The round trip writes each item, parses
 * the serialized text and reads it into a new object. A second packet then meets values already
 * set at priority 1, which shows that position is read at a higher priority than speed.
 */
#include "formats/metadata/KsMeta_gps.h"
#include "formats/metadata/KsReportRows.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const char* const NS = kXmpNsExif;
using G = KsMeta_gps;

// The tests give degrees as a magnitude and leave the direction to ref, so 8.25 west is (8.25,
// 'W') and not -8.25.
G::GPSCoord coord(double degrees, char ref)
{
    G::GPSCoord c;
    c.degrees = degrees;
    c.ref = ref;
    return c;
}

// Expected report for a single row. Comparing against it also proves that no second row was added.
QString gpsRows(const QString& label, const QString& value)
{
    return ksReportHeadingRow(QStringLiteral("GPS")) + ksReportRow(label, value);
}

} // namespace

TEST(KsMeta_gpsTest, CoordinateTexts)
{
    // Texts hold degrees, then optional minutes and seconds, then a letter: 51,30,15 is 51 + 30/60
    // + 15/3600 = 51.504167. Small letters are accepted, and a missing or unknown letter becomes
    // N. Text without a number gives 0, and a row of digits too long for an integer is still read
    // as a double.
    const struct {
        const char* text;
        double degrees;
        char ref;
    } reads[] = {
        {"51,30.5N", 51.508333, 'N'}, {"51,30,15s", 51.504167, 'S'}, {"12,5.25E", 12.0875, 'E'},
        {"51", 51.0, 'N'},            {"51,30.5X", 51.508333, 'N'},  {"51,30S", 51.5, 'S'},
        {"", 0.0, 'N'},               {"x", 0.0, 'N'},                {"99999999999999999999,1W", 1e20, 'W'},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.text);
        const G::GPSCoord g = G::coordFromXmpText(QString::fromLatin1(c.text));
        // The expected values are rounded to six decimals, hence 5e-7 for small ones; the factor
        // lets the tolerance grow with the size, which 1e20 needs.
        EXPECT_NEAR(g.degrees, c.degrees, 5e-7 * std::max(1.0, c.degrees));
        EXPECT_EQ(g.ref, c.ref);
    }
    // XMP text has six decimals for the minutes and the display has four, so they can round
    // differently. 51.99999999 has 59.9999994 minutes: that stays 59.999999 in XMP but becomes
    // 60.0000 on display and carries to 52 0.0000. Minutes of 60 must never appear. NaN is written
    // as 0.
    const struct {
        double degrees;
        char ref;
        const char* xmp;
        const char* shown;
    } writes[] = {
        {51.5, 'N', "51,30.000000N", "N 51 30.0000"},
        {8.25, 'W', "8,15.000000W", "W 8 15.0000"},
        // Degrees and minutes both from the double value, with a carry.
        {51.99999999, 'N', "51,59.999999N", "N 52 0.0000"},
        {51.9999999999, 'S', "52,0.000000S", "S 52 0.0000"},
        {std::nan(""), 'E', "0,0.000000E", "E 0 0.0000"},
    };
    for (const auto& c : writes) {
        SCOPED_TRACE(c.xmp);
        EXPECT_EQ(G::coordToXmpText(coord(c.degrees, c.ref)), QLatin1String(c.xmp));
        EXPECT_EQ(G::coordText(coord(c.degrees, c.ref)), QLatin1String(c.shown));
        const G::GPSCoord back = G::coordFromXmpText(QLatin1String(c.xmp));
        // NaN was written as 0 and can't come back, so its degrees are not compared; its letter
        // still is. For the others 1e-7 is ample, as half of the last written digit is 5e-7
        // minutes, or about 8e-9 degrees.
        if (std::isfinite(c.degrees)) {
            EXPECT_NEAR(back.degrees, c.degrees, 1e-7);
        }
        EXPECT_EQ(back.ref, c.ref);
    }
}

TEST(KsMeta_gpsTest, XmpRoundTripAndPriorities)
{
    KsMeta_gps s;
    KsDate t;
    t.setDate(2020, 1, 2);
    t.setTime(3, 4, 5);
    t.setZone(1, 1, 30, KsDate::ZonePresent);
    s.GPSAltitude.set(123.5f, 1);
    s.GPSAltitudeRef.set(G::AltitudeEnum(1), 1);
    s.GPSAreaInformation.set(QStringLiteral("area"), 1);
    s.GPSDestBearing.set(10.5f, 1);
    // The reference items hold the character itself as the enum's number, which is why the checks
    // below compare them with letters.
    s.GPSDestBearingRef.set(G::DirectionEnum('M'), 1);
    s.GPSDestDistance.set(2.5f, 1);
    s.GPSDestDistanceRef.set(G::DistanceUnit('K'), 1);
    s.GPSDestLatitude.set(coord(1.5, 'S'), 1);
    s.GPSDestLongitude.set(coord(2.25, 'W'), 1);
    s.GPSDifferential.set(G::DifferentialEnum(1), 1);
    s.GPSDOP.set(1.25f, 1);
    s.GPSImgDirection.set(270.5f, 1);
    s.GPSImgDirectionRef.set(G::DirectionEnum('T'), 1);
    s.GPSLatitude.set(coord(51.5, 'N'), 1);
    s.GPSLongitude.set(coord(8.25, 'W'), 1);
    s.GPSMapDatum.set(QStringLiteral("WGS-84"), 1);
    s.GPSMeasureMode.set(G::MeasureModeEnum('3'), 1);
    s.GPSProcessingMethod.set(QStringLiteral("GPS"), 1);
    s.GPSSatellites.set(QStringLiteral("5"), 1);
    s.GPSSpeed.set(12.5f, 1);
    s.GPSSpeedRef.set(G::DistanceUnit('N'), 1);
    s.GPSStatus.set(G::StatusEnum('A'), 1);
    s.GPSTimeStamp.set(t, 1);
    s.GPSTrack.set(45, 1);
    s.GPSTrackRef.set(G::DirectionEnum('M'), 1);
    s.GPSVersion.set(QStringLiteral("2.3.0.0"), 1);
    KsXMP x;
    s.writeXmp(x);
    KsXMP reparsed;
    reparsed.parse(x.serialize(true));
    KsMeta_gps r;
    r.readXmp(reparsed, 0);
    // Expects every item of the class to travel through XMP. A new item must therefore be given a
    // property and also be set above, or this loop fails.
    for (int i = 0; i < r.itemCount(); ++i)
        EXPECT_TRUE(r.item(i)->isSet()) << "item " << i;
    EXPECT_EQ(r.GPSImgDirectionRef.value, 'T');
    EXPECT_EQ(r.GPSDestDistanceRef.value, 'K');
    EXPECT_FLOAT_EQ(r.GPSDestDistance.value, 2.5f);
    EXPECT_FLOAT_EQ(r.GPSAltitude.value, 123.5f);
    // Altitude is read at priority 2 and replaces a value set at 1, whereas speed is read at 0 and
    // doesn't.
    EXPECT_EQ(r.GPSAltitude.priority(), 2);
    EXPECT_EQ(r.GPSSpeed.priority(), 0);
    EXPECT_NEAR(r.GPSLongitude.value.degrees, 8.25, 1e-9);
    EXPECT_EQ(r.GPSLongitude.value.ref, 'W');
    EXPECT_EQ(r.GPSTimeStamp.value.toString(QLatin1Char('T')), t.toString(QLatin1Char('T')));
    EXPECT_EQ(r.GPSVersion.value, QStringLiteral("2.3.0.0"));

    KsMeta_gps none;
    // An object without values deletes its properties from the full packet. The exif namespace
    // goes with them, since nothing else was stored there.
    none.writeXmp(reparsed);
    EXPECT_FALSE(reparsed.hasNamespace(NS));

    // The directory's values (priority 1) yield to a packet's position but
    // not to its speed; a rational altitude and the standard version name
    // of other programs are read too.
    KsXMP other;
    other.setString(NS, "GPSLatitude", QStringLiteral("10,30.0S"));
    other.setString(NS, "GPSSpeed", QStringLiteral("5"));
    other.setString(NS, "GPSAltitude", QStringLiteral("102/1"));
    other.setString(NS, "GPSVersionID", QStringLiteral("2.2.0.0"));
    other.setString(NS, "GPSSpeedRef", QString());
    KsMeta_gps file;
    // These two stand for values held before the packet is read. Latitude changes from 1 N to 10.5
    // S, because 10,30.0 is 10 + 30/60 and its priority is 2; speed stays 3.
    file.GPSLatitude.set(coord(1, 'N'), 1);
    file.GPSSpeed.set(3, 1);
    file.readXmp(other, 0);
    EXPECT_NEAR(file.GPSLatitude.value.degrees, 10.5, 1e-9);
    EXPECT_EQ(file.GPSLatitude.priority(), 2);
    EXPECT_EQ(file.GPSSpeed.value, 3.0f);
    EXPECT_FLOAT_EQ(file.GPSAltitude.value, 102.0f);
    EXPECT_EQ(file.GPSVersion.value, QStringLiteral("2.2.0.0"));
    EXPECT_FALSE(file.GPSSpeedRef.isSet());
}

TEST(KsMeta_gpsTest, ReportRows)
{
    EXPECT_EQ(KsMeta_gps().reportRows(), QString());
    // A reference item has no row of its own but supplies the unit in the row of its quantity. The
    // letter N means knots for a speed, and a speed without a reference reads "12.5 /hour". An
    // altitude without one keeps the space after the number. Unknown references show their number,
    // so 'X' appears as 88.
    const struct {
        void (*fill)(KsMeta_gps&);
        const char* label;
        const char* value;
    } cases[] = {
        {[](KsMeta_gps& g) { g.GPSSpeed.set(12.5f, 1); g.GPSSpeedRef.set(G::DistanceUnit('N'), 1); }, "Speed", "12.5 knots"},
        {[](KsMeta_gps& g) { g.GPSSpeed.set(12.5f, 1); g.GPSSpeedRef.set(G::DistanceUnit('K'), 1); }, "Speed", "12.5 km/hour"},
        {[](KsMeta_gps& g) { g.GPSSpeed.set(12.5f, 1); }, "Speed", "12.5 /hour"},
        {[](KsMeta_gps& g) { g.GPSAltitude.set(123.4f, 1); g.GPSAltitudeRef.set(G::AltitudeEnum(1), 1); }, "Altitude", "123.4 Below sea level"},
        {[](KsMeta_gps& g) { g.GPSAltitude.set(123.4f, 1); g.GPSAltitudeRef.set(G::AltitudeEnum(7), 1); }, "Altitude", "123.4 Unknown (7)"},
        {[](KsMeta_gps& g) { g.GPSAltitude.set(123.4f, 1); }, "Altitude", "123.4 "},
        {[](KsMeta_gps& g) { g.GPSLatitude.set(coord(51.5, 'N'), 1); }, "Latitude", "N 51 30.0000"},
        {[](KsMeta_gps& g) { g.GPSDestDistance.set(3, 1); g.GPSDestDistanceRef.set(G::DistanceUnit('M'), 1); }, "Dest. distance", "3 miles"},
        {[](KsMeta_gps& g) { g.GPSImgDirection.set(90, 1); g.GPSImgDirectionRef.set(G::DirectionEnum('X'), 1); }, "Image direction", "90 Unknown (88)"},
        {[](KsMeta_gps& g) { g.GPSStatus.set(G::StatusEnum('V'), 1); }, "Status", "Measurement void"},
        {[](KsMeta_gps& g) { g.GPSMeasureMode.set(G::MeasureModeEnum('2'), 1); }, "Measurement mode", "Two dimensional"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        KsMeta_gps g;
        c.fill(g);
        EXPECT_EQ(g.reportRows(), gpsRows(QLatin1String(c.label), QLatin1String(c.value)));
    }
}
