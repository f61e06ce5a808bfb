#pragma once

// The background requests of one browser consumer (a thumbnail grid, the
// previewer), in two levels: 0 for urgent work, 1 for background work.
// The queue's pool serves all its queues in turn. Results come back as
// the queue's signals, emitted on worker threads; consumers connect them
// queued.

#include "browser/KsCachedProperties.h"
#include "core/KsCriticalSection.h"
#include "core/KsFlagCondition.h"
#include "image/document/KsImage.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class KsBrowserQueueRelay;
class KsBrowserRequest;
class KsBrowserWorkPool;
class KsMetadata;

// The cancel flag of one folder sort: the receiver of sortProgress sets
// it, on the GUI thread, to stop the loading of properties. Both sides
// hold it, so a notification handled after the sort has ended still
// writes to a live flag.
using KsSortCancelFlag = std::shared_ptr<std::atomic<bool>>;

Q_DECLARE_METATYPE(KsSortCancelFlag)
Q_DECLARE_METATYPE(QSharedPointer<KsMetadata>)

class KsBrowserWorkQueue : public QObject
{
    Q_OBJECT

public:
    explicit KsBrowserWorkQueue(QObject* parent = nullptr);
    // Cuts the relay, leaves the pool and deletes the waiting requests.
    ~KsBrowserWorkQueue() override;

    // Leaves the current pool and joins this one; nothing when it is the
    // same.
    void attach(KsBrowserWorkPool* pool);
    void detach();
    KsBrowserWorkPool* pool() const;

    // Takes the request; at the front or the back of the level. Without a
    // pool the request is deleted at once, unexecuted and without signal.
    void submit(KsBrowserRequest* request, int level, bool front);
    // Deletes the waiting requests and cancels the running ones; with wait
    // returns only when none of them runs any more.
    void clear(bool wait);
    // The first request of the level, removed; null when there is none.
    // With run the request counts as running from the same moment, so the
    // queue never looks idle between its taking and its start.
    KsBrowserRequest* take(int level, bool run = false);
    void beginRequest();
    void endRequest();
    // No request waits and none runs.
    bool isIdle() const;
    void setVisibleRect(const QRectF& rect);
    QRectF visibleRect() const;
    // The pool's shutdown: deletes every waiting request and forgets the
    // pool.
    void abandon();

    const std::shared_ptr<KsBrowserQueueRelay>& relay() const { return m_relay; }

signals:
    void filePathsReady(QString folder_path, QStringList file_paths, QHash<QString, QString> sidecar_hash);
    void sortBegin(int n);
    void sortProgress(int i, KsSortCancelFlag cancelled);
    void sortEnd();
    void previewReady(QString image_path, int id, QImage img, bool is_valid, bool is_proxy,
                      KsCachedProperties props);
    // Declared for consumers of open images; no request emits it.
    void previewReady(KsImageRef image, int id, QImage img, bool is_valid, bool is_proxy,
                      KsCachedProperties props);
    void metadataReady(QString image_path, QSharedPointer<KsMetadata> rslt);

private:
    static void registerMetaTypes();
    void deleteWaiting();

    mutable KsCriticalSection m_section;
    KsBrowserWorkPool* m_pool = nullptr;
    QList<KsBrowserRequest*> m_levels[2];
    QRectF m_visibleRect;
    int m_running = 0;
    KsFlagCondition m_idle;
    std::shared_ptr<KsBrowserQueueRelay> m_relay;
};
