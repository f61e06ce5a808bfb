#pragma once

#include "platform/KsOsDriveEject.h"

#include <QString>
#include <QStringList>

#include <functional>

// Ejects the removable drive (memory card, stick, optical disc) that holds
// a folder. The drive manager is asked first (UDisks2 over D-Bus); when it
// refuses, the volume is unmounted and the drive powered off through
// udisksctl. Only a real eject counts as success.

// Throws KsEx "Eject failed: " and the last error text when both ways
// fail. A relative or empty path names no drive and does nothing.
void ksEjectDrive(const QString& path);

// The block device that holds the path's file system, or an empty string.
QString ksDeviceOfPath(const QString& path);

// True for a device of a removable or optical drive; otherwise sets the
// last error text to "Wrong type of drive".
bool ksOpenVolume(const QString& device);
// Unmounts the volume (three attempts) and powers its drive off.
bool ksEjectVolume(const QString& device);
// The eject request to the drive manager (three attempts).
bool ksEjectDevice(const QString& device);
// The drive manager's drive object of the device; empty when not found.
QString ksFindDeviceInstance(const QString& device);

// The text the steps above leave for the final message.
QString ksEjectLastError();

// The facilities under the eject, replaceable so that tests can drive
// every path; an empty member keeps the system's own.
struct KsEjectBackend
{
    std::function<KsOsDriveType(const QString& device)> driveType;
    std::function<KsOsEjectResult(const QString& device, QString* detail)> requestEject;
    std::function<KsOsEjectResult(const QStringList& arguments, QString* detail)> udisksctl;
    std::function<QString(const QString& device)> findDrive;
    std::function<void(int ms)> pause;
};
void ksSetEjectBackend(const KsEjectBackend& backend);
