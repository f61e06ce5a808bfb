#pragma once

#include <QDateTime>
#include <QString>

class QFile;
struct stat;

// Modification times in UTC, straight from the file system. Loading
// compares file dates on many threads at once; UTC values never go
// through the C library's time-zone state, which local times do.
// Invalid when the file does not exist (or the open file cannot be asked).
QDateTime ksModifiedUtc(const QString& path);
QDateTime ksModifiedUtc(const QFile& openFile);
// The modification time of a status already read.
QDateTime ksModifiedUtc(const struct stat& info);
