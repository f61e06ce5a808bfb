#include "WidgetTestApp.h"

#include "widgets/KsHelpBrowser.h"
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
