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

// Whether the item lies in the "files" folder of a trash: the user's
// "Trash" or a volume's ".Trash-<uid>" or ".Trash/<uid>".
bool isInTrash(const QString& trashed)
{
    if (trashed.isEmpty() || QDir::isRelativePath(trashed))
        return false;
    const QDir files = QFileInfo(trashed).absoluteDir();
    if (files.dirName() != QLatin1String("files"))
        return false;
    QDir trash = files;
    if (!trash.cdUp())
        return false;
    const QString name = trash.dirName();
    QDir top = trash;
    return name == QLatin1String("Trash") || name.startsWith(QLatin1String(".Trash-"))
        || (top.cdUp() && top.dirName() == QLatin1String(".Trash"));
}

// When no trash folder can be made, Qt moves the item into "files" below
// the working folder (writing "info" beside it) and reports success: the
// item goes back, and the two folders go when this call made them.
bool ksMoveToTrash(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString source = QDir::cleanPath(path);
    const QDir working = QDir::current();
    const bool hadFiles = working.exists(QStringLiteral("files"));
    const bool hadInfo = working.exists(QStringLiteral("info"));
    QString trashed;
    if (!QFile::moveToTrash(source, &trashed))
        return false;
    if (isInTrash(trashed))
        return true;
    const QFileInfo moved(trashed);
    if (!trashed.isEmpty() && QDir().rename(moved.absoluteFilePath(), source))
        QFile::remove(QDir::cleanPath(moved.absolutePath() + QStringLiteral("/../info/") + moved.fileName()
                                      + QStringLiteral(".trashinfo")));
    if (!hadFiles)
        working.rmdir(QStringLiteral("files"));
    if (!hadInfo)
        working.rmdir(QStringLiteral("info"));
    return false;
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
