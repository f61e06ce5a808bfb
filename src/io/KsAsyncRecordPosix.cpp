/*
 * Runs one positioned read or write as a job and hands its outcome to the thread that completes
 * it. A record goes through ksPrepareAsyncRecord, setTransfer, run and complete in that order; run
 * writes the result before setting the event, and complete reads it only after waiting. complete
 * then gives the record back to the pool, which ends its use by the caller.
 */
#include "io/KsAsyncRecordPosix.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsSystemError.h"
#include "io/KsRawFile.h"
#include "platform/KsOsRawIo.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

bool isShortOfMemory(int error)
{
    return error == ENOMEM || error == EAGAIN || error == ENOBUFS;
}

} // namespace

KsPool<KsAsyncRecordPosix>& ksAsyncRecordPool()
{
    static KsPool<KsAsyncRecordPosix>* pool = new KsPool<KsAsyncRecordPosix>(true);
    return *pool;
}

KsAsyncRecordPosix* ksPrepareAsyncRecord(int64_t offset, int fd)
{
    KsAsyncRecordPosix* record = ksAsyncRecordPool().take();
    record->prepare(offset, fd);
    return record;
}

void KsAsyncRecordPosix::prepare(int64_t offset, int fd)
{
    m_offset = offset;
    m_fd = fd;
    m_event.reset();
    m_pending = true;
    m_error = 0;
    m_moved = 0;
}

void KsAsyncRecordPosix::setTransfer(KsRawFile* file, bool write, void* buffer, size_t length)
{
    m_file = file;
    m_write = write;
    m_buffer = buffer;
    m_length = length;
}

int64_t KsAsyncRecordPosix::transfer(int fd, bool write, void* buffer, size_t length, int64_t offset, int& error)
{
    // Attempts number at most 51: the first and 50 retries 100 ms apart, so a lasting shortage
    // fails after some 5 seconds of sleeping, with warnings at the 20th and 40th retry. Any other
    // error fails at once.
    for (int retries = 0;; ++retries) {
        const int64_t moved = write ? KsOsRawIo::writeFull(fd, buffer, length, offset)
                                    : KsOsRawIo::readFull(fd, buffer, length, offset);
        if (moved >= 0) {
            error = 0;
            return moved;
        }
        error = errno;
        if (!isShortOfMemory(error) || retries >= kMaxRetries)
            return -1;
        if ((retries + 1) % 20 == 0)
            KsMessageLog::warning(QStringLiteral("Multiple retries for async I/O"));
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetrySleepMs));
    }
}

void KsAsyncRecordPosix::run()
{
    m_moved = transfer(m_fd, m_write, m_buffer, m_length, m_offset, m_error);
    // The record may be completed and reused as soon as its event is set,
    // so the file is taken first.
    KsRawFile* file = m_file;
    m_event.set();
    file->transferFinished();
}

void KsAsyncRecordPosix::complete()
{
    if (!m_pending) {
        ksAsyncRecordPool().give(this);
        return;
    }
    m_event.wait();
    m_pending = false;
    // Copied out first, since another thread may take and reset the record once the pool has it.
    const int error = m_error;
    const int64_t moved = m_moved;
    const size_t length = m_length;
    ksAsyncRecordPool().give(this);
    if (moved < 0)
        throw KsEx(QStringLiteral("File I/O failed: %1").arg(ksErrorText(error)));
    // A short transfer leaves no error number, so the message gives the counts.
    if (static_cast<size_t>(moved) < length) {
        throw KsEx(QStringLiteral("File I/O failed: %1")
                       .arg(QStringLiteral("only %1 of %2 bytes were transferred").arg(moved).arg(qulonglong(length))));
    }
}
