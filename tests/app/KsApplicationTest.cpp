/*
 * Tests the application object and its main windows: window lookup, settings and their caches,
 * data and doc folders, window placement, quitting and startup. Each test first calls appTestApp,
 * which makes the one Qt application of the process on first use, and then builds short-lived
 * KsApplication objects and windows of its own. The settings store and the caches are shared by
 * the whole process, so tests that depend on them clear them before they start and again at the
 * end. Two helper classes stand in for real windows and startup steps: they count calls, refuse to
 * close or fail on demand.
 */
#include "AppTestApp.h"

#include "app/KsMainWindow.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "widgets/KsShellHook.h"
#include "widgets/KsSmallDialog.h"
#include "widgets/KsStyleManager.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A window that counts its ticks and the close questions it gets. A test sets agree to choose the
// answer and onAsk to run code while the question is still open.
class CountingWindow : public KsMainWindow
{
public:
    void tick() override { ++ticks; }
    bool queryClose() override
    {
        ++asked;
        // Runs before agree is read, so the callback acts in the middle of the asking and could
        // still change the answer.
        if (onAsk)
            onAsk();
        return agree;
    }
    int ticks = 0;
    int asked = 0;
    bool agree = true;
    std::function<void()> onAsk;
};

// An application whose steps are counted and can fail.
class StepApp : public KsApplication
{
public:
    bool failInitialize = false;
    QStringList steps;

protected:
    void initialize() override
    {
        // Recorded before the throw, so a failed step still appears in the list.
        steps << "initialize";
        if (failInitialize)
            throw KsEx("no data folder");
    }
    void createMainWindows() override { steps << "windows"; }
    void startModules() override { steps << "modules"; }
    void startServices() override { steps << "services"; }
    void shutdown() override { steps << "shutdown"; }
};

// The screen area left for windows. The placement tests compute their rectangles from it, so they
// hold for any screen size or origin.
QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

TEST(KsApplication, InstanceAndMainWindows)
{
    appTestApp();
    EXPECT_EQ(nullptr, KsApplication::instance());
    {
        KsApplication app;
        EXPECT_EQ(&app, KsApplication::instance());
        EXPECT_EQ(nullptr, app.mainWindow(0)) << "no window yet";

        // Declared after the application, so both windows are destroyed before it.
        KsMainWindow first;
        KsMainWindow second;
        app.addMainWindow(&first);
        app.addMainWindow(&second);
        // An index outside the list falls back to the first window: with two windows, -1 and 2
        // both give it. Only an empty list gives null, as checked above.
        EXPECT_EQ(&first, app.mainWindow(-1));
        EXPECT_EQ(&second, app.mainWindow(1));
        EXPECT_EQ(&first, app.mainWindow(2));

        QWidget* inside = new QWidget(second.pages());
        EXPECT_EQ(&second, app.mainWindowFor(inside));
        QWidget stray;
        EXPECT_EQ(&first, app.mainWindowFor(&stray)) << "no active window: the first";
        // The list closes up after a removal: index 0 now names what was at index 1.
        app.removeMainWindow(&first);
        EXPECT_EQ(&second, app.mainWindow(0));
    }
    EXPECT_EQ(nullptr, KsApplication::instance());
}

TEST(KsApplication, DisplayScalingAndTheKitHookUseTheMainWindow)
{
    appTestApp();
    EXPECT_EQ(nullptr, ksShellMainWindow());
    {
        KsApplication app;
        KsMainWindow window;
        window.resize(200, 100);
        app.addMainWindow(&window);
        // Mode 0 goes with a scale of one here, so 100 stays 100.
        EXPECT_EQ(0, ksHighDpiMode(true));
        EXPECT_EQ(100, ksScaled(100));
        EXPECT_EQ(&window, ksShellMainWindow());
        EXPECT_EQ(&window, KsSmallDialog::defaultParent());
    }
    EXPECT_EQ(nullptr, ksShellMainWindow()) << "without the application the hook finds no window";
}

