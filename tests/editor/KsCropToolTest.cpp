#include "EditorFixture.h"

#include "core/KsWorkPool.h"
#include "editor/KsCropTool.h"
#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "image/viewport/KsViewportRaster.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <memory>

namespace {

// A 400 x 300 image shown at zoom 1 in an 800 x 600 pane, the tool working
// in the coordinates of the shown raster, so tool and display coordinates
// agree and widget points are tool points moved by the view's offset.
class CropToolTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(800, 600);
        viewer->show();
        processEvents();
        image = openImage(jpegFile(QStringLiteral("crop.jpg"), 400, 300));
        ASSERT_TRUE(image);
        viewer->setImage(image);
        processEvents();
        ASSERT_FLOAT_EQ(viewer->viewport()->zoom(), 1.0f);
        tool = std::make_unique<KsCropTool>();
        {
            KsReadLocker locker(image->lock());
            shown = image->viewportRaster();
        }
        tool->setRaster(shown);
        viewer->setTool(tool.get());
    }
    void TearDown() override
    {
        viewer->setTool(nullptr);
        tool.reset();
        viewer.reset();
        image = KsImageRef();
        EditorFixture::TearDown();
    }

    QPoint widget(int x, int y) const
    {
        const KsPoint p = viewer->viewport()->mapFromImage(KsPoint(x, y), shown);
        return QPoint(p.x, p.y);
    }
    // Hovers over the tool point (choosing the handle there), presses,
    // moves to the target (tool coordinates) and releases.
    void drag(const KsPoint& from, const KsPoint& to)
    {
        tool->mouseMove(widget(from.x, from.y));
        tool->mousePress(widget(from.x, from.y));
        tool->mouseMove(widget(to.x, to.y));
        tool->mouseRelease(widget(to.x, to.y));
    }
    // Fits the rectangle to the mode on the whole raster, sets the limit,
    // then drags the handle.
    KsRect dragHandle(KsCropTool::Mode mode, int aw, int ah, const KsRect& crop, const KsRect& limit, int handle,
                      const KsPoint& to)
    {
        tool->setMode(KsCropTool::Unconstrained, 1, 1);
        tool->setLimitRect(KsRect(0, 0, 400, 300));
        tool->setCropRect(crop);
        tool->setMode(mode, aw, ah);
        tool->setLimitRect(limit);
        drag(tool->handle(handle), to);
        return tool->cropRect();
    }

    std::unique_ptr<KsRasterViewer> viewer;
    std::unique_ptr<KsCropTool> tool;
    KsImageRef image;
    KsRaster* shown = nullptr;
};

std::string text(const KsRect& r)
{
    return QStringLiteral("(%1,%2,%3,%4)").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom).toStdString();
}

} // namespace

TEST_F(CropToolTest, HitTestInnerRegionAndNearestHandle)
{
    EXPECT_EQ(tool->limitRect(), KsRect(0, 0, 400, 300));
    struct Case
    {
        KsRect crop;
        KsPoint at;
        int expected;
    };
    // (100, 100, 300, 250): the smaller side is 150 on screen, so the inner
    // region lies 22 pixels inside.
    const KsRect crop(100, 100, 300, 250);
    const Case cases[] = {
        {crop, {200, 175}, -1},
        {crop, {122, 122}, -1},
        {crop, {121, 150}, 7},  // inside the crop, outside the inner region
        {crop, {10, 10}, 0},    // far outside: still the nearest handle
        {crop, {390, 290}, 4},
        {crop, {150, 60}, 0},   // as near to 0 as to 1: the lower index
        {crop, {200, 260}, 5},
        // Seven pixels wide (six on screen): the inner region is the
        // whole rectangle; eight pixels wide: it shrinks by one.
        {KsRect(100, 100, 107, 200), {100, 150}, -1},
        {KsRect(100, 100, 108, 200), {100, 150}, 7},
    };
    for (const Case& c : cases) {
        tool->setCropRect(c.crop);
        EXPECT_EQ(tool->handleAt(widget(c.at.x, c.at.y)), c.expected) << text(c.crop) << " " << c.at.x << "," << c.at.y;
    }
}

