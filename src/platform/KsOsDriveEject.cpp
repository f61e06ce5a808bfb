/*
 * Works out what drive a block device belongs to and gets it ejected. ksOsDriveType relies on
 * sysfs alone, while ksOsUDisksEject talks to UDisks2 in a fixed order: check that the service can
 * answer, find the drive object, unmount the block, then eject or power off. ksOsUdisksctl shares
 * only the result type with that path and runs the command-line tool instead. No state is kept
 * between calls, and the D-Bus calls and the process waits block the calling thread.
 */
#include "platform/KsOsDriveEject.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVariantMap>

namespace {

const char kService[] = "org.freedesktop.UDisks2";
const char kBlockRoot[] = "/org/freedesktop/UDisks2/block_devices/";
const char kProperties[] = "org.freedesktop.DBus.Properties";

QString readSysFile(const QString& path)
{
    // An unreadable attribute gives an empty string, which compares unequal to "1". The trim
    // removes the newline that sysfs puts after a value.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll()).trimmed();
}

// UDisks2 names block objects after the device, each byte outside
// [A-Za-z0-9] written as "_" and two hex digits.
QString objectName(const QString& name)
{
    QString out;
    for (char c : name.toUtf8()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // For example "sdb1" stays as it is, while "dm-0" becomes "dm_2d0". The uchar cast keeps
        // bytes from 0x80 up from turning negative where char is signed.
        out += plain ? QString(QLatin1Char(c)) : QStringLiteral("_%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString blockObject(const QString& device)
{
    // Links are followed first, because UDisks2 names the object after the real node: a link under
    // /dev/disk that leads to /dev/sdb1 gives the object "sdb1". A path that does not resolve
    // falls back to its own last part.
    const QString real = QFileInfo(device).canonicalFilePath();
    return QLatin1String(kBlockRoot) + objectName(QFileInfo(real.isEmpty() ? device : real).fileName());
}

// Reads one property with a blocking call. A failure gives an invalid QVariant, which converts to
// false or an empty object path, so the callers here can pass a null error and use the result
// directly.
QVariant property(const QString& object, const char* interface, const char* name, QString* error)
{
    QDBusInterface props(QLatin1String(kService), object, QLatin1String(kProperties), QDBusConnection::systemBus());
    QDBusReply<QDBusVariant> reply = props.call(QStringLiteral("Get"), QLatin1String(interface), QLatin1String(name));
    if (!reply.isValid()) {
        if (error)
            *error = reply.error().message();
        return QVariant();
    }
    return reply.value().variant();
}

// Calls a method that takes only an options map; on failure the error's
// name goes to errorName and its text to detail.
bool callManager(const QString& object, const char* interface, const char* method, QString* detail,
                 QString* errorName = nullptr)
{
    QDBusInterface target(QLatin1String(kService), object, QLatin1String(interface), QDBusConnection::systemBus());
    // The options map is part of the method's signature, so an empty one is sent to ask for the
    // defaults.
    QDBusMessage reply = target.call(QLatin1String(method), QVariantMap());
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (detail)
            *detail = reply.errorMessage();
        if (errorName)
            *errorName = reply.errorName();
        return false;
    }
    return true;
}

// An unmount that fails only because nothing is mounted there, or because
// the block holds no file system, leaves nothing in the way of the eject.
bool nothingToUnmount(const QString& errorName)
{
    // Only the last part of the name is compared, since UDisks2's own errors and the bus's general
    // ones have different prefixes.
    return errorName.endsWith(QLatin1String(".NotMounted")) || errorName.endsWith(QLatin1String(".UnknownInterface"))
        || errorName.endsWith(QLatin1String(".UnknownMethod"));
}

bool managerReachable()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    QDBusReply<bool> registered = bus.interface()->isServiceRegistered(QLatin1String(kService));
    if (registered.isValid() && registered.value())
        return true;
    // Not running yet: the bus may still start it on demand.
    QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(QLatin1String(kService));
}

} // namespace

KsOsDriveType ksOsDriveType(const QString& device)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return KsOsDriveType::Unknown;
    const QString real = QFileInfo(device).canonicalFilePath();
    if (real.isEmpty())
        return KsOsDriveType::Unknown;
    const QString name = QFileInfo(real).fileName();
    QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sys.isEmpty())
        return KsOsDriveType::Unknown;
    // /sys/class/block/sdb1 resolves to a folder that ends in block/sdb/sdb1. Its "partition" file
    // marks it as a partition, so one step up gives sdb, where the "removable" attribute is found.
    if (QFile::exists(sys + QStringLiteral("/partition")))
        sys = QFileInfo(sys).path(); // the disk that holds the partition
    const QString disk = QFileInfo(sys).fileName();
    // Tested before the removable flag, because optical drives report themselves as removable too
    // and would otherwise never come out as CdRom.
    if (disk.startsWith(QLatin1String("sr")))
        return KsOsDriveType::CdRom;
    // USB hard disks commonly report 0 here, so a USB controller in the device path counts as
    // well.
    if (readSysFile(sys + QStringLiteral("/removable")) == QLatin1String("1") || sys.contains(QLatin1String("/usb")))
        return KsOsDriveType::Removable;
    return KsOsDriveType::Fixed;
}

