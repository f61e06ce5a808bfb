// The browser cache's hot paths beside plain references measured in the
// same run: decoding 160 and 640 records for display against a plain
// libjpeg-turbo decode of the same bytes at the same DCT scale without
// colour conversion, encoding against a plain libjpeg-turbo encode, and
// the recount of a 100,000-file cache against a directory walk that sums
// the same files' sizes; and the lookup plus decode of the 160 records of
// a warm folder of 1,000 images (for a display in sRGB and in the
// records' own Adobe RGB) against a plain file read of the same ".thumb"
// bytes decoded with plain libjpeg-turbo.
#include "browser/KsBrowserCache.h"
#include "browser/KsCachedPreview.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

QImage photo(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 3 + y) & 255, (y * 5) & 255, (x ^ y) & 255));
    return image;
}

KsCachedPreview record(int side)
{
    KsCachedPreview p;
    p.setImage(photo(side, side * 2 / 3), KsColorProfile::sRGB());
    return p;
}

int plainDecode(const QByteArray& bytes, int denom)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = (unsigned)denom;
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> row(cinfo.output_width * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char* p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
    }
    const int w = int(cinfo.output_width);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return w;
}

void plainEncode(const QImage& image, std::vector<unsigned char>& out)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    out.assign(buffer, buffer + size);
    free(buffer);
    jpeg_destroy_compress(&cinfo);
}

// (record side, wanted size, DCT denominator the display decode picks)
void BM_PreviewImage(benchmark::State& state)
{
    const KsCachedPreview p = record(int(state.range(0)));
    const KsColorProfileRef display = KsColorProfile::sRGB();
    for (auto _ : state)
        benchmark::DoNotOptimize(p.image(display, int(state.range(1))).constBits());
}
BENCHMARK(BM_PreviewImage)->Args({160, 160, 1})->Args({640, 640, 1})->Args({640, 160, 4});

// The same decode for a display in Adobe RGB: no colour conversion.
void BM_PreviewImageUnconverted(benchmark::State& state)
{
    const KsCachedPreview p = record(int(state.range(0)));
    const KsColorProfileRef display = KsColorProfile::adobeRGB();
    for (auto _ : state)
        benchmark::DoNotOptimize(p.image(display, int(state.range(1))).constBits());
}
BENCHMARK(BM_PreviewImageUnconverted)->Args({160, 160, 1})->Args({640, 640, 1});

void BM_PlainDecode(benchmark::State& state)
{
    const QByteArray bytes = record(int(state.range(0))).encodedImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(plainDecode(bytes, int(state.range(2))));
}
BENCHMARK(BM_PlainDecode)->Args({160, 160, 1})->Args({640, 640, 1})->Args({640, 160, 4});

void BM_SetImage(benchmark::State& state)
{
    const QImage image = photo(int(state.range(0)), int(state.range(0)) * 2 / 3);
    const KsColorProfileRef profile = KsColorProfile::sRGB();
    for (auto _ : state) {
        KsCachedPreview p;
        p.setImage(image, profile);
        benchmark::DoNotOptimize(p.encodedImage().constData());
    }
}
BENCHMARK(BM_SetImage)->Arg(160)->Arg(640);

