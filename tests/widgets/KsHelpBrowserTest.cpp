/*
 * Checks which help pages are found and shown, where the help window opens, which keys close it,
 * and what happens with links and missing pages. The fixture builds two documentation folders in a
 * temporary directory and makes them known through the shell hook, which must be set before a page
 * is asked for. The browser is one window shared by the tests, so those that show it hide it
 * again. The last tests cover the loading of the view module, the plain text view and the help
 * pages named in the sources.
 */
#include "WidgetTestApp.h"
#include "PageContrast.h"

#include "core/KsEx.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsHelpTextView.h"
#include "widgets/KsHelpViewModule.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsShellHook.h"
#include "widgets/KsStyleManager.h"

#include <QDesktopServices>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QHash>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QWebFrame>
#include <QWebView>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Creates the missing folders on the way and replaces a page that already exists.
void writePage(const QString& path, const QByteArray& html)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html);
}

// Two documentation folders, the language's first.
class HelpBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApp();
        // The first folder lies inside the second and is left without pages, so a page is found
        // only when the search goes on to the second.
        first = root.filePath(QStringLiteral("doc/en"));
        second = root.filePath(QStringLiteral("doc"));
        QDir().mkpath(first);
        writePage(second + QStringLiteral("/editor/crop.htm"), "<html><body><p>Crop</p>"
                                                               "<a id=\"out\" href=\"http://example.com/\">out</a>"
                                                               "</body></html>");
        const QStringList folders = {first, second};
        KsShellHook hook;
        // The hook is used after SetUp() has returned, so the callback holds its own copy of the
        // list.
        hook.docSearchPaths = [folders] { return folders; };
        ksSetShellHook(hook);
    }
    // Takes the hook away, so that later tests do not search folders that are deleted together
    // with root.
    void TearDown() override { ksSetShellHook({}); }

    // Each test gets a fresh fixture, and so its own directory, which is deleted with everything
    // in it at the end.
    QTemporaryDir root;
    QString first;
    QString second;
};

// Shows the page and waits until the view has loaded it.
void showAndWait(const QString& page)
{
    KsHelpBrowser* browser = KsHelpBrowser::instance();
    // The spy is there before the page is asked for, so a load that ends during showPage() is
    // caught as well. wait() counts new signals alone, so calling it after the load had ended
    // would sit out the ten seconds and fail.
    QSignalSpy loaded(browser->view(), &QWebView::loadFinished);
    ASSERT_TRUE(KsHelpBrowser::showPage(page));
    if (loaded.isEmpty()) {
        ASSERT_TRUE(loaded.wait(10000));
    }
}

} // namespace

// Under the program's dark theme the page is drawn in the theme's colours:
// the text of a picture of the window stands out from its page by the
// contrast the guidelines ask of body text.
TEST_F(HelpBrowserTest, PageTextStandsOutFromThePageUnderTheTheme)
{
    KsStyleManager::instance()->applyToApplication();
    writePage(second + QStringLiteral("/editor/long.htm"),
              "<html><body><h1>Cropping</h1><p>The crop filter cuts the image to a rectangle. Drag its corners "
              "and edges, or move the whole rectangle.</p><p><a href=\"crop.htm\">Crop</a></p></body></html>");
    showAndWait(QStringLiteral("editor/long.htm"));
    KsHelpBrowser* browser = KsHelpBrowser::instance();
    const QImage shot = browser->view()->grab().toImage();
    // The theme applies to the whole application. It is undone as soon as the picture is taken and
    // ahead of the ASSERT, which could leave the test early with the theme still set.
    qApp->setStyleSheet(QString());
    browser->hide();
    ASSERT_FALSE(shot.isNull());

    const QColor page = pageColour(shot);
    // Lightness runs from 0 to 255, so below 128 is the darker half.
    EXPECT_LT(page.lightness(), 128) << "the dark theme's page, " << page.name().toStdString();
    int text = 0;
    // 1.0 is the ratio of a colour to itself, the lowest there is.
    double strongest = 1.0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const double ratio = contrastRatio(QColor(shot.pixel(x, y)), page);
            strongest = std::max(strongest, ratio);
            if (ratio >= 4.5)
                ++text;
        }
    }
    EXPECT_GE(strongest, 4.5) << "page " << page.name().toStdString();
    // One strong pixel could be a stray, so a good number is asked for. The blended pixels at the
    // edges of letters may miss the ratio and are then not counted.
    EXPECT_GT(text, 200) << "pixels of readable text";
}

