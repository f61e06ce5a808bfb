// Opening a 24-megapixel X-Trans RAF (6000 x 4000, written by the tests'
// RAF fixture) with the X-Trans reader: decode, demosaic, lateral CA
// correction, highlight recovery and noise profile, then reading every
// row; beside LibRaw's dcraw_emu -q 3 on the same file in the same run.
// Wall time per run and the peak resident memory (of this process for the
// reader, of dcraw_emu itself through GNU time) are reported; run the two
// cases in separate processes for a clean peak of the reader.

#include "formats/imageio/KsImageIORegistration.h"
#include "formats/imageio/KsScanlineFormat.h"
#include "pixel/KsXTransPattern.h"
#include "processing/stages/KsStageRasters.h"
#include "processing/stages/KsXTransReader.h"
#include "raster/KsTileCache.h"

#include "formats/parsers/RafFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const int kWidth = 6000, kHeight = 4000;

double peakMegabytes(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A smooth coloured scene with a band of clipped highlights, 14-bit.
uint16_t scene(int r, int c, int cp, int rp)
{
    const int colour = KsXTransPattern::colorOf(c, r, cp, rp);
    const float base[3] = {0.45f, 0.6f, 0.35f};
    const float shade = 0.5f + 0.3f * std::sin(0.004f * float(c)) * std::cos(0.003f * float(r));
    const float light = r > 1800 && r < 2100 ? 3.0f : 1.0f;
    const float v = 16383.0f * base[colour] * shade * light + float((r * 7 + c * 13) % 97);
    return uint16_t(std::min(v, 16383.0f));
}

struct BenchFile
{
    QTemporaryDir dir;
    QString path;

    BenchFile()
    {
        static int argc = 1;
        static char name[] = "bench_processing_stages";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(1) << 30, 524288);
        ksRegisterImageIO();
        ksRegisterStageRasters();
        RafFixture fixture;
        fixture.model = QStringLiteral("X-T2");
        fixture.xtrans = true;
        fixture.width = kWidth;
        fixture.height = kHeight;
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                fixture.layout[r][c] = KsXTransPattern::colorOf(c, r, 0, 0);
        fixture.value = [](int r, int c) { return scene(r, c, 0, 0); };
        path = dir.filePath(QStringLiteral("xtrans24.raf"));
        fixture.write(path);
    }
};

BenchFile& benchFile()
{
    static BenchFile file;
    return file;
}

void BM_XTransReaderOpen(benchmark::State& state)
{
    const QString path = benchFile().path;
    const double before = peakMegabytes(RUSAGE_SELF);
    int width = 0;
    for (auto _ : state) {
        KsXTransReader reader;
        KsScanlineFormat format;
        reader.open(path, format, nullptr);
        std::vector<float> row(size_t(4 * format.width));
        for (int y = 0; y < format.height; ++y)
            reader.readScanline(row.data(), int(row.size() * sizeof(float)));
        reader.close(false);
        width = format.width;
        benchmark::DoNotOptimize(row.data());
    }
    state.counters["width"] = width;
    state.counters["peak_MB"] = peakMegabytes(RUSAGE_SELF);
    state.counters["peak_before_open_MB"] = before;
}

void BM_DcrawEmuQ3(benchmark::State& state)
{
    const QString path = benchFile().path;
    if (std::system("command -v dcraw_emu >/dev/null 2>&1") != 0) {
        state.SkipWithError("dcraw_emu is not installed");
        return;
    }
    // GNU time reports the child's own peak; a forked child would
    // otherwise count the pages it shares with this process.
    const bool timed = std::system("test -x /usr/bin/time") == 0;
    const QString peakFile = benchFile().dir.filePath(QStringLiteral("dcraw_peak.txt"));
    const QByteArray prefix = timed ? "/usr/bin/time -f %M -o '" + peakFile.toLocal8Bit() + "' " : QByteArray();
    const QByteArray cmd = prefix + "dcraw_emu -q 3 '" + path.toLocal8Bit() + "' >/dev/null 2>&1";
    double peak = 0.0;
    for (auto _ : state) {
        if (std::system(cmd.constData()) != 0) {
            state.SkipWithError("dcraw_emu failed");
            return;
        }
        QFile file(peakFile);
        if (timed && file.open(QIODevice::ReadOnly))
            peak = std::max(peak, file.readAll().trimmed().toDouble() / 1024.0);
    }
    state.counters["peak_MB"] = timed ? peak : peakMegabytes(RUSAGE_CHILDREN);
}

BENCHMARK(BM_XTransReaderOpen)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DcrawEmuQ3)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

} // namespace
