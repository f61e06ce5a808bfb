/*
 * Checks how the colour manager picks a display profile for a screen, builds its display
 * transforms from it, and falls back to sRGB when that fails. Profile paths are registered per
 * screen through a static call, then a manager loads one by screen number. The path list and the
 * message log are shared by all managers, so tests register paths before loading and clear the log
 * between cases. Later tests cover the colour folder, the single instance and readers on other
 * threads during a profile change.
 */
#include "color/KsColorManager.h"

#include "ColorManagerTestSupport.h"
#include "core/KsEx.h"
#include "color/KsColorManager_Win32.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Kind = KsMessageLog::Kind;

// The double space belongs to the logged text, so the string must match the manager's wording to
// the character.
const QString kNoProfile = QStringLiteral("Unable to locate display color profile.  Using sRGB.");

QString loadedLine(int screen, const QString& path)
{
    // The path is inserted last, so a percent sign followed by a digit inside it is not taken for
    // a place marker.
    return QStringLiteral("Loaded color profile for screen %1: '%2'").arg(screen).arg(path);
}

// The display profile and all three transforms are built for one profile.
void expectDisplaySet(KsColorManager& manager, const KsColorProfileRef& expected)
{
    // ASSERT returns from this helper only. It keeps the lines below from using a null profile,
    // but the calling test carries on.
    ASSERT_TRUE(manager.displayProfile());
    EXPECT_EQ(manager.displayProfile()->description(), expected->description());
    for (const KsColorTransform& t :
         {manager.displayTransform(), manager.displayTransformRGB8(), manager.displayTransformRGBA8()}) {
        EXPECT_TRUE(t.isValid());
        // Each transform must carry the manager's present profile, so a set with one transform
        // left from an earlier profile fails here.
        EXPECT_EQ(t.profile(), manager.displayProfile());
    }
}

// Adds nothing to its base; it gives these tests a suite name of their own.
class KsColorManagerDisplayTest : public ColorManagerTest
{
};

} // namespace

TEST_F(KsColorManagerDisplayTest, StartsWithSRGBAndItsTransforms)
{
    KsColorManager manager;
    EXPECT_EQ(manager.displayProfile(), KsColorProfile::sRGB());
    expectDisplaySet(manager, KsColorProfile::sRGB());
    // The three transforms differ in sample type and alpha: float with alpha for display, and
    // 8-bit without and with alpha.
    const KsColorTransform display = manager.displayTransform();
    EXPECT_EQ(display.pixelFormat(), KsColorTransform::RGB);
    EXPECT_TRUE(display.hasAlpha());
    EXPECT_EQ(display.dataType(), KsColorTransform::Float);
    EXPECT_FALSE(manager.displayTransformRGB8().hasAlpha());
    EXPECT_EQ(manager.displayTransformRGB8().dataType(), KsColorTransform::UInt8);
    EXPECT_TRUE(manager.displayTransformRGBA8().hasAlpha());
    EXPECT_EQ(manager.displayTransformRGBA8().dataType(), KsColorTransform::UInt8);
    // A manager has no folder and no scan time until it is given work; constructing it does
    // neither.
    EXPECT_TRUE(manager.colorFolder().isEmpty());
    EXPECT_FALSE(manager.lastScan().isValid());
}

