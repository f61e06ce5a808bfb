// Chunks per second through the format plug-in's hand-off: a bridge
// thread gives 256 x 256 16-bit single-plane chunks to the plug-in, which
// copies each into its host buffer and waits until the host's thread has
// passed it to advanceState (which copies it into the document). The
// plain case is the same two copies with a bare two-thread semaphore
// ping-pong; the difference is the plug-in's own cost per chunk.
#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbPsImageInfo.h"
#include "plugins/format/KsbFormatPlugin.h"
#include "plugins/host/TestHost.h"

#include <QSemaphore>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kSide = 256;
constexpr size_t kBytes = size_t(kSide) * kSide * 2;

std::vector<uint8_t> g_document(kBytes);
KshFormatRecord* g_record = nullptr;

int16_t copyChunk()
{
    std::memcpy(g_document.data(), g_record->data, kBytes);
    return 0;
}

void PluginHandOff(benchmark::State& state)
{
    auto document = std::make_shared<TestHostDocument>(8, 8, 16);
    document->path = QStringLiteral("/photos/IMG.CR2");
    TestHost host(document);
    g_record = host.formatRecord();
    g_record->advanceState = copyChunk;
    intptr_t slot = 0;
    int16_t result = 0;
    auto plugin = std::make_unique<KsbFormatPlugin>(kshFormatReadStart, g_record, &slot, &result);
    plugin->setCall(kshFormatReadStart, g_record, &slot, &result);
    ksb::PsImageInfo info;
    info.setTotwidth(kSide);
    info.setTotheight(kSide);
    info.setPlanes(3);
    info.setBitsPerChannel(16);
    plugin->takeImageInfo(info);
    std::thread hostThread([&plugin] { plugin->deliverChunks(); });
    plugin->doneWithImage();
    ksb::Pixmap chunk(0, 1, 16, kSide, kSide, 0, 0);
    std::memset(chunk.buffer(), 0x5a, kBytes);
    for (auto _ : state) {
        if (!plugin->putImagePixels(1, 0, 0, 0, kSide, kSide, chunk))
            state.SkipWithError("the chunk was refused");
    }
    plugin->doneWithImage();
    hostThread.join();
    plugin.reset();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void PlainPingPong(benchmark::State& state)
{
    std::vector<uint8_t> source(kBytes, 0x5a);
    std::vector<uint8_t> buffer(kBytes);
    QSemaphore ready(0);
    QSemaphore taken(0);
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
        for (;;) {
            ready.acquire();
            if (stop)
                break;
            std::memcpy(g_document.data(), buffer.data(), kBytes);
            taken.release();
        }
    });
    for (auto _ : state) {
        std::memcpy(buffer.data(), source.data(), kBytes);
        ready.release();
        taken.acquire();
    }
    stop = true;
    ready.release();
    consumer.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

} // namespace

BENCHMARK(PluginHandOff)->UseRealTime();
BENCHMARK(PlainPingPong)->UseRealTime();
