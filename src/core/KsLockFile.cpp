/*
 * Wraps one file descriptor and the flock held on it. Every way of locking ends in flockOnce, so
 * the public lock methods differ only in how they wait. None of them opens the file, so open() has
 * to succeed first. A failure leaves its errno in m_error, and a later success does not clear it.
 */
#include "core/KsLockFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace {

// A bounded wait asks again at this interval: flock has no timed form.
constexpr long RetryNanoseconds = 10L * 1000 * 1000;

} // namespace

KsLockFile::KsLockFile(const QString& path)
    : m_path(path)
{
}

KsLockFile::~KsLockFile()
{
    close();
}

QString KsLockFile::runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

QString KsLockFile::runtimePath(const QString& name)
{
    return runtimeFolder() + QLatin1Char('/') + name;
}

bool KsLockFile::open()
{
    // A file that is open already keeps its descriptor, and so the lock held on it.
    if (m_fd >= 0)
        return true;
    // O_CLOEXEC matters because a flock belongs to the open file: a program started by exec would
    // inherit the descriptor and could keep the lock alive.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool KsLockFile::flockOnce(bool wait)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    int rc;
    // A signal can interrupt a waiting flock before the lock is had, so EINTR asks again.
    do {
        rc = ::flock(m_fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        m_error = errno;
        return false;
    }
    m_locked = true;
    return true;
}

bool KsLockFile::tryLock()
{
    return flockOnce(false);
}

bool KsLockFile::lock()
{
    return flockOnce(true);
}

bool KsLockFile::lock(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (flockOnce(false))
            return true;
        // Only a lock held elsewhere is worth another try. The attempt comes before the time
        // check, so a timeout of 0 still tries once.
        if (m_error != EWOULDBLOCK || clock.elapsed() >= timeoutMs)
            return false;
        const timespec pause{0, RetryNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
}

void KsLockFile::unlock()
{
    if (m_fd >= 0 && m_locked)
        ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

void KsLockFile::close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    m_locked = false;
}
