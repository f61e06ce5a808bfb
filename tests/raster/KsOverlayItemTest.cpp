#include "RasterTestStages.h"

#include "core/KsEx.h"
#include "raster/KsEllipseOverlayItem.h"
#include "raster/KsGridOverlayItem.h"
#include "raster/KsOverlayClipRect.h"
#include "raster/KsPointOverlayItem.h"
#include "raster/KsRectOverlayItem.h"
#include "raster/KsViewMapping.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// The labels need the GUI application's fonts. It is made while the
// program starts, before any test environment could make a plain core
// application, on the offscreen platform unless one is chosen.
QGuiApplication* makeGuiApplication()
{
    static int argc = 1;
    static char name[] = "test_raster";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
}

[[maybe_unused]] QGuiApplication* const g_application = makeGuiApplication();
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RasterTestEnvironment);

// A view that shows raster pixels at a zoom, shifted by an origin, as the
// viewport does for the top raster of a chain; it records the raster the
// item asked about.
class ScaledView : public KsViewMapping
{
public:
    explicit ScaledView(float zoom = 1.0f, int ox = 0, int oy = 0) : m_zoom(zoom), m_ox(ox), m_oy(oy) {}

    KsPoint mapFromImage(const KsPoint& p, KsRaster* target) const override
    {
        m_target = target;
        return KsPoint(int(float(p.x) * m_zoom) - m_ox, int(float(p.y) * m_zoom) - m_oy);
    }
    KsRect mapRectFromImage(const KsRect& r, KsRaster* target) const override
    {
        m_target = target;
        return KsRect(int(float(r.left) * m_zoom) - m_ox, int(float(r.top) * m_zoom) - m_oy,
                      int(std::ceil(float(r.right) * m_zoom)) - m_ox, int(std::ceil(float(r.bottom) * m_zoom)) - m_oy);
    }

    mutable KsRaster* m_target = nullptr;

private:
    float m_zoom;
    int m_ox;
    int m_oy;
};

const QRgb kBackground = qRgb(0, 0, 0);

// Paints the items in list order with one painter, antialiasing off, as the
// raster viewer does.
QImage paintItems(const std::vector<KsOverlayItem*>& items, const KsViewMapping* view, int w = 240, int h = 240)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (KsOverlayItem* item : items)
        item->paint(&painter, view);
    return image;
}

QImage paintItem(KsOverlayItem& item, const KsViewMapping* view)
{
    return paintItems({&item}, view);
}

// The pixels that differ from the background.
std::vector<QPoint> inked(const QImage& image, const std::function<bool(QRgb)>& counts = nullptr)
{
    std::vector<QPoint> points;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (c != kBackground && (!counts || counts(c)))
                points.emplace_back(x, y);
        }
    }
    return points;
}

TEST(KsOverlayItem, BoundingRectsWidenTheShapeForItsPen)
{
    const KsRect r(5, 6, 50, 60);
    const KsRect widened(4, 5, 51, 61);
    EXPECT_EQ(KsPointOverlayItem(10, 20).boundingRect(), KsRect(9, 19, 13, 23));
    EXPECT_EQ(KsPointOverlayItem(KsPoint(-3, 0)).boundingRect(), KsRect(-4, -1, 0, 3));
    EXPECT_EQ(KsRectOverlayItem(r, QString()).boundingRect(), widened);
    EXPECT_EQ(KsGridOverlayItem(r, 20).boundingRect(), widened);
    EXPECT_EQ(KsEllipseOverlayItem(r, QString()).boundingRect(), widened);
    EXPECT_EQ(KsOverlayClipRect(r).boundingRect(), widened);
}

