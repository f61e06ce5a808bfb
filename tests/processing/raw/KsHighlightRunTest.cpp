/*
 * Exercises a whole recovery through KsHighlightRecovery::recover, together with the separate
 * roll-off and marking functions. The run tests hand in an image and, in two of them, a
 * RecordingStatus, then compare the pixels and the exact sequence of status calls. The roll-off
 * tests call ksRollOffHighlights and ksMarkClippedPixels directly on images one row high, with
 * values set around their thresholds. These functions change the image in place, so comparisons
 * with the input use a second image built beforehand.
 */
#include "processing/raw/HighlightTestUtil.h"
#include "processing/raw/KsHighlightRollOff.h"

#include "core/KsStatus.h"
#include "pixel/KsPixelLCH.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Records every status call as a line of text.
class RecordingStatus : public KsStatus
{
public:
    void begin(int min, int max, bool canCancel) override
    {
        calls.push_back("begin " + std::to_string(min) + " " + std::to_string(max) + " " +
                        (canCancel ? "true" : "false"));
    }
    void setRange(int min, int max) override
    {
        calls.push_back("range " + std::to_string(min) + " " + std::to_string(max));
    }
    void showMessage(const QString& msg) override { calls.push_back("message " + msg.toStdString()); }
    // Keeps the value and drops the text, so the tests do not depend on the wording of progress
    // messages.
    void showProgress(int val, const QString&) override { calls.push_back("progress " + std::to_string(val)); }
    void end() override { calls.push_back("end"); }

    std::vector<std::string> calls;
};

KsPixel texture(int x, int y)
{
    return KsPixel(40.0f + 30.0f * std::sin(0.3f * x), 60.0f + 20.0f * std::cos(0.2f * y), 50.0f + 0.004f * x * y,
                   256.0f);
}

TEST(KsHighlightRunTest, NothingClippedLeavesTheImageAlone)
{
    // A red/blue edge displaced like lateral CA: kept as it is.
    KsChunkyRef image = chunkyOf(120, 90, [](int x, int y) {
        const KsPixel t = texture(x, y);
        // Blue steps up at column 59 and red at column 62, which leaves three columns with a false
        // colour. The highest value, 150, stays below the clip level of 199.95.
        return KsPixel(x > 61 ? 150.0f : t.r, t.g, x > 58 ? 150.0f : t.b, 256.0f);
    });
    KsChunkyRef copy = chunkyOf(120, 90, [&](int x, int y) { return *image->pixelAt(y, x); });
    KsHighlightRecovery s;
    s.setWhiteLevels(215, 215, 215);
    RecordingStatus status;
    s.recover(image, &status);
    // With nothing clipped there is not even a begin or end call.
    EXPECT_TRUE(status.calls.empty());
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            const KsPixel a = *image->pixelAt(y, x), b = *copy->pixelAt(y, x);
            ASSERT_EQ(a.r, b.r);
            ASSERT_EQ(a.g, b.g);
            ASSERT_EQ(a.b, b.b);
            ASSERT_EQ(a.a, b.a);
        }
}

TEST(KsHighlightRunTest, StatusSeesTheRunAndTheRectanglesRows)
{
    struct Case {
        int top;
        int bottom;  // clipped rows
        int rows;    // rows of the grown rectangle
    };
    // Inside the image, and touching its top and bottom border.
    for (const Case c : {Case{20, 169, 154}, Case{0, 9, 12}, Case{180, 199, 22}}) {
        KsChunkyRef image = chunkyOf(60, 200, [&](int x, int y) {
            const bool clip = y >= c.top && y <= c.bottom && x >= 20 && x < 30;
            return clip ? KsPixel(230, 120, 60, 256) : KsPixel(180, 100, 50, 256);
        });
        KsHighlightRecovery s;
        s.setWhiteLevels(215, 215, 215);
        RecordingStatus status;
        s.recover(image, &status);
        // begin carries the height of the whole image, while the range that follows covers the
        // rows of the rectangle.
        std::vector<std::string> expected = {"begin 0 200 false", "message Recovering highlights...",
                                             "range 1 " + std::to_string(c.rows)};
        // Progress comes once per 64 rows, counted from 1: 154 rows report 1, 65 and 129, and 12
        // rows report just 1.
        for (int done = 0; done < c.rows; done += 64)
            expected.push_back("progress " + std::to_string(done + 1));
        expected.push_back("end");
        EXPECT_EQ(status.calls, expected) << c.top;
        // The rebuilt red follows the surrounding ratio.
        const KsPixel p = *image->pixelAt((c.top + c.bottom) / 2, 25);
        // Around the bar red to green is 180 / 100 = 1.8, so a green of 120 asks for a red near
        // 216. The tolerance is a tenth of the ratio.
        EXPECT_NEAR(p.r / p.g, 1.8f, 0.18f);
    }
}

