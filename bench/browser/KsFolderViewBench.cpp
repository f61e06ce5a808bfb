// Filling the folder view: a folder of 1,000 camera-style JPEGs (3000 x
// 2000, 160 x 120 Exif thumbnails, four orientations, ratings 0 to 5) and
// 20 small DNGs with a 160 x 120 embedded preview, made once here, shown
// in a 1920 x 1080 offscreen grid at size 3 with a browser work pool of
// two workers. The fill time runs from setFolderPath until every visible
// cell has painted its thumbnail: cold (empty cache) and warm (records on
// disk, memory caches empty, as after a restart); the cold case also
// reports when the prefetch of the whole folder ended. The reference in
// the same run is a plain loop that reads the folder with readdir and
// then, for exactly the visible files, reads the embedded thumbnail with
// loadEmbeddedPreview and decodes it to 160 pixels. vipsthumbnail --size
// 160 over the same visible files runs when it is installed.
#include "browser/CameraJpegFixture.h"
#include "formats/imageio/DngFixture.h"

#include "app/KsApplication.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsThumbItem.h"
#include "browser/KsThumbLayout.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"
#include "color/KsColorManager.h"
#include "raster/KsTileCache.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <dirent.h>

#include <algorithm>
#include <memory>

namespace {

const int kJpegs = 1000;
const int kDngs = 20;
const QSize kCanvas(1920, 1080);
const int kSizeIndex = 3;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench_browser";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

struct ViewFolder
{
    QTemporaryDir temp;
    QString images;
    QString appData;
    QStringList paths;

    ViewFolder()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp.path() + "/settings");
        images = temp.path() + "/images";
        appData = temp.path() + "/appdata";
        QDir().mkpath(images);
        const QByteArray main = fixtureJpeg(fixturePhoto(3000, 2000));
        const QByteArray thumb = fixtureJpeg(fixturePhoto(160, 120));
        const int orientations[] = {1, 3, 6, 8};
        for (int i = 0; i < kJpegs; ++i) {
            const QByteArray segments = fixtureExifSegment(thumb, orientations[i % 4]) + fixtureXmpSegment(i % 6);
            write(QString("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), fixtureCameraJpeg(main, segments));
        }
        DngFixture dng;
        dng.width = 256;
        dng.height = 192;
        dng.rawInSubIfd = true;
        dng.previewWidth = 160;
        dng.previewHeight = 120;
        dng.previewValue = [](int row, int column, uint8_t rgb[3]) {
            rgb[0] = uint8_t(column);
            rgb[1] = uint8_t(row * 2);
            rgb[2] = 90;
        };
        dng.value = [](int row, int column, int) { return uint16_t(1000 + 20 * ((row + column) % 200)); };
        for (int i = 0; i < kDngs; ++i) {
            const QString path = images + QString("/IMG_%1.DNG").arg(kJpegs + i, 4, 10, QLatin1Char('0'));
            dng.write(path);
            paths << path;
        }
        initXmpToolkit();
        ksRegisterFileParsers();
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(256) << 20, 524288);
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(images + name);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        paths << images + name;
    }
};

ViewFolder& folder()
{
    static ViewFolder f;
    return f;
}

// The application object with a browser work pool of two workers, and the
// browser cache on the benchmark's folder.
struct ViewServices
{
    KsApplication app;
    KsBrowserWorkPool pool;

    ViewServices()
    {

        pool.start(2, false);
        app.setBrowserWorkPool(&pool);
        KsBrowserCache::instance()->close();
        KsBrowserCache::instance()->open(folder().appData);
    }
    ~ViewServices()
    {
        pool.shutdown();
        app.setBrowserWorkPool(nullptr);
        KsBrowserCache::instance()->close();
    }
};