// The shell's installer hands the stored metadata preferences down at
// once and every change after.
TEST(KsApplication, TheInstallerPushesTheMetadataPreferences)
{
    appTestApp();
    clearAppSettings();
    // Written straight to the store, past the setter, as if left by an earlier run. The caches are
    // then dropped so that the next read sees it.
    QSettings().setValue(QStringLiteral("app/shadow_xmp"), true);
    KsApplication::resetCaches();
    // Set to the opposite of the stored value, so the true found below can only have come from the
    // installer's call.
    ksSetShadowXmp(false);
    ksInstallApplication();
    EXPECT_TRUE(ksShadowXmp());
    EXPECT_FALSE(ksDngSidecars());
    KsApplication::setDngSidecars(true);
    EXPECT_TRUE(ksDngSidecars());
    KsApplication::setShadowXmp(false);
    EXPECT_FALSE(ksShadowXmp());
    // Goes through the setter while the push is still in place, so the metadata side is told false
    // again before the store is emptied.
    KsApplication::setDngSidecars(false);
    clearAppSettings();
}

TEST(KsApplication, EveryFifthFastTickTicksTheWindowsAndTheClock)
{
    appTestApp();
    KsApplication app;
    CountingWindow window;
    app.addMainWindow(&window);
    QSignalSpy fast(&app, &KsApplication::fastClockTick);
    QSignalSpy slow(&app, &KsApplication::clockTick);
    // Called directly, with no event loop running in between, so no timer can add ticks of its
    // own. Ten calls reach the slow tick at the fifth and the tenth, hence 2.
    for (int i = 0; i < 10; ++i)
        app.fastTick();
    EXPECT_EQ(10, fast.count());
    EXPECT_EQ(2, slow.count());
    EXPECT_EQ(2, window.ticks);
}

TEST(KsApplication, SettingsKeysAndDefaults)
{
    appTestApp();
    clearAppSettings();
    struct Case
    {
        const char* key;
        QVariant fallback;
        QVariant stored;
        std::function<QVariant()> read;
    };
    // Each stored value differs from its default, so a getter that ignored the store or read
    // another key would fail the second check.
    const Case cases[] = {
        {"app/prefer_raw_for_external_images", true, false, [] { return KsApplication::preferRawForExternalImages(); }},
        {"app/scrollbar_w", 20, 28, [] { return KsApplication::scrollBarWidth(); }},
        {"app/mouse_zoom", true, false, [] { return KsApplication::mouseZoom(); }},
        {"app/open_orig_on_dblclick", false, true, [] { return KsApplication::openOriginalOnDoubleClick(); }},
        {"app/shadow_xmp", false, true, [] { return KsApplication::shadowXmp(); }},
        {"app/dng_sidecars", false, true, [] { return KsApplication::dngSidecars(); }},
    };
    for (const Case& c : cases) {
        clearAppSettings();
        EXPECT_EQ(c.fallback, c.read()) << c.key;
        // The read just above may have cached the default. Without this second clearing the getter
        // could return that and never look at the stored value.
        clearAppSettings();
        QSettings().setValue(QLatin1String(c.key), c.stored);
        EXPECT_EQ(c.stored, c.read()) << c.key;
    }
    clearAppSettings();
}

TEST(KsApplication, KeptSettingsAndTheirSetters)
{
    appTestApp();
    clearAppSettings();
    EXPECT_TRUE(KsApplication::mouseZoom());
    // Changes the store behind the getter's back: the value already read must stay until a setter
    // or resetCaches replaces it.
    QSettings().setValue(QStringLiteral("app/mouse_zoom"), false);
    EXPECT_TRUE(KsApplication::mouseZoom()) << "read once and kept";
    KsApplication::setMouseZoom(false);
    EXPECT_FALSE(KsApplication::mouseZoom()) << "the setter replaces the kept value";
    KsApplication::setMouseZoom(true);
    EXPECT_TRUE(KsApplication::mouseZoom());
    // The setter must reach the store as well as the cache, or the choice would be lost with the
    // process.
    EXPECT_TRUE(QSettings().value(QStringLiteral("app/mouse_zoom")).toBool());

    KsApplication app;
    QSignalSpy changed(&app, &KsApplication::scrollbarWidthChanged);
    // Called on the object, unlike the static getter, because the change is announced by a signal.
    // The default is 20, so 28 is a real change.
    app.setScrollBarWidth(28);
    EXPECT_EQ(1, changed.count());
    EXPECT_EQ(28, KsApplication::scrollBarWidth());
    clearAppSettings();
}

