#pragma once

#include <QString>

// Access-list helpers on files and folders. Linux files carry no
// discretionary access lists, so there is never a list to fetch, and
// giving the Authenticated Users group access reports success with
// nothing changed: the file's permissions are left exactly as they are.

// The folder that contains the path (one trailing separator ignored), in
// native form; empty for an empty path, "/" and a lone backslash.
QString ksParentFolderPath(const QString& path);

// Fetch the access list of the path's parent folder or of the path
// itself; false when there is none (always so on Linux).
bool ksGetParentFolderDacl(const QString& path);
bool ksGetFileDacl(const QString& path);

// True when the parent folder's list names the Authenticated Users group.
bool ksParentFolderAllowsAuthenticatedUsers(const QString& path);

// Gives the group full control of the file: on Linux there is no list to
// change, so it changes nothing and reports success.
bool ksGrantAuthenticatedUsers(const QString& path);

// Gives the file the group's access when its folder grants it; true when
// nothing was to be done.
bool ksInheritAuthenticatedUsersAccess(const QString& path);
