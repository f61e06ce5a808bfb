#pragma once

#include <QList>
#include <QString>

#include <functional>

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
// As above, but asks cancelled() before each item and stops reading once it
// returns true; the items read until then are returned, so a caller that
// cancelled must not take the list for the whole folder.
QList<KsFileInfo> ksListDirectory(const QString& folder, bool includeFiles, bool includeFolders,
                                  const std::function<bool()>& cancelled);
