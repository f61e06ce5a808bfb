// Pictures of the histogram panel in each of its modes over one
// photograph, and of the distortion guide lines over the image, for a
// person to look at. Run under Xvfb: editor_tools_screen <photo> <out dir>.
#include "app/KsProcessSetup.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "core/KsWriteLocker.h"
#include "editor/KsDistortionTool.h"
#include "editor/KsHistogramBins.h"
#include "editor/KsHistogramTool.h"
#include "editor/KsRasterViewer.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewport.h"
#include "raster/KsLayer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Keeps timers, paints and posted events going for at least the given time, which a plain sleep
// would not. A pass ends early when nothing is pending, so the clock and not the number of passes
// decides when the loop ends.
void waitFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: editor_tools_screen <photo> <output folder>\n");
        return 2;
    }
    QTemporaryDir home;
    // Has to come before the application and any QSettings, because Qt takes the user's settings
    // folder from this variable. The run then keeps its settings in the temporary folder, which is
    // removed with home.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    KsProcessSettings settings;
    settings.scratchDir = home.path();
    settings.profilesDir = home.path();
    ksSetupProcess(settings);
    ksRegisterLowerLibraries(settings.profilesDir);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);

    KsHistogramTool histogram;
    histogram.drawable()->setFixedWidth(300);
    histogram.show();
    KsImageManager::instance()->openImage(KsImageProxy::forPath(QString::fromLocal8Bit(argv[1]), 0), nullptr);
    const KsImageRef image = KsImageManager::instance()->activeImage();
    // Success is judged by the active image, not by the call that opens the file.
    if (!image) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    for (int mode = 0; mode < KsHistogramBins::ModeCount; ++mode) {
        histogram.drawable()->modeAction(mode)->trigger();
        waitFor(1500);
        // The mode is padded to two digits, so mode 3 gives histogram_03.png and the pictures sort
        // in mode order.
        histogram.grab().save(QStringLiteral("%1/histogram_%2.png").arg(out).arg(mode, 2, 10, QLatin1Char('0')));
    }

    KsRasterViewer viewer;
    viewer.displayWidget()->setFixedSize(900, 600);
    viewer.show();
    viewer.setImage(image);
    viewer.viewport()->zoomToFit();
    waitFor(2500);
    // The tool works over the geometry stage, as its row sets it up.
    KsRaster* top = nullptr;
    {
        // The write lock ends with this block. Held across the waits below, it would keep readers
        // of the image out while the viewer is meant to draw.
        KsWriteLocker locker(image->lock());
        image->activeLayer()->activateRaster(QStringLiteral("KsCropRaster"), 1, nullptr, locker);
        top = image->activeLayer()->findRaster(QStringLiteral("KsCropRaster"));
    }
    waitFor(1500);
    KsDistortionTool tool;
    tool.setRaster(top);
    tool.addLine();
    tool.addLine();
    viewer.setTool(&tool);
    // Bends the second line only: its point 3 is read back and shifted, so a point at (200, 100)
    // would go to (200, 160). The first line stays as it was added, for comparison.
    tool.setViewPoint(1, 3, tool.lines()[1].viewPoints[3] + KsPointF(0.0f, 60.0f), false);
    waitFor(1000);
    viewer.grab().save(out + QStringLiteral("/distortion_lines.png"));
    // The tool is declared after the viewer and so is destroyed before it; detaching it keeps the
    // viewer from holding a pointer to a dead tool.
    viewer.setTool(nullptr);
    KsWorkPool::instance()->stop();
    return 0;
}
