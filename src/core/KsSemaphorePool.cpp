/*
 * Builds the semaphore pool on first use; the namespace-scope reference forces that use during
 * static initialisation.
 */
#include "core/KsSemaphorePool.h"

#include <QSemaphore>

namespace {

class SemaphorePool : public KsPool<QSemaphore>
{
protected:
    QSemaphore* create() override { return new QSemaphore(0); }
};

[[maybe_unused]] KsPool<QSemaphore>& g_semaphorePool = ksSemaphorePool();

} // namespace

KsPool<QSemaphore>& ksSemaphorePool()
{
    static SemaphorePool* pool = new SemaphorePool;
    return *pool;
}
