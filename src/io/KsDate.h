#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

class KsByteStream;

// Reads up to count decimal digits of text at pos into result, advancing
// pos. It stops early at the end of the text and fails at a non-digit
// (pos then stands on it). Nothing read leaves result 0.
bool ksReadDigits(int count, const QString& text, int& pos, int& result);

// A date-time of the metadata model: the parts the source text gave (a
// date may stop after the year or the month, a time may be missing)
// and what is known of its time zone. Year 0 is the invalid date.
class KsDate
{
public:
    // Zone states.
    enum { ZonePresent = 0, ZoneUtcOnly = 1, ZoneNone = 2 };

    KsDate() = default;

    void clear() { *this = KsDate(); }
    bool isValid() const { return m_year > 0; }

    int year() const { return m_year; }
    int month() const { return m_month; }
    int day() const { return m_day; }
    void setDate(int year, int month, int day);

    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    float seconds() const { return m_seconds; }
    int second() const { return int(m_seconds); }
    float secondFraction() const { return m_seconds - float(int(m_seconds)); }
    void setTime(int hour, int minute, float seconds);
    void setSecondFraction(float fraction);

    int zoneSign() const { return m_zoneSign; }
    int zoneHours() const { return m_zoneHours; }
    int zoneMinutes() const { return m_zoneMinutes; }
    int zoneState() const { return m_zoneState; }
    void setZone(int sign, int hours, int minutes, int state);

    // Orders dates by year, month, day and time of the instant they name:
    // an explicit zone offset is taken off, so equal instants in two
    // zones get equal keys. It is not a count of real seconds.
    double orderKey() const;

    QString toString(QChar separator) const;
    // The wall-clock date and time the text shows, zone ignored.
    QDateTime toDateTime() const;

    bool fromExifDateTime(const QString& text);
    bool fromExifDate(const QString& text);
    bool fromExifTime(const QString& text);
    bool fromIsoTime(const QString& text);
    bool parseExifDate(const QString& text, int& pos);
    bool parseExifTime(const QString& text, int& pos);
    bool parseTime(const QString& text, int& pos);

    // An ISO 8601 or compact date, with an optional time after "T" or a
    // blank. False only for a malformed date part.
    bool parse(const QString& text, int& pos);
    bool setFromString(const QString& text);
    // A date of year, month and day digits ("CCYYMMDD" or "CCYY-MM-DD")
    // with an optional time; the date is reset first.
    bool fromIsoText(const QString& text) { return setFromString(text); }

    // Takes the zone of other when this date has none and other names
    // the same wall-clock minute, seconds at most 1 apart.
    void adoptZone(const KsDate& other);

    // The 14-byte form of the property cache, in the stream's byte order.
    void write(KsByteStream& stream) const;
    void read(KsByteStream& stream);

    bool operator<(const KsDate& o) const { return orderKey() < o.orderKey(); }
    bool operator>(const KsDate& o) const { return orderKey() > o.orderKey(); }
    bool operator==(const KsDate& o) const { return orderKey() == o.orderKey(); }

private:
    void clearZone() { setZone(1, 0, 0, ZoneNone); }
    bool parseZone(const QString& text, int& pos);

    float m_seconds = 0.0f;
    int16_t m_year = 0;
    int8_t m_month = 0;
    int8_t m_day = 0;
    int8_t m_hour = 0;
    int8_t m_minute = 0;
    int8_t m_zoneSign = 1;
    int8_t m_zoneHours = 0;
    int8_t m_zoneMinutes = 0;
    int32_t m_zoneState = ZoneNone;
};

KsByteStream& operator<<(KsByteStream& stream, const KsDate& date);
KsByteStream& operator>>(KsByteStream& stream, KsDate& date);
