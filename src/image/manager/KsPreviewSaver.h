#pragma once

#include "core/KsWorkRequestBase.h"
#include "image/document/KsImage.h"
#include "image/requests/KsImageRequestWaiter.h"
#include "image/requests/KsImageToQImageRequestBody.h"

#include <QObject>
#include <QString>

class KsRenderQueue;

// Makes the browser's preview of an image after its settings were saved:
// a 1920-pixel Adobe RGB rendering, unrotated, stored through the browser
// hook with the fingerprint of the image's settings. The request runs on a
// private queue ("PreviewSaver") that is the pool's preferred queue while
// it runs; the caller loops on progress as with KsImagePrefetcher.
class KsPreviewSaver : public QObject
{
    Q_OBJECT

public:
    static const int kPreviewSize = 1920;

    explicit KsPreviewSaver(QObject* parent = nullptr);
    // Cancels the running request, waits until its running tiles have
    // ended and detaches the queue; no slot runs afterwards.
    ~KsPreviewSaver() override;

    void start(const KsImageRef& image);
    // The highest percentage reported so far (0 to 100), waiting at most
    // KsImageRequestWaiter::kProgressWaitMs for a new report; -1 once the
    // request has ended in any way.
    int progress();
    // True once the preview was stored.
    bool hasFinished();
    QString failureMessage();

    KsRenderQueue* queue() const { return m_queue; }

public slots:
    void onRenderProgress(int percent, KsWorkRequestBase rq);
    void onRenderFinished(KsImageToQImageRequest rq);
    void onRenderFailed(QString message);

private:
    void storePreview(const KsImageToQImageRequest& rq);

    KsRenderQueue* m_queue = nullptr;
    KsImageRequestWaiter m_waiter;
};
