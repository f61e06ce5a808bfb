// The demosaic stage on a 24-megapixel mosaic DNG (6000 x 4000, written
// with the tests' DNG fixture and opened through the raw open path):
// - level 0, every tile through the stage on all work-pool threads, beside
//   the Bayer engine called directly on the same tiles with the same
//   margins in a plain loop on as many threads;
// - a level-2 view at quality 1 through the stage, beside a plain
//   ksRawPlanesToChunky loop over the same raw level;
// - LibRaw's AHD (dcraw_emu -q 3 -4 -T) on the same file.

#include "core/KsReadLocker.h"
#include "core/KsWorkPool.h"
#include "core/KsWorkQueue.h"
#include "core/KsWorkRequestBody.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageIORegistration.h"
#include "formats/imageio/KsRawReader.h"
#include "formats/metadata/KsMetadata.h"
#include "pixel/KsBufferOps.h"
#include "processing/raw/KsRGGBEngine2.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsRawRaster.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsImageCore.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include "formats/imageio/DngFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

const int kWidth = 6000, kHeight = 4000;

// Writes the mosaic file, opens it and keeps the demosaic stage for all benchmarks. Members are
// destroyed in reverse order, so dir comes first: the temporary directory, and the file in it,
// goes only after the converter and the image have been released.
struct BenchImage
{
    QTemporaryDir dir;
    QString path;
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsMetadata record;
    KsRefPtr<KsRGGBConverter> converter;

    BenchImage()
    {
        // QCoreApplication holds on to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "bench_processing_stages";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(1) << 30, 524288);
        // Both registrations come ahead of openRaw(), which needs the reader and the stage types
        // in place.
        ksRegisterImageIO();
        ksRegisterStageRasters();
        DngFixture fixture;
        fixture.width = kWidth;
        fixture.height = kHeight;
        // A smooth shading with a checkerboard over it: sites whose row and column have the same
        // parity get 0.6, the others 0.4. At (0, 0) this is 512 + 15000 * 0.5 * 0.6 + 0 = 5012.
        // The largest possible value is 512 + 7200 + 96 = 7808, so the cast to 16 bits cannot
        // overflow.
        fixture.value = [](int r, int c, int) {
            const float shade = 0.5f + 0.3f * std::sin(0.004f * float(c)) * std::cos(0.003f * float(r));
            const float colour = (r % 2 == 0) == (c % 2 == 0) ? 0.6f : 0.4f;
            return uint16_t(512 + 15000.0f * shade * colour + float((r * 7 + c * 13) % 97));
        };
        path = dir.filePath(QStringLiteral("mosaic24.dng"));
        fixture.write(path);
        KsWriteLocker lock(image->lock());
        KsRefPtr<KsRaster> opened = KsRawReader::openRaw(path, 0, image.get(), record, nullptr, lock);
        // The stage and loop benchmarks rely on the open path returning the demosaic stage itself
        // as its top raster; for another type the cast gives null.
        converter = KsRefPtr<KsRGGBConverter>(qobject_cast<KsRGGBConverter*>(opened.get()));
    }
};

// A static object and not a leaked pointer, so that its destructor runs at exit and removes the
// temporary directory with the large file.
BenchImage& benchImage()
{
    static BenchImage image;
    return image;
}

// Goes row by row and cuts the last tile of a row or column to the level's size. With tiles 256
// wide, a width of 6000 ends in a tile from 5888 to 6000. The tile size is the same for each
// level.
std::vector<KsRect> tilesOf(const KsRaster& raster, int level)
{
    std::vector<KsRect> tiles;
    const int w = raster.levelWidth(level), h = raster.levelHeight(level);
    for (int y = 0; y < h; y += raster.tileHeight())
        for (int x = 0; x < w; x += raster.tileWidth())
            tiles.push_back(KsRect(x, y, std::min(w, x + raster.tileWidth()), std::min(h, y + raster.tileHeight())));
    return tiles;
}

