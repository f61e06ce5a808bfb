#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class KsStatus;

// Whole-folder operations with progress and cancellation through an
// optional KsStatus, and the list of mounted drive roots. Symbolic links
// inside a tree are never followed: removing, scanning and copying treat
// a link as a single entry of its own.

void ksRemoveDirTree(const QString& path, KsStatus* status);
void ksDeleteFolder(const QString& path, KsStatus* status);

// The total size of the files below the folder; adds their number to
// fileCount.
uint64_t ksScanTree(const QString& path, int& fileCount, KsStatus* status);
uint64_t ksScanFolder(const QString& path, int& fileCount, KsStatus* status);

// Copies the content of source into dest, counting the copied files.
void ksCopyDirTree(const QString& source, const QString& dest, int& copied, KsStatus* status);
// Copies the folder to the new folder dest after the nesting and
// free-space tests.
void ksCopyDir(const QString& source, const QString& dest, KsStatus* status);
// Moves the folder so that it becomes dest: by renaming, or by copying
// and then removing the source.
void ksMoveDir(const QString& source, const QString& dest, KsStatus* status);

// True when copying size bytes would fill the volume beyond 98 % and also
// take more than 80 % of the space now free.
bool ksCopyWouldFillDisk(uint64_t size, uint64_t freeBytes, uint64_t totalBytes);

// Replaceable system calls under the copy and the move, for tests. Null
// restores the ordinary ones.
using KsFreeSpaceFunction = uint64_t (*)(const QString& path, uint64_t& totalBytes);
void ksSetFreeSpaceFunction(KsFreeSpaceFunction function);
using KsDirRenameFunction = bool (*)(const QString& from, const QString& to);
void ksSetDirRenameFunction(KsDirRenameFunction function);

// A callback that may veto a candidate path.
using KsPathFilter = bool (*)(const QString& candidate, void* userData);

// The roots of the mounted drives, sorted, each ending in "/".
QStringList ksDriveList(bool floppiesLast, bool cached);
// Splits an existing path into the root of the drive that holds it and
// the path below that root.
bool ksSplitPathAtDrive(const QString& path, QString& root, QString& rest, KsPathFilter filter, void* userData,
                        bool floppiesLast);
// The first drive root under which name exists, trying preferredRoot
// first; empty when there is none.
QString ksFindOnDrives(const QString& name, const QString& preferredRoot, KsPathFilter filter, void* userData,
                       bool floppiesLast);
