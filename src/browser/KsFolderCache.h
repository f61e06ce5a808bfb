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

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(KsFileInfo)

// Which subfolders a folder has and whether it holds an image, for the
// folder tree: answers are kept per folder (the 100 most recently used)
// for as long as the folder's modification time stays, and background
// listings run on one thread per mount point, newest request first, so a
// slow network mount holds up only its own requests.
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

    // The answers and what the listing threads share with the cache; a
    // thread left running at destruction keeps it alive.
    struct Store;

    class WorkThread : public QThread
    {
    public:
        WorkThread(std::shared_ptr<Store> store, const QString& name);
        // Newest first: the request goes to the front.
        void enqueue(const Request& request);
        // Asks the thread to end after the listing it runs; queued
        // requests are dropped.
        void requestStop();

    protected:
        void run() override;

    private:
        std::shared_ptr<Store> m_store;
        KsCriticalSection m_section;
        KsFlagCondition m_hasWork;
        QList<Request> m_requests;
        bool m_stop = false;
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
    // Lists path on the thread of its mount point; asyncFinished follows.
    void listAsync(const QString& path, void* caller);
    // Forgets the answer for exactly this path.
    void invalidate(const QString& path);

    // The name of the thread that serves path: its mount point, or
    // "default" when that cannot be told.
    static QString threadNameFor(const QString& path);

    // Tests: replaces the directory lister (empty: the real one) and the
    // bounded wait for listing threads at destruction.
    using Lister = std::function<QList<KsFileInfo>(const QString& folder)>;
    static void setListerForTests(Lister lister);
    static void setStopTimeoutForTests(int milliseconds);
    int threadCount() const;

signals:
    void asyncFinished(QString path, void* caller, QList<KsFileInfo> subfolders, bool has_images);

private:
    KsFolderCache();

    std::shared_ptr<Store> m_store;
    QHash<QString, WorkThread*> m_threads;
};
