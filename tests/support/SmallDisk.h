#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

// A small file system of its own (a tmpfs of one megabyte, which needs
// root), unmounted on every path out. Tests skip when it cannot be had.
class SmallDisk
{
public:
    SmallDisk()
    {
        if (::geteuid() == 0 && m_dir.isValid())
            m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

    // Fills the disk, then frees the given number of bytes again. False
    // when the filler could not be made or cut back.
    bool fill(qint64 room)
    {
        QFile filler(m_dir.filePath("filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return false;
        const QByteArray chunk(4096, 'f');
        while (filler.write(chunk) == chunk.size()) {
        }
        filler.close();
        return room <= 0 || QFile::resize(filler.fileName(), QFileInfo(filler.fileName()).size() - room);
    }
    void empty() { QFile::remove(m_dir.filePath("filler")); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
