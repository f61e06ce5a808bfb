/*
 * Wraps readlink and symlink, converting names to and from the file system's encoding.
 */
#include "platform/KsOsLink.h"

#include <QFile>

#include <unistd.h>

#include <vector>

QString ksOsReadLink(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink(encoded.constData(), buffer.data(), buffer.size());
        if (n < 0)
            return QString();
        // readlink cuts a long target silently, so a completely filled buffer is doubled, 4096 to
        // 8192, and read again.
        if (size_t(n) < buffer.size())
            return QFile::decodeName(QByteArray(buffer.data(), int(n)));
        buffer.resize(buffer.size() * 2);
    }
}

bool ksOsMakeLink(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}
