/*
 * Ejects the removable or optical drive that holds a path. ksEjectDrive finds the device and tries
 * ksEjectDevice, a single eject request, then falls back to ksEjectVolume, which unmounts and
 * powers off. System access goes through a replaceable table of functions, KsEjectBackend. Steps
 * report failure by returning false and leaving a text in g_lastError, which ksEjectDrive turns
 * into an exception.
 */
#include "core/KsDriveEject.h"

#include "core/KsEx.h"

#include <QDir>
#include <QStorageInfo>
#include <QThread>

namespace {

// One process-wide text, not meant for concurrent ejects.
QString g_lastError;

KsEjectBackend& backend()
{
    static KsEjectBackend b;
    return b;
}

KsEjectBackend systemBackend()
{
    KsEjectBackend b;
    b.driveType = &ksOsDriveType;
    b.requestEject = &ksOsUDisksEject;
    b.udisksctl = &ksOsUdisksctl;
    b.findDrive = &ksOsUDisksDriveOf;
    b.pause = [](int ms) { QThread::msleep(ulong(ms)); };
    return b;
}

// Fills the empty members of the installed backend from the system one, so a caller may replace
// just a few functions. The merge is redone per call, which lets ksSetEjectBackend take effect at
// once; the returned object is shared and rewritten each time.
const KsEjectBackend& current()
{
    static const KsEjectBackend system = systemBackend();
    static KsEjectBackend merged;
    const KsEjectBackend& b = backend();
    merged.driveType = b.driveType ? b.driveType : system.driveType;
    merged.requestEject = b.requestEject ? b.requestEject : system.requestEject;
    merged.udisksctl = b.udisksctl ? b.udisksctl : system.udisksctl;
    merged.findDrive = b.findDrive ? b.findDrive : system.findDrive;
    merged.pause = b.pause ? b.pause : system.pause;
    return merged;
}

QString withDetail(const QString& text, const QString& detail)
{
    return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
}

const QString kNoManager = QStringLiteral("No drive manager is reachable: neither UDisks2 over D-Bus nor udisksctl");

// Unmounting stands for locking and dismounting the volume.
bool unmountVolume(const QString& device)
{
    QString detail;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Cleared per attempt so that the final message carries the detail of the last try.
        detail.clear();
        const KsOsEjectResult r = current().udisksctl({QStringLiteral("unmount"), QStringLiteral("-b"), device}, &detail);
        // A volume that is not mounted is already in the wanted state, so this counts as success.
        if (r == KsOsEjectResult::Done || detail.contains(QLatin1String("NotMounted")))
            return true;
        // Waiting will not bring up a missing manager, so this ends the loop; other failures are
        // tried up to three times, 333 ms apart.
        if (r == KsOsEjectResult::Unreachable) {
            g_lastError = kNoManager;
            return false;
        }
        current().pause(333);
    }
    g_lastError = withDetail(QStringLiteral("Could not lock volume"), detail);
    return false;
}

} // namespace

void ksSetEjectBackend(const KsEjectBackend& b)
{
    backend() = b;
}

QString ksEjectLastError()
{
    // Meaningful only after a failure, as success does not clear the text.
    return g_lastError;
}

QString ksDeviceOfPath(const QString& path)
{
    QStorageInfo storage(path);
    if (!storage.isValid())
        return QString();
    return QString::fromLocal8Bit(storage.device());
}

bool ksOpenVolume(const QString& device)
{
    // Nothing is opened or held: this only checks the drive type, so that fixed disks are turned
    // away before any request is sent.
    const KsOsDriveType type = current().driveType(device);
    if (type == KsOsDriveType::Removable || type == KsOsDriveType::CdRom)
        return true;
    g_lastError = QStringLiteral("Wrong type of drive");
    return false;
}

QString ksFindDeviceInstance(const QString& device)
{
    return current().findDrive(device);
}

bool ksEjectDevice(const QString& device)
{
    if (!ksOpenVolume(device))
        return false;
    QString detail;
    for (int attempt = 0; attempt < 3; ++attempt) {
        detail.clear();
        switch (current().requestEject(device, &detail)) {
        case KsOsEjectResult::Done:
            return true;
        case KsOsEjectResult::Unreachable:
            g_lastError = detail.isEmpty() ? kNoManager : detail;
            return false;
        case KsOsEjectResult::NoDrive:
            g_lastError = QStringLiteral("Could not get device instance handle");
            return false;
        // The one result worth repeating, since a busy drive may become free. Three refusals cost
        // about 1.5 seconds of pauses.
        case KsOsEjectResult::Refused:
            current().pause(500);
            break;
        }
    }
    g_lastError = withDetail(QStringLiteral("Request failed"), detail);
    return false;
}

bool ksEjectVolume(const QString& device)
{
    if (!ksOpenVolume(device)) {
        // Replaces the text set by ksOpenVolume, so a drive of the wrong type ends in ksEjectDrive
        // as "Eject failed: Could not open volume".
        g_lastError = QStringLiteral("Could not open volume");
        return false;
    }
    // Unmounting comes first, as a drive with a mounted file system should not lose power.
    if (!unmountVolume(device))
        return false;
    QString detail;
    const KsOsEjectResult r = current().udisksctl({QStringLiteral("power-off"), QStringLiteral("-b"), device}, &detail);
    if (r == KsOsEjectResult::Done)
        return true;
    g_lastError = r == KsOsEjectResult::Unreachable ? kNoManager : withDetail(QStringLiteral("Could not eject volume"), detail);
    return false;
}

void ksEjectDrive(const QString& path)
{
    // An empty or relative path names no drive and is ignored without an error.
    if (path.isEmpty() || QDir::isRelativePath(path))
        return;
    const QString device = ksDeviceOfPath(path);
    // Overwrites what an earlier eject left, so an old reason cannot appear in this exception.
    g_lastError = QStringLiteral("Unspecified error");
    // The volume route runs only if the device route failed, and the text reported is then that of
    // the volume route.
    if (ksEjectDevice(device) || ksEjectVolume(device))
        return;
    throw KsEx(QStringLiteral("Eject failed: ") + g_lastError);
}
