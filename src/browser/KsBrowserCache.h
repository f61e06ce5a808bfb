#pragma once

// The browser's persistent cache of previews under the application data
// folder: root/<2 hex>/<38 hex>/{160,640,1920} hold ".thumb" records and
// root/<key>/props the ".props" records, the key being the SHA-1 of the
// image folder's canonical path. The ".root" file keeps the accounted size
// so that the limit is kept without walking the tree at every start.
//
// Every record and root file is written to a ".part" file beside its
// target and renamed over it, so a killed process leaves either the old or
// the new file; readers still validate every record, which covers files
// torn by a power loss. Failures never leave the cache: lookups miss,
// stores log (the first 50 of each kind) and go on.

#include "browser/KsCachedPreview.h"
#include "browser/KsCachedProperties.h"
#include "browser/KsLockedImageCache.h"
#include "core/KsCriticalSection.h"
#include "core/KsRefPtr.h"

#include <QCache>
#include <QDateTime>
#include <QImage>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class KsBrowserCacheThread;
class KsMetadata;
class KsReadLocker;
class KsReadWriteLock;

class KsBrowserCache : public QObject
{
    Q_OBJECT

public:
    // Kinds of failures whose warnings are counted separately.
    enum FailureKind {
        InsertPreviewFailure,
        LookupPreviewFailure,
        InsertPropertiesFailure,
        LookupPropertiesFailure,
        LoadSubfolderPreviewFailure,
        SaveSubfolderPreviewFailure,
        FailureKindCount
    };

    static constexpr uint32_t kRootMagic = 0x6362736Bu;
    static constexpr uint32_t kRootVersion = 5;
    static constexpr int64_t kDefaultLimit = 512000000;
    static constexpr int kSyncIntervalMs = 30000;
    static constexpr int kWarningLimit = 50;

    KsBrowserCache();
    ~KsBrowserCache() override;

    static KsBrowserCache* instance();

    // Opens the cache below the application data folder; does nothing
    // when it is open already.
    void open(const QString& appDataFolder);
    void close();
    bool isOpen() const;
    bool isIncompatible() const;
    // Empties the cache and turns it back on (an opened cache only).
    void clear();
    QString rootPath() const;

    // The folder key ("xx/38 digits") and the entry name of an image.
    static QString folderKey(const QString& imagePath);
    static QString entryName(const QString& imagePath);
    // The record file of a size class (160, 640, 1920) or, for class 0,
    // of the properties.
    QString recordPath(const QString& imagePath, int sizeClass) const;

    void insertPreview(const QString& imagePath, int sizeClass, const KsCachedPreview& preview);
    // The stored record of one class; false on a miss or a damaged file.
    bool readPreview(const QString& imagePath, int sizeClass, KsCachedPreview& preview);
    void markPreviewsStale(const QString& imagePath);
    void removeProperties(const QString& imagePath);
    void invalidateFile(const QString& imagePath);
    void invalidateFiles(const QStringList& imagePaths);

    // The 1920 preview kept in the image folder's "_Sorvane" subfolder.
    static QString subfolderPreviewPath(const QString& imagePath);
    static bool savePreviewsInSubfolders();
    static void setSavePreviewsInSubfolders(bool on);

    // --- Properties ---
    // The record built from the metadata; also stored in memory and on
    // disk when the cache is open and compatible.
    KsCachedProperties insertProperties(const QString& imagePath, const KsMetadata& metadata);
    // True when a record was found; its valid flag then tells whether it
    // is current. With validate, the image file and a raw file's sidecars
    // are compared with the record's time, a missing original of a linked
    // render is marked with "!", and the image gets its shadow file.
    bool lookupProperties(const QString& imagePath, bool validate, KsCachedProperties& properties);
    // The memory properties cache alone.
    bool lookupMemoryProperties(const QString& imagePath, KsCachedProperties& properties);
    void insertMemoryProperties(const QString& imagePath, const KsCachedProperties& properties);
    void removeMemoryProperties(const QString& imagePath);
    // Whether the original named by the text exists in the image's folder
    // or in its parent.
    static bool originalExists(const QString& imagePath, const QString& original);

    // --- Memory image caches ---
    static constexpr int kPropertiesMaxCost = 4000000;
    static constexpr int kSmallImageLimit = 320;
    static constexpr int kMediumImageLimit = 1280;
    // Sizes both image caches by the settings and the physical memory.
    void initMemoryCaches();
    // Images below 320 pixels go to the small cache, below 1,280 to the
    // medium one, larger ones nowhere.
    void insertImage(const QString& imagePath, const KsColorProfileRef& profile, const QImage& image);
    QImage lookupImage(const QString& imagePath, const KsColorProfileRef& profile, int wantedSize);
    void removeImage(const QString& imagePath, const KsColorProfileRef& profile);
    void setMemoryCacheSize(int bytes);
    int memoryCacheSize() const;
    static int minMemoryCacheSize();
    static int maxMemoryCacheSize();
    // The sizes for a physical memory of the given MB.
    static int defaultMemoryCacheSize(int64_t memoryMB);
    static int mediumMemoryCacheSize(int64_t memoryMB);
    static int maxMemoryCacheSize(int64_t memoryMB);
    KsLockedImageCache& smallImageCache() { return m_smallImages; }
    KsLockedImageCache& mediumImageCache() { return m_mediumImages; }

