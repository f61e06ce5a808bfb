/*
 * Moves the GPS properties between an XMP packet and typed items, and turns them into report rows.
 * readXmp fills the items, passing a priority with each value; writeXmp puts the items back under
 * the same namespace; reportRows formats those that are set. One-character codes and coordinates
 * have their own text forms here, and codeText, coordToXmpText and coordFromXmpText hold the two
 * directions together, so a change to one side needs the matching change on the other. Plain
 * strings, integers, floats and dates go through the shared KsMetaXmpIo helpers.
 */
#include "formats/metadata/KsMeta_gps.h"

#include "formats/metadata/KsMetaXmpIo.h"
#include "formats/metadata/KsReportRows.h"
#include "numerics/KsXmpToolkit.h"

#include <cmath>

using namespace KsMetaXmpIo;

namespace {

const char* const NS = kXmpNsExif;

// A real number; other programs write the standard's rational form
// ("102/1"), which the plain number reader refuses.
void readReal(const KsXMP& x, const char* name, KsItem<float>& item, int priority)
{
    double v = 0;
    // The rational form is tried only after the plain number fails. If neither reads, the item is
    // not touched and keeps what an earlier source gave it.
    if (x.getFloat(NS, name, v) || x.getRational(NS, name, v))
        item.set(float(v), priority);
}

// Reads a code stored as text, of which only the first character counts: "T" becomes 84. Missing
// or empty text leaves the item alone.
template <typename T>
void readCode(const KsXMP& x, const char* name, KsItem<T>& item, int priority)
{
    QString text;
    if (!x.getString(NS, name, text) || text.isEmpty())
        return;
    const ushort c = text.at(0).unicode();
    // Characters above 255 become 0, since a code is one byte. The int8_t step makes bytes from
    // 128 up negative, for example 233 becomes -23; codeText casts back to uint8_t and so recovers
    // 233.
    item.set(T(c > 255 ? 0 : int(int8_t(uint8_t(c)))), priority);
}

// An unset item deletes its property, so a value already in the packet does not outlive the item
// it belonged to. writeCoord follows the same rule.
template <typename T>
void writeCode(KsXMP& x, const char* name, const KsItem<T>& item)
{
    if (item.isSet())
        x.setString(NS, name, KsMeta_gps::codeText(int(item.value)));
    else
        x.deleteProperty(NS, name);
}

void readCoord(const KsXMP& x, const char* name, KsItem<KsMeta_gps::GPSCoord>& item, int priority)
{
    QString text;
    // coordFromXmpText has no failure result, so the presence of the property alone decides
    // whether the item is set.
    if (x.getString(NS, name, text))
        item.set(KsMeta_gps::coordFromXmpText(text), priority);
}

void writeCoord(KsXMP& x, const char* name, const KsItem<KsMeta_gps::GPSCoord>& item)
{
    if (item.isSet())
        x.setString(NS, name, KsMeta_gps::coordToXmpText(item.value));
    else
        x.deleteProperty(NS, name);
}

// Whole degrees and the minutes text with the given decimals. Both come
// from the double value, and minutes that round up to 60 carry into the
// degrees, so 51.99999999 never shows as 52 degrees and negative minutes.
void splitDegrees(double degrees, int decimals, double& whole, QString& minutes)
{
    // Infinity or NaN would run through the subtraction below and end up as "nan" in the text, so
    // such a value is shown as zero degrees.
    if (!std::isfinite(degrees))
        degrees = 0.0;
    whole = std::trunc(degrees);
    // The sign stays with the whole degrees; the minutes are made positive.
    const double m = std::fabs(degrees - whole) * 60.0;
    minutes = QString::number(m, 'f', decimals);
    // The test is on the rounded text, because rounding is what can produce 60. For 51.99999999
    // the minutes are 59.9999994: four decimals give "60.0000", which carries to 52 and "0.0000",
    // while six decimals give "59.999999" and no carry.
    if (minutes.toDouble() >= 60.0) {
        // The carry moves away from zero, so -10.99999999 with four decimals becomes -11 and not
        // -9.
        whole += degrees < 0 ? -1.0 : 1.0;
        minutes = QString::number(0.0, 'f', decimals);
    }
}

// Accepts ASCII digits only, because digitRun subtracts '0' from the character. The caller must
// check that pos lies inside the text.
bool isDigitAt(const QString& text, int pos)
{
    const ushort c = text.at(pos).unicode();
    return c >= '0' && c <= '9';
}

// Reads digits from pos on and leaves pos at the first character that is not one, which is where
// the caller continues. No digits give 0 with pos unchanged. Summing in a double keeps a very long
// run from overflowing an integer.
double digitRun(const QString& text, int& pos)
{
    double v = 0.0;
    for (; pos < text.size() && isDigitAt(text, pos); ++pos)
        v = v * 10.0 + double(text.at(pos).unicode() - '0');
    return v;
}

// Lower-case letters count too; coordFromXmpText stores the upper-case form.
bool isHemisphere(QChar c)
{
    const QChar u = c.toUpper();
    return u == QLatin1Char('N') || u == QLatin1Char('S') || u == QLatin1Char('E') || u == QLatin1Char('W');
}

QString number(float v)
{
    // Six significant digits hide the noise of widening a float: 0.1f prints as "0.1", and
    // 1234.567 as "1234.57".
    return QString::number(double(v), 'g', 6);
}

} // namespace