TEST(KsApplication, AppDataDirIsCreatedWithoutTrailingSeparator)
{
    appTestApp();
    clearAppSettings();
    QTemporaryDir root;
    const QString wanted = root.path() + QStringLiteral("/data/sorvane");
    // Neither data nor sorvane exists yet, so the parent has to be made too, and the slash at the
    // end must be gone from the result.
    QSettings().setValue(QStringLiteral("app/app_data_dir"), wanted + QStringLiteral("/"));
    EXPECT_EQ(wanted, KsApplication::appDataDir());
    EXPECT_TRUE(QFileInfo(wanted).isDir());
    QSettings().setValue(QStringLiteral("app/app_data_dir"), root.path() + QStringLiteral("/other"));
    EXPECT_EQ(wanted, KsApplication::appDataDir()) << "cached";

    // Without this the path cached above would be returned and the failure below never tried.
    KsApplication::resetCaches();
    // A plain file in the place of a parent folder makes the creation fail whatever rights the
    // user running the tests has.
    QFile blocker(root.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSettings().setValue(QStringLiteral("app/app_data_dir"), blocker.fileName() + QStringLiteral("/sub"));
    EXPECT_THROW(KsApplication::appDataDir(), KsEx) << "a folder that cannot be made";

    KsApplication::resetCaches();
    QSettings().remove(QStringLiteral("app/app_data_dir"));
    const QString system = KsApplication::appDataDir();
    EXPECT_FALSE(system.endsWith(QLatin1Char('/')));
    // The ending is made of the organization and application names that appTestApp set.
    EXPECT_TRUE(system.endsWith(QStringLiteral("Ardenfield/Sorvane"))) << system.toStdString();
    clearAppSettings();
}

TEST(KsApplication, DocSearchPathsFollowTheLevelsAndTheLanguage)
{
    appTestApp();
    // The country part is dropped for the folder name: de_DE looks in doc/de.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const QDir program(KsApplication::appDirPath());
    const QString beside = program.filePath(QStringLiteral("doc"));
    const QString language = program.filePath(QStringLiteral("doc/de"));
    // Cleaned because the paths are compared as strings, and one that still held ".." would not
    // match.
    const QString above = QDir::cleanPath(program.filePath(QStringLiteral("../doc")));
    // Noted before the folder is made, so that the cleanup leaves a doc folder that was already
    // there.
    const bool aboveExisted = QFileInfo(above).isDir();
    ASSERT_TRUE(QDir().mkpath(language));
    ASSERT_TRUE(QDir().mkpath(above));

    const QStringList paths = KsApplication::docSearchPaths();
    // Further folders may follow these three, so only the lower bound is fixed. It is an assertion
    // because the at() calls below need the entries.
    ASSERT_GE(paths.size(), 3);
    EXPECT_EQ(language, paths.at(0));
    EXPECT_EQ(beside, paths.at(1));
    EXPECT_EQ(above, paths.at(2));
    for (const QString& path : paths)
        EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();

    QDir(beside).removeRecursively();
    if (!aboveExisted)
        QDir(above).removeRecursively();
    // The default locale belongs to the whole process and would otherwise carry over into later
    // tests.
    QLocale::setDefault(QLocale::c());
    // A folder that does not exist is left out of the list, not returned as a candidate.
    EXPECT_FALSE(KsApplication::docSearchPaths().contains(beside));
}

TEST(KsApplication, FitWidgetToScreen)
{
    appTestApp();
    const QRect area = available();
    struct Case
    {
        const char* what;
        QRect given;
        bool centre;
        QRect expected;
    };
    // QRect's right() is x + width - 1, hence the + 1 in the flush-right case: in an area 800 wide
    // starting at 0, right() is 799 and a 200 wide widget ends up at x = 600. Centring touches
    // only the axis that is out of view, so the third case keeps its y while the last one is
    // centred both ways. A widget larger than the area is cut to it.
    const Case cases[] = {
        {"inside stays", QRect(area.x() + 10, area.y() + 20, 200, 100), true,
         QRect(area.x() + 10, area.y() + 20, 200, 100)},
        {"larger than the screen", QRect(area.x() - 50, area.y(), area.width() + 300, area.height() + 10), false,
         area},
        {"off the screen, centred", QRect(area.right() + 500, area.y() + 20, 200, 100), true,
         QRect(area.x() + (area.width() - 200) / 2, area.y() + 20, 200, 100)},
        {"off the screen, moved inside", QRect(area.right() + 500, area.y() - 40, 200, 100), false,
         QRect(area.right() + 1 - 200, area.y(), 200, 100)},
        {"above and left, centred", QRect(area.x() - 900, area.y() - 900, 200, 100), true,
         QRect(area.x() + (area.width() - 200) / 2, area.y() + (area.height() - 100) / 2, 200, 100)},
    };
    for (const Case& c : cases) {
        // Never shown, so its geometry is just what was set, with no window manager taking part.
        QWidget widget;
        widget.setGeometry(c.given);
        KsApplication::fitWidgetToScreen(&widget, nullptr, c.centre);
        EXPECT_EQ(c.expected, widget.geometry()) << c.what;
    }
}

TEST(KsApplication, WindowGeometrySavedOffTheScreenIsRestoredInView)
{
    appTestApp();
    clearAppSettings();
    const QRect area = available();
    {
        KsMainWindow window;
        // Beyond the right and bottom edges and 500 wider than the area: restoring has to shrink
        // the window as well as move it.
        window.setGeometry(area.right() + 2000, area.bottom() + 2000, area.width() + 500, 300);
        window.saveWindowState();
    }
    // The first window is gone by now, so the geometry can reach this one only through what was
    // saved.
    KsMainWindow restored;
    EXPECT_EQ(QStringLiteral("Sorvane"), restored.windowTitle());
    EXPECT_NE(nullptr, restored.status());
    restored.restoreWindowState();
    EXPECT_TRUE(area.contains(restored.frameGeometry())) << "restored in view";
    clearAppSettings();
}

// A window at the top of the screen comes back where it was after each
// restart, not lower by the room of a title bar.
TEST(KsApplication, WindowComesBackWhereItWas)
{
    appTestApp();
    clearAppSettings();
    const QRect area = available();
    // The very top, 5 pixels below it, and a place well clear of the edges. Near the top a
    // mistaken allowance for the title bar would show.
    for (const QPoint& place : {area.topLeft(), area.topLeft() + QPoint(40, 5), area.topLeft() + QPoint(100, 150)}) {
        QRect saved;
        {
            KsMainWindow window;
            window.resize(600, 400);
            window.move(place);
            window.show();
            // Lets the show and the move take effect before the frame is read.
            QCoreApplication::processEvents();
            saved = window.frameGeometry();
            window.saveWindowState();
        }
        EXPECT_EQ(place, saved.topLeft());
        for (int restart = 0; restart < 3; ++restart) {
            KsMainWindow restored;
            restored.restoreWindowState();
            restored.show();
            QCoreApplication::processEvents();
            // Compared with the first placement, not the previous round's. As each round saves
            // again, a small error would add up: 3 pixels lower per restart would be 9 by the end.
            EXPECT_EQ(saved, restored.frameGeometry()) << "restart " << restart << " at " << place.x() << ","
                                                       << place.y();
            restored.saveWindowState();
        }
    }
    clearAppSettings();
}

TEST(KsApplication, RequestQuitAsksEveryWindow)
{
    appTestApp();
    StepApp app;
    CountingWindow refusing;
    refusing.agree = false;
    CountingWindow agreeing;
    app.addMainWindow(&agreeing);
    app.addMainWindow(&refusing);
    app.requestQuit();
    // Runs whatever the request left in the event queue, so that the checks see its final outcome.
    QCoreApplication::processEvents();
    EXPECT_EQ(1, refusing.asked);
    EXPECT_FALSE(app.steps.contains("shutdown")) << "a refusing window keeps the program";

    // A request made while the windows are being asked is ignored.
    refusing.agree = true;
    // Asks again from within the question itself. Were the inner request not ignored, the windows
    // would be asked a further time and the counts below would exceed 2.
    refusing.onAsk = [&app] { app.requestQuit(); };
    app.requestQuit();
    QCoreApplication::processEvents();
    // The counts run over both requests: one question from the refused round and one from this
    // round for each window.
    EXPECT_EQ(2, refusing.asked);
    EXPECT_EQ(2, agreeing.asked);
    EXPECT_EQ(1, app.steps.count("shutdown"));
}

// A quit asked for inside a modal box's loop must not tear the windows
// down under the frames that run the box: every loop ends, and the program
// finishes once the outer loop has returned.
TEST(KsApplication, QuitInsideANestedLoopFinishesAfterTheLoopsReturn)
{
    appTestApp();
    // A quit asked for by an earlier test, outside any main loop, makes
    // every later nested loop return at once until the main loop runs
    // again; a main loop that ends at once clears it.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    StepApp app;
    CountingWindow window;
    app.addMainWindow(&window);
    QEventLoop outer;
    QEventLoop inner;
    bool innerReturned = false;
    QStringList stepsWhenInnerReturned;
    QTimer::singleShot(0, &outer, [&] {
        // Queued before inner starts, so it fires once inner is running. The request is then made
        // two loops deep, inside the callback that outer is running.
        QTimer::singleShot(0, &inner, [&app] { app.requestQuit(); });
        inner.exec();
        innerReturned = true;
        // A copy taken at the moment inner returns, while outer's callback is still on the stack.
        // The list itself could change later.
        stepsWhenInnerReturned = app.steps;
    });
    QTimer watchdog;
    // Ends both loops after five seconds if the quit did not, so that a failure cannot hang the
    // test run.
    QObject::connect(&watchdog, &QTimer::timeout, &outer, [&] { inner.exit(); outer.exit(); });
    watchdog.start(5000);
    outer.exec();
    EXPECT_TRUE(watchdog.isActive()) << "the loops ended by the quit, not the watchdog";
    EXPECT_TRUE(innerReturned);
    EXPECT_FALSE(stepsWhenInnerReturned.contains("shutdown"));
    EXPECT_FALSE(app.steps.contains("shutdown")) << "nothing finished inside the loops";
    // Called by hand once both loops have returned; this is where the shutdown step runs, and it
    // runs once.
    app.finish();
    EXPECT_EQ(1, app.steps.count("shutdown"));
}

TEST(KsApplication, FailedStartupStepIsReportedAndTheRestRuns)
{
    appTestApp();
    int boxes = 0;
    QString shown;
    // Answers the message box in place of a user, keeping its text for the checks below; a real
    // modal box would wait for a click.
    ModalAnswerScope answer([&](QDialog* box) {
        ++boxes;
        shown = box->findChild<QLabel*>(QStringLiteral("message_label"))->text();
        return 0;
    });
    StepApp app;
    app.failInitialize = true;
    app.startup();
    EXPECT_FALSE(app.startupSucceeded());
    // The failed step is listed because it notes its name before throwing. The other three follow
    // in their usual order.
    EXPECT_EQ(QStringList({"initialize", "windows", "modules", "services"}), app.steps);
    EXPECT_TRUE(KsMessageLog::instance()->text().contains(QStringLiteral("Startup failed:  no data folder")));
    // The log is checked straight after startup, but the box only after pending events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(1, boxes);
    EXPECT_TRUE(shown.contains(QStringLiteral("Startup failed:  no data folder"))) << shown.toStdString();

    // The same steps without the failure, to show that success is reported when nothing throws.
    StepApp good;
    good.startup();
    EXPECT_TRUE(good.startupSucceeded());
}

TEST(KsMainWindow, ShowsItsPagesInTheDarkTheme)
{
    appTestApp();
    // The theme is loaded and applied before the window is made, so the window is styled from the
    // start.
    KsStyleManager::instance()->loadTheme();
    KsStyleManager::instance()->applyToApplication();
    KsMainWindow window;
    auto* page = new QWidget;
    window.pages()->addWidget(page);
    window.resize(400, 300);
    window.show();
    // Stops the test here if the window never appears, as the picture taken below would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(page, window.pages()->currentWidget());
    const QImage shot = window.pages()->grab().toImage();
    const QColor background = KsStyleManager::instance()->backgroundColor();
    const QRect area = shot.rect();
    // The centre and two opposite corners, 2 pixels in, so a page that fills only part of the
    // stack is noticed. Comparing rgb() values needs an exact match, with no tolerance.
    for (const QPoint& at : {area.center(), area.topLeft() + QPoint(2, 2), area.bottomRight() - QPoint(2, 2)})
        EXPECT_EQ(background.rgb(), shot.pixelColor(at).rgb()) << at.x() << "," << at.y();
    // qGray weighs red, green and blue 11:16:5 on a scale of 0 to 255, so an even grey of 40 gives
    // 40 and passes, while one of 96 fails.
    EXPECT_LT(qGray(background.rgb()), 96) << "a dark background";
}
