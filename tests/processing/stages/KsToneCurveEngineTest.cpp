/*
 * Checks the tone curve engine through its row interface: runEngine supplies input, output and
 * scratch rows, and apply brings the curve up to date before using it. The tests compare modes,
 * row lengths and settings with one another or with the identity that the defaults give. Since the
 * engine is passed by reference, its curve and build counter carry over from one run to the next,
 * and several tests depend on that.
 */
#include "processing/stages/KsToneCurveEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

struct Rows
{
    std::vector<float> c[3];
};

// Runs the engine over three rows (equal lengths), with caller-owned
// scratch, and returns the outputs.
Rows runEngine(KsToneCurveEngine& engine, const Rows& in)
{
    const int n = static_cast<int>(in.c[0].size());
    Rows out;
    std::vector<float> scratch[6];
    // The outputs start at -1, so a sample that apply fails to write stands out from an ordinary
    // result.
    for (auto& row : out.c)
        row.assign(static_cast<size_t>(n), -1.0f);
    // apply needs six scratch rows, each as long as the input rows.
    for (auto& row : scratch)
        row.assign(static_cast<size_t>(n), 0.0f);
    const float* src[3] = {in.c[0].data(), in.c[1].data(), in.c[2].data()};
    float* dst[3] = {out.c[0].data(), out.c[1].data(), out.c[2].data()};
    float* rows[6];
    for (int i = 0; i < 6; ++i)
        rows[i] = scratch[i].data();
    engine.apply(src, dst, rows, n);
    return out;
}

Rows greyRows(const std::vector<float>& values) { return Rows{{values, values, values}}; }

// Values over 0..256 with their channels spread apart, the 128 grid points
// among them.
Rows spreadRows()
{
    Rows in;
    for (int i = 0; i <= 1024; ++i) {
        const float v = static_cast<float>(i) * 0.25f;
        in.c[0].push_back(v);
        in.c[1].push_back(256.0f - v);
        // The third channel wraps around: v = 40 gives 280 - 256 = 24, while the second channel
        // holds 216 there. Most pixels are thus clearly coloured, which tests that tell the modes
        // apart depend on.
        in.c[2].push_back(std::fmod(v * 7.0f, 256.0f));
    }
    return in;
}

// Sets only the shape. Black, white and mode stay with the caller, and a test that wants another
// contrast must set it after this call.
void shapeCurve(KsToneCurveEngine& engine)
{
    engine.setBrightness(0.7f);
    engine.setContrast(1.6f);
    engine.setToe(0.3f);
    engine.setShoulder(0.6f);
}

} // namespace

TEST(KsToneCurveEngine, DefaultsReturnTheInputInEveryMode)
{
    std::vector<float> grid, above = {256.0f, 256.5f, 300.0f, 1e6f};
    for (int i = 0; i < 128; ++i) {
        const float x = static_cast<float>(i) / 127.0f;
        // The points are spaced by squares and so lie closest near black: point 1 is about 0.016,
        // point 64 about 65 and point 127 exactly 256. At these points the identity must hold to
        // 0.002, while the general rows above are allowed 0.5.
        grid.push_back(256.0f * x * x);
    }
    for (int mode : {0, 1, 2}) {
        KsToneCurveEngine engine;
        engine.setMode(mode);
        const Rows in = spreadRows();
        const Rows out = runEngine(engine, in);
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < in.c[c].size(); ++i)
                ASSERT_NEAR(out.c[c][i], in.c[c][i], 0.5f) << "mode " << mode << " channel " << c << " at " << i;
        const Rows atGrid = runEngine(engine, greyRows(grid));
        for (size_t i = 0; i < grid.size(); ++i)
            EXPECT_NEAR(atGrid.c[1][i], grid[i], 2e-3f) << "mode " << mode << " point " << i;
        // Input at or above white comes out as 256, even a value as large as a million.
        const Rows high = runEngine(engine, greyRows(above));
        for (float v : high.c[0])
            EXPECT_NEAR(v, 256.0f, 1e-3f) << "mode " << mode;
    }
}

TEST(KsToneCurveEngine, BlackAtOrAboveWhiteKeepsARange)
{
    KsToneCurveEngine engine;
    engine.setMode(KsToneCurveEngine::PerChannel);
    // The black point is held 0.1 below the default white of 256, so the range cannot become zero
    // or negative. 255.95 lies halfway between 255.9 and 256 and comes out near 128. The stretch
    // is 2560-fold, so small rounding errors grow, hence the wide tolerance of 2.
    engine.setBlack(300.0f); // used as 256 - 0.1
    const Rows out = runEngine(engine, greyRows({100.0f, 255.9f, 255.95f, 256.0f, 400.0f}));
    EXPECT_NEAR(out.c[0][0], 0.0f, 1e-3f);
    EXPECT_NEAR(out.c[0][1], 0.0f, 0.1f);
    EXPECT_NEAR(out.c[0][2], 128.0f, 2.0f);
    EXPECT_NEAR(out.c[0][3], 256.0f, 0.5f);
    EXPECT_NEAR(out.c[0][4], 256.0f, 1e-3f);
}

