/*
 * Reads dates and times out of EXIF and ISO text, compares and prints them, and moves them through
 * a byte stream. The entry points that take only a text reset the date and run parsers that
 * advance one shared position: date first, then time, then zone. Each part is stored as soon as it
 * is read, so a failed parse leaves the earlier parts set and the result has to be checked. A zero
 * month or day means that part is missing, and the zone is kept beside the wall-clock time, not
 * applied to it.
 */
#include "io/KsDate.h"

#include "io/KsByteStream.h"

#include <cmath>

namespace {

bool atEnd(const QString& text, int pos)
{
    return pos >= text.size();
}

bool atEndOrBlank(const QString& text, int pos)
{
    return atEnd(text, pos) || text.at(pos).isSpace();
}

void skipBlanks(const QString& text, int& pos)
{
    while (!atEnd(text, pos) && text.at(pos).isSpace())
        ++pos;
}

// Skips one given character when it stands at pos.
bool skipChar(const QString& text, int& pos, QChar c)
{
    if (atEnd(text, pos) || text.at(pos) != c)
        return false;
    ++pos;
    return true;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// With count 2, "7" at the end of the text succeeds with 7, while "7:" fails with result 7 and pos
// on the colon. Callers that need a full field must therefore check for the end themselves.
bool ksReadDigits(int count, const QString& text, int& pos, int& result)
{
    result = 0;
    for (int i = 0; i < count && !atEnd(text, pos); ++i, ++pos) {
        const QChar c = text.at(pos);
        if (!isDigit(c))
            return false;
        result = result * 10 + (c.unicode() - '0');
    }
    return true;
}

void KsDate::setDate(int year, int month, int day)
{
    m_year = int16_t(year);
    m_month = int8_t(month);
    m_day = int8_t(day);
}

void KsDate::setTime(int hour, int minute, float seconds)
{
    m_hour = int8_t(hour);
    m_minute = int8_t(minute);
    m_seconds = seconds;
}

void KsDate::setSecondFraction(float fraction)
{
    // Replaces the fraction and keeps the whole seconds: 12.5 with a fraction of 0.25 becomes
    // 12.25.
    m_seconds = float(int(m_seconds)) + fraction;
}

void KsDate::setZone(int sign, int hours, int minutes, int state)
{
    m_zoneSign = int8_t(sign);
    m_zoneHours = int8_t(hours);
    m_zoneMinutes = int8_t(minutes);
    m_zoneState = state;
}

double KsDate::orderKey() const
{
    // Every month weighs 31 days (2678400 s) and a year twelve such months (32140800 s), so 31
    // January gets 62 days and 1 February 63. Order holds without a calendar, but differences
    // between keys are not elapsed time.
    double key = double(m_seconds) + 60.0 * m_minute + 3600.0 * m_hour + 86400.0 * m_day
        + 2678400.0 * m_month + 32140800.0 * m_year;
    // Local time minus the offset is universal time.
    if (m_zoneState == ZonePresent)
        key -= double(m_zoneSign) * (60.0 * m_zoneMinutes + 3600.0 * m_zoneHours);
    return key;
}

QString KsDate::toString(QChar separator) const
{
    if (m_year == 0)
        return QStringLiteral("[Invalid]");
    QString text = QString::number(m_year).rightJustified(4, QLatin1Char('0'));
    // The text stops at the first missing part: year alone gives "2024", year and month "2024-05".
    // Once a day is there the time is printed too, even when it is 00:00:00.
    if (m_month == 0)
        return text;
    text += QLatin1Char('-') + twoDigits(m_month);
    if (m_day == 0)
        return text;
    text += QLatin1Char('-') + twoDigits(m_day);
    text += separator + twoDigits(m_hour) + QLatin1Char(':') + twoDigits(m_minute)
        + QLatin1Char(':') + twoDigits(second());
    const float fraction = secondFraction();
    // The threshold keeps float noise from printing as a fraction; 0.25 gives ".250".
    if (fraction > 0.000001f)
        text += QLatin1Char('.')
            + QString::number(double(fraction) * 1000.0, 'f', 0).rightJustified(3, QLatin1Char('0'));
    // parseZone() reads "-00:00" back as ZoneUtcOnly, so this state survives a round trip through
    // text.
    if (m_zoneState == ZoneUtcOnly)
        text += QStringLiteral("-00:00");
    else if (m_zoneState == ZonePresent && (m_zoneHours != 0 || m_zoneMinutes != 0))
        text += QLatin1Char(m_zoneSign > 0 ? '+' : '-') + twoDigits(m_zoneHours)
            + QLatin1Char(':') + twoDigits(m_zoneMinutes);
    return text;
}

QDateTime KsDate::toDateTime() const
{
    if (!isValid())
        return QDateTime();
    // A date that stops after the year or month passes isValid(), but its zero month or day makes
    // an invalid QDate and so an invalid QDateTime.
    const QDate date(m_year, m_month, m_day);
    const QTime time(m_hour, m_minute, second(), int(secondFraction() * 1000.0f));
    return QDateTime(date, time, Qt::LocalTime);
}

bool KsDate::fromExifDateTime(const QString& text)
{
    clear();
    int pos = 0;
    // The time is read only after a complete date; parseExifTime() skips the blank between them,
    // as in "2024:05:06 07:08:09".
    return parseExifDate(text, pos) && parseExifTime(text, pos);
}

bool KsDate::fromExifDate(const QString& text)
{
    clear();
    int pos = 0;
    return parseExifDate(text, pos);
}

bool KsDate::fromExifTime(const QString& text)
{
    // The year stays 0 after the reset, so isValid() is false even when the time was read; the
    // return value tells success. The same holds for fromIsoTime().
    clear();
    int pos = 0;
    return parseExifTime(text, pos);
}

bool KsDate::fromIsoTime(const QString& text)
{
    clear();
    int pos = 0;
    return parseTime(text, pos);
}

// Both colons are required here, unlike the dashes in parse(). The numbers are taken as they
// stand, so "0000:00:00" succeeds and leaves the invalid date.
bool KsDate::parseExifDate(const QString& text, int& pos)
{
    skipBlanks(text, pos);
    int v = 0;
    if (!ksReadDigits(4, text, pos, v))
        return false;
    m_year = int16_t(v);
    if (!skipChar(text, pos, QLatin1Char(':')))
        return false;
    if (!ksReadDigits(2, text, pos, v))
        return false;
    m_month = int8_t(v);
    if (!skipChar(text, pos, QLatin1Char(':')))
        return false;
    if (!ksReadDigits(2, text, pos, v))
        return false;
    m_day = int8_t(v);
    return true;
}

bool KsDate::parseExifTime(const QString& text, int& pos)
{
    skipBlanks(text, pos);
    int v = 0;
    if (!ksReadDigits(2, text, pos, v))
        return false;
    m_hour = int8_t(v);
    if (!skipChar(text, pos, QLatin1Char(':')))
        return false;
    if (!ksReadDigits(2, text, pos, v))
        return false;
    m_minute = int8_t(v);
    if (!skipChar(text, pos, QLatin1Char(':')))
        return false;
    if (!ksReadDigits(2, text, pos, v))
        return false;
    m_seconds = float(v);
    return true;
}

// Colons are optional, so "070809" and "07:08:09" read alike. The end of the text or a blank after
// the hour, minute or seconds ends the time successfully, with the later parts left as they were.
bool KsDate::parseTime(const QString& text, int& pos)
{
    skipBlanks(text, pos);
    int v = 0;
    if (!ksReadDigits(2, text, pos, v))
        return false;
    m_hour = int8_t(v);
    if (atEndOrBlank(text, pos))
        return true;
    skipChar(text, pos, QLatin1Char(':'));
    if (!ksReadDigits(2, text, pos, v))
        return false;
    m_minute = int8_t(v);
    if (atEndOrBlank(text, pos))
        return true;
    skipChar(text, pos, QLatin1Char(':'));
    if (!ksReadDigits(2, text, pos, v))
        return false;
    m_seconds = float(v);
    if (atEndOrBlank(text, pos))
        return true;
    if (skipChar(text, pos, QLatin1Char('.')) || skipChar(text, pos, QLatin1Char(','))) {
        // Each digit counts a tenth of the one before: ".25" adds 2 * 0.1 and then 5 * 0.01. Any
        // number of digits is consumed, so that the zone parser starts right behind them.
        float weight = 0.1f;
        for (; !atEnd(text, pos) && isDigit(text.at(pos)); ++pos, weight *= 0.1f)
            m_seconds += float(text.at(pos).unicode() - '0') * weight;
    }
    return parseZone(text, pos);
}

// The zone after a time; every oddity here ends the parse successfully.
bool KsDate::parseZone(const QString& text, int& pos)
{
    if (atEndOrBlank(text, pos))
        return true;
    // "Z" gets the same sign and state as "-00:00".
    if (skipChar(text, pos, QLatin1Char('Z'))) {
        setZone(-1, 0, 0, ZoneUtcOnly);
        return true;
    }
    // The sign goes into the member before the offset is known, which is why the failures below
    // call clearZone() to put it back to 1.
    if (skipChar(text, pos, QLatin1Char('+')))
        m_zoneSign = 1;
    else if (skipChar(text, pos, QLatin1Char('-')))
        m_zoneSign = -1;
    else
        return true;
    int hours = 0;
    int minutes = 0;
    if (!ksReadDigits(2, text, pos, hours)) {
        clearZone();
        return true;
    }
    // Minutes may be missing or follow with or without a colon: "+05", "+0530" and "+05:30" are
    // all read.
    if (!atEndOrBlank(text, pos)) {
        skipChar(text, pos, QLatin1Char(':'));
        if (!ksReadDigits(2, text, pos, minutes)) {
            clearZone();
            return true;
        }
    }
    // Only a negative zero offset means UTC with no local zone known; "+00:00" stays an explicit
    // zone.
    const bool utcOnly = hours == 0 && minutes == 0 && m_zoneSign < 0;
    setZone(m_zoneSign, hours, minutes, utcOnly ? ZoneUtcOnly : ZonePresent);
    return true;
}

// Dashes are optional and the text may end after any part: "2024", "2024-05" and "20240506T070809"
// all succeed.
bool KsDate::parse(const QString& text, int& pos)
{
    skipBlanks(text, pos);
    int v = 0;
    if (!ksReadDigits(4, text, pos, v))
        return false;
    m_year = int16_t(v);
    if (atEnd(text, pos))
        return true;
    skipChar(text, pos, QLatin1Char('-'));
    if (!ksReadDigits(2, text, pos, v))
        return false;
    m_month = int8_t(v);
    if (atEnd(text, pos))
        return true;
    skipChar(text, pos, QLatin1Char('-'));
    if (!ksReadDigits(2, text, pos, v))
        return false;
    m_day = int8_t(v);
    if (atEnd(text, pos))
        return true;
    if (skipChar(text, pos, QLatin1Char('T')) || skipChar(text, pos, QLatin1Char(' ')))
        parseTime(text, pos);
    return true;
}

bool KsDate::setFromString(const QString& text)
{
    clear();
    int pos = 0;
    return parse(text, pos);
}

void KsDate::adoptZone(const KsDate& other)
{
    if (m_zoneState != ZoneNone || other.m_zoneState == ZoneNone)
        return;
    // The raw fields are compared, not orderKey(), because the key of other already has its offset
    // taken off and would differ for the same wall-clock time.
    if (m_year != other.m_year || m_month != other.m_month || m_day != other.m_day
        || m_hour != other.m_hour || m_minute != other.m_minute)
        return;
    // 07:08:09 takes the zone of 07:08:09.7, but 07:08:59.9 and 07:09:00 do not match, as their
    // minutes differ.
    if (std::fabs(m_seconds - other.m_seconds) > 1.0f)
        return;
    setZone(other.m_zoneSign, other.m_zoneHours, other.m_zoneMinutes, other.m_zoneState);
}

// The order and widths are the stored format: 2 + 4 for the date, hour and minute, 4 for the
// seconds, 4 for the zone. read() must take the fields in the same order. The zone state fits one
// byte because its values are 0 to 2.
void KsDate::write(KsByteStream& stream) const
{
    stream.putInt16(m_year);
    stream.putInt8(m_month);
    stream.putInt8(m_day);
    stream.putInt8(m_hour);
    stream.putInt8(m_minute);
    stream.putFloat32(m_seconds);
    stream.putInt8(m_zoneSign);
    stream.putInt8(m_zoneHours);
    stream.putInt8(m_zoneMinutes);
    stream.putInt8(int8_t(m_zoneState));
}

void KsDate::read(KsByteStream& stream)
{
    m_year = stream.getInt16();
    m_month = stream.getInt8();
    m_day = stream.getInt8();
    m_hour = stream.getInt8();
    m_minute = stream.getInt8();
    m_seconds = stream.getFloat32();
    m_zoneSign = stream.getInt8();
    m_zoneHours = stream.getInt8();
    m_zoneMinutes = stream.getInt8();
    m_zoneState = stream.getInt8();
}

KsByteStream& operator<<(KsByteStream& stream, const KsDate& date)
{
    date.write(stream);
    return stream;
}

KsByteStream& operator>>(KsByteStream& stream, KsDate& date)
{
    date.read(stream);
    return stream;
}
