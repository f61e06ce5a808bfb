/*
 * Hands out 520 x 520 RGB32 scratch images from a single pool, which the first call of instance()
 * builds exactly once across threads.
 */
#include "image/viewport/KsViewportPixmapPool.h"

#include <mutex>

KsViewportPixmapPool::KsViewportPixmapPool() : KsPool<QImage>(true)
{
}

KsViewportPixmapPool* KsViewportPixmapPool::instance()
{
    static std::once_flag once;
    static KsViewportPixmapPool* pool = nullptr;
    std::call_once(once, [] { pool = new KsViewportPixmapPool; });
    return pool;
}

QImage* KsViewportPixmapPool::create()
{
    return new QImage(kSize, kSize, QImage::Format_RGB32);
}
