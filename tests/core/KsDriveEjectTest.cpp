#include "core/KsDriveEject.h"
#include "core/KsEx.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// Scripted drive facilities: the drive type and the answers of the drive
// manager and of udisksctl, recording what was asked.
struct FakeDrives
{
    KsOsDriveType type = KsOsDriveType::Removable;
    KsOsEjectResult manager = KsOsEjectResult::Refused;
    KsOsEjectResult unmount = KsOsEjectResult::Done;
    KsOsEjectResult powerOff = KsOsEjectResult::Done;
    int managerCalls = 0;
    int unmountCalls = 0;
    int powerOffCalls = 0;
    int pausedMs = 0;

    KsEjectBackend backend()
    {
        KsEjectBackend b;
        b.driveType = [this](const QString&) { return type; };
        b.requestEject = [this](const QString&, QString* detail) {
            ++managerCalls;
            if (manager == KsOsEjectResult::Refused)
                *detail = QStringLiteral("Device is busy");
            return manager;
        };
        b.udisksctl = [this](const QStringList& args, QString*) {
            if (args.value(0) == QLatin1String("unmount")) {
                ++unmountCalls;
                return unmount;
            }
            ++powerOffCalls;
            return powerOff;
        };
        b.findDrive = [](const QString&) { return QString(); };
        b.pause = [this](int ms) { pausedMs += ms; };
        return b;
    }
};

class KsDriveEjectTest : public ::testing::Test
{
protected:
    void SetUp() override { ksSetEjectBackend(drives.backend()); }
    void TearDown() override { ksSetEjectBackend(KsEjectBackend()); }

    QString ejectError(const QString& path)
    {
        try {
            ksEjectDrive(path);
        } catch (const KsEx& e) {
            return e.message();
        }
        return QString();
    }

    FakeDrives drives;
};

} // namespace

TEST_F(KsDriveEjectTest, PathWithoutDriveDoesNothing)
{
    EXPECT_NO_THROW(ksEjectDrive(QString()));
    EXPECT_NO_THROW(ksEjectDrive(QStringLiteral("relative/folder")));
    EXPECT_EQ(drives.managerCalls, 0);
}

TEST_F(KsDriveEjectTest, FixedDiskFailsBothWays)
{
    drives.type = KsOsDriveType::Fixed;
    EXPECT_EQ(ejectError(QDir::tempPath()), QStringLiteral("Eject failed: Could not open volume"));
    EXPECT_EQ(drives.managerCalls, 0);
    EXPECT_EQ(drives.unmountCalls, 0) << "a fixed disk must never be unmounted";
}

TEST_F(KsDriveEjectTest, ManagerEjectSucceeds)
{
    drives.manager = KsOsEjectResult::Done;
    EXPECT_TRUE(ejectError(QDir::tempPath()).isEmpty());
    EXPECT_EQ(drives.managerCalls, 1);
    EXPECT_EQ(drives.unmountCalls, 0);
}

TEST_F(KsDriveEjectTest, RefusedRequestFallsBackToTheVolume)
{
    EXPECT_TRUE(ejectError(QDir::tempPath()).isEmpty());
    EXPECT_EQ(drives.managerCalls, 3);
    EXPECT_EQ(drives.unmountCalls, 1);
    EXPECT_EQ(drives.powerOffCalls, 1);
    EXPECT_EQ(drives.pausedMs, 1500);
}

TEST_F(KsDriveEjectTest, VolumeThatStaysMountedIsAFailure)
{
    drives.unmount = KsOsEjectResult::Refused;
    EXPECT_EQ(ejectError(QDir::tempPath()), QStringLiteral("Eject failed: Could not lock volume"));
    EXPECT_EQ(drives.unmountCalls, 3);
    EXPECT_EQ(drives.powerOffCalls, 0) << "nothing is ejected while the volume is mounted";
}

TEST_F(KsDriveEjectTest, PowerOffRefusedIsAFailure)
{
    drives.powerOff = KsOsEjectResult::Refused;
    EXPECT_EQ(ejectError(QDir::tempPath()), QStringLiteral("Eject failed: Could not eject volume"));
}

TEST_F(KsDriveEjectTest, NoDriveManagerReachable)
{
    drives.manager = KsOsEjectResult::Unreachable;
    drives.unmount = KsOsEjectResult::Unreachable;
    EXPECT_EQ(ejectError(QDir::tempPath()),
              QStringLiteral("Eject failed: No drive manager is reachable: neither UDisks2 over D-Bus nor udisksctl"));
    EXPECT_EQ(drives.managerCalls, 1) << "an absent manager is not asked again";
}

TEST(KsDriveEject, SystemFacilitiesNeverReportASilentSuccess)
{
    // The temp folder lies on a fixed disk or a virtual file system here;
    // whatever the machine offers, the eject must fail loudly.
    ksSetEjectBackend(KsEjectBackend());
    try {
        ksEjectDrive(QDir::tempPath());
        FAIL() << "ejecting the temp folder's drive must not succeed";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().startsWith(QLatin1String("Eject failed: "))) << e.message().toStdString();
    }
    QString detail;
#if defined(__SANITIZE_THREAD__)
    // Qt's D-Bus connection thread is not instrumented for the thread
    // sanitizer and races with Qt's own teardown at exit.
    GTEST_SKIP() << "the D-Bus call is left out under the thread sanitizer";
#endif
    EXPECT_NE(ksOsUDisksEject(QStringLiteral("/dev/no-such-device"), &detail), KsOsEjectResult::Done);
    EXPECT_EQ(ksOsDriveType(QStringLiteral("/not/a/device")), KsOsDriveType::Unknown);
}
