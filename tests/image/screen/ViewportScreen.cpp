// Shows a synthetic 6000 x 4000 image in a viewport's widget on the display
// it is given (Xvfb in the tests), with an ellipse guide, then a clip frame
// and a guide grid that the frame clips, once at fit zoom and once at
// 100 %, and captures the screen each time with ImageMagick's import.

#include "image/ViewportFixture.h"

#include "raster/KsEllipseOverlayItem.h"
#include "raster/KsGridOverlayItem.h"
#include "raster/KsOverlayClipRect.h"
#include "raster/KsTileCache.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>

namespace {

bool capture(KsViewport& view, ViewTestWidget& widget, const QString& path)
{
    view.paintRect(widget.rect(), 0);
    view.refresh();
    view.waitForIdle();
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(50);
    }
    return QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewport_screen OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    KsTileCache::configure(int64_t(256) << 20, 524288);
    bool ok = false;
    {
        KsWorkPool pool;
        pool.setThreadCount(3, false);
        ViewTestImage image(6000, 4000);
        KsViewport view(&pool);
        ViewTestWidget widget(&view);
        KsGridOverlayItem grid(KsRect(0, 0, 6000, 4000), 40);
        KsOverlayClipRect clip(KsRect(1000, 800, 5000, 3200));
        KsEllipseOverlayItem ellipse(KsRect(300, 200, 5700, 3800), QStringLiteral("vignetting guide"));
        for (KsOverlayItem* item : std::vector<KsOverlayItem*>{&grid, &clip, &ellipse})
            item->setRaster(image.source.get());
        ellipse.setPenWidth(2);
        widget.overlays = {&ellipse, &clip, &grid};
        widget.resize(800, 600);
        widget.move(20, 20);
        widget.show();
        if (QTest::qWaitForWindowExposed(&widget, 10000)) {
            view.setViewportRaster(image.viewport.get());
            view.setOrigin(KsPoint(0, 0));
            view.zoomToFit();
            ok = capture(view, widget, outDir + QStringLiteral("/viewport_fit_xvfb.png"));
            view.zoomActual();
            view.setOrigin(KsPoint(900, 700));
            ok = ok && capture(view, widget, outDir + QStringLiteral("/viewport_actual_xvfb.png"));
        }
        view.setViewportRaster(nullptr);
        pool.stop();
    }
    return ok ? 0 : 1;
}
