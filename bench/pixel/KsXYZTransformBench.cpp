// Speed of the Lab conversion of three-plane images the size of one
// demosaic tile with its margin (288 x 288), there and back, on one core,
// on the processor's best kernel path and on the scalar one; and the
// demosaic's own form, from half-size rows on the 16 sqrt(v) scale.

#include "pixel/KsRowKernels.h"
#include "pixel/KsXYZTransform.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kSide = 288;

KsRefPtr<KsPlanarData> tilePlanes()
{
    KsRefPtr<KsPlanarData> p = KsPlanarData::create(3, kSide, kSide);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                p->row(c, y)[x] = 0.5f + float((x * 13 + y * 7 + c * 31) % 251);
    return p;
}

KsXYZTransform cameraTransform()
{
    const float m[9] = {0.0035f, 0.0006f, -0.0002f, 0.0002f, 0.0043f, -0.0006f, 0.0001f, -0.0008f, 0.0046f};
    return KsXYZTransform(KsMatrix(m, 3, 3));
}

void BM_XYZTransformTile(benchmark::State& state)
{
    const KsKernelPath saved = ksKernelPath();
    ksSetKernelPath(state.range(1) ? ksBestKernelPath() : KsKernelPath::Scalar);
    const bool toLab = state.range(0) == 0;
    KsXYZTransform t = cameraTransform();
    const KsRefPtr<KsPlanarData> src = tilePlanes();
    KsRefPtr<KsPlanarData> lab = KsPlanarData::create(3, kSide, kSide);
    t.toLab(src, lab);
    KsRefPtr<KsPlanarData> dst = KsPlanarData::create(3, kSide, kSide);
    for (auto _ : state) {
        if (toLab)
            t.toLab(src, dst);
        else
            t.fromLab(lab, dst);
        benchmark::DoNotOptimize(dst->row(0, 0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
    ksSetKernelPath(saved);
}

// The tile's rows from the even and odd half rows of each channel, as the
// demosaic assembles its candidates.
void BM_XYZTransformSqrt16PairsTile(benchmark::State& state)
{
    const KsKernelPath saved = ksKernelPath();
    ksSetKernelPath(state.range(0) ? ksBestKernelPath() : KsKernelPath::Scalar);
    KsXYZTransform t = cameraTransform();
    const KsRefPtr<KsPlanarData> even = tilePlanes(), odd = tilePlanes();
    KsRefPtr<KsPlanarData> dst = KsPlanarData::create(3, kSide, kSide);
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y) {
            const int half = y / 2;
            const float* const e[3] = {even->row(0, half), even->row(1, half), even->row(2, half)};
            const float* const o[3] = {odd->row(0, half + 1), odd->row(1, half + 1), odd->row(2, half + 1)};
            t.toLabRowSqrt16Pairs(e, o, dst->row(0, y), dst->row(1, y), dst->row(2, y), kSide / 2);
        }
        benchmark::DoNotOptimize(dst->row(0, 0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
    ksSetKernelPath(saved);
}

} // namespace

// Arguments: 0 to Lab, 1 back; 1 the best path, 0 the scalar one.
BENCHMARK(BM_XYZTransformTile)->ArgNames({"back", "best"})->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0});
// Argument: 1 the best path, 0 the scalar one.
BENCHMARK(BM_XYZTransformSqrt16PairsTile)->ArgNames({"best"})->Arg(1)->Arg(0);