    // --- Preview lookup and subfolder previews ---
    // The best stored preview for the wanted size. With check, a record
    // older than the image's metadata file is tested against the image's
    // settings, and 160 and 640 records older than a subfolder preview
    // are skipped.
    bool lookupPreview(const QString& imagePath, int wantedSize, bool check, KsCachedPreview& preview);
    // Files the image into the size classes up to the largest one: 1920
    // as given (into the subfolder when that setting is on), 640 halved
    // below 1,280 pixels, 160 halved below 320.
    void insertRenderedPreview(const QString& imagePath, const QImage& image, int largestClass,
                               const QByteArray& fingerprint, bool proxy, const KsColorProfileRef& profile,
                               bool skip1920);
    bool saveSubfolderPreview(const QString& imagePath, const KsCachedPreview& preview);
    bool loadSubfolderPreview(const QString& imagePath, bool check, KsCachedPreview& preview);
    // True when the subfolder preview exists and the time is null or
    // earlier than its modification time.
    static bool subfolderPreviewIsNewer(const QString& imagePath, const QDateTime& time);
    // Sets a record file's time stamp to now.
    void touchPreviewRecord(const QString& recordFile);
    // Sets a subfolder preview's modification time to now; the file is
    // not rewritten.
    void touchSubfolderPreview(const QString& previewPath);
    // Whether the image's current settings have this fingerprint; false
    // for an image that is neither raw nor carries settings. Throws KsEx
    // when its metadata cannot be loaded.
    static bool fingerprintMatches(const QString& imagePath, const QByteArray& fingerprint);
    // The subfolder preview to read: the image's own, else one under the
    // older name that no other file of the folder can claim; empty when
    // there is none.
    static QString existingSubfolderPreviewPath(const QString& imagePath);
    static QString subfolderPreviewPathAfterRename(const QString& imagePath, const QString& newBaseName);

    // Tests: called with the size class of every record file a lookup
    // reads, and with the path of every metadata load of a settings test.
    static void setRecordReadHook(std::function<void(int)> hook);
    static void setMetadataLoadHook(std::function<void(const QString&)> hook);

    // The size limit.
    void setDiskCacheSize(int64_t bytes);
    int64_t diskCacheSize() const;
    // The accounted size of the record files.
    int64_t accountedSize() const;
    uint32_t reclaimCounter() const;

    // The size a reclaim pass brings the cache down to.
    static int64_t reclaimTarget(int64_t limit);
    // One reclaim pass; runs on the cache thread.
    void reclaimSpace(int64_t target, const std::atomic<bool>& stop);
    // Total length of the record files below the folder.
    static int64_t computeDiskSize(const QString& folder);
    // The leaf folders (size classes and "props") of the cache.
    QStringList listEntryDirs(const std::atomic<bool>& stop) const;

    // Logs the warning when fewer than 50 of its kind were logged.
    void logFailure(FailureKind kind, const QString& message);

    // Tests: called before each deletion of a reclaim pass.
    static void setReclaimDeletionHook(std::function<void()> hook);
    // Tests: the number of batches the last pass ran.
    int lastReclaimBatches() const;

public slots:
    void syncRootFile();

private:
    void readRootFile();
    void recount(bool counterTooHigh);
    void writeRootFile();
    void invalidateRootFile();
    void invalidateRootIfValid();
    void storeRecord(const QString& path, const QByteArray& bytes);
    void reclaimBatch(const QStringList& folders, const std::atomic<bool>& stop, bool& aborted);
    static void runDeletionHook();
    void removeEmptyFolders(const QString& folder);
    void wakeThread();
    // Opened record folders of recent lookups.
    class RecordFolders;
    // What the resolution of an image's folder for a lookup learns on the
    // way; known is false when it went another way and learnt nothing.
    struct ImageFacts
    {
        bool known = false;
        // The image's modification time (null when there is no file).
        QDateTime time;
        // Whether its folder holds a "_Sorvane" subfolder.
        bool hasSubfolder = true;
    };
    // The record folders' common part for the image ("root/key/"; the
    // class's folder name follows).
    QString recordFolderBase(const QString& imagePath, ImageFacts& facts) const;
    // Opens the record named leaf of the folder through the folder's kept
    // descriptor; false when it does not exist. Other failures throw KsEx.
    bool openRecord(const QString& folder, const QString& leaf, int& fd);
    // What one preview lookup carries from class to class.
    struct LookupState;
    bool lookupClass(KsReadLocker& locker, LookupState& state, int sizeClass, KsCachedPreview& preview);
    // Reads the class's record file; exists tells whether there was one.
    bool readRecordForLookup(KsReadLocker& locker, LookupState& state, int sizeClass, bool& exists,
                             KsCachedPreview& preview);
    bool loadSubfolderPreview(KsReadLocker& locker, LookupState& state, KsCachedPreview& preview);
    bool settingsMatch(LookupState& state, const QByteArray& fingerprint);
    bool readProperties(const QString& imagePath, KsCachedProperties& properties);
    void validateProperties(const QString& imagePath, KsCachedProperties& properties);

    KsRefPtr<KsReadWriteLock> m_lock;
    bool m_open = false;
    std::atomic<bool> m_incompatible{false};
    QString m_rootPath;
    std::atomic<int64_t> m_limit{kDefaultLimit};
    std::atomic<int64_t> m_size{0};
    std::atomic<uint32_t> m_reclaimCounter{0};
    bool m_rootValid = false;
    std::atomic<int> m_failures[FailureKindCount] = {};
    std::atomic<int> m_lastBatches{0};
    KsBrowserCacheThread* m_thread = nullptr;
    std::mutex m_threadMutex;
    QTimer m_syncTimer;
    KsCriticalSection m_propertiesSection;
    QCache<QString, KsCachedProperties> m_properties;
    KsLockedImageCache m_smallImages;
    KsLockedImageCache m_mediumImages;
    std::unique_ptr<RecordFolders> m_recordFolders;
};
