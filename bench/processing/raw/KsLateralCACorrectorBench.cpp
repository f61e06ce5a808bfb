// Lateral CA correction of a 24-megapixel image on one thread: correct in
// 128 x 256 blocks against a plain loop over the same blocks that evaluates
// the radial map and the Catmull-Rom weights for every pixel, and
// correctRaw of a 24-megapixel mosaic in 128 x 128 half-size blocks, each
// from a scratch copy of its source rectangle as the demosaic stage does.

#include "pixel/KsBicubicFilter.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsRawInfo.h"
#include "processing/raw/KsLateralCACorrector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Plane = KsRefPtr<KsPlanarData>;

// These sizes don't divide evenly by the blocks: the last column of blocks is 112 pixels wide and
// the last row 160 high, which is why the loops below shorten the edge blocks.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kBlockW = 128;
constexpr int kBlockH = 256;

// Each plane is the same wave, shifted by 3 samples per plane, with values between 28 and 228.
Plane makeImage(int planes, int w, int h)
{
    Plane b = KsPlanarData::create(planes, w, h);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < h; ++y) {
            float* row = b->row(p, y);
            for (int x = 0; x < w; ++x)
                row[x] = 128.0f + 100.0f * std::sin(0.05f * float(x + 3 * p)) * std::cos(0.03f * float(y));
        }
    return b;
}

// Size and shifts are set before update is called, and both RGB benchmarks and the raw one use
// this same set-up, so they measure one correction.
KsLateralCACorrector makeCorrector()
{
    const float red[3] = {0.5f, 1.0f, 2.0f};
    const float blue[3] = {-0.5f, -1.0f, -1.5f};
    KsLateralCACorrector c = KsLateralCACorrector::create();
    c.setSize(float(kWidth), float(kHeight));
    c.setShifts(red, blue);
    c.update();
    return c;
}

const Plane& rgbImage()
{
    // Built on first use and shared by the two RGB benchmarks, which read it without changing it.
    static const Plane image = makeImage(3, kWidth, kHeight);
    return image;
}

void BM_CorrectBlocks(benchmark::State& state)
{
    const Plane& src = rgbImage();
    KsLateralCACorrector c = makeCorrector();
    Plane dst = KsPlanarData::create(3, kBlockW, kBlockH);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y += kBlockH)
            for (int x = 0; x < kWidth; x += kBlockW) {
                // The rectangle is relative to dst, whose place in the image is passed separately
                // as (x, y). One dst serves all blocks; at the edges just part of it is filled.
                const KsRect rect(0, 0, std::min(kBlockW, kWidth - x), std::min(kBlockH, kHeight - y));
                c.correct(src, KsPoint(), dst, KsPoint(x, y), rect, 1);
            }
        benchmark::DoNotOptimize(dst->data);
    }
    state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// Every pixel on its own: radius, map, source position, both weight sets
// from the kernel, 16 taps, clamped to the source.
void plainBlock(const KsPlanarData& src, int plane, const KsLateralCACorrector::Map& map, KsPlanarData& dst,
                int ox, int oy, const KsBicubicFilter& filter)
{
    // The optical centre is taken between the two middle pixels: 2999.5 for a width of 6000.
    const float cx = (float(kWidth) - 1.0f) * 0.5f;
    const float cy = (float(kHeight) - 1.0f) * 0.5f;
    for (int y = 0; y < dst.height; ++y) {
        float* out = dst.row(plane, y);
        for (int x = 0; x < dst.width; ++x) {
            const float X = float(x + ox) - cx;
            const float Y = float(y + oy) - cy;
            // One factor per radius scales both coordinates about the centre; a factor of 1 would
            // map the pixel onto itself.
            const float m = map.at(std::sqrt(X * X + Y * Y));
            // The four taps reach from iu - 1 to iu + 2, so the position is held between 1 and
            // width - 3. For a width of 6000 the upper limit 5997 reads columns 5996 to 5999, the
            // last ones.
            const float u = std::clamp(m * X + cx, 1.0f, float(src.width - 3));
            const float w = std::clamp(m * Y + cy, 1.0f, float(src.height - 3));
            // Truncation equals rounding down here, because the clamp keeps the position at 1 or
            // more.
            const int iu = int(u);
            const int iw = int(w);
            float wx[4];
            float wy[4];
            filter.weights(u - float(iu), wx);
            filter.weights(w - float(iw), wy);
            float v = 0.0f;
            // Filters four neighbouring rows horizontally with wx and adds them up with the
            // vertical weights wy.
            for (int j = 0; j < 4; ++j) {
                const float* row = src.row(plane, iw - 1 + j) + iu - 1;
                v += wy[j] * (wx[0] * row[0] + wx[1] * row[1] + wx[2] * row[2] + wx[3] * row[3]);
            }
            out[x] = v;
        }
    }
}