// The window opens centred on the main window, inside the screen, and
// Escape or the platform's close keys close it.
TEST_F(HelpBrowserTest, OpensOnTheMainWindowAndClosesWithItsKeys)
{
    // The offscreen screen is 800 x 600.
    QMainWindow main;
    // The centre is near (500, 350). A 400 x 300 window centred there spans about 300 to 700
    // across and 200 to 500 down, which fits the screen without being moved.
    main.setGeometry(QRect(250, 150, 500, 400));
    main.show();
    KsShellHook hook;
    const QStringList folders = {first, second};
    // Setting a hook replaces the fixture's as a whole, so the folders have to be given again
    // beside the main window.
    hook.docSearchPaths = [folders] { return folders; };
    hook.mainWindow = [&main] { return &main; };
    ksSetShellHook(hook);

    KsHelpBrowser* browser = KsHelpBrowser::instance();
    // An earlier test may have used this same window, so it is hidden and sized before it is
    // opened and placed.
    browser->hide();
    browser->resize(400, 300);
    // The keys of one pass close the window, so the next pass has to show the page again.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        showAndWait(QStringLiteral("editor/crop.htm"));
        ASSERT_TRUE(browser->isVisible());
        const QRect available = browser->screen()->availableGeometry();
        EXPECT_TRUE(available.contains(browser->frameGeometry())) << keys.toString().toStdString();
        EXPECT_LE((browser->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2)
            << keys.toString().toStdString();
        // Shortcuts work in the active window, so the keys must wait until it is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
        // With the focus in the view, the test shows that the page does not swallow the closing
        // keys.
        browser->view()->setFocus();
        QTest::keySequence(browser->view(), keys);
        EXPECT_FALSE(browser->isVisible()) << keys.toString().toStdString();
    }

    // A main window at the screen's corner: the window stays inside.
    main.setGeometry(QRect(0, 0, 300, 200));
    // Centred on this main window, whose centre is near (150, 100), the window would start at
    // about (-50, -50). It must be pushed back to the screen's top left corner.
    showAndWait(QStringLiteral("editor/crop.htm"));
    EXPECT_EQ(browser->frameGeometry().topLeft(), browser->screen()->availableGeometry().topLeft());
    browser->hide();
}

TEST_F(HelpBrowserTest, OpensAPageFoundOnlyInTheSecondFolder)
{
    ASSERT_TRUE(KsHelpBrowser::showPage(QStringLiteral("editor/crop.htm")));
    KsHelpBrowser* browser = KsHelpBrowser::instance();
    QSignalSpy loaded(browser->view(), &QWebView::loadFinished);
    if (loaded.isEmpty())
        loaded.wait(10000);
    // The full address shows which of the two folders the page came from.
    EXPECT_EQ(QUrl::fromLocalFile(second + QStringLiteral("/editor/crop.htm")), browser->view()->url());
    EXPECT_TRUE(browser->view()->page()->mainFrame()->toPlainText().contains(QStringLiteral("Crop")));
    browser->hide();
}

TEST_F(HelpBrowserTest, MissingPageGivesItsErrorBox)
{
    QString shown;
    ModalAnswerScope answer([&](QDialog* d) {
        shown = static_cast<KsMessageBox*>(d)->message();
        return d->result();
    });
    EXPECT_FALSE(KsHelpBrowser::showPage(QStringLiteral("editor/<none>.htm")));
    EXPECT_EQ(QStringLiteral("<p>Unable to locate help page 'editor/&lt;none&gt;.htm'</p>"), shown);
    EXPECT_FALSE(KsHelpBrowser::showPage(QStringLiteral("../outside.htm"))) << "no way out of the folders";
}