void BM_PlainEncode(benchmark::State& state)
{
    const QImage image = photo(int(state.range(0)), int(state.range(0)) * 2 / 3);
    std::vector<unsigned char> out;
    for (auto _ : state) {
        plainEncode(image, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainEncode)->Arg(160)->Arg(640);

// A cache tree of 100,000 small record files, made once.
const QString& bigCache()
{
    static const QString root = [] {
        const QString path = QDir::tempPath() + QStringLiteral("/sorvane_bench_browser_cache");
        if (!QFile::exists(path + QStringLiteral("/done"))) {
            QDir(path).removeRecursively();
            for (int i = 0; i < 100000; ++i) {
                const QString leaf = QStringLiteral("%1/%2/%3/160").arg(path).arg(i % 256, 2, 16, QChar('0')).arg(i % 1000, 38, 10, QChar('0'));
                if (i < 1000)
                    QDir().mkpath(leaf);
                QFile file(QStringLiteral("%1/f%2.thumb").arg(leaf).arg(i));
                if (file.open(QIODevice::WriteOnly))
                    file.write(QByteArray(64 + i % 100, 'x'));
            }
            QFile done(path + QStringLiteral("/done"));
            done.open(QIODevice::WriteOnly);
        }
        return path;
    }();
    return root;
}

void BM_Recount(benchmark::State& state)
{
    const QString& root = bigCache();
    for (auto _ : state)
        benchmark::DoNotOptimize(KsBrowserCache::computeDiskSize(root));
}
BENCHMARK(BM_Recount)->Unit(benchmark::kMillisecond);

void BM_PlainWalk(benchmark::State& state)
{
    const QString& root = bigCache();
    for (auto _ : state) {
        int64_t total = 0;
        QDirIterator it(root, QStringList{QStringLiteral("*.thumb")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond);

// A cache holding a 160 record for each of 1,000 images of one folder.
struct WarmFolder {
    QTemporaryDir temp;
    KsBrowserCache cache;
    QStringList images;
    QStringList records;
    std::vector<int> jpegOffsets;

    WarmFolder()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp.path() + QStringLiteral("/settings"));
        QDir().mkpath(temp.path() + QStringLiteral("/images"));
        cache.open(temp.path() + QStringLiteral("/appdata"));
        KsCachedPreview p;
        p.setImage(photo(160, 107), KsColorProfile::sRGB());
        p.setSizeClass(160);
        p.setUpToDate(true);
        p.setTime(QDateTime::currentDateTime().addSecs(3600));
        for (int i = 0; i < 1000; ++i) {
            const QString image = temp.path() + QStringLiteral("/images/IMG_%1.jpg").arg(i, 4, 10, QChar('0'));
            QFile file(image);
            file.open(QIODevice::WriteOnly);
            file.close();
            cache.insertPreview(image, 160, p);
            images << image;
            records << cache.recordPath(image, 160);
            jpegOffsets.push_back(int(QFileInfo(cache.recordPath(image, 160)).size()) - p.encodedImage().size());
        }
    }
};

WarmFolder& warmFolder()
{
    static WarmFolder folder;
    return folder;
}

// Argument 0: a display in sRGB, each record converted from Adobe RGB on
// its way out (a colour conversion the plain reference does not do);
// argument 1: a display in Adobe RGB, the records' own space, so both
// sides decode the same way and the difference is the cache's lookup.
void BM_FolderLookupAndDecode(benchmark::State& state)
{
    WarmFolder& folder = warmFolder();
    const KsColorProfileRef display = state.range(0) == 0 ? KsColorProfile::sRGB() : KsColorProfile::adobeRGB();
    for (auto _ : state) {
        for (const QString& image : folder.images) {
            KsCachedPreview p;
            if (folder.cache.lookupPreview(image, 160, true, p))
                benchmark::DoNotOptimize(p.image(display, 160).constBits());
        }
    }
    state.counters["cells/s"] = benchmark::Counter(double(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FolderLookupAndDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The lookup alone, and the plain read alone: what the cache adds before
// the decode.
void BM_FolderLookup(benchmark::State& state)
{
    WarmFolder& folder = warmFolder();
    for (auto _ : state) {
        for (const QString& image : folder.images) {
            KsCachedPreview p;
            benchmark::DoNotOptimize(folder.cache.lookupPreview(image, 160, true, p));
        }
    }
    state.counters["cells/s"] = benchmark::Counter(double(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FolderLookup)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state)
{
    WarmFolder& folder = warmFolder();
    for (auto _ : state) {
        for (const QString& record : folder.records) {
            QFile file(record);
            file.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(file.readAll().constData());
        }
    }
    state.counters["cells/s"] = benchmark::Counter(double(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_PlainReadAndDecode(benchmark::State& state)
{
    WarmFolder& folder = warmFolder();
    for (auto _ : state) {
        for (int i = 0; i < folder.images.size(); ++i) {
            QFile file(folder.records[i]);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            benchmark::DoNotOptimize(plainDecode(bytes.mid(folder.jpegOffsets[size_t(i)]), 1));
        }
    }
    state.counters["cells/s"] = benchmark::Counter(double(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainReadAndDecode)->Unit(benchmark::kMillisecond);

} // namespace
