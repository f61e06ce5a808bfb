#pragma once

#include "core/KsPool.h"
#include "io/KsAsyncRecord.h"
#include "platform/KsOsEvent.h"
#include "platform/KsOsIoJob.h"

#include <cstddef>
#include <cstdint>

class KsRawFile;

// The record of one overlapped transfer: the transfer runs as a job on
// the I/O threads, and its event is set when the job has finished.
// Records and their events are pooled and reused.
class KsAsyncRecordPosix : public KsAsyncRecord, public KsOsIoJob
{
public:
    KsAsyncRecordPosix() = default;

    void complete() override;
    void run() override;

    // Sets the record up for a transfer on the file's descriptor.
    void prepare(int64_t offset, int fd);
    void setTransfer(KsRawFile* file, bool write, void* buffer, size_t length);
    bool isPending() const { return m_pending; }

    // A whole positioned transfer with the bounded retries of a system
    // that reports itself short of memory: every 20th retry logs "Multiple
    // retries for async I/O", and after kMaxRetries the failure stands.
    // Returns the bytes moved, or -1 with error set.
    static int64_t transfer(int fd, bool write, void* buffer, size_t length, int64_t offset, int& error);
    static constexpr int kMaxRetries = 50;
    static constexpr int kRetrySleepMs = 100;

private:
    KsRawFile* m_file = nullptr;
    int m_fd = -1;
    int64_t m_offset = 0;
    void* m_buffer = nullptr;
    size_t m_length = 0;
    bool m_write = false;
    bool m_pending = false;
    int m_error = 0;
    int64_t m_moved = 0;
    KsOsEvent m_event;
};

// The process-wide pool of transfer records, created on first use and
// deleted by the clean-up registry at quit.
KsPool<KsAsyncRecordPosix>& ksAsyncRecordPool();

// Takes a record from the pool and sets it up for a transfer at the offset
// on the descriptor.
KsAsyncRecordPosix* ksPrepareAsyncRecord(int64_t offset, int fd);
