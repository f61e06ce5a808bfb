/*
 * Builds the sorted file list of one folder and hands it, with a map from raw files to their
 * sidecar kind, to the work queue through the relay. Filtering comes first and can fold a JPEG
 * into its raw file, so that only files to be shown are sorted. Orders by name or suffix need just
 * the paths; the others load the properties of each file, from the cache if possible, and report
 * progress through the queue. Cancelling the request is noticed before the listing and after the
 * sort, while the sort has a cancel flag of its own.
 */
#include "browser/KsBrowserListingRequest.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserQueueRelay.h"
#include "browser/KsBrowserWorkQueue.h"
#include "core/KsEx.h"
#include "core/KsFileInfo.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsColorCode.h"
#include "io/KsFileUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

const int kProgressStep = 32;
const int kMaxPairSeconds = 60;

std::mutex g_createdMutex;
KsBrowserListingRequest::CreatedTimeFunction g_created;

// Copies the function under the mutex and calls it outside, so a slow file query does not hold up
// other threads and the function may itself replace the setting.
QDateTime createdTime(const QString& path)
{
    KsBrowserListingRequest::CreatedTimeFunction function;
    {
        std::lock_guard<std::mutex> locker(g_createdMutex);
        function = g_created;
    }
    return function ? function(path) : ksFileCreated(path);
}

QString suffixOf(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1);
}

// Keeps the folder part, so files pair up only within one folder: "/p/IMG_1.CR2" and
// "/p/IMG_1.JPG" both give "/p/IMG_1".
QString basePathOf(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? path : path.left(dot);
}

QString fileNameOf(const QString& path)
{
    // Without any separator the cut stays at -1 and the whole path is the name.
    int cut = -1;
    for (QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        cut = std::max(cut, path.lastIndexOf(c));
    return path.mid(cut + 1);
}

// A .tif that cannot be opened to tell whether it holds a raw container is
// listed as a plain image.
bool isRawPath(const QString& path)
{
    try {
        return isRawFile(path);
    } catch (...) {
        return false;
    }
}

bool droppedName(const QString& path)
{
    return path.endsWith(QLatin1String(".DS_Store"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String("Thumbs.db"), Qt::CaseInsensitive);
}

// Case-insensitive first, then exact, so that the order is total.
int compareText(const QString& a, const QString& b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded : QString::compare(a, b, Qt::CaseSensitive);
}

int compareText(QStringView a, QStringView b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded : a.compare(b, Qt::CaseSensitive);
}

// The same order as comparing the whole paths when the folders are equal,
// without walking the common folder part at every comparison.
bool byName(const KsBrowserListingRequest::SortEntry& a, const KsBrowserListingRequest::SortEntry& b)
{
    // The two offsets are compared first as a cheap way to rule out different folders. Entries of
    // different folders go on to the comparison of the whole paths.
    if (a.nameStart == b.nameStart && QStringView(a.path).left(a.nameStart) == QStringView(b.path).left(b.nameStart)) {
        const int c = compareText(QStringView(a.path).mid(a.nameStart), QStringView(b.path).mid(b.nameStart));
        if (c != 0)
            return c < 0;
    }
    return compareText(a.path, b.path) < 0;
}

} // namespace

// Works out the sort keys once per file, so the comparators, which run many times per entry, need
// not derive them again.
KsBrowserListingRequest::SortEntry::SortEntry(const QString& filePath, const KsCachedProperties& props)
    : path(filePath)
    , fileName(fileNameOf(filePath))
    , properties(props)
    , nameStart(filePath.lastIndexOf(QLatin1Char('/')) + 1)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    suffix = dot < 0 ? QString() : fileName.mid(dot + 1);
    const int position = props.colorLabel().isEmpty() ? 0 : colorCodeIndex(props.colorLabel());
    // A missing label, or one with no positive index, sorts after the listed colours.
    colorPosition = position <= 0 ? 99 : position;
    // A rating or date read from a damaged file may be no number at all;
    // it would leave the comparators without a consistent order.
    const float r = props.rating();
    rating = std::isnan(r) ? 0.0f : r;
    const double key = props.dateCreated().orderKey();
    dateKey = std::isnan(key) ? 0.0 : key;
    hasSettings = props.hasOwnSettings() || props.isLinkedRender();
}

KsBrowserListingRequest::KsBrowserListingRequest(const QString& folderPath)
    : m_folderPath(folderPath)
{
}

// Replaces the source of creation times for all requests; an empty function brings back
// ksFileCreated().
void KsBrowserListingRequest::setCreatedTimeFunction(CreatedTimeFunction function)
{
    std::lock_guard<std::mutex> locker(g_createdMutex);
    g_created = std::move(function);
}

