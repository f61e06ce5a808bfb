#pragma once

#include "core/KsWorkQueue.h"
#include "image/requests/KsImagePrefetchRequestBody.h"
#include "image/requests/KsImageToPixmapRequestBody.h"
#include "image/requests/KsImageToQImageRequestBody.h"

#include <QString>

// The work queue of whole-image renders. Its signals report a finished
// request of each kind and are emitted on the pool thread that ran it; the
// request handles are registered with Qt so that queued connections carry
// them to the GUI. It lives beside the image-level requests whose handles
// its signals carry.
class KsRenderQueue : public KsWorkQueue
{
    Q_OBJECT

public:
    explicit KsRenderQueue(const QString& name);
    ~KsRenderQueue() override;

    // Whether the handle types are registered (by the first queue).
    static bool metaTypesRegistered();

    void emitQImageRendered(const KsImageToQImageRequest& rq);
    void emitPixmapRendered(const KsImageToPixmapRequest& rq);
    void emitPrefetchFinished(const KsImagePrefetchRequest& rq);

signals:
    void qImageRendered(KsImageToQImageRequest rq);
    void pixmapRendered(KsImageToPixmapRequest rq);
    void prefetchFinished(KsImagePrefetchRequest rq);
};
