// Builds the program's main window as the program does (the browser and
// the editor module, the browser first) on the display it is given (Xvfb
// in the tests), filling the screen's available area, with the browser on a
// folder of 40 JPEGs and one of them open in the editor, and switches
// between the two modules several times.
// After every switch it captures the screen with ImageMagick's import and
// writes one line: the capture, the module shown, whether the window's
// frame lies within the screen's available area, whether the tool bar's
// clock is shown whole on the screen and, for the browser, whether its
// options button and its last column of thumbnails are ("-" for the
// editor).

#include "app/KsAppMenu.h"
#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "app/KsProcessSetup.h"
#include "app/KsToolBar.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsBrowserModule.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsBrowserWorkQueue.h"
#include "browser/KsThumbItem.h"
#include "browser/KsThumbLayout.h"
#include "browser/KsThumbOptsBtn.h"
#include "browser/KsVolumeWatcher.h"
#include "core/KsWorkPool.h"
#include "editor/KsEditorModule.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "numerics/KsXmpToolkit.h"
#include "raster/KsTileCache.h"
#include "support/StillScreen.h"
#include "widgets/KsStyleManager.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstdio>

namespace {

QString writeJpeg(const QString& file, int variant)
{
    QImage image(480, 320, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int checker = ((x / 40 + y / 40 + variant) % 2) * 120 + 40;
            row[x] = qRgb((x * 255) / 479, ((y * 255) / 319 + variant * 37) % 256, checker);
        }
    }
    image.save(file, "JPEG", 90);
    return file;
}

// The widget's rectangle on the screen, or an empty one when it is hidden.
QRect globalRect(const QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return QRect();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Whether the rectangle lies whole within the screen's area and within the
// window (a widget that its window clips is not shown either).
bool shownWhole(const QRect& rect, const QRect& area, const QWidget* window)
{
    return !rect.isEmpty() && area.contains(rect) && globalRect(window).contains(rect);
}

// The rightmost thumbnail cell of the first row on the screen.
QRect lastColumnCell(KsThumbLayout* view)
{
    const int columns = view->columns();
    if (columns <= 0 || view->itemCount() < columns)
        return QRect();
    QWidget* canvas = view->canvas();
    const QRect cell = view->itemRect(columns - 1).translated(-view->xOffset(), -view->yOffset());
    return QRect(canvas->mapToGlobal(cell.topLeft()), cell.size());
}

bool thumbnailsListed(KsThumbLayout* view, int count)
{
    return view->itemCount() == count && view->workQueue()->isIdle();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_fit_screen OUTDIR\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QTemporaryDir temp;
    const QString home = QDir(temp.path()).canonicalPath();
    qputenv("HOME", home.toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(QStringLiteral("SorvaneWindowFitScreen"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + QStringLiteral("/settings"));
    QSettings().clear();
    KsVolumeWatcher::setMountTableForTests([] { return QStringList{"/dev/sda1 / ext4 rw 0 0"}; });
    initXmpToolkit();
    ksRegisterLowerLibraries(home + QStringLiteral("/profiles"));
    KsTileCache::configure(int64_t(256) << 20, 524288);
    KsWorkPool::instance()->setThreadCount(3, false);
    KsApplication shell;
    KsStyleManager::instance()->applyToApplication();
    KsBrowserCache::instance()->open(home + QStringLiteral("/appdata"));
    KsBrowserWorkPool pool;
    pool.start(2, false);
    shell.setBrowserWorkPool(&pool);

    const QString folder = home + QStringLiteral("/Pictures");
    QDir().mkpath(folder);
    const int kImages = 40;
    for (int i = 0; i < kImages; ++i)
        writeJpeg(folder + QStringLiteral("/IMG_%1.JPG").arg(7100 + i), i);

    const QString size = QStringLiteral("%1x%2").arg(screen->geometry().width()).arg(screen->geometry().height());
    int status = 0;
    {
        KsMainWindow window;
        shell.addMainWindow(&window);
        window.toolBar()->setAppMenu(new KsAppMenu(&window));
        auto* browser = new KsBrowserModule;
        auto* editor = new KsEditorModule;
        window.addModule(browser);
        window.addModule(editor);
        window.selectModule(browser);
        for (KsAppModule* module : window.modules()) {
            module->restoreSettings();
            module->start();
        }
        window.restoreWindowState();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window, 10000))
            return 1;
        // Filling the screen, the window has no room left to grow into.
        window.setGeometry(area);
        KsBrowserManager::instance()->setCurrentFolder(folder);
        KsThumbLayout* view = browser->folderView();
        if (!QTest::qWaitFor([&] { return thumbnailsListed(view, kImages); }, 60000)) {
            std::fprintf(stderr, "the browser lists %d of %d images\n", view->itemCount(), kImages);
            return 1;
        }
        KsImageManager::instance()->openImage(KsImageProxy::forPath(view->itemAt(0)->path(), 0), nullptr);

        QTextStream out(stdout);
        const QList<KsAppModule*> sequence{editor, browser, editor, browser};
        for (int step = 0; step < sequence.size(); ++step) {
            KsAppModule* module = sequence.at(step);
            window.selectModule(module);
            if (!ksWaitForStillScreen())
                std::fprintf(stderr, "the screen still changes after switching to %s\n", qPrintable(module->id()));
            const QString shot = outDir + QStringLiteral("/window_fit_%1_%2_%3_xvfb.png").arg(size).arg(step + 1).arg(module->id());
            if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot})
                != 0)
                status = 1;
            const QRect frame = window.frameGeometry();
            out << shot << ' ' << module->id() << ' ' << int(area.contains(frame)) << ' '
                << int(shownWhole(globalRect(window.toolBar()->clockLabel()), area, &window));
            if (module == browser)
                out << ' ' << int(shownWhole(globalRect(browser->optionsButton()), area, &window)) << ' '
                    << int(shownWhole(lastColumnCell(view), area, &window));
            else
                out << " - -";
            out << " frame " << frame.width() << 'x' << frame.height() << '+' << frame.x() << '+' << frame.y()
                << '\n';
            out.flush();
        }
        while (KsImageManager::instance()->imageCount() > 0)
            KsImageManager::instance()->removeImage(KsImageManager::instance()->image(0));
        QCoreApplication::sendPostedEvents();
        shell.removeMainWindow(&window);
    }
    pool.shutdown();
    shell.setBrowserWorkPool(nullptr);
    KsBrowserCache::instance()->close();
    QSettings().clear();
    return status;
}