void KsBrowserListingRequest::execute()
{
    if (isCancelled())
        return;
    QStringList paths;
    for (const KsFileInfo& info : ksListDirectory(m_folderPath, true, false)) {
        if (!droppedName(info.path))
            paths << info.path;
    }
    QHash<QString, QString> sidecars;
    const QStringList listed = sortPaths(filterFiles(paths, sidecars));
    if (isCancelled())
        return;
    // Without a relay there is nobody to tell, and the result is dropped.
    if (const auto& way = relay())
        way->withQueue([&](KsBrowserWorkQueue* q) { emit q->filePathsReady(m_folderPath, listed, sidecars); });
}

QStringList KsBrowserListingRequest::filterFiles(const QStringList& paths, QHash<QString, QString>& sidecars) const
{
    sidecars.clear();
    QStringList listed;
    if (paths.isEmpty())
        return listed;
    // Stays empty when raw and JPEG files are not to be paired, so the THM pass below then records
    // nothing.
    RawIndex raws;
    if (m_showRawPlusJpeg) {
        for (const QString& path : paths) {
            if (isRawPath(path))
                raws.insert(basePathOf(path), path);
        }
    }
    // A pass of its own ahead of the next one: pairedRaw() looks for the THM entries, and a JPEG
    // that comes before its THM in the listing would otherwise be judged too early.
    for (const QString& path : paths)
        recordThmSidecar(path, raws, sidecars);
    for (const QString& path : paths) {
        if (acceptFile(path, raws, sidecars))
            listed << path;
    }
    return listed;
}

// Files the THM under the path of the raw file with the same base path. One without such a raw
// leaves no trace here.
void KsBrowserListingRequest::recordThmSidecar(const QString& path, const RawIndex& raws,
                                               QHash<QString, QString>& sidecars)
{
    if (!path.endsWith(QLatin1String(".THM"), Qt::CaseInsensitive))
        return;
    const auto raw = raws.constFind(basePathOf(path));
    if (raw != raws.constEnd())
        sidecars.insert(raw.value(), QStringLiteral("THM"));
}

// A JPEG that belongs to a raw file is noted in the map and left out of the listing, so the pair
// shows as one item. Whatever is not paired is then judged by its suffix alone.
bool KsBrowserListingRequest::acceptFile(const QString& path, const RawIndex& raws,
                                         QHash<QString, QString>& sidecars) const
{
    const QString suffix = suffixOf(path);
    if (m_showRawPlusJpeg) {
        const QString raw = pairedRaw(path, suffix, raws, sidecars);
        if (!raw.isEmpty()) {
            sidecars.insert(raw, QStringLiteral("JPG"));
            return false;
        }
    }
    if (m_showUnsupportedImages ? isImageSuffix(suffix) : isReadableSuffix(suffix))
        return true;
    return m_showSidecars && isSidecarSuffix(suffix);
}

QDateTime KsBrowserListingRequest::fileCreatedTime(const QString& path)
{
    return createdTime(path);
}

// Returns the raw file that a JPEG belongs to, or an empty string if it stands alone. The base
// paths must match, the creation times must be close, and the raw must not have a THM sidecar
// already.
QString KsBrowserListingRequest::pairedRaw(const QString& path, const QString& suffix, const RawIndex& raws,
                                           const QHash<QString, QString>& sidecars)
{
    if (suffix.compare(QLatin1String("JPG"), Qt::CaseInsensitive) != 0
        && suffix.compare(QLatin1String("JPEG"), Qt::CaseInsensitive) != 0)
        return QString();
    const auto found = raws.constFind(basePathOf(path));
    if (found == raws.constEnd())
        return QString();
    const QString raw = found.value();
    const QDateTime rawTime = createdTime(raw);
    const QDateTime jpegTime = createdTime(path);
    // Cameras reuse file names, so a shared name is not enough. Times 60 seconds apart still pair,
    // 61 do not; if either time is unknown, the name alone decides.
    if (rawTime.isValid() && jpegTime.isValid()) {
        const qint64 apart = std::llabs(rawTime.toSecsSinceEpoch() - jpegTime.toSecsSinceEpoch());
        if (apart > kMaxPairSeconds)
            return QString();
    }
    // The map holds one kind per raw file, so a THM keeps its place and the JPEG is listed by
    // itself.
    if (sidecars.value(raw).compare(QLatin1String("THM"), Qt::CaseInsensitive) == 0)
        return QString();
    return raw;
}

QStringList KsBrowserListingRequest::sortPaths(const QStringList& paths)
{
    const QList<SortEntry> entries = buildSortEntries(paths);
    // The entries stay in place; only pointers to them move while sorting.
    std::vector<const SortEntry*> ordered;
    ordered.reserve(size_t(entries.size()));
    for (const SortEntry& entry : entries)
        ordered.push_back(&entry);
    const int order = m_sortOrder;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [order](const SortEntry* a, const SortEntry* b) { return lessThan(order, *a, *b); });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const SortEntry* entry : ordered)
        sorted << entry->path;
    return sorted;
}

