/*
 * Finds or makes the picture for one cell on a worker thread. execute drops requests that are
 * cancelled or out of view and runs quickPass; when that returns false, a copy marked Render goes
 * to the queue and later comes back through execute into renderPass. Pictures are stored on disk
 * in Adobe RGB as the file holds them, and are turned upright and converted to the display profile
 * on their way to the view and the memory cache. The replaceable functions and the set of logged
 * failures are shared by all requests, each group under its own mutex.
 */
#include "browser/KsBrowserPreviewRequest.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserQueueRelay.h"
#include "browser/KsBrowserWorkQueue.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsMeta_tiff.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "image/document/KsImageLoader.h"
#include "pixel/KsHalving.h"
#include "pixel/KsImageUtils.h"
#include "color/KsImageColorUtils.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

std::mutex g_functionMutex;
KsBrowserPreviewRequest::EmbeddedPreviewFunction g_embedded;
KsBrowserPreviewRequest::RenderFunction g_render;

std::mutex g_failureMutex;
QSet<QString> g_loggedFailures;

// The function is copied under the lock and called outside it, so a slow extraction holds up
// neither other workers nor a setter, and the copy stays valid if the function is replaced
// meanwhile.
QImage embeddedPreview(KsMetadata& metadata, const QString& path, int size, const KsColorProfileRef& profile)
{
    KsBrowserPreviewRequest::EmbeddedPreviewFunction function;
    {
        std::lock_guard<std::mutex> locker(g_functionMutex);
        function = g_embedded;
    }
    return function ? function(metadata, path, size, profile) : loadEmbeddedPreview(metadata, path, size, profile);
}

QImage renderedImage(const QString& path, int size, const KsColorProfileRef& profile)
{
    KsBrowserPreviewRequest::RenderFunction function;
    {
        std::lock_guard<std::mutex> locker(g_functionMutex);
        function = g_render;
    }
    return function ? function(path, size, profile) : KsImageLoader::loadQImage(path, size, profile, nullptr);
}

// Each unreadable file is logged once a run: its cell asks again at every
// repaint.
void logFailureOnce(const QString& path, const QString& reason)
{
    {
        // Test and insertion share one lock, so two workers failing on the same path log one line.
        // The message itself is written after the lock is released.
        std::lock_guard<std::mutex> locker(g_failureMutex);
        if (g_loggedFailures.contains(path))
            return;
        g_loggedFailures.insert(path);
    }
    KsMessageLog::error(QStringLiteral("Cannot read the metadata of %1: %2").arg(path, reason));
}

