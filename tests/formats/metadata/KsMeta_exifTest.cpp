/*
 * Checks how KsMeta_exif turns its items into labels, report rows and XMP properties, and how it
 * reads those properties back. Static text functions are tested with bare numbers, including ones
 * that have no label. The round trip fills every item that has an XMP property, passes through
 * serialized text and then lets an empty object delete everything. Further tests set values at
 * priority 1 or 2 before readXmp, to show which properties of a packet may replace them.
 */
#include "formats/metadata/KsMeta_exif.h"
#include "formats/metadata/KsReportRows.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const char* const NS = kXmpNsExif;
using E = KsMeta_exif;

// Wraps body in the smallest packet these tests need. The body goes in unescaped, so it must be
// well-formed XML, and it can use the exif and rdf prefixes because both are declared here.
QByteArray packet(const char* body)
{
    return QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">")
        + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Fills a FlashInfo in one expression, so table rows can list flash states. The numbers are stored
// as given, without a range check.
KsMeta_exif::FlashInfo flash(bool fired, int ret, int mode, bool function, bool redEye)
{
    KsMeta_exif::FlashInfo f;
    f.fired = fired;
    f.returnStatus = ret;
    f.mode = mode;
    f.function = function;
    f.redEyeMode = redEye;
    return f;
}

// Builds the expected row with ksReportRow itself, so the tests compare labels and values without
// spelling out the markup.
QString row(const char* label, const QString& value)
{
    return ksReportRow(QLatin1String(label), value);
}

} // namespace

TEST(KsMeta_exifTest, Labels)
{
    // Color space differs from the other labels: a number without a name is shown bare, as "3",
    // not as "Invalid (3)".
    EXPECT_EQ(E::colorSpaceText(E::ColorSpaceEnum(0xFFFF)), QStringLiteral("Uncalibrated"));
    EXPECT_EQ(E::colorSpaceText(E::ColorSpaceEnum(1)), QStringLiteral("sRGB"));
    EXPECT_EQ(E::colorSpaceText(E::ColorSpaceEnum(3)), QStringLiteral("3"));
    // The known light sources have gaps: 6 has no label although larger numbers such as 24 and 255
    // do, so a plain upper limit wouldn't be enough.
    EXPECT_EQ(E::lightSourceText(E::LightSourceEnum(6)), QStringLiteral("Invalid (6)"));
    EXPECT_EQ(E::lightSourceText(E::LightSourceEnum(255)), QStringLiteral("Other"));
    EXPECT_EQ(E::lightSourceText(E::LightSourceEnum(24)), QStringLiteral("Studio tungsten"));
    EXPECT_EQ(E::flashReturnText(1), QStringLiteral("Invalid (1)"));
    EXPECT_EQ(E::flashReturnText(3), QStringLiteral("Detected"));
    EXPECT_EQ(E::flashModeText(4), QStringLiteral("Invalid (4)"));
    EXPECT_EQ(E::sensingMethodText(E::SensingMethodEnum(6)), QStringLiteral("Invalid (6)"));
    EXPECT_EQ(E::sensingMethodText(E::SensingMethodEnum(8)), QStringLiteral("Color seq. linear"));
    EXPECT_EQ(E::exposureProgramText(E::ExposureProgramEnum(3)), QStringLiteral("Aperture priority"));
    EXPECT_EQ(E::exposureProgramText(E::ExposureProgramEnum(8)), QStringLiteral("Landscape"));
    // The number keeps its sign in the text; a conversion to unsigned on the way would show up
    // here.
    EXPECT_EQ(E::exposureProgramText(E::ExposureProgramEnum(-1)), QStringLiteral("Invalid (-1)"));
    EXPECT_EQ(E::meteringModeText(E::MeteringModeEnum(5)), QStringLiteral("Multi-segment"));
    EXPECT_EQ(E::resolutionUnitText(E::ResolutionUnit(3)), QStringLiteral("px/cm"));
    EXPECT_EQ(E::sceneCaptureText(E::SceneCaptureEnum(3)), QStringLiteral("NightScene"));
    EXPECT_EQ(E::cfaColorText(E::CFAColorEnum(7)), QStringLiteral("Invalid (7)"));
}

