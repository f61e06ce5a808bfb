#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

// The UTC instant of a wall-clock date and time of the local zone, as
// QDateTime gives it for a local time built from the date and then the
// time (an invalid date or time gives what that gives, not converted).
//
// Stored records keep local times, and a folder's lookup converts
// thousands of them; the C library reads the zone's state (a status call
// of "/etc/localtime") at every conversion. Here each thread keeps the
// zone's offset for a few local hours: an hour is kept only when the
// offset is the same three hours before and after it, so times near a
// daylight-saving change (in its gap or its repeated hour) always go the
// exact way. Kept offsets are dropped after a second, which is how soon
// a change of the system's zone is seen.
QDateTime ksLocalToUtc(const QDate& date, const QTime& time);

// The same conversion without the kept offsets.
QDateTime ksLocalToUtcExact(const QDate& date, const QTime& time);

// Drops the offsets this thread keeps, for a change of zone that must be
// seen at once (a test that sets TZ).
void ksForgetLocalTimeOffsets();
