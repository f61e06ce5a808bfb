// The editor pane over a cached 3840 x 2160 view of a 6000 x 4000 JPEG at
// 100 %: one scroll step (the back buffer shifted by 64 pixels each way and
// the two exposed strips redrawn) beside a full redraw of the same view,
// both from tiles already in the cache; and the image chooser's rebuild
// with 16 open images that have their previews.

#include "app/KsProcessSetup.h"
#include "core/KsWorkPool.h"
#include "editor/KsImageChooser.h"
#include "editor/KsRasterViewer.h"
#include "image/KsImageManager.h"
#include "image/KsImageProxy.h"
#include "image/KsViewport.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPresetDatabase.h"
#include "raster/KsTileCache.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void setUpProcess()
{
    static bool done = [] {
        static int argc = 1;
        static char name[] = "bench_editor";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder().filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder().filePath(QStringLiteral("data"))));
        new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("SorvaneBench"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder().filePath(QStringLiteral("settings")));
        initXmpToolkit();
        ksRegisterLowerLibraries(folder().filePath(QStringLiteral("profiles")));
        KsPresetDatabase::setUserFolder(folder().filePath(QStringLiteral("user")));
        KsPresetDatabase::setBuiltinFolder(folder().filePath(QStringLiteral("builtin")));
        KsTileCache::configure(int64_t(1536) << 20, 524288);
        KsWorkPool::instance()->setThreadCount(3, false);
        return true;
    }();
    (void)done;
}

QString writeJpeg(const QString& name, int width, int height)
{
    const QString file = folder().filePath(name);
    if (!QFile::exists(file)) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = qRgb((x / 8) & 255, (y / 8) & 255, ((x + y) / 16) & 255);
        }
        image.save(file, "JPEG", 85);
    }
    return file;
}

KsImageRef open(const QString& file)
{
    KsImageManager::instance()->openImage(KsImageProxy::forPath(file, 0), nullptr);
    return KsImageManager::instance()->activeImage();
}

void closeAll()
{
    KsImageManager* manager = KsImageManager::instance();
    while (manager->imageCount() > 0)
        manager->removeImage(manager->image(0));
    QCoreApplication::sendPostedEvents();
}

// Renders the view at both origins of the step, so that every tile the
// step shows is in the cache.
struct CachedView
{
    std::unique_ptr<KsRasterViewer> viewer;
    KsImageRef image;

    CachedView()
    {
        setUpProcess();
        image = open(writeJpeg(QStringLiteral("view.jpg"), 6000, 4000));
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(3840, 2160);
        viewer->show();
        viewer->setActive(true);
        viewer->setImage(image);
        QCoreApplication::processEvents();
        viewer->setZoomAndOrigin(1.0f, KsPoint(0, 0));
        for (const KsPoint& origin : {KsPoint(64, 64), KsPoint(0, 0)}) {
            viewer->scrollTo(origin);
            viewer->viewport()->waitForIdle();
            QCoreApplication::processEvents();
        }
    }
    ~CachedView()
    {
        viewer.reset();
        image = KsImageRef();
        closeAll();
    }
};

void BM_ScrollStep(benchmark::State& state)
{
    CachedView view;
    bool there = false;
    for (auto _ : state) {
        there = !there;
        view.viewer->scrollTo(there ? KsPoint(64, 64) : KsPoint(0, 0));
    }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FullRedraw(benchmark::State& state)
{
    CachedView view;
    KsViewport* viewport = view.viewer->viewport();
    const QRect whole(0, 0, 3840, 2160);
    for (auto _ : state)
        viewport->paintRect(whole, 0);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ChooserWith16Images(benchmark::State& state)
{
    setUpProcess();
    for (int i = 0; i < 16; ++i) {
        const KsImageRef image = open(writeJpeg(QStringLiteral("open%1.jpg").arg(i), 1600, 1200));
        image->updateThumbnail();
    }
    KsImageChooser chooser;
    for (auto _ : state)
        emit chooser.aboutToShow();
    state.counters["entries"] = double(chooser.actions().size());
    closeAll();
}
BENCHMARK(BM_ChooserWith16Images)->Unit(benchmark::kMillisecond);

} // namespace