// Spacing is in view pixels: the same mapped rectangle gives the same lines
// at every zoom, starting half a spacing inside.
TEST(KsOverlayItem, GridDrawsLinesHalfASpacingInsideThenEverySpacing)
{
    struct Case {
        float zoom;
        KsRect rect;
    };
    for (const Case& c : {Case{1.0f, KsRect(0, 0, 100, 100)}, Case{2.0f, KsRect(0, 0, 50, 50)},
                          Case{0.5f, KsRect(0, 0, 200, 200)}}) {
        SCOPED_TRACE(c.zoom);
        KsGridOverlayItem grid(c.rect, 20);
        ScaledView view(c.zoom);
        const QImage image = paintItem(grid, &view);
        const QRgb grey = qRgb(192, 192, 192);
        std::vector<int> columns, rows;
        for (int x = 0; x < 120; ++x) {
            if (image.pixel(x, 5) == grey)
                columns.push_back(x);
            if (image.pixel(5, x) == grey)
                rows.push_back(x);
        }
        EXPECT_EQ(columns, (std::vector<int>{10, 30, 50, 70, 90}));
        EXPECT_EQ(rows, (std::vector<int>{10, 30, 50, 70, 90}));
        // Lines run from the rectangle's top to its bottom edge and no further.
        EXPECT_EQ(image.pixel(10, 100), grey);
        EXPECT_EQ(image.pixel(10, 101), kBackground);
    }
}

TEST(KsOverlayItem, GridRefusesASpacingThatIsNotPositive)
{
    for (int spacing : {0, -1, -20}) {
        SCOPED_TRACE(spacing);
        EXPECT_THROW(KsGridOverlayItem(KsRect(0, 0, 10, 10), spacing), KsEx);
        KsGridOverlayItem grid(KsRect(0, 0, 10, 10), 8);
        EXPECT_THROW(grid.setSpacing(spacing), KsEx);
        EXPECT_EQ(grid.spacing(), 8);
    }
}

TEST(KsOverlayItem, PointDrawsAFixedSizeDotThroughTheView)
{
    KsPointOverlayItem point(50, 60);
    ScaledView view(2.0f, 10, 20);
    const QImage image = paintItem(point, &view);
    // (50, 60) at zoom 2 minus the origin (10, 20): (90, 100).
    EXPECT_EQ(image.pixel(90, 100), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(91, 101), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(92, 100), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(88, 98), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(93, 100), kBackground);
    EXPECT_EQ(image.pixel(87, 100), kBackground);

    point.setColors(QColor(0, 0, 255), QColor(255, 255, 255));
    point.setPoint(KsPoint(10, 10));
    const QImage recoloured = paintItem(point, &view);
    EXPECT_EQ(recoloured.pixel(10, 0), qRgb(255, 255, 255));
    EXPECT_EQ(recoloured.pixel(12, 0), qRgb(0, 0, 255));
}

// The rectangle item outlines the inclusive form of the mapped rectangle,
// which a one-pixel pen draws along M's edges (Qt strokes a QRect's outline
// one pixel beyond its inclusive right and bottom);
// its label starts 8 view pixels right of and below the mapped corner, and
// an empty label writes nothing.
TEST(KsOverlayItem, RectOutlinesTheMappedRectangleAndPlacesItsLabel)
{
    ScaledView view(1.0f);
    const KsRect r(20, 40, 200, 200);
    const QRgb yellow = qRgb(255, 255, 0);
    KsRectOverlayItem plain(r, QString());
    const QImage outline = paintItem(plain, &view);
    for (const QPoint& p : inked(outline)) {
        const bool onEdge = p.x() == 20 || p.x() == 200 || p.y() == 40 || p.y() == 200;
        ASSERT_TRUE(onEdge) << p.x() << "," << p.y();
        EXPECT_EQ(outline.pixel(p), yellow);
    }
    EXPECT_EQ(outline.pixel(200, 100), yellow);
    EXPECT_EQ(outline.pixel(110, 200), yellow);
    EXPECT_EQ(outline.pixel(201, 100), kBackground);
    EXPECT_EQ(outline.pixel(199, 100), kBackground);

    KsRectOverlayItem labelled(r, QStringLiteral("HH"));
    labelled.setColor(QColor(0, 255, 255));
    const QImage withLabel = paintItem(labelled, &view);
    std::vector<QPoint> text;
    for (const QPoint& p : inked(withLabel)) {
        if (!(p.x() == 20 || p.x() == 200 || p.y() == 40 || p.y() == 200))
            text.push_back(p);
    }
    ASSERT_FALSE(text.empty());
    for (const QPoint& p : text) {
        // "H" stands on the baseline at the label's origin (28, 48).
        EXPECT_GE(p.x(), 28 - 1);
        EXPECT_LE(p.y(), 48);
    }
}

