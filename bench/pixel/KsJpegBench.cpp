// Decoding a 24-megapixel JPEG (6000 x 4000) to a QImage at full size and
// at 1/8 (limit 750: the library's DCT scaling alone). The file is the one
// named by SORVANE_BENCH_JPEG, or a synthetic photograph-like image written
// once to /tmp/sorvane_bench_24mp.jpg, so that djpeg and tjbench can run
// on the same file:
//   djpeg -rgb -dct float -outfile /dev/null FILE
//   djpeg -rgb -dct float -scale 1/8 -outfile /dev/null FILE
//   tjbench FILE -scale 1/8 -benchtime 5
#include "io/KsMemoryStream.h"
#include "pixel/KsJpegCodec.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QImage>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

QImage syntheticPhoto()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            // Smooth gradients with fine texture, as in a photograph.
            const int t = int(24.0 * std::sin(x * 0.013) * std::cos(y * 0.017)) + ((x * 7 + y * 13) % 23);
            const int r = std::clamp(x * 200 / kWidth + t, 0, 255);
            const int g = std::clamp(y * 200 / kHeight + t, 0, 255);
            const int b = std::clamp(128 + t - ((x ^ y) & 15), 0, 255);
            row[x] = 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    }
    return image;
}

const QByteArray& jpegBytes()
{
    static const QByteArray bytes = [] {
        const char* named = std::getenv("SORVANE_BENCH_JPEG");
        if (named) {
            QFile file(QString::fromLocal8Bit(named));
            if (file.open(QIODevice::ReadOnly))
                return file.readAll();
        }
        KsMemoryStream stream;
        ksQImageToJpeg(syntheticPhoto(), KsRgb24Transform(), stream);
        QByteArray out(reinterpret_cast<const char*>(stream.data()), int(stream.size()));
        QFile file(QStringLiteral("/tmp/sorvane_bench_24mp.jpg"));
        if (file.open(QIODevice::WriteOnly))
            file.write(out);
        return out;
    }();
    return bytes;
}

void decode(benchmark::State& state, int limit)
{
    QByteArray bytes = jpegBytes();
    QSize size;
    for (auto _ : state) {
        KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        const QImage image = ksJpegToQImage(stream, KsRgb24Transform(), limit, 0, 0);
        size = image.size();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["width"] = size.width();
    state.counters["height"] = size.height();
    state.counters["MPixel/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_JpegToQImageFull(benchmark::State& state) { decode(state, 0); }
void BM_JpegToQImageEighth(benchmark::State& state) { decode(state, 750); }

BENCHMARK(BM_JpegToQImageFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegToQImageEighth)->Unit(benchmark::kMillisecond);

} // namespace
