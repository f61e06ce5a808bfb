/*
 * Drives a previewer over a 1600 x 900 window and checks its view size, position, titles and the
 * results it accepts or refuses. Several tests push images in through setImage() or deliver(), so
 * the outcome does not hang on a loader; the last one loads a JPEG through the work pool. The
 * cursor is shared input: pointAt() has to come before the call that places the previewer, because
 * the expected position follows from it.
 */
#include "ThumbGridSupport.h"

#include "browser/KsImagePreviewer.h"
#include "widgets/KsStyleManager.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QTest>

namespace {

// A previewer over a 1600 x 900 window, scale factor 1.
class KsImagePreviewerTest : public ThumbGridFixture
{
protected:
    void SetUp() override
    {
        ThumbGridFixture::SetUp();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1600, 900);
        m_window->show();
        m_previewer = new KsImagePreviewer(m_window.get());
        m_previewer->hide();
        settle();
    }
    void TearDown() override
    {
        // The window goes before the base fixture is torn down, the reverse of SetUp(). The
        // previewer was built on this window and is not deleted separately, so m_previewer must
        // not be used after this.
        m_window.reset();
        ThumbGridFixture::TearDown();
    }

    static QImage filled(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        return image;
    }
    void pointAt(int x, int y)
    {
        QCursor::setPos(m_window->mapToGlobal(QPoint(x, y)));
    }
    void deliver(const QString& path, const QImage& image, bool isValid, bool isProxy)
    {
        // The method is looked up by name at run time, so a change to its parameter types would
        // still compile here and then fail to match. The returned bool is not examined; the
        // symptom would be a pixmap that stays as it was.
        QMetaObject::invokeMethod(m_previewer, "previewReady", Q_ARG(QString, path), Q_ARG(int, -1),
                                  Q_ARG(QImage, image), Q_ARG(bool, isValid), Q_ARG(bool, isProxy),
                                  Q_ARG(KsCachedProperties, KsCachedProperties()));
    }

    std::unique_ptr<QWidget> m_window;
    KsImagePreviewer* m_previewer = nullptr;
};

} // namespace

