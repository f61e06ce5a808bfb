/*
 * Exercises the application shell: the main window with its tool bar and modules, the module
 * settings and fly-out panels, the preferences and appearance dialogs, and the application menu.
 * TestModule stands in for a real module; once added to a KsMainWindow it gets a button in the
 * tool bar and a page in the window, and selecting it switches both. Dialogs are answered by a
 * ModalAnswerScope, which works on the dialog's widgets and returns the button to be pressed.
 * Settings and several application values are shared by the whole process, so the tests that
 * change settings clear them before and after.
 */
#include "AppTestApp.h"

#include "app/KsAppMenu.h"
#include "app/KsAppModule.h"
#include "app/KsAppearanceDlg.h"
#include "app/KsEditorEntry.h"
#include "app/KsFilesPage.h"
#include "app/KsMainWindow.h"
#include "app/KsMenuBar.h"
#include "app/KsToolBar.h"
#include "widgets/KsFlyoutPanel.h"
#include "widgets/KsPreferencesPage.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsStyleManager.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A module with just enough content to be shown: an empty central widget and one menu. The id
// serves as name and title too, so it is also the text the tests look for on the module's button.
class TestModule : public KsAppModule
{
public:
    TestModule(const QString& id, int order)
    {
        setId(id);
        setName(id);
        setTitle(id);
        setOrder(order);
        setCentralWidget(new QWidget);
        menuBar()->addMenu(id + QStringLiteral(" menu"), new QMenu(this));
    }
    // Asked when another module is to be selected; a test sets leavable to false to refuse the
    // switch.
    bool canLeave() override { return leavable; }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Counts just QEvent::User, a type left to applications, so that ordinary Qt events
        // passing through the filter do not disturb the numbers.
        if (event->type() == QEvent::User)
            ++filtered;
        // False lets the event go on to its receiver.
        return false;
    }
    bool leavable = true;
    int filtered = 0;
};

// A module that is also an editor entry. The application has to find the second interface on an
// object that it was given as a module.
class FakeEditor : public TestModule, public KsEditorEntry
{
public:
    FakeEditor()
        : TestModule(QStringLiteral("EditorModuleID"), 2)
    {
    }
    // Records the paths, so a test can tell that a call through the interface arrived at this
    // object.
    void openFiles(const QStringList& paths) override { opened << paths; }
    void ensureVisible() override {}
    void showFolderStrip(bool) override {}
    void showInbox(bool) override {}
    QStringList opened;
};

QStringList buttonTexts(KsToolBar* bar)
{
    QStringList texts;
    for (KsPushButton* button : bar->moduleButtons())
        texts << button->text();
    return texts;
}

} // namespace

TEST(KsToolBar, ModuleButtonsFollowTheirOrder)
{
    appTestApp();
    KsMainWindow window;
    // The editor is added first but has the higher order number, so the order of adding and the
    // order of the buttons differ.
    auto* editor = new TestModule(QStringLiteral("Editor"), 2);
    auto* browser = new TestModule(QStringLiteral("Browser"), 1);
    window.addModule(editor);
    window.addModule(browser);
    EXPECT_EQ(QStringList({"Browser", "Editor"}), buttonTexts(window.toolBar()));
    EXPECT_EQ(editor, window.activeModule()) << "the first added is active";
}