KsMeta_gps::KsMeta_gps() : KsMetaBase(QStringLiteral("gps"))
{
    // The list type is spelled out because the items are of different KsItem types and share only
    // the base pointer. A new item has to be added here as well as in readXmp, writeXmp and
    // reportRows.
    for (KsItemBase* i : std::initializer_list<KsItemBase*>{
             &GPSAltitude, &GPSAltitudeRef, &GPSAreaInformation, &GPSDestBearing, &GPSDestBearingRef,
             &GPSDestDistance, &GPSDestDistanceRef, &GPSDestLatitude, &GPSDestLongitude, &GPSDifferential,
             &GPSDOP, &GPSImgDirection, &GPSImgDirectionRef, &GPSLatitude, &GPSLongitude, &GPSMapDatum,
             &GPSMeasureMode, &GPSProcessingMethod, &GPSSatellites, &GPSSpeed, &GPSSpeedRef, &GPSStatus,
             &GPSTimeStamp, &GPSTrack, &GPSTrackRef, &GPSVersion})
        addItem(i);
}

KsMeta_gps::~KsMeta_gps() = default;

// Position, altitude and time of a packet (priority 2) replace those of
// the file's GPS directory (priority 1); every other packet value only
// fills a gap (priority 0).
void KsMeta_gps::readXmp(const KsXMP& x, int)
{
    readReal(x, "GPSAltitude", GPSAltitude, 2);
    readInt(x, NS, "GPSAltitudeRef", GPSAltitudeRef, 2);
    readString(x, NS, "GPSAreaInformation", GPSAreaInformation, 0);
    readReal(x, "GPSDestBearing", GPSDestBearing, 0);
    readCode(x, "GPSDestBearingRef", GPSDestBearingRef, 0);
    readReal(x, "GPSDestDistance", GPSDestDistance, 0);
    readCode(x, "GPSDestDistanceRef", GPSDestDistanceRef, 0);
    readCoord(x, "GPSDestLatitude", GPSDestLatitude, 0);
    readCoord(x, "GPSDestLongitude", GPSDestLongitude, 0);
    // Read as a number, whereas GPSMeasureMode below is read as a character. differentialText and
    // measureModeText depend on this difference.
    readInt(x, NS, "GPSDifferential", GPSDifferential, 0);
    readReal(x, "GPSDOP", GPSDOP, 0);
    readReal(x, "GPSImgDirection", GPSImgDirection, 0);
    readCode(x, "GPSImgDirectionRef", GPSImgDirectionRef, 0);
    readCoord(x, "GPSLatitude", GPSLatitude, 2);
    readCoord(x, "GPSLongitude", GPSLongitude, 2);
    readString(x, NS, "GPSMapDatum", GPSMapDatum, 0);
    readCode(x, "GPSMeasureMode", GPSMeasureMode, 0);
    readString(x, NS, "GPSProcessingMethod", GPSProcessingMethod, 0);
    readString(x, NS, "GPSSatellites", GPSSatellites, 0);
    readReal(x, "GPSSpeed", GPSSpeed, 0);
    readCode(x, "GPSSpeedRef", GPSSpeedRef, 0);
    readCode(x, "GPSStatus", GPSStatus, 0);
    readDate(x, NS, "GPSTimeStamp", GPSTimeStamp, 2);
    readReal(x, "GPSTrack", GPSTrack, 0);
    readCode(x, "GPSTrackRef", GPSTrackRef, 0);
    // Other programs write the standard's name.
    if (x.hasProperty(NS, "GPSVersion"))
        readString(x, NS, "GPSVersion", GPSVersion, 0);
    else
        readString(x, NS, "GPSVersionID", GPSVersion, 0);
}

