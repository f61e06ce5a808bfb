#include "formats/metadata/KsFileTimes.h"

#include <QFile>

#include <sys/stat.h>

namespace {

QDateTime fromStat(const struct stat& info)
{
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

QDateTime ksModifiedUtc(const QString& path)
{
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QDateTime();
    return fromStat(info);
}

QDateTime ksModifiedUtc(const QFile& openFile)
{
    struct stat info;
    if (openFile.handle() < 0 || ::fstat(openFile.handle(), &info) != 0)
        return QDateTime();
    return fromStat(info);
}