TEST_F(HelpBrowserTest, WebLinksOpenInTheDesktopsBrowserNotInTheView)
{
    const QStringList folders = ksShellDocSearchPaths();
    EXPECT_TRUE(KsHelpBrowser::isAllowed(QUrl::fromLocalFile(second + QStringLiteral("/editor/crop.htm")), folders));
    EXPECT_FALSE(KsHelpBrowser::isAllowed(QUrl(QStringLiteral("http://example.com/")), folders));
    // This path lies in root, above both folders, so being a local file is not enough to be
    // allowed.
    EXPECT_FALSE(KsHelpBrowser::isAllowed(QUrl::fromLocalFile(root.filePath(QStringLiteral("secret.txt"))), folders));

    // Stands in for the desktop's browser: records the address it is given.
    QTextBrowser catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "setSource");
    ASSERT_TRUE(KsHelpBrowser::showPage(QStringLiteral("editor/crop.htm")));
    QWebView* view = KsHelpBrowser::instance()->view();
    QSignalSpy loaded(view, &QWebView::loadFinished);
    loaded.wait(10000);
    // The signal is emitted directly, so the test does not depend on where the link is drawn on
    // the page.
    emit view->linkClicked(QUrl(QStringLiteral("http://example.com/")));
    // The handler points at the local catcher, so it is removed before that goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(QUrl(QStringLiteral("http://example.com/")), catcher.source());
    EXPECT_EQ(QUrl::fromLocalFile(second + QStringLiteral("/editor/crop.htm")), view->url()) << "the view stays";
    KsHelpBrowser::instance()->hide();
}

// A module that is missing or no library gives a KsEx naming its file.
TEST_F(HelpBrowserTest, UnloadableViewModuleNamesItsFile)
{
    const QString notALibrary = root.filePath(QStringLiteral("not_a_module.so"));
    writePage(notALibrary, "not a shared library");
    // Two ways to fail: a file that does not exist, and one that exists but cannot be loaded as a
    // library.
    for (const QString& path : {root.filePath(QStringLiteral("missing.so")), notALibrary}) {
        try {
            KsHelpViewModule::load(path);
            // Reached only when load() returns without throwing.
            ADD_FAILURE() << "loaded " << path.toStdString();
        } catch (const KsEx& ex) {
            EXPECT_TRUE(ex.message().contains(path)) << ex.message().toStdString();
        }
    }
}

// Without the module the pages are shown as text, with the same limits:
// only allowed pages load, and links go to the window's hook.
TEST_F(HelpBrowserTest, TextViewShowsAllowedPagesAndHandsOnLinks)
{
    QList<QUrl> clicked;
    KsHelpView::Hooks hooks;
    // Asks for the folders at each call, so the view follows the hook that is set at that moment.
    hooks.isAllowed = [](const QUrl& url) { return KsHelpBrowser::isAllowed(url, ksShellDocSearchPaths()); };
    hooks.linkClicked = [&](const QUrl& url) { clicked << url; };
    KsHelpTextView view(hooks);
    EXPECT_EQ(nullptr, view.webView());
    const QUrl page = QUrl::fromLocalFile(second + QStringLiteral("/editor/crop.htm"));
    view.load(page);
    EXPECT_EQ(page, view.url());
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("Crop")));

    writePage(root.filePath(QStringLiteral("secret.htm")), "<p>Secret</p>");
    view.load(QUrl::fromLocalFile(root.filePath(QStringLiteral("secret.htm"))));
    // A refused load must leave both the address and the text of the page before it.
    EXPECT_EQ(page, view.url()) << "a page outside the folders is not shown";
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("Secret")));

    emit view.anchorClicked(QUrl(QStringLiteral("http://example.com/")));
    EXPECT_EQ((QList<QUrl>{QUrl(QStringLiteral("http://example.com/"))}), clicked);
    EXPECT_EQ(page, view.url()) << "the view stays";
}

// Every help page that the sources name is in the repository's doc/.
TEST(KsHelpPages, EveryNamedPageIsWritten)
{
    // Finds calls that pass the page as a literal, with or without QStringLiteral, and captures
    // the text between the quotes: setHelpPage(QStringLiteral("a/b.htm")) gives a/b.htm. The page
    // may stand on the line after the bracket. A page passed in a variable is not found.
    const QRegularExpression named(QStringLiteral("(?:setHelpPage|showPage)\\(\\s*(?:QStringLiteral\\()?\"([^\"]+)\""));
    QStringList pages;
    // The search covers src alone, so the made-up pages in the tests are not asked for.
    QDirIterator it(QStringLiteral(SORVANE_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto matches = named.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext())
            pages << matches.next().captured(1);
    }
    // Added by hand, so that it is checked even when no call names it.
    pages << QStringLiteral("index.htm");
    // EXPECT rather than ASSERT, so that one run lists every missing page.
    for (const QString& page : pages)
        EXPECT_TRUE(QFileInfo(QStringLiteral(SORVANE_SOURCE_DIR "/doc/") + page).isFile()) << page.toStdString();
}
