/*
 * Sends KsBrowserPreviewRequest objects through a pool with one worker and checks which answers
 * reach the queue's recorder. The embedded-preview reader and the renderer are replaced with
 * functions that return the image a test has set and note the size they were asked for, so the
 * tests see the choice between cache, embedded preview and render without depending on decoding.
 * runRequest() blocks until the queue is idle; after that the worker leaves the recorded lists
 * alone and a test can read or change them.
 */
#include "BrowserWorkSupport.h"

#include "formats/imageio/DngFixture.h"
#include "formats/imageio/KsTiffTestFiles.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserPreviewRequest.h"
#include "browser/KsBrowserWorkPool.h"
#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <mutex>

namespace {

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(200, 100, 50));
    return image;
}

// The worker reads m_embedded and m_rendered, where a null image means no preview or a failed
// render. Tests set them between runs, while the queue is idle.
class KsBrowserPreviewRequestTest : public BrowserWorkFixture
{
protected:
    // A final RGB TIFF, and a raw that reads its settings from a sidecar
    // (the CR2 stand-in), in the image folder.
    QString tiffFile(const QString& name)
    {
        const QString path = imagePath(name);
        EXPECT_TRUE(TiffTest::writeFixture({"rgb", 2, 8, 1, 3, 0, false, 4, 1, 40, 30}, path));
        return path;
    }
    QString rawFile(const QString& name)
    {
        const QString path = imagePath(name);
        EXPECT_TRUE(DngFixture().writeAsCr2(path));
        return path;
    }

    void SetUp() override
    {
        BrowserWorkFixture::SetUp();
        m_queue.attach(&m_pool);
        // With one worker the requests run one after another, so the recorded sizes keep the order
        // of submission.
        m_pool.start(1, false);
        KsBrowserPreviewRequest::setEmbeddedPreviewFunction(
            [this](KsMetadata&, const QString&, int size, const KsColorProfileRef&) {
                std::lock_guard<std::mutex> locker(m_mutex);
                m_embeddedSizes << size;
                return m_embedded;
            });
        KsBrowserPreviewRequest::setRenderFunction([this](const QString&, int size, const KsColorProfileRef&) {
            std::lock_guard<std::mutex> locker(m_mutex);
            m_renderSizes << size;
            return m_rendered;
        });
    }
    void TearDown() override
    {
        // The replaced functions reach this fixture's members from the worker, so the worker has
        // to stop before they are destroyed.
        m_pool.shutdown();
        BrowserWorkFixture::TearDown();
    }

    // Submits the request and waits until it and its successors are done.
    void runRequest(const QString& path, int wanted, int pass, bool notify = true, QRectF cell = QRectF())
    {
        // The id 7 comes back in the result. The request is not deleted here, as submit() takes it
        // over.
        auto* request = new KsBrowserPreviewRequest(path, 7);
        request->setWantedSize(wanted);
        request->setPass(pass, notify);
        request->setCellRect(cell);
        m_queue.submit(request, 0, true);
        ASSERT_TRUE(waitUntil([&] { return m_queue.isIdle(); }));
    }
    int renders() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_renderSizes.size();
    }

    KsBrowserWorkPool m_pool;
    KsBrowserWorkQueue m_queue;
    PreviewRecorder m_recorder{m_queue};
    mutable std::mutex m_mutex;
    QImage m_embedded;
    QImage m_rendered;
    QList<int> m_embeddedSizes;
    QList<int> m_renderSizes;
};

} // namespace

