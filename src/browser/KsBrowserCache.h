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
#include "core/KsRefPtr.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class KsBrowserCacheThread;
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
};
