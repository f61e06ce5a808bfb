// Shows the editor page in a main window on the display it is given (Xvfb
// in the tests) with four JPEGs opened through the image manager and the
// viewer grid set to 2 x 2, and captures the screen with ImageMagick's
// import. The JPEGs are the ones named after the output folder, or four
// written into that folder.

#include "app/KsMainWindow.h"
#include "app/KsProcessSetup.h"
#include "browser/KsFolderCache.h"
#include "core/KsWorkPool.h"
#include "editor/KsEditorModule.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewport.h"
#include "numerics/KsXmpToolkit.h"
#include "raster/KsTileCache.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <cstdio>

namespace {

QString writeJpeg(const QString& file, int variant)
{
    QImage image(2400, 1600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int checker = ((x / 120 + y / 120 + variant) % 2) * 120 + 40;
            const int a = (x * 255) / 2399;
            const int b = (y * 255) / 1599;
            row[x] = variant % 2 ? qRgb(b, checker, a) : qRgb(a, b, checker);
        }
    }
    image.save(file, "JPEG", 90);
    return file;
}

void settle(KsViewerGrid* grid)
{
    for (int i = 0; i < 30; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(50);
        for (KsRasterViewer* viewer : grid->viewers())
            viewer->viewport()->waitForIdle();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The folder strip's listing threads and the work pool's threads stop
    // when main returns, before the application object and the statics go.
    struct StopThreads
    {
        ~StopThreads()
        {
            KsFolderCache::destroyInstance();
            KsWorkPool::instance()->stop();
        }
    } stopThreads;
    if (argc < 2) {
        std::fprintf(stderr, "usage: grid_screen OUTDIR [JPEG...]\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(QStringLiteral("SorvaneGridScreen"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, outDir + QStringLiteral("/settings"));
    initXmpToolkit();
    ksRegisterLowerLibraries(outDir + QStringLiteral("/profiles"));
    KsTileCache::configure(int64_t(256) << 20, 524288);
    KsWorkPool::instance()->setThreadCount(3, false);
    QStringList files;
    for (int i = 2; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);
    for (int i = int(files.size()); i < 4; ++i)
        files << writeJpeg(outDir + QStringLiteral("/pane%1.jpg").arg(i + 1), i);
    bool ok = false;
    {
        KsMainWindow window;
        auto* editor = new KsEditorModule;
        window.addModule(editor);
        window.selectModule(editor);
        window.resize(1280, 800);
        window.move(0, 0);
        window.show();
        for (const QString& file : files) {
            KsImageManager::instance()->openImage(KsImageProxy::forPath(file, 0), nullptr);
            if (!KsImageManager::instance()->activeImage()) {
                std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
                return 1;
            }
        }
        editor->viewerGrid()->setLayout(2, 2);
        settle(editor->viewerGrid());
        ok = QProcess::execute(QStringLiteral("import"),
                               {QStringLiteral("-window"), QStringLiteral("root"), outDir + QStringLiteral("/grid_2x2_xvfb.png")})
            == 0;
        while (KsImageManager::instance()->imageCount() > 0)
            KsImageManager::instance()->removeImage(KsImageManager::instance()->image(0));
        QCoreApplication::sendPostedEvents();
    }
    return ok ? 0 : 1;
}
