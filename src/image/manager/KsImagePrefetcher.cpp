/*
 * Runs one prefetch request at a time on a private queue and passes its outcome to the thread that
 * polls progress. The queue's signals arrive in the three slots, which feed m_waiter, and the
 * polling functions only read from that waiter.
 */
#include "image/manager/KsImagePrefetcher.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "image/manager/KsRenderQueue.h"
#include "raster/KsLayer.h"

#include <algorithm>
#include <cmath>

KsImagePrefetcher::KsImagePrefetcher(QObject* parent)
    : QObject(parent)
    , m_queue(new KsRenderQueue(QStringLiteral("ImagePrefetcher")))
{
    KsWorkPool::instance()->addQueue(m_queue);
    // Direct connections run the slots on the emitting thread, so reports reach m_waiter even
    // while the owner's thread is waiting in progress.
    connect(m_queue, &KsWorkQueue::progress, this, &KsImagePrefetcher::onPrefetchProgress, Qt::DirectConnection);
    connect(m_queue, &KsRenderQueue::prefetchFinished, this, &KsImagePrefetcher::onPrefetchFinished,
            Qt::DirectConnection);
    connect(m_queue, &KsWorkQueue::exceptionRaised, this, &KsImagePrefetcher::onPrefetchFailed,
            Qt::DirectConnection);
}

KsImagePrefetcher::~KsImagePrefetcher()
{
    m_queue->cancelAll(true);
    m_queue->waitForIdle();
    KsWorkPool::instance()->removeQueue(m_queue);
    delete m_queue;
}

void KsImagePrefetcher::start(const KsImageRef& image, int size, bool releasesSources)
{
    m_queue->cancelAll(true);
    m_queue->waitForIdle();
    KsImagePrefetchRequest rq;
    rq->setImage(image);
    rq->setSize(size);
    rq->setQuality(3);
    rq->setReleasesSources(releasesSources);
    // The waiter must know the request before it is submitted, because a pool thread may report on
    // it at once.
    m_waiter.begin(rq.body());
    m_queue->submit(KsWorkRequestBase(rq.body()));
    KsWorkPool::instance()->setPreferredQueue(m_queue);
}

int KsImagePrefetcher::progress()
{
    return m_waiter.progress(KsImageRequestWaiter::kProgressWaitMs);
}

bool KsImagePrefetcher::hasFinished()
{
    return m_waiter.hasFinished();
}

QString KsImagePrefetcher::failureMessage()
{
    return m_waiter.failureMessage();
}

int KsImagePrefetcher::outputSize(const KsImageRef& image, double scale)
{
    if (!image)
        throw KsEx("KsImagePrefetcher: no image to measure");
    // Written as a negated comparison so that NaN is refused too. A zero scale would otherwise run
    // the loop below to the last level.
    if (!(scale > 0.0) || !std::isfinite(scale))
        throw KsEx(QStringLiteral("KsImagePrefetcher: invalid output scale %1 for '%2'")
                       .arg(scale)
                       .arg(image->metadataRecord().output.path));
    KsReadLocker locker(image->lock());
    KsLayer* layer = image->baseLayer();
    KsRaster* top = layer ? layer->topRaster() : nullptr;
    if (!top || top->levelCount() < 1)
        throw KsEx(QStringLiteral("KsImagePrefetcher: the image '%1' has nothing to render")
                       .arg(image->metadataRecord().output.path));
    int level = 0;
    double a = 1.0;
    // Each level counts as half the scale of the one before. For 0.4 the ratio goes 2.5, 1.25 and
    // stops at level 1; for 0.7 it starts at about 1.43, so level 0 is kept.
    while (a / scale > 1.5 && level < top->levelCount() - 1) {
        ++level;
        a /= 2.0;
    }
    return std::max(top->levelWidth(level), top->levelHeight(level));
}

void KsImagePrefetcher::onPrefetchProgress(int percent, KsWorkRequestBase rq)
{
    m_waiter.report(percent, rq.body());
}

void KsImagePrefetcher::onPrefetchFinished(KsImagePrefetchRequest rq)
{
    // Cleared before finish, since finish lets the caller's loop end and the caller may then make
    // another queue preferred.
    KsWorkPool::instance()->clearPreferredQueue();
    m_waiter.finish(rq.body());
}

void KsImagePrefetcher::onPrefetchFailed(QString message)
{
    KsWorkPool::instance()->clearPreferredQueue();
    m_waiter.fail(message);
}
