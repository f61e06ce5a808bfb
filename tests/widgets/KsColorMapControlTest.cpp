/*
 * Checks how the colour map control turns slider positions into values of the selected colour and
 * back. A configuration decides which sliders show and what range they cover for a given colour;
 * the map supplies the colours, with one patch button for each. Moving a slider edits the selected
 * record and emits colorChanged, while setting the specification, map or selection only updates
 * the widgets. The worked numbers cover the linear scale, the finer scale and a hue range that
 * crosses zero.
 */
#include "WidgetTestApp.h"

#include "widgets/KsColorMapControl.h"
#include "widgets/KsSlider.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Builds colours that differ only in hue, 50 degrees apart from 30 on: three give 30, 80 and 130.
// The largest map used here has seven and ends at 330, below a full turn.
KsColorMap mapOf(int count)
{
    KsColorMap map;
    for (int i = 0; i < count; ++i)
        map.append(KsColorMapRecord(KsPixelLCH(50.0f, 40.0f, 30.0f + 50.0f * static_cast<float>(i))));
    return map;
}

} // namespace

TEST(KsColorMapControl, ShowsTheSlidersTheConfigurationTurnsOnWithItsTitle)
{
    widgetTestApp();
    KsColorMapControl control;
    KsColorMapConfig config;
    config.setFlags(false, true, false, true, false, false, false, true, false);
    config.title = QStringLiteral("Tint");
    control.setSpec(config);
    // isVisible() is false for any child of a hidden parent, so without this call the sliders that
    // are turned on would fail too.
    control.show();
    // The values are in the order of the Slider enumeration, which is not the order of the nine
    // arguments of setFlags().
    const bool expected[KsColorMapControl::SliderCount] = {false, true, false, true, false, true};
    for (int i = 0; i < KsColorMapControl::SliderCount; ++i) {
        EXPECT_EQ(expected[i], control.slider(KsColorMapControl::Slider(i))->isVisible()) << i;
        EXPECT_EQ(expected[i], control.sliderLabel(KsColorMapControl::Slider(i))->isVisible()) << i;
    }
    EXPECT_EQ(QStringLiteral("Tint"), control.sliderLabel(KsColorMapControl::HueShift)->text());
    // An empty title brings back the label's built-in text, so a title from an earlier
    // configuration does not linger.
    config.title.clear();
    control.setSpec(config);
    EXPECT_EQ(QStringLiteral("Hue shift"), control.sliderLabel(KsColorMapControl::HueShift)->text());
}

// The patches are built again only when the number of colours changes.
TEST(KsColorMapControl, RebuildsItsPatchesWhenTheColourCountChanges)
{
    widgetTestApp();
    KsColorMapControl control;
    control.setColorMap(mapOf(7));
    ASSERT_EQ(7, control.patchCount());
    control.setCurrentColor(6);
    control.setColorMap(mapOf(3));
    ASSERT_EQ(3, control.patchCount());
    // Colour 6 no longer exists in a map of three, so the selection falls back to the last one,
    // index 2.
    EXPECT_EQ(2, control.currentColor());
    QToolButton* first = control.patch(0);
    control.setColorMap(mapOf(3));
    // The same pointer means the button was kept. An equal count must not rebuild the patches,
    // even though a new map was set.
    EXPECT_EQ(first, control.patch(0));
    control.setColorMap(KsColorMap());
    EXPECT_EQ(0, control.patchCount());
    // With no record to edit the sliders are disabled.
    EXPECT_FALSE(control.slider(KsColorMapControl::Lightness)->isEnabled());
}