TEST(KsOverlayItem, EllipseIsInscribedAntialiasedAndLeavesThePainterAsItWas)
{
    ScaledView view(1.0f);
    KsEllipseOverlayItem ellipse(KsRect(20, 40, 201, 161), QString());
    ellipse.setPenWidth(3);
    QImage image(240, 240, QImage::Format_RGB32);
    image.fill(kBackground);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QPen before(Qt::red, 7);
        painter.setPen(before);
        ellipse.paint(&painter, &view);
        EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
        EXPECT_EQ(painter.pen(), before);
    }
    const std::vector<QPoint> ink = inked(image);
    ASSERT_FALSE(ink.empty());
    bool blended = false;
    for (const QPoint& p : ink) {
        // Inside Q(M) = (20, 40)..(200, 160), widened by half the pen.
        EXPECT_GE(p.x(), 18);
        EXPECT_LE(p.x(), 202);
        EXPECT_GE(p.y(), 38);
        EXPECT_LE(p.y(), 162);
        const QRgb c = image.pixel(p);
        blended = blended || (qRed(c) > 0 && qRed(c) < 255);
    }
    EXPECT_TRUE(blended) << "the outline is antialiased";
    // The ends of the axes touch the inscribed rectangle's sides.
    EXPECT_NE(image.pixel(20, 100), kBackground);
    EXPECT_NE(image.pixel(110, 40), kBackground);
    EXPECT_EQ(image.pixel(110, 100), kBackground);

    KsEllipseOverlayItem labelled(KsRect(20, 40, 201, 161), QStringLiteral("HH"));
    labelled.setPenWidth(3);
    const QImage withLabel = paintItem(labelled, &view);
    const QImage withoutLabel = paintItem(ellipse, &view);
    bool differs = false;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            if (withLabel.pixel(x, y) != withoutLabel.pixel(x, y)) {
                differs = true;
                EXPECT_GE(x, 28 - 1);
                EXPECT_LE(y, 48);
            }
        }
    }
    EXPECT_TRUE(differs);
}

// The viewer paints a raster's list in order with one painter: a clip item
// limits only what comes after it, and a second clip replaces the first.
TEST(KsOverlayItem, ClipRectClipsOnlyTheItemsAfterIt)
{
    ScaledView view(1.0f);
    KsRectOverlayItem frame(KsRect(0, 0, 120, 120), QString());
    KsOverlayClipRect clip(KsRect(20, 20, 60, 60));
    KsGridOverlayItem grid(KsRect(0, 0, 120, 120), 20);
    const QRgb grey = qRgb(192, 192, 192);

    const QImage image = paintItems({&frame, &clip, &grid}, &view);
    EXPECT_EQ(image.pixel(0, 50), qRgb(255, 255, 0)) << "the item before the clip is whole";
    EXPECT_EQ(image.pixel(30, 40), grey);
    EXPECT_EQ(image.pixel(50, 25), grey);
    EXPECT_EQ(image.pixel(70, 40), kBackground);
    EXPECT_EQ(image.pixel(30, 80), kBackground);
    EXPECT_EQ(image.pixel(10, 40), kBackground);

    KsOverlayClipRect second(KsRect(60, 60, 100, 100));
    const QImage replaced = paintItems({&clip, &second, &grid}, &view);
    EXPECT_EQ(replaced.pixel(30, 40), kBackground);
    EXPECT_EQ(replaced.pixel(70, 80), grey);
}

TEST(KsOverlayItem, NothingIsDrawnWithoutAViewOrAPainter)
{
    KsPointOverlayItem point(10, 20);
    KsRectOverlayItem rect(KsRect(0, 0, 50, 50), QStringLiteral("label"));
    KsGridOverlayItem grid(KsRect(0, 0, 50, 50), 10);
    KsEllipseOverlayItem ellipse(KsRect(0, 0, 50, 50), QStringLiteral("label"));
    KsOverlayClipRect clip(KsRect(0, 0, 10, 10));
    const std::vector<KsOverlayItem*> items{&point, &rect, &grid, &ellipse, &clip};

    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    ScaledView view;
    for (KsOverlayItem* item : items) {
        item->paint(&painter, nullptr);
        item->paint(nullptr, &view);
    }
    EXPECT_FALSE(painter.hasClipping());
    painter.end();
    EXPECT_TRUE(inked(image).empty());
    EXPECT_EQ(view.m_target, nullptr);
}

} // namespace
