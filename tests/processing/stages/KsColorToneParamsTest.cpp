/*
 * Drives the tone stage's controls the way a user would and checks which settings result, then
 * checks the search that holds image brightness steady by moving the white offset. Slider moves go
 * through the parameters into the stage's settings, while direct edits change the settings without
 * a slider, which lets a test set up or overwrite a state. Stage defaults are shared by the whole
 * process, so tests that change them put back a default-constructed set at the end. The background
 * search needs a running event loop, which the tests supply by processing events themselves.
 */
#include "ToneStageFixture.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsBoolParam.h"
#include "params/KsEnumParam.h"
#include "params/KsExposureParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "processing/stages/KsStageDefaults.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tonetest;
using Settings = KsColorToneRaster::Settings;

namespace {

TEST(KsColorToneParams, ContrastSliderConversion)
{
    const struct
    {
        int slider;
        // Two straight segments meet at slider 0: 0.45 spread over the 50 steps below it and 1.55
        // over the 50 above. Slider 25 is therefore 1.45 + 25 * 0.031 = 2.225.
        float contrast;
    } forward[] = {{-50, 1.0f}, {0, 1.45f}, {25, 2.225f}, {50, 3.0f}};
    for (const auto& c : forward)
        EXPECT_NEAR(ksContrastFromSlider(c.slider), c.contrast, 1e-6f) << c.slider;
    const struct
    {
        float contrast;
        // The way back rounds to the nearest step and clamps: 2.0 is (2.0 - 1.45) / 0.031 = 17.7,
        // so 18, and 0.9 stays at -50.
        int slider;
    } back[] = {{2.0f, 18}, {1.0f, -50}, {0.9f, -50}, {1.45f, 0}, {3.0f, 50}, {2.225f, 25}};
    for (const auto& c : back)
        EXPECT_EQ(ksSliderFromContrast(c.contrast), c.slider) << c.contrast;
    // Each slider position must survive the round trip, or a control would shift when its stored
    // contrast is shown again.
    for (int s = -50; s <= 50; ++s)
        EXPECT_EQ(ksSliderFromContrast(ksContrastFromSlider(s)), s);
}

TEST(KsColorToneParams, SlidersStoreTheirSettings)
{
    ToneStage stage(true, 64, 64);
    stage.move<KsFloatParam>("White", 1.0f);
    stage.move<KsFloatParam>("Black", 0.5f);
    stage.move<KsFloatParam>("Highlights", -0.3f);
    stage.move<KsIntParam>("Contrast", 25);
    stage.move<KsIntParam>("Contrast", -50);
    const Settings& s = stage.settings();
    // White, Black and Highlights are stored with the opposite sign of their sliders, so code that
    // writes settings directly must negate.
    EXPECT_FLOAT_EQ(s.WhiteOffset, -1.0f);
    EXPECT_FLOAT_EQ(s.BlackOffset, -0.5f);
    EXPECT_NEAR(s.ContrastShoulder, 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(s.GlobalContrast, 1.0f);
    stage.move<KsIntParam>("Contrast", 25);
    EXPECT_NEAR(stage.settings().GlobalContrast, 2.225f, 1e-6f);
    EXPECT_EQ(stage.param<KsIntParam>("Contrast")->value(), 25);
}

// Mode -1 is the custom state. Entering it remembers the mode it came from, and leaving it keeps
// the custom values so that choosing -1 again brings them back.
TEST(KsColorToneParams, ManualChangesEnterCustomAndTheBackupReturns)
{
    ToneStage stage(true, 64, 64);
    KsExposureParam* mode = stage.tone->exposureParam();
    ASSERT_EQ(stage.settings().ExposureMode, 1);

    stage.move<KsFloatParam>("ShadowLatitude", 0.3f);
    EXPECT_EQ(stage.settings().ExposureMode, 1) << "Shadows keeps the mode";

    stage.move<KsFloatParam>("White", 1.0f);
    EXPECT_EQ(stage.settings().ExposureMode, -1);
    EXPECT_EQ(stage.tone->baseExposureMode(), 1);
    EXPECT_EQ(mode->itemText(mode->indexOfId(-1)), QStringLiteral("Smart lighting*"));
    EXPECT_EQ(mode->currentIndex(), -1);
    // Moved while already in the custom state, so this value has to be part of what is kept as
    // well.
    stage.move<KsIntParam>("IllumStrength", 12);

    stage.move<KsExposureParam>("ExposureMode", 0);
    EXPECT_EQ(stage.settings().ExposureMode, 0);
    // Overwrites both values under mode 0; the -1.0 and 12 seen afterwards can then come only from
    // the kept custom values.
    stage.edit([](Settings& s) {
        s.WhiteOffset = 0.0f;
        s.IllumStrength = 0;
    });
    stage.move<KsExposureParam>("ExposureMode", -1);
    EXPECT_EQ(stage.settings().ExposureMode, -1);
    EXPECT_FLOAT_EQ(stage.settings().WhiteOffset, -1.0f);
    EXPECT_EQ(stage.settings().IllumStrength, 12);
}

TEST(KsColorToneParams, SmartLightingCannotBeChosenForAJpeg)
{
    ToneStage stage(false, 64, 64);
    KsExposureParam* mode = stage.tone->exposureParam();
    EXPECT_FALSE(mode->isItemEnabled(mode->indexOfId(1)));
    // The disabled item is also refused when it is set by code: the settings and the control both
    // stay at 0.
    stage.move<KsExposureParam>("ExposureMode", 1);
    EXPECT_EQ(stage.settings().ExposureMode, 0);
    EXPECT_EQ(mode->currentIndex(), 0);
    ToneStage raw(true, 64, 64);
    EXPECT_TRUE(raw.tone->exposureParam()->isItemEnabled(raw.tone->exposureParam()->indexOfId(1)));
}

TEST(KsColorToneParams, ColourPresetChangesOnlyTheColourKeys)
{
    ToneStage stage(true, 64, 64);
    stage.edit([](Settings& s) {
        s.WhiteOffset = 0.4f;
        s.ColorStyle = 0;
    });
    KsXMP preset;
    preset.setInt(kXmpNsSv, "ColorStyle", 1);
    preset.setInt(kXmpNsSv, "ColorIntensity", 33);
    // These last two keys are not colour settings. The preset carries them to show that applying
    // it leaves 0.4 and 0 in place.
    preset.setFloat(kXmpNsSv, "WhiteOffset", -2.0);
    preset.setInt(kXmpNsSv, "IllumStrength", 40);
    stage.tone->applyColorPreset(preset, 0);
    EXPECT_EQ(stage.settings().ColorStyle, 1);
    EXPECT_EQ(stage.settings().ColorIntensity, 33);
    EXPECT_FLOAT_EQ(stage.settings().WhiteOffset, 0.4f);
    EXPECT_EQ(stage.settings().IllumStrength, 0);
    EXPECT_EQ(stage.param<KsIntParam>("Intensity")->value(), 33);

    KsXMP out;
    stage.tone->serializeColorPreset(out, 0);
    EXPECT_TRUE(out.hasProperty(kXmpNsSv, "ColorStyle"));
    EXPECT_TRUE(out.hasProperty(kXmpNsSv, "ColorCMap_Count"));
    EXPECT_FALSE(out.hasProperty(kXmpNsSv, "WhiteOffset"));
}

TEST(KsColorToneParams, ConvertToAbsoluteKeepsTheWhite)
{
    ToneStage stage(true, 64, 64);
    KsColorToneRaster::Levels l;
    l.white = 512.0f;
    l.dark = 0.0f;
    stage.tone->setLevels(l);
    stage.tone->toAbsoluteExposure();
    const Settings& s = stage.settings();
    // A white of 512 is one stop above 256, so the offset becomes log2(512 / 256) = 1 and the
    // level itself drops to 256. The rendered white stays the same because the factor has only
    // changed places.
    EXPECT_FLOAT_EQ(s.WhiteOffset, 1.0f);
    EXPECT_EQ(s.ExposureMode, -1);
    EXPECT_EQ(stage.tone->baseExposureMode(), 3);
    KsExposureParam* mode = stage.tone->exposureParam();
    EXPECT_EQ(mode->itemText(mode->indexOfId(-1)), QStringLiteral("Absolute*"));
    EXPECT_FLOAT_EQ(stage.tone->levels().white, 256.0f);
    // Already Absolute: nothing changes.
    stage.tone->setLevels(l);
    // The level is back at 512, so a second conversion would add another stop; the offset staying
    // at 1 shows that the base mode stops it.
    stage.tone->toAbsoluteExposure();
    EXPECT_FLOAT_EQ(stage.settings().WhiteOffset, 1.0f);
}

TEST(KsColorToneParams, ClippingDisplayLastsOneEdit)
{
    ToneStage stage(true, 64, 64);
    KsReadLocker lock(stage.image->lock());
    // Starts from known defaults, since the flag read below would otherwise depend on whichever
    // test ran before.
    ksSetStageDefaults(KsStageDefaults());
    stage.tone->beginEditing(0, lock);
    auto* clipping = stage.param<KsBoolParam>("ShowClipping");
    EXPECT_FALSE(clipping->value());
    clipping->setValue(true, nullptr);
    stage.tone->endEditing(false, lock);
    EXPECT_TRUE(ksStageDefaults().showClipping);
    // Ending the edit stores the choice in the defaults and switches the control off; the next
    // edit picks it up again from there.
    EXPECT_FALSE(clipping->value());
    stage.tone->beginEditing(0, lock);
    EXPECT_TRUE(clipping->value());
    stage.tone->endEditing(false, lock);
    ksSetStageDefaults(KsStageDefaults());
}

// --- Brightness preservation -------------------------------------------------------

TEST(KsColorToneBrightness, WhiteOffsetStaysInRangeAndStepsAreBounded)
{
    const struct
    {
        float start;
        bool darker; // reference far below (true) or far above the image
        // The reference cannot be met, so only the limits decide the result. One call moves the
        // offset by at most 2, and the offset stays within -3 to 3: from 2.95 there is room for
        // 0.05 only.
        float expected;
    } cases[] = {{0.0f, true, 2.0f}, {2.95f, true, 3.0f}, {0.0f, false, -2.0f}, {-2.95f, false, -3.0f}};
    for (const auto& c : cases) {
        ToneStage stage(true, 96, 64);
        KsReadLocker lock(stage.image->lock());
        stage.edit([&](Settings& s) {
            s.ExposureMode = -1;
            s.WhiteOffset = c.start;
        });
        stage.tone->setReferenceBrightness(c.darker ? -1.0f : 1e9f);
        stage.tone->adjustWhiteForBrightness(lock);
        EXPECT_NEAR(stage.settings().WhiteOffset, c.expected, 1e-4f) << c.start << " " << c.darker;
    }
}

TEST(KsColorToneBrightness, SearchRunsInTheBackgroundAndMatchesTheSynchronousOne)
{
    // Both stages get the same preparation, so their final offsets can be compared. The defaults
    // go in before editing begins, so that the edit starts with brightness preservation on.
    auto setUp = [](ToneStage& stage) {
        stage.edit([](Settings& s) {
            s.ExposureMode = -1;
            s.IllumStrength = 0;
        });
        ksUpdateStageDefaults([](KsStageDefaults& d) {
            d.preserveBrightness = true;
            d.autoHighlights = false;
        });
        KsReadLocker lock(stage.image->lock());
        stage.tone->beginEditing(0, lock);
    };
    // The reference: the synchronous search on an identical image.
    ToneStage reference(true, 96, 64);
    setUp(reference);
    float expected;
    {
        KsReadLocker lock(reference.image->lock());
        // The brightness must be measured before the illumination changes, because it is the
        // target that the search returns to.
        reference.tone->setReferenceBrightness(reference.tone->measureBrightness(lock));
        reference.edit([](Settings& s) { s.IllumStrength = 40; });
        reference.tone->requestAnchors();
        reference.tone->adjustWhiteForBrightness(lock);
        expected = reference.settings().WhiteOffset;
    }
    EXPECT_GT(expected, 0.05f) << "illumination brightens, the search darkens";

    ToneStage stage(true, 96, 64);
    setUp(stage);
    // Slows the source so that the search lasts long enough for a stalled GUI thread to show up in
    // the timer gaps.
    stage.source->delayMs = 20;
    ASSERT_TRUE(stage.tone->preserveBrightness());
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, gap = 0;
    QTimer timer;
    // Records the longest pause between two ticks. The timer lives on this thread, so a blocked
    // thread shows as one long gap.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        gap = std::max(gap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    timer.start(10);
    stage.move<KsIntParam>("IllumStrength", 40);
    EXPECT_TRUE(stage.tone->brightnessSearchRunning());
    EXPECT_EQ(stage.settings().WhiteOffset, 0.0f) << "no intermediate offsets are published";
    // Restarts the measurement, so that time spent inside the slider move is not counted as a gap
    // in the loop.
    last = clock.elapsed();
    // The time limit turns a search that never ends into a failed expectation instead of a hang.
    while (stage.tone->brightnessSearchRunning() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    timer.stop();
    EXPECT_FALSE(stage.tone->brightnessSearchRunning());
    // A search on the GUI thread would stall the timer for the whole
    // search; a loaded machine or a sanitizer build may stretch a tick past
    // 100 ms, never to a quarter of the search.
    const qint64 took = clock.elapsed();
    EXPECT_GT(took, 100) << "the search took its time";
    // A search of 800 ms allows a gap under 200 ms; one of 300 ms falls back to the fixed 100 ms.
    EXPECT_LT(gap, std::max<qint64>(100, took / 4)) << "the GUI thread kept its timer; the search took " << took;
    EXPECT_FLOAT_EQ(stage.settings().WhiteOffset, expected);
    EXPECT_FLOAT_EQ(stage.param<KsFloatParam>("White")->value(), -expected);
    ksSetStageDefaults(KsStageDefaults());
}

// The second move arrives while the first search is still being slowed by the source. The offset
// at the end must belong to strength 40, which needs a clearly positive one.
TEST(KsColorToneBrightness, ANewerChangeCancelsTheRunningSearch)
{
    ToneStage stage(true, 96, 64);
    stage.edit([](Settings& s) { s.ExposureMode = -1; });
    ksUpdateStageDefaults([](KsStageDefaults& d) { d.preserveBrightness = true; });
    {
        KsReadLocker lock(stage.image->lock());
        stage.tone->beginEditing(0, lock);
    }
    stage.source->delayMs = 10;
    stage.move<KsIntParam>("IllumStrength", 10);
    stage.move<KsIntParam>("IllumStrength", 40);
    while (stage.tone->brightnessSearchRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(stage.settings().IllumStrength, 40);
    EXPECT_GT(stage.settings().WhiteOffset, 0.05f);
    ksSetStageDefaults(KsStageDefaults());
}

} // namespace
