// Reading a 256 MiB file of mixed typed values through the buffered file
// stream and through the mapped stream, against a plain read() of the same
// bytes into a buffer, which is the limit the machine sets.
#include "io/KsFileStream.h"
#include "io/KsMemoryMappedStream.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Compares three ways of reading one temporary file: the buffered stream, the mapped stream and
// plain read() calls. The first benchmark to run writes the file through benchFile(), before its
// timing loop, and the others reuse it. Both stream benchmarks decode it with readRecords(), which
// must ask for the types in the order they were written. The file is removed when the program
// exits.
constexpr int64_t FileBytes = 256ll << 20;
constexpr int64_t RecordBytes = 1 + 2 + 4 + 8 + 4 + 8;   // 27
// Rounds down to whole records: 9942053 of them, 268435431 bytes, 25 short of 256 MiB. The byte
// rates use this product, not FileBytes.
constexpr int64_t Records = FileBytes / RecordBytes;

const QString& benchFile()
{
    static const QString path = [] {
        // The process id keeps runs at the same time from sharing a file.
        const QString p = QDir::tempPath() + QStringLiteral("/sorvane-bench-stream-%1.bin").arg(::getpid());
        KsFileStream out;
        out.open(p, KsFileDevice::ReadWrite | KsFileDevice::Create | KsFileDevice::Truncate);
        for (int64_t i = 0; i < Records; ++i) {
            // The narrow fields wrap, so record 300 stores 44 here. Record numbers stay below
            // 2^24, so the float below holds them exactly.
            out.putUInt8(uint8_t(i));
            out.putUInt16(uint16_t(i));
            out.putUInt32(uint32_t(i));
            out.putUInt64(uint64_t(i));
            out.putFloat32(float(i));
            out.putFloat64(double(i));
        }
        out.close();
        // The name outlives the static QString, which is gone at exit.
        static QByteArray name = QFile::encodeName(p);
        // The handler is registered after name is constructed, so it runs before name is
        // destroyed. atexit takes a plain function pointer, so the lambda can capture nothing and
        // name has to be static.
        std::atexit([] { ::unlink(name.constData()); });
        return p;
    }();
    return path;
}

double readRecords(KsByteStream& in)
{
    // Summing every field gives each read a use, so the compiler cannot drop any.
    double sum = 0;
    for (int64_t i = 0; i < Records; ++i) {
        sum += in.getUInt8();
        sum += in.getUInt16();
        sum += in.getUInt32();
        sum += double(in.getUInt64());
        sum += in.getFloat32();
        sum += in.getFloat64();
    }
    return sum;
}

void BM_FileStreamTypedGets(benchmark::State& state)
{
    const QString& path = benchFile();
    for (auto _ : state) {
        KsFileStream in;
        in.open(path, KsFileDevice::ReadOnly | KsFileDevice::Sequential);
        benchmark::DoNotOptimize(readRecords(in));
    }
    state.SetBytesProcessed(state.iterations() * Records * RecordBytes);
}

void BM_MappedStreamTypedGets(benchmark::State& state)
{
    const QString& path = benchFile();
    for (auto _ : state) {
        std::unique_ptr<KsByteStream> in(ksOpenReadStream(path, true));
        // Guards against timing some other kind of stream under this name. SkipWithError does not
        // leave the loop body, so the current pass still reads its records.
        if (!dynamic_cast<KsMemoryMappedStream*>(in.get()))
            state.SkipWithError("file was not mapped");
        benchmark::DoNotOptimize(readRecords(*in));
    }
    state.SetBytesProcessed(state.iterations() * Records * RecordBytes);
}

void BM_PlainReadIntoBuffer(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(benchFile());
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        int64_t total = 0;
        // A read may return less than the buffer holds, so the actual count is added; 0 marks the
        // end of the file.
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            total += n;
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * Records * RecordBytes);
}

} // namespace

BENCHMARK(BM_FileStreamTypedGets)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MappedStreamTypedGets)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainReadIntoBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
