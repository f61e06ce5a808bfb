// Listing a folder of 10,000 files with the browser's listing request
// against a plain readdir-and-stat loop over the same folder, in the same
// run: by name, and by rating with the properties in memory (warm) or
// loaded from the files (cold, reported per file).
#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserListingRequest.h"
#include "browser/KsCachedPreview.h"
#include "browser/KsSortOrder.h"
#include "formats/parsers/KsFileParsers.h"
#include "numerics/KsXmpToolkit.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace {

// Measures the browser's listing of one generated folder against a plain directory loop. All
// benchmarks share that folder, which is built on first use together with the XMP toolkit, the
// file parsers and the browser cache. The cache keeps state between benchmarks, so the rating runs
// first bring it to a known state: one fills it with an untimed listing, the other removes the
// properties before each timed listing.
const int kFiles = 10000;

struct ListingFolder
{
    // Holds the settings, the images and the cache data, and deletes them all when the static
    // folder is destroyed at exit.
    QTemporaryDir temp;
    QString images;
    QStringList paths;

    ListingFolder()
    {
        // Done before the cache is opened, so that user settings in native format are looked up
        // under the temporary folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp.path() + "/settings");
        images = temp.path() + "/images";
        QDir().mkpath(images);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(qRgb(10, 20, 30));
        // The small picture is encoded once and the same JPEG bytes go into every file.
        KsCachedPreview encoder;
        encoder.setImage(image, KsColorProfile::sRGB());
        for (int i = 0; i < kFiles; ++i) {
            // Zero padding to five digits, from IMG_00000.jpg to IMG_09999.jpg, makes name order
            // equal to number order.
            const QString path = images + QString("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(encoder.encodedImage());
            paths << path;
        }
        initXmpToolkit();
        ksRegisterFileParsers();
        KsBrowserCache::instance()->open(temp.path() + "/appdata");
    }
};

ListingFolder& folder()
{
    static ListingFolder f;
    return f;
}

void BM_PlainReaddirStat(benchmark::State& state)
{
    const QByteArray dir = QFile::encodeName(folder().images);
    for (auto _ : state) {
        int n = 0;
        DIR* handle = opendir(dir.constData());
        // The entries for the folder itself and its parent also turn up here; the S_ISREG test
        // leaves them out of the count.
        while (const dirent* entry = readdir(handle)) {
            struct stat st;
            // stat() would look up a bare entry name in the current directory, so the folder is
            // put in front.
            const QByteArray path = dir + "/" + entry->d_name;
            if (stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
                ++n;
        }
        closedir(handle);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_PlainReaddirStat)->Unit(benchmark::kMillisecond);

// A new request is made for each iteration, so its construction is part of the measured time.
void runListing(benchmark::State& state, int order)
{
    for (auto _ : state) {
        KsBrowserListingRequest request(folder().images);
        request.setSortOrder(order);
        request.execute();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}

void BM_ListingByName(benchmark::State& state)
{
    runListing(state, KsSortByName);
}
BENCHMARK(BM_ListingByName)->Unit(benchmark::kMillisecond);

void BM_ListingByRatingWarm(benchmark::State& state)
{
    // This first listing runs before the timed loop and loads the properties that the loop then
    // finds in memory.
    KsBrowserListingRequest warmUp(folder().images);
    warmUp.setSortOrder(KsSortByRating);
    warmUp.execute();
    runListing(state, KsSortByRating);
}
BENCHMARK(BM_ListingByRatingWarm)->Unit(benchmark::kMillisecond);

// Every file's properties dropped first: each is parsed and stored.
void BM_ListingByRatingColdPerFile(benchmark::State& state)
{
    for (auto _ : state) {
        // Removing 10,000 entries is kept out of the measured time.
        state.PauseTiming();
        for (const QString& path : folder().paths)
            KsBrowserCache::instance()->removeProperties(path);
        state.ResumeTiming();
        KsBrowserListingRequest request(folder().images);
        request.setSortOrder(KsSortByRating);
        request.execute();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
// The fixed count limits the run to two listings, or 20,000 files loaded.
BENCHMARK(BM_ListingByRatingColdPerFile)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
