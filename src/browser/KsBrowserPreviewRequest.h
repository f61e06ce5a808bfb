#pragma once

// The background request that produces the picture a browser view shows
// for one file: from the disk cache when it can, else from the previews
// embedded in the file, and only as a last resort by developing the file.
// What it makes goes into the disk and memory caches, and reaches the
// consumer through the queue's previewReady.
//
// Passes: Prefetch fills the caches without signals, Quick answers from
// the cache or an embedded preview, Render develops the file. A Quick or
// Prefetch pass that cannot finish the job submits a copy of itself as a
// Render pass at the back of level 1, behind all quick work.

#include "browser/KsBrowserRequest.h"
#include "browser/KsCachedPreview.h"
#include "browser/KsCachedProperties.h"
#include "color/KsColorProfile.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>

class KsMetadata;

class KsBrowserPreviewRequest : public KsBrowserRequest
{
public:
    enum Pass { Prefetch = 0, Quick = 1, Render = 3 };

    // The image layer's ways to a picture, replaceable for tests:
    // the embedded preview (metadata, path, size 160, 640 or 1920, profile)
    // and the full render (path, size, profile). Both may throw; a null
    // image means none.
    using EmbeddedPreviewFunction = std::function<QImage(KsMetadata&, const QString&, int, const KsColorProfileRef&)>;
    using RenderFunction = std::function<QImage(const QString&, int, const KsColorProfileRef&)>;

    KsBrowserPreviewRequest(const QString& imagePath, int id);
    // A copy carries every field; it is a new request, owned by no queue.
    KsBrowserPreviewRequest(const KsBrowserPreviewRequest& other);

    QString imagePath() const { return m_imagePath; }
    int id() const { return m_id; }
    void setWantedSize(int size) { m_wantedSize = size; }
    int wantedSize() const { return m_wantedSize; }
    void setCellRect(const QRectF& rect) { m_cellRect = rect; }
    QRectF cellRect() const { return m_cellRect; }
    void setColorProfile(const KsColorProfileRef& profile) { m_profile = profile; }
    KsColorProfileRef colorProfile() const { return m_profile; }
    void setPass(int pass, bool notify);
    int pass() const { return m_pass; }
    bool notify() const { return m_notify; }

    void execute() override;
    // True when the request is done, false when a render must follow.
    bool quickPass();
    void renderPass();
    void emitCached(const KsCachedPreview& preview, const KsCachedProperties& properties);
    // The image in Adobe RGB: reduced, turned upright and converted to the
    // display profile, then emitted and kept in the memory cache.
    void emitImage(const QImage& image, bool isValid, bool isProxy, const KsCachedProperties& properties);

    // The size of embedded preview asked for a wanted size.
    static int embeddedSizeFor(int wantedSize);
    // Empty functions restore the image layer's own.
    static void setEmbeddedPreviewFunction(EmbeddedPreviewFunction function);
    static void setRenderFunction(RenderFunction function);
    // Tests: forgets which files' metadata failures were logged.
    static void forgetLoggedFailures();

private:
    void emitPreview(const QImage& image, bool isValid, bool isProxy, const KsCachedProperties& properties);
    // Loads the file's metadata and stores its properties; false when it
    // cannot be read, after the null result has gone out.
    bool loadMetadata(KsMetadata& metadata, KsCachedProperties& properties);
    static QImage upright(const QImage& image, const KsCachedProperties& properties);
    bool failedRenderRecorded() const;

    QString m_imagePath;
    int m_id;
    int m_wantedSize = 160;
    QRectF m_cellRect;
    KsColorProfileRef m_profile;
    int m_pass = Prefetch;
    bool m_notify = false;
};