TEST(KsToolBar, SelectModuleSwitchesPageToolPaneAndMenus)
{
    appTestApp();
    KsMainWindow window;
    auto* browser = new TestModule(QStringLiteral("Browser"), 1);
    auto* editor = new TestModule(QStringLiteral("Editor"), 2);
    window.addModule(browser);
    window.addModule(editor);
    window.show();
    // Starts from a known page, so that the click below is a real change of module.
    ASSERT_TRUE(window.selectModule(browser));

    // Goes through the button and not through selectModule, so the connection between the two is
    // tested as well.
    window.toolBar()->moduleButton(editor)->click();
    EXPECT_EQ(editor, window.activeModule());
    EXPECT_EQ(editor, window.pages()->currentWidget());
    EXPECT_TRUE(editor->menuBar()->isVisible());
    EXPECT_FALSE(browser->menuBar()->isVisible());
    EXPECT_TRUE(editor->toolPane()->isVisible());
    EXPECT_FALSE(browser->toolPane()->isVisible());
    EXPECT_TRUE(window.toolBar()->moduleButton(editor)->isChecked());
    EXPECT_FALSE(window.toolBar()->moduleButton(browser)->isChecked());

    // Hides the pane of the module that stays active; the pane is shown again afterwards to leave
    // the tool bar as it was.
    window.toolBar()->setModuleToolPaneVisible(editor, false);
    EXPECT_FALSE(editor->toolPane()->isVisible());
    window.toolBar()->setModuleToolPaneVisible(editor, true);

    editor->leavable = false;
    EXPECT_FALSE(window.selectModule(browser));
    EXPECT_EQ(editor, window.pages()->currentWidget()) << "a module that may not be left keeps the page";
    // A refused switch must also leave the buttons alone, or the checked button would not match
    // the page shown.
    EXPECT_TRUE(window.toolBar()->moduleButton(editor)->isChecked());
}

TEST(KsToolBar, LockingDisablesButtonsAndMenusButNotToolPanes)
{
    appTestApp();
    KsMainWindow window;
    auto* module = new TestModule(QStringLiteral("Editor"), 2);
    window.addModule(module);
    window.show();
    KsToolBar* bar = window.toolBar();
    // One widget and whether it stays usable while the tool bar is locked.
    struct Case
    {
        const char* what;
        QWidget* widget;
        bool enabledWhenLocked;
    };
    const Case cases[] = {
        {"tool bar", bar, true},
        {"module button", bar->moduleButton(module), false},
        {"module menu bar", module->menuBar(), false},
        {"menu pane", bar->menuPane(), false},
        {"module tool pane", module->toolPane(), true},
    };
    // Locks first and unlocks second, so the second round shows that everything comes back.
    for (bool locked : {true, false}) {
        bar->setLocked(locked);
        // Unlocked, the expected value is true for every row. Locked, it is the row's own flag:
        // false for the module button, true for the tool pane. The tool bar itself has to stay
        // enabled, because a disabled parent would disable the tool pane with it.
        for (const Case& c : cases)
            EXPECT_EQ(!locked || c.enabledWhenLocked, c.widget->isEnabled()) << c.what << " locked " << locked;
    }
}

