// Speed of the X-Trans engine: megapixels per second on a 24-megapixel
// mosaic (6000 x 4000, a reduced sample photo mirrored out) on 1, 2, 4
// and all physical cores, beside the whole run of LibRaw's X-Trans
// interpolation (dcraw_emu -q 3) on an X-Trans RAF of the same mosaic
// written with the tests' RAF fixture, when dcraw_emu is installed.

#include "DemosaicBenchUtil.h"
#include "core/KsProcessorInfo.h"
#include "core/KsReadWriteLock.h"
#include "pixel/KsXTransPattern.h"
#include "processing/raw/KsXTransEngine.h"
#include "processing/raw/LateralCATestUtil.h"
#include "formats/parsers/RafFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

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

// dcraw_emu's whole run (reading, -q 3 interpolation, writing the TIFF) on
// the 24-megapixel mosaic as a 14-bit X-Trans RAF.
void BM_DcrawEmuXTrans(benchmark::State& state)
{
    if (!haveDcrawEmu()) {
        state.SkipWithError("dcraw_emu missing");
        return;
    }
    static const Plane mosaic = xtransScene(6000, 4000);
    QTemporaryDir dir;
    RafFixture fixture;
    fixture.model = QStringLiteral("X-E3");
    fixture.width = mosaic->width;
    fixture.height = mosaic->height;
    fixture.xtrans = true;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            fixture.layout[r][c] = KsXTransPattern::colorOf(c, r, 0, 0);
    fixture.value = [](int r, int c) {
        return uint16_t(std::lround(std::min(std::max(mosaic->row(0, r)[c], 0.0f), 256.0f) * (16383.0f / 256.0f)));
    };
    const QString path = dir.filePath(QStringLiteral("xtrans24.raf"));
    if (!fixture.write(path)) {
        state.SkipWithError("RAF not written");
        return;
    }
    bool ran = true;
    for (auto _ : state) {
        QFile::remove(path + ".tiff");
        runDcrawAhd(path);
        ran = ran && QFile::exists(path + ".tiff");
    }
    if (!ran)
        state.SkipWithError("dcraw_emu wrote no TIFF");
    state.counters["MP/s"] = benchmark::Counter(24.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DcrawEmuXTrans)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