TEST_F(KsImagePreviewerTest, LayoutAndObjectNames)
{
    EXPECT_TRUE(m_previewer->findChild<QWidget*>("titlePane"));
    EXPECT_TRUE(m_previewer->findChild<QWidget*>("title"));
    EXPECT_TRUE(m_previewer->findChild<QWidget*>("right_title"));
    EXPECT_EQ(m_previewer->imageView()->size(), QSize(300, 200));
    EXPECT_TRUE(m_previewer->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(KsImagePreviewerTest, ViewIsSizedToTheWindowAndStateTitled)
{
    pointAt(800, 450);
    struct Case
    {
        QSize image;
        bool current;
        bool proxy;
        QSize view;
        QString state;
    };
    // The expected views fit a box of 1520 x 810, which is 95% of the window's width and 90% of
    // its height. 6000 x 4000 is bound by height: 810 x 3 / 2 = 1215. 3000 x 500 is bound by
    // width: 1520 / 6 = 253.3, taken as 253. 800 x 600 fits already and is not enlarged.
    const Case cases[] = {
        {{6000, 4000}, true, false, {1215, 810}, ""},
        {{6000, 4000}, false, false, {1215, 810}, "[Stale]"},
        {{1920, 1280}, true, true, {1215, 810}, "[Proxy]"},
        {{800, 600}, true, false, {800, 600}, ""},
        {{3000, 500}, true, false, {1520, 253}, ""},
    };
    for (const Case& c : cases) {
        m_previewer->setImage(filled(c.image.width(), c.image.height()), c.current, c.proxy);
        EXPECT_EQ(m_previewer->imageView()->size(), c.view) << c.image.width();
        EXPECT_EQ(m_previewer->rightTitleText(), c.state);
    }
    // A null result empties the pixmap and keeps the rest.
    m_previewer->setImage(QImage(), true, false);
    EXPECT_TRUE(m_previewer->pixmap().isNull());
    // This is the view of the last case in the table, so reordering or extending the table changes
    // the expected size.
    EXPECT_EQ(m_previewer->imageView()->size(), QSize(1520, 253));
}

TEST_F(KsImagePreviewerTest, KeepsFromTheWindowEdges)
{
    const KsImageProxy proxy = KsImageProxy::forPath(imagePath("A.JPG"), 0);
    pointAt(2, 3);
    m_previewer->showImage(proxy);
    // The placeholder keeps 50 pixels from the edges and a set image 20, so one pointer position
    // gives two results.
    EXPECT_EQ(m_previewer->pos(), QPoint(50, 50));
    m_previewer->setImage(filled(600, 400), true, false);
    EXPECT_EQ(m_previewer->pos(), QPoint(20, 20));
    pointAt(1599, 899);
    m_previewer->setImage(filled(600, 400), true, false);
    EXPECT_EQ(m_previewer->pos(), QPoint(1600 - m_previewer->width() - 20, 900 - m_previewer->height() - 20));
    m_previewer->showImage(proxy);
    EXPECT_EQ(m_previewer->pos(), QPoint(1600 - m_previewer->width() - 50, 900 - m_previewer->height() - 50));
    EXPECT_EQ(m_previewer->titleText(), proxy.filePath());
}

// The placeholder is drawn at its own size in the middle of a larger view.
TEST_F(KsImagePreviewerTest, PlaceholderIsCentredAtItsOwnSize)
{
    pointAt(800, 450);
    // 900 x 600 lies within the limits, so the view takes that size; showImage() then swaps in the
    // 300 x 200 placeholder without shrinking the view.
    m_previewer->setImage(filled(900, 600), true, false);
    m_previewer->showImage(KsImageProxy::forPath(imagePath("A.JPG"), 0));
    EXPECT_EQ(m_previewer->pixmap().size(), QSize(300, 200));
    m_previewer->show();
    const QImage view = m_previewer->imageView()->grab().toImage();
    ASSERT_EQ(view.size(), QSize(900, 600));
    const QRgb ground = KsStyleManager::instance()->backgroundColor().rgb();
    // A null rectangle united with a pixel yields that pixel, so ink grows into the bounding box
    // of whatever differs from the background.
    QRect ink;
    for (int y = 0; y < view.height(); ++y) {
        for (int x = 0; x < view.width(); ++x) {
            if (view.pixel(x, y) != ground)
                ink |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(ink.isEmpty()); // "Please wait..."
    // The centred placeholder starts at (900 - 300) / 2 = 300 and (600 - 200) / 2 = 200, which
    // puts its middle at (450, 300). The checks below leave three pixels of slack around that
    // point.
    EXPECT_TRUE(QRect(300, 200, 300, 200).contains(ink));
    EXPECT_LE(std::abs(ink.center().x() - 450), 3);
    EXPECT_LE(std::abs(ink.center().y() - 300), 3);
}

TEST_F(KsImagePreviewerTest, LeavingHidesAndDropsTheLateResult)
{
    const KsImageProxy proxy = KsImageProxy::forPath(imagePath("A.JPG"), 0);
    pointAt(800, 450);
    m_previewer->showImage(proxy);
    m_previewer->show();
    // A result of another file is not this preview's.
    deliver(imagePath("B.JPG"), filled(640, 480), true, false);
    settle();
    EXPECT_EQ(m_previewer->pixmap().size(), QSize(300, 200));
    deliver(proxy.filePath(), filled(640, 480), false, false);
    settle();
    EXPECT_EQ(m_previewer->pixmap().size(), QSize(640, 480));
    EXPECT_EQ(m_previewer->rightTitleText(), "[Stale]");

    m_previewer->showImage(proxy);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_previewer, &leave);
    EXPECT_FALSE(m_previewer->isVisible());
    // The path still matches the last showImage(), so it is the leave event that makes the
    // previewer refuse this result. Its size differs from the placeholder's, which would expose a
    // late image.
    deliver(proxy.filePath(), filled(1000, 500), true, false);
    settle();
    EXPECT_EQ(m_previewer->pixmap().size(), QSize(300, 200));

    // A press hides it as well.
    m_previewer->show();
    QTest::mouseClick(m_previewer, Qt::LeftButton);
    EXPECT_FALSE(m_previewer->isVisible());
}

TEST_F(KsImagePreviewerTest, UnreadableCameraPreviewShowsNothing)
{
    // The length is passed because the bytes contain a NUL, where a plain C string would end: 4
    // bytes up to the NUL and 7 letters make 11.
    const QString path = makeFile("BROKEN.CR2", QByteArray("II*\0garbage", 11));
    m_previewer->setImage(filled(640, 480), true, false);
    m_previewer->showCameraPreview(KsImageProxy::forPath(path, 0));
    EXPECT_TRUE(m_previewer->pixmap().isNull());
    m_previewer->showCameraPreview(KsImageProxy());
    m_previewer->showImage(KsImageProxy());
    EXPECT_TRUE(m_previewer->titleText().isEmpty());
}

// A real file through the previewer's own queue on the work pool.
TEST_F(KsImagePreviewerTest, ShowsTheFileFromThePool)
{
    startPool();
    const KsImageProxy proxy = KsImageProxy::forPath(makeJpeg("BIG.JPG", 800, 600), 0);
    pointAt(800, 450);
    m_previewer->showImage(proxy);
    QElapsedTimer clock;
    clock.start();
    // qWait() runs the event loop, which lets a result from another thread arrive. The
    // placeholder's size marks the waiting state, so the test file must not be 300 x 200. After
    // ten seconds the loop gives up and the size check fails.
    while (m_previewer->pixmap().size() == QSize(300, 200) && clock.elapsed() < 10000)
        QTest::qWait(10);
    EXPECT_EQ(m_previewer->pixmap().size(), QSize(800, 600));
    m_previewer->stop();
}
