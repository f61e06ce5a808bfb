/*
 * Measures how fast tiles go out to disk and come back, once through the tile cache and once as
 * plain file transfers. The cache case dirties all tiles under a budget far smaller than the set,
 * then pins each again and checks the tile index and pass number that stamp() left in it. The
 * plain case stamps one buffer, writes it at each tile's offset and then reads the offsets back in
 * the same order. Both report the same counters, so their rates compare directly.
 */
#include "platform/KsOsRawIo.h"
#include "raster/KsMemoryBlock.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileFile.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <vector>

// Tiles per second through eviction and reload of the tile cache (a
// 64 MiB budget, 1 GiB of tiles), beside a plain sequential unbuffered
// write and read of the same bytes in the same folder, the disk's own
// speed. SORVANE_BENCH_DIR chooses the folder (default: the system's
// temporary folder).

namespace {

const int32_t kTile = 524288;
const int64_t kMiB = 1024 * 1024;
// 1 GiB / 512 KiB = 2048 tiles; the cache budget of 64 MiB equals 128 of them.
const int kTiles = int(1024 * kMiB / kTile);

QString benchFolder()
{
    const char* dir = std::getenv("SORVANE_BENCH_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QDir::tempPath();
}

void stamp(void* data, int tile, int pass)
{
    // The fill comes first, or it would wipe the two integers; tile 300 is filled with 300 & 0xff
    // = 44.
    std::memset(data, tile & 0xff, size_t(kTile));
    static_cast<int*>(data)[0] = tile;
    static_cast<int*>(data)[1] = pass;
}

void BM_TileCacheEvictAndReload(benchmark::State& state)
{
    // Declared before the cache, so the folder is removed only after the cache is destroyed.
    QTemporaryDir dir(benchFolder() + QStringLiteral("/sorvane-bench-XXXXXX"));
    KsTileCache cache;
    cache.setMemory(64 * kMiB, kTile);
    KsTileFile* file = new KsTileFile;
    file->open(dir.filePath("sorvane_scratch"), kTile);
    cache.setFile(file);
    std::vector<KsTileCacheHdr*> headers;
    for (int i = 0; i < kTiles; ++i)
        headers.push_back(cache.newHeader());
    int pass = 0;
    int64_t wrong = 0;
    for (auto _ : state) {
        // A new pass number each time shows up a tile that still holds the previous iteration's
        // contents.
        ++pass;
        for (int i = 0; i < kTiles; ++i) {
            cache.pinTile(headers[size_t(i)], true);
            stamp(headers[size_t(i)]->block->data(), i, pass);
            cache.unpinDirty(headers[size_t(i)]);
        }
        // Starts after all tiles are written, so tile 0 is pinned again after 2047 others.
        for (int i = 0; i < kTiles; ++i) {
            cache.pinTile(headers[size_t(i)], false);
            const int* words = static_cast<const int*>(headers[size_t(i)]->block->data());
            wrong += (words[0] != i || words[1] != pass) ? 1 : 0;
            cache.unpinTile(headers[size_t(i)]);
        }
    }
    for (KsTileCacheHdr* header : headers)
        cache.releaseHeader(header);
    if (wrong)
        state.SkipWithError("tiles came back wrong");
    state.counters["direct_io"] = file->isDirect() ? 1 : 0;
    state.counters["tiles_per_s"] = benchmark::Counter(double(2 * kTiles), benchmark::Counter::kIsIterationInvariantRate);
    // The cast comes first to keep the product in 64 bits: one iteration alone moves 2 x 2048 x
    // 524288 = 2^31 bytes, one more than a 32-bit int holds.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kTiles * kTile);
}
BENCHMARK(BM_TileCacheEvictAndReload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What fio's sequential write and read jobs do: one stream of 512 KiB
// unbuffered transfers over 1 GiB.
void BM_SequentialWriteThenRead(benchmark::State& state)
{
    QTemporaryDir dir(benchFolder() + QStringLiteral("/sorvane-bench-XXXXXX"));
    const QByteArray path = QFile::encodeName(dir.filePath("sequential.bin"));
    bool direct = false;
    const int fd = KsOsRawIo::open(path.constData(), O_CREAT | O_RDWR | O_TRUNC, 0600, true, &direct);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    // Unbuffered transfers generally need an aligned buffer; the size is a multiple of the
    // alignment, 128 x 4096 = 524288.
    void* buffer = std::aligned_alloc(4096, size_t(kTile));
    for (auto _ : state) {
        for (int i = 0; i < kTiles; ++i) {
            stamp(buffer, i, 0);
            KsOsRawIo::writeFull(fd, buffer, size_t(kTile), int64_t(i) * kTile);
        }
        for (int i = 0; i < kTiles; ++i)
            KsOsRawIo::readFull(fd, buffer, size_t(kTile), int64_t(i) * kTile);
    }
    std::free(buffer);
    KsOsRawIo::close(fd);
    state.counters["direct_io"] = direct ? 1 : 0;
    state.counters["tiles_per_s"] = benchmark::Counter(double(2 * kTiles), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kTiles * kTile);
}
BENCHMARK(BM_SequentialWriteThenRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
