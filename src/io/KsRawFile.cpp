/*
 * Owns one exclusively locked file descriptor and moves data at explicit offsets, either at once
 * or through the I/O threads. m_lock guards the descriptor and its state, while m_transferMutex
 * guards only the count of running asynchronous transfers. Closing first waits for that count to
 * reach zero, then takes m_lock and gives up the descriptor. Transfers must lie within the current
 * size, so a file is extended with setSize before it is written.
 */
#include "io/KsRawFile.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsSystemError.h"
#include "io/KsAsyncRecordPosix.h"
#include "platform/KsOsIoThreads.h"
#include "platform/KsOsRawIo.h"

#include <QFile>

#include <cerrno>
#include <system_error>
#include <thread>
#include <fcntl.h>

namespace {

const char* const kNoFile = "[No file]";

int openFlags(const KsRawFile::OpenOptions& options)
{
    int flags = 0;
    if (!options.mustExist)
        flags = options.truncate ? (O_CREAT | O_TRUNC) : O_CREAT;
    else if (options.createNew)
        flags = O_CREAT | O_EXCL;
    else if (options.truncate)
        flags = O_TRUNC;
    // With neither read nor write requested, the file is opened read-only.
    if (options.read && options.write)
        flags |= O_RDWR;
    else if (options.write)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // O_DSYNC makes each write return only after its data has reached the storage.
    if (options.writeThrough)
        flags |= O_DSYNC;
    return flags;
}

QString shortTransferText(int64_t moved, int length)
{
    return QStringLiteral("only %1 of %2 bytes were transferred").arg(moved).arg(length);
}

} // namespace

KsRawFile::KsRawFile()
    : m_path(QString::fromLatin1(kNoFile))
{
}

KsRawFile::~KsRawFile()
{
    try {
        close();
    } catch (...) {
        // A destructor cannot report; owners that must see a failing
        // close call close() themselves before letting go.
    }
}

// Closes any file held before, even if the new open then fails. State is stored only after both
// the open and the lock succeed, so a failure leaves the object closed.
void KsRawFile::open(const QString& path, const OpenOptions& options)
{
    close();
    KsCriticalSectionLocker locker(m_lock);
    const QByteArray encoded = QFile::encodeName(path);
    bool direct = false;
    const int fd = KsOsRawIo::open(encoded.constData(), openFlags(options), 0600, !options.buffered, &direct);
    if (fd < 0)
        throw KsEx(QStringLiteral("Unable to open file %1: %2").arg(path, ksLastErrorText()));
    if (KsOsRawIo::lockExclusive(fd) != 0) {
        // Taken before the close, which may overwrite errno.
        const QString reason = ksLastErrorText();
        KsOsRawIo::close(fd);
        throw KsEx(QStringLiteral("Unable to open file %1: %2").arg(path, reason));
    }
    m_fd = fd;
    m_path = path;
    m_direct = direct;
    m_overlapped = options.overlapped;
    m_deleteOnClose = options.deleteOnClose;
    // The name can go at once: on POSIX systems the data lives until the last descriptor is
    // closed. If the unlink fails, m_unlinked stays false and closeLocked tries again.
    m_unlinked = m_deleteOnClose && KsOsRawIo::unlink(encoded.constData()) == 0;
    m_sizeKnown = false;
}

void KsRawFile::close()
{
    // Waits before taking m_lock, so that calls such as isOpen are not held up by long transfers.
    waitForTransfers();
    KsCriticalSectionLocker locker(m_lock);
    closeLocked();
}

void KsRawFile::closeInBackground()
{
    waitForTransfers();
    KsCriticalSectionLocker locker(m_lock);
    closeLocked(true);
}

// Expects m_lock to be held and transfers to be finished. Does nothing when no file is open, so
// closing twice is harmless.
void KsRawFile::closeLocked(bool background)
{
    if (m_fd < 0)
        return;
    m_sizeKnown = false;
    // The name goes first, so that nothing is left behind once this
    // returns, whichever thread closes the descriptor.
    if (m_deleteOnClose && !m_unlinked)
        KsOsRawIo::unlink(QFile::encodeName(m_path).constData());
    const int fd = m_fd;
    // Cleared before the descriptor is closed, because the system may hand the same number to
    // another file right after.
    m_fd = -1;
    if (background)
        closeDescriptorInBackground(fd);
    else
        KsOsRawIo::close(fd);
    m_deleteOnClose = false;
    m_unlinked = false;
    m_path = QString::fromLatin1(kNoFile);
}

// A thread of its own, not waited for: the descriptor is all it touches,
// and the process's end waits for every thread still inside a system call.
void KsRawFile::closeDescriptorInBackground(int fd)
{
    if (fd < 0)
        return;
    try {
        std::thread([fd] { KsOsRawIo::close(fd); }).detach();
    } catch (const std::system_error&) {
        // If no thread can be started, the descriptor is closed on the caller's thread instead of
        // leaking.
        KsOsRawIo::close(fd);
    }
}

// Asks the system once and keeps the answer until open, close or setSize drops it. Writes through
// this object cannot outdate it, since checkRange refuses any that would extend the file.
int64_t KsRawFile::size()
{
    KsCriticalSectionLocker locker(m_lock);
    checkOpen();
    if (!m_sizeKnown) {
        const int64_t size = KsOsRawIo::size(m_fd);
        if (size < 0)
            throw KsEx(QStringLiteral("Couldn't get size of file %1: %2").arg(m_path, ksLastErrorText()));
        m_size = size;
        m_sizeKnown = true;
    }
    return m_size;
}

void KsRawFile::seek(int64_t offset)
{
    KsCriticalSectionLocker locker(m_lock);
    checkOpen();
    if (KsOsRawIo::seek(m_fd, offset) < 0)
        throw KsEx(QStringLiteral("Unable to seek in file %1: %2").arg(m_path, ksLastErrorText()));
}