// Switching modules never widens the window past the screen: a tool pane
// too wide for the row moves to a row of its own, one that fits stays in
// the row, and two modules' panes never count together.
TEST(KsToolBar, WideToolPanesWrapInsteadOfWideningTheWindow)
{
    appTestApp();
    KsMainWindow window;
    const QRect screen = window.screen()->availableGeometry();
    // Puts a widget of fixed width into the module's tool pane; the layout cannot squeeze it, so
    // the pane needs at least that much room.
    auto paneOf = [](TestModule* module, int width) {
        auto* row = new QWidget;
        row->setFixedSize(width, 30);
        module->toolPane()->addWidget(row);
    };
    auto* browser = new TestModule(QStringLiteral("Browser"), 1);
    auto* editor = new TestModule(QStringLiteral("Editor"), 2);
    auto* narrow = new TestModule(QStringLiteral("Narrow"), 3);
    // Shares of the screen width keep the cases alike on any screen. At 1600 pixels the panes are
    // 1000, 1400 and 200 wide: the first two together would exceed the screen, and just the last
    // fits beside the menus.
    paneOf(browser, screen.width() * 5 / 8);
    paneOf(editor, screen.width() * 7 / 8);
    paneOf(narrow, screen.width() / 8);
    for (TestModule* module : {browser, editor, narrow})
        window.addModule(module);
    window.setGeometry(screen);
    window.show();
    // Positions and sizes mean something only after the window has been laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    KsToolBar* bar = window.toolBar();
    struct Step
    {
        TestModule* module;
        bool ownRow;
    };
    // The wide modules come round again after the narrow one, so the pane has to move both into
    // the shared row and out of it.
    for (const Step& step : {Step{browser, true}, Step{editor, true}, Step{narrow, false}, Step{editor, true},
                             Step{browser, true}}) {
        ASSERT_TRUE(window.selectModule(step.module));
        // Lets pending layout work finish before anything is measured.
        QCoreApplication::processEvents();
        const QString what = step.module->id();
        // The minimum size hint is checked besides the actual width, since a hint wider than the
        // screen is what would push the window out.
        EXPECT_LE(window.minimumSizeHint().width(), screen.width()) << what.toStdString();
        EXPECT_LE(window.width(), screen.width()) << what.toStdString();
        // The two panes may have different parents, so both rectangles are brought into the tool
        // bar's coordinates before they are compared.
        const QRect pane(step.module->toolPane()->mapTo(bar, QPoint(0, 0)), step.module->toolPane()->size());
        const QRect menus(bar->menuPane()->mapTo(bar, QPoint(0, 0)), bar->menuPane()->size());
        // A pane on a row of its own begins at or below the bottom of the menu pane; in the shared
        // row it begins above that.
        EXPECT_EQ(step.ownRow, pane.top() >= menus.bottom()) << what.toStdString();
        EXPECT_TRUE(bar->rect().contains(pane)) << what.toStdString();
        EXPECT_TRUE(bar->rect().contains(QRect(bar->clockLabel()->mapTo(bar, QPoint(0, 0)), bar->clockLabel()->size())))
            << what.toStdString();
    }
}

TEST(KsAppModule, PanelStatesRoundTripWithDefaults)
{
    appTestApp();
    clearAppSettings();
    // Both modules are built alike and with the same id, so they share their settings keys. The
    // left panel is unpinned by default and the bottom one keeps the class default, which gives
    // two different defaults to restore.
    auto makeModule = [] {
        auto* module = new TestModule(QStringLiteral("Editor"), 2);
        auto* left = new KsFlyoutPanel(Qt::LeftEdge);
        left->setDefaultPinned(false);
        module->setLeftPanel(left);
        module->setBottomPanel(new KsFlyoutPanel(Qt::BottomEdge));
        return module;
    };
    // No window takes these modules over, so the test owns them itself.
    std::unique_ptr<TestModule> fresh(makeModule());
    fresh->restoreSettings();
    EXPECT_FALSE(fresh->leftPanel()->isPinned()) << "the panel's default";
    EXPECT_TRUE(fresh->bottomPanel()->isPinned());
    EXPECT_FALSE(fresh->isBottomPanelLeftExpanded());

    // Each state is set to the opposite of its default; otherwise the second module could pass
    // without reading anything.
    fresh->leftPanel()->setPinned(true);
    fresh->bottomPanel()->setPinned(false);
    fresh->expandBottomPanelLeft(true);
    fresh->expandBottomPanelRight(true);
    fresh->saveSettings();
    EXPECT_TRUE(QSettings().value(QStringLiteral("appModule/Editor/left_panel_pinned")).toBool());

    // A new object knows nothing of the changes above, so what it shows after restoring must come
    // from the store.
    std::unique_ptr<TestModule> again(makeModule());
    again->restoreSettings();
    EXPECT_TRUE(again->leftPanel()->isPinned());
    EXPECT_FALSE(again->bottomPanel()->isPinned());
    EXPECT_TRUE(again->isBottomPanelLeftExpanded());
    EXPECT_TRUE(again->isBottomPanelRightExpanded());

    // Stands for a screen that has been unplugged since the settings were saved; the index has to
    // fall back to 0.
    QSettings().setValue(QStringLiteral("appModule/Editor/screen_idx"), 7);
    again->restoreSettings();
    EXPECT_EQ(0, again->screenIndex()) << "a screen that does not exist";
    clearAppSettings();
}

