/*
 * Checks point and line helpers, the polygon class and in-place image scrolling against small
 * shapes and pixel patterns with known answers. Several polygon tests share one constant rectangle
 * and repeat their checks on a reversed copy, since the results must not depend on the direction
 * of the vertices. The scroll tests fill images with numbers that encode each pixel's position, so
 * a pixel's value after a scroll tells where it came from. The pixmap test additionally needs a
 * GUI application and creates one if none exists.
 */
#include "core/KsEx.h"
#include "numerics/KsPoint.h"
#include "numerics/KsPolygon.h"
#include "numerics/KsScrollImage.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cmath>

namespace {

// Built on the first call and shared by the tests afterwards, hence const. The sides are 2 and 1,
// and the corners run (0, 0), (2, 0), (2, 1), (0, 1).
const KsPolygon& unitRect()
{
    static const KsPolygon p(KsRectF(0, 0, 2, 1));
    return p;
}

// Reversing the order flips the sign of a cross-product sum, which exposes code that assumes one
// winding.
KsPolygon reversed(const KsPolygon& p)
{
    KsPolygon r;
    for (int i = p.size() - 1; i >= 0; --i)
        r.append(p[i]);
    return r;
}

} // namespace

TEST(KsPointF, DistancesAndNormalising)
{
    // The fast square root is refined once: a stated tolerance of 1e-6
    // relative. The unrefined estimate has about 12 bits.
    EXPECT_NEAR(5.0f, KsPointF(0, 0).distanceTo(KsPointF(3, 4)), 5e-6f);
    EXPECT_NEAR(5.0f, KsPoint(1, 1).distanceTo(KsPoint(4, 5)), 5e-6f);
    // The estimate may be off by 4e-4 relative, here 0.002; 12 bits correspond to about 2.4e-4.
    EXPECT_NEAR(5.0f, KsPointF(0, 0).fastDistanceTo(KsPointF(3, 4)), 5.0f * 4e-4f);
    EXPECT_EQ(0.0f, KsPointF(1, 1).fastDistanceTo(KsPointF(1, 1)));
    KsPointF p(3, 4);
    p.normalize();
    EXPECT_NEAR(0.6f, p.x, 1e-6f);
    EXPECT_NEAR(0.8f, p.y, 1e-6f);
    // A zero vector has no direction. It must stay (0, 0) rather than become NaN through a
    // division by its length.
    KsPointF zero;
    zero.normalize();
    EXPECT_EQ(KsPointF(0, 0), zero);
    // Both points have NaN in x, so equality has to compare as floats do; a comparison of the raw
    // bytes could call them equal.
    EXPECT_FALSE(KsPointF(std::nanf(""), 0) == KsPointF(std::nanf(""), 0));
}

TEST(KsPointF, LineAndTriangleHelpers)
{
    const KsPointF a(0, 0), b(4, 0), c(0, 4);
    EXPECT_GT(ksCross(a, b, c), 0.0f);
    // (b - a) x (c - a) = 4 * 4 - 0 * 0, twice the triangle's area of 8.
    EXPECT_FLOAT_EQ(16.0f, ksCross(a, b, c));
    // Right of the direction a to b with y pointing down, as in images:
    // the cross product (b - a) x (p - a) is positive.
    EXPECT_TRUE(ksIsRightOfLine(KsPointF(2, 1), a, b));
    EXPECT_FALSE(ksIsRightOfLine(KsPointF(2, -1), a, b));
    // The point is on the line beyond b, where the cross product is 0. Points on the line do not
    // count as right of it.
    EXPECT_FALSE(ksIsRightOfLine(KsPointF(7, 0), a, b));
    EXPECT_FLOAT_EQ(3.0f, ksDistanceToLine(KsPointF(2, 3), a, b));
    // With both line points equal there is no direction, and the result is the distance to that
    // point.
    EXPECT_NEAR(5.0f, ksDistanceToLine(KsPointF(3, 4), a, a), 5e-6f);
    // The foot lies at 24 / 16 = 1.5 times the way from a to b, so x is 6.
    const KsPointF foot = ksProjectOntoLine(KsPointF(6, 3), a, b);
    EXPECT_NEAR(6.0f, foot.x, 1e-5f);  // not clamped to the segment
    EXPECT_NEAR(0.0f, foot.y, 1e-6f);
    EXPECT_EQ(a, ksProjectOntoLine(KsPointF(6, 3), a, a));
    // A corner counts as inside.
    EXPECT_TRUE(ksPointInTriangle(a, a, b, c));
    EXPECT_TRUE(ksPointInTriangle(KsPointF(1, 1), a, b, c));
    EXPECT_FALSE(ksPointInTriangle(KsPointF(3, 3), a, b, c));
    EXPECT_FALSE(ksPointInTriangle(KsPointF(-0.1f, 1), a, b, c));
}