TEST(KsHighlightRunTest, ClippedDiscTakesTheSurroundingHue)
{
    const KsPixel around(120, 80, 40, 256);
    KsChunkyRef image = chunkyOf(64, 64, [&](int x, int y) {
        const float dx = x - 31.5f, dy = y - 31.5f;
        return dx * dx + dy * dy < 100.0f ? KsPixel(215, 215, 215, 256) : around;
    });
    KsHighlightRecovery s;
    s.setWhiteLevels(215, 215, 215);
    // A run without a status object is valid.
    s.recover(image, nullptr);
    const KsPixelLCH lch = image->pixelAt(31, 31)->toLCH();
    EXPECT_NEAR(lch.H, around.toLCH().H, 10.0f);
    EXPECT_GE(lch.L, KsPixel(215, 215, 215, 256).toLCH().L - 0.01f);
}

TEST(KsHighlightRollOffTest, RollOffFromTheThresholdToGrey)
{
    const KsPixel clip(200, 180, 220, 256);
    const float level = 0.25f * 200 + 0.5f * 180 + 0.5f * 220;
    // The lowest channel of clip. At strength 1, colour is gone from this weighted mean upwards.
    const float g = 180.0f;
    // Pixels of one colour at weighted means m around the roll-off.
    auto at = [](float m) { return KsPixel(1.2f * m, 0.9f * m, 1.0f * m, 300.0f); };
    auto weighted = [](const KsPixel& p) { return 0.5f * p.g + 0.25f * p.r + 0.25f * p.b; };
    // Dividing by the weighted mean of at(1) makes ms[x] the weighted mean of the pixel itself,
    // whatever factors at uses.
    const float base = weighted(at(1.0f));
    // In numbers 90, 120.6, 144, 180 and 216: two below the start of the roll-off, one inside it,
    // and two at or past its end.
    const float ms[] = {0.5f * g, 0.67f * g, 0.8f * g, g, 1.2f * g};
    KsChunkyRef image = chunkyOf(5, 1, [&](int x, int) { return at(ms[x] / base); });
    const KsChunkyRef before = chunkyOf(5, 1, [&](int x, int) { return at(ms[x] / base); });
    ksRollOffHighlights(*image, 1.0f, clip, level);
    for (int x = 0; x < 5; ++x) {
        const KsPixel p = *image->pixelAt(0, x), o = *before->pixelAt(0, x);
        EXPECT_EQ(p.a, 300.0f);
        // Up to 0.67 of g the pixels must come through bit for bit.
        if (x <= 1) {
            EXPECT_EQ(p.r, o.r) << x;
            EXPECT_EQ(p.b, o.b);
            continue;
        }
        // The weighted cube-root mean is kept.
        auto y = [](const KsPixel& q) {
            return 0.5f * std::cbrt(q.g) + 0.25f * std::cbrt(q.r) + 0.25f * std::cbrt(q.b);
        };
        EXPECT_NEAR(y(p), y(o), 1e-3f) << x;
        // The gap between the cube roots of red and blue measures how much colour is left. It must
        // vanish from g upwards and shrink by more than a tenth at 0.8 g.
        const float spread = std::fabs(std::cbrt(p.r) - std::cbrt(p.b));
        const float was = std::fabs(std::cbrt(o.r) - std::cbrt(o.b));
        if (x >= 3)
            EXPECT_NEAR(spread, 0.0f, 1e-3f) << x;
        else
            EXPECT_LT(spread, 0.9f * was);
    }
    // Strength 0 starts at the level itself.
    KsChunkyRef calm = chunkyOf(1, 1, [&](int, int) { return at(0.99f * level / base); });
    // The weighted mean is 0.99 * 250 = 247.5, far above the 180 where strength 1 already gives
    // grey, yet at strength 0 the pixel is left alone.
    const float r0 = calm->pixelAt(0, 0)->r;
    ksRollOffHighlights(*calm, 0.0f, clip, level);
    EXPECT_EQ(calm->pixelAt(0, 0)->r, r0);
}

TEST(KsHighlightRollOffTest, MarksPixelsAtOrAboveTheirLevel)
{
    const KsPixel clip(100, 110, 120, 256);
    // One channel at its level is enough, and equality counts: red 100, green 110 and blue 120
    // each mark their pixel. The last pixel is one short in every channel and stays.
    const KsPixel cases[] = {{100, 0, 0, 256}, {99.99f, 110, 0, 256}, {0, 0, 120, 256}, {99, 109, 119, 256}};
    KsChunkyRef image = chunkyOf(4, 1, [&](int x, int) { return cases[x]; });
    ksMarkClippedPixels(*image, clip);
    for (int x = 0; x < 4; ++x) {
        const KsPixel p = *image->pixelAt(0, x);
        if (x < 3) {
            EXPECT_EQ(p.r, 200.0f) << x;
            EXPECT_EQ(p.g, 0.0f);
            EXPECT_EQ(p.a, 256.0f);
        } else {
            EXPECT_EQ(p.r, 99.0f);
        }
    }
    // A factor of its own, apart from the 0.93 of KsHighlightRecovery::clipFactor.
    EXPECT_EQ(ksClipLevelFactor(), 0.97f);
}

} // namespace
