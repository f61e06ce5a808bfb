// The properties side of the browser cache and its memory image caches.

#include "browser/KsBrowserCache.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsReadWriteLock.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsFileTimes.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "io/KsFileUtils.h"
#include "io/KsMemoryStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {

// initMemoryCaches() reads the key that setMemoryCacheSize() writes, so a saved size takes effect
// again at the next start.
const char kMemoryCacheKey[] = "browser/proxy_cache/size";

QString exText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// The properties are built before the lock is taken and are returned in every case. A closed or
// incompatible cache, or a record that cannot be stored, costs the caller only the caching.
KsCachedProperties KsBrowserCache::insertProperties(const QString& imagePath, const KsMetadata& metadata)
{
    const KsCachedProperties properties = KsCachedProperties::fromMetadata(metadata);
    {
        KsWriteLocker locker(m_lock);
        if (!m_open || m_incompatible)
            return properties;
        // The memory copy goes in first, so lookups can find the properties even if storing the
        // record fails below.
        insertMemoryProperties(imagePath, properties);
        try {
            KsMemoryStream stream;
            properties.write(stream);
            const uint32_t n = uint32_t(stream.size());
            storeRecord(recordPath(imagePath, 0), QByteArray(reinterpret_cast<const char*>(stream.data()), int(n)));
        } catch (const KsEx& e) {
            logFailure(InsertPropertiesFailure, tr("KsBrowserCache::insertProperties() failed: %1").arg(exText(e)));
        } catch (...) {
            logFailure(InsertPropertiesFailure, tr("KsBrowserCache::insertProperties() failed: Unspecified reason"));
        }
    }
    // The block above has ended, so the write lock is no longer held when the thread is woken.
    if (m_size > m_limit)
        wakeThread();
    return properties;
}

// A missing record file is a plain miss and is not logged; one that exists but cannot be opened or
// parsed is logged as well. The record is read into a local, so the caller's object stays
// untouched on failure.
bool KsBrowserCache::readProperties(const QString& imagePath, KsCachedProperties& properties)
{
    // The 0 has to match the one insertProperties() stores under.
    const QString path = recordPath(imagePath, 0);
    QFile file(path);
    if (!file.exists())
        return false;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw KsEx(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
        QByteArray bytes = file.readAll();
        KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        KsCachedProperties record;
        record.read(stream);
        properties = record;
        return true;
    } catch (const KsEx& e) {
        logFailure(LookupPropertiesFailure,
                   tr("KsBrowserCache::lookupProperties() failed: %1").arg(path + QStringLiteral(": ") + exText(e)));
    } catch (...) {
        logFailure(LookupPropertiesFailure, tr("KsBrowserCache::lookupProperties() failed: Unspecified reason"));
    }
    return false;
}

// True means that a record was found, not that it is current: with validate set, a stale record is
// still returned, with its valid flag cleared. Callers have to test isValid().
bool KsBrowserCache::lookupProperties(const QString& imagePath, bool validate, KsCachedProperties& properties)
{
    KsReadLocker locker(m_lock);
    if (!m_open || m_incompatible)
        return false;
    KsCachedProperties record;
    // A memory copy without the valid flag counts as a miss and is replaced from the record file.
    if (!lookupMemoryProperties(imagePath, record) || !record.isValid()) {
        if (!readProperties(imagePath, record))
            return false;
        insertMemoryProperties(imagePath, record);
    }
    if (record.isValid() && validate)
        validateProperties(imagePath, record);
    properties = record;
    return true;
}

// Changes the caller's record; the memory cache is updated only when the mark on the original's
// name changes, and the record file not at all.
void KsBrowserCache::validateProperties(const QString& imagePath, KsCachedProperties& record)
{
    KsCachedProperties kept = record;
    // The image itself is tested for every format. Sidecars count only for raw images, and for DNG
    // only while ksDngSidecars() allows them.
    QStringList files{imagePath};
    const bool dng = QFileInfo(imagePath).suffix().compare(QLatin1String("DNG"), Qt::CaseInsensitive) == 0;
    if (record.isRaw() && (!dng || ksDngSidecars())) {
        for (const char* suffix : {"XMP", "THM"}) {
            const QString sidecar = ksFindFileWithExtension(imagePath, QLatin1String(suffix));
            if (!sidecar.isEmpty())
                files << sidecar;
        }
    }
    for (const QString& file : files) {
        const QDateTime modified = ksModifiedUtc(file);
        // The test is strict: a file changed at exactly the cache time leaves the record valid,
        // and a file without a readable time is passed over. With a cache time of 10:00, an XMP
        // file saved at 10:05 makes the record stale.
        if (modified.isValid() && record.cacheTime() < modified) {
            record.setValid(false);
            break;
        }
    }
    if (!record.isRaw() && record.isLinkedRender()) {
        const QString stored = record.originalPath();
        const bool marked = stored.startsWith(QLatin1Char('!'));
        // An unmarked name such as "a.dng", found neither beside the image nor one folder up,
        // becomes "!a.dng".
        if (marked == originalExists(imagePath, stored)) {
            record.setOriginalPath(QLatin1Char('!') + stored);
            // The memory copy keeps its valid flag: only the mark is new.
            kept.setOriginalPath(record.originalPath());
            insertMemoryProperties(imagePath, kept);
        }
    }
    if (record.hasOwnSettings() || record.isLinkedRender())
        ensureShadowXmp(imagePath);
}