TEST(KsPolygon, AreaCentroidAndBounds)
{
    const KsPolygon& p = unitRect();
    ASSERT_EQ(4, p.size());
    EXPECT_EQ(KsPointF(2, 0), p[1]);
    EXPECT_EQ(KsPointF(0, 1), p[3]);
    EXPECT_FLOAT_EQ(2.0f, p.area());
    EXPECT_EQ(KsPointF(1, 0.5f), p.meanPoint());
    EXPECT_EQ(KsRectF(0, 0, 2, 1), p.boundingRect());
    EXPECT_EQ(KsRectF(), KsPolygon().boundingRect());
    EXPECT_EQ(0.0f, KsPolygon().area());
    // The centroid holds for both vertex orders.
    for (const KsPolygon& q : {p, reversed(p)}) {
        // The area stays positive for the reversed copy, although its signed sum is negative where
        // the other's is positive.
        EXPECT_FLOAT_EQ(2.0f, q.area());
        EXPECT_NEAR(1.0f, q.centroid().x, 1e-6f);
        EXPECT_NEAR(0.5f, q.centroid().y, 1e-6f);
    }
    // A triangle's centroid is the mean of its corners.
    KsPolygon tri;
    tri << KsPointF(0, 0) << KsPointF(0, 3) << KsPointF(6, 0);
    EXPECT_NEAR(2.0f, tri.centroid().x, 1e-5f);
    EXPECT_NEAR(1.0f, tri.centroid().y, 1e-5f);
    // Each corner moves away from the centroid (1, 0.5): x becomes 1 + 2 * (0 - 1) = -1 and y
    // becomes 0.5 + 2 * (0 - 0.5) = -0.5.
    const KsPolygon grown = p.scaledAboutCentroid(2.0f);
    EXPECT_NEAR(-1.0f, grown[0].x, 1e-5f);
    EXPECT_NEAR(-0.5f, grown[0].y, 1e-5f);
    // The operator scales about the origin instead, so (2, 1) becomes (4, 2).
    EXPECT_EQ(KsPointF(4, 2), (p * 2.0f)[2]);
}

TEST(KsPolygon, ConvexContainmentAndInscribedRect)
{
    const KsPolygon& p = unitRect();
    for (const KsPolygon& q : {p, reversed(p)}) {
        EXPECT_TRUE(q.containsConvex(KsPointF(1, 0.5f)));
        EXPECT_FALSE(q.containsConvex(KsPointF(3, 0.5f)));
    }
    KsPolygon two;
    // (1, 1) lies on the segment between the two points, yet fewer than three corners enclose
    // nothing.
    two << KsPointF(0, 0) << KsPointF(5, 5);
    EXPECT_FALSE(two.containsConvex(KsPointF(1, 1)));
    const KsPolygon quad(KsPointF(0, 0), KsPointF(10, 1), KsPointF(11, 9), KsPointF(1, 10));
    // Each side is the inner one of its two corners: left max(0, 1), top max(0, 1), right min(10,
    // 11), bottom min(9, 10).
    EXPECT_EQ(KsRectF(1, 1, 10, 9), quad.inscribedRect());
    KsPolygon tri;
    tri << KsPointF(0, 0) << KsPointF(0, 3) << KsPointF(6, 0);
    // Written as try and catch because the message is compared as well; FAIL is reached if nothing
    // is thrown.
    try {
        tri.inscribedRect();
        FAIL();
    } catch (const KsEx& e) {
        EXPECT_EQ("KsPolygon::inscribedRect: Only defined for quads.", e.message().toStdString());
    }
}

TEST(KsPolygon, RowSpans)
{
    // Both the first and the last row belong to the result, so a height of 1 gives rows 0 and 1.
    // In the same way the triangle below, from y = 0 to y = 4, gives five.
    const QList<KsPolygonSpan> spans = unitRect().rowSpans();
    ASSERT_EQ(2, spans.size());
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(y, spans[y].y);
        EXPECT_EQ(0, spans[y].x0);
        EXPECT_EQ(2, spans[y].x1);
    }
    // A triangle narrows row by row: the slanted edge from (0, 0) to (4, 4).
    KsPolygon tri;
    tri << KsPointF(0, 0) << KsPointF(4, 4) << KsPointF(0, 4);
    const QList<KsPolygonSpan> t = tri.rowSpans();
    ASSERT_EQ(5, t.size());
    for (int y = 0; y <= 4; ++y) {
        EXPECT_EQ(0, t[y].x0) << y;
        EXPECT_EQ(y, t[y].x1) << y;
    }
}

