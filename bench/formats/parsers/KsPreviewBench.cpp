// Loading an embedded preview whose frame header claims more lines than
// its data hold, beside the same preview with its true header: a 640 x 480
// camera-like stream (a gradient with noise), claiming 960 lines (decoded
// until the data break off) or 42072 lines (refused before decoding). The
// "peak_rss_mb" counter is the process's peak resident size after the run.
#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "io/KsMemoryStream.h"
#include "pixel/KsJpegCodec.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include <sys/resource.h>

namespace {

QByteArray previewStream(int claimedLines)
{
    QImage image(640, 480, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            image.setPixel(x, y, qRgb(x * 200 / 640 + int(random() & 15), y * 200 / 480 + int(random() & 15), 90));
    KsMemoryStream out;
    ksQImageToJpeg(image, KsRgb24Transform(), out);
    QByteArray jpeg(reinterpret_cast<const char*>(out.data()), int(out.size()));
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    jpeg[sof + 5] = char(claimedLines >> 8);
    jpeg[sof + 6] = char(claimedLines & 0xFF);
    return jpeg;
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_LoadPreview(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preview.bin"));
    const QByteArray stream = previewStream(int(state.range(0)));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(64, 'x') + stream);
    file.close();
    KsMetadata md;
    md.output.formatKey = QStringLiteral("NEF");
    auto record = std::make_unique<KsMeta_tiff>();
    record->DirectoryName.set(QStringLiteral("PreviewIFD"), 1);
    record->JPEGInterchangeFormat.set(64u, 1);
    record->JPEGInterchangeFormatLength.set(unsigned(stream.size()), 1);
    record->IsMakernotePreview.set(true, 1);
    md.addIfd(record.release());
    int failures = 0;
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(loadLargePreview(md, path, 0, KsColorProfileRef()));
        } catch (const KsEx&) {
            ++failures;
        }
    }
    state.counters["failed"] = failures > 0 ? 1 : 0;
    state.counters["peak_rss_mb"] = peakRssMb();
}

} // namespace

BENCHMARK(BM_LoadPreview)->Arg(480)->Arg(960)->Arg(42072)->Unit(benchmark::kMillisecond);
