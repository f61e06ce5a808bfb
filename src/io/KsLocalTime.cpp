#include "io/KsLocalTime.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace {

constexpr int64_t kHourMs = 3600 * 1000;
constexpr int64_t kDayMs = 24 * kHourMs;
// Julian day of 1970-01-01.
constexpr int64_t kEpochDay = 2440588;
// How long a kept offset is trusted.
constexpr std::chrono::milliseconds kKeepFor(1000);
// Years whose local times the C library converts directly on every
// system (a 32-bit time_t included).
constexpr int kFirstYear = 1971;
constexpr int kLastYear = 2037;

struct KeptHour
{
    int64_t hour = INT64_MIN;
    int64_t offsetMs = 0;
    std::chrono::steady_clock::time_point since;
};

struct KeptHours
{
    std::array<KeptHour, 8> hours;
    size_t next = 0;
};

thread_local KeptHours t_kept;

// Milliseconds of the wall-clock time counted as if it were UTC.
int64_t wallMs(const QDate& date, const QTime& time)
{
    return (date.toJulianDay() - kEpochDay) * kDayMs + time.msecsSinceStartOfDay();
}

// The local zone's offset at an instant; that direction is never
// ambiguous.
int64_t offsetAtMs(int64_t utcMs)
{
    return int64_t(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toLocalTime().offsetFromUtc()) * 1000;
}

// The offset of the local hour of wallHourMs when it is the same three
// hours around it; false near a change of offset.
bool steadyOffset(const QDate& date, int hour, int64_t wallHourMs, int64_t& offsetMs)
{
    const QDateTime start = ksLocalToUtcExact(date, QTime(hour, 0));
    if (!start.isValid())
        return false;
    const int64_t startMs = start.toMSecsSinceEpoch();
    offsetMs = wallHourMs - startMs;
    return offsetAtMs(startMs) == offsetMs && offsetAtMs(startMs - 3 * kHourMs) == offsetMs
           && offsetAtMs(startMs + 3 * kHourMs) == offsetMs;
}

} // namespace

QDateTime ksLocalToUtcExact(const QDate& date, const QTime& time)
{
    // Built the way the byte stream reads a date-time.
    QDateTime local;
    local.setDate(date);
    local.setTime(time);
    return local.isValid() ? local.toUTC() : local;
}

QDateTime ksLocalToUtc(const QDate& date, const QTime& time)
{
    if (!date.isValid() || !time.isValid() || date.year() < kFirstYear || date.year() > kLastYear)
        return ksLocalToUtcExact(date, time);
    KeptHours& kept = t_kept;
    const int64_t wall = wallMs(date, time);
    const int64_t hour = wall / kHourMs;
    const auto now = std::chrono::steady_clock::now();
    for (const KeptHour& h : kept.hours) {
        if (h.hour == hour && now - h.since < kKeepFor)
            return QDateTime::fromMSecsSinceEpoch(wall - h.offsetMs, Qt::UTC);
    }
    int64_t offsetMs = 0;
    if (!steadyOffset(date, time.hour(), hour * kHourMs, offsetMs))
        return ksLocalToUtcExact(date, time);
    KeptHour& slot = kept.hours[kept.next];
    kept.next = (kept.next + 1) % kept.hours.size();
    slot.hour = hour;
    slot.offsetMs = offsetMs;
    slot.since = now;
    return QDateTime::fromMSecsSinceEpoch(wall - offsetMs, Qt::UTC);
}

void ksForgetLocalTimeOffsets()
{
    t_kept = KeptHours();
}
