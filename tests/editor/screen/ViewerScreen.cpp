// Shows one editor pane with its header on the display it is given (Xvfb
// in the tests) over a JPEG opened through the image manager, at fit zoom
// and at 100 %, and captures the screen each time with ImageMagick's
// import. The JPEG is the one named after the output folder, or a
// 3000 x 2000 one written into that folder.

#include "app/KsProcessSetup.h"
#include "core/KsWorkPool.h"
#include "editor/KsRasterViewer.h"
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

// Red runs from 0 at the left edge to 255 at x = 2999 and green likewise from top to bottom, while
// blue alternates between 40 and 200 in squares of 100 pixels. A capture therefore shows both
// which part of the image is visible and at what scale.
QString writeJpeg(const QString& file)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x * 255) / 2999, (y * 255) / 1999, ((x / 100 + y / 100) % 2) * 160 + 40);
    }
    image.save(file, "JPEG", 90);
    return file;
}

// The shot is of the root window, so it holds whatever is on the display, not just the pane. The
// result is true only if import ran and exited with 0.
bool capture(KsRasterViewer& viewer, const QString& path)
{
    viewer.viewport()->waitForIdle();
    // Handling events can start new rendering, so each of the 20 rounds waits for the viewport
    // again. Together they take at least one second.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(50);
        viewer.viewport()->waitForIdle();
    }
    return QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewer_screen OUTDIR [JPEG]\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    // The names, format and path come before the set-up calls and the viewer, so that default
    // QSettings objects made from there on use INI files under OUTDIR.
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(QStringLiteral("SorvaneViewerScreen"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, outDir + QStringLiteral("/settings"));
    initXmpToolkit();
    ksRegisterLowerLibraries(outDir + QStringLiteral("/profiles"));
    KsTileCache::configure(int64_t(256) << 20, 524288);
    KsWorkPool::instance()->setThreadCount(3, false);
    const QString file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : writeJpeg(outDir + QStringLiteral("/pane.jpg"));
    bool ok = false;
    {
        // Success is judged by whether an active image exists afterwards.
        KsImageManager::instance()->openImage(KsImageProxy::forPath(file, 0), nullptr);
        KsImageRef image = KsImageManager::instance()->activeImage();
        if (!image) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
            return 1;
        }
        // Declared after the image reference, the viewer is destroyed before it, and both go
        // before the application object.
        KsRasterViewer viewer;
        viewer.resize(1000, 700);
        viewer.move(0, 0);
        viewer.setHeaderVisible(true);
        viewer.show();
        viewer.setActive(true);
        viewer.setImage(image);
        ok = capture(viewer, outDir + QStringLiteral("/viewer_fit_xvfb.png"));
        viewer.zoomActual();
        // The capture stands left of && so that the second shot is taken even when the first one
        // failed.
        ok = capture(viewer, outDir + QStringLiteral("/viewer_actual_xvfb.png")) && ok;
        // The viewer lets go of the image before the manager removes it.
        viewer.setImage(KsImageRef());
        KsImageManager::instance()->removeImage(image);
    }
    return ok ? 0 : 1;
}
