/*
 * Runs the engine's queued blocks on one thread until the queue is empty, a stop is requested or a
 * block fails.
 */
#include "processing/raw/KsXTransWorkThread.h"

#include "core/KsEx.h"
#include "processing/raw/KsXTransEngine.h"

KsXTransWorkThread::KsXTransWorkThread(KsXTransEngine* engine, const KsXYZTransform& transform)
    : m_engine(engine), m_transform(transform)
{
}

// Destroying a std::thread that is still joinable would terminate the program.
KsXTransWorkThread::~KsXTransWorkThread() { wait(); }

void KsXTransWorkThread::start()
{
    // Cleared before the thread exists, so a stop requested before start is lost.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void KsXTransWorkThread::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void KsXTransWorkThread::run()
{
    try {
        while (!m_stop && !m_engine->stopRequested()) {
            KsRefPtr<KsXTransEngine::Request> request = m_engine->takeRequest();
            if (!request)
                break;
            request->transform = &m_transform;
            KsXTransEngine::processBlock(*request);
        }
    } catch (const KsEx&) {
        m_engine->workerFailed(std::current_exception());
    } catch (const std::exception& e) {
        // Wrapped so that the engine receives nothing but KsEx.
        m_engine->workerFailed(std::make_exception_ptr(KsEx(QString("KsXTransEngine: a block failed: %1").arg(e.what()))));
    } catch (...) {
        m_engine->workerFailed(std::make_exception_ptr(KsEx("KsXTransEngine: a block failed")));
    }
    // Reached after a failure too, once workerFailed has returned.
    m_engine->workerExited();
}