TEST(KsToneCurveEngine, OnlyAChangedValueRebuildsTheCurve)
{
    // With false a setter repeats the default, with true it brings a different value. The last
    // entry changes white to NaN, which has to count as a change too.
    const std::vector<std::function<void(KsToneCurveEngine&, bool)>> setters = {
        [](KsToneCurveEngine& e, bool change) { e.setWhite(change ? 300.0f : 256.0f); },
        [](KsToneCurveEngine& e, bool change) { e.setBlack(change ? 2.0f : 0.0f); },
        [](KsToneCurveEngine& e, bool change) { e.setBrightness(change ? 0.8f : 1.0f); },
        [](KsToneCurveEngine& e, bool change) { e.setContrast(change ? 1.3f : 1.0f); },
        [](KsToneCurveEngine& e, bool change) { e.setToe(change ? 0.2f : 0.5f); },
        [](KsToneCurveEngine& e, bool change) { e.setShoulder(change ? 0.5f : 1.0f); },
        [](KsToneCurveEngine& e, bool change) { e.setMode(change ? 2 : 0); },
        [](KsToneCurveEngine& e, bool change) { e.setWhite(change ? std::nanf("") : 256.0f); },
    };
    const Rows in = greyRows({10.0f, 20.0f, 30.0f});
    for (size_t k = 0; k < setters.size(); ++k) {
        // Each setter gets a new engine, so the build count starts afresh and the first run makes
        // it 1.
        KsToneCurveEngine engine;
        runEngine(engine, in);
        ASSERT_EQ(engine.curveBuilds(), 1);
        setters[k](engine, false);
        EXPECT_TRUE(engine.upToDate()) << k;
        // Reference and clip indicator do not enter the curve, so changing them must not cause a
        // build.
        engine.setReference(99.0f);
        engine.setClipIndicator(1);
        runEngine(engine, in);
        EXPECT_EQ(engine.curveBuilds(), 1) << k;
        setters[k](engine, true);
        EXPECT_FALSE(engine.upToDate()) << k;
        // Of these two runs the first rebuilds the curve and the second reuses it, so the count
        // ends at 2 and not 3.
        runEngine(engine, in);
        runEngine(engine, in);
        EXPECT_EQ(engine.curveBuilds(), 2) << k;
    }
    KsToneCurveEngine engine;
    engine.setWhite(std::nanf(""));
    // The curve is built here so that the engine is up to date with its NaN. Otherwise the first
    // setWhite alone would explain the result below.
    engine.buildCurve();
    engine.setWhite(std::nanf("")); // a NaN always counts as a change
    EXPECT_FALSE(engine.upToDate());
}

TEST(KsToneCurveEngine, BlendedAndBrightnessModesEqualPerChannelOnGrey)
{
    std::vector<float> values;
    // The values run from 0 to 270 and thus pass white.
    for (int i = 0; i <= 300; ++i)
        values.push_back(static_cast<float>(i) * 0.9f);
    KsToneCurveEngine engine;
    shapeCurve(engine);
    engine.setMode(KsToneCurveEngine::PerChannel);
    const Rows perChannel = runEngine(engine, greyRows(values));
    for (int mode : {0, 2}) {
        engine.setMode(mode);
        const Rows out = runEngine(engine, greyRows(values));
        // The tolerance grows with the value, and the 1 in it keeps it above zero for black.
        for (size_t i = 0; i < values.size(); ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out.c[c][i], perChannel.c[c][i], 1e-4f * (1.0f + perChannel.c[c][i])) << mode << " " << i;
    }
}

TEST(KsToneCurveEngine, ContrastBelowOneWorksPerChannel)
{
    KsToneCurveEngine engine;
    shapeCurve(engine);
    // Has to follow shapeCurve, which sets 1.6.
    engine.setContrast(0.8f);
    // Coloured rows are needed, because on grey the modes agree at any contrast and the test would
    // show nothing.
    const Rows in = spreadRows();
    engine.setMode(KsToneCurveEngine::PerChannel);
    const Rows perChannel = runEngine(engine, in);
    for (int mode : {0, 2}) {
        engine.setMode(mode);
        const Rows out = runEngine(engine, in);
        // Compared without tolerance: below contrast 1 the modes must give the very same numbers,
        // not merely close ones.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out.c[c], perChannel.c[c]) << mode;
    }
    // With contrast 1.6 the mode counts again on coloured pixels.
    engine.setContrast(1.6f);
    engine.setMode(KsToneCurveEngine::PerChannel);
    const Rows steep = runEngine(engine, in);
    engine.setMode(KsToneCurveEngine::BrightnessPreserving);
    EXPECT_NE(runEngine(engine, in).c[0], steep.c[0]);
}

