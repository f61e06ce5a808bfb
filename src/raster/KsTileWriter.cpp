#include "raster/KsTileWriter.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsThreadIdentity.h"
#include "raster/KsTileCache.h"

#include <chrono>

namespace {

// The writer needs little stack; the sanitizers' instrumented frames need
// more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const uint kStackBytes = 1024 * 1024;
#else
const uint kStackBytes = 65536;
#endif

const std::chrono::milliseconds kIdlePause(100);

} // namespace

KsTileWriter::KsTileWriter(KsTileCache* cache)
    : m_cache(cache)
{
    setStackSize(kStackBytes);
}

KsTileWriter::~KsTileWriter() = default;

void KsTileWriter::stop()
{
    m_stop.store(true);
    wake();
}

void KsTileWriter::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_woken = true;
    }
    m_pauseCondition.notify_one();
}

// Sleeps up to the idle pause; a stop or a wake ends it early, so neither
// the cache's end nor queued spills wait out the pause.
void KsTileWriter::pause()
{
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    m_pauseCondition.wait_for(lock, kIdlePause, [this] { return m_woken; });
    m_woken = false;
}

void KsTileWriter::run()
{
    ksSetThreadName("KsTileWriter", -1);
    while (!isStopping()) {
        int result = 0;
        try {
            result = m_cache->writeBackStep();
        } catch (const KsEx& e) {
            KsMessageLog::error(QStringLiteral("Tile writer: %1").arg(e.message()));
            result = 1;
        }
        if (result == 1)
            pause();
        else
            QThread::yieldCurrentThread();
    }
}
