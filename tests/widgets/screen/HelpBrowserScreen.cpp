// Shows a help page under the program's dark theme on the display it is
// given (Xvfb in the tests), over a main window, captures the screen with
// ImageMagick's import and measures the capture: the page colour (the
// most frequent colour of the view's area), the strongest contrast ratio
// of a pixel against it and the number of pixels with a ratio of 4.5 or
// more. Then Escape is pressed in the view. Writes one line: the capture,
// the ratio, the pixel count, the distance of the window's centre from
// the main window's and 1 when Escape closed the window.
#include "../PageContrast.h"

#include "widgets/KsHelpBrowser.h"
#include "widgets/KsShellHook.h"
#include "widgets/KsStyleManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QWebView>

#include <algorithm>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: help_browser_screen OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir docs;
    QDir().mkpath(docs.filePath(QStringLiteral("editor")));
    QFile page(docs.filePath(QStringLiteral("editor/cropping.htm")));
    if (!page.open(QIODevice::WriteOnly))
        return 2;
    page.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Cropping</title></head><body>"
               "<h1>Cropping</h1><p>The crop filter cuts the image to a rectangle. The crop tool starts as soon "
               "as the filter opens: drag its corners and edges, or move the whole rectangle.</p>"
               "<p>Choose a fixed aspect ratio or a fixed size to keep the rectangle's proportions while you "
               "drag.</p><p><a href=\"../index.htm\">Sorvane help</a></p></body></html>");
    page.close();

    KsStyleManager::instance()->applyToApplication();
    QMainWindow main;
    main.setGeometry(QRect(100, 60, 1000, 700));
    main.show();
    KsShellHook hook;
    const QStringList folders{docs.path()};
    hook.docSearchPaths = [folders] { return folders; };
    hook.mainWindow = [&main] { return &main; };
    ksSetShellHook(hook);
    if (!QTest::qWaitForWindowExposed(&main, 10000))
        return 1;

    KsHelpBrowser* browser = KsHelpBrowser::instance();
    browser->resize(700, 500);
    QSignalSpy loaded(browser->view(), &QWebView::loadFinished);
    if (!KsHelpBrowser::showPage(QStringLiteral("editor/cropping.htm")))
        return 1;
    if (loaded.isEmpty() && !loaded.wait(10000))
        return 1;
    if (!QTest::qWaitForWindowExposed(browser, 10000))
        return 1;
    // Drawn now, and handed to the X server before the capture.
    browser->repaint();
    QCoreApplication::processEvents();

    const QString shot = outDir + QStringLiteral("/help_browser_xvfb.png");
    if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}) != 0)
        return 1;
    const QRect viewArea(browser->view()->mapToGlobal(QPoint()), browser->view()->size());
    const QImage area = QImage(shot).copy(viewArea);
    const QColor ground = pageColour(area);
    double strongest = 1.0;
    int readable = 0;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const double ratio = contrastRatio(QColor(area.pixel(x, y)), ground);
            strongest = std::max(strongest, ratio);
            readable += ratio >= 4.5 ? 1 : 0;
        }
    }
    const int offset = (browser->frameGeometry().center() - main.frameGeometry().center()).manhattanLength();

    browser->activateWindow();
    browser->view()->setFocus();
    QTest::keyClick(browser->view(), Qt::Key_Escape);
    const int closed = QTest::qWaitFor([browser] { return !browser->isVisible(); }, 5000) ? 1 : 0;

    QTextStream out(stdout);
    out << shot << ' ' << QString::number(strongest, 'f', 2) << ' ' << readable << ' ' << offset << ' ' << closed
        << '\n';
    out.flush();
    ksSetShellHook({});
    return 0;
}
