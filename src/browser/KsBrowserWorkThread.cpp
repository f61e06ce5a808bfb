#include "browser/KsBrowserWorkThread.h"

#include "browser/KsBrowserQueueRelay.h"
#include "browser/KsBrowserRequest.h"
#include "browser/KsBrowserWorkPool.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsThreadIdentity.h"
#include "core/KsThreadPriority.h"
#include "io/KsFileUtils.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>

namespace {

// Numbers the workers of every pool in the order they begin running.
std::atomic<int> g_threadNumber{0};
std::atomic<int> g_liveThreads{0};

QString translated(const char* text)
{
    return QCoreApplication::translate("KsBrowserWorkThread", text);
}

} // namespace

KsBrowserWorkThread::KsBrowserWorkThread(KsBrowserWorkPool* pool)
    : m_pool(pool)
    , m_done(&m_section, true, false)
{
    g_liveThreads.fetch_add(1);
}

KsBrowserWorkThread::~KsBrowserWorkThread()
{
    if (m_thread.joinable())
        m_thread.join();
    g_liveThreads.fetch_sub(1);
}

int KsBrowserWorkThread::liveCount()
{
    return g_liveThreads.load();
}

void KsBrowserWorkThread::start(QThread::Priority priority)
{
    m_priority = priority;
    const KsThreadPriority::Level level =
        priority == QThread::LowestPriority ? KsThreadPriority::Background : KsThreadPriority::Inherited;
    m_thread = std::thread([this, level] {
        KsThreadPriority::applyToCurrentThread(level);
        run();
        finish();
    });
}

QString KsBrowserWorkThread::name() const
{
    KsCriticalSectionLocker locker(m_section);
    return m_name;
}

void KsBrowserWorkThread::stop()
{
    KsCriticalSectionLocker locker(m_section);
    m_stop = true;
    if (m_current)
        m_current->cancel();
}

void KsBrowserWorkThread::cancelIfFrom(KsBrowserWorkQueue* queue)
{
    KsCriticalSectionLocker locker(m_section);
    if (m_current && m_current->queue() == queue)
        m_current->cancel();
}

void KsBrowserWorkThread::setCurrent(KsBrowserRequest* request)
{
    KsCriticalSectionLocker locker(m_section);
    m_current = request;
}

void KsBrowserWorkThread::run()
{
    const QString name = QStringLiteral("BrowserWorkThread%1").arg(g_threadNumber.fetch_add(1));
    {
        KsCriticalSectionLocker locker(m_section);
        m_name = name;
    }
    ksSetThreadName(name.toLatin1().constData(), -1);
    for (;;) {
        {
            KsCriticalSectionLocker locker(m_section);
            if (m_stop)
                break;
        }
        // The pool makes the request current and counts it as running on
        // its queue before it lets go of its lock.
        std::unique_ptr<KsBrowserRequest> request(m_pool->nextRequest(this));
        const std::shared_ptr<KsBrowserQueueRelay> relay = request ? request->relay() : nullptr;
        bool stopped = false;
        {
            KsCriticalSectionLocker locker(m_section);
            stopped = m_stop;
            if (stopped)
                m_current = nullptr;
        }
        if (!request) {
            if (stopped)
                break;
            continue;
        }
        // Taken as the pool stops: dropped unexecuted.
        if (!stopped) {
            try {
                request->execute();
            } catch (const KsEx& e) {
                report(translated("Error processing background request: %1").arg(e.message()));
            } catch (...) {
                report(translated("Error processing background request: Unspecified reason"));
            }
            KsCriticalSectionLocker locker(m_section);
            m_current = nullptr;
        }
        if (relay)
            relay->endRequest();
        request.reset();
        if (stopped)
            break;
        ksYield();
    }
}

// The last step on the thread. A thread left running by the shutdown
// deletes itself: nothing else holds it any more.
void KsBrowserWorkThread::finish()
{
    bool leftRunning = false;
    {
        KsCriticalSectionLocker locker(m_section);
        m_finished = true;
        leftRunning = m_leftRunning;
        m_done.set(true, locker);
    }
    if (leftRunning)
        delete this;
}

// A thread left running at shutdown no longer reports: its pool may be
// gone. The flag is read under the thread's lock, which the shutdown takes
// to set it, so the pool lives while the signal is emitted.
void KsBrowserWorkThread::report(const QString& msg)
{
    KsCriticalSectionLocker locker(m_section);
    if (!m_leftRunning)
        m_pool->reportException(msg);
}

bool KsBrowserWorkThread::waitFinished(int ms)
{
    KsCriticalSectionLocker locker(m_section);
    return m_finished || m_done.waitFor(true, locker, ms);
}

bool KsBrowserWorkThread::leaveRunning()
{
    KsCriticalSectionLocker locker(m_section);
    if (m_finished || !m_current)
        return false;
    m_leftRunning = true;
    m_thread.detach();
    return true;
}
