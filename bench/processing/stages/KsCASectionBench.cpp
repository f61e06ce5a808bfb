// The cost of the chromatic-aberration correction in the two stages, on
// the same tiles in the same run:
// - demosaic-stage tiles (256 x 256, level 0) of a 2048 x 1536 mosaic with
//   RawCA off, and on with manual shifts of 1 to 2 pixels, multizone;
// - colour-correction tiles (white balance and illuminant pass on) of a
//   2048 x 1536 RGB source with PlainCA off and on with the same shifts.
// Goals: RawCA on at most 1.3 times off; PlainCA on at most 1.5 times off.

#include "processing/stages/CAStageFixture.h"

#include <benchmark/benchmark.h>

namespace {

using namespace catest;

const KsRect kTiles[] = {KsRect(0, 0, 256, 256), KsRect(768, 512, 1024, 768), KsRect(1792, 1280, 2048, 1536),
                         KsRect(256, 1024, 512, 1280)};

template <class Stage>
void configure(Stage& s, bool on)
{
    s.stage->paramSet(1)->setEnabled(on, nullptr);
    editSettings(s, [](KsCASettings& f) {
        f.caMode = 2;
        const float red[3] = {1.0f, 1.5f, 2.0f}, blue[3] = {-1.0f, -1.2f, -1.6f};
        std::copy(red, red + 3, f.redShift);
        std::copy(blue, blue + 3, f.blueShift);
    });
}

template <class Stage>
void runTiles(benchmark::State& state, Stage& s)
{
    configure(s, state.range(0) != 0);
    for (auto _ : state)
        for (const KsRect& r : kTiles)
            benchmark::DoNotOptimize(tileOf(s, r).get());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(kTiles)));
    state.SetLabel(state.range(0) ? "correction on" : "correction off");
}

RawStage& rawStage()
{
    static RawStage* s = new RawStage(1024, 768, 1.002f, 0.998f);
    return *s;
}

PlainStage& plainStage()
{
    static PlainStage* s = [] {
        auto* stage = new PlainStage(2048, 1536, 1.002f, 0.998f);
        stage->stage->paramSet(0)->setEnabled(true, nullptr);
        return stage;
    }();
    return *s;
}

void BM_RawCATiles(benchmark::State& state) { runTiles(state, rawStage()); }
void BM_PlainCATiles(benchmark::State& state) { runTiles(state, plainStage()); }

} // namespace

BENCHMARK(BM_RawCATiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCATiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
