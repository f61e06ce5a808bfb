#include "image/manager/KsAheadCompressor.h"

#include "core/KsThreadIdentity.h"
#include "core/KsThreadPriority.h"
#include "image/document/KsImage.h"

#include <chrono>

namespace {

// How long the thread waits for more developed rows when no band was
// ready.
constexpr std::chrono::milliseconds kIdleWait(5);

} // namespace

KsAheadCompressor::KsAheadCompressor(KsImage& image)
    : m_image(image)
    , m_thread([this] { run(); })
{
}

KsAheadCompressor::~KsAheadCompressor()
{
    stop();
}

void KsAheadCompressor::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// writeAhead reports its own faults by returning false: the write makes
// any band that is missing and reports why it cannot.
void KsAheadCompressor::run()
{
    ksSetThreadName("KsAheadCompressor", -1);
    KsThreadPriority::applyToCurrentThread(KsThreadPriority::WaitedWork);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        const bool compressed = m_image.writeAhead();
        lock.lock();
        if (!compressed)
            m_wake.wait_for(lock, kIdleWait, [this] { return m_stop; });
    }
}