void BM_PlainLoopBlocks(benchmark::State& state)
{
    const Plane& src = rgbImage();
    KsLateralCACorrector c = makeCorrector();
    // In plane order red, green, blue. Green has no radial terms, just its scale as the first
    // coefficient.
    const KsLateralCACorrector::Map maps[3] = {c.redSampling(), {c.greenSamplingScale(), 0.0f, 0.0f},
                                               c.blueSampling()};
    // The kernel parameter -0.5 is the one that makes the cubic a Catmull-Rom filter.
    const KsBicubicFilter filter(-0.5f);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y += kBlockH)
            for (int x = 0; x < kWidth; x += kBlockW) {
                // plainBlock fills the whole of dst, so each block gets a plane of exactly its own
                // size, shortened at the edges.
                Plane dst = KsPlanarData::create(3, std::min(kBlockW, kWidth - x), std::min(kBlockH, kHeight - y));
                for (int p = 0; p < 3; ++p)
                    plainBlock(*src, p, maps[p], *dst, x, y, filter);
                benchmark::DoNotOptimize(dst->data);
            }
    }
    state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_CorrectRawBlocks(benchmark::State& state)
{
    const int w = kWidth / 2;
    const int h = kHeight / 2;
    // Four planes of 3000 x 2000 hold the 24 million samples of the mosaic, which is why the rate
    // below uses the full size.
    const Plane raw = makeImage(4, w, h);
    KsLateralCACorrector c = makeCorrector();
    const KsRawInfo info = ksBayerRawInfo();
    const int block = 128;
    Plane dst = KsPlanarData::create(4, block, block);
    // The initial size doesn't matter: setDimensions below sets it for each block.
    Plane scratch = KsPlanarData::create(4, 1, 1);
    for (auto _ : state) {
        for (int y = 0; y < h; y += block)
            for (int x = 0; x < w; x += block) {
                const KsRect rect(0, 0, std::min(block, w - x), std::min(block, h - y));
                // The source rectangle at full size, halved and kept inside the mosaic.
                const KsRect full = c.sourceRect(KsRect(2 * x, 2 * y, 2 * (x + rect.right), 2 * (y + rect.bottom)), 1);
                // Halving turns mosaic coordinates into plane coordinates, and the limits cut off
                // what lies beyond the planes: a left edge of -4 becomes -2 and then 0.
                const int left = std::max(0, full.left / 2);
                const int top = std::max(0, full.top / 2);
                const int right = std::min(w, full.right / 2);
                const int bottom = std::min(h, full.bottom / 2);
                scratch->setDimensions(4, right - left, bottom - top);
                // Sample (left, top) of the planes lands at (0, 0) of the scratch copy, in all
                // four planes.
                for (int p = 0; p < 4; ++p)
                    for (int r = top; r < bottom; ++r)
                        std::memcpy(scratch->row(p, r - top), raw->row(p, r) + left,
                                    sizeof(float) * size_t(right - left));
                // The first point tells the corrector where the scratch copy sits in the planes,
                // the second where dst does. Both must match the copy above, or samples would be
                // fetched from the wrong place.
                c.correctRaw(scratch, KsPoint(left, top), info, dst, KsPoint(x, y), rect);
                benchmark::DoNotOptimize(dst->data);
            }
    }
    state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CorrectBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectRawBlocks)->Unit(benchmark::kMillisecond);

} // namespace