void KsMeta_gps::writeXmp(KsXMP& x)
{
    writeFloat(x, NS, "GPSAltitude", GPSAltitude);
    writeInt(x, NS, "GPSAltitudeRef", GPSAltitudeRef);
    writeString(x, NS, "GPSAreaInformation", GPSAreaInformation);
    writeFloat(x, NS, "GPSDestBearing", GPSDestBearing);
    writeCode(x, "GPSDestBearingRef", GPSDestBearingRef);
    // The one real-valued item written as a rational; readReal accepts that form through its
    // second attempt.
    writeRational(x, NS, "GPSDestDistance", GPSDestDistance);
    writeCode(x, "GPSDestDistanceRef", GPSDestDistanceRef);
    writeCoord(x, "GPSDestLatitude", GPSDestLatitude);
    writeCoord(x, "GPSDestLongitude", GPSDestLongitude);
    writeInt(x, NS, "GPSDifferential", GPSDifferential);
    writeFloat(x, NS, "GPSDOP", GPSDOP);
    writeFloat(x, NS, "GPSImgDirection", GPSImgDirection);
    writeCode(x, "GPSImgDirectionRef", GPSImgDirectionRef);
    writeCoord(x, "GPSLatitude", GPSLatitude);
    writeCoord(x, "GPSLongitude", GPSLongitude);
    writeString(x, NS, "GPSMapDatum", GPSMapDatum);
    writeCode(x, "GPSMeasureMode", GPSMeasureMode);
    writeString(x, NS, "GPSProcessingMethod", GPSProcessingMethod);
    writeString(x, NS, "GPSSatellites", GPSSatellites);
    writeFloat(x, NS, "GPSSpeed", GPSSpeed);
    writeCode(x, "GPSSpeedRef", GPSSpeedRef);
    writeCode(x, "GPSStatus", GPSStatus);
    writeDate(x, NS, "GPSTimeStamp", GPSTimeStamp);
    writeFloat(x, NS, "GPSTrack", GPSTrack);
    writeCode(x, "GPSTrackRef", GPSTrackRef);
    // Written under this name whichever of the two names it was read from. readXmp looks for this
    // name first, so it takes precedence over a GPSVersionID in the same packet.
    writeString(x, NS, "GPSVersion", GPSVersion);
}

QString KsMeta_gps::codeText(int code)
{
    return QString(QChar(ushort(uint8_t(code))));
}

// Gives the D,M.mmR form that coordFromXmpText reads: 51.5 with ref N becomes "51,30.000000N". Six
// decimals of a minute resolve about 0.00000002 degrees.
QString KsMeta_gps::coordToXmpText(const GPSCoord& c)
{
    double whole = 0;
    QString minutes;
    splitDegrees(c.degrees, 6, whole, minutes);
    // The three-argument arg() replaces all markers in one pass, so the inserted texts are not
    // themselves searched for markers.
    return QStringLiteral("%1,%2%3").arg(QString::number(whole, 'f', 0), minutes, QString(QChar::fromLatin1(c.ref)));
}

