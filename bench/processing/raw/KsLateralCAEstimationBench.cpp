// Lateral CA measurement and raster-form correction of a 24-megapixel
// image (6000 x 4000, red enlarged by 0.2 percent, blue shrunk by 0.1
// percent), in megapixels per second, and the gradient row kernels in
// their vector and scalar forms on rows of 6000 floats.

#include "core/KsReadLocker.h"
#include "core/KsReadWriteLock.h"
#include "pixel/KsGradientKernels.h"
#include "pixel/KsPixelRaster.h"
#include "pixel/KsPlanarData.h"
#include "processing/raw/KsLateralCACorrection.h"
#include "processing/raw/KsLateralCAEstimation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Two sets of concentric rings around different centres give edges in many directions. tanh
// flattens the sine into bands with steep flanks, and the values stay between about 41 and 215.
float rings(float x, float y)
{
    const float d1 = std::hypot(x - 2000.0f, y - 1500.0f);
    const float d2 = std::hypot(x - 4300.0f, y - 2700.0f);
    return 128.0f + 50.0f * std::tanh(2.0f * std::sin(0.09f * d1)) + 40.0f * std::tanh(2.0f * std::sin(0.07f * d2));
}

// Each colour samples the pattern at its distance from the centre divided by its scale. At the
// right edge, 2999.5 from the centre, red reads the pattern at about 2993.5, so its detail sits
// some 6 pixels further out there; blue's sits about 3 further in.
Plane makeImage()
{
    Plane b = KsPlanarData::create(4, kWidth, kHeight);
    const float cx = (kWidth - 1) * 0.5f, cy = (kHeight - 1) * 0.5f;
    const float scales[3] = {1.002f, 1.0f, 0.999f};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            for (int p = 0; p < 3; ++p)
                b->row(p, y)[x] = rings(cx + (float(x) - cx) / scales[p], cy + (float(y) - cy) / scales[p]);
            b->row(3, y)[x] = 256.0f;
        }
    return b;
}

// Serves planes held in memory through the raster interface, so that the measurement and the
// correction run without any file access. It shares the planes it is given and doesn't copy them.
class PlanesRaster : public KsPixelRaster
{
public:
    PlanesRaster(KsReadWriteLock* lock, const Plane& planes) : KsPixelRaster(lock), data(planes) {}
    int32_t planes(const KsReadLocker&) const override { return data->planes; }
    int32_t width(const KsReadLocker&) const override { return data->width; }
    int32_t height(const KsReadLocker&) const override { return data->height; }
    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& d, const KsReadLocker&) const override
    {
        // Just the part of the request inside the image is copied; the rest of d keeps what it
        // held. Row and column 0 of d stand for the request's top left, so a request starting at x
        // = -10 is filled from column 10 on.
        const KsRect in = KsRect::intersected(request.rect, KsRect(0, 0, data->width, data->height));
        for (int32_t p = 0; p < std::min(d->planes, data->planes); ++p)
            for (int32_t y = in.top; y < in.bottom; ++y)
                std::copy(data->row(p, y) + in.left, data->row(p, y) + in.right,
                          d->row(p, y - request.rect.top) + (in.left - request.rect.left));
    }
    void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& s, const KsReadLocker&) override
    {
        // The mirror of getPixelsImpl with the same clipping: samples of s that fall outside the
        // image are dropped.
        const KsRect in = KsRect::intersected(request.rect, KsRect(0, 0, data->width, data->height));
        for (int32_t p = 0; p < std::min(s->planes, data->planes); ++p)
            for (int32_t y = in.top; y < in.bottom; ++y)
                std::copy(s->row(p, y - request.rect.top) + (in.left - request.rect.left),
                          s->row(p, y - request.rect.top) + (in.right - request.rect.left), data->row(p, y) + in.left);
    }
    Plane data;
};

const Plane& image()
{
    // Built once and shared by both image benchmarks. The correction writes to a raster with
    // planes of its own, so the source stays as it was.
    static const Plane planes = makeImage();
    return planes;
}

