#include "io/KsLocalTime.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// Sets TZ for the test and puts the old value back.
class ZoneScope
{
public:
    explicit ZoneScope(const char* zone)
        : m_had(std::getenv("TZ") != nullptr)
        , m_old(m_had ? QByteArray(std::getenv("TZ")) : QByteArray())
    {
        setZone(zone);
    }
    ~ZoneScope() { setZone(m_had ? m_old.constData() : nullptr); }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    static void setZone(const char* zone)
    {
        if (zone)
            ::setenv("TZ", zone, 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        ksForgetLocalTimeOffsets();
    }

    bool m_had;
    QByteArray m_old;
};

// The local wall-clock times (to the minute) at which the zone's offset
// changes during the year.
std::vector<QDateTime> changesOf(int year)
{
    std::vector<QDateTime> changes;
    QDateTime utc(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime end(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC);
    int offset = utc.toLocalTime().offsetFromUtc();
    for (; utc < end; utc = utc.addSecs(15 * 60)) {
        const int now = utc.toLocalTime().offsetFromUtc();
        if (now != offset)
            changes.push_back(QDateTime(utc.date(), utc.time(), Qt::UTC).addSecs(offset));
        offset = now;
    }
    return changes;
}

void expectSame(const QDate& date, const QTime& time)
{
    const QDateTime exact = ksLocalToUtcExact(date, time);
    const QDateTime kept = ksLocalToUtc(date, time);
    ASSERT_EQ(kept.isValid(), exact.isValid()) << date.toString(Qt::ISODate).toStdString() << ' '
                                               << time.toString(Qt::ISODateWithMs).toStdString();
    if (!exact.isValid())
        return;
    EXPECT_EQ(kept.toMSecsSinceEpoch(), exact.toMSecsSinceEpoch())
        << date.toString(Qt::ISODate).toStdString() << ' ' << time.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(kept.timeSpec(), Qt::UTC);
}

} // namespace

// Every minute of the eight hours around each change of offset (the gap
// of spring, the repeated hour of autumn, half-hour changes), seconds and
// milliseconds of the hours next to them, and noon of every day.
TEST(KsLocalTimeTest, KeptOffsetsGiveTheExactConversion)
{
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Australia/Sydney",
                             "Asia/Kathmandu", "UTC"}) {
        SCOPED_TRACE(zone);
        ZoneScope scope(zone);
        for (int year : {2024, 2026}) {
            const std::vector<QDateTime> changes = changesOf(year);
            const bool steady = QByteArray(zone) == "UTC" || QByteArray(zone) == "Asia/Kathmandu";
            EXPECT_EQ(changes.size(), steady ? 0u : 2u);
            for (const QDateTime& change : changes) {
                for (int minute = -4 * 60; minute <= 4 * 60; ++minute) {
                    const QDateTime local = change.addSecs(minute * 60);
                    expectSame(local.date(), local.time());
                    expectSame(local.date(), local.time().addMSecs(59 * 1000 + 999));
                }
            }
            for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(1))
                expectSame(day, QTime(12, 0, 1, 500));
        }
    }
}

TEST(KsLocalTimeTest, InvalidAndFarTimesGoTheExactWay)
{
    ZoneScope scope("Europe/Berlin");
    const QDate dates[] = {QDate(), QDate(1969, 7, 20), QDate(1900, 1, 1), QDate(2040, 5, 1), QDate(2026, 6, 1)};
    const QTime times[] = {QTime(), QTime(0, 0), QTime(23, 59, 59, 999)};
    for (const QDate& date : dates)
        for (const QTime& time : times)
            expectSame(date, time);
    // What a byte stream gave for a missing time: a local date-time that
    // is left as it is.
    EXPECT_EQ(ksLocalToUtc(QDate(), QTime()).timeSpec(), ksLocalToUtcExact(QDate(), QTime()).timeSpec());
}

TEST(KsLocalTimeTest, AChangeOfZoneIsSeenAfterForgetting)
{
    ZoneScope berlin("Europe/Berlin");
    const QDate date(2026, 7, 1);
    const QTime time(10, 30);
    const qint64 summer = ksLocalToUtc(date, time).toMSecsSinceEpoch();
    {
        ZoneScope newYork("America/New_York");
        EXPECT_EQ(ksLocalToUtc(date, time).toMSecsSinceEpoch() - summer, 6 * 3600 * 1000);
    }
    EXPECT_EQ(ksLocalToUtc(date, time).toMSecsSinceEpoch(), summer);
}