// The report form puts the hemisphere first and keeps four decimals: 51.5 with ref N becomes "N 51
// 30.0000".
QString KsMeta_gps::coordText(const GPSCoord& c)
{
    double whole = 0;
    QString minutes;
    splitDegrees(c.degrees, 4, whole, minutes);
    return QStringLiteral("%1 %2 %3").arg(QString(QChar::fromLatin1(c.ref)), QString::number(whole, 'g', 6), minutes);
}

// D,M.mmR or D,M,SR. A hemisphere letter right after the minutes ("51,30S")
// is taken as the hemisphere, not skipped as a separator.
KsMeta_gps::GPSCoord KsMeta_gps::coordFromXmpText(const QString& text)
{
    GPSCoord c;
    int pos = 0;
    const double degrees = digitRun(text, pos);
    c.degrees = degrees;
    // Without a comma the whole degrees are the result, and ref keeps its initial value. Empty
    // text ends here too, with 0 degrees.
    if (pos >= text.size() || text.at(pos) != QLatin1Char(','))
        return c;
    ++pos;
    const double minutes = digitRun(text, pos);
    c.degrees = degrees + minutes / 60.0;
    if (pos >= text.size())
        return c;
    double extra = 0.0;
    if (text.at(pos) == QLatin1Char('.')) {
        ++pos;
        // Each further digit weighs a tenth of the one before. For "51,30.5N" the fraction is 0.5
        // minutes, so the result is 51 + 30/60 + 0.5/60, about 51.50833.
        const double step = double(0.1f);
        double weight = step;
        double fraction = 0.0;
        for (; pos < text.size() && isDigitAt(text, pos); ++pos, weight *= step)
            fraction += double(text.at(pos).unicode() - '0') * weight;
        extra = fraction / 60.0;
    } else if (!isHemisphere(text.at(pos))) {
        // Whatever single character stands here is skipped as the separator before the seconds.
        // "51,30,36N" gives 51 + 30/60 + 36/3600 = 51.51.
        ++pos;
        extra = digitRun(text, pos) / 3600.0;
    }
    c.degrees = degrees + minutes / 60.0 + extra;
    // The letter counts only directly after the last number read; otherwise ref keeps its initial
    // value.
    if (pos < text.size() && isHemisphere(text.at(pos)))
        c.ref = text.at(pos).toUpper().toLatin1();
    return c;
}

QString KsMeta_gps::altitudeRefText(AltitudeEnum v)
{
    switch (v) {
    case 0: return tr("Above sea level");
    case 1: return tr("Below sea level");
    default: return tr("Unknown (%1)").arg(uint32_t(v));
    }
}

// Serves the destination bearing, the image direction and the track. The cases are character codes
// as readCode stores them, so an unlisted 'X' shows as "Unknown (88)".
QString KsMeta_gps::directionText(DirectionEnum v)
{
    switch (v) {
    case 'T': return tr("True north");
    case 'M': return tr("Magnetic north");
    default: return tr("Unknown (%1)").arg(uint32_t(v));
    }
}

QString KsMeta_gps::distanceUnitText(DistanceUnit v)
{
    switch (v) {
    case 'K': return tr("km");
    case 'M': return tr("miles");
    case 'N': return tr("knots");
    default: return tr("Unknown (%1)").arg(uint32_t(v));
    }
}

QString KsMeta_gps::differentialText(DifferentialEnum v)
{
    switch (v) {
    case 0: return tr("Uncorrected");
    case 1: return tr("Corrected");
    default: return tr("Unknown (%1)").arg(uint32_t(v));
    }
}

QString KsMeta_gps::measureModeText(MeasureModeEnum v)
{
    // The cases are the characters '2' and '3', stored as 50 and 51. A plain number 2 would fall
    // to the default.
    switch (v) {
    case '2': return tr("Two dimensional");
    case '3': return tr("Three dimensional");
    default: return tr("Unknown (%1)").arg(uint32_t(v));
    }
}

