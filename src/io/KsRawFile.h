#pragma once

#include "core/KsCriticalSection.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>

class KsAsyncRecord;

// A file opened with explicit options that reads and writes byte ranges
// at given offsets. In overlapped mode a transfer is started and handed
// back as a pooled KsAsyncRecord that the caller completes later, so that
// many transfers can be in flight at once; they run on the I/O threads.
// Unbuffered files bypass the page cache where the file system allows it;
// their transfers need offsets, lengths and buffer addresses aligned to
// the file system's transfer unit, which this class does not test.
class KsRawFile
{
public:
    struct OpenOptions
    {
        bool mustExist = false;
        bool createNew = false;
        bool truncate = false;
        bool read = false;
        bool write = false;
        bool buffered = true;
        bool writeThrough = false;
        bool overlapped = false;
        bool deleteOnClose = false;
    };

    KsRawFile();
    // Closes the file (errors ignored).
    ~KsRawFile();
    KsRawFile(const KsRawFile&) = delete;
    KsRawFile& operator=(const KsRawFile&) = delete;

    // Closes the current file and opens the path. A file that must be new
    // is created exclusively; created files get mode 0600. No other opener
    // may hold the file. A delete-on-close file is unlinked at once, so
    // nothing is left behind however the program ends.
    void open(const QString& path, const OpenOptions& options);
    // Waits for the transfers still running, closes the descriptor and,
    // for a delete-on-close file, makes sure its name is gone.
    void close();
    // Like close, but the descriptor is closed on a thread of its own that
    // nobody waits for (at once when no thread can be started): closing an
    // unbuffered file frees its blocks on disk, tens of milliseconds for a
    // large scratch file, which the process's end need not wait for. For a
    // file whose data nobody reads again.
    void closeInBackground();
    // Closes a descriptor on a thread of its own that nobody waits for (at
    // once when no thread can be started); the process's end waits for a
    // thread still inside the close.
    static void closeDescriptorInBackground(int fd);

    int64_t size();
    void seek(int64_t offset);
    void setSize(int64_t length);
    void flush();

    // Null when the transfer has already finished (a file without
    // overlapped I/O); else the pending record to complete.
    KsAsyncRecord* writeAt(const void* buffer, int length, uint64_t offset);
    KsAsyncRecord* readAt(void* buffer, int length, uint64_t offset);

    bool isOpen();
    QString fileName();
    void checkOpen();
    // True when the open file bypasses the page cache.
    bool isDirect();

    static int maxPendingRequests() { return 64; }
    static int sectorSize(const QString& path);

    // Called by a record when its transfer has run.
    void transferFinished();

private:
    KsAsyncRecord* transferAt(void* buffer, int length, uint64_t offset, bool write);
    void checkRange(int length, uint64_t offset, bool write);
    void transferStarted();
    void waitForTransfers();
    void closeLocked(bool background = false);

    QString m_path;
    int m_fd = -1;
    bool m_overlapped = false;
    bool m_direct = false;
    KsCriticalSection m_lock;
    bool m_deleteOnClose = false;
    bool m_unlinked = false;
    int64_t m_size = 0;
    bool m_sizeKnown = false;

    std::mutex m_transferMutex;
    std::condition_variable m_transfersDone;
    int m_transfersRunning = 0;
};
