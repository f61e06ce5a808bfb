/*
 * Checks how the size of the main window's screen and the stored settings turn into a scale
 * factor, and how lengths, rectangles and icon paths follow from it. A hook plays the part of the
 * program's main window, so no real screen is needed. Settings, hook, observer and cached screen
 * class are shared by the whole process; the fixture therefore resets them around each test. A
 * changed mode or factor counts only once the cache has been reset.
 */
#include "core/KsDisplayScaling.h"

#include "core/KsCoreDefaults.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

namespace {

// The core's record as a program without preferences has it, and a screen
// of the given size.
class KsDisplayScalingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksSetCoreDefaults(KsCoreDefaults());
        ksResetDisplayScalingCache();
    }
    void TearDown() override
    {
        // The hook holds this and the observer may hold a test's locals, so both must be gone
        // before those objects are.
        ksSetMainWindowScreenHook(nullptr);
        ksSetCoreDefaultsObserver(nullptr);
        ksSetCoreDefaults(KsCoreDefaults());
        ksResetDisplayScalingCache();
    }
    void useScreen(int width, int height)
    {
        const QRect geometry(0, 0, width, height);
        ksSetMainWindowScreenHook([this, geometry](KsMainWindowScreen& found) {
            found.window = &m_window;
            found.screenGeometry = geometry;
            return true;
        });
        // Forces a new look at the screen. The window is the same on each call, so without this
        // the class of the previous size would stay cached.
        ksHighDpiMode(true);
    }

    QObject m_window;
};

} // namespace

TEST_F(KsDisplayScalingTest, ScreenSizesGiveClassAndFactor)
{
    struct Case
    {
        int width, height, screenClass;
        float factor;
        int scaled100;
    };
    // The factor is the shorter side over 1200: 1440 / 1200 = 1.2 in either orientation, 2160 /
    // 1200 = 1.8. A screen whose longer side is below 2000 stays at 1.0, which is why 1300 x 1999
    // does not scale while 1300 x 2000 gives 1.083 and turns 100 into 108.
    const Case cases[] = {
        {2560, 1440, 2, 1.2f, 120},
        {3840, 2160, 2, 1.8f, 180},
        {1920, 1200, 0, 1.0f, 100},
        {1300, 1999, 0, 1.0f, 100},
        {1300, 2000, 2, 1300.0f / 1200.0f, 108},
        {1440, 2560, 2, 1.2f, 120},
    };
    for (const Case& c : cases) {
        useScreen(c.width, c.height);
        EXPECT_EQ(c.screenClass, ksHighDpiMode(false)) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(c.factor, ksUiScaleFactor()) << c.width << "x" << c.height;
        EXPECT_EQ(c.scaled100, ksScaled(100)) << c.width << "x" << c.height;
    }
}

TEST_F(KsDisplayScalingTest, ScalingHelpersRoundToNearest)
{
    useScreen(3840, 2160);
    EXPECT_EQ(QSize(18, 36), ksScaledSize(QSize(10, 20)));
    // The corners are scaled, not the size: y = 1 gives 1.8, rounded to 2, and the right edge 100
    // gives 180. Scaling the width instead, 91 * 1.8 = 164, would put the right edge at 18 + 164 -
    // 1 = 181.
    EXPECT_EQ(QRect(QPoint(18, 2), QPoint(180, 9)), ksScaledRect(QRect(QPoint(10, 1), QPoint(100, 5))));
    EXPECT_EQ(100, ksUnscaled(180));
    EXPECT_EQ(QSize(10, 20), ksUnscaledSize(QSize(18, 36)));
    EXPECT_EQ(QRect(QPoint(10, 1), QPoint(100, 5)), ksUnscaledRect(QRect(QPoint(18, 2), QPoint(180, 9))));
    EXPECT_FLOAT_EQ(4.5f, ksScaledF(2.5f));
    // Halves go up, not away from zero: -2.5 becomes -2, where std::lround would give -3.
    EXPECT_EQ(-2, ksRoundToInt(-2.5f));
    EXPECT_EQ(3, ksRoundToInt(2.5f));
}

