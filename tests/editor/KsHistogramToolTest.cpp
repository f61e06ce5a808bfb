/*
 * Drives the histogram tool through its drawable area: the stored display mode, the binding to the
 * active image, and the value range of the axis. Renders run on pool threads, so the binding test
 * runs the event loop until the area's bins show a finished one. From then on the area's request
 * count separates a real new render from a repeated activation. The active raster and the tone
 * stage are looked up under the image's lock.
 */
#include "EditorFixture.h"

#include "core/KsDisplayScaling.h"
#include "core/KsWorkPool.h"
#include "editor/KsHistogramTool.h"
#include "image/manager/KsRenderQueue.h"
#include "image/viewport/KsViewportRaster.h"
#include "pixel/KsChunkyData.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMenu.h"

#include <QAction>
#include <QSettings>

#include <memory>

namespace {

class KsHistogramToolTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The renders run on the global pool, which the editor tests
        // otherwise leave without threads.
        static const bool started = [] {
            // The static initialiser runs once per process, in the first SetUp of this fixture, so
            // later tests here do not set the thread count again.
            KsWorkPool::instance()->setThreadCount(2, false);
            return true;
        }();
        (void)started;
    }

    std::unique_ptr<KsHistogramTool> shownTool()
    {
        auto tool = std::make_unique<KsHistogramTool>();
        // The width is fixed before the tool is shown, so that the first render already uses it;
        // the binding test expects a pixmap 200 pixels wide.
        tool->drawable()->setFixedWidth(200);
        tool->show();
        processEvents();
        return tool;
    }

    // Runs the event loop until the area has binned a render for its size.
    static bool waitForHistogram(KsHistogramTool::Drawable* area, int bins)
    {
        // Gives up after 400 rounds and returns false, so a render that does not arrive fails the
        // caller's assertion instead of hanging. The red total is tested as well as the bin count
        // because bins of the right size may still be empty.
        for (int i = 0; i < 400; ++i) {
            processEvents(10);
            if (area->bins().binCount() == bins && area->bins().red.total() > 0)
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(KsHistogramToolTest, TheAreaStartsInTheStoredMode)
{
    {
        // The first tool lives in a block of its own and is gone before the next one is built, so
        // the second can learn of mode 8 only through the settings.
        KsHistogramTool tool;
        EXPECT_EQ(QStringLiteral("Histogram"), tool.title());
        EXPECT_EQ(QStringLiteral("help/editor/histogram/overview.htm"), tool.helpPage());
        KsHistogramTool::Drawable* area = tool.drawable();
        EXPECT_EQ(ksScaled(90), area->height());
        EXPECT_EQ(2, area->mode());
        EXPECT_TRUE(area->modeAction(2)->isChecked());
        EXPECT_EQ(QStringLiteral("Histogram"), area->queue()->name());
        EXPECT_EQ(-2, area->queue()->priority());
        EXPECT_TRUE(area->menuButton()->isHidden());
        const char* texts[] = {"RGB sum", "Luminance", "Color stack", "Color strips", "RGB overlay", "Reds",
                               "Greens", "Blues", "Red channel", "Green channel", "Blue channel"};
        // A mode's number is its index in this list, its action's data and the value written to
        // the settings, so reordering the modes would change what a stored number means.
        for (int mode = 0; mode < 11; ++mode) {
            EXPECT_EQ(QString::fromLatin1(texts[mode]), area->modeAction(mode)->text());
            EXPECT_EQ(mode, area->modeAction(mode)->data().toInt());
        }
        // A mode change is stored at once.
        area->modeAction(8)->trigger();
        EXPECT_EQ(8, area->mode());
        EXPECT_EQ(8, QSettings().value(QStringLiteral("editor/histogram/mode")).toInt());
    }
    KsHistogramTool next;
    EXPECT_EQ(8, next.drawable()->mode());
    EXPECT_TRUE(next.drawable()->modeAction(8)->isChecked());
}

// Following the active image: activating it again adds no connection and
// renders nothing new; a change of its pixels renders once; closing it
// clears the area.
TEST_F(KsHistogramToolTest, BindingFollowsTheActiveImageWithoutDuplicates)
{
    auto tool = shownTool();
    KsHistogramTool::Drawable* area = tool->drawable();
    const KsImageRef image = openImage(jpegFile(QStringLiteral("h.jpg"), 320, 240));
    processEvents();
    ASSERT_EQ(image, tool->image());
    ASSERT_EQ(image, area->image());
    {
        KsReadLocker locker(image->lock());
        EXPECT_EQ(image->activeRaster(), area->raster());
    }
    ASSERT_TRUE(waitForHistogram(area, 192));
    EXPECT_EQ(QSize(200, 90), area->pixmap().size());

    // Taken once the first render is in; the later checks compare against this count, not against
    // a fixed number.
    const int before = area->requestCount();
    tool->onImageActivated(image);
    tool->onImageActivated(image);
    EXPECT_EQ(before, area->requestCount());
    emit image->viewportRaster()->regionsInvalidated(QList<KsRect>{KsRect(0, 0, 10, 10)});
    processEvents();
    EXPECT_EQ(before + 1, area->requestCount());

    // A mode change recomputes.
    area->modeAction(4)->trigger();
    // No events are processed between the trigger and this check, so the request has to be counted
    // inside the trigger itself.
    EXPECT_EQ(before + 2, area->requestCount());

    tool->onImageClosing(image);
    EXPECT_FALSE(tool->image());
    EXPECT_FALSE(area->image());
    // The same signal raised the count before the close. Now it must find no connection, and the
    // count stays at before + 2.
    emit image->viewportRaster()->regionsInvalidated(QList<KsRect>{KsRect(0, 0, 10, 10)});
    processEvents();
    EXPECT_EQ(before + 2, area->requestCount());
}

// With a tone stage at or below the active raster the axis spans 0 to
// 256; without one it follows the pixels.
TEST_F(KsHistogramToolTest, TheAxisFollowsTheToneStage)
{
    auto tool = shownTool();
    KsHistogramTool::Drawable* area = tool->drawable();
    const KsImageRef image = openImage(jpegFile(QStringLiteral("r.jpg"), 64, 48));
    processEvents();
    KsRefPtr<KsChunkyData> pixels = KsChunkyData::create(2, 1);
    *pixels->pixelAt(0, 0) = KsPixel(10, 50, 60, 256);
    *pixels->pixelAt(0, 1) = KsPixel(200, 30, 20, 256);
    {
        KsWriteLocker locker(image->lock());
        image->activeLayer()->activateRaster(QStringLiteral("KsColorToneRaster"), 0, nullptr, locker);
    }
    area->setImage(image);
    // Neither value is a possible result here, so a call that leaves its outputs untouched fails
    // the checks below.
    float lo = -1, hi = -1;
    {
        KsReadLocker locker(image->lock());
        ASSERT_TRUE(image->activeLayer()->findRaster(QStringLiteral("KsColorToneRaster")));
        area->valueRange(*pixels, lo, hi, locker);
    }
    EXPECT_EQ(0.0f, lo);
    EXPECT_EQ(256.0f, hi);
    {
        // Each locker has its own block, so the read lock above is released before this write lock
        // is taken, and this one before the next read.
        KsWriteLocker locker(image->lock());
        image->activeLayer()->deactivateRaster(QStringLiteral("KsColorToneRaster"), 0, locker);
    }
    {
        KsReadLocker locker(image->lock());
        area->valueRange(*pixels, lo, hi, locker);
    }
    // Without the tone stage the range is that of the pixels with a margin of 2 percent: 10 / 1.02
    // is about 9.80 and 200 * 1.02 is 204. The fourth component, 256, must not count, or the upper
    // end would be about 261.
    EXPECT_FLOAT_EQ(10.0f / 1.02f, lo);
    EXPECT_FLOAT_EQ(200.0f * 1.02f, hi);
}