TEST(KsAppModule, UnpinnedPanelHidesAfterTheSixthTickOutside)
{
    appTestApp();
    KsMainWindow window;
    auto* module = new TestModule(QStringLiteral("Editor"), 2);
    auto* left = new KsFlyoutPanel(Qt::LeftEdge);
    left->setMinimumSize(50, 50);
    // Without the animation the panel is shown and hidden at once, so its visibility can be
    // checked right after a tick.
    left->setAnimated(false);
    module->setLeftPanel(left);
    window.addModule(module);
    window.move(0, 0);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Only an unpinned panel pops up and hides by itself; activate() then opens it.
    left->setPinned(false);
    left->activate();
    ASSERT_TRUE(module->hasPoppedUpPanel());

    // The point lies far outside the window of 400 by 300, so the following ticks find the cursor
    // away from the panel.
    QCursor::setPos(module->mapToGlobal(QPoint(2000, 2000)));
    // The ticks are called by hand, so the count is exact and no time has to pass.
    for (int i = 0; i < 5; ++i)
        module->tick();
    EXPECT_TRUE(left->isVisible()) << "not after the fifth tick";
    module->tick();
    EXPECT_FALSE(left->isVisible()) << "after the sixth";

    left->activate();
    QCursor::setPos(module->mapToGlobal(module->rect().center()));
    // Eight ticks are more than the six that hid the panel before, so the cursor's position must
    // be what keeps it open.
    for (int i = 0; i < 8; ++i)
        module->tick();
    EXPECT_TRUE(left->isVisible()) << "the cursor inside keeps it";
}

TEST(KsAppModule, EventFilterIsInstalledWhileActive)
{
    appTestApp();
    KsMainWindow window;
    auto* first = new TestModule(QStringLiteral("Browser"), 1);
    auto* second = new TestModule(QStringLiteral("Editor"), 2);
    window.addModule(first);
    window.addModule(second);
    // The test installs no filter on this object. A module can therefore count its events only
    // through a filter on the application.
    QObject target;
    auto send = [&target] {
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&target, &event);
    };
    send();
    EXPECT_EQ(0, first->filtered) << "added, not yet activated";
    window.selectModule(first);
    send();
    EXPECT_EQ(1, first->filtered);
    window.selectModule(second);
    send();
    // The count stays at 1 although one more event was sent; that event went to the second module.
    EXPECT_EQ(1, first->filtered) << "removed on deactivation";
    EXPECT_EQ(1, second->filtered);
}

TEST(KsApplication, FirstModule)
{
    // Whether the program runs as a plugin, the stored start module and the id that must result.
    struct Case
    {
        bool plugin;
        QVariant stored;
        const char* expected;
    };
    // Only a stored 1 outside plugin mode leads to the browser. A missing value, a number out of
    // range such as 7 and text that is no number all give the editor, and so does plugin mode even
    // when 1 is stored.
    const Case cases[] = {
        {false, QVariant(), "EditorModuleID"}, {false, 0, "EditorModuleID"},  {false, 1, "BrowserModuleID"},
        {false, 7, "EditorModuleID"},         {true, 1, "EditorModuleID"},    {false, "x", "EditorModuleID"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.expected), KsApplication::firstModuleId(c.plugin, c.stored))
            << c.plugin << " " << c.stored.toString().toStdString();
}

