/*
 * Reads modification times through stat or fstat and turns them into UTC date-times, with an
 * invalid value on failure.
 */
#include "formats/metadata/KsFileTimes.h"

#include <QFile>

#include <sys/stat.h>

QDateTime ksModifiedUtc(const struct stat& info)
{
    // Widened before multiplying to avoid overflow; 10 s and 250999999 ns give 10250 ms.
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QDateTime ksModifiedUtc(const QString& path)
{
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QDateTime();
    return ksModifiedUtc(info);
}

QDateTime ksModifiedUtc(const QFile& openFile)
{
    struct stat info;
    if (openFile.handle() < 0 || ::fstat(openFile.handle(), &info) != 0)
        return QDateTime();
    return ksModifiedUtc(info);
}