TEST(KsMeta_exifTest, FlashCodes)
{
    // The code packs the fields into bits: fired counts 1, the return status 2 times its value,
    // the mode 8 times, function 32 and red-eye 64. Fired with return 3, mode 3 and red-eye gives
    // 1 + 6 + 24 + 64 = 95, which is 0x5F.
    const struct {
        KsMeta_exif::FlashInfo f;
        unsigned code;
        // Texts exist for particular whole codes, not for each bit. Return status 2 without a
        // fired flash gives code 4, which has no text and is shown as "Unknown (4)".
        const char* text;
    } cases[] = {
        {flash(false, 0, 0, false, false), 0, "No Flash"},
        {flash(true, 3, 0, false, false), 7, "Fired, Return detected"},
        {flash(false, 0, 2, false, false), 16, "Off, Did not fire"},
        {flash(false, 0, 0, true, false), 32, "No flash function"},
        {flash(true, 0, 3, false, true), 89, "Auto, Fired, Red-eye reduction"},
        {flash(true, 3, 3, false, true), 0x5F, "Auto, Fired, Red-eye reduction, Return detected"},
        {flash(false, 2, 0, false, false), 4, "Unknown (4)"},
        {flash(true, 0, 3, true, true), 121, "Unknown (121)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(E::flashCode(c.f), c.code);
        EXPECT_EQ(E::flashText(c.f), QLatin1String(c.text));
    }
}

TEST(KsMeta_exifTest, IsoAndExposureTimeTexts)
{
    EXPECT_EQ(E::isoText(E::ISOInfo(100, 0, 0)), QStringLiteral("100"));
    EXPECT_EQ(E::isoText(E::ISOInfo(100, 200, 0)), QStringLiteral("100 (200)"));
    // The third speed is shown in its place, so an unset second one has to appear as 0. In the
    // lines above, zeros at the end are dropped.
    EXPECT_EQ(E::isoText(E::ISOInfo(100, 0, 400)), QStringLiteral("100 (0 400)"));
    // Up to a quarter of a second the text is a fraction, 1/0.004 = 250, and above that a decimal
    // with one digit, so 0.251 already reads 0.3. Zero and negative times also take the decimal
    // form, which avoids dividing by zero. For 1e-30 the reciprocal is far beyond an int, and the
    // denominator stops at 2147483647.
    const struct {
        float t;
        const char* text;
    } cases[] = {
        {0.004f, "1/250 sec"}, {0.25f, "1/4 sec"},  {0.251f, "0.3 sec"}, {0.3f, "0.3 sec"},
        {2.0f, "2.0 sec"},     {0.0f, "0.0 sec"},   {-1.0f, "-1.0 sec"}, {1e-30f, "1/2147483647 sec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(E::exposureTimeText(c.t), QLatin1String(c.text)) << c.t;
    // For NaN just the unit is fixed, and the call must return normally; the number part is left
    // open.
    EXPECT_TRUE(E::exposureTimeText(std::nanf("")).endsWith(QStringLiteral(" sec")));
}

TEST(KsMeta_exifTest, ReportRows)
{
    KsMeta_exif empty;
    // No set item means no text at all, not a heading on its own.
    EXPECT_EQ(empty.reportRows(), QString());

    KsMeta_exif gammaOnly;
    // Gamma has a report row although the round trip below shows that it is never written to XMP.
    gammaOnly.Gamma.set(2.2f, 1);
    EXPECT_EQ(gammaOnly.reportRows(), ksReportHeadingRow(QStringLiteral("EXIF")) + ksReportRow(QStringLiteral("Gamma"), 2.2f));

    const struct {
        // Sets the items for one case. Lambdas without captures convert to a plain function
        // pointer, so each row carries its own setup and may set a unit next to the value.
        void (*fill)(KsMeta_exif&);
        // The label must match exactly. Cases that also set FocalPlaneResolutionUnit still expect
        // a single row, because the unit appears as a suffix of the resolution: 3 gives px/cm, 1
        // or no unit gives nothing, and 4 gives "Invalid (4)".
        const char* label;
        // Shutter speed and aperture are stored as powers of two: 8 means 2^-8 = 1/256 sec,
        // aperture 5 means 2^(5/2) = 5.66, shown as 5.7, and aperture 0 means 1.0. A version of
        // four digits such as "0221" is shown as 2.21, while "221" and "2.21" pass unchanged.
        // Focal length is rounded to whole millimetres, so 23.6 becomes 24.
        const char* value;
    } cases[] = {
        {[](KsMeta_exif& e) { e.ShutterSpeedValue.set(8, 1); }, "Shutter speed", "1/256 sec"},
        {[](KsMeta_exif& e) { e.ShutterSpeedValue.set(120, 1); }, "Shutter speed", "0.0 sec"},
        {[](KsMeta_exif& e) { e.ApertureValue.set(5, 1); }, "Aperture", "5.7"},
        {[](KsMeta_exif& e) { e.ApertureValue.set(0, 1); }, "Aperture", "1.0"},
        {[](KsMeta_exif& e) { e.MaxApertureValue.set(3, 1); }, "Max aperture", "2.8"},
        {[](KsMeta_exif& e) { e.FocalPlaneXResolution.set(3200, 1); e.FocalPlaneResolutionUnit.set(E::ResolutionUnit(3), 1); }, "Sensor X resolution", "3200 px/cm"},
        {[](KsMeta_exif& e) { e.FocalPlaneXResolution.set(3200, 1); e.FocalPlaneResolutionUnit.set(E::ResolutionUnit(1), 1); }, "Sensor X resolution", "3200"},
        {[](KsMeta_exif& e) { e.FocalPlaneYResolution.set(3200, 1); }, "Sensor Y resolution", "3200"},
        {[](KsMeta_exif& e) { e.FocalPlaneXResolution.set(3200, 1); e.FocalPlaneResolutionUnit.set(E::ResolutionUnit(4), 1); }, "Sensor X resolution", "3200 Invalid (4)"},
        {[](KsMeta_exif& e) { e.SubjectDistance.set(0, 1); }, "Subject distance", "Unknown"},
        {[](KsMeta_exif& e) { e.SubjectDistance.set(2.5f, 1); }, "Subject distance", "2.5 m"},
        {[](KsMeta_exif& e) { e.SubjectDistance.set(1234567, 1); }, "Subject distance", "1.23457e+06 m"},
        {[](KsMeta_exif& e) { e.ExifVersion.set(QStringLiteral("0221"), 1); }, "EXIF version", "2.21"},
        {[](KsMeta_exif& e) { e.ExifVersion.set(QStringLiteral("221"), 1); }, "EXIF version", "221"},
        {[](KsMeta_exif& e) { e.ExifVersion.set(QStringLiteral("2.21"), 1); }, "EXIF version", "2.21"},
        {[](KsMeta_exif& e) { e.GainControl.set(E::GainControlEnum(2), 1); }, "GainControl", "High gain up"},
        {[](KsMeta_exif& e) { e.FocalLength.set(23.6f, 1); }, "Focal length", "24mm"},
        {[](KsMeta_exif& e) { e.PixelXDimension.set(6000, 1); }, "Image width", "6000 px"},
        {[](KsMeta_exif& e) { e.CFAPattern.set({}, 1); }, "Sensor pattern", "[...]"},
        {[](KsMeta_exif& e) { e.ImageUniqueID.set(QStringLiteral("<b>&"), 1); }, "Image ID", "<b>&"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case needs a fresh object, since the complete report is compared and an item left
        // from the previous case would add a row.
        KsMeta_exif e;
        c.fill(e);
        EXPECT_EQ(e.reportRows(), ksReportHeadingRow(QStringLiteral("EXIF")) + row(c.label, QLatin1String(c.value)));
    }
    // Values from a file reach a rich-text view only escaped.
    KsMeta_exif hostile;
    // The "<b>&" case above builds its expectation with ksReportRow and so can't tell whether
    // anything was escaped. Here the raw tag is looked for in the output itself.
    hostile.ImageUniqueID.set(QStringLiteral("<script>"), 1);
    EXPECT_FALSE(hostile.reportRows().contains(QStringLiteral("<script>")));

    KsMeta_exif dates;
    KsDate d;
    d.setDate(2012, 5, 1);
    d.setTime(10, 0, 0);
    dates.DateTimeOriginal.set(d, 1);
    dates.DateTimeDigitized.set(d, 1);
    // The digitized date comes first although it was set last. Both labels end in a space, and the
    // comparison includes it.
    EXPECT_EQ(dates.reportRows(), ksReportHeadingRow(QStringLiteral("EXIF")) + ksReportRow(QStringLiteral("Date/time digitized "), d)
                                      + ksReportRow(QStringLiteral("Date/time original "), d));
}

TEST(KsMeta_exifTest, XmpRoundTripEveryProperty)
{
    KsMeta_exif s;
    KsDate d;
    d.setDate(2019, 7, 4);
    // Half a second and a time zone are included because they are the parts of a date most easily
    // lost in text; both dates carry this value.
    d.setTime(15, 30, 12.5f);
    d.setZone(1, 2, 0, KsDate::ZonePresent);
    KsLangAlt comment;
    comment.append(KsLangAlt::defaultLanguage(), QStringLiteral("Caf\u00e9"));
    KsMeta_exif::CFAPatternInfo cfa;
    cfa.rows = 2;
    cfa.columns = 2;
    // Holds rows times columns entries, here 2 * 2 = 4.
    cfa.values = {E::CFAColorEnum(0), E::CFAColorEnum(1), E::CFAColorEnum(1), E::CFAColorEnum(2)};
    KsMeta_exif::DeviceSettings dev;
    dev.columns = 1;
    dev.rows = 2;
    dev.settings = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    KsMeta_exif::OECFInfo oecf;
    // There is one name per column and one value per cell, so 2 columns and 1 row need two names
    // and two values. The same struct serves OECF and SpatialFrequencyResponse.
    oecf.columns = 2;
    oecf.rows = 1;
    oecf.names = QStringList{QStringLiteral("x"), QStringLiteral("y")};
    oecf.values = {0.5f, 2.0f};

    s.ApertureValue.set(5.0f, 1);
    s.BrightnessValue.set(-1.5f, 1);
    s.CFAPattern.set(cfa, 1);
    s.ColorSpace.set(E::ColorSpaceEnum(0xFFFF), 1);
    // The final 0 is a real entry of the list and must come back; the reader may not treat it as
    // an end mark.
    s.ComponentsConfiguration.set({1, 2, 3, 0}, 1);
    s.CompressedBitsPerPixel.set(4, 1);
    s.Contrast.set(E::ContrastEnum(2), 1);
    s.CustomRendered.set(E::CustomRenderedEnum(1), 1);
    s.DateTimeDigitized.set(d, 1);
    s.DateTimeOriginal.set(d, 1);
    s.DeviceSettingsDescription.set(dev, 1);
    s.DigitalZoomRatio.set(1.5f, 1);
    s.ExifVersion.set(QStringLiteral("0230"), 1);
    s.ExposureBiasValue.set(-0.5f, 1);
    s.ExposureIndex.set(200, 1);
    s.ExposureMode.set(E::ExposureModeEnum(1), 1);
    s.ExposureProgram.set(E::ExposureProgramEnum(3), 1);
    s.ExposureTime.set(0.004f, 1);
    s.FileSource.set(3, 1);
    s.Flash.set(flash(true, 3, 3, false, true), 1);
    s.FlashEnergy.set(12.5f, 1);
    s.FlashpixVersion.set(QStringLiteral("0100"), 1);
    s.FNumber.set(2.8f, 1);
    s.FocalLength.set(50, 1);
    s.FocalLengthIn35mmFilm.set(75, 1);
    s.FocalPlaneResolutionUnit.set(E::ResolutionUnit(3), 1);
    s.FocalPlaneXResolution.set(3200, 1);
    s.FocalPlaneYResolution.set(3100, 1);
    s.GainControl.set(E::GainControlEnum(1), 1);
    s.ImageUniqueID.set(QStringLiteral("ABC"), 1);
    // The zero in the middle must survive, otherwise 400 would come back as the second speed
    // instead of the third.
    s.ISOSpeedRatings.set(E::ISOInfo(100, 0, 400), 1);
    s.LightSource.set(E::LightSourceEnum(21), 1);
    s.MaxApertureValue.set(3, 1);
    s.MeteringMode.set(E::MeteringModeEnum(5), 1);
    s.OECF.set(oecf, 1);
    s.PixelXDimension.set(6000, 1);
    s.PixelYDimension.set(4000, 1);
    s.RelatedSoundFile.set(QStringLiteral("S.WAV"), 1);
    s.Saturation.set(E::SaturationEnum(1), 1);
    s.SceneCaptureType.set(E::SceneCaptureEnum(3), 1);
    s.SceneType.set(1, 1);
    s.SensingMethod.set(E::SensingMethodEnum(2), 1);
    s.Sharpness.set(E::SharpnessEnum(2), 1);
    s.ShutterSpeedValue.set(8, 1);
    s.SpatialFrequencyResponse.set(oecf, 1);
    s.SpectralSensitivity.set(QStringLiteral("ss"), 1);
    s.SubjectArea.set({10, 20, 30}, 1);
    s.SubjectDistance.set(2.5f, 1);
    s.SubjectDistanceRange.set(E::SubjectDistanceEnum(3), 1);
    s.SubjectLocation.set({5, 6}, 1);
    s.UserComment.set(comment, 1);
    s.WhiteBalance.set(E::WhiteBalanceEnum(1), 1);
    // These two are set on purpose although they have no XMP property; the checks after writeXmp
    // expect no trace of them.
    s.Gamma.set(2.2f, 1);
    s.InteroperabilityIndex.set(QStringLiteral("R98"), 1);

    KsXMP x;
    s.writeXmp(x);
    EXPECT_FALSE(x.hasProperty(NS, "Gamma"));
    EXPECT_FALSE(x.hasProperty(NS, "InteroperabilityIndex"));
    KsXMP reparsed;
    // A second object parses the text, so what is read below can't come from anything held in x.
    reparsed.parse(x.serialize(true));
    KsMeta_exif r;
    r.readXmp(reparsed, 0);
    // The loops below use fixed indices, so a different count stops the test here before item is
    // called with one out of range. Adding an item means revising this number and both ranges.
    ASSERT_EQ(r.itemCount(), 56);
    // The 52 items with an XMP property come first in the item order, and each was set above; an
    // index that fails points at a property that is not written or not read.
    for (int i = 0; i < 52; ++i)
        EXPECT_TRUE(r.item(i)->isSet()) << "item " << i;
    // The last four have no property, so reading must leave them unset.
    for (int i = 52; i < 56; ++i)
        EXPECT_FALSE(r.item(i)->isSet()) << "item " << i;
    EXPECT_EQ(r.CFAPattern.value, cfa);
    EXPECT_EQ(r.DeviceSettingsDescription.value, dev);
    EXPECT_EQ(r.OECF.value, oecf);
    EXPECT_EQ(r.SpatialFrequencyResponse.value, oecf);
    EXPECT_EQ(r.Flash.value, s.Flash.value);
    EXPECT_EQ(r.ISOSpeedRatings.value, E::ISOInfo(100, 0, 400));
    EXPECT_EQ(r.UserComment.value, comment);
    // Compared as text, which covers date, time, fraction and zone in one check.
    EXPECT_EQ(r.DateTimeOriginal.value.toString(QLatin1Char('T')), d.toString(QLatin1Char('T')));
    EXPECT_EQ(r.ComponentsConfiguration.value, (QList<int>{1, 2, 3, 0}));
    EXPECT_EQ(r.SubjectLocation.value, (QList<int>{5, 6}));
    EXPECT_EQ(r.ColorSpace.value, 0xFFFF);
    EXPECT_EQ(r.ExifVersion.value, QStringLiteral("0230"));
    // Float values have passed through text, so they may differ in the last bits; integers,
    // strings and structs are compared exactly.
    EXPECT_FLOAT_EQ(r.ExposureTime.value, 0.004f);
    EXPECT_FLOAT_EQ(r.FNumber.value, 2.8f);
    EXPECT_FLOAT_EQ(r.BrightnessValue.value, -1.5f);
    EXPECT_FLOAT_EQ(r.FocalPlaneYResolution.value, 3100);
    EXPECT_EQ(r.LightSource.value, 21);

    // A schema with nothing set deletes all 52 properties.
    KsMeta_exif none;
    // Writing into the packet that still holds everything is what makes the deletion visible. The
    // namespace disappears because nothing else was stored in it.
    none.writeXmp(reparsed);
    EXPECT_FALSE(reparsed.hasNamespace(NS));
}

TEST(KsMeta_exifTest, ReadPriorities)
{
    KsXMP x;
    // Covers several notations at once: a fraction, a date without a zone, a list with one entry,
    // and a struct given as an attribute on an empty element with just one of its fields.
    x.parse(packet("<exif:FNumber>28/10</exif:FNumber>"
                   "<exif:DateTimeOriginal>2012-05-01T10:00:00</exif:DateTimeOriginal>"
                   "<exif:ISOSpeedRatings><rdf:Seq><rdf:li>6400</rdf:li></rdf:Seq></exif:ISOSpeedRatings>"
                   "<exif:Flash exif:Fired=\"True\"/>"));
    KsMeta_exif fresh;
    fresh.readXmp(x, 0);
    EXPECT_FLOAT_EQ(fresh.FNumber.value, 2.8f);
    EXPECT_EQ(fresh.FNumber.priority(), 0);
    // The date is read at priority 1 where FNumber gets 0, so it would replace a date that was
    // also set at 1.
    EXPECT_EQ(fresh.DateTimeOriginal.priority(), 1);
    // Fields missing from the struct count as false or 0.
    EXPECT_EQ(fresh.Flash.value, flash(true, 0, 0, false, false));

    KsMeta_exif fromFile;
    fromFile.FNumber.set(4.0f, 1);
    fromFile.ISOSpeedRatings.set(E::ISOInfo(200, 0, 0), 1);
    // An invalid date set at 2 still wins over the packet's valid one at 1: what decides is the
    // priority, not whether the value is usable.
    fromFile.DateTimeOriginal.set(KsDate(), 2);
    fromFile.readXmp(x, 0);
    EXPECT_EQ(fromFile.FNumber.value, 4.0f);
    // A speed of 6400 from the packet does not replace the 200 held at priority 1. The table below
    // shows that 102400 does.
    EXPECT_EQ(fromFile.ISOSpeedRatings.value.speed1, 200);
    EXPECT_FALSE(fromFile.DateTimeOriginal.value.isValid());

    // Each row gives the list in the packet and the speed and priority that must be held
    // afterwards, starting from 200 at priority 1. The large value 102400 arrives at 2 and wins;
    // an empty list and a list of ordinary speeds leave both the value and its priority alone.
    const struct {
        const char* items;
        bool taken;
        KsMeta_exif::ISOInfo iso;
        int priority;
    } isoCases[] = {
        {"<rdf:li>102400</rdf:li>", true, E::ISOInfo(102400, 0, 0), 2},
        {"", false, E::ISOInfo(200, 0, 0), 1},
        {"<rdf:li>100</rdf:li><rdf:li>200</rdf:li><rdf:li>400</rdf:li><rdf:li>800</rdf:li>", false, E::ISOInfo(200, 0, 0), 1},
    };
    for (const auto& c : isoCases) {
        SCOPED_TRACE(c.items);
        KsXMP iso;
        // The joined bytes are a temporary that lives until the end of this statement, and packet
        // returns its own array, so the pointer is not used after they are gone.
        iso.parse(packet((QByteArray("<exif:ISOSpeedRatings><rdf:Seq>") + c.items + "</rdf:Seq></exif:ISOSpeedRatings>").constData()));
        KsMeta_exif held;
        held.ISOSpeedRatings.set(E::ISOInfo(200, 0, 0), 1);
        held.readXmp(iso, 0);
        EXPECT_EQ(held.ISOSpeedRatings.value, c.iso);
        EXPECT_EQ(held.ISOSpeedRatings.priority(), c.priority);
        KsMeta_exif empty;
        empty.readXmp(iso, 0);
        // The four-entry list lost against the held value, but an object without one takes it: the
        // first three speeds are kept and 800 is dropped, as ISOInfo has three places.
        if (QByteArray(c.items).count("<rdf:li>") == 4) {
            EXPECT_EQ(empty.ISOSpeedRatings.value, E::ISOInfo(100, 200, 400));
        }
    }

    KsMeta_exif zero;
    // An item that is set to all zeros is still written, as a list with the single entry 0, so it
    // doesn't look like an unset one.
    zero.ISOSpeedRatings.set(E::ISOInfo(0, 0, 0), 1);
    KsXMP out;
    zero.writeXmp(out);
    QList<int> written;
    ASSERT_TRUE(out.getIntArray(NS, "ISOSpeedRatings", written));
    EXPECT_EQ(written, QList<int>{0});
}

// Other programs spell the struct as the XMP standard does; both are read,
// and the name this program has always written is the one written.
TEST(KsMeta_exifTest, DeviceSettingsBothSpellings)
{
    // The two names differ by the s in "Settings"; both must end up in the same item.
    for (const char* name : {"DeviceSettingDescription", "DeviceSettingsDescription"}) {
        SCOPED_TRACE(name);
        KsXMP x;
        // Rows is left out on purpose: a struct with some of its fields still counts as set.
        x.setIntField(NS, name, "Columns", 3);
        x.setStringArrayField(NS, name, "Settings", KsXMP::Seq, QStringList{QStringLiteral("v")});
        KsMeta_exif e;
        e.readXmp(x, 0);
        ASSERT_TRUE(e.DeviceSettingsDescription.isSet());
        EXPECT_EQ(e.DeviceSettingsDescription.value.columns, 3);
        EXPECT_EQ(e.DeviceSettingsDescription.value.settings, QStringList{QStringLiteral("v")});
        KsXMP out;
        e.writeXmp(out);
        // Writes to an empty packet, so a property found there comes from this call and not from
        // the input.
        EXPECT_TRUE(out.hasProperty(NS, "DeviceSettingsDescription"));
        EXPECT_FALSE(out.hasProperty(NS, "DeviceSettingDescription"));
    }
}
