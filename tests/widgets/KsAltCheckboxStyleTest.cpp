/*
 * Renders check boxes off screen in each check state and compares the grabbed pixels with expected
 * colours. Each test grabs a box together with its indicator rectangle, then derives sample points
 * from that rectangle. Marks are matched within a tolerance, while the empty square must match the
 * computed tint exactly. Widgets need an application object, so widgetTestApp() comes first in
 * each test.
 */
#include "WidgetTestApp.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsAltCheckboxStyle.h"
#include "widgets/KsStyleManager.h"

#include <QCheckBox>
#include <QImage>
#include <QStyleOption>
#include <gtest/gtest.h>

namespace {

// The two differ by 220 in red and 170 in green, so even the widest tolerance used here, 40,
// cannot confuse them.
const QColor kText(250, 30, 30);
const QColor kMid(30, 200, 40);

struct Grab
{
    QImage image;
    // In widget coordinates, but used directly as pixel positions in the image, which relies on a
    // device pixel ratio of 1.
    QRect indicator;
};

// A check box in the alternative style, grabbed in the given state.
Grab grabBox(Qt::CheckState state)
{
    QCheckBox box(QStringLiteral("Exposure"));
    box.setTristate(true);
    QPalette palette = box.palette();
    palette.setColor(QPalette::Text, kText);
    palette.setColor(QPalette::Mid, kMid);
    box.setPalette(palette);
    box.setStyle(KsStyleManager::instance()->altCheckboxStyle());
    box.setCheckState(state);
    // No layout sizes this box, so it takes its hint, after the style that determines it is set.
    box.resize(box.sizeHint());
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    return {box.grab().toImage(), indicator};
}

// The expected tint of the square from the theme's background.
QColor tint()
{
    const QColor background = KsStyleManager::instance()->backgroundColor();
    // A factor below 100 makes darker() brighten, so both branches lighten: a value of 200 becomes
    // about 229, and 40 becomes 60.
    const QColor tinted = background.green() >= 128 ? background.darker(87) : background.lighter(150);
    return QColor(tinted.rgb()); // at the 8 bits of a grab
}

bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The point where the two strokes of the cross meet.
QPoint crossCentre(const QRect& indicator)
{
    // Subtracting a half turns a stroke coordinate into a pixel index: unscaled, 6.5 gives column
    // 6.
    return QPoint(indicator.left() + qRound(ksScaledF(6.5) - 0.5), indicator.top() + ksScaled(1) + qRound(ksScaledF(6.75) - 0.5));
}

bool holdsColour(const QImage& image, const QRect& area, const QColor& colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), colour, 40))
                return true;
        }
    }
    return false;
}

} // namespace

TEST(KsAltCheckboxStyle, CheckedBoxShowsTheCrossInTheTextColour)
{
    widgetTestApp();
    const Grab grab = grabBox(Qt::Checked);
    const QPoint centre = crossCentre(grab.indicator);
    EXPECT_TRUE(near(kText, grab.image.pixelColor(centre))) << grab.image.pixelColor(centre).name().toStdString();
    // The square's top edge, away from the strokes, keeps the tint.
    const QPoint corner(grab.indicator.left() + ksScaled(6), grab.indicator.top() + ksScaled(3));
    EXPECT_TRUE(near(tint(), grab.image.pixelColor(corner), 4)) << grab.image.pixelColor(corner).name().toStdString();
}

TEST(KsAltCheckboxStyle, UncheckedBoxShowsOnlyTheTintedSquare)
{
    widgetTestApp();
    const Grab grab = grabBox(Qt::Unchecked);
    const QRect square(grab.indicator.left() + 1, grab.indicator.top() + ksScaled(2), ksScaled(11), ksScaled(11));
    // Exact equality over the whole area means a single stray mark pixel fails the test.
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x <= square.right(); ++x)
            ASSERT_EQ(tint(), grab.image.pixelColor(x, y)) << x << "," << y;
    }
}

TEST(KsAltCheckboxStyle, PartlyCheckedBoxDrawsItsMarkInMid)
{
    widgetTestApp();
    const Grab grab = grabBox(Qt::PartiallyChecked);
    const QPoint centre = crossCentre(grab.indicator);
    EXPECT_TRUE(near(kMid, grab.image.pixelColor(centre))) << grab.image.pixelColor(centre).name().toStdString();
    // Searching only the indicator keeps the label's pixels out of the result.
    EXPECT_FALSE(holdsColour(grab.image, grab.indicator, kText));
}
