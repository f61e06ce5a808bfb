// Speed of the X-Trans engine: megapixels per second on a 24-megapixel
// mosaic (6000 x 4000, a reduced sample photo mirrored out) on 1, 2, 4
// and all physical cores.

#include "DemosaicBenchUtil.h"
#include "core/KsProcessorInfo.h"
#include "core/KsReadWriteLock.h"
#include "pixel/KsXTransPattern.h"
#include "processing/raw/KsXTransEngine.h"
#include "processing/raw/LateralCATestUtil.h"

#include <benchmark/benchmark.h>

using namespace demosaicbench;

namespace
{

Plane xtransScene(int w, int h)
{
    const Plane photo =
        linearOf(reduce(loadPhoto(QStringLiteral(SORVANE_SAMPLES_DIR "/jpeg/Nikon_E995_DSCN1325.jpg"))));
    Plane out = KsPlanarData::create(1, w, h);
    auto mirror = [](int i, int n) {
        i %= 2 * n;
        return i < n ? i : 2 * n - 1 - i;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out->row(0, y)[x] = photo->row(KsXTransPattern::colorOf(x, y, 0, 0), mirror(y, photo->height))[mirror(
                x, photo->width)];
    return out;
}

void BM_XTransEngine(benchmark::State& state)
{
    static const Plane mosaic = xtransScene(6000, 4000);
    uint32_t cores = 1, logical = 1;
    ksCountProcessors(cores, logical);
    const int workers = state.range(0) > 0 ? int(state.range(0)) : int(cores);
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    catest::PlanesRaster source(lock.get(), mosaic);
    Plane out = KsPlanarData::create(3, mosaic->width, mosaic->height);
    catest::PlanesRaster destination(lock.get(), out);
    KsXTransEngine engine;
    engine.setWorkerCount(workers);
    for (auto _ : state)
        engine.run(source, destination, nullptr);
    state.counters["workers"] = workers;
    state.counters["MP/s"] = benchmark::Counter(24.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_XTransEngine)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
