// Prefetching the 160-pixel thumbnails of a cold folder of 1,000
// camera-style JPEGs (3000 x 2000 with a 160 x 120 Exif thumbnail, made
// once here) through a work pool of 2 workers, against a single-threaded
// plain loop that reads each file's embedded thumbnail and decodes it to
// 160 pixels, in the same run.
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserPreviewRequest.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsBrowserWorkQueue.h"
#include "browser/KsCachedPreview.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsEmbeddedPreview.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdint>

namespace {

const int kFiles = 1000;

QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x / 7 + y / 5) & 255, (y / 3) & 255, (x / 11) & 255);
    }
    return image;
}

QByteArray jpeg(const QImage& image)
{
    KsCachedPreview encoder;
    encoder.setImage(image, KsColorProfile::sRGB());
    return encoder.encodedImage();
}

void put16(QByteArray& b, int v)
{
    b.append(char(v & 255));
    b.append(char((v >> 8) & 255));
}

void put32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 255));
}

void entry(QByteArray& b, int tag, int type, uint32_t count, uint32_t value)
{
    put16(b, tag);
    put16(b, type);
    put32(b, count);
    put32(b, value);
}

// An Exif segment with IFD0 (orientation) and IFD1 holding the thumbnail.
QByteArray exifSegment(const QByteArray& thumbnail)
{
    QByteArray tiff("II*\0", 4);
    put32(tiff, 8);
    put16(tiff, 1); // IFD0 at 8
    entry(tiff, 0x0112, 3, 1, 1);
    put32(tiff, 8 + 2 + 12 + 4); // IFD1 next
    put16(tiff, 3);
    const uint32_t thumbOffset = 26 + 2 + 3 * 12 + 4;
    entry(tiff, 0x0103, 3, 1, 6);
    entry(tiff, 0x0201, 4, 1, thumbOffset);
    entry(tiff, 0x0202, 4, 1, uint32_t(thumbnail.size()));
    put32(tiff, 0);
    tiff.append(thumbnail);
    QByteArray segment("\xFF\xE1", 2);
    const int length = 2 + 6 + tiff.size();
    segment.append(char((length >> 8) & 255));
    segment.append(char(length & 255));
    segment.append(QByteArray("Exif\0\0", 6));
    segment.append(tiff);
    return segment;
}

struct PrefetchFolder
{
    QTemporaryDir temp;
    QStringList paths;

    PrefetchFolder()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp.path() + "/settings");
        const QString images = temp.path() + "/images";
        QDir().mkpath(images);
        const QByteArray main = jpeg(photo(3000, 2000));
        QByteArray file = main.left(2) + exifSegment(jpeg(photo(160, 120))) + main.mid(2);
        for (int i = 0; i < kFiles; ++i) {
            const QString path = images + QString("/DSC_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(file);
            paths << path;
        }
        initXmpToolkit();
        ksRegisterFileParsers();
        KsBrowserCache::instance()->open(temp.path() + "/appdata");
    }
};

PrefetchFolder& folder()
{
    static PrefetchFolder f;
    return f;
}

void BM_PlainThumbnailLoop(benchmark::State& state)
{
    int found = 0;
    for (auto _ : state) {
        for (const QString& path : folder().paths) {
            KsMetadata metadata;
            metadata.load(path, 0);
            const QImage thumb = loadEmbeddedPreview(metadata, path, 160, KsColorProfile::adobeRGB());
            found += thumb.isNull() ? 0 : 1;
        }
    }
    state.counters["found"] = found / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_PlainThumbnailLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrefetchColdFolderTwoWorkers(benchmark::State& state)
{
    KsBrowserWorkPool pool;
    KsBrowserWorkQueue queue;
    queue.attach(&pool);
    pool.start(2, false);
    int stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KsBrowserCache::instance()->clear();
        KsBrowserCache::instance()->initMemoryCaches();
        state.ResumeTiming();
        for (const QString& path : folder().paths) {
            auto* request = new KsBrowserPreviewRequest(path, -1);
            request->setWantedSize(160);
            request->setPass(KsBrowserPreviewRequest::Prefetch, false);
            queue.submit(request, 1, false);
        }
        while (!queue.isIdle())
            QThread::usleep(200);
        state.PauseTiming();
        KsCachedPreview record;
        stored += KsBrowserCache::instance()->readPreview(folder().paths.last(), 160, record) ? 1 : 0;
        state.ResumeTiming();
    }
    pool.shutdown();
    state.counters["stored"] = stored / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_PrefetchColdFolderTwoWorkers)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