void setMegapixels(benchmark::State& state)
{
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_MeasureLateralCA(benchmark::State& state)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    PlanesRaster raster(lock.get(), image());
    // Raster calls take a locker as an argument. This one is held through the whole loop, so
    // locking isn't part of each iteration.
    KsReadLocker locker(lock);
    for (auto _ : state) {
        // Declared inside the loop, so each measurement starts with empty feature lists.
        KsLateralCAFeatures red, blue;
        ksMeasureLateralCAFromPixels(raster, red, blue, locker);
        benchmark::DoNotOptimize(red.size());
    }
    setMegapixels(state);
}
// The rate is based on wall-clock time, which also covers work done on other threads.
BENCHMARK(BM_MeasureLateralCA)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CorrectLateralCARaster(benchmark::State& state)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    PlanesRaster source(lock.get(), image());
    // The output planes are allocated here, outside the timed loop, and overwritten by each
    // iteration.
    PlanesRaster destination(lock.get(), KsPlanarData::create(4, kWidth, kHeight));
    KsReadLocker locker(lock);
    for (auto _ : state)
        ksCorrectLateralCA(source, destination, locker, nullptr);
    setMegapixels(state);
}
BENCHMARK(BM_CorrectLateralCARaster)->Unit(benchmark::kMillisecond)->UseRealTime();

// The row kernels: state.range(0) 0 vector, 1 scalar.
constexpr int kRow = 6000;

struct Rows
{
    std::vector<float> a, b, c, out;
    Rows() : a(kRow), b(kRow), c(kRow), out(kRow)
    {
        // A fixed seed gives the vector and scalar forms the same input on each run.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(0.0f, 256.0f);
        for (int i = 0; i < kRow; ++i) {
            a[size_t(i)] = d(rng);
            b[size_t(i)] = d(rng);
            c[size_t(i)] = d(rng);
        }
    }
};

// Times one kernel in the form the argument selects. run receives true for the vector form and the
// shared rows, and must leave its result in out.
template <typename Run>
void rowBench(benchmark::State& state, Run run)
{
    Rows r;
    for (auto _ : state) {
        run(state.range(0) == 0, r);
        // Together with the clobber below, this makes the compiler treat the output as read, so it
        // can't drop the kernel's writes.
        benchmark::DoNotOptimize(r.out.data());
        benchmark::ClobberMemory();
    }
    // Counts output floats, 6000 per iteration, so the reported rate is floats per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kRow);
    state.SetLabel(state.range(0) == 0 ? "vector" : "scalar");
}

// This kernel reads a single row, while the rows variant below reads three neighbouring rows.
void BM_SmoothRow3(benchmark::State& state)
{
    rowBench(state, [](bool v, Rows& r) {
        v ? ksSmoothRow3Vector(r.a.data(), r.out.data(), kRow) : ksSmoothRow3Scalar(r.a.data(), r.out.data(), kRow);
    });
}
void BM_SmoothRows3(benchmark::State& state)
{
    rowBench(state, [](bool v, Rows& r) {
        v ? ksSmoothRows3Vector(r.a.data(), r.b.data(), r.c.data(), r.out.data(), kRow)
          : ksSmoothRows3Scalar(r.a.data(), r.b.data(), r.c.data(), r.out.data(), kRow);
    });
}
void BM_DiffRow(benchmark::State& state)
{
    // Reads one row; ksDiffRows in the next benchmark takes two.
    rowBench(state, [](bool v, Rows& r) {
        v ? ksDiffRowVector(r.a.data(), r.out.data(), kRow) : ksDiffRowScalar(r.a.data(), r.out.data(), kRow);
    });
}
void BM_DiffRows(benchmark::State& state)
{
    rowBench(state, [](bool v, Rows& r) {
        v ? ksDiffRowsVector(r.a.data(), r.b.data(), r.out.data(), kRow)
          : ksDiffRowsScalar(r.a.data(), r.b.data(), r.out.data(), kRow);
    });
}
void BM_MeanRows(benchmark::State& state)
{
    rowBench(state, [](bool v, Rows& r) {
        v ? ksMeanRowsVector(r.a.data(), r.b.data(), r.out.data(), kRow)
          : ksMeanRowsScalar(r.a.data(), r.b.data(), r.out.data(), kRow);
    });
}
// Argument 0 selects the vector form and 1 the scalar one, so each kernel reports the pair side by
// side.
BENCHMARK(BM_SmoothRow3)->Arg(0)->Arg(1);
BENCHMARK(BM_SmoothRows3)->Arg(0)->Arg(1);
BENCHMARK(BM_DiffRow)->Arg(0)->Arg(1);
BENCHMARK(BM_DiffRows)->Arg(0)->Arg(1);
BENCHMARK(BM_MeanRows)->Arg(0)->Arg(1);

} // namespace