TEST(KsApplication, EditorEntryPointsReachTheEditorModule)
{
    appTestApp();
    KsApplication app;
    KsMainWindow window;
    app.addMainWindow(&window);
    // Without an editor module the result is null, so callers have to check it.
    EXPECT_EQ(nullptr, app.editorEntry());
    auto* browser = new TestModule(QStringLiteral("BrowserModuleID"), 1);
    auto* editor = new FakeEditor;
    window.addModule(browser);
    window.addModule(editor);
    EXPECT_EQ(browser, app.findModule(QStringLiteral("BrowserModuleID")));
    EXPECT_EQ(nullptr, app.findModule(QStringLiteral("Nothing")));
    KsEditorEntry* entry = app.editorEntry();
    // With two base classes the entry part can lie at another address than the module part. The
    // cast gives the address the application must return.
    ASSERT_EQ(static_cast<KsEditorEntry*>(editor), entry);
    entry->openFiles({QStringLiteral("/tmp/a.cr2")});
    EXPECT_EQ(QStringList{QStringLiteral("/tmp/a.cr2")}, editor->opened);
}

TEST(KsFilesPage, LoadsAndAppliesItsKeys)
{
    appTestApp();
    clearAppSettings();
    // Only this key is stored; the other boxes must therefore show their defaults, of which
    // preferring raw files is the one that is on.
    QSettings().setValue(QStringLiteral("app/shadow_xmp"), true);
    KsFilesPage page;
    page.load();
    EXPECT_TRUE(page.shadowXmpBox()->isChecked());
    EXPECT_FALSE(page.dngSidecarsBox()->isChecked());
    EXPECT_TRUE(page.preferRawBox()->isChecked());
    EXPECT_FALSE(page.openOriginalBox()->isChecked());
    EXPECT_TRUE(page.dataFolderEdit()->text().isEmpty());

    // Every box is turned to the opposite of what was loaded, so no check below can pass on an old
    // value.
    page.shadowXmpBox()->setChecked(false);
    page.dngSidecarsBox()->setChecked(true);
    page.preferRawBox()->setChecked(false);
    page.openOriginalBox()->setChecked(true);
    EXPECT_FALSE(page.apply()) << "no restart without a new folder";
    EXPECT_FALSE(KsApplication::shadowXmp()) << "cached values change at once";
    EXPECT_TRUE(KsApplication::dngSidecars());
    EXPECT_FALSE(KsApplication::preferRawForExternalImages());
    EXPECT_TRUE(KsApplication::openOriginalOnDoubleClick());

    page.dataFolderEdit()->setText(QStringLiteral("/tmp/sorvane_data"));
    EXPECT_TRUE(page.apply()) << "the folder needs a restart";
    EXPECT_EQ(QStringLiteral("/tmp/sorvane_data"), QSettings().value(QStringLiteral("app/app_data_dir")).toString());
    // The folder is the same as the stored one now, so a second apply asks for no restart.
    EXPECT_FALSE(page.apply());
    // The cached value would outlive the cleared settings, so it is set back by hand.
    KsApplication::setDngSidecars(false);
    clearAppSettings();
}

