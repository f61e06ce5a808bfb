// Prefetching the 160-pixel thumbnails of a cold folder of 1,000
// camera-style JPEGs (3000 x 2000 with a 160 x 120 Exif thumbnail, made
// once here) through a work pool of 2 workers, against a single-threaded
// plain loop that reads each file's embedded thumbnail and decodes it to
// 160 pixels, in the same run.
#include "browser/CameraJpegFixture.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserPreviewRequest.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsBrowserWorkQueue.h"
#include "browser/KsCachedPreview.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>

namespace {

const int kFiles = 1000;

struct PrefetchFolder
{
    QTemporaryDir temp;
    QStringList paths;

    PrefetchFolder()
    {
        // Set before the cache opens, so that native user settings created later go under the
        // temporary directory on platforms that honour this path.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp.path() + "/settings");
        const QString images = temp.path() + "/images";
        QDir().mkpath(images);
        // The JPEG is encoded once and the same bytes are written 1,000 times, so the files differ
        // only in name and cost the same to decode.
        const QByteArray file =
            fixtureCameraJpeg(fixtureJpeg(fixturePhoto(3000, 2000)), fixtureExifSegment(fixtureJpeg(fixturePhoto(160, 120))));
        for (int i = 0; i < kFiles; ++i) {
            const QString path = images + QString("/DSC_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(file);
            paths << path;
        }
        initXmpToolkit();
        ksRegisterFileParsers();
        KsBrowserCache::instance()->open(temp.path() + "/appdata");
    }
};

// Builds the folder on the first call and keeps it until exit, so both benchmarks read the same
// files.
PrefetchFolder& folder()
{
    static PrefetchFolder f;
    return f;
}

void BM_PlainThumbnailLoop(benchmark::State& state)
{
    int found = 0;
    for (auto _ : state) {
        for (const QString& path : folder().paths) {
            KsMetadata metadata;
            metadata.load(path, 0);
            const QImage thumb = loadEmbeddedPreview(metadata, path, 160, KsColorProfile::adobeRGB());
            // Counting the non-null images also uses each result; the counter below reads 1000
            // when every file yields a thumbnail.
            found += thumb.isNull() ? 0 : 1;
        }
    }
    state.counters["found"] = found / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_PlainThumbnailLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrefetchColdFolderTwoWorkers(benchmark::State& state)
{
    KsBrowserWorkPool pool;
    KsBrowserWorkQueue queue;
    queue.attach(&pool);
    pool.start(2, false);
    int stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied while the timer is paused, so that no iteration finds the previews stored by the
        // one before.
        KsBrowserCache::instance()->clear();
        KsBrowserCache::instance()->initMemoryCaches();
        state.ResumeTiming();
        for (const QString& path : folder().paths) {
            auto* request = new KsBrowserPreviewRequest(path, -1);
            request->setWantedSize(160);
            request->setPass(KsBrowserPreviewRequest::Prefetch, false);
            queue.submit(request, 1, false);
        }
        // The requests finish on worker threads, so the timed part lasts until the queue reports
        // idle. Polling every 200 microseconds can add about one sleep to the result.
        while (!queue.isIdle())
            QThread::usleep(200);
        state.PauseTiming();
        KsCachedPreview record;
        // Reads the last file's record back, untimed: the counter is 1 if every iteration stored
        // it and 0.67 if one of three did not.
        stored += KsBrowserCache::instance()->readPreview(folder().paths.last(), 160, record) ? 1 : 0;
        // The timer has to be running when the loop ends, because the library pauses it itself
        // after the last iteration.
        state.ResumeTiming();
    }
    pool.shutdown();
    state.counters["stored"] = stored / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_PrefetchColdFolderTwoWorkers)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
