// Raw linearisation of 256 x 256 four-plane tiles through spline response
// curves, and for reference a plain loop that takes std::sqrt and the
// curve's scalar lookup per sample. Both copy the raw tile first.

#include "pixel/KsPlanarData.h"
#include "processing/profiles/KsSensorProfile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 256;

// The curves take the square root of the normalised raw value, not the value itself. With exponent
// 2.1 for the first channel, a raw value of 64 gives sqrt(64 / 256) = 0.5 and a curve value of
// about 59.7.
KsSensorProfile splineProfile()
{
    KsSensorProfile p;
    for (int c = 0; c < 3; ++c) {
        KsLUT curve;
        curve.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
        for (int i = 0; i < curve.size(); ++i)
            curve.setY(i, 256.0f * std::pow(curve.x(i), 2.1f + 0.05f * float(c)));
        curve.setSpline(true);
        curve(0.5f); // prepares the spline before timing
        p.setResponseCurve(c, curve);
    }
    p.setG0Adjust(1.01f, 0.2f);
    p.setWhiteLevel(250.0f);
    return p;
}

KsRefPtr<KsPlanarData> rawTile()
{
    KsRefPtr<KsPlanarData> t = KsPlanarData::create(4, kSize, kSize);
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                t->row(p, y)[x] = float((x * 7 + y * 13 + p * 31) % 260);
    return t;
}

// Copies the planes as one block, row padding included, so both tiles must have the same plane
// count and plane stride. The linearisation works in place; without a fresh copy, the second
// iteration would start from values already linearised.
void copyTile(const KsPlanarData& from, KsPlanarData& to)
{
    std::memcpy(to.data, from.data, size_t(from.planes) * size_t(from.planeStride) * sizeof(float));
}

void setRate(benchmark::State& state)
{
    // A pixel here is one position across the four planes, so an iteration counts 65536 pixels
    // although it converts 262144 samples.
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kSize) * kSize * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_LineariseRaw(benchmark::State& state)
{
    const KsSensorProfile profile = splineProfile();
    const KsRefPtr<KsPlanarData> source = rawTile();
    KsRefPtr<KsPlanarData> tile = KsPlanarData::create(4, kSize, kSize);
    for (auto _ : state) {
        copyTile(*source, *tile);
        profile.lineariseRaw(*tile, 1.0f, 0.0f);
        benchmark::DoNotOptimize(tile->data);
    }
    setRate(state);
}
BENCHMARK(BM_LineariseRaw);

void BM_ScalarReference(benchmark::State& state)
{
    const KsSensorProfile profile = splineProfile();
    // Planes 1 and 2 share the middle curve.
    const int channelOf[4] = {0, 1, 1, 2};
    const KsRefPtr<KsPlanarData> source = rawTile();
    KsRefPtr<KsPlanarData> tile = KsPlanarData::create(4, kSize, kSize);
    for (auto _ : state) {
        copyTile(*source, *tile);
        for (int p = 0; p < 4; ++p) {
            const KsLUT& curve = profile.responseCurve(channelOf[p]);
            for (int y = 0; y < kSize; ++y) {
                float* row = tile->row(p, y);
                for (int x = 0; x < kSize; ++x)
                    row[x] = curve.evalExtrapolatedAbove(std::sqrt(std::max(row[x] / 256.0f, 0.0f)));
            }
        }
        benchmark::DoNotOptimize(tile->data);
    }
    setRate(state);
}
BENCHMARK(BM_ScalarReference);

// The packed raw rows of a 256 x 256 tile split into planes and
// linearised, as the highlight recovery reads its tiles.
void BM_LineariseRawRows(benchmark::State& state)
{
    const KsSensorProfile profile = splineProfile();
    std::vector<uint16_t> packed(size_t(kSize) * kSize * 4);
    // The multiplier is odd, so any 65536 consecutive k give each 16-bit code once. The tile
    // therefore holds the full code range four times, in scattered order.
    for (size_t k = 0; k < packed.size(); ++k)
        packed[k] = uint16_t((k * 2654435761u) % 65536u);
    std::vector<float> rows(size_t(kSize) * 4);
    // The four outputs are consecutive stretches of one small buffer that is reused for each row.
    // Nothing is overwritten in the input, so this timing contains no tile copy.
    float* const out[4] = {&rows[0], &rows[kSize], &rows[2 * kSize], &rows[3 * kSize]};
    for (auto _ : state) {
        for (int y = 0; y < kSize; ++y)
            profile.lineariseRawRow(packed.data() + size_t(y) * kSize * 4, kSize, 1.0f, 0.0f, out);
        benchmark::DoNotOptimize(rows.data());
    }
    setRate(state);
}
BENCHMARK(BM_LineariseRawRows);

} // namespace
