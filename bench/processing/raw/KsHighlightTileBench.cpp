// The tile pass and the roll-off on 256 x 256 tiles, and the whole-image
// recovery of a 6-megapixel image (the reference of a 24-megapixel raw).
// References in the same run: a plain copy of the tile for recoverTile,
// a scalar loop of the roll-off formula with std::cbrt for
// ksRollOffHighlights.

#include "processing/raw/KsHighlightRecovery.h"
#include "processing/raw/KsHighlightRollOff.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kTile = 256;

// The radius comes from the disc area: a fraction of 0.1 gives 409.6 of the 4096 pixels in a grid
// cell and a radius of about 11.4. A fraction of 0 gives radius 0 and no discs at all.
KsChunkyRef makeImage(int w, int h, float clippedFraction)
{
    KsChunkyRef image = KsChunkyData::create(w, h);
    // Bright discs on a textured field, placed on a grid so that the
    // clipped share is about clippedFraction.
    const int cell = 64;
    const float radius = std::sqrt(clippedFraction * cell * cell / 3.14159f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = float(x % cell) - cell / 2.0f, dy = float(y % cell) - cell / 2.0f;
            // t lies between 0 and 1, so the field's red stays within 60 to 140, below the white
            // level of 215 the benchmarks set. In the discs red (250) and green (220 to 240)
            // exceed that level while blue (180) doesn't.
            const float t = 0.5f + 0.5f * std::sin(0.05f * x) * std::cos(0.07f * y);
            KsPixel p(60.0f + 80.0f * t, 50.0f + 60.0f * t, 30.0f + 40.0f * t, 256.0f);
            if (dx * dx + dy * dy < radius * radius)
                p = KsPixel(250.0f, 240.0f - 20.0f * t, 180.0f, 256.0f);
            *image->pixelAt(y, x) = p;
        }
    return image;
}

// Copies row by row through pixelAt, so the two images need not share a row stride. dst must be at
// least as large as src.
void copyImage(const KsChunkyData& src, KsChunkyData& dst)
{
    for (int y = 0; y < src.height; ++y)
        std::memcpy(dst.pixelAt(y, 0), src.pixelAt(y, 0), sizeof(KsPixel) * size_t(src.width));
}

void prepare(KsHighlightRecovery& s, const KsChunkyRef& reference)
{
    s.setWhiteLevels(215, 215, 215);
    s.setGains(KsPixel(1, 1, 1, 256));
    s.setReference(reference, 2);
}

void BM_TileCopy(benchmark::State& state)
{
    const KsChunkyRef tile = makeImage(kTile, kTile, 0.0f);
    KsChunkyRef out = KsChunkyData::create(kTile, kTile);
    for (auto _ : state) {
        copyImage(*tile, *out);
        benchmark::DoNotOptimize(out->data);
    }
}
BENCHMARK(BM_TileCopy);

void BM_RecoverTile(benchmark::State& state)
{
    // The argument is a percentage: 10 becomes a fraction of 0.1.
    const KsChunkyRef tile = makeImage(kTile, kTile, float(state.range(0)) / 100.0f);
    KsChunkyRef out = KsChunkyData::create(kTile, kTile);
    const KsChunkyRef reference = makeImage(200, 200, 0.0f);
    const int origin[2] = {128, 128};
    for (auto _ : state) {
        // A state per tile, as the demosaic stage builds it.
        KsHighlightRecovery s;
        prepare(s, reference);
        s.recoverTile(tile, 0, origin, false, out);
        benchmark::DoNotOptimize(out->data);
    }
}
// 0: unclipped (against BM_TileCopy); 10: a tenth of the pixels clipped.
BENCHMARK(BM_RecoverTile)->Arg(0)->Arg(10);

const KsPixel kClip(200, 190, 210, 256);
// Works out to 250. At strength 1 it cancels out of the threshold in scalarRollOff and matters
// just for smaller strengths.
const float kLevel = 0.25f * 200 + 0.5f * 190 + 0.5f * 210;