QString KsMeta_gps::statusText(StatusEnum v)
{
    switch (v) {
    case 'A': return tr("Measurement active");
    case 'V': return tr("Measurement void");
    default: return tr("Unknown (%1)").arg(uint32_t(v));
    }
}

// km/hour, miles/hour and knots; "/hour" alone without a unit.
QString KsMeta_gps::speedText() const
{
    // A knot is already a speed, so it takes no "/hour"; the other units come from the distance
    // table and need it.
    if (GPSSpeedRef.isSet() && GPSSpeedRef.value == 'N')
        return distanceUnitText(GPSSpeedRef.value);
    return (GPSSpeedRef.isSet() ? distanceUnitText(GPSSpeedRef.value) : QString()) + QStringLiteral("/hour");
}

QString KsMeta_gps::reportRows() const
{
    QString rows;
    // The value text is built by the caller before isSet is tested, so the formatting functions
    // also run on unset items and must cope with their initial values.
    auto text = [&rows](const char* label, const KsItemBase& item, const QString& value) {
        if (item.isSet())
            rows += ksReportRow(QLatin1String(label), value);
    };
    // A number without its reference is still reported, only with no unit text: the unset
    // reference's value must not pass for a real one.
    auto pair = [&text](const char* label, const KsItem<float>& item, const KsItemBase& ref, const QString& unit) {
        text(label, item, QStringLiteral("%1 %2").arg(number(item.value), ref.isSet() ? unit : QString()));
    };
    pair("Altitude", GPSAltitude, GPSAltitudeRef, altitudeRefText(GPSAltitudeRef.value));
    text("Area information", GPSAreaInformation, GPSAreaInformation.value);
    pair("Dest. bearing", GPSDestBearing, GPSDestBearingRef, directionText(GPSDestBearingRef.value));
    pair("Dest. distance", GPSDestDistance, GPSDestDistanceRef, distanceUnitText(GPSDestDistanceRef.value));
    text("Dest. latitude", GPSDestLatitude, coordText(GPSDestLatitude.value));
    text("Dest. longitude", GPSDestLongitude, coordText(GPSDestLongitude.value));
    text("Differential corr.", GPSDifferential, differentialText(GPSDifferential.value));
    // The number itself goes to ksReportRow here, as the date does for the time stamp below, so
    // neither can use the text helper, which takes a finished string.
    if (GPSDOP.isSet())
        rows += ksReportRow(QStringLiteral("Degree of precision"), GPSDOP.value);
    pair("Image direction", GPSImgDirection, GPSImgDirectionRef, directionText(GPSImgDirectionRef.value));
    text("Latitude", GPSLatitude, coordText(GPSLatitude.value));
    text("Longitude", GPSLongitude, coordText(GPSLongitude.value));
    text("Geodetic data used", GPSMapDatum, GPSMapDatum.value);
    text("Measurement mode", GPSMeasureMode, measureModeText(GPSMeasureMode.value));
    text("Processing method", GPSProcessingMethod, GPSProcessingMethod.value);
    text("Satellites", GPSSatellites, GPSSatellites.value);
    text("Speed", GPSSpeed, QStringLiteral("%1 %2").arg(number(GPSSpeed.value), speedText()));
    text("Status", GPSStatus, statusText(GPSStatus.value));
    if (GPSTimeStamp.isSet())
        rows += ksReportRow(QStringLiteral("Time stamp"), GPSTimeStamp.value);
    pair("Track", GPSTrack, GPSTrackRef, directionText(GPSTrackRef.value));
    text("Version", GPSVersion, GPSVersion.value);
    // The heading is added last, so that a file with no GPS item set yields an empty string and
    // not a lone heading.
    return rows.isEmpty() ? rows : ksReportHeadingRow(QStringLiteral("GPS")) + rows;
}