bool isJpegOrThm(const QString& path)
{
    for (const char* suffix : {".jpg", ".jpeg", ".thm"}) {
        if (path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// True when nothing has to be developed: for such a file an embedded picture of sufficient size
// can stand as the end result.
bool isFinal(const KsCachedProperties& properties)
{
    return !properties.isRaw() && !properties.hasOwnSettings();
}

} // namespace

KsBrowserPreviewRequest::KsBrowserPreviewRequest(const QString& imagePath, int id)
    : m_imagePath(imagePath)
    , m_id(id)
{
}

// The base copy starts uncancelled and without a relay. A field added to the class must be added
// here too, or the Render copy made in execute runs with its default.
KsBrowserPreviewRequest::KsBrowserPreviewRequest(const KsBrowserPreviewRequest& other)
    : KsBrowserRequest(other)
    , m_imagePath(other.m_imagePath)
    , m_id(other.m_id)
    , m_wantedSize(other.m_wantedSize)
    , m_cellRect(other.m_cellRect)
    , m_profile(other.m_profile)
    , m_pass(other.m_pass)
    , m_notify(other.m_notify)
{
}

void KsBrowserPreviewRequest::setPass(int pass, bool notify)
{
    m_pass = pass;
    m_notify = notify;
}

void KsBrowserPreviewRequest::setEmbeddedPreviewFunction(EmbeddedPreviewFunction function)
{
    std::lock_guard<std::mutex> locker(g_functionMutex);
    g_embedded = std::move(function);
}

void KsBrowserPreviewRequest::setRenderFunction(RenderFunction function)
{
    std::lock_guard<std::mutex> locker(g_functionMutex);
    g_render = std::move(function);
}

void KsBrowserPreviewRequest::forgetLoggedFailures()
{
    std::lock_guard<std::mutex> locker(g_failureMutex);
    g_loggedFailures.clear();
}

// Rounds up to the next of three sizes: 160 gives 160, 161 gives 640 and 700 gives 1920. Above
// 1920 the answer stays 1920, less than was wanted.
int KsBrowserPreviewRequest::embeddedSizeFor(int wantedSize)
{
    if (wantedSize <= 160)
        return 160;
    return wantedSize <= 640 ? 640 : 1920;
}

void KsBrowserPreviewRequest::execute()
{
    if (isCancelled())
        return;
    // A cell scrolled out of view is not worth touching its file.
    const QRectF visible = relay() ? relay()->visibleRect() : QRectF();
    // An empty rectangle on either side switches the test off: the request then runs although
    // nothing is known about its visibility.
    if (visible.width() > 0 && visible.height() > 0 && m_cellRect.width() > 0 && m_cellRect.height() > 0
        && !visible.intersects(m_cellRect))
        return;
    // Handled before quickPass, so a Render request does not submit another one.
    if (m_pass == Render) {
        renderPass();
        return;
    }
    if (quickPass())
        return;
    // A copy is needed because the worker deletes this request after execute. The relay takes
    // ownership of the copy even when its queue is gone; without a relay it is deleted here.
    auto* render = new KsBrowserPreviewRequest(*this);
    render->setPass(Render, m_notify);
    if (relay())
        relay()->submit(render, 1, false);
    else
        delete render;
}

bool KsBrowserPreviewRequest::quickPass()
{
    if (isCancelled())
        return true;
    KsBrowserCache* cache = KsBrowserCache::instance();
    if (!QFileInfo::exists(m_imagePath)) {
        emitPreview(QImage(), false, true, KsCachedProperties());
        cache->removeImage(m_imagePath, m_profile);
        return true;
    }
    const bool check = m_pass != Prefetch;
    KsCachedPreview preview;
    bool found = cache->lookupPreview(m_imagePath, m_wantedSize, check, preview);
    KsCachedProperties properties;
    cache->lookupProperties(m_imagePath, check, properties);
    // The picture-less record a quick pass leaves for a file without an
    // embedded preview is no answer for the prefetch, which renders such a
    // file; only a failed render's own record stops further attempts.
    if (found && m_pass == Prefetch && preview.encodedImage().isEmpty() && !failedRenderRecorded())
        found = false;
    bool upToDate = found && preview.isUpToDate();
    const bool tooSmall = found && int(preview.sizeClass()) < m_wantedSize;
    if (tooSmall) {
        preview.setProxy(true);
        preview.setUpToDate(false);
        upToDate = false;
    }
    // Called without testing m_notify: emitCached makes that test itself and fills the memory
    // cache either way, which is what a prefetch is after.
    if (found && m_pass == Prefetch) {
        emitCached(preview, properties);
        return true;
    }
    KsMetadata metadata;
    bool loaded = false;
    // A failed load ends the request with true, since renderPass needs the same metadata and would
    // give up as well.
    if (!properties.isValid()) {
        if (!loadMetadata(metadata, properties))
            return true;
        loaded = true;
    }
    const bool final = isFinal(properties);
    if (upToDate) {
        if (m_notify)
            emitCached(preview, properties);
        return true;
    }
    // An outdated picture of a raw or adjusted file is still shown rather than replaced by the
    // embedded one, which lacks the adjustments. Other files go on, and their embedded preview
    // refreshes the record.
    if (found && !tooSmall && !final) {
        if (m_notify)
            emitCached(preview, properties);
        return true;
    }
    if (isCancelled())
        return true;
    // Properties that came from the cache leave the metadata unread, yet the extraction below
    // needs it. The loaded flag avoids reading the file twice.
    if (!loaded && !loadMetadata(metadata, properties))
        return true;
    QImage embedded;
    try {
        embedded = embeddedPreview(metadata, m_imagePath, embeddedSizeFor(m_wantedSize), KsColorProfile::adobeRGB());
    } catch (...) {
        embedded = QImage();
    }
    if (embedded.isNull()) {
        // A Quick pass does not start a render for a raw or adjusted file; it answers with nothing
        // and records that. A prefetch, or a file that needs no developing, returns false and is
        // rendered.
        if (m_pass == Quick && !final) {
            emitPreview(QImage(), false, true, properties);
            cache->insertRenderedPreview(m_imagePath, QImage(), m_wantedSize, QByteArray(), true,
                                         KsColorProfile::adobeRGB(), true);
            return true;
        }
        return false;
    }
    // JPEG and THM files are judged by their settings, not their pixels: a 400 by 300 JPEG without
    // settings is not small at a wanted 640, so no render follows. For other files the longer side
    // counts.
    const bool small = isJpegOrThm(m_imagePath) ? metadata.hasOwnSettings()
                                                : std::max(embedded.width(), embedded.height()) < m_wantedSize;
    cache->insertRenderedPreview(m_imagePath, embedded, m_wantedSize, metadata.settingsFingerprint(), !final,
                                 KsColorProfile::adobeRGB(), true);
    if (m_notify)
        emitImage(embedded, true, small || metadata.hasOwnSettings(), properties);
    // A render follows only for a file that needs no developing and whose preview is too small,
    // such as a plain TIFF with 160 pixels embedded when 640 are wanted. A raw file is done here
    // even with a small preview.
    return !(final && small);
}

// Renders at 1920 whatever size was wanted, so the stored picture can serve other cell sizes too;
// emitImage reduces it for this one.
void KsBrowserPreviewRequest::renderPass()
{
    if (isCancelled())
        return;
    QImage image;
    try {
        image = renderedImage(m_imagePath, 1920, KsColorProfile::adobeRGB());
    } catch (...) {
        image = QImage();
    }
    KsMetadata metadata;
    KsCachedProperties properties;
    // Without metadata there is neither a fingerprint to store nor an orientation to apply, so
    // even a successful render is dropped.
    if (!loadMetadata(metadata, properties))
        return;
    KsBrowserCache* cache = KsBrowserCache::instance();
    if (image.isNull()) {
        // This empty record is what failedRenderRecorded looks for. Both must use the same size,
        // or a prefetch would try the failing file again.
        cache->insertRenderedPreview(m_imagePath, QImage(), 1920, QByteArray(), true, KsColorProfile::adobeRGB(),
                                     false);
        if (m_notify)
            emitPreview(QImage(), true, true, properties);
        return;
    }
    cache->insertRenderedPreview(m_imagePath, image, 1920, metadata.settingsFingerprint(), false,
                                 KsColorProfile::adobeRGB(), false);
    if (m_notify)
        emitImage(image, true, false, properties);
}

void KsBrowserPreviewRequest::emitCached(const KsCachedPreview& preview, const KsCachedProperties& properties)
{
    QImage image;
    try {
        image = upright(preview.image(m_profile, m_wantedSize), properties);
    } catch (const KsEx& e) {
        // A record that passed its checks but does not decode shows as
        // nothing; the next store replaces it.
        KsMessageLog::warning(QStringLiteral("Cannot decode the cached preview of %1: %2").arg(m_imagePath, e.message()));
    }
    if (m_notify)
        emitPreview(image, preview.isUpToDate(), preview.isProxy(), properties);
    if (!image.isNull())
        KsBrowserCache::instance()->insertImage(m_imagePath, m_profile, image);
}

void KsBrowserPreviewRequest::emitImage(const QImage& image, bool isValid, bool isProxy,
                                        const KsCachedProperties& properties)
{
    // Reducing comes first so that turning and converting handle fewer pixels. The lower bound of
    // 1 keeps a zero or negative wanted size from reaching the reduction.
    const QImage turned = upright(reduceImageByHalves(image, std::max(1, m_wantedSize)), properties);
    const KsColorProfileRef adobe = KsColorProfile::adobeRGB();
    QImage converted;
    // With no valid display profile, or with Adobe RGB itself, the pixels are passed on
    // unconverted.
    if (m_profile && m_profile->isValid() && m_profile->guid() != adobe->guid())
        ksTransformQImage(turned, adobe, m_profile, converted);
    else
        converted = turned;
    emitPreview(converted, isValid, isProxy, properties);
    KsBrowserCache::instance()->insertImage(m_imagePath, m_profile, converted);
}

void KsBrowserPreviewRequest::emitPreview(const QImage& image, bool isValid, bool isProxy,
                                          const KsCachedProperties& properties)
{
    if (!relay())
        return;
    // The signal is emitted on the worker thread with the relay's lock held, so a directly
    // connected slot would run under that lock and should be short.
    relay()->withQueue([&](KsBrowserWorkQueue* q) {
        emit q->previewReady(m_imagePath, m_id, image, isValid, isProxy, properties);
    });
}

bool KsBrowserPreviewRequest::loadMetadata(KsMetadata& metadata, KsCachedProperties& properties)
{
    QString reason;
    // Storing the properties is inside the try as well, so a failure there counts as unreadable
    // metadata.
    try {
        metadata.load(m_imagePath, 0);
        properties = KsBrowserCache::instance()->insertProperties(m_imagePath, metadata);
        return true;
    } catch (const KsEx& e) {
        reason = e.message();
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    logFailureOnce(m_imagePath, reason);
    if (m_notify)
        emitPreview(QImage(), false, true, KsCachedProperties());
    return false;
}

// TIFF orientation 1 is already upright and 2 to 8 are the mirrored and turned forms; 0 or a value
// above 8 leaves the image as it is.
QImage KsBrowserPreviewRequest::upright(const QImage& image, const KsCachedProperties& properties)
{
    const int orientation = properties.orientation();
    if (image.isNull() || orientation < 2 || orientation > 8)
        return image;
    return ksOrientQImage(image, int(orientationFromTiff(unsigned(orientation))));
}

// Needs both a record at 1920 and an empty picture in it; a missing record means that no failure
// is known.
bool KsBrowserPreviewRequest::failedRenderRecorded() const
{
    KsCachedPreview record;
    return KsBrowserCache::instance()->readPreview(m_imagePath, 1920, record) && record.encodedImage().isEmpty();
}