void KsRawFile::setSize(int64_t length)
{
    KsCriticalSectionLocker locker(m_lock);
    checkOpen();
    // Dropped before the attempt, so that even after a failure the next size() asks the system.
    m_sizeKnown = false;
    // A sparse end: the new space costs nothing and reads as zeros.
    if (length < 0 || KsOsRawIo::setSize(m_fd, length) != 0) {
        // A negative length never reaches the system call, so errno holds nothing about it and the
        // text comes from EINVAL.
        const QString reason = length < 0 ? ksErrorText(EINVAL) : ksLastErrorText();
        throw KsEx(QStringLiteral("Couldn't set size of file %1: %2").arg(m_path, reason));
    }
}

void KsRawFile::flush()
{
    KsCriticalSectionLocker locker(m_lock);
    checkOpen();
    if (KsOsRawIo::flush(m_fd) != 0)
        throw KsEx(QStringLiteral("Flush failed for %1: %2").arg(m_path, ksLastErrorText()));
}

KsAsyncRecord* KsRawFile::writeAt(const void* buffer, int length, uint64_t offset)
{
    return transferAt(const_cast<void*>(buffer), length, offset, true);
}

KsAsyncRecord* KsRawFile::readAt(void* buffer, int length, uint64_t offset)
{
    return transferAt(buffer, length, offset, false);
}

// Runs without m_lock held by transferAt, hence fileName() in place of m_path. size() also throws
// here if the file is closed.
void KsRawFile::checkRange(int length, uint64_t offset, bool write)
{
    const QString failed = write ? QStringLiteral("Write failed for file %1: %2") : QStringLiteral("Read failed for file %1: %2");
    if (length < 0)
        throw KsEx(failed.arg(fileName(), ksErrorText(EINVAL)));
    const int64_t fileSize = size();
    // Written as a subtraction because offset + length could overflow; the first test keeps the
    // subtraction from wrapping. In a file of 100 bytes, offset 90 allows length 10 but not 11,
    // and offset 100 allows only length 0.
    if (offset > static_cast<uint64_t>(fileSize) || static_cast<uint64_t>(fileSize) - offset < static_cast<uint64_t>(length)) {
        throw KsEx((write ? QStringLiteral("Attempted write past end of file %1") : QStringLiteral("Attempted read past end of file %1"))
                       .arg(fileName()));
    }
}

// Returns a record for a transfer handed to the I/O threads, whose buffer must stay valid until it
// finishes, or null when the transfer was completed here.
KsAsyncRecord* KsRawFile::transferAt(void* buffer, int length, uint64_t offset, bool write)
{
    checkRange(length, offset, write);
    const QString failed = write ? QStringLiteral("Write failed for file %1: %2") : QStringLiteral("Read failed for file %1: %2");
    KsCriticalSectionLocker locker(m_lock);
    // Checked again because m_lock was free after checkRange, and another thread may have closed
    // the file.
    checkOpen();
    if (m_overlapped) {
        KsAsyncRecordPosix* record = ksPrepareAsyncRecord(static_cast<int64_t>(offset), m_fd);
        record->setTransfer(this, write, buffer, static_cast<size_t>(length));
        // Counted before submitting: a fast worker could otherwise finish first and take the count
        // below zero. A refused submission takes the count back and returns the record to the
        // pool.
        transferStarted();
        if (!KsOsIoThreads::instance().submit(record)) {
            transferFinished();
            ksAsyncRecordPool().give(record);
            throw KsEx(failed.arg(m_path, ksErrorText(EAGAIN)));
        }
        return record;
    }
    int error = 0;
    const int64_t moved = KsAsyncRecordPosix::transfer(m_fd, write, buffer, static_cast<size_t>(length), static_cast<int64_t>(offset), error);
    if (moved < 0)
        throw KsEx(failed.arg(m_path, ksErrorText(error)));
    // A partial transfer is an error too: 1000 bytes moved of 4096 throws and is not reported as a
    // count.
    if (moved < length)
        throw KsEx(failed.arg(m_path, shortTransferText(moved, length)));
    return nullptr;
}

bool KsRawFile::isOpen()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_fd >= 0;
}

QString KsRawFile::fileName()
{
    KsCriticalSectionLocker locker(m_lock);
    return m_path;
}

void KsRawFile::checkOpen()
{
    // Callers here already hold m_lock, so the lock has to be re-entrant.
    KsCriticalSectionLocker locker(m_lock);
    if (m_fd < 0)
        throw KsEx("Uninitialized file");
}

bool KsRawFile::isDirect()
{
    KsCriticalSectionLocker locker(m_lock);
    // close() leaves m_direct as it was, so the descriptor is tested as well.
    return m_fd >= 0 && m_direct;
}

int KsRawFile::sectorSize(const QString& path)
{
    return static_cast<int>(KsOsRawIo::sectorSize(QFile::encodeName(path).constData()));
}

void KsRawFile::transferStarted()
{
    std::lock_guard<std::mutex> locker(m_transferMutex);
    ++m_transfersRunning;
}

void KsRawFile::transferFinished()
{
    std::lock_guard<std::mutex> locker(m_transferMutex);
    // Notified with the mutex held, so a waiting destructor cannot go on to destroy the condition
    // variable during the call.
    if (--m_transfersRunning == 0)
        m_transfersDone.notify_all();
}

void KsRawFile::waitForTransfers()
{
    std::unique_lock<std::mutex> locker(m_transferMutex);
    // Returns at once when nothing is running; the predicate also covers spurious wake-ups.
    m_transfersDone.wait(locker, [this] { return m_transfersRunning == 0; });
}