std::unique_ptr<KsThumbLayout> makeView()
{
    auto view = std::make_unique<KsThumbLayout>(KsThumbLayoutBase::GridForm);
    view->setThumbSize(kSizeIndex);
    view->show();
    for (int round = 0; round < 3 && view->canvas()->size() != kCanvas; ++round) {
        view->resize(view->width() + kCanvas.width() - view->canvas()->width(),
                     view->height() + kCanvas.height() - view->canvas()->height());
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    return view;
}

int visibleCount(const KsThumbLayout& view)
{
    int n = 0;
    for (int i = 0; i < view.itemCount(); ++i)
        n += view.isItemVisible(i) ? 1 : 0;
    return n;
}

// The grid fills rows from the top, so the visible cells are the first
// ones; the test stops at the first cell out of view.
bool visibleCellsPainted(const KsThumbLayout& view)
{
    if (view.isListingPending() || view.itemCount() == 0)
        return false;
    for (int i = 0; i < view.itemCount() && view.isItemVisible(i); ++i) {
        if (view.itemAt(i)->imageRect().isEmpty())
            return false;
    }
    return true;
}

// Runs the event loop as the program would, sleeping until events come,
// with a 1 ms tick so that conditions no event announces are seen too.
void pumpUntil(const std::function<bool()>& done)
{
    QTimer tick;
    tick.start(1);
    QElapsedTimer guard;
    guard.start();
    while (!done() && guard.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void forgetMemoryCaches()
{
    KsBrowserCache* cache = KsBrowserCache::instance();
    const KsColorProfileRef profile = KsColorManager::instance()->displayProfile();
    for (const QString& path : qAsConst(folder().paths)) {
        cache->removeImage(path, profile);
        cache->removeMemoryProperties(path);
    }
}

struct FillTimes
{
    double fillMs = 0;
    double prefetchMs = 0;
    double listedMs = 0;
    int visible = 0;
};

FillTimes fillOnce()
{
    std::unique_ptr<KsThumbLayout> view = makeView();
    QElapsedTimer clock;
    clock.start();
    view->setFolderPath(folder().images);
    FillTimes times;
    pumpUntil([&] { return !view->isListingPending(); });
    times.listedMs = double(clock.nsecsElapsed()) / 1e6;
    pumpUntil([&] { return visibleCellsPainted(*view); });
    times.fillMs = double(clock.nsecsElapsed()) / 1e6;
    times.visible = visibleCount(*view);
    pumpUntil([&] { return view->workQueue()->isIdle(); });
    times.prefetchMs = double(clock.nsecsElapsed()) / 1e6;
    view->workQueue()->clear(true);
    return times;
}

void BM_FolderViewFill(benchmark::State& state, bool warm)
{
    ensureApplication();
    folder();
    ViewServices services;
    KsBrowserCache* cache = KsBrowserCache::instance();
    if (warm)
        fillOnce();
    FillTimes last;
    double prefetchTotal = 0;
    for (auto _ : state) {
        if (!warm)
            cache->clear();
        forgetMemoryCaches();
        last = fillOnce();
        prefetchTotal += last.prefetchMs;
        state.SetIterationTime(last.fillMs / 1e3);
    }
    state.counters["visible"] = last.visible;
    state.counters["listed_ms"] = last.listedMs;
    state.counters["files"] = kJpegs + kDngs;
    if (!warm)
        state.counters["prefetch_end_ms"] = prefetchTotal / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_FolderViewFill, cold, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_FolderViewFill, warm, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The file names of the folder by readdir, in name order as the view
// shows them.
QStringList readFolder(const QString& images)
{
    QStringList names;
    DIR* dir = opendir(QFile::encodeName(images).constData());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            names << QFile::decodeName(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return names;
}

// The number of cells a 1920 x 1080 grid at size 3 shows.
int visibleCells()
{
    static int n = [] {
        ViewServices services;
        std::unique_ptr<KsThumbLayout> view = makeView();
        view->setFolderPath(folder().images);
        pumpUntil([&] { return !view->isListingPending() && view->itemCount() > 0; });
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const int count = visibleCount(*view);
        view->workQueue()->clear(true);
        return count;
    }();
    return n;
}

void BM_FolderViewReferenceLoop(benchmark::State& state)
{
    ensureApplication();
    folder();
    const int visible = visibleCells();
    int found = 0;
    const KsColorProfileRef profile = KsColorProfile::adobeRGB();
    for (auto _ : state) {
        const QStringList names = readFolder(folder().images);
        for (int i = 0; i < std::min(visible, int(names.size())); ++i) {
            const QString path = folder().images + "/" + names[i];
            KsMetadata metadata;
            metadata.load(path, 0);
            found += loadEmbeddedPreview(metadata, path, 160, profile).isNull() ? 0 : 1;
        }
    }
    state.counters["visible"] = visible;
    state.counters["found"] = found / double(state.iterations());
}
BENCHMARK(BM_FolderViewReferenceLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VipsThumbnailVisible(benchmark::State& state)
{
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (vips.isEmpty()) {
        state.SkipWithError("vipsthumbnail is not installed (libvips-tools)");
        return;
    }
    ensureApplication();
    folder();
    const int visible = visibleCells();
    QTemporaryDir out;
    for (auto _ : state) {
        const QStringList names = readFolder(folder().images);
        QStringList arguments{QStringLiteral("--size"), QStringLiteral("160"), QStringLiteral("-o"),
                              out.path() + QStringLiteral("/%s.jpg")};
        for (int i = 0; i < std::min(visible, int(names.size())); ++i)
            arguments << folder().images + "/" + names[i];
        QProcess::execute(vips, arguments);
    }
    state.counters["visible"] = visible;
}
BENCHMARK(BM_VipsThumbnailVisible)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
