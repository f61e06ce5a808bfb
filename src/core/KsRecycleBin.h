#pragma once

#include <QString>
#include <QStringList>

class KsStatus;

// Moving files and folders to the user's trash (the freedesktop trash of
// the volume or of the home folder). Nothing is ever deleted instead.

// True when the path's volume has a trash that can take it.
bool ksHasRecycleBin(const QString& path);

// Moves one file or folder to the trash; false when it stays in place.
bool ksMoveToTrash(const QString& path);

// Moves many items with progress; stops when the status is cancelled.
void ksTrashItems(const QStringList& items, QStringList& trashed, QStringList& failed, KsStatus* status);
