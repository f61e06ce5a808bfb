// Decoding a 24-megapixel mosaic DNG (6000 x 4000, 14-bit RGGB, written
// here with libtiff) into the four raw planes and into the raw raster of
// an image, beside LibRaw's own sample programs on the same file:
// unprocessed_raw (open and unpack, the raw data written as PGM) and
// dcraw_emu -disinterp (unpacked, scaled, not interpolated). The programs
// are timed as whole processes, when they are installed.
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageIORegistration.h"
#include "formats/imageio/KsRawDecoderDriver.h"
#include "formats/imageio/KsRawMosaic.h"
#include "formats/imageio/KsRawReader.h"
#include "formats/metadata/KsMetadata.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsRaster.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// Both sizes are even, so the 2 x 2 filter pattern fits whole, 3000 times across and 2000 times
// down.
const int kWidth = 6000;
const int kHeight = 4000;

// Gives false when the file cannot be created or a row cannot be written. The benchmarks then
// report an error instead of timing a broken file.
bool writeMosaicDng(const QString& path)
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif)
        return false;
    const uint8_t version[4] = {1, 4, 0, 0};
    const uint16_t dims[2] = {2, 2};
    const uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    // TIFFSetField is variadic, so the compiler does not convert the value to the type the library
    // reads. The cast has to supply it.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Stored uncompressed, so the decoding times contain no decompression.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // 4000 rows make 62 full strips and a last one of 32 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64u);
    TIFFSetField(tif, TIFFTAG_MAKE, "Sorvane");
    TIFFSetField(tif, TIFFTAG_MODEL, "Bench Mosaic");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Sorvane Bench Mosaic");
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    const float black = 512.0f;
    const uint32_t white = 16383;
    // The level tags take a count and a pointer, so the values need variables of exactly the tag's
    // type. Like the other tags, they are set before the first scanline is written.
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &black);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<uint16_t> row(kWidth);
    bool ok = true;
    for (int r = 0; r < kHeight && ok; ++r) {
        // The samples run from 400 to at most 16899, so some lie below the black level and some
        // above the white level. Row 1, column 2 gives 400 + 131 + 142 = 673.
        for (int c = 0; c < kWidth; ++c)
            row[size_t(c)] = uint16_t(400 + (r * 131 + c * 71) % 16500);
        // A negative result is libtiff's error; it ends the loop at that row.
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(r), 0) >= 0;
    }
    // Reached after a failed row too, so the handle is released either way.
    TIFFClose(tif);
    return ok;
}

// The file and the process state, made once.
struct Setup
{
    // Owns the folder with the DNG, which is deleted when the static Setup is destroyed at exit.
    QTemporaryDir dir;
    QString path;
    bool ok = false;

    Setup()
    {
        static int argc = 1;
        static char name[] = "bench_formats_imageio";
        static char* argv[] = {name, nullptr};
        // An application object that already exists is used as it is. One made here is never
        // deleted and lives until the process ends.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        // A cache that already has a tile size keeps its configuration. The first argument is 1024
        // << 20 = 1073741824.
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(1024) << 20, 524288);
        ksRegisterImageIO();
        ksRegisterStageRasters();
        path = dir.filePath(QStringLiteral("bench24mp.dng"));
        ok = writeMosaicDng(path);
    }
};

Setup& setup()
{
    // The first call writes the file. The benchmarks make that call in their check before the
    // loop, so the writing is not timed.
    static Setup s;
    return s;
}

void BM_DecodeToRawPlanes(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("could not write the DNG");
        return;
    }
    for (auto _ : state) {
        // Driver and mosaic are new in each iteration, so allocating and freeing the planes counts
        // as part of the decode.
        KsRawDecoderDriver driver;
        KsRawMosaic mosaic;
        driver.decodeBayer(setup().path, mosaic, nullptr);
        benchmark::DoNotOptimize(mosaic.planes.get());
    }
    // One iteration is 24 Mpx. The flag multiplies by the iterations and divides by the time: 5
    // iterations in 2 s show as 60.
    state.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeToRawPlanes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OpenRawToRawRaster(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("could not write the DNG");
        return;
    }
    for (auto _ : state) {
        KsRefPtr<KsImageCore> image(new KsImageCore);
        KsMetadata record;
        // The metadata parser is not run here, so the format key is filled in by hand.
        record.output.formatKey = QStringLiteral("DNG");
        KsRefPtr<KsRaster> converter;
        {
            KsWriteLocker lock(image->lock());
            converter = KsRawReader::openRaw(setup().path, -1, image.get(), record, nullptr, lock);
        }
        benchmark::DoNotOptimize(converter.get());
        // The converter is released while the image still exists, and posted events are delivered
        // here because no event loop runs. Both are part of the iteration's time.
        converter = KsRefPtr<KsRaster>();
        QCoreApplication::sendPostedEvents();
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenRawToRawRaster)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One whole run of a LibRaw sample program on the file, output discarded.
void runTool(benchmark::State& state, const char* tool, const char* arguments)
{
    // Looked up in PATH before setup() is called, so a missing program is reported without this
    // function having the DNG written.
    const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
    if (program.isEmpty()) {
        state.SkipWithError("LibRaw's sample programs (libraw-bin) are not installed");
        return;
    }
    if (!setup().ok) {
        state.SkipWithError("could not write the DNG");
        return;
    }
    // The program runs inside the temporary folder, so files it writes to its working directory
    // vanish with that folder. The four values are filled in by one arg() call, so a percent sign
    // in a path is not taken for a placeholder.
    const QByteArray command = (QStringLiteral("cd '%1' && '%2' %3 '%4' >/dev/null 2>&1")
                                    .arg(setup().dir.path(), program, QLatin1String(arguments), setup().path))
                                   .toLocal8Bit();
    // The time includes starting the shell and the process. Because of the && a failed cd also
    // gives a non-zero result and ends the run.
    for (auto _ : state)
        if (std::system(command.constData()) != 0) {
            state.SkipWithError("the program failed");
            return;
        }
    state.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LibRawUnprocessedRaw(benchmark::State& state) { runTool(state, "unprocessed_raw", "-q"); }
// Real time is needed here: the work is done in a child process, which this thread's CPU time does
// not include.
BENCHMARK(BM_LibRawUnprocessedRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DcrawEmuNoInterpolation(benchmark::State& state)
{
    // runTool puts this string into the command without quotes, so the shell splits it into
    // separate arguments.
    runTool(state, "dcraw_emu", "-disinterp -4 -o 0 -Z -");
}
BENCHMARK(BM_DcrawEmuNoInterpolation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
} // namespace