// One row of the table of previewReady's flags per case.
TEST_F(KsBrowserPreviewRequestTest, FlagsOfEachKindOfAnswer)
{
    // The file is given as a function so that an image is written when its case runs. The flags
    // describe the last answer of the run, and renders counts the calls of the render function.
    struct Case {
        const char* name;
        std::function<QString()> file;
        QImage embedded;
        QImage rendered;
        int wanted;
        bool image, isValid, isProxy;
        int renders;
    };
    // The render count separates two kinds of empty answer: an edited file without an embedded
    // preview is not rendered in the quick pass and comes back invalid, while a final file is
    // rendered once and a failure comes back valid, though still a proxy.
    const QList<Case> cases = {
        {"file missing", [&] { return imagePath("gone.jpg"); }, QImage(), QImage(), 160, false, false, true, 0},
        {"no embedded preview, not final", [&] { return makeJpeg("edited.jpg", 64, 48, true); }, QImage(), QImage(),
         160, false, false, true, 0},
        {"embedded preview", [&] { return makeJpeg("plain.jpg", 64, 48); }, picture(160, 120), QImage(), 160, true,
         true, false, 0},
        {"embedded preview of an edited image", [&] { return makeJpeg("look.jpg", 64, 48, true); }, picture(160, 120),
         QImage(), 160, true, true, true, 0},
        {"render failed", [&] { return makeJpeg("nothing.jpg", 64, 48); }, QImage(), QImage(), 160, false, true, true,
         1},
        {"rendered", [&] { return makeJpeg("render.jpg", 64, 48); }, QImage(), picture(1920, 1280), 160, true, true,
         false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_embedded = c.embedded;
        m_rendered = c.rendered;
        m_renderSizes.clear();
        const int before = m_recorder.count();
        runRequest(c.file(), c.wanted, KsBrowserPreviewRequest::Quick);
        const QList<PreviewResult> results = m_recorder.results().mid(before);
        ASSERT_FALSE(results.isEmpty());
        const PreviewResult& last = results.last();
        EXPECT_EQ(last.id, 7);
        EXPECT_EQ(!last.image.isNull(), c.image);
        EXPECT_EQ(last.isValid, c.isValid);
        EXPECT_EQ(last.isProxy, c.isProxy);
        EXPECT_EQ(renders(), c.renders);
        if (c.image) {
            // The image may exceed the wanted size but not reach twice it: the render of 1920 x
            // 1280 wanted at 160 must arrive with its longer side below 320.
            EXPECT_LT(std::max(last.image.width(), last.image.height()), 2 * c.wanted);
        }
    }
}

TEST_F(KsBrowserPreviewRequestTest, CellsOutOfViewAreSkipped)
{
    const QString path = makeJpeg("a.jpg", 64, 48);
    m_embedded = picture(160, 120);
    // The view ends at y = 500, so the cell that starts at 600 gets no answer and the one at 0
    // does. The null rectangle set later turns the check off, and the same cell at 600 is
    // answered.
    m_queue.setVisibleRect(QRectF(0, 0, 500, 500));
    runRequest(path, 160, KsBrowserPreviewRequest::Quick, true, QRectF(0, 600, 160, 160));
    EXPECT_EQ(m_recorder.count(), 0);
    runRequest(path, 160, KsBrowserPreviewRequest::Quick, true, QRectF(0, 0, 160, 160));
    EXPECT_EQ(m_recorder.count(), 1);
    m_queue.setVisibleRect(QRectF());
    runRequest(path, 160, KsBrowserPreviewRequest::Quick, true, QRectF(0, 600, 160, 160));
    EXPECT_EQ(m_recorder.count(), 2);
}

TEST_F(KsBrowserPreviewRequestTest, AnUpToDateCachedPreviewIsEmittedOnceWithoutRender)
{
    const QString path = makeJpeg("a.jpg", 64, 48);
    KsBrowserCache::instance()->insertRenderedPreview(path, picture(160, 120), 160, QByteArray(), false,
                                                      KsColorProfile::adobeRGB(), true);
    runRequest(path, 160, KsBrowserPreviewRequest::Quick);
    const QList<PreviewResult> results = m_recorder.results();
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].image.isNull());
    EXPECT_TRUE(results[0].isValid);
    EXPECT_FALSE(results[0].isProxy);
    EXPECT_EQ(renders(), 0);
    EXPECT_TRUE(m_embeddedSizes.isEmpty());
}

// A final image whose embedded thumbnail is too small for the wanted size:
// the thumbnail as a proxy first, then the render.
TEST_F(KsBrowserPreviewRequestTest, ASmallThumbnailOfAFinalImageIsFollowedByARender)
{
    const QString path = tiffFile("thumb.tif");
    // The longer side of 160 falls short of the wanted 640, so the thumbnail can be no more than a
    // first answer.
    m_embedded = picture(160, 106);
    m_rendered = picture(1920, 1280);
    runRequest(path, 640, KsBrowserPreviewRequest::Quick);
    const QList<PreviewResult> results = m_recorder.results();
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results[0].isProxy);
    EXPECT_TRUE(results[0].isValid);
    EXPECT_FALSE(results[1].isProxy);
    EXPECT_FALSE(results[1].image.isNull());
    EXPECT_EQ(m_renderSizes, QList<int>{1920});
}

TEST_F(KsBrowserPreviewRequestTest, AnEditedRawWithAnEmbeddedPreviewIsAProxyWithoutRender)
{
    const QString path = rawFile("IMG_1.CR2");
    writeSettingsSidecar(imagePath("IMG_1.xmp"));
    m_embedded = picture(640, 427);
    // Set although no render is expected, so that a wrong one would succeed and show up as a
    // second answer.
    m_rendered = picture(1920, 1280);
    runRequest(path, 640, KsBrowserPreviewRequest::Quick);
    const QList<PreviewResult> results = m_recorder.results();
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].isProxy);
    EXPECT_TRUE(results[0].isValid);
    EXPECT_EQ(renders(), 0);
}

