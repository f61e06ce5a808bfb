#pragma once

#include <QString>

// An exclusive lock on a file of the user's: opened with mode 0600 and
// locked with flock, so the system releases it when the holder dies and a
// wait for it always has an end. Closing the file releases the lock.
class KsLockFile
{
public:
    explicit KsLockFile(const QString& path);
    ~KsLockFile();
    KsLockFile(const KsLockFile&) = delete;
    KsLockFile& operator=(const KsLockFile&) = delete;

    // The user's runtime folder (the temporary folder when there is none)
    // and a name in it.
    static QString runtimeFolder();
    static QString runtimePath(const QString& name);

    // Opens (creating) the file; false with error() set.
    bool open();
    // Takes the lock without waiting.
    bool tryLock();
    // Waits for the lock as long as it takes.
    bool lock();
    // Waits at most timeoutMs; false when the lock could not be had in
    // that time (error() is then EWOULDBLOCK).
    bool lock(int timeoutMs);
    void unlock();
    void close();

    bool isOpen() const { return m_fd >= 0; }
    bool isLocked() const { return m_locked; }
    const QString& path() const { return m_path; }
    // The errno of the last failing call.
    int error() const { return m_error; }

private:
    bool flockOnce(bool wait);

    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
    int m_error = 0;
};
