#pragma once

// A memory cache of decoded images ready for the screen, found by image
// path and display profile and limited by the bytes the images take
// (width x height x 4). Least recently used entries go first. Every
// operation holds one critical section, so the GUI thread and the browser
// work threads share it; QImage copies share their pixels, so no pixel is
// copied under the lock.

#include "core/KsCriticalSection.h"
#include "core/KsGUID.h"
#include "color/KsColorProfile.h"

#include <QCache>
#include <QImage>
#include <QString>

class KsLockedImageCache
{
public:
    struct Key {
        Key() = default;
        Key(const QString& path, const KsGUID& guid) : path(path), guid(guid) {}
        bool operator==(const Key& other) const { return path == other.path && guid == other.guid; }

        QString path;
        KsGUID guid;
    };

    static constexpr int kDefaultMaxCost = 1000000;

    KsLockedImageCache();
    KsLockedImageCache(const KsLockedImageCache&) = delete;
    KsLockedImageCache& operator=(const KsLockedImageCache&) = delete;

    // Evicts least recently used entries until the rest fits.
    void setMaxCost(int cost);
    int maxCost() const;
    int totalCost() const;
    // A copy of the image, now the most recently used; null when absent.
    QImage lookup(const QString& path, const KsColorProfileRef& profile);
    // Replaces the key's entry. An image costing more than the maximum is
    // not kept (and the key's older entry is gone too).
    void insert(const QImage& image, const QString& path, const KsColorProfileRef& profile);
    void remove(const QString& path, const KsColorProfileRef& profile);

    static int cost(const QImage& image);

private:
    static Key keyOf(const QString& path, const KsColorProfileRef& profile);

    mutable KsCriticalSection m_lock;
    QCache<Key, QImage> m_cache;
};

uint qHash(const KsLockedImageCache::Key& key, uint seed = 0);
