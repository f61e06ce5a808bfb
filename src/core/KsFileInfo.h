#pragma once

#include <QList>
#include <QString>

// One item of a folder listing: the folder's path with its trailing
// separator followed by the item's name, and whether it is a folder.
struct KsFileInfo
{
    QString path;
    bool isDirectory = false;
};

// Lists a folder in the order the file system returns its items, without
// "." and "..". Symbolic links count as what they point to. A folder that
// does not exist or cannot be read gives an empty list.
QList<KsFileInfo> ksListDirectory(const QString& folder, bool includeFiles, bool includeFolders);
