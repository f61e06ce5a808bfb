#include "core/KsFileInfo.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

namespace {

bool isFolder(const QByteArray& dir, const dirent* entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st;
    const QByteArray path = dir + entry->d_name;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QList<KsFileInfo> ksListDirectory(const QString& folder, bool includeFiles, bool includeFolders)
{
    return ksListDirectory(folder, includeFiles, includeFolders, std::function<bool()>());
}

QList<KsFileInfo> ksListDirectory(const QString& folder, bool includeFiles, bool includeFolders,
                                  const std::function<bool()>& cancelled)
{
    QList<KsFileInfo> items;
    if (!includeFiles && !includeFolders)
        return items;
    QString dir = QDir::toNativeSeparators(QDir(folder).absolutePath());
    if (!dir.endsWith(QDir::separator()))
        dir += QDir::separator();
    const QByteArray encoded = QFile::encodeName(dir);
    DIR* handle = ::opendir(encoded.constData());
    if (!handle)
        return items;
    while (!(cancelled && cancelled())) {
        const dirent* entry = ::readdir(handle);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const bool folderItem = isFolder(encoded, entry);
        if (folderItem ? includeFolders : includeFiles)
            items.append(KsFileInfo{dir + QFile::decodeName(name), folderItem});
    }
    ::closedir(handle);
    return items;
}