// Each colour's sliders span the configuration's ranges of that colour; a
// user change edits the selected record, renews the map's identity and
// emits the colour's index, while the setters emit nothing.
TEST(KsColorMapControl, UserChangesEditTheSelectedColourInItsRange)
{
    widgetTestApp();
    KsColorMapControl control;
    QSignalSpy changes(&control, &KsColorMapControl::colorChanged);
    KsColorMapConfig config;
    config.setFlags(true, true, true, true, false, true, false, true, false);
    // The calls go by colour: the first sets the ranges of colour 0, the second those of colour 1.
    // Within a call the first pair is the reference hue, the second the hue shift, the fourth the
    // saturation and the last the lightness.
    config.appendRanges(0, 360, -90, 90, 0, 100, -50, 50, -30, 30);
    config.appendRanges(0, 360, -10, 10, 0, 100, -20, 20, -5, 5);
    control.setSpec(config);
    control.setColorMap(mapOf(2));
    control.setDefaultMap(mapOf(2));
    EXPECT_EQ(0, changes.count());

    QTest::mouseClick(control.patch(1), Qt::LeftButton);
    EXPECT_EQ(1, control.currentColor());
    EXPECT_TRUE(control.patch(1)->isChecked());
    EXPECT_FALSE(control.patch(0)->isChecked());
    const KsGUID before = control.colorMap().id();
    // Setting the inner slider directly counts as a user change. Position 1000 is the top of
    // colour 1's range of -5 to 5, so its record gets 5 while colour 0 keeps 0.
    control.slider(KsColorMapControl::Lightness)->setValue(1000);
    ASSERT_EQ(1, changes.count());
    EXPECT_EQ(1, changes.at(0).at(0).toInt());
    EXPECT_FLOAT_EQ(5.0f, control.colorMap().at(1).lightness());
    EXPECT_FLOAT_EQ(0.0f, control.colorMap().at(0).lightness());
    EXPECT_NE(before, control.colorMap().id());

    control.slider(KsColorMapControl::ReferenceHue)->setValue(500);
    // Half of the range from 0 to 360 is 180.
    EXPECT_FLOAT_EQ(180.0f, control.colorMap().at(1).keyColor().H);
    EXPECT_EQ(2, changes.count());

    // Selecting the first colour moves the slider to its own range.
    control.setCurrentColor(0);
    // Colour 0 has lightness 0 in a range of -30 to 30, which is the middle, so the slider goes
    // from 1000 to 500. It moves without a signal, or selecting a colour would look like an edit.
    EXPECT_EQ(500, control.slider(KsColorMapControl::Lightness)->value());
    EXPECT_EQ(2, changes.count());
}

// On the finer scale the position grows with the square root of the
// value, on each side of zero with that side's limit.
TEST(KsColorMapControl, TheFinerScaleIsDenseNearZero)
{
    widgetTestApp();
    KsColorMapControl control;
    KsColorMapConfig config;
    config.setFlags(true, false, true, true, true, true, true, true, false);
    config.appendRanges(0, 360, -40, 90, 0, 100, -50, 50, -30, 30);
    control.setSpec(config);
    control.setColorMap(mapOf(1));
    using S = KsColorMapControl;
    // The finer scale has zero in the middle and runs to 1000 on both sides. Position 500 is half
    // way, and 0.5 squared is 0.25: 90 times 0.25 gives 22.5 above zero, and -40 times 0.25 gives
    // -10 below it.
    EXPECT_EQ(-1000, control.slider(S::HueShift)->minimum());
    EXPECT_FLOAT_EQ(22.5f, control.sliderValue(S::HueShift, 500));
    EXPECT_FLOAT_EQ(-10.0f, control.sliderValue(S::HueShift, -500));
    EXPECT_EQ(500, control.sliderPosition(S::HueShift, 22.5f));
    EXPECT_EQ(-500, control.sliderPosition(S::HueShift, -10.0f));
    // A value beyond the limit of -40 is held at the end of the slider.
    EXPECT_EQ(-1000, control.sliderPosition(S::HueShift, -400.0f));
    // 50 times 0.25 is 12.5. Lightness at the same position gives 0, the middle of -30 to 30,
    // where the finer scale would give 7.5.
    EXPECT_FLOAT_EQ(12.5f, control.sliderValue(S::Saturation, 500));
    // The lightness slider stays linear.
    EXPECT_FLOAT_EQ(0.0f, control.sliderValue(S::Lightness, 500));
    control.slider(S::Saturation)->setValue(-1000);
    EXPECT_FLOAT_EQ(-50.0f, control.colorMap().at(0).saturation());
}

// A hue range that passes through 0 degrees wraps.
TEST(KsColorMapControl, AHueRangeThroughZeroWraps)
{
    widgetTestApp();
    KsColorMapControl control;
    KsColorMapConfig config;
    config.appendRanges(300, 60, -90, 90, 0, 100, -50, 50, -30, 30);
    control.setSpec(config);
    KsColorMap map;
    map.append(KsColorMapRecord(KsPixelLCH(50.0f, 40.0f, 30.0f)));
    control.setColorMap(map);
    // The range from 300 up through 0 to 60 spans 120 degrees. Hue 30 lies 90 degrees past the
    // start, and 90 / 120 is 0.75, hence 750. Position 500 is 60 degrees past 300, which is 360
    // and wraps to 0.
    EXPECT_EQ(750, control.slider(KsColorMapControl::ReferenceHue)->value());
    EXPECT_FLOAT_EQ(0.0f, control.sliderValue(KsColorMapControl::ReferenceHue, 500));
}