TEST_F(KsDisplayScalingTest, ModesAndSettings)
{
    ksSetHighDpiScalingMode(2);
    // Stands in for a new start, so that the mode just stored comes into effect.
    ksResetDisplayScalingCache();
    useScreen(2560, 1440);
    EXPECT_EQ(200, ksScaled(100));
    useScreen(1920, 1080);
    // The manual factor of 2 applies to large screens only; this one has class 0 and stays
    // unscaled.
    EXPECT_EQ(100, ksScaled(100));

    // Setters of mode and factor take effect at the next start only.
    ksSetHighDpiScalingMode(0);
    ksSetHighDpiManualScaleFactor(3.0f);
    // With false the functions return the value in effect, with true the stored one that waits for
    // the next start.
    EXPECT_EQ(2, ksHighDpiScalingMode(false));
    EXPECT_EQ(0, ksHighDpiScalingMode(true));
    EXPECT_FLOAT_EQ(2.0f, ksHighDpiManualScaleFactor(false));
    EXPECT_FLOAT_EQ(3.0f, ksHighDpiManualScaleFactor(true));

    // Unknown modes and unusable hand-edited factors do not scale (a
    // stored factor that is no number reads as 0).
    for (const float badFactor : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // Writes the record directly, past the setter, as a hand-edited setting would arrive.
        ksUpdateCoreDefaults([badFactor](KsCoreDefaults& d) {
            d.highDpiScalingMode = 2;
            d.highDpiManualScaleFactor = badFactor;
        });
        ksResetDisplayScalingCache();
        useScreen(2560, 1440);
        EXPECT_EQ(100, ksScaled(100)) << badFactor;
        // The way back divides by the factor, so a 0 let through would show here too.
        EXPECT_EQ(100, ksUnscaled(100));
    }
    ksSetHighDpiScalingMode(7);
    ksResetDisplayScalingCache();
    useScreen(2560, 1440);
    EXPECT_EQ(100, ksScaled(100));

    // The Retina choice takes effect at once and goes to the program
    // through the record's observer.
    bool toldBefore = false, toldAfter = true;
    // Both flags start opposite to what is expected, so the test also fails if the observer is not
    // called.
    ksSetCoreDefaultsObserver([&](const KsCoreDefaults& before, const KsCoreDefaults& after) {
        toldBefore = before.retinaEnabled;
        toldAfter = after.retinaEnabled;
    });
    EXPECT_TRUE(ksRetinaEnabled());
    ksSetRetinaEnabled(false);
    EXPECT_FALSE(ksRetinaEnabled());
    EXPECT_FALSE(ksCoreDefaults().retinaEnabled);
    EXPECT_TRUE(toldBefore);
    EXPECT_FALSE(toldAfter);
    EXPECT_FALSE(ksIsRetinaDisplay());
}

TEST_F(KsDisplayScalingTest, IconPathPrefersDoubleSizeOnLargeFactors)
{
    QTemporaryDir icons;
    const QString withVariant = icons.filePath(QStringLiteral("open.png"));
    const QString without = icons.filePath(QStringLiteral("close.png"));
    // The files stay empty, as only their presence matters; close.png has no "_2x" partner and
    // must come back as it is.
    for (const QString& name : {withVariant, icons.filePath(QStringLiteral("open_2x.png")), without}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    useScreen(2560, 1440);
    EXPECT_EQ(withVariant, ksIconPath(withVariant, false)) << "1.2 is not above 1.4";
    EXPECT_EQ(icons.filePath(QStringLiteral("open_2x.png")), ksIconPath(withVariant, true));
    useScreen(3840, 2160);
    EXPECT_EQ(icons.filePath(QStringLiteral("open_2x.png")), ksIconPath(withVariant, false));
    EXPECT_EQ(without, ksIconPath(without, false));
}

TEST_F(KsDisplayScalingTest, ClassIsCachedPerWindow)
{
    QRect geometry(0, 0, 3840, 2160);
    QObject other;
    const QObject* window = &m_window;
    // This hook reads geometry and window by reference, so the test can change either without
    // installing a new hook, and only the cache decides whether the change is seen.
    ksSetMainWindowScreenHook([&](KsMainWindowScreen& found) {
        found.window = window;
        found.screenGeometry = geometry;
        return true;
    });
    EXPECT_EQ(2, ksHighDpiMode(false));
    geometry = QRect(0, 0, 800, 600);
    EXPECT_EQ(2, ksHighDpiMode(false)) << "same window: cached";
    window = &other;
    EXPECT_EQ(0, ksHighDpiMode(false)) << "another window: recomputed";
    geometry = QRect(0, 0, 3840, 2160);
    // The window is still other, whose cached class is 0, so the 2 comes from the forced look
    // alone.
    EXPECT_EQ(2, ksHighDpiMode(true)) << "forced";

    // Without a main window and without a GUI application: an ordinary screen.
    ksSetMainWindowScreenHook(nullptr);
    EXPECT_EQ(0, ksHighDpiMode(true));
}
