#pragma once

#include "core/KsPathUtils.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// File, folder, disk and system utilities shared by many subsystems.
// The path text functions are those of core/KsPathUtils.h.

// System queries
void ksYield();
void ksSleep(int ms);
bool ksIs64Bit();
int64_t ksTotalMemoryMB();
bool ksIsWin9x();
QString ksComputerName();

// Stand-in for the physical memory (tests): a positive value replaces the
// machine's in ksTotalMemoryMB, 0 gives the machine's back.
void ksOverrideTotalMemoryMB(int64_t megabytes);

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

// Replaces target by the finished file newFile in one rename, so the
// target's name always holds either the whole old or the whole new file.
// A newFile on another file system is first copied beside the target.
// The file is flushed to the disk first and gets the old file's mode (the
// umask's default for a new file). On failure newFile is removed, the old
// file stays, and the message ends with the system's reason.
void ksSafeReplace(const QString& target, const QString& newFile);
// The same replacement without flushing the file or its folder: for
// caches whose readers validate what they read, so that a file torn by a
// power loss is a miss, and whose writes must not wait on the disk.
void ksReplaceUnflushed(const QString& target, const QString& newFile);

// Backups that earlier versions of this program's replacement left beside
// a target (stem_backupNN.suffix, numbered from 00 without gaps). Only
// those that isOwn accepts count: when the target is missing, the newest
// of them is renamed back to it; the others are removed.
using KsFileFilter = std::function<bool(const QString& path)>;
void ksRecoverBackup(const QString& target, const KsFileFilter& isOwn);

// Removes the temporary files of writers that died, for names without a
// process id (earlier versions, other libraries): the regular files in
// dir whose whole names match pattern, last modified more than a minute
// ago and accepted by isOwn (when given). Nothing else is touched. A
// folder is swept once per pattern and process: a living writer removes
// its own temporary on every failure path.
void ksRemoveStaleTemporaries(const QString& dir, const QRegularExpression& pattern,
                              const KsFileFilter& isOwn = KsFileFilter());

// Temporary files and folders of writers, beside their targets. Each is
// named lead, the writing process's id, "-", six letters or digits and
// tail, and is made new (a file empty, mode 0600; a folder mode 0700), so
// the name is reserved. A writer removes its own temporary on every
// failure path; one killed leaves it, and the next writer of the kind
// removes it once its process no longer runs. Failure throws "Failed to
// create temporary file %1: %2".
QString ksCreateOwnTempFile(const QString& dir, const QString& lead, const QString& tail = QString());
QString ksCreateOwnTempDir(const QString& dir, const QString& lead, const QString& tail = QString());
// The names those make: leadPattern and tailPattern are regular
// expressions for lead and tail (escape literal text), so that one
// pattern can take the temporaries of every target of a writer.
QRegularExpression ksOwnTempPattern(const QString& leadPattern, const QString& tailPattern = QString());
// Removes the temporaries in dir whose names match pattern (made by
// ksOwnTempPattern) and whose process no longer runs, whatever their age:
// files, and folders with everything in them, owned by this user. Links
// and everything else stay. A process id that another process has taken
// since keeps its temporary until that process ends.
void ksRemoveOrphanedTemporaries(const QString& dir, const QRegularExpression& pattern);

// Copies the bytes of source into dest (created or truncated) and flushes
// them to the disk. Returns 0, or the error number of the failing call.
int ksCopyFileData(const QString& source, const QString& dest);
// Writes bytes into path (created or truncated). Returns 0, or the error
// number of the failing call.
int ksWriteFileData(const QString& path, const QByteArray& bytes);

// The renames ksSafeReplace uses; tests put a failing one in its place.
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
