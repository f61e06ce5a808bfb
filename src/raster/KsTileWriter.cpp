#include "raster/KsTileWriter.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsThreadIdentity.h"
#include "raster/KsTileCache.h"

namespace {

// The writer needs little stack; the sanitizers' instrumented frames need
// more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const uint kStackBytes = 1024 * 1024;
#else
const uint kStackBytes = 65536;
#endif

const unsigned long kIdleSleepMs = 100;

} // namespace

KsTileWriter::KsTileWriter(KsTileCache* cache)
    : m_cache(cache)
{
    setStackSize(kStackBytes);
}

KsTileWriter::~KsTileWriter() = default;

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
            QThread::msleep(kIdleSleepMs);
        else
            QThread::yieldCurrentThread();
    }
}