TEST(KsPolygon, SharedUntilChanged)
{
    KsPolygon a = unitRect();
    KsPolygon b = a;
    // Writing through the non-const index must first give b its own points; otherwise the change
    // would reach a and also the shared rectangle.
    b[0] = KsPointF(-1, -1);
    EXPECT_EQ(KsPointF(0, 0), a[0]);
    b.clear();
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(4, a.size());
}

// Pixel (x, y) holds y * 100 + x, unique for widths up to 100. The values fit in the low bytes, so
// alpha is 0; ARGB32 is not premultiplied and keeps the number regardless.
static QImage numberedImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, static_cast<uint>(y * 100 + x));
    return img;
}

TEST(KsScrollImage, MovesContentsAndKeepsTheUncoveredStrip)
{
    QImage img = numberedImage(4, 5);
    ksScrollImage(img, 5, 0);  // wider than the image: nothing
    EXPECT_EQ(numberedImage(4, 5), img);
    ksScrollImage(img, 0, 2);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(static_cast<uint>(x), img.pixel(x, 0) & 0xFFFFFFu);
        EXPECT_EQ(static_cast<uint>(100 + x), img.pixel(x, 1) & 0xFFFFFFu);
        EXPECT_EQ(static_cast<uint>(x), img.pixel(x, 2) & 0xFFFFFFu);
        // Row 4 must get the old row 2. Source and target overlap, and copying from the top down
        // would already have replaced row 2 with row 0.
        EXPECT_EQ(static_cast<uint>(200 + x), img.pixel(x, 4) & 0xFFFFFFu);
    }
    QImage row = numberedImage(6, 3);
    ksScrollImage(row, -2, -1);
    EXPECT_EQ(102u + 0u * 0u + 0u, row.pixel(0, 0) & 0xFFFFFFu);
    // Column 3 is the last one with a source, since 3 + 2 = 5 is the last column.
    EXPECT_EQ(105u, row.pixel(3, 0) & 0xFFFFFFu);
    EXPECT_EQ(205u, row.pixel(3, 1) & 0xFFFFFFu);
    EXPECT_EQ(204u, row.pixel(4, 2) & 0xFFFFFFu);  // the last row keeps its pixels
    QImage right = numberedImage(6, 2);
    ksScrollImage(right, 3, 0);
    EXPECT_EQ(0u, right.pixel(3, 0) & 0xFFFFFFu);
    EXPECT_EQ(102u, right.pixel(5, 1) & 0xFFFFFFu);
    EXPECT_EQ(101u, right.pixel(1, 1) & 0xFFFFFFu);
}

// Rows wide enough for the vectored copy, at every alignment of the target.
TEST(KsScrollImage, ShiftsWideRowsLikeAPixelByPixelMove)
{
    const QImage original = numberedImage(45, 9);
    // Both signs in both directions, because overlapping rows and pixels have to be copied in an
    // order that depends on the sign.
    for (int dx : {-6, -5, -1, 0, 1, 2, 3, 7}) {
        for (int dy : {-3, -1, 0, 1, 2}) {
            QImage img = original.copy();
            ksScrollImage(img, dx, dy);
            for (int y = 0; y < img.height(); ++y) {
                for (int x = 0; x < img.width(); ++x) {
                    // Looks backwards from target to source: with dx = 3, column 5 comes from
                    // column 2, and columns 0 to 2 have no source.
                    const int sx = x - dx;
                    const int sy = y - dy;
                    const bool moved = sx >= 0 && sx < img.width() && sy >= 0 && sy < img.height();
                    const QRgb expected = moved && (dx != 0 || dy != 0) ? original.pixel(sx, sy) : img.pixel(x, y);
                    ASSERT_EQ(expected, img.pixel(x, y)) << dx << ", " << dy << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(KsScrollImage, Pixmap)
{
    // QPixmap needs a QGuiApplication, and a process may have just one, so an existing instance is
    // reused.
    if (!QGuiApplication::instance()) {
        // Static because QGuiApplication keeps a reference to argc and needs argv for as long as
        // it exists.
        static int argc = 1;
        static char name[] = "test_numerics";
        static char* argv[] = {name, nullptr};
        // Has to happen before the constructor, which selects the platform plugin. A platform
        // chosen by the caller is respected.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    // RGB32 makes the pixels opaque. With their alpha of 0, a premultiplied pixmap would turn the
    // numbers to 0.
    QPixmap pm = QPixmap::fromImage(numberedImage(6, 4).convertToFormat(QImage::Format_RGB32));
    ksScrollPixmap(pm, 2, 1);
    const QImage out = pm.toImage();
    EXPECT_EQ(0u, out.pixel(2, 1) & 0xFFFFFFu);
    EXPECT_EQ(203u, out.pixel(5, 3) & 0xFFFFFFu);
    EXPECT_EQ(1u, out.pixel(1, 0) & 0xFFFFFFu);  // uncovered: unchanged
}
