#pragma once

// Readers that take a path get the fuzz input as a file: one folder per
// process under the temporary folder, removed when the process ends.
#include "FuzzSuffixes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

inline const QString& ksFuzzFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sorvane-fuzz-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

// Writes the bytes to the named file in the process's folder and returns
// its path; an empty path when the file cannot be written.
inline QString ksFuzzWriteFile(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = ksFuzzFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    if (size > 0 && file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        return QString();
    return path;
}

inline QByteArray ksFuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

// For the entries whose readers go by the file name: the first byte names
// the suffix (FuzzSuffixes.h), the rest is the file "input.<suffix>".
// An empty path for an empty input or a file that cannot be written.
inline QString ksFuzzWriteNamedFile(const uint8_t* data, size_t size)
{
    if (size < 1)
        return QString();
    const QString name = QStringLiteral("input.") + QLatin1String(ksFuzzSuffix(data[0]));
    return ksFuzzWriteFile(name, data + 1, size - 1);
}
