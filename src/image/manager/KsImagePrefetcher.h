#pragma once

#include "core/KsWorkRequestBase.h"
#include "image/document/KsImage.h"
#include "image/requests/KsImagePrefetchRequestBody.h"
#include "image/requests/KsImageRequestWaiter.h"

#include <QObject>
#include <QString>

class KsRenderQueue;

// Fills the tile cache for an image before it is rendered to a file or
// sent to Photoshop: one prefetch request at the level the render reads,
// on a private queue ("ImagePrefetcher") that is the pool's preferred
// queue while the request runs. The caller loops on progress until it
// returns -1 and then asks hasFinished (and failureMessage) whether the
// cache is complete; progress never blocks for long, so the caller's loop
// keeps processing events.
class KsImagePrefetcher : public QObject
{
    Q_OBJECT

public:
    explicit KsImagePrefetcher(QObject* parent = nullptr);
    // Cancels the running request, waits until its running tiles have
    // ended and detaches the queue; no slot runs afterwards.
    ~KsImagePrefetcher() override;

    // Cancels and waits out an earlier request, then prefetches the image
    // at the size. A render to a file releases the tiles below the top
    // raster that it computes once they have been read (see
    // KsImageRequestBody::setReleasesSources).
    void start(const KsImageRef& image, int size, bool releasesSources = false);
    // The highest percentage reported so far (0 to 100), waiting at most
    // KsImageRequestWaiter::kProgressWaitMs for a new report; -1 once the
    // request has ended in any way.
    int progress();
    bool hasFinished();
    QString failureMessage();

    // The size to prefetch for a render at the scale: the longer side of
    // the first level of the base layer's top raster whose scale is at most
    // 1.5 times the wanted one, never beyond the last level.
    static int outputSize(const KsImageRef& image, double scale);

    KsRenderQueue* queue() const { return m_queue; }

public slots:
    void onPrefetchProgress(int percent, KsWorkRequestBase rq);
    void onPrefetchFinished(KsImagePrefetchRequest rq);
    void onPrefetchFailed(QString message);

private:
    KsRenderQueue* m_queue = nullptr;
    KsImageRequestWaiter m_waiter;
};
