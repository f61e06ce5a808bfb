/*
 * Drives the chart tool with synthetic mouse events and checks the corners, patch states and
 * pixels that result. The fixture opens a saved image, shows it in a viewer of fixed size and
 * lends its base raster and one shared chart to the tool. Attaching the chart takes its corners
 * from the settings and detaching writes them back, so a test that wants its own placement must
 * save corners before it calls install(). Positions are computed in image coordinates and mapped
 * through the viewport to the widget pixels that the events use.
 */
#include "ProfilerTestApp.h"

#include "core/KsReadLocker.h"
#include "editor/KsRasterViewer.h"
#include "image/document/KsImage.h"
#include "image/viewport/KsViewport.h"
#include "numerics/KsXmpToolkit.h"
#include "color/KsColorManager.h"
#include "processing/profiles/KsColorChart.h"
#include "profiler/KsProfilerTool.h"
#include "raster/KsLayer.h"
#include "raster/KsRaster.h"

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>

#include <chrono>
#include <cmath>

namespace {

// The real tool in a real viewer over a 1000 x 800 image in blue, the
// chart laid on the image's base raster.
class ProfilerTool : public ProfilerFixture
{
protected:
    void SetUp() override
    {
        ProfilerFixture::SetUp();
        initXmpToolkit();
        QImage picture(1000, 800, QImage::Format_RGB32);
        picture.fill(qRgb(0, 0, 255));
        const QString file = path(QStringLiteral("shot.jpg"));
        ASSERT_TRUE(picture.save(file, "JPEG", 95));
        image = KsImageRef(new KsImage);
        image->openFile(file, -1, nullptr, nullptr);
        {
            // The lock covers just the lookup of the layer and its raster. The raw pointer is used
            // after it is released, and stays good because the fixture holds the image until the
            // end of the test.
            KsReadLocker locker(image->lock());
            base = image->activeLayer()->baseRaster();
        }
        ASSERT_TRUE(base);
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(800, 600);
        viewer->show();
        viewer->setActive(true);
        viewer->setImage(image);
        // Lets the pending show, resize and image events run, so that the viewport is settled
        // before a test maps points through it.
        processEvents();
        tool = std::make_unique<KsProfilerTool>();
        chart.loadText(gridChartText(QStringLiteral("Grid")));
        ASSERT_EQ(24, chart.sampleCount());
    }
    void TearDown() override
    {
        // The order matters: the viewer lets go of the tool before the tool is destroyed, and the
        // viewer goes before the image it shows.
        viewer->setTool(nullptr);
        tool.reset();
        viewer.reset();
        image = KsImageRef();
        ProfilerFixture::TearDown();
    }

    static void processEvents()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // The chart is attached first, so the tool already has its corners when the viewer takes it
    // over.
    void install()
    {
        tool->setChart(&chart, base);
        viewer->setTool(tool.get());
    }

    static void saveCorners(const std::array<KsPointF, 4>& corners)
    {
        QSettings settings;
        for (int i = 0; i < 4; ++i) {
            settings.setValue(QStringLiteral("editor/profiler_tool/chart_x%1").arg(i), double(corners[i].x));
            settings.setValue(QStringLiteral("editor/profiler_tool/chart_y%1").arg(i), double(corners[i].y));
        }
    }

    std::array<KsPointF, 4> corners() const
    {
        return {chart.corner(0), chart.corner(1), chart.corner(2), chart.corner(3)};
    }

    // Rounds to a whole pixel, so mapping the result back can miss the image point by up to half a
    // widget pixel on each axis. Comparisons made through it need a tolerance.
    QPoint widget(const KsPointF& p) const
    {
        const KsPointF w = viewer->viewport()->mapFromImage(p, base);
        return QPoint(int(std::lround(w.x)), int(std::lround(w.y)));
    }

