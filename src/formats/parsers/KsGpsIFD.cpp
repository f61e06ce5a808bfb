/*
 * Copies GPS tags into the GPS schema through small typed helpers, which leave their item
 * untouched when the tag can't be read or its value is unusable. After the version, read passes
 * the same directory to four readers split by topic. Only the time stamp looks outside the
 * directory: it may borrow the date from capture dates already in the record, so the EXIF
 * directory has to be read first for that to work.
 */
#include "formats/parsers/KsGpsIFD.h"

#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsExifIFD.h"
#include "formats/parsers/KsTiffIFD.h"

#include <cmath>

namespace {

const int P = 1;

bool finiteFloat(const KsTiffIFD& ifd, uint16_t tag, float& value, uint32_t index = 0)
{
    // Infinity and NaN count as a missing value.
    return ifd.getFloat(tag, value, index) && std::isfinite(value);
}

void setFloat(const KsTiffIFD& ifd, uint16_t tag, KsItem<float>& item)
{
    float v = 0;
    if (finiteFloat(ifd, tag, v))
        item.set(v, P);
}

void setText(const KsTiffIFD& ifd, uint16_t tag, KsItem<QString>& item)
{
    QString v;
    if (ifd.getString(tag, v))
        item.set(v, P);
}

// A one-letter ASCII value kept as its character code.
template <typename Enum>
void setLetter(const KsTiffIFD& ifd, uint16_t tag, KsItem<Enum>& item)
{
    QString v;
    // "K" is stored as enum value 75; a first character of 128 or above leaves the item unset.
    if (ifd.getString(tag, v) && v.at(0).unicode() < 128)
        item.set(Enum(int32_t(v.at(0).unicode())), P);
}

template <typename Enum>
void setNumber(const KsTiffIFD& ifd, uint16_t tag, KsItem<Enum>& item)
{
    uint32_t v = 0;
    if (ifd.getUInt(tag, v))
        item.set(Enum(int32_t(v)), P);
}

// Degrees, minutes and seconds (three rationals; writers that store only
// degrees, or degrees and decimal minutes, give fewer) with the letter of
// the reference tag, or the fallback letter when that tag is missing.
void setCoord(const KsTiffIFD& ifd, uint16_t refTag, uint16_t tag, char fallback,
              KsItem<KsMeta_gps::GPSCoord>& item)
{
    const KsTiffEntry* e = ifd.find(tag);
    if (!e || e->count == 0)
        return;
    double degrees = 0.0;
    // 48, 30 and 36 give 48 + 30/60 + 36/3600 = 48.51 degrees, the same as a lone 48.51.
    const double scale[3] = {1.0, 60.0, 3600.0};
    for (uint32_t i = 0; i < 3 && i < e->count; ++i)
        degrees += ifd.valueAt(*e, i) / scale[i];
    // One bad rational spoils the whole sum, so a single test after the loop covers all the parts.
    if (!std::isfinite(degrees))
        return;
    KsMeta_gps::GPSCoord coord;
    coord.degrees = degrees;
    coord.ref = fallback;
    QString ref;
    // The letter is kept in upper case, so "s" gives 'S'; an unreadable or non-ASCII one leaves
    // the fallback in place.
    if (ifd.getString(refTag, ref) && ref.at(0).unicode() < 128)
        coord.ref = char(ref.at(0).toUpper().unicode());
    item.set(coord, P);
}

void setEncodedText(const KsTiffIFD& ifd, uint16_t tag, KsItem<QString>& item)
{
    QByteArray bytes;
    if (!ifd.getBytes(tag, bytes))
        return;
    const QString text = KsExifIFD::encodedText(bytes);
    // A value that decodes to no text leaves the item unset.
    if (!text.isEmpty())
        item.set(text, P);
}

} // namespace

void KsGpsIFD::read(const KsTiffIFD& ifd, KsMetadata& md)
{
    QByteArray version;
    if (ifd.getBytes(0, version) && version.size() == 4) {
        md.gps.GPSVersion.set(QStringLiteral("%1.%2.%3.%4")
                                  .arg(uint8_t(version[0])).arg(uint8_t(version[1]))
                                  .arg(uint8_t(version[2])).arg(uint8_t(version[3])), P);
    }
    readPosition(ifd, md);
    readMotion(ifd, md);
    readFix(ifd, md);
    readTimeStamp(ifd, md);
}

