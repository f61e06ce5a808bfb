/*
 * Compares successive snapshots of the mount table and signals when they differ. The singleton
 * takes its first snapshot on construction; onDeviceChange then takes a new one, reduced to sorted
 * strings, and replaces the stored list only when it has changed.
 */
#include "browser/KsVolumeWatcher.h"

#include "core/KsCleanupRegistry.h"

#include <QFile>
#include <QSet>

namespace {

KsVolumeWatcher::MountTable& testTable()
{
    static KsVolumeWatcher::MountTable table;
    return table;
}

QStringList systemMountTable()
{
    QFile file(QStringLiteral("/proc/self/mounts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Kernel and memory file systems, which hold no user's volumes.
bool isPseudoFileSystem(const QString& type)
{
    static const QSet<QString> pseudo = {
        "proc",     "sysfs",  "cgroup",    "cgroup2",     "devpts",    "devtmpfs", "tmpfs",  "ramfs",
        "securityfs", "debugfs", "tracefs", "pstore",     "bpf",       "mqueue",   "hugetlbfs", "configfs",
        "fusectl",  "binfmt_misc", "autofs", "rpc_pipefs", "nsfs",     "efivarfs", "selinuxfs"};
    return pseudo.contains(type);
}

} // namespace

KsVolumeWatcher* KsVolumeWatcher::instance()
{
    static KsVolumeWatcher* const watcher = [] {
        auto* created = new KsVolumeWatcher;
        KsCleanupRegistry::addObject(created);
        return created;
    }();
    return watcher;
}

KsVolumeWatcher::KsVolumeWatcher() : m_volumes(mountedVolumes()) {}

void KsVolumeWatcher::setMountTableForTests(MountTable table)
{
    testTable() = std::move(table);
}

// The options (fourth field on) are left out, so a remount with other
// options is the same volume.
QStringList KsVolumeWatcher::mountedVolumes()
{
    const QStringList lines = testTable() ? testTable()() : systemMountTable();
    QStringList volumes;
    for (const QString& line : lines) {
        // The kernel writes a space inside a name as an octal escape, so splitting at spaces keeps
        // the fields whole. "/dev/sdb1 /media/a vfat rw 0 0" is kept as "/dev/sdb1 /media/a vfat".
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3 || isPseudoFileSystem(fields[2]))
            continue;
        volumes.append(fields.mid(0, 3).join(QLatin1Char(' ')));
    }
    // Sorting makes the comparison in onDeviceChange independent of the order of the table's
    // lines.
    volumes.sort();
    return volumes;
}

void KsVolumeWatcher::onDeviceChange()
{
    const QStringList now = mountedVolumes();
    if (now == m_volumes)
        return;
    // Stored before the signal, so a slot that calls onDeviceChange again compares with the new
    // list and does not announce the same change twice.
    m_volumes = now;
    emit volumesChanged();
}