    // A move names no button of its own but reports the one held since the last press. That is
    // what makes a move between press and release a drag, and one outside them a hover.
    void mouse(QEvent::Type type, const QPoint& at)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        if (type == QEvent::MouseButtonPress)
            held = Qt::LeftButton;
        if (type == QEvent::MouseButtonRelease)
            held = Qt::NoButton;
        QWidget* display = viewer->displayWidget();
        QMouseEvent event(type, at, display->mapToGlobal(at), button,
                          type == QEvent::MouseMove ? held : Qt::MouseButtons(button), Qt::NoModifier);
        QCoreApplication::sendEvent(display, &event);
    }
    // The move comes first because hovering is what selects the corner or patch under the pointer;
    // the press then acts on that selection.
    void click(const QPoint& at)
    {
        mouse(QEvent::MouseMove, at);
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
    }

    // The display as drawn now, image and tool.
    QImage shown() const { return viewer->displayWidget()->grab().toImage(); }

    // A point of a patch's sample area off both its diagonals: halfway
    // from the centroid to the middle of the area's first edge.
    QPoint offDiagonal(int i) const
    {
        // samples() gives a copy: keep it for as long as the patch is read.
        const QVector<KsColorSample> samples = chart.samples();
        const KsColorSample& patch = samples[i];
        const KsPolygon& area = patch.innerPolygon();
        const KsPointF mid((area[0].x + area[1].x) / 2, (area[0].y + area[1].y) / 2);
        const KsPointF c = patch.centroid();
        // With an edge from (10, 10) to (30, 10) and the centroid at (20, 20), the middle of the
        // edge is (20, 10) and the point taken is (20, 15).
        return widget(KsPointF((c.x + mid.x) / 2, (c.y + mid.y) / 2));
    }

    KsImageRef image;
    // Borrowed from the image, never deleted here.
    KsRaster* base = nullptr;
    std::unique_ptr<KsRasterViewer> viewer;
    std::unique_ptr<KsProfilerTool> tool;
    // Declared after the tool and so destroyed before it, although the tool is given its address.
    // TearDown() resets the tool explicitly, which keeps that pointer from outliving the chart.
    KsColorChart chart;
    Qt::MouseButtons held = Qt::NoButton;
};

// Compares each axis separately, limits included. A tolerance of 0 demands equal coordinates.
bool near(const KsPointF& a, const KsPointF& b, float tolerance = 1e-3f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

} // namespace

TEST_F(ProfilerTool, AttachingPlacesTheChartAtSavedDefaultOrClampedCorners)
{
    using C = std::array<KsPointF, 4>;
    // The default placement is inset by 15% of the image on each side: 150 of 1000 across and 120
    // of 800 down.
    const C defaults{KsPointF(150, 120), KsPointF(850, 120), KsPointF(850, 680), KsPointF(150, 680)};
    // Clamping works per coordinate, so (1400, 800) becomes (1000, 800), and 1000 itself is a
    // valid x although the last pixel column is 999. Corners closer than 100 pixels discard the
    // whole stored placement: 199.9 - 100 falls short and gives the defaults, 200 - 100 is just
    // enough.
    const struct
    {
        const char* what;
        bool saved;
        C stored;
        C expected;
    } cases[] = {
        {"nothing saved", false, C{}, defaults},
        {"inside", true, C{KsPointF(10, 20), KsPointF(900, 30), KsPointF(880, 700), KsPointF(40, 790)},
         C{KsPointF(10, 20), KsPointF(900, 30), KsPointF(880, 700), KsPointF(40, 790)}},
        {"outside clamped, edges kept", true,
         C{KsPointF(-50, -7), KsPointF(1000, -1), KsPointF(1400, 800), KsPointF(3, 900)},
         C{KsPointF(0, 0), KsPointF(1000, 0), KsPointF(1000, 800), KsPointF(3, 800)}},
        {"two corners 99.9 apart", true,
         C{KsPointF(100, 100), KsPointF(199.9f, 100), KsPointF(600, 600), KsPointF(100, 600)}, defaults},
        {"two corners exactly 100 apart", true,
         C{KsPointF(100, 100), KsPointF(200, 100), KsPointF(600, 600), KsPointF(100, 600)},
         C{KsPointF(100, 100), KsPointF(200, 100), KsPointF(600, 600), KsPointF(100, 600)}},
    };
    for (const auto& c : cases) {
        // Detaching at the end of the previous case stored its corners; without this, "nothing
        // saved" would hold just for the first case.
        QSettings().clear();
        if (c.saved)
            saveCorners(c.stored);
        tool->setChart(&chart, base);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(chart.corner(i), c.expected[i]))
                << c.what << " corner " << i << ": " << chart.corner(i).x << ", " << chart.corner(i).y;
        tool->setChart(nullptr, nullptr);
    }
}