// Every pixel inside the roll-off band.
KsChunkyRef rollOffTile()
{
    // The weighted mean runs from 137.5 at the top left to about 156.6 at the bottom right. With
    // strength 1 the band spans 127.3 to 190, so no pixel takes the early exit.
    KsChunkyRef tile = KsChunkyData::create(kTile, kTile);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x)
            *tile->pixelAt(y, x) = KsPixel(150.0f + 0.1f * x, 140.0f + 0.1f * y, 120.0f, 256.0f);
    return tile;
}

// Pulls the cube roots of the channels towards their weighted mean as brightness rises. s moves
// the start of the band: at 1 it is 0.67 * 190 = 127.3, at 0 it is kLevel itself.
void scalarRollOff(KsChunkyData& image, float s)
{
    const float g = std::min({kClip.r, kClip.g, kClip.b});
    const float t0 = 0.67f * (g + (kLevel / 0.67f - g) * (1.0f - s));
    // One over the width of the band: at strength 1 that is 1 / (190 - 127.3), so t reaches 1 at
    // 190.
    const float h = 1.0f / (t0 / 0.67f - t0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            KsPixel& p = *image.pixelAt(y, x);
            const float m = 0.5f * p.g + 0.25f * p.r + 0.25f * p.b;
            // Pixels up to the threshold keep their exact values and skip the cube roots.
            if (m <= t0)
                continue;
            const float t = std::min(1.0f, std::max(0.0f, (m - t0) * h));
            const float r = std::cbrt(p.r), gg = std::cbrt(p.g), b = std::cbrt(p.b);
            const float yy = 0.5f * gg + 0.25f * r + 0.25f * b;
            const float r2 = (1 - t) * (r - yy) + yy, b2 = (1 - t) * (b - yy) + yy;
            // Green is solved from the other two so that the weighted mean of the cube roots stays
            // at yy. At t = 1 all three equal yy and the pixel is neutral.
            const float g2 = 2 * (yy - 0.25f * r2 - 0.25f * b2);
            p.r = r2 * r2 * r2;
            p.g = g2 * g2 * g2;
            p.b = b2 * b2 * b2;
        }
}

void BM_RollOffScalarCbrt(benchmark::State& state)
{
    const KsChunkyRef source = rollOffTile();
    KsChunkyRef tile = rollOffTile();
    for (auto _ : state) {
        state.PauseTiming();
        // The roll-off works in place, so the tile is restored each time; otherwise later
        // iterations would process already altered pixels.
        copyImage(*source, *tile);
        state.ResumeTiming();
        scalarRollOff(*tile, 1.0f);
        benchmark::DoNotOptimize(tile->data);
    }
}
BENCHMARK(BM_RollOffScalarCbrt);

void BM_RollOffHighlights(benchmark::State& state)
{
    const KsChunkyRef source = rollOffTile();
    KsChunkyRef tile = rollOffTile();
    for (auto _ : state) {
        state.PauseTiming();
        copyImage(*source, *tile);
        state.ResumeTiming();
        // The same strength, clip colour and level as the scalar loop, which keeps the two timings
        // comparable.
        ksRollOffHighlights(*tile, 1.0f, kClip, kLevel);
        benchmark::DoNotOptimize(tile->data);
    }
}
BENCHMARK(BM_RollOffHighlights);

void BM_Recover6MP(benchmark::State& state)
{
    const KsChunkyRef source = makeImage(3000, 2000, float(state.range(0)) / 100.0f);
    KsChunkyRef image = KsChunkyData::create(3000, 2000);
    for (auto _ : state) {
        // Restoring the image and setting up the recovery are untimed. recover changes the image,
        // so each iteration needs the clipped source again.
        state.PauseTiming();
        copyImage(*source, *image);
        KsHighlightRecovery s;
        s.setWhiteLevels(215, 215, 215);
        state.ResumeTiming();
        s.recover(image, nullptr);
        benchmark::DoNotOptimize(image->data);
    }
}
// Percent of the pixels clipped.
BENCHMARK(BM_Recover6MP)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