// Wraps one tile as a queue request. Equality and hash rest on the id alone, so two requests with
// the same id would count as the same work whatever their tiles. The counter is borrowed and must
// outlive the request.
class TileRequest : public KsWorkRequestBody
{
public:
    TileRequest(uint32_t id, const std::function<void()>& work, std::atomic<int>* done)
        : m_id(id), m_work(work), m_done(done)
    {
    }
    bool equals(const KsWorkRequestBody& other) const override
    {
        // The cast is unchecked: it holds because runStage() puts nothing but TileRequest objects
        // into its queue.
        return static_cast<const TileRequest&>(other).m_id == m_id;
    }
    uint32_t hash() const override { return m_id; }
    bool execute() override
    {
        m_work();
        // Counted only after the work is done. The release pairs with the acquire load in
        // runStage(), so a thread that sees the full count also sees what the tiles wrote.
        m_done->fetch_add(1, std::memory_order_release);
        return true;
    }

private:
    const uint32_t m_id;
    // A copy, because the constructor is handed a temporary that is gone once submit() returns.
    std::function<void()> m_work;
    std::atomic<int>* m_done;
};

// Every tile of a level through the stage on all pool threads.
void runStage(benchmark::State& state, int level, int quality)
{
    BenchImage& bench = benchImage();
    KsRGGBConverter& converter = *bench.converter;
    const std::vector<KsRect> tiles = tilesOf(converter, level);
    // Pool and queue are set up once per run, outside the loop, so starting the threads is not
    // timed, in contrast to runLoop().
    KsWorkPool pool;
    const int threads = KsWorkPool::defaultThreadCount();
    pool.setThreadCount(threads, false);
    KsWorkQueue queue(QStringLiteral("Demosaic tiles"));
    pool.addQueue(&queue);
    std::atomic<int> done{0};
    // Rises across iterations and is never reset, so no request equals an earlier one.
    uint32_t id = 0;
    for (auto _ : state) {
        // Safe to reset only because the previous iteration has waited for all its requests.
        done = 0;
        for (const KsRect& rect : tiles)
            queue.submit(KsWorkRequestBase(new TileRequest(++id,
                                                           [&, rect] {
                                                               // Runs on a pool thread, with the read lock taken
                                                               // per tile. rect is captured by value because the
                                                               // submitting loop has moved on by then; the rest is
                                                               // captured by reference and stays valid until the
                                                               // waits below are over.
                                                               KsReadLocker lock(bench.image->lock());
                                                               KsRefPtr<KsChunkyData> out = KsChunkyData::create(
                                                                   rect.width(), rect.height());
                                                               KsCalcStatus status;
                                                               status.requiredQuality = quality;
                                                               converter.calcRectContents(level, rect, out, status,
                                                                                          lock);
                                                               benchmark::DoNotOptimize(out->data);
                                                           },
                                                           &done)));
        // Spins until the last tile has been counted, yielding the processor in between.
        while (done.load(std::memory_order_acquire) < int(tiles.size()))
            std::this_thread::yield();
        // The counter rises inside execute(), so a request may still be on its way out when the
        // count is full; this waits for the queue itself to finish.
        queue.waitForIdle();
    }
    state.counters["threads"] = threads;
    state.counters["tiles"] = double(tiles.size());
    // The pool holds a pointer to the queue, and the queue, declared later, is destroyed first. It
    // therefore has to be emptied and taken out of the pool before the function ends.
    queue.cancelAll(true);
    queue.waitForIdle();
    pool.removeQueue(&queue);
}