TEST_F(ProfilerTool, DetachingStoresTheCornersAndAttachingResetsThePatches)
{
    install();
    // The turn changes which corner comes first, so the comparison below also covers the order in
    // which the corners are stored.
    chart.rotate90();
    const auto placed = corners();
    chart.sample(3).setExcluded(true);
    // The negative red value is what makes the patch count as clipped.
    chart.sample(4).setMeasured(KsPixel(-1.0f, 20.0f, 20.0f, 256.0f));
    ASSERT_TRUE(chart.sample(4).isClipped());
    tool->setChart(nullptr, nullptr);
    // Overwrites the placement, so the corners found after attaching again can have come from the
    // settings alone.
    chart.setCorners(KsPointF(0, 0), KsPointF(1, 0), KsPointF(1, 1), KsPointF(0, 1));
    tool->setChart(&chart, base);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(chart.corner(i), placed[i])) << i;
    EXPECT_FALSE(chart.sample(3).isExcluded());
    EXPECT_FALSE(chart.sample(4).isClipped());
    EXPECT_EQ(128.0f, chart.sample(4).measured().g);
}

TEST_F(ProfilerTool, CornerPickingPrefersTheLowerIndexAndReachesTenPixels)
{
    saveCorners({KsPointF(300, 300), KsPointF(700, 300), KsPointF(700, 700), KsPointF(300, 700)});
    install();
    const KsPointF at = viewer->viewport()->mapFromImage(chart.corner(1), base);
    EXPECT_EQ(1, tool->cornerAt(at));
    // An offset of (6, 8) is exactly 10 pixels away and still counts; (6, 8.1) is about 10.08 away
    // and does not.
    EXPECT_EQ(1, tool->cornerAt(KsPointF(at.x + 6, at.y + 8)));
    EXPECT_EQ(-1, tool->cornerAt(KsPointF(at.x + 6, at.y + 8.1f)));
    // Corner 2 moved onto corner 1: the lower index wins, and is dragged.
    chart.setCorners(chart.corner(0), chart.corner(1), chart.corner(1), chart.corner(3));
    EXPECT_EQ(1, tool->cornerAt(at));
    const QPoint from = widget(chart.corner(1));
    mouse(QEvent::MouseMove, from);
    EXPECT_EQ(1, tool->activeCorner());
    mouse(QEvent::MouseButtonPress, from);
    mouse(QEvent::MouseMove, from + QPoint(30, 0));
    mouse(QEvent::MouseButtonRelease, from + QPoint(30, 0));
    const KsPointF corner2 = chart.corner(2);
    EXPECT_GT(chart.corner(1).x, corner2.x);
    // Corner 2 has to stay where both corners lay. The allowance of 1 covers the rounding of the
    // press position to a whole widget pixel.
    EXPECT_TRUE(near(corner2, viewer->viewport()->mapToImage(KsPointF(float(from.x()), float(from.y())), base), 1.0f));
}

TEST_F(ProfilerTool, DraggingBeyondTheViewerKeepsTheCornerAtTheEdge)
{
    install();
    QSignalSpy moved(tool.get(), &KsProfilerTool::chartMoved);
    const QPoint from = widget(chart.corner(2));
    mouse(QEvent::MouseMove, from);
    ASSERT_EQ(2, tool->activeCorner());
    mouse(QEvent::MouseButtonPress, from);
    mouse(QEvent::MouseMove, QPoint(5000, 4000));
    // The display is 800 x 600, so the pointer at (5000, 4000) is held to its bottom right corner
    // before it is mapped to the image.
    const KsPointF edge = viewer->viewport()->mapToImage(KsPointF(800, 600), base);
    EXPECT_TRUE(near(chart.corner(2), edge)) << chart.corner(2).x << ", " << chart.corner(2).y;
    mouse(QEvent::MouseButtonRelease, QPoint(5000, 4000));
    // One signal for the whole drag, counted after the release.
    EXPECT_EQ(1, moved.count());
    // The repaint rectangle follows the chart, 16 pixels around it.
    const KsRect r = tool->repaintRect();
    const QPoint c0 = widget(chart.corner(0));
    EXPECT_NEAR(c0.x() - 16, r.left, 1);
    EXPECT_NEAR(c0.y() - 16, r.top, 1);
}

