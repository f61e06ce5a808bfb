#include "core/KsRecycleBin.h"

#include "core/KsStatusScope.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <unistd.h>

namespace {

bool isWritableFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

} // namespace

bool ksHasRecycleBin(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    const QStorageInfo volume(info.absolutePath());
    if (!volume.isValid() || volume.isReadOnly())
        return false;
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (QStorageInfo(home).rootPath() == volume.rootPath())
        return true;
    // Another volume: its own trash folder, or a top folder that takes one.
    const QString top = volume.rootPath();
    const QString uid = QString::number(::getuid());
    return isWritableFolder(top + QStringLiteral("/.Trash/") + uid)
        || isWritableFolder(top + QStringLiteral("/.Trash-") + uid) || isWritableFolder(top);
}

bool ksMoveToTrash(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFile::moveToTrash(QDir::cleanPath(path));
}

void ksTrashItems(const QStringList& items, QStringList& trashed, QStringList& failed, KsStatus* status)
{
    trashed.clear();
    failed.clear();
    KsStatusScope scope(status, 0, items.size(), true);
    scope.showMessage(QCoreApplication::translate("KsRecycleBin", "Moving items to trash..."));
    for (int i = 0; i < items.size(); ++i) {
        if (scope.isCancelled())
            break;
        scope.showProgress(i + 1, QString());
        if (ksMoveToTrash(items.at(i)))
            trashed << items.at(i);
        else
            failed << items.at(i);
    }
}
