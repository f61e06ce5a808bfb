/*
 * Checks three drawing helpers by the pixels and geometry they produce: a busy spinner coloured by
 * level, an icon tinted from a picture, and a set of shared cursors. Each test calls
 * widgetTestApp() before it touches a widget, icon or cursor, because Qt needs an application
 * object for pixmaps and widgets. The colour checks compare exact values, so they rely on pixels
 * that the drawing covers fully.
 */
#include "WidgetTestApp.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsCursorFactory.h"
#include "widgets/KsTintedIcon.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// Needs an exact match in at least one pixel, so a blended edge pixel does not count; an empty
// image gives false.
bool imageHolds(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(KsBusyIndicator, ShowsTheLevelColourClampsAndGreysWhenIdle)
{
    widgetTestApp();
    KsBusyIndicator indicator(QStringLiteral("Busy"));
    indicator.resize(indicator.sizeHint());
    // The levels get distinct colours, so a hit in the grabbed picture identifies one level: level
    // 2, for example, is (80, 160, 90).
    for (int level = 0; level < KsBusyIndicator::kLevels; ++level)
        indicator.setLevelColor(level, QColor(20 + 30 * level, 200 - 20 * level, 90));
    indicator.setLevelColor(8, Qt::white); // ignored

    for (int level = 0; level < KsBusyIndicator::kLevels; ++level) {
        // Read before setBusy(), which moves the animation on; the modulo covers the step from the
        // last frame back to 0.
        const int frame = indicator.frame();
        indicator.setBusy(level);
        EXPECT_EQ((frame + 1) % KsBusyIndicator::kFrames, indicator.frame()) << "one frame per call";
        const QColor colour = indicator.levelColor(level);
        EXPECT_TRUE(imageHolds(indicator.grab().toImage(), colour)) << level;
        EXPECT_EQ(colour, indicator.palette().color(QPalette::WindowText)) << level;
    }
    struct Case
    {
        int given;
        int shown;
    };
    // Out-of-range levels are clamped to the nearest end, -1 to 0 and 9 to 7, whereas
    // setLevelColor() above drops an index it does not know.
    for (const Case c : {Case{-1, 0}, Case{9, 7}}) {
        indicator.setBusy(c.given);
        EXPECT_EQ(c.shown, indicator.level());
        EXPECT_EQ(indicator.levelColor(c.shown), indicator.palette().color(QPalette::WindowText)) << c.given;
    }

    indicator.setIdle();
    EXPECT_FALSE(indicator.isBusy());
    EXPECT_EQ(QColor(180, 180, 180), indicator.palette().color(QPalette::WindowText));
    const QImage idle = indicator.grab().toImage();
    for (int level = 0; level < KsBusyIndicator::kLevels; ++level)
        EXPECT_FALSE(imageHolds(idle, indicator.levelColor(level))) << "the spinner is gone, level " << level;
}

TEST(KsTintedIcon, RecoloursTheImageAndRebuildsOnlyForNewColours)
{
    widgetTestApp();
    KsTintedIcon tinted(QStringLiteral(":/images/minus.png"));
    const QColor normal(10, 200, 30);
    const QColor disabled(90, 90, 90);
    const QIcon icon = tinted.icon(normal, disabled);
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(QSize(16, 16), QIcon::Normal).toImage();
    // The middle of the bar is fully opaque and takes the colour.
    EXPECT_EQ(normal, image.pixelColor(8, 8));
    EXPECT_EQ(0, image.pixelColor(8, 1).alpha()) << "transparent stays transparent";
    EXPECT_EQ(disabled, icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage().pixelColor(8, 8));

    // Copies of one QIcon share a cache key and a newly built icon gets another, so equal keys
    // show that the stored icon was returned.
    EXPECT_EQ(icon.cacheKey(), tinted.icon(normal, disabled).cacheKey()) << "no rebuild";
    const QIcon other = tinted.icon(normal, QColor(1, 2, 3));
    EXPECT_NE(icon.cacheKey(), other.cacheKey());
    EXPECT_EQ(QColor(1, 2, 3), other.pixmap(QSize(16, 16), QIcon::Disabled).toImage().pixelColor(8, 8));

    KsTintedIcon missing(QStringLiteral(":/images/no_such_picture.png"));
    EXPECT_TRUE(missing.icon(normal, disabled).isNull());
}

TEST(KsCursorFactory, CursorsAreBuiltOnceWithTheirHotSpots)
{
    widgetTestApp();
    const QCursor& hand = KsCursorFactory::hand();
    EXPECT_EQ(QSize(ksScaled(16), ksScaled(16)), hand.pixmap().size());
    // The size is scaled first and halved afterwards, in integers; halving before scaling could
    // round differently.
    EXPECT_EQ(QPoint(ksScaled(16) / 2, ksScaled(16) / 2), hand.hotSpot());
    // Compares addresses: both calls must return a reference to the same cursor object.
    EXPECT_EQ(&hand, &KsCursorFactory::hand()) << "cached";
    for (const QCursor* cursor : {&KsCursorFactory::arrow(), &KsCursorFactory::scroll(), &KsCursorFactory::eyedropper()}) {
        EXPECT_EQ(Qt::BitmapCursor, cursor->shape());
        EXPECT_FALSE(cursor->pixmap().isNull());
    }
    EXPECT_EQ(QPoint(ksScaled(32) / 2, ksScaled(32) / 2), KsCursorFactory::scroll().hotSpot());
}
