/*
 * Renders an image at preview size on a private queue and hands the result to the browser together
 * with a digest of the image's settings. The caller starts a request and polls progress; the
 * render's end triggers storePreview on the pool thread, and only then is the waiter told that the
 * request is over.
 */
#include "image/manager/KsPreviewSaver.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "image/manager/KsBrowserHook.h"
#include "image/manager/KsRenderQueue.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "color/KsColorProfile.h"

KsPreviewSaver::KsPreviewSaver(QObject* parent)
    : QObject(parent)
    , m_queue(new KsRenderQueue(QStringLiteral("PreviewSaver")))
{
    KsWorkPool::instance()->addQueue(m_queue);
    // The connections are direct because a queued slot would need the owner's event loop, and
    // regeneratePreview polls without processing events itself.
    connect(m_queue, &KsWorkQueue::progress, this, &KsPreviewSaver::onRenderProgress, Qt::DirectConnection);
    connect(m_queue, &KsRenderQueue::qImageRendered, this, &KsPreviewSaver::onRenderFinished, Qt::DirectConnection);
    connect(m_queue, &KsWorkQueue::exceptionRaised, this, &KsPreviewSaver::onRenderFailed, Qt::DirectConnection);
}

KsPreviewSaver::~KsPreviewSaver()
{
    // The order matters: the slots use m_waiter from pool threads, so the queue must be idle
    // before it is removed and deleted and the members go.
    m_queue->cancelAll(true);
    m_queue->waitForIdle();
    KsWorkPool::instance()->removeQueue(m_queue);
    delete m_queue;
}

void KsPreviewSaver::start(const KsImageRef& image)
{
    m_queue->cancelAll(true);
    m_queue->waitForIdle();
    KsImageToQImageRequest rq;
    rq->setImage(image);
    rq->setSize(kPreviewSize);
    rq->setQuality(3);
    // Size and profile must match what storePreview passes to the browser along with the pixels.
    rq->setProfile(KsColorProfile::adobeRGB());
    rq->setApplyOrientation(false);
    m_waiter.begin(rq.body());
    m_queue->submit(KsWorkRequestBase(rq.body()));
    KsWorkPool::instance()->setPreferredQueue(m_queue);
}

int KsPreviewSaver::progress()
{
    return m_waiter.progress(KsImageRequestWaiter::kProgressWaitMs);
}

bool KsPreviewSaver::hasFinished()
{
    return m_waiter.hasFinished();
}

QString KsPreviewSaver::failureMessage()
{
    return m_waiter.failureMessage();
}

void KsPreviewSaver::onRenderProgress(int percent, KsWorkRequestBase rq)
{
    m_waiter.report(percent, rq.body());
}

// On the pool thread that finished the render. A failure to write the
// settings ends the request as failed, with its message.
void KsPreviewSaver::onRenderFinished(KsImageToQImageRequest rq)
{
    try {
        // Stored before finish is called, so a request that counts as finished has already handed
        // its preview over.
        storePreview(rq);
    } catch (const KsEx& e) {
        KsWorkPool::instance()->clearPreferredQueue();
        m_waiter.fail(e.message());
        return;
    }
    KsWorkPool::instance()->clearPreferredQueue();
    m_waiter.finish(rq.body());
}

void KsPreviewSaver::onRenderFailed(QString message)
{
    KsWorkPool::instance()->clearPreferredQueue();
    m_waiter.fail(message);
}

void KsPreviewSaver::storePreview(const KsImageToQImageRequest& rq)
{
    const KsImageRef image = rq->image();
    KsXMP packet;
    QString path;
    {
        // The lock covers reading the settings and the path; the digest and the browser call work
        // on local copies after it is released.
        KsReadLocker locker(image->lock());
        image->writeSettings(kXmpNsSv, packet, KsSettingsGroups::all(), locker);
        path = image->metadataRecord().output.path;
    }
    // Computed over all settings groups, written into a fresh packet, so nothing else from the
    // image's own record enters it.
    const QByteArray fingerprint = packet.namespaceDigest(kXmpNsSv);
    ksBrowserInsertRenderedPreview(path, rq->qImage(), kPreviewSize, fingerprint, false, KsColorProfile::adobeRGB(),
                                   false);
}