TEST(KsAppearanceDlg, SecondThemeLoadsOnce)
{
    appTestApp();
    clearAppSettings();
    // A styles folder beside the test program, found before the project's.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/styles");
    // A folder already there would be mixed with the copies and then deleted at the end, so the
    // test stops here.
    ASSERT_FALSE(QFileInfo::exists(dir));
    QDir().mkpath(dir);
    const QString project = QStringLiteral(SORVANE_SOURCE_DIR "/styles/");
    ASSERT_TRUE(QFile::copy(project + QStringLiteral("dark.qss"), dir + QStringLiteral("/dark.qss")));
    ASSERT_TRUE(QFile::copy(project + QStringLiteral("dark.qss_def"), dir + QStringLiteral("/dark.qss_def")));
    // The second theme is the same sheet under another name; only the file name tells the two
    // apart in the list.
    ASSERT_TRUE(QFile::copy(project + QStringLiteral("dark.qss"), dir + QStringLiteral("/second.qss")));
    ASSERT_TRUE(QFile::copy(project + QStringLiteral("dark.qss_def"), dir + QStringLiteral("/second.qss_def")));
    EXPECT_EQ(QStringList({"dark", "second"}), KsAppearanceDlg::themes());

    // Starts counting before the dialog exists, so a load made while it is being built would be
    // counted too.
    QSignalSpy loaded(KsStyleManager::instance(), &KsStyleManager::styleSheetLoaded);
    {
        KsAppearanceDlg dialog;
        ModalAnswerScope answer([](QDialog* box) {
            auto* dlg = static_cast<KsAppearanceDlg*>(box);
            // Themes are listed as dark and second, so row 1 is the second one.
            dlg->themeList()->setCurrentRow(1);
            dlg->wideScrollBarsBox()->setChecked(true);
            return int(KsDialog::Yes);
        });
        EXPECT_TRUE(dialog.run(nullptr));
    }
    // Theme and scroll bar width both change in this one run, yet the sheet may be loaded only
    // once.
    EXPECT_EQ(1, loaded.count());
    EXPECT_EQ(QStringLiteral("second"), QSettings().value(QStringLiteral("app/style_sheet")).toString());
    EXPECT_EQ(28, KsApplication::scrollBarWidth());
    QDir(dir).removeRecursively();
    KsStyleManager::instance()->loadTheme();
    clearAppSettings();
}

TEST(KsAppMenu, HoldsTheShellCommands)
{
    appTestApp();
    KsAppMenu menu;
    QStringList texts;
    // Separators are actions as well and have no place in the list of commands.
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    EXPECT_EQ(QStringList({"Preferences...", "Change appearance...", "Message log...", "Help", "About Sorvane...",
                           "Quit"}),
              texts);
    const QString about = KsAppMenu::aboutText();
    // The check looks for the start of each component's entry and leaves out the numbers that
    // follow, so a library update does not break it.
    for (const char* part : {"Sorvane 0.", "Qt ", "Little CMS ", "LibRaw ", "exempi ", "libjpeg ", "LIBTIFF"})
        EXPECT_TRUE(about.contains(QLatin1String(part), Qt::CaseInsensitive)) << part;

    // The preferences dialog makes the registered pages each time.
    KsApplication::clearPreferencePages();
    // The page is registered as a function that makes it, so no widget exists until the dialog is
    // opened.
    KsApplication::registerPreferencePage({[] { return new KsFilesPage; }, QStringLiteral("Files"), QString()});
    QStringList pages;
    ModalAnswerScope answer([&pages](QDialog* box) {
        // The pages belong to the dialog, so their names are copied out while it is still open.
        for (KsPreferencesPage* page : box->findChildren<KsPreferencesPage*>())
            pages << page->objectName();
        return int(KsDialog::Cancel);
    });
    menu.preferencesAction()->trigger();
    EXPECT_EQ(QStringList{QStringLiteral("files_page")}, pages);
    KsApplication::clearPreferencePages();
}

TEST(KsMainWindow, WindowRequestsGoThroughTheSeam)
{
    appTestApp();
    QList<KsMainWindow::WindowRequest> requests;
    // With the seam set, requests arrive here in place of the window system, so the order can be
    // checked on any platform.
    KsMainWindow::setWindowSeam([&requests](QWidget*, KsMainWindow::WindowRequest request) { requests << request; });
    KsMainWindow window;
    window.raiseWindow();
    window.lowerWindow();
    window.minimizeWindow();
    // The seam is static and its lambda refers to the local list, so it must be gone before the
    // test returns.
    KsMainWindow::setWindowSeam(nullptr);
    EXPECT_EQ(QList<KsMainWindow::WindowRequest>({KsMainWindow::Raise, KsMainWindow::Lower, KsMainWindow::Minimize}),
              requests);
    // The minimize request was only recorded; the window itself must not have been touched.
    EXPECT_FALSE(window.isMinimized());
}