QList<KsBrowserListingRequest::SortEntry> KsBrowserListingRequest::buildSortEntries(const QStringList& paths)
{
    QList<SortEntry> entries;
    entries.reserve(paths.size());
    // With default properties everywhere the keys of all entries are equal, and every order that
    // compares properties falls back to the name.
    auto withoutProperties = [&] {
        entries.clear();
        for (const QString& path : paths)
            entries.append(SortEntry(path, KsCachedProperties()));
    };
    if (m_sortOrder == KsSortByName || m_sortOrder == KsSortBySuffix) {
        withoutProperties();
        return entries;
    }
    const std::shared_ptr<KsBrowserQueueRelay> way = relay();
    auto emitThrough = [&way](auto&& f) {
        if (way)
            way->withQueue(f);
    };
    const int n = paths.size();
    emitThrough([n](KsBrowserWorkQueue* q) { emit q->sortBegin(n); });
    // Shared ownership lets a receiver keep the flag and set it at any time, even after this
    // function has returned.
    const KsSortCancelFlag cancelled = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < n; ++i) {
        if (i % kProgressStep == 0)
            emitThrough([i, &cancelled](KsBrowserWorkQueue* q) { emit q->sortProgress(i, cancelled); });
        // Tested for every file, not just at the progress steps, so a cancel takes effect before
        // the next file is read.
        if (cancelled->load()) {
            emitThrough([](KsBrowserWorkQueue* q) { emit q->sortEnd(); });
            // The entries loaded so far are thrown away too: sorting real values among defaults
            // would give an order that is neither by name nor by the chosen key.
            withoutProperties();
            return entries;
        }
        entries.append(SortEntry(paths.at(i), loadProperties(paths.at(i))));
    }
    // Sent on this path and on the cancelled one, so that each sortBegin is matched by a sortEnd.
    emitThrough([](KsBrowserWorkQueue* q) { emit q->sortEnd(); });
    return entries;
}

// A file whose metadata cannot be read keeps default properties: one bad
// file must not cost the folder its listing.
KsCachedProperties KsBrowserListingRequest::loadProperties(const QString& path) const
{
    KsBrowserCache* cache = KsBrowserCache::instance();
    KsCachedProperties properties;
    // A hit with invalid properties counts as a miss, and the file is read again.
    if (cache->lookupProperties(path, true, properties) && properties.isValid())
        return properties;
    try {
        KsMetadata metadata;
        metadata.load(path, 0);
        // Passes the metadata to the cache and uses the properties it gives back, so the sort
        // works with the cache's own view of the file.
        return cache->insertProperties(path, metadata);
    } catch (const KsEx& e) {
        KsMessageLog::warning(QStringLiteral("Cannot read the properties of %1: %2").arg(path, e.message()));
    } catch (const std::exception& e) {
        KsMessageLog::warning(QStringLiteral("Cannot read the properties of %1: %2")
                                  .arg(path, QString::fromLocal8Bit(e.what())));
    }
    return KsCachedProperties();
}

// Each case settles equal keys by name, and byName() ends in an exact comparison of the paths, so
// only entries with the same path tie. The comparison must stay strict, false for an entry against
// itself, or the sort's behaviour is undefined.
bool KsBrowserListingRequest::lessThan(int order, const SortEntry& a, const SortEntry& b)
{
    switch (order) {
    case KsSortBySuffix: {
        const int c = compareText(a.suffix, b.suffix);
        return c != 0 ? c < 0 : byName(a, b);
    }
    case KsSortByRating:
        // Highest rating first: 5 comes before 3, and two files rated 3 go by name.
        return a.rating != b.rating ? a.rating > b.rating : byName(a, b);
    case KsSortByColor: {
        if (a.colorPosition != b.colorPosition)
            return a.colorPosition < b.colorPosition;
        // Labels not in the list share position 99; their text keeps the
        // order strict.
        const int c = QString::compare(a.properties.colorLabel(), b.properties.colorLabel(), Qt::CaseSensitive);
        return c != 0 ? c < 0 : byName(a, b);
    }
    case KsSortTaggedFirst: {
        const bool ta = a.properties.isTagged();
        const bool tb = b.properties.isTagged();
        // If just one of the two is tagged, a comes first exactly when it is that one.
        return ta != tb ? ta : byName(a, b);
    }
    case KsSortOldestFirst:
        return a.dateKey != b.dateKey ? a.dateKey < b.dateKey : byName(a, b);
    case KsSortNewestFirst:
        return a.dateKey != b.dateKey ? a.dateKey > b.dateKey : byName(a, b);
    case KsSortSettingsFirst:
        return a.hasSettings != b.hasSettings ? a.hasSettings : byName(a, b);
    // Covers sorting by name as well as any value not known here.
    default:
        return byName(a, b);
    }
}