// The same tiles in a plain loop on as many threads.
void runLoop(benchmark::State& state, int level, const std::function<void(const KsRect&, KsReadLocker&)>& work)
{
    BenchImage& bench = benchImage();
    const std::vector<KsRect> tiles = tilesOf(*bench.converter, level);
    const int threads = KsWorkPool::defaultThreadCount();
    for (auto _ : state) {
        // The threads share this counter, and each next++ hands out an index once, so no tile is
        // done twice and faster threads take more. Each thread stops at its first index past the
        // end.
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                // One read lock per thread for all its tiles, where runStage() takes one per tile.
                KsReadLocker lock(bench.image->lock());
                for (size_t i = next++; i < tiles.size(); i = next++)
                    work(tiles[i], lock);
            });
        // Joined before workers goes out of scope, as destroying a joinable thread ends the
        // program. Starting and joining the threads are part of the measured time.
        for (std::thread& w : workers)
            w.join();
    }
    state.counters["threads"] = threads;
}

void BM_StageLevel0(benchmark::State& state) { runStage(state, 0, 3); }

void BM_EngineLoopLevel0(benchmark::State& state)
{
    KsRGGBConverter& converter = *benchImage().converter;
    KsRawRaster& raw = *converter.rawRaster();
    // Clip levels and matrix are read once, before the threads start, and are only read by them.
    // The engine takes the first three of the four levels.
    float clip[4];
    converter.clipLevels(clip);
    const KsMatrix matrix = converter.colorMatrix();
    runLoop(state, 0, [&](const KsRect& rect, KsReadLocker& lock) {
        // One engine per tile, local to the call, so the threads share no engine state.
        KsRGGBEngine2 engine;
        engine.init(raw.rawInfo());
        engine.setMatrix(matrix);
        engine.setMode(1);
        engine.setClipLevels(clip[0], clip[1], clip[2]);
        // The engine says how much raw data it needs for the tile, and the planes are fetched for
        // that rectangle instead of the tile's own.
        const KsRect source = engine.sourceRect(rect, nullptr);
        const KsRefPtr<KsPlanarData> planes = raw.calcRawPlanes(source, nullptr, lock);
        const KsRefPtr<KsPlanarData> rgb = engine.demosaic(planes);
        benchmark::DoNotOptimize(rgb->data);
    });
}

void BM_StageLevel2Quick(benchmark::State& state) { runStage(state, 2, 1); }

void BM_RawPlanesToChunkyLoopLevel2(benchmark::State& state)
{
    KsRawRaster& raw = *benchImage().converter->rawRaster();
    runLoop(state, 2, [&](const KsRect& rect, KsReadLocker& lock) {
        KsRectContents contents;
        // The tiles come from level 2 of the converter, but the raw raster is asked for level 1
        // with the same rectangle, unscaled: its planes are counted one level lower.
        contents.level = 1;
        contents.rect = rect;
        contents.edgeMode = 1;
        KsCalcStatus status;
        const KsRefPtr<KsPlanarData> planes = raw.calcRawPlanes(contents, status, lock, nullptr);
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        ksRawPlanesToChunky(planes, out);
        benchmark::DoNotOptimize(out->data);
    });
}

void BM_DcrawEmuAHD(benchmark::State& state)
{
    const QString path = benchImage().path;
    // Probes for the tool first, so that a missing program is reported as skipped and not timed as
    // a very fast run.
    if (std::system("command -v dcraw_emu >/dev/null 2>&1") != 0) {
        state.SkipWithError("dcraw_emu is not installed");
        return;
    }
    // The quotes keep a path with spaces in one piece. The TIFF is written next to the input, so
    // it disappears with the temporary directory. Process start, file reading and writing are all
    // in the time.
    const QByteArray cmd = "dcraw_emu -q 3 -4 -T '" + path.toLocal8Bit() + "' >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.constData()) != 0) {
            state.SkipWithError("dcraw_emu failed");
            return;
        }
}

// Real time is needed because the work runs on other threads, or in a child process for dcraw_emu,
// and the main thread's CPU time would miss it. The iteration counts are fixed to bound the
// running time.
BENCHMARK(BM_StageLevel0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EngineLoopLevel0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StageLevel2Quick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RawPlanesToChunkyLoopLevel2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DcrawEmuAHD)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
