#pragma once

#include "core/KsCriticalSection.h"
#include "core/KsFileInfo.h"
#include "core/KsFlagCondition.h"

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

Q_DECLARE_METATYPE(KsFileInfo)

// Which subfolders a folder has and whether it holds an image, for the
// folder tree: answers are kept per folder (the 100 most recently used)
// for as long as the folder's modification time stays, and background
// listings run on one thread per mount point, newest request first, so a
// slow network mount holds up only its own requests. Destroying the cache
// stops every listing thread between two directory entries and waits for
// it.
class KsFolderCache : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        QDateTime modified;
        QList<KsFileInfo> subfolders;
        bool hasImages = false;
    };

    struct Request
    {
        QString path;
        void* caller = nullptr;
    };

    class WorkThread : public QThread
    {
    public:
        WorkThread(KsFolderCache* cache, const QString& name);
        // Newest first: the request goes to the front.
        void enqueue(const Request& request);
        // Asks the thread to end: queued requests are dropped and a
        // listing under way stops at its next directory entry.
        void requestStop();

    protected:
        void run() override;

    private:
        KsFolderCache* m_cache;
        KsCriticalSection m_section;
        KsFlagCondition m_hasWork;
        QList<Request> m_requests;
        bool m_stop = false;
        // Read by the listing between entries, without the section.
        std::atomic<bool> m_cancel{false};
    };

    static KsFolderCache* instance();
    static void destroyInstance();
    // Registers the "QList<KsFileInfo>" meta-type for queued delivery.
    static void registerMetaTypes();

    ~KsFolderCache() override;

    // The subfolders of path in listing order; may list it on the calling
    // thread. A folder that cannot be listed gives an empty answer, which
    // is cached like any other.
    QList<KsFileInfo> list(const QString& path, bool& hasImages);
    // As list, but gives up between directory entries once cancelled()
    // returns true; a listing given up is not cached and answers nothing.
    QList<KsFileInfo> list(const QString& path, bool& hasImages, const std::function<bool()>& cancelled);
    // Lists path on the thread of its mount point; asyncFinished follows.
    void listAsync(const QString& path, void* caller);
    // Forgets the answer for exactly this path.
    void invalidate(const QString& path);

    // The name of the thread that serves path: its mount point, or
    // "default" when that cannot be told.
    static QString threadNameFor(const QString& path);

    // Tests: replaces the directory lister (empty: the real one), which
    // asks cancelled() between entries as the real one does.
    using Lister = std::function<QList<KsFileInfo>(const QString& folder, const std::function<bool()>& cancelled)>;
    static void setListerForTests(Lister lister);
    int threadCount() const;

signals:
    void asyncFinished(QString path, void* caller, QList<KsFileInfo> subfolders, bool has_images);

private:
    KsFolderCache();

    // Guards the entries and the thread table; never held while a folder
    // is listed or a result announced.
    mutable KsCriticalSection m_lock;
    QCache<QString, Entry> m_entries;
    QHash<QString, WorkThread*> m_threads;
};
