#pragma once

#include <QString>
#include <QStringList>

// What the favourites and the history share: their stored form (one
// settings array of "path" values) and how they follow a folder that was
// renamed or removed.

// The non-empty "path" values of the array; with mustExist, only those of
// folders that exist. A failure is logged with failureText and leaves what
// was read so far.
QStringList ksLoadFolderList(const QString& array, bool mustExist, const QString& failureText);
void ksSaveFolderList(const QString& array, const QStringList& folders);
// The folder itself or a folder inside it.
bool ksIsFolderOrInside(const QString& folder, const QString& path);
// Rewrites every entry at or below oldPath to lie below newPath; true
// when an entry changed.
bool ksRenameInFolderList(QStringList& folders, const QString& oldPath, const QString& newPath);
// Removes every entry at or below path; true when one was removed.
bool ksRemoveFromFolderList(QStringList& folders, const QString& path);