QString ksOsUDisksDriveOf(const QString& device)
{
    const QVariant drive = property(blockObject(device), "org.freedesktop.UDisks2.Block", "Drive", nullptr);
    const QString path = drive.value<QDBusObjectPath>().path();
    // UDisks2 gives "/" for a block without a drive, such as a loop device. A failed property read
    // gives an empty path, so both cases end as an empty string.
    return path == QLatin1String("/") ? QString() : path;
}

KsOsEjectResult ksOsUDisksEject(const QString& device, QString* detail)
{
    if (!managerReachable()) {
        if (detail)
            *detail = QStringLiteral("UDisks2 is not reachable over the system D-Bus");
        return KsOsEjectResult::Unreachable;
    }
    // The drive is looked up before anything is unmounted, so a device without one returns NoDrive
    // with its file system still mounted.
    const QString drive = ksOsUDisksDriveOf(device);
    if (drive.isEmpty())
        return KsOsEjectResult::NoDrive;
    const QString block = blockObject(device);
    // The unmount message is held locally and copied to detail only when it stops the eject; an
    // ignored one, such as not mounted, does not reach the caller.
    QString error;
    QString errorName;
    if (!callManager(block, "org.freedesktop.UDisks2.Filesystem", "Unmount", &error, &errorName)
        && !nothingToUnmount(errorName)) {
        if (detail)
            *detail = error;
        return KsOsEjectResult::Refused;
    }
    const bool ejectable = property(drive, "org.freedesktop.UDisks2.Drive", "Ejectable", nullptr).toBool();
    // Drives without ejectable media, such as USB sticks, are powered off instead. A failed read
    // of Ejectable counts as false and also leads to PowerOff.
    const char* method = ejectable ? "Eject" : "PowerOff";
    if (!callManager(drive, "org.freedesktop.UDisks2.Drive", method, detail))
        return KsOsEjectResult::Refused;
    return KsOsEjectResult::Done;
}

KsOsEjectResult ksOsUdisksctl(const QStringList& arguments, QString* detail)
{
    QProcess process;
    // udisksctl's error output is merged into its standard output, so the readAll below picks up
    // its failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("udisksctl"), arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(5000)) {
        if (detail)
            *detail = QStringLiteral("udisksctl cannot be run");
        return KsOsEjectResult::Unreachable;
    }
    if (!process.waitForFinished(30000)) {
        process.kill();
        // Gives the killed process up to a second to end before the QProcess is destroyed.
        process.waitForFinished(1000);
        if (detail)
            *detail = QStringLiteral("udisksctl did not finish");
        return KsOsEjectResult::Refused;
    }
    // The exit code means something only after a normal exit, so a crash is tested first and
    // counts as a refusal.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (detail)
            *detail = QString::fromLocal8Bit(process.readAll()).trimmed();
        return KsOsEjectResult::Refused;
    }
    return KsOsEjectResult::Done;
}
