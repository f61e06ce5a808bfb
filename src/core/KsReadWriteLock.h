#pragma once

#include "core/KsFlagCondition.h"
#include "core/KsRefCountBase.h"

#include <QtGlobal>
#include <qnamespace.h>

class KsCriticalSection;

// Reader/writer lock with writer preference: once a writer waits, new
// readers wait too. The writing thread may take further read and write
// holds. Always taken through KsReadLocker and KsWriteLocker.
class KsReadWriteLock : public KsRefCountBase
{
public:
    KsReadWriteLock();
    ~KsReadWriteLock() override = default;

    void lockForRead();
    void unlockRead();
    void lockForWrite();
    void unlockWrite();

    // Snapshot of the bookkeeping, for tests and diagnostics.
    struct State
    {
        int readers;
        int writers;
        int waitingWriters;
        bool held;
        bool writerGate;
        bool borrowsSemaphore;
    };
    State state();

private:
    bool callerIsOwner() const;

    KsCriticalSection* m_section;
    int m_readers = 0;
    int m_writers = 0;
    int m_waitingWriters = 0;
    KsFlagCondition m_held;
    KsFlagCondition m_writerGate;
    Qt::HANDLE m_owner = nullptr;
};