TEST_F(CropToolTest, DragsByModeAndHandle)
{
    using M = KsCropTool::Mode;
    const KsRect full(0, 0, 400, 300);
    const KsRect crop(100, 100, 300, 250);
    // Fixed ratio 3 : 2 fits (100, 100, 300, 250) to (88, 100, 313, 250):
    // height and bottom kept, width 225 about the old centre 200.
    struct Case
    {
        const char* what;
        M mode;
        int aw, ah;
        KsRect limit;
        int handle;
        KsPoint to;
        KsRect expected;
    };
    const Case cases[] = {
        {"free: left edge stops 8 before the right", M::Unconstrained, 1, 1, KsRect(50, 50, 350, 280), 0, {299, 249},
         KsRect(292, 242, 300, 250)},
        {"free: limit left wins over the minimum", M::Unconstrained, 1, 1, KsRect(296, 50, 350, 280), 7, {290, 175},
         KsRect(296, 100, 300, 250)},
        {"free: minimum wins over the limit right", M::Unconstrained, 1, 1, KsRect(0, 0, 104, 300), 3, {50, 175},
         KsRect(100, 100, 108, 250)},
        {"free: bottom edge", M::Unconstrained, 1, 1, full, 5, {10, 280}, KsRect(100, 100, 300, 280)},
        {"free: move clamps to the limit", M::Unconstrained, 1, 1, KsRect(50, 50, 350, 280), -1, {400, 400},
         KsRect(150, 130, 350, 280)},
        {"ratio: corner, width-driven area larger", M::FixedRatio, 3, 2, full, 4, {380, 260},
         KsRect(88, 100, 380, 295)},
        {"ratio: corner, height-driven area larger", M::FixedRatio, 3, 2, full, 4, {320, 290},
         KsRect(88, 100, 373, 290)},
        // On the ratio line both candidates are the same rectangle.
        {"ratio: corner, tie", M::FixedRatio, 3, 2, full, 4, {328, 260}, KsRect(88, 100, 328, 260)},
        {"ratio: top-left corner, clamped to the limit", M::FixedRatio, 3, 2, full, 0, {13, 40},
         KsRect(0, 41, 313, 250)},
        {"ratio: bottom edge stays centred", M::FixedRatio, 3, 2, full, 5, {200, 280}, KsRect(65, 100, 335, 280)},
        {"ratio: near the limit the other half is cut", M::FixedRatio, 3, 2, KsRect(100, 0, 400, 300), 5,
         {200, 280}, KsRect(100, 100, 300, 233)},
        {"ratio: right edge stays centred", M::FixedRatio, 3, 2, full, 3, {343, 175}, KsRect(88, 90, 343, 260)},
        {"size: edge 1 moves vertically only", M::FixedSize, 100, 80, full, 1, {180, 120},
         KsRect(100, 120, 200, 200)},
        {"size: edge 3 moves horizontally only", M::FixedSize, 100, 80, full, 3, {230, 160},
         KsRect(130, 100, 230, 180)},
        {"size: corner moves both ways", M::FixedSize, 100, 80, full, 4, {230, 200}, KsRect(130, 120, 230, 200)},
        {"size: kept inside the limit", M::FixedSize, 100, 80, full, 4, {500, 500}, KsRect(300, 220, 400, 300)},
    };
    for (const Case& c : cases) {
        KsRect result;
        if (c.handle < 0) {
            tool->setMode(c.mode, c.aw, c.ah);
            tool->setLimitRect(c.limit);
            tool->setCropRect(crop);
            drag({200, 175}, {200 + (c.to.x - 200), 175 + (c.to.y - 175)});
            result = tool->cropRect();
        } else {
            result = dragHandle(c.mode, c.aw, c.ah, crop, c.limit, c.handle, c.to);
        }
        EXPECT_EQ(result, c.expected) << c.what << ": " << text(result);
        EXPECT_EQ(tool->lastWidth(), result.width()) << c.what;
    }
}

TEST_F(CropToolTest, ModeFittingPressesAndDoubleClicks)
{
    QSignalSpy changed(tool.get(), &KsCropTool::changed);
    // Unconstrained clips to the whole raster, not to the limit.
    tool->setLimitRect(KsRect(50, 50, 150, 150));
    tool->setCropRect(KsRect(-20, -10, 450, 320));
    EXPECT_EQ(tool->cropRect(), KsRect(0, 0, 400, 300));

    // A fixed size keeps its corner as far as the limit allows; a press
    // without movement applies a limit set since and still reports it.
    tool->setLimitRect(KsRect(0, 0, 400, 300));
    tool->setCropRect(KsRect(100, 100, 300, 250));
    tool->setMode(KsCropTool::FixedSize, 100, 80);
    EXPECT_EQ(tool->cropRect(), KsRect(100, 100, 200, 180));
    tool->setLimitRect(KsRect(150, 150, 400, 300));
    EXPECT_EQ(tool->cropRect(), KsRect(100, 100, 200, 180)) << "no clamp before the next drag";
    tool->mouseMove(widget(150, 140));
    ASSERT_EQ(tool->activeHandle(), -1);
    changed.clear();
    tool->mousePress(widget(150, 140));
    EXPECT_EQ(tool->cropRect(), KsRect(150, 150, 250, 230));
    EXPECT_EQ(changed.count(), 1);
    tool->mouseRelease(widget(150, 140));
    EXPECT_EQ(changed.count(), 2);

    // A double click on a handle does nothing; inside the inner region it
    // restores the default rectangle, fitted to the mode.
    tool->setLimitRect(KsRect(0, 0, 400, 300));
    tool->setDefaultRect(KsRect(20, 30, 220, 230));
    EXPECT_EQ(tool->lastWidth(), 200);
    tool->mouseMove(widget(150, 150));
    ASSERT_EQ(tool->activeHandle(), 0);
    tool->mouseDoubleClick(widget(150, 150));
    EXPECT_EQ(tool->cropRect(), KsRect(150, 150, 250, 230));
    tool->mouseMove(widget(200, 190));
    ASSERT_EQ(tool->activeHandle(), -1);
    tool->mouseDoubleClick(widget(200, 190));
    EXPECT_EQ(tool->cropRect(), KsRect(20, 30, 120, 110));

    // Moving the top-left corner in display coordinates keeps the
    // rectangle on the raster, whatever the limit says.
    tool->setMode(KsCropTool::Unconstrained, 1, 1);
    tool->setLimitRect(KsRect(50, 50, 100, 100));
    tool->moveDisplayTopLeft(9999, -5);
    EXPECT_EQ(tool->cropRect(), KsRect(300, 0, 400, 80));
}

