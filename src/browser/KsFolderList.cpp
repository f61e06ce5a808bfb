/*
 * Loads and saves a list of folders as a settings array and adjusts such a list in memory when a
 * folder is renamed or removed. Both adjustments use the same test for "this folder or below it"
 * and report whether anything changed.
 */
#include "browser/KsFolderList.h"

#include "core/KsMessageLog.h"
#include "core/KsPathUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <exception>

QStringList ksLoadFolderList(const QString& array, bool mustExist, const QString& failureText)
{
    QStringList folders;
    try {
        QSettings settings;
        const int count = settings.beginReadArray(array);
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            const QString path = settings.value(QStringLiteral("path"), QString()).toString();
            if (!path.isEmpty() && (!mustExist || QFileInfo(path).isDir()))
                folders.append(path);
        }
        settings.endArray();
    } catch (const std::exception&) {
        KsMessageLog::error(failureText);
    }
    return folders;
}

void ksSaveFolderList(const QString& array, const QStringList& folders)
{
    QSettings settings;
    // Removed first, as a shorter list would leave the surplus entries of a longer one behind in
    // the settings.
    settings.remove(array);
    settings.beginWriteArray(array, folders.size());
    for (int i = 0; i < folders.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("path"), folders[i]);
    }
    settings.endArray();
}

bool ksIsFolderOrInside(const QString& folder, const QString& path)
{
    return ksIsInsideDir(folder, path) || ksStringsEqual(folder, path);
}

bool ksRenameInFolderList(QStringList& folders, const QString& oldPath, const QString& newPath)
{
    bool changed = false;
    for (QString& entry : folders) {
        if (ksIsFolderOrInside(oldPath, entry)) {
            // Renaming "/a/b" to "/x" turns "/a/b/c" into "/x/c"; the folder itself has no rest
            // and becomes "/x".
            entry = newPath + entry.mid(oldPath.size());
            changed = true;
        }
    }
    return changed;
}

bool ksRemoveFromFolderList(QStringList& folders, const QString& path)
{
    // Collected first, because removing inside the loop would upset the iteration.
    QStringList gone;
    for (const QString& entry : folders)
        if (ksIsFolderOrInside(path, entry))
            gone.append(entry);
    for (const QString& entry : gone)
        folders.removeAll(entry);
    return !gone.isEmpty();
}