TEST_F(ProfilerTool, ClickingAPatchTogglesItsExclusionButAHandleToggleNothing)
{
    install();
    // The patches are read afresh after each click, since samples() returns a copy that would not
    // show the toggle.
    const QPoint centre = widget(chart.samples()[7].centroid());
    click(centre);
    EXPECT_EQ(7, tool->hoveredPatch());
    EXPECT_TRUE(chart.samples()[7].isExcluded());
    click(centre);
    EXPECT_FALSE(chart.samples()[7].isExcluded());
    // Corner 0 lies on patch 0's corner.
    click(widget(chart.corner(0)));
    EXPECT_EQ(0, tool->activeCorner());
    EXPECT_FALSE(chart.samples()[0].isExcluded());
}

TEST_F(ProfilerTool, HalfTurnTwiceGivesTheFirstPlacementExactly)
{
    // The fractions are quarters, halves and eighths, which a float holds exactly, so the
    // comparisons below can ask for equality instead of closeness.
    saveCorners({KsPointF(123.25f, 101.5f), KsPointF(811, 90.75f), KsPointF(790.5f, 702), KsPointF(140, 666.125f)});
    install();
    QSignalSpy moved(tool.get(), &KsProfilerTool::chartMoved);
    const auto first = corners();
    const KsPolygon firstPatch = chart.samples()[5].polygon();
    tool->rotateChart180();
    // A half turn moves each corner to the opposite index, so corner 0 now has the place that
    // corner 2 had.
    EXPECT_TRUE(near(chart.corner(0), first[2], 0.0f));
    tool->rotateChart180();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i].x, chart.corner(i).x);
        EXPECT_EQ(first[i].y, chart.corner(i).y);
    }
    EXPECT_EQ(firstPatch, chart.samples()[5].polygon());
    tool->rotateChart90();
    // Turning the chart from code, unlike dragging a corner, does not emit chartMoved.
    EXPECT_EQ(0, moved.count());
}

TEST_F(ProfilerTool, UsablePatchesAreFilledExcludedNeverAndClippedShowC)
{
    install();
    processEvents();
    const int lit = 6;  // the lightest patch of the second row
    const QColor fill = KsColorManager::instance()->toDisplayColor(chart.samples()[lit].target());
    // Allows 2 levels per channel between the computed colour and the drawn one.
    const auto closeTo = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    EXPECT_TRUE(closeTo(fill, shown().pixelColor(offDiagonal(lit)))) << fill.name().toStdString();
    chart.sample(lit).setExcluded(true);
    EXPECT_FALSE(closeTo(fill, shown().pixelColor(offDiagonal(lit))));
    chart.sample(lit).setExcluded(false);

    // A clipped patch is not filled; its "C" is dark on a light target.
    const auto darkPixels = [&](int i) {
        // Counts pixels with a grey value below 40 in the 13 x 13 square around the patch's
        // centroid.
        const QImage picture = shown();
        const QPoint c = widget(chart.samples()[i].centroid());
        int n = 0;
        for (int y = c.y() - 6; y <= c.y() + 6; ++y)
            for (int x = c.x() - 6; x <= c.x() + 6; ++x)
                n += qGray(picture.pixel(x, y)) < 40 ? 1 : 0;
        return n;
    };
    // The baseline: with no dark pixels on the unclipped patch, those counted below must come from
    // the clipping mark.
    EXPECT_EQ(0, darkPixels(lit));
    // Clipping shows whether or not the patch is excluded, so both states are tried with the same
    // measured value, clipped in green this time.
    for (bool excluded : {false, true}) {
        chart.sample(lit).setExcluded(excluded);
        chart.sample(lit).setMeasured(KsPixel(20.0f, -1.0f, 20.0f, 256.0f));
        EXPECT_GT(darkPixels(lit), 0) << excluded;
        EXPECT_FALSE(closeTo(fill, shown().pixelColor(offDiagonal(lit)))) << excluded;
    }
}
