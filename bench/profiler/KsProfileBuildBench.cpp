// The profile build of the profiler dialog on the tests' synthesized
// ColorChecker shot at 6000 x 4000 (a mosaic DNG with a known camera
// matrix and noise): "Build profile" in sensor mode, each run replacing the
// previous run's data, so every run measures the chart, fits the sensor
// profile and builds the noise profile over the patches. The counter
// peak_rss_mb is the process's peak resident size after the runs (file
// writing and opening included).

#include "app/KsProcessSetup.h"
#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "editor/KsRasterViewer.h"
#include "image/document/KsImage.h"
#include "numerics/KsXmpToolkit.h"
#include "profiler/KsProfilerDialog.h"
#include "raster/KsLayer.h"
#include "raster/KsTileCache.h"
#include "widgets/KsPushButton.h"

#include "formats/imageio/DngFixture.h"
#include "profiler/SyntheticChartShot.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <memory>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

QApplication* benchApp()
{
    static int argc = 1;
    static char name[] = "bench_profiler";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = folder().path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(var, QFile::encodeName(dir));
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ardenfield"));
        QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder().filePath(QStringLiteral("settings")));
        initXmpToolkit();
        ksRegisterLowerLibraries(folder().filePath(QStringLiteral("profiles")));
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(1024) << 20, 524288);
        KsWorkPool::instance()->setThreadCount(KsWorkPool::defaultThreadCount(), false);
        return created;
    }();
    return app;
}

void BM_ProfileBuild24MP(benchmark::State& state)
{
    benchApp();
    const QString charts = folder().filePath(QStringLiteral("charts"));
    QDir().mkpath(charts);
    QFile chart(charts + QStringLiteral("/colorchecker.chartdef"));
    if (!chart.open(QIODevice::WriteOnly)) {
        state.SkipWithError("chart not written");
        return;
    }
    chart.write(colorCheckerChartText(QStringLiteral("ColorChecker 24")).toUtf8());
    chart.close();
    KsProfilerDialog::setChartDirectory(charts);
    const QString file = folder().filePath(QStringLiteral("chart24.dng"));
    {
        // The tests' 1200 x 800 shot scaled up five times.
        SyntheticChartShot shot;
        shot.width = kWidth;
        shot.height = kHeight;
        for (KsPointF& corner : shot.corners)
            corner = KsPointF(corner.x * 5.0f, corner.y * 5.0f);
        shot.storeCorners();
        if (!shot.fixture().write(file)) {
            state.SkipWithError("shot not written");
            return;
        }
    }
    KsImageRef image(new KsImage);
    image->openFile(file, -1, nullptr, nullptr);
    KsRaster* base = nullptr;
    {
        KsReadLocker locker(image->lock());
        base = image->activeLayer()->baseRaster();
    }
    // Every question is answered with its first button.
    KsDialog::setModalAnswer([](QDialog* d) {
        d->done(KsDialog::Yes);
        return int(KsDialog::Yes);
    });
    {
        auto viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(1600, 1000);
        viewer->show();
        viewer->setImage(image);
        KsProfilerDialog dialog;
        dialog.profileSensor(nullptr, image.get(), base, viewer.get());
        for (auto _ : state) {
            dialog.buildButton()->click();
            if (!dialog.isBuilt()) {
                state.SkipWithError("the build failed");
                break;
            }
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
        dialog.cancelButtonClicked();
    }
    KsDialog::setModalAnswer(nullptr);
    KsProfilerDialog::setChartDirectory(QString());
    image = KsImageRef();
}

} // namespace

BENCHMARK(BM_ProfileBuild24MP)->Unit(benchmark::kMillisecond)->Iterations(3);