void KsGpsIFD::readPosition(const KsTiffIFD& ifd, KsMetadata& md)
{
    KsMeta_gps& g = md.gps;
    setCoord(ifd, 1, 2, 'N', g.GPSLatitude);
    setCoord(ifd, 3, 4, 'E', g.GPSLongitude);
    setNumber(ifd, 5, g.GPSAltitudeRef);
    setFloat(ifd, 6, g.GPSAltitude);
    setText(ifd, 18, g.GPSMapDatum);
    setCoord(ifd, 19, 20, 'N', g.GPSDestLatitude);
    setCoord(ifd, 21, 22, 'E', g.GPSDestLongitude);
    setLetter(ifd, 23, g.GPSDestBearingRef);
    setFloat(ifd, 24, g.GPSDestBearing);
    setLetter(ifd, 25, g.GPSDestDistanceRef);
    setFloat(ifd, 26, g.GPSDestDistance);
    setEncodedText(ifd, 28, g.GPSAreaInformation);
}

void KsGpsIFD::readMotion(const KsTiffIFD& ifd, KsMetadata& md)
{
    KsMeta_gps& g = md.gps;
    setLetter(ifd, 12, g.GPSSpeedRef);
    setFloat(ifd, 13, g.GPSSpeed);
    setLetter(ifd, 14, g.GPSTrackRef);
    setFloat(ifd, 15, g.GPSTrack);
    setLetter(ifd, 16, g.GPSImgDirectionRef);
    setFloat(ifd, 17, g.GPSImgDirection);
}

void KsGpsIFD::readFix(const KsTiffIFD& ifd, KsMetadata& md)
{
    KsMeta_gps& g = md.gps;
    setText(ifd, 8, g.GPSSatellites);
    setLetter(ifd, 9, g.GPSStatus);
    setLetter(ifd, 10, g.GPSMeasureMode);
    setFloat(ifd, 11, g.GPSDOP);
    setEncodedText(ifd, 27, g.GPSProcessingMethod);
    setNumber(ifd, 30, g.GPSDifferential);
}

void KsGpsIFD::readTimeStamp(const KsTiffIFD& ifd, KsMetadata& md)
{
    float hms[3] = {0, 0, 0};
    // Hours, minutes and seconds must all be present; unlike in a coordinate, a missing part is
    // not taken as zero.
    if (!finiteFloat(ifd, 7, hms[0], 0) || !finiteFloat(ifd, 7, hms[1], 1) || !finiteFloat(ifd, 7, hms[2], 2))
        return;
    // The limit of 61 admits a leap second such as 60.5, while hour 24 is refused.
    if (hms[0] < 0 || hms[0] >= 24 || hms[1] < 0 || hms[1] >= 60 || hms[2] < 0 || hms[2] >= 61)
        return;
    KsDate stamp;
    QString text;
    if (!ifd.getString(29, text) || !stamp.fromExifDate(text) || !stamp.isValid()) {
        const KsItem<KsDate>& original = md.exif.DateTimeOriginal;
        const KsItem<KsDate>& digitized = md.exif.DateTimeDigitized;
        // The original date wins whenever it is set; the digitized one counts only when it is not.
        const KsDate from = original.isSet() ? original.value : digitized.valueOr(KsDate());
        if (!from.isValid())
            return;
        // The failed attempt above may have left fields behind, so the stamp is emptied before it
        // takes the borrowed day.
        stamp.clear();
        stamp.setDate(from.year(), from.month(), from.day());
    }
    stamp.setTime(int(hms[0]), int(hms[1]), hms[2]);
    // GPS time is UTC, so no zone of the capture date is carried over.
    stamp.setZone(-1, 0, 0, KsDate::ZoneUtcOnly);
    md.gps.GPSTimeStamp.set(stamp, P);
}
