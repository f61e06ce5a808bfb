#include "WidgetTestApp.h"

#include "core/KsEx.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsHelpTextView.h"
#include "widgets/KsHelpViewModule.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsShellHook.h"

#include <QDesktopServices>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWebFrame>
#include <QWebView>
#include <gtest/gtest.h>

namespace {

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
        first = root.filePath(QStringLiteral("doc/en"));
        second = root.filePath(QStringLiteral("doc"));
        QDir().mkpath(first);
        writePage(second + QStringLiteral("/editor/crop.htm"), "<html><body><p>Crop</p>"
                                                               "<a id=\"out\" href=\"http://example.com/\">out</a>"
                                                               "</body></html>");
        const QStringList folders = {first, second};
        KsShellHook hook;
        hook.docSearchPaths = [folders] { return folders; };
        ksSetShellHook(hook);
    }
    void TearDown() override { ksSetShellHook({}); }

    QTemporaryDir root;
    QString first;
    QString second;
};

} // namespace

TEST_F(HelpBrowserTest, OpensAPageFoundOnlyInTheSecondFolder)
{
    ASSERT_TRUE(KsHelpBrowser::showPage(QStringLiteral("editor/crop.htm")));
    KsHelpBrowser* browser = KsHelpBrowser::instance();
    QSignalSpy loaded(browser->view(), &QWebView::loadFinished);
    if (loaded.isEmpty())
        loaded.wait(10000);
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
    EXPECT_FALSE(KsHelpBrowser::isAllowed(QUrl::fromLocalFile(root.filePath(QStringLiteral("secret.txt"))), folders));

    // Stands in for the desktop's browser: records the address it is given.
    QTextBrowser catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "setSource");
    ASSERT_TRUE(KsHelpBrowser::showPage(QStringLiteral("editor/crop.htm")));
    QWebView* view = KsHelpBrowser::instance()->view();
    QSignalSpy loaded(view, &QWebView::loadFinished);
    loaded.wait(10000);
    emit view->linkClicked(QUrl(QStringLiteral("http://example.com/")));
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
    for (const QString& path : {root.filePath(QStringLiteral("missing.so")), notALibrary}) {
        try {
            KsHelpViewModule::load(path);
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
    EXPECT_EQ(page, view.url()) << "a page outside the folders is not shown";
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("Secret")));

    emit view.anchorClicked(QUrl(QStringLiteral("http://example.com/")));
    EXPECT_EQ((QList<QUrl>{QUrl(QStringLiteral("http://example.com/"))}), clicked);
    EXPECT_EQ(page, view.url()) << "the view stays";
}

// Every help page that the sources name is in the repository's doc/.
TEST(KsHelpPages, EveryNamedPageIsWritten)
{
    const QRegularExpression named(QStringLiteral("(?:setHelpPage|showPage)\\(\\s*(?:QStringLiteral\\()?\"([^\"]+)\""));
    QStringList pages;
    QDirIterator it(QStringLiteral(SORVANE_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto matches = named.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext())
            pages << matches.next().captured(1);
    }
    pages << QStringLiteral("index.htm");
    for (const QString& page : pages)
        EXPECT_TRUE(QFileInfo(QStringLiteral(SORVANE_SOURCE_DIR "/doc/") + page).isFile()) << page.toStdString();
}