TEST_F(KsColorManagerDisplayTest, NoProfileAnywhereGivesSRGBWithWarning)
{
    KsColorManager_Win32 manager;
    // A new manager already holds sRGB, so another profile is set first; otherwise the final check
    // would pass even if loading did nothing.
    manager.setDisplayProfile(KsColorProfile::adobeRGB());
    // Created after the setup call, so that the change made there is not counted.
    ChangeCounter changes(manager);
    manager.loadProfileForScreen(0);
    EXPECT_TRUE(logged(Kind::Warning, kNoProfile));
    EXPECT_EQ(manager.displayProfile(), KsColorProfile::sRGB());
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(KsColorManagerDisplayTest, PathOfTheScreenIsLoaded)
{
    const QString file = addProfile(QStringLiteral("screen0.icc"), QStringLiteral("Screen Zero"));
    // The path is registered by a static call, before any manager exists, and the manager made
    // afterwards still finds it.
    KsColorManager::setScreenProfilePath(0, file);

    KsColorManager_Win32 manager;
    ChangeCounter changes(manager);
    manager.loadProfileForScreen(0);
    EXPECT_EQ(manager.displayProfile()->description(), QStringLiteral("Screen Zero"));
    // The manager's own profile is passed in, so what this really checks is that the three
    // transforms follow it.
    expectDisplaySet(manager, manager.displayProfile());
    EXPECT_TRUE(logged(Kind::Info, loadedLine(0, file)));
    EXPECT_EQ(changes.count(), 1);
}

// Screens without an entry must not shift the others: the entry of
// screen 1 is screen 1's, and screen 0 has none.
TEST_F(KsColorManagerDisplayTest, ProfilesAreKeyedByScreenNumber)
{
    const QString one = addProfile(QStringLiteral("one.icc"), QStringLiteral("Screen One"));
    const QString ten = addProfile(QStringLiteral("ten.icc"), QStringLiteral("Screen Ten"));
    const QString two = addProfile(QStringLiteral("two.icc"), QStringLiteral("Screen Two"));
    // Registered out of numerical order, with 10 before 2, so neither the order of calls nor
    // sorting by text would give the right places.
    KsColorManager::setScreenProfilePath(1, one);
    KsColorManager::setScreenProfilePath(10, ten);
    KsColorManager::setScreenProfilePath(2, two);
    // An empty path means no profile. Screen 3 lies inside the list and stays as an empty entry,
    // while screen 12 must not lengthen it.
    KsColorManager::setScreenProfilePath(3, QString());
    KsColorManager::setScreenProfilePath(12, QString());
    // Valid numbers run from 0 to maxScreens - 1, so this call and the next, just outside either
    // end, must be ignored.
    KsColorManager::setScreenProfilePath(KsColorManager::maxScreens, one);
    KsColorManager::setScreenProfilePath(-1, one);

    KsColorManager manager;
    const QStringList paths = manager.screenProfilePaths();
    // The highest screen with a path is 10, so the list holds entries 0 to 10, which makes 11.
    ASSERT_EQ(paths.size(), 11);
    EXPECT_EQ(paths.at(0), QString());
    EXPECT_EQ(paths.at(1), one);
    EXPECT_EQ(paths.at(2), two);
    EXPECT_EQ(paths.at(3), QString());
    EXPECT_EQ(paths.at(10), ten);

    manager.loadProfileForScreen(2);
    EXPECT_EQ(manager.displayProfile()->description(), QStringLiteral("Screen Two"));
    // Screen 0 is within the list but empty. It gets sRGB and a warning, not a neighbour's
    // profile, and the profile loaded for screen 2 must not linger.
    manager.loadProfileForScreen(0);
    EXPECT_TRUE(logged(Kind::Warning, kNoProfile));
    EXPECT_EQ(manager.displayProfile(), KsColorProfile::sRGB());
}

TEST_F(KsColorManagerDisplayTest, ScreenOutsideTheListTakesTheNearest)
{
    const QString first = addProfile(QStringLiteral("a.icc"), QStringLiteral("First"));
    const QString second = addProfile(QStringLiteral("b.icc"), QStringLiteral("Second"));
    KsColorManager::setScreenProfilePath(0, first);
    KsColorManager::setScreenProfilePath(1, second);
    const struct
    {
        int screen;
        QString description, path;
        bool invalid;
    } cases[] = {
        {5, QStringLiteral("Second"), second, true},
        {-1, QStringLiteral("First"), first, true},
        {1, QStringLiteral("Second"), second, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        // The log is shared, so a warning from an earlier case would otherwise be found again
        // here.
        KsMessageLog::clear();
        KsColorManager manager;
        manager.loadProfileForScreen(c.screen);
        EXPECT_EQ(manager.displayProfile()->description(), c.description);
        // Compares the presence of the warning with the flag, so the valid screen also proves that
        // no warning is logged.
        EXPECT_EQ(logged(Kind::Warning, QStringLiteral("loadProfileForScreen:  Invalid screen index %1").arg(c.screen)),
                  c.invalid);
        // The line names the screen that was asked for, not the one used: asking for 5 logs screen
        // 5 with the path of screen 1.
        EXPECT_TRUE(logged(Kind::Info, loadedLine(c.screen, c.path)));
    }
}

TEST_F(KsColorManagerDisplayTest, UnreadableProfileFallsBackToSRGB)
{
    const QString notIcc = path(QStringLiteral("notes.icc"));
    writeFile(notIcc, QByteArray("this is not a colour profile at all, just some text"));
    const QString missing = path(QStringLiteral("missing.icc"));
    // Two ways to fail: a file that exists but holds plain text, and one that does not exist. Both
    // must end in the same state.
    for (const QString& file : {notIcc, missing}) {
        SCOPED_TRACE(file.toStdString());
        KsMessageLog::clear();
        KsColorManager::setScreenProfilePath(0, file);
        KsColorManager manager;
        // Starting from another profile shows that the fallback actively sets sRGB rather than
        // leaving the old one in place.
        manager.setDisplayProfile(KsColorProfile::adobeRGB());
        manager.loadProfileForScreen(0);
        // Both markers are filled in one call, so text in the path that looks like a marker is not
        // replaced by the error message.
        EXPECT_TRUE(logged(Kind::Error, QStringLiteral("Failed to open display color profile '%1' for screen 0: %2")
                                            .arg(file, loadError(file))));
        EXPECT_EQ(manager.displayProfile(), KsColorProfile::sRGB());
        expectDisplaySet(manager, KsColorProfile::sRGB());
    }
}

// A gray profile loads but gives no RGB display transform.
TEST_F(KsColorManagerDisplayTest, ProfileWithoutDisplayTransformFallsBackToSRGB)
{
    const QString gray = path(QStringLiteral("gray.icc"));
    writeFile(gray, grayProfileBytes(QStringLiteral("Gray Screen")));
    KsColorManager::setScreenProfilePath(0, gray);
    KsColorManager manager;
    KsColorProfileRef grayProfile(new KsColorProfile);
    grayProfile->loadFromFile(gray);
    // Provokes the failure directly to get its message, which the log line must then contain. The
    // wording is thus not repeated here.
    const QString failure = exceptionMessage([&] { manager.setDisplayProfile(grayProfile); });

    manager.setDisplayProfile(KsColorProfile::adobeRGB());
    ChangeCounter changes(manager);
    manager.loadProfileForScreen(0);
    // Both lines are expected: the file itself loads, and the error arises only when the
    // transforms are built from it.
    EXPECT_TRUE(logged(Kind::Info, loadedLine(0, gray)));
    EXPECT_TRUE(
        logged(Kind::Error, QStringLiteral("Unable to initialize display color transform: %1.  Using sRGB.").arg(failure)));
    EXPECT_EQ(manager.displayProfile(), KsColorProfile::sRGB());
    expectDisplaySet(manager, KsColorProfile::sRGB());
    // One announcement for the whole load: the failed attempt with the gray profile is silent and
    // only the switch to sRGB counts.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(KsColorManagerDisplayTest, FailedChangeKeepsTheCurrentState)
{
    const QString gray = path(QStringLiteral("gray.icc"));
    writeFile(gray, grayProfileBytes(QStringLiteral("Gray Screen")));
    KsColorProfileRef grayProfile(new KsColorProfile);
    grayProfile->loadFromFile(gray);

    KsColorManager manager;
    manager.setDisplayProfile(KsColorProfile::adobeRGB());
    ChangeCounter changes(manager);
    // Three kinds of unusable profile: one that loads but gives no display transform, one that was
    // never loaded, and a null reference.
    for (const KsColorProfileRef& bad : {grayProfile, KsColorProfileRef(new KsColorProfile), KsColorProfileRef()}) {
        EXPECT_THROW(manager.setDisplayProfile(bad), KsEx);
        // The new set has to be complete before anything is replaced. If the profile were stored
        // first, a throw would leave it paired with the old transforms.
        EXPECT_EQ(manager.displayProfile(), KsColorProfile::adobeRGB());
        expectDisplaySet(manager, KsColorProfile::adobeRGB());
    }
    // Listeners hear nothing of the three rejected changes.
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(KsColorManagerDisplayTest, TransformCopyKeepsConvertingWithTheOldProfile)
{
    KsColorManager manager;
    manager.setDisplayProfile(KsColorProfile::proPhotoRGB());
    // A copy held by the caller must stay usable on its own after the manager moves to another
    // profile.
    const KsColorTransform before = manager.displayTransform();
    alignas(32) KsPixel in[1] = {KsPixel(40.0f, 120.0f, 200.0f, 256.0f)};
    alignas(32) KsPixel expected[1], after[1], now[1];
    // Taken before the change, this is the reference that the old copy has to reproduce exactly
    // afterwards.
    before.transformViaTable(in, expected, 1);

    manager.setDisplayProfile(KsColorProfile::sRGB());
    EXPECT_EQ(before.profile(), KsColorProfile::proPhotoRGB());
    before.transformViaTable(in, after, 1);
    manager.displayTransform().transformViaTable(in, now, 1);
    EXPECT_EQ(after[0].r, expected[0].r);
    EXPECT_EQ(after[0].g, expected[0].g);
    EXPECT_EQ(after[0].b, expected[0].b);
    // Guards against an empty proof: the two profiles must give clearly different colours for this
    // pixel, or the equalities above would hold even if the copy had followed the manager.
    EXPECT_GT(std::abs(now[0].r - expected[0].r) + std::abs(now[0].b - expected[0].b), 5.0f);
}

TEST_F(KsColorManagerDisplayTest, DisplayColorPacksAndClamps)
{
    KsColorManager manager;
    const struct
    {
        KsPixel pixel;
        int red, green, blue, alpha;
    } cases[] = {
        {KsPixel(256.0f, 256.0f, 256.0f, 256.0f), 255, 255, 255, 255},
        {KsPixel(400.0f, 300.0f, 1000.0f, 300.0f), 255, 255, 255, 255},
        {KsPixel(0.0f, 0.0f, 0.0f, 128.0f), 0, 0, 0, 128},
        {KsPixel(-10.0f, -1.0f, -50.0f, -5.0f), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const QColor color = manager.toDisplayColor(c.pixel);
        EXPECT_EQ(color.red(), c.red);
        EXPECT_EQ(color.green(), c.green);
        EXPECT_EQ(color.blue(), c.blue);
        EXPECT_EQ(color.alpha(), c.alpha);
    }
    // Mid grey: internal linear 18% is about 118 in sRGB.
    const QColor grey = manager.toDisplayColor(KsPixel(0.18f * 256.0f, 0.18f * 256.0f, 0.18f * 256.0f, 256.0f));
    // 0.18 encodes to about 0.461 in sRGB, and 0.461 x 255 is about 118; the margin of 2 allows
    // for table interpolation.
    EXPECT_NEAR(grey.red(), 118, 2);
    // Equal input channels must stay equal, so grey picks up no tint.
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
}

TEST_F(KsColorManagerDisplayTest, ColorDirectoryIsCleanedAndCreated)
{
    KsColorManager manager;
    // The hint holds both a parent step and a trailing slash; the returned path has neither.
    const QString hint = path(QStringLiteral("app/data/../icc_profiles/"));
    const QString cleaned = path(QStringLiteral("app/icc_profiles"));
    EXPECT_EQ(manager.colorDirectory(hint), cleaned);
    EXPECT_TRUE(QFileInfo(cleaned).isDir());
    EXPECT_FALSE(logged(Kind::Error, QStringLiteral("Couldn't create color directory '%1").arg(cleaned)));

    // A folder below a plain file cannot be made; the path still comes back.
    writeFile(path(QStringLiteral("plain")), QByteArray("x"));
    // The parent is a regular file, so creating the folder has to fail on the file system itself.
    // The caller gets the path and the log gets the error.
    const QString blocked = path(QStringLiteral("plain/icc_profiles"));
    EXPECT_EQ(manager.colorDirectory(blocked), blocked);
    EXPECT_TRUE(logged(Kind::Error, QStringLiteral("Couldn't create color directory '%1").arg(blocked)));
}

TEST_F(KsColorManagerDisplayTest, InitLoadsScreenZeroAndFixesTheFolder)
{
    const QString file = addProfile(QStringLiteral("screen0.icc"), QStringLiteral("Screen Zero"));
    KsColorManager::setScreenProfilePath(0, file);
    KsColorManager_Win32 manager;
    // One call does both jobs: it settles and creates the colour folder and loads the profile of
    // screen 0, with no separate load call.
    manager.init(path(QStringLiteral("appdata")) + QStringLiteral("/icc_profiles"));
    EXPECT_EQ(manager.displayProfile()->description(), QStringLiteral("Screen Zero"));
    EXPECT_EQ(manager.colorFolder(), path(QStringLiteral("appdata/icc_profiles")));
    EXPECT_TRUE(QFileInfo(manager.colorFolder()).isDir());
}

TEST_F(KsColorManagerDisplayTest, InstanceIsOneManagerOfThePlatformForm)
{
    KsColorManager* manager = KsColorManager::instance();
    ASSERT_NE(manager, nullptr);
    // Repeated calls must return the same object. The test does not delete it, as it belongs to
    // the manager class.
    EXPECT_EQ(KsColorManager::instance(), manager);
    // The pointer has the base type, so the cast checks which class was actually created.
    EXPECT_NE(qobject_cast<KsColorManager_Win32*>(manager), nullptr);
}

// Readers on other threads copy the transforms and convert while the
// profile is replaced; every colour they see belongs to one of the two
// profiles.
TEST_F(KsColorManagerDisplayTest, ReadersSeeWholeDisplaySets)
{
    KsColorManager manager;
    const KsPixel pixel(30.0f, 90.0f, 220.0f, 256.0f);
    manager.setDisplayProfile(KsColorProfile::sRGB());
    // The two permitted answers are computed while nothing else is running, one for each profile.
    const QColor srgb = manager.toDisplayColor(pixel);
    manager.setDisplayProfile(KsColorProfile::wideGamutRGB());
    const QColor wide = manager.toDisplayColor(pixel);
    // If both profiles gave the same colour, the readers could not tell a mixed set from a whole
    // one, so the test stops here.
    ASSERT_NE(srgb, wide);

    // Readers poll this flag and report through the counter below. Both are atomic because several
    // threads touch them at once.
    std::atomic<bool> stop{false};
    std::atomic<int> strange{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The colour and the profile are fetched by separate calls, and a change may fall
                // between them. Each is therefore judged alone, never against the other.
                const QColor c = manager.toDisplayColor(pixel);
                if (c != srgb && c != wide)
                    ++strange;
                const KsColorProfileRef profile = manager.displayProfile();
                if (!profile || !profile->isValid())
                    ++strange;
            }
        });
    for (int i = 0; i < 10; ++i)
        manager.setDisplayProfile(i % 2 ? KsColorProfile::wideGamutRGB() : KsColorProfile::sRGB());
    // Must come before the joins, since the readers loop until they see it. The joins in turn must
    // finish before the locals captured by reference go away.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(strange.load(), 0);
}

// Setting the current profile again announces it and keeps its transforms;
// the first readers of a new manager, on several threads at once, all get
// the sRGB colours that a rebuilt set gives.
TEST_F(KsColorManagerDisplayTest, TheCurrentProfileAgainKeepsItsTransforms)
{
    const KsPixel pixel(30.0f, 90.0f, 220.0f, 256.0f);
    KsColorManager reference;
    // Going through another profile makes the return to sRGB a real change, so the reference
    // colour comes from a set built by setDisplayProfile.
    reference.setDisplayProfile(KsColorProfile::wideGamutRGB());
    reference.setDisplayProfile(KsColorProfile::sRGB());
    const QColor srgb = reference.toDisplayColor(pixel);

    // Nothing is asked of this manager before the threads start, so their calls are the first use
    // of its starting transforms, possibly all at once.
    KsColorManager manager;
    std::atomic<int> strange{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            if (manager.toDisplayColor(pixel) != srgb)
                ++strange;
        });
    for (std::thread& t : readers)
        t.join();
    // Read after the joins, when no thread can still add to it.
    EXPECT_EQ(strange.load(), 0);

    manager.setDisplayProfile(KsColorProfile::adobeRGB());
    // A copy from before the repeated call, to be compared with what the manager hands out after
    // it.
    const KsColorTransform adobe = manager.displayTransform();
    ChangeCounter changes(manager);
    manager.setDisplayProfile(KsColorProfile::adobeRGB());
    // Setting the same profile is not skipped: listeners still get exactly one announcement.
    EXPECT_EQ(changes.count(), 1);
    expectDisplaySet(manager, KsColorProfile::adobeRGB());
    alignas(32) KsPixel in[1] = {pixel};
    alignas(32) KsPixel before[1], after[1];
    adobe.transformViaTable(in, before, 1);
    manager.displayTransform().transformViaTable(in, after, 1);
    // Exact equality, not nearness: the transform after the repeated call must convert just as the
    // earlier copy does.
    EXPECT_EQ(before[0].r, after[0].r);
    EXPECT_EQ(before[0].b, after[0].b);
}
