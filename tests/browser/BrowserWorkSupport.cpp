/*
 * Supports tests whose work runs on other threads. A recorder stores each previewReady signal in
 * the thread that emits it, and the test thread polls with waitUntil, for instance on the
 * recorder's count, without needing an event loop. The fixture opens the shared KsBrowserCache
 * instance on a temporary folder and closes it again, after removing the functions that a test put
 * in place of the requests' own.
 */
#include "BrowserWorkSupport.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserPreviewRequest.h"
#include "browser/KsBrowserListingRequest.h"
#include "browser/KsCachedPreview.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "support/LibraryDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <ctime>

// The condition is checked before the clock, so one that already holds succeeds even with ms at 0.
// It runs on the calling thread while workers are busy, so it must read shared state under a lock
// or through atomics. No events are processed meanwhile, so slots queued to this thread do not run
// during the wait.
bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// The direct connection runs the lambda in the emitting thread, so m_mutex guards the list against
// other emitters and against the reading test. The queue is the context object and the lambda
// holds this, so the recorder must stay alive as long as the queue can emit.
PreviewRecorder::PreviewRecorder(KsBrowserWorkQueue& queue)
{
    QObject::connect(
        &queue,
        qOverload<QString, int, QImage, bool, bool, KsCachedProperties>(&KsBrowserWorkQueue::previewReady),
        &queue,
        [this](QString path, int id, QImage image, bool valid, bool proxy, KsCachedProperties props) {
            std::lock_guard<std::mutex> locker(m_mutex);
            m_results.append(PreviewResult{path, id, image, valid, proxy, props});
        },
        Qt::DirectConnection);
}

// Returns a copy taken under the lock, so the caller can walk it while more results arrive.
QList<PreviewResult> PreviewRecorder::results() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_results;
}

int PreviewRecorder::count() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_results.size();
}

void BrowserWorkFixture::SetUp()
{
    ASSERT_TRUE(m_temp.isValid());
    // The worker threads convert local times; a zone read once here keeps
    // the C library's conversions read-only.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    tzset();
    // This comes before the first QSettings object here, so that clear() empties the temporary
    // settings and not the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_temp.path() + "/settings");
    QSettings().clear();
    resetLibraryDefaults();
    m_appData = m_temp.path() + "/appdata";
    m_images = m_temp.path() + "/images";
    QDir().mkpath(m_appData);
    QDir().mkpath(m_images);
    KsMessageLog::clear();
    KsBrowserCache::setSavePreviewsInSubfolders(false);
    initXmpToolkit();
    ksRegisterFileParsers();
    ksSetShadowXmp(false);
    ksSetDngSidecars(false);
    KsBrowserCache::instance()->open(m_appData);
    KsBrowserPreviewRequest::forgetLoggedFailures();
}

void BrowserWorkFixture::TearDown()
{
    // These functions are static and would otherwise stay in force for later tests.
    KsBrowserPreviewRequest::setEmbeddedPreviewFunction({});
    KsBrowserPreviewRequest::setRenderFunction({});
    KsBrowserListingRequest::setCreatedTimeFunction({});
    KsBrowserCache::instance()->close();
}

// The folder is not created here, so a name with a subfolder needs that folder made beforehand. An
// existing file is replaced. EXPECT is used because ASSERT cannot stand in a function that returns
// a value.
QString BrowserWorkFixture::makeFile(const QString& name, const QByteArray& bytes) const
{
    const QString path = imagePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

QString BrowserWorkFixture::makeJpeg(const QString& name, int width, int height, bool settings) const
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(90, 120, 150));
    KsCachedPreview encoder;
    encoder.setImage(image, KsColorProfile::sRGB());
    const QString path = makeFile(name, encoder.encodedImage());
    if (settings) {
        KsXMP xmp;
        xmp.setString(kXmpNsSv, "Look", "Warm");
        saveXmpToFile(xmp, path, true);
    }
    return path;
}

// Takes a full path, unlike the two helpers above, which take a name inside the image folder.
void BrowserWorkFixture::writeSettingsSidecar(const QString& path) const
{
    KsXMP xmp;
    xmp.setString(kXmpNsSv, "Look", "Warm");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xmp.serialize(true));
}

QString BrowserWorkFixture::log()
{
    return KsMessageLog::toHtml();
}
