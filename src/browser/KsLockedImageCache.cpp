/*
 * Wraps a QCache so that threads can share it: the operations on stored entries and on the limit
 * take m_lock before touching m_cache. Lookup, insertion and removal all build their key through
 * keyOf(), so they agree on which entry is meant.
 */
#include "browser/KsLockedImageCache.h"

#include "core/KsCriticalSectionLocker.h"

#include <QHash>

uint qHash(const KsLockedImageCache::Key& key, uint seed)
{
    // Hashes the same two fields that operator== compares, so equal keys land in the same bucket.
    return (qHash(key.path) ^ key.guid.hash()) ^ seed;
}

KsLockedImageCache::KsLockedImageCache()
{
    m_cache.setMaxCost(kDefaultMaxCost);
}

KsLockedImageCache::Key KsLockedImageCache::keyOf(const QString& path, const KsColorProfileRef& profile)
{
    // Without a profile the key gets a default-constructed GUID, so such images share one entry
    // per path.
    return Key(path, profile ? profile->guid() : KsGUID());
}

int KsLockedImageCache::cost(const QImage& image)
{
    // Multiplied in 64 bits because int can overflow: 30000 x 20000 x 4 is 2,400,000,000, which is
    // clamped to INT_MAX.
    const qint64 bytes = qint64(image.width()) * image.height() * 4;
    return bytes > INT_MAX ? INT_MAX : int(bytes);
}

void KsLockedImageCache::setMaxCost(int cost)
{
    KsCriticalSectionLocker locker(m_lock);
    m_cache.setMaxCost(cost);
}

int KsLockedImageCache::maxCost() const
{
    KsCriticalSectionLocker locker(m_lock);
    return m_cache.maxCost();
}

int KsLockedImageCache::totalCost() const
{
    KsCriticalSectionLocker locker(m_lock);
    return m_cache.totalCost();
}

QImage KsLockedImageCache::lookup(const QString& path, const KsColorProfileRef& profile)
{
    KsCriticalSectionLocker locker(m_lock);
    const QImage* image = m_cache.object(keyOf(path, profile));
    // Copied while the lock is held, since the cache owns the pointed-to image and another thread
    // could evict it afterwards.
    return image ? *image : QImage();
}

void KsLockedImageCache::insert(const QImage& image, const QString& path, const KsColorProfileRef& profile)
{
    KsCriticalSectionLocker locker(m_lock);
    // QCache removes the key's older entry first and deletes a copy that
    // costs more than the maximum.
    m_cache.insert(keyOf(path, profile), new QImage(image), cost(image));
}

void KsLockedImageCache::remove(const QString& path, const KsColorProfileRef& profile)
{
    KsCriticalSectionLocker locker(m_lock);
    m_cache.remove(keyOf(path, profile));
}
