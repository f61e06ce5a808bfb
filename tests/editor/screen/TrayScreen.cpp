// Shows the editor page in a main window on the display it is given (Xvfb
// in the tests), started with three JPEGs as from the shell: they go to
// the inbox and the tray shows the inbox strip. Captures the screen with
// ImageMagick's import.

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "app/KsProcessSetup.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsFolderCache.h"
#include "core/KsWorkPool.h"
#include "editor/KsEditorModule.h"
#include "image/manager/KsImageManager.h"
#include "numerics/KsXmpToolkit.h"
#include "raster/KsTileCache.h"
#include "widgets/KsStyleManager.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <cstdio>

namespace {

// Draws a test picture that differs by variant, so the three thumbnails can be told apart, and
// returns the file name for use in a list.
QString writeJpeg(const QString& file, int variant)
{
    QImage image(900, 600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Squares of 60 pixels alternate between 40 and 160 in blue. With variant 0, x = 70
            // and y = 10 give 1 + 0, which is odd, so 160; variant 1 swaps the squares.
            const int checker = ((x / 60 + y / 60 + variant) % 2) * 120 + 40;
            // Green runs down the picture and is shifted by 80 per variant, wrapping at 256: the
            // bottom row of variant 2 has 255 + 160 = 415, which becomes 159.
            row[x] = qRgb((x * 255) / 899, ((y * 255) / 599 + variant * 80) % 256, checker);
        }
    }
    image.save(file, "JPEG", 90);
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The folder strip's listing threads and the work pool's threads stop
    // when main returns, before the application object and the statics go.
    struct StopThreads
    {
        // Runs on the early usage return too. Since stopThreads is declared right after app, the
        // shell, the pool and the window are already gone by then.
        ~StopThreads()
        {
            KsFolderCache::destroyInstance();
            KsWorkPool::instance()->stop();
        }
    } stopThreads;
    if (argc < 2) {
        std::fprintf(stderr, "usage: tray_screen OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(QStringLiteral("SorvaneTrayScreen"));
    // Format and path are set before the first QSettings is made, so the clear below empties the
    // store in the output folder and not the user's own.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, outDir + QStringLiteral("/tray_settings"));
    QSettings().clear();
    initXmpToolkit();
    ksRegisterLowerLibraries(outDir + QStringLiteral("/profiles"));
    KsTileCache::configure(int64_t(256) << 20, 524288);
    KsWorkPool::instance()->setThreadCount(3, false);
    KsApplication shell;
    KsStyleManager::instance()->applyToApplication();
    KsBrowserCache::instance()->open(outDir + QStringLiteral("/tray_appdata"));
    KsBrowserWorkPool pool;
    pool.start(2, false);
    // The shell gets a pointer to a local pool that is destroyed before the shell is, hence the
    // reset to null at the end.
    shell.setBrowserWorkPool(&pool);
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << writeJpeg(outDir + QStringLiteral("/inbox%1.jpg").arg(i + 1), i);
    bool ok = false;
    {
        KsMainWindow window;
        auto* editor = new KsEditorModule;
        window.addModule(editor);
        window.selectModule(editor);
        window.resize(1280, 800);
        window.move(0, 0);
        window.show();
        // Reads the store that was cleared above, so an earlier run cannot influence the layout.
        editor->restoreSettings();
        editor->openFiles(files);
        // Forty rounds of 50 ms give the page at least two seconds to load and paint. main never
        // enters app.exec(), so the editor's tick is called by hand in each round.
        for (int i = 0; i < 40; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(50);
            editor->tick();
        }
        ok = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                          outDir + QStringLiteral("/tray_inbox_xvfb.png")})
            == 0;
        // The inbox is emptied and the events this posts are delivered while the window still
        // exists.
        KsImageManager::instance()->clearInbox(false);
        QCoreApplication::sendPostedEvents();
    }
    // The window is gone by now, so the pool can stop; the cache is closed only after the pool has
    // been shut down.
    pool.shutdown();
    shell.setBrowserWorkPool(nullptr);
    KsBrowserCache::instance()->close();
    QSettings().clear();
    return ok ? 0 : 1;
}