bool KsBrowserCache::originalExists(const QString& imagePath, const QString& original)
{
    // An empty name would find the folder itself.
    if (original.isEmpty())
        return false;
    // For "/p/jpg/a.jpg" and the original "a.dng", this tries "/p/jpg/a.dng" and then "/p/a.dng".
    const QString folder = QFileInfo(imagePath).absolutePath();
    if (QFileInfo::exists(folder + QLatin1Char('/') + original))
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    return QFileInfo::exists(parent + QLatin1Char('/') + original);
}

bool KsBrowserCache::lookupMemoryProperties(const QString& imagePath, KsCachedProperties& properties)
{
    // lookupProperties() holds m_lock only for reading, so several threads can be here at once;
    // this section guards the map. The record is copied out before the section ends, as a later
    // insert may delete the cached object.
    KsCriticalSectionLocker locker(m_propertiesSection);
    const KsCachedProperties* record = m_properties.object(imagePath);
    if (!record)
        return false;
    properties = *record;
    return true;
}

void KsBrowserCache::insertMemoryProperties(const QString& imagePath, const KsCachedProperties& properties)
{
    KsCriticalSectionLocker locker(m_propertiesSection);
    // The cache takes ownership of the new object and replaces an earlier entry for the same path.
    m_properties.insert(imagePath, new KsCachedProperties(properties), properties.cost());
}

void KsBrowserCache::removeMemoryProperties(const QString& imagePath)
{
    KsCriticalSectionLocker locker(m_propertiesSection);
    m_properties.remove(imagePath);
}

// The order of the tests matters: what falls through all three is 1001 to 1999 MB, which gets 64
// MiB.
int KsBrowserCache::defaultMemoryCacheSize(int64_t memoryMB)
{
    if (memoryMB >= 4000)
        return 268435456;
    if (memoryMB >= 2000)
        return 134217728;
    if (memoryMB <= 1000)
        return 33554432;
    return 67108864;
}

int KsBrowserCache::mediumMemoryCacheSize(int64_t memoryMB)
{
    return memoryMB >= 8000 ? 128000000 : 64000000;
}

int KsBrowserCache::maxMemoryCacheSize(int64_t memoryMB)
{
    // A fifth of the memory, capped at 1024 MB, is rounded down to steps of 32 MiB, but never
    // below 64 MiB. 4000 MB gives 800, 25 steps and 838860800 bytes; 300 MB gives 60, one step,
    // and is raised to 67108864. The cap keeps the result at 1 GiB or less, which fits an int.
    const int64_t m = std::min<int64_t>(std::max<int64_t>(memoryMB, 0) / 5, 1024);
    return int(std::max<int64_t>((m / 32) * 33554432, 67108864));
}

int KsBrowserCache::minMemoryCacheSize()
{
    return 33554432;
}

int KsBrowserCache::maxMemoryCacheSize()
{
    return maxMemoryCacheSize(ksTotalMemoryMB());
}

void KsBrowserCache::initMemoryCaches()
{
    const int64_t memory = ksTotalMemoryMB();
    m_mediumImages.setMaxCost(mediumMemoryCacheSize(memory));
    bool ok = false;
    const int small = QSettings().value(QLatin1String(kMemoryCacheKey), defaultMemoryCacheSize(memory)).toInt(&ok);
    // A stored value that is not a number, or is zero or negative, falls back to the default.
    m_smallImages.setMaxCost(ok && small > 0 ? small : defaultMemoryCacheSize(memory));
}

void KsBrowserCache::insertImage(const QString& imagePath, const KsColorProfileRef& profile, const QImage& image)
{
    // The longer side decides, so a panorama is filed by its width. An image at or above
    // kMediumImageLimit is not kept at all.
    const int side = std::max(image.width(), image.height());
    if (side < kSmallImageLimit)
        m_smallImages.insert(image, imagePath, profile);
    else if (side < kMediumImageLimit)
        m_mediumImages.insert(image, imagePath, profile);
}

// The wanted size only sets which cache is asked first. On a miss the other one answers, so the
// image may be smaller or larger than wanted.
QImage KsBrowserCache::lookupImage(const QString& imagePath, const KsColorProfileRef& profile, int wantedSize)
{
    KsLockedImageCache& first = wantedSize > 160 ? m_mediumImages : m_smallImages;
    KsLockedImageCache& second = wantedSize > 160 ? m_smallImages : m_mediumImages;
    const QImage image = first.lookup(imagePath, profile);
    return image.isNull() ? second.lookup(imagePath, profile) : image;
}

void KsBrowserCache::removeImage(const QString& imagePath, const KsColorProfileRef& profile)
{
    // The same image may have been inserted at two sizes, so both caches are cleared of it.
    m_smallImages.remove(imagePath, profile);
    m_mediumImages.remove(imagePath, profile);
}

void KsBrowserCache::setMemoryCacheSize(int bytes)
{
    QSettings settings;
    settings.setValue(QLatin1String(kMemoryCacheKey), bytes);
    settings.sync();
    // Only the small-image cache follows the setting; the medium one keeps the size chosen from
    // the machine's memory.
    m_smallImages.setMaxCost(bytes);
}

int KsBrowserCache::memoryCacheSize() const
{
    return m_smallImages.maxCost();
}