TEST_F(CropToolTest, WithoutRasterNothingConverts)
{
    KsCropTool lone;
    EXPECT_EQ(lone.cropRect(), KsRect());
    const KsRect r(3, 4, 50, 60);
    EXPECT_EQ(lone.rectToDisplay(r), r);
    EXPECT_EQ(lone.rectFromDisplay(r), r);
    lone.mousePress(QPoint(5, 5));
    lone.mouseRelease(QPoint(5, 5));
    EXPECT_EQ(lone.cropRect(), KsRect());
    QImage canvas(20, 20, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    lone.paint(&painter, QRect());
    painter.end();
    EXPECT_EQ(canvas.pixel(10, 10), qRgb(255, 255, 255));
}

TEST_F(CropToolTest, PaintsSurroundOutlineAndHandles)
{
    tool->setCropRect(KsRect(100, 100, 300, 250));
    tool->mouseMove(widget(300, 250));
    ASSERT_EQ(tool->activeHandle(), 4);
    QImage canvas(800, 600, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        tool->paint(&painter, canvas.rect());
    }
    auto near = [](QRgb pixel, int r, int g, int b) {
        return qAbs(qRed(pixel) - r) <= 2 && qAbs(qGreen(pixel) - g) <= 2 && qAbs(qBlue(pixel) - b) <= 2;
    };
    // (24, 24, 24) at alpha 192 over white.
    const int shade = (24 * 192 + 255 * 63) / 255;
    const QPoint outside = widget(50, 50);
    EXPECT_TRUE(near(canvas.pixel(outside), shade, shade, shade)) << std::hex << canvas.pixel(outside);
    EXPECT_TRUE(near(canvas.pixel(widget(200, 175)), 255, 255, 255)) << "the crop itself is not shaded";
    EXPECT_TRUE(near(canvas.pixel(widget(300, 250)), 0, 255, 0)) << "the active handle";
    EXPECT_TRUE(near(canvas.pixel(widget(100, 100)), 255, 255, 255)) << "another handle";
    EXPECT_TRUE(near(canvas.pixel(widget(100, 100) + QPoint(4, 0)), 0, 0, 0)) << "its black ring";

    // The top edge between the handles: black and white dots.
    int black = 0, white = 0;
    const QPoint start = widget(130, 100);
    for (int x = 0; x < 20; ++x) {
        const QRgb pixel = canvas.pixel(start + QPoint(x, 0));
        black += near(pixel, 0, 0, 0);
        white += near(pixel, 255, 255, 255);
    }
    EXPECT_GT(black, 3);
    EXPECT_GT(white, 3);
    EXPECT_EQ(black + white, 20);
}

// With SORVANE_SCREENSHOT_DIR set, saves the tool over an image in
// fixed-ratio mode there.
TEST_F(CropToolTest, Screenshot)
{
    const QByteArray dir = qgetenv("SORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "SORVANE_SCREENSHOT_DIR not set";
    tool->setCropRect(KsRect(60, 40, 340, 260));
    tool->setMode(KsCropTool::FixedRatio, 3, 2);
    tool->mouseMove(widget(tool->handle(2).x, tool->handle(2).y));
    KsWorkPool::instance()->setThreadCount(2, false);
    viewer->resize(820, 620);
    processEvents(200);
    for (int i = 0; i < 200 && viewer->viewport()->isBusy(); ++i)
        processEvents(100);
    viewer->update();
    processEvents(200);
    EXPECT_TRUE(viewer->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/crop_tool_ratio.png")));
}
