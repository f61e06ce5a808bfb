#pragma once

#include <QString>
#include <QStringList>

// Linux stand-ins of the drive facilities behind the removable-drive
// eject: the kind of drive a block device belongs to (from sysfs), the
// eject request to UDisks2 over the system D-Bus, and udisksctl as the
// fallback.

enum class KsOsDriveType { Unknown, Fixed, Removable, CdRom };

// The kind of the drive that holds the block device (such as /dev/sdb1);
// Unknown for anything that is not a block device.
KsOsDriveType ksOsDriveType(const QString& device);

enum class KsOsEjectResult {
    Done,        // the drive was ejected or powered off
    Refused,     // the drive manager was reached and refused (busy, ...)
    NoDrive,     // the drive manager knows no drive for the device
    Unreachable  // no drive manager answered
};

// Unmounts the device's file system and ejects (or powers off) its drive
// through UDisks2. detail receives the manager's message on failure.
KsOsEjectResult ksOsUDisksEject(const QString& device, QString* detail);

// The UDisks2 object path of a block device's drive, or an empty string.
QString ksOsUDisksDriveOf(const QString& device);

// Runs "udisksctl" with the arguments and waits for it. Unreachable when
// the program cannot be run, Refused when it reports failure.
KsOsEjectResult ksOsUdisksctl(const QStringList& arguments, QString* detail);
