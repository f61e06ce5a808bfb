#pragma once

#include "core/KsPathUtils.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

// File, folder, disk and system utilities shared by many subsystems.
// The path text functions are those of core/KsPathUtils.h.

// System queries
void ksYield();
void ksSleep(int ms);
bool ksIs64Bit();
int64_t ksTotalMemoryMB();
bool ksIsWin9x();
QString ksComputerName();

// Privileges
bool ksSetPrivilege(const QString& name, bool enable);
bool ksEnableVolumePrivilege();

// Unique and temporary names
QString ksUniqueFileName(const QString& path, const QString& tag);
// The calling user's own folder for temporary files (mode 0700, below the
// system's temporary folder), made on first use; empty if it cannot be.
QString ksTempFolder();
// Creates a new empty file named after the path's last component, with the
// tag, in ksTempFolder (beside the path when there is none) and returns
// its name. The file is created exclusively, so the name is reserved.
QString ksTempFileName(const QString& path, const QString& tag);
QString ksCreateUniqueFile(const QString& dir, const QString& prefix);
QString ksWorkFolder(const QString& dir, const QString& name);

// Replaces target by the finished file newFile, keeping the old version
// as a backup until the new one is in place.
void ksSafeReplace(const QString& target, const QString& newFile);

// The rename ksSafeReplace uses; tests put a failing one in its place.
// Null restores the ordinary rename.
using KsRenameFunction = bool (*)(const QString& from, const QString& to);
void ksSetSafeReplaceRename(KsRenameFunction rename);

// Folders and files
void ksMakePath(const QString& path);
bool ksTryMakePath(const QString& path);
void ksRemoveDir(const QString& path);
void ksRemoveEmptyDir(const QString& path);
void ksRemoveFile(const QString& path);
bool ksIsDirEmpty(const QString& path);
QDateTime ksFileCreated(const QString& path);
QString ksFindFileWithExtension(const QString& path, const QString& ext);
uint64_t ksFreeDiskSpace(const QString& path, uint64_t& totalBytes);
bool ksSameDrive(const QString& a, const QString& b);
bool ksSameDir(const QString& a, const QString& b);
QString ksJoinPathParts(const QStringList& parts, int from);
