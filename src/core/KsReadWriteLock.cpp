/*
 * Implements a read/write lock that its writing thread can take again. One section guards the
 * counts and two conditions: m_held is true while there is a reader or a writer, and m_writerGate
 * holds back new readers while a writer works or waits. The unlock methods recompute the
 * conditions from the counts.
 */
#include "core/KsReadWriteLock.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsSharedCriticalSections.h"

#include <QThread>

KsReadWriteLock::KsReadWriteLock()
    : m_section(ksReadWriteLockCriticalSection())
    , m_held(m_section, false, false)
    , m_writerGate(m_section, false, false)
{
}

bool KsReadWriteLock::callerIsOwner() const
{
    return m_owner != nullptr && m_owner == QThread::currentThreadId();
}

void KsReadWriteLock::lockForRead()
{
    KsCriticalSectionLocker locker(m_section);
    if (m_writerGate.state() && !callerIsOwner())
        m_writerGate.waitUntilFalse(locker);
    ++m_readers;
    m_held.set(true, locker);
}

void KsReadWriteLock::lockForWrite()
{
    KsCriticalSectionLocker locker(m_section);
    ++m_waitingWriters;
    const Qt::HANDLE self = QThread::currentThreadId();
    // The thread that already writes passes. One with only a read hold must release it first, or
    // it would wait for itself.
    if (m_held.state() && m_owner != self) {
        m_writerGate.set(true, locker);
        m_held.waitUntilFalse(locker);
    }
    ++m_writers;
    --m_waitingWriters;
    m_owner = self;
    m_held.set(true, locker);
    m_writerGate.set(true, locker);
}

void KsReadWriteLock::unlockRead()
{
    KsCriticalSectionLocker locker(m_section);
    --m_readers;
    m_held.set(m_readers > 0 || m_writers > 0, locker);
}

void KsReadWriteLock::unlockWrite()
{
    KsCriticalSectionLocker locker(m_section);
    // With two nested write holds, the first release goes from 2 to 1 and keeps the owner; the
    // second clears it.
    if (m_writers-- == 1)
        m_owner = nullptr;
    m_held.set(m_readers > 0 || m_writers > 0, locker);
    m_writerGate.set(m_writers > 0 || m_waitingWriters > 0, locker);
}

KsReadWriteLock::State KsReadWriteLock::state()
{
    KsCriticalSectionLocker locker(m_section);
    return State{m_readers, m_writers, m_waitingWriters, m_held.state(), m_writerGate.state(),
                 m_held.hasSemaphore() || m_writerGate.hasSemaphore()};
}