TEST(KsToneCurveEngine, ClipMarker)
{
    // Read by columns, these are four pixels. The first is clipped in green only, the third and
    // fourth in red; the second reaches 255.3, just below the level of 255.5.
    const Rows in{{{10.0f, 10.0f, 255.6f, 300.0f}, {255.6f, 255.3f, 10.0f, 0.0f}, {10.0f, 10.0f, 10.0f, 0.0f}}};
    KsToneCurveEngine engine;
    engine.setMode(KsToneCurveEngine::PerChannel);
    const Rows plain = runEngine(engine, in);
    engine.setClipIndicator(1);
    const Rows marked = runEngine(engine, in);
    const bool clipped[] = {true, false, true, true};
    for (int i = 0; i < 4; ++i) {
        // One channel at the level is enough to turn the whole pixel into pure red, 255, 0, 0.
        // Other pixels must equal the unmarked run exactly.
        if (clipped[i]) {
            EXPECT_EQ(marked.c[0][i], 255.0f) << i;
            EXPECT_EQ(marked.c[1][i], 0.0f) << i;
            EXPECT_EQ(marked.c[2][i], 0.0f) << i;
        } else {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(marked.c[c][i], plain.c[c][i]) << i;
        }
    }
    EXPECT_NEAR(plain.c[1][0], 255.6f, 0.05f);

    // The stand-alone marker at the level itself, in the vector body and
    // the tail.
    std::vector<float> r = {0, 0, 0, 0, 0}, g = {255.5f, 255.49f, 0, 0, 255.5f}, b = {0, 0, 0, 256.0f, 0};
    float* rows[3] = {r.data(), g.data(), b.data()};
    // Works in place on three rows. Pixel 0 has exactly 255.5 and is marked, pixel 1 with 255.49
    // keeps its values, pixel 3 is marked through blue alone.
    KsToneCurveEngine::markClipped(rows, 5);
    EXPECT_EQ(r, (std::vector<float>{255, 0, 0, 255, 255}));
    EXPECT_EQ(g, (std::vector<float>{0, 255.49f, 0, 0, 0}));
}

TEST(KsToneCurveEngine, VectorBodyAndScalarTailAgree)
{
    Rows all;
    for (int i = 0; i < 9; ++i) {
        all.c[0].push_back(3.0f + 29.0f * static_cast<float>(i));
        all.c[1].push_back(250.0f - 17.0f * static_cast<float>(i));
        all.c[2].push_back(static_cast<float>(i * i) * 3.1f);
    }
    for (int mode : {0, 1, 2}) {
        KsToneCurveEngine engine;
        shapeCurve(engine);
        // Black at 1.5 and white at 240 put samples beyond both ends: the first pixel has blue 0
        // and green 250.
        engine.setBlack(1.5f);
        engine.setWhite(240.0f);
        engine.setMode(mode);
        engine.setClipIndicator(1);
        for (int n = 1; n <= 9; ++n) {
            // The last sample sits in the tail of an n-sample row and in the
            // vector body of the 9-sample row (for n <= 8).
            Rows head;
            // Takes the last n pixels, so the same pixel lands at another index: for n = 3 pixel 6
            // is at index 0 here and at index 6 in the full row. Results have to be equal to the
            // bit wherever a pixel falls.
            for (int c = 0; c < 3; ++c)
                head.c[c].assign(all.c[c].begin() + (9 - n), all.c[c].end());
            const Rows whole = runEngine(engine, all);
            const Rows part = runEngine(engine, head);
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < n; ++i)
                    EXPECT_EQ(part.c[c][i], whole.c[c][9 - n + i]) << "mode " << mode << " n " << n;
        }
    }
}

TEST(KsToneCurveEngine, ForeignSettingsStillRenderEveryPixel)
{
    const Rows in = spreadRows();
    KsToneCurveEngine reference;
    reference.setMode(KsToneCurveEngine::Blended);
    const Rows expected = runEngine(reference, in);

    KsToneCurveEngine foreignMode;
    // An unknown mode number renders as Blended.
    foreignMode.setMode(7);
    EXPECT_EQ(runEngine(foreignMode, in).c[1], expected.c[1]);

    // Values that are not finite act like the defaults, as the reference changes nothing but the
    // mode. The mode left unset here must give the same result as Blended.
    KsToneCurveEngine notFinite;
    notFinite.setWhite(std::nanf(""));
    notFinite.setBlack(-INFINITY);
    notFinite.setContrast(std::nanf(""));
    const Rows out = runEngine(notFinite, in);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(out.c[c], expected.c[c]);
}
