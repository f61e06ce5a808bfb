/*
 * Finds a path's parent folder and answers access-list questions through a short-lived CACLInfo.
 * Since its Query clears the list and fails, the fetches return false and no folder is seen to
 * name the group.
 */
#include "io/KsAccessControl.h"

#include "io/CACLInfo.h"

#include <QDir>
#include <QFileInfo>

QString ksParentFolderPath(const QString& path)
{
    if (path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("\\"))
        return QString();
    QString p = path;
    // Without the chop, absolutePath would take "/a/b/" as the folder itself and return "/a/b"
    // rather than "/a".
    if (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    return QDir::toNativeSeparators(QFileInfo(p).absolutePath());
}

bool ksGetParentFolderDacl(const QString& path)
{
    const QString parent = ksParentFolderPath(path);
    return !parent.isEmpty() && ksGetFileDacl(parent);
}

bool ksGetFileDacl(const QString& path)
{
    if (path.isEmpty())
        return false;
    CACLInfo info(path);
    return info.Query() == ksResultOk;
}

bool ksParentFolderAllowsAuthenticatedUsers(const QString& path)
{
    const QString parent = ksParentFolderPath(path);
    if (parent.isEmpty())
        return false;
    CACLInfo info(parent);
    info.Query();
    return info.HasAuthenticatedUsers();
}

bool ksGrantAuthenticatedUsers(const QString& path)
{
    // Nothing to replace on Linux: the file keeps its permissions.
    Q_UNUSED(path);
    return true;
}

bool ksInheritAuthenticatedUsersAccess(const QString& path)
{
    // The empty list ends the call here, with success.
    if (!ksParentFolderAllowsAuthenticatedUsers(path))
        return true;
    if (!ksGetFileDacl(path))
        return false;
    return ksGrantAuthenticatedUsers(path);
}