TEST_F(KsBrowserPreviewRequestTest, PrefetchSignalsOnlyAMissingFile)
{
    m_embedded = picture(160, 120);
    runRequest(makeJpeg("a.jpg", 64, 48), 160, KsBrowserPreviewRequest::Prefetch, false);
    EXPECT_EQ(m_recorder.count(), 0);
    // The prefetch is silent, so its work shows in the cache: the preview must be readable there
    // for the size 160.
    KsCachedPreview stored;
    EXPECT_TRUE(KsBrowserCache::instance()->readPreview(imagePath("a.jpg"), 160, stored));
    runRequest(imagePath("a.jpg"), 160, KsBrowserPreviewRequest::Prefetch, false);
    EXPECT_EQ(m_recorder.count(), 0);
    runRequest(imagePath("gone.jpg"), 160, KsBrowserPreviewRequest::Prefetch, false);
    ASSERT_EQ(m_recorder.count(), 1);
    EXPECT_FALSE(m_recorder.results()[0].isValid);
}

TEST_F(KsBrowserPreviewRequestTest, TheWantedSizeChoosesTheEmbeddedPreview)
{
    // The steps are 160, 640 and 1920, and the smallest one not below the wanted size is taken:
    // 160 stays 160, while 161 goes up to 640.
    EXPECT_EQ(KsBrowserPreviewRequest::embeddedSizeFor(160), 160);
    EXPECT_EQ(KsBrowserPreviewRequest::embeddedSizeFor(161), 640);
    EXPECT_EQ(KsBrowserPreviewRequest::embeddedSizeFor(640), 640);
    EXPECT_EQ(KsBrowserPreviewRequest::embeddedSizeFor(641), 1920);
    m_embedded = picture(1920, 1280);
    // Two different files, so the second request cannot be answered from what the first one put
    // into the cache.
    runRequest(makeJpeg("a.jpg", 64, 48), 161, KsBrowserPreviewRequest::Quick);
    runRequest(makeJpeg("b.jpg", 64, 48), 641, KsBrowserPreviewRequest::Quick);
    EXPECT_EQ(m_embeddedSizes, QList<int>({640, 1920}));
}

// A raw without embedded preview seen by a quick pass first: the prefetch
// still renders it; a failed render's own record stops further renders.
TEST_F(KsBrowserPreviewRequestTest, PrefetchRendersARawTheQuickPassCouldNotShow)
{
    const QString path = rawFile("IMG_2.CR2");
    // Both m_embedded and m_rendered are still null, so the raw offers no preview and a render of
    // it fails.
    runRequest(path, 160, KsBrowserPreviewRequest::Quick);
    EXPECT_EQ(renders(), 0);
    runRequest(path, 160, KsBrowserPreviewRequest::Prefetch, false);
    EXPECT_EQ(renders(), 1);
    // The count is a running total, so 1 again means that the second prefetch did not try to
    // render.
    runRequest(path, 160, KsBrowserPreviewRequest::Prefetch, false);
    EXPECT_EQ(renders(), 1);
}

// A file whose metadata cannot be read: a null answer each time, one log
// line for the run, and no exception out of the worker.
TEST_F(KsBrowserPreviewRequestTest, UnreadableMetadataGivesANullResultLoggedOnce)
{
    QStringList exceptions;
    // A direct connection runs the slot in the emitting worker, so no event loop is needed to
    // deliver it.
    QObject::connect(&m_pool, &KsBrowserWorkPool::exception, &m_pool,
                     [&](const QString& msg) { exceptions << msg; }, Qt::DirectConnection);
    // An Exif segment whose length runs past the file.
    const QString path = makeFile("broken.jpg", QByteArray::fromHex("FFD8FFE1FFFF45786966000049492A00"));
    runRequest(path, 160, KsBrowserPreviewRequest::Quick);
    runRequest(path, 160, KsBrowserPreviewRequest::Quick);
    const QList<PreviewResult> results = m_recorder.results();
    ASSERT_EQ(results.size(), 2);
    for (const PreviewResult& r : results) {
        EXPECT_TRUE(r.image.isNull());
        EXPECT_FALSE(r.isValid);
    }
    EXPECT_TRUE(exceptions.isEmpty());
    EXPECT_EQ(log().count("Cannot read the metadata of"), 1);
}
