/*
 * Carries the stream device calls over to a file descriptor and turns each negative result into an
 * exception with the path and the system's error text. A descriptor of -1 means no file; open()
 * closes a held one first, and the destructor closes what is left.
 */
#include "io/KsFileDevice.h"

#include "core/KsEx.h"
#include "core/KsSystemError.h"
#include "platform/KsOsFile.h"

#include <QFile>

#include <cerrno>

KsFileDevice::KsFileDevice()
    : m_fileName(QStringLiteral("[No file]"))
{
}

KsFileDevice::~KsFileDevice()
{
    KsFileDevice::close();
}

void KsFileDevice::fail(const char* message)
{
    // errno is copied first, since translating and formatting the message may change it.
    const int error = errno;
    throw KsEx(tr(message).arg(m_fileName, ksErrorText(error)));
}

void KsFileDevice::open(const QString& path, int flags)
{
    // A descriptor still held would leak; the device holds one file.
    close();
    // Set before the attempt so that the error names the new path; after a failure fileName()
    // still returns it, while the device stays closed.
    m_fileName = path;
    const int fd = KsOsFile::open(QFile::encodeName(path).constData(), flags | Untranslated);
    if (fd < 0)
        fail("Error opening %1: %2");
    m_fd = fd;
    m_isOpen = true;
}

void KsFileDevice::close()
{
    if (m_fd != -1) {
        KsOsFile::close(m_fd);
        m_isOpen = false;
        m_fd = -1;
    }
}

uint32_t KsFileDevice::writeAtMost(const void* bytes, uint32_t length)
{
    const int64_t n = KsOsFile::write(m_fd, bytes, length);
    if (n < 0)
        fail("Error writing %1: %2");
    // The count may be lower than length, so a caller with more to write has to go on from there.
    return static_cast<uint32_t>(n);
}

uint32_t KsFileDevice::readAtMost(void* destination, uint32_t maximum)
{
    const int64_t n = KsOsFile::read(m_fd, destination, maximum);
    if (n < 0)
        fail("Error reading %1: %2");
    return static_cast<uint32_t>(n);
}

void KsFileDevice::seek(int64_t position)
{
    if (KsOsFile::seek(m_fd, position) < 0)
        fail("Error seeking %1: %2");
}

int64_t KsFileDevice::tell()
{
    const int64_t position = KsOsFile::tell(m_fd);
    if (position < 0)
        fail("Couldn't get position of %1: %2");
    return position;
}

void KsFileDevice::flush()
{
    if (KsOsFile::commit(m_fd) < 0)
        fail("Error flushing %1: %2");
}

int64_t KsFileDevice::bytesLeft()
{
    const int64_t left = size() - tell();
    // A position beyond the end gives 0, not a negative count.
    return left > 0 ? left : 0;
}

bool KsFileDevice::isOpen()
{
    return m_isOpen;
}

QString KsFileDevice::fileName()
{
    return m_fileName;
}

int64_t KsFileDevice::size()
{
    if (m_fd == -1)
        throw KsEx(tr("KsFileDevice::size: File not open"));
    const int64_t bytes = KsOsFile::size(m_fd);
    if (bytes < 0)
        throw KsEx(tr("Couldn't get size of file %1: %2").arg(m_fileName, ksLastErrorText()));
    return bytes;
}
