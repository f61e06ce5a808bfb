// Parsing the metadata of every sample file: open, detect the parser and
// parse into a fresh record, as loading does before it reads XMP. One
// iteration parses every file once; items are files, so the inverse of
// the item rate is the time per file. Compare with
//   exiftool -fast -n <the same files>
// (see the report of the benchmark run for its figures).
#include "core/KsEx.h"
#include "formats/metadata/KsFileParser.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsFileParsers.h"
#include "io/KsMemoryMappedStream.h"

#include <QDirIterator>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QStringList sampleFiles()
{
    QStringList files;
    for (const char* folder : {"raw", "meta", "jpeg"}) {
        QDirIterator it(QStringLiteral(SORVANE_SAMPLES_DIR "/") + QLatin1String(folder), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

void parseFile(const QString& path)
{
    std::unique_ptr<KsByteStream> stream(ksOpenReadStream(path, true));
    KsFileFormat format;
    std::unique_ptr<KsFileParser> parser(detectFileParser(*stream, QFileInfo(path).suffix(), format));
    if (!parser)
        return;
    KsMetadata md;
    try {
        parser->parse(*stream, md);
    } catch (const KsEx&) {
    }
    benchmark::DoNotOptimize(md.tiff.Make.value);
}

void BM_ParseEverySampleFile(benchmark::State& state)
{
    ksRegisterFileParsers();
    const QStringList files = sampleFiles();
    if (files.isEmpty()) {
        state.SkipWithError("sample folder missing");
        return;
    }
    for (auto _ : state)
        for (const QString& path : files)
            parseFile(path);
    state.SetItemsProcessed(int64_t(state.iterations()) * files.size());
    state.counters["files"] = double(files.size());
}

} // namespace

BENCHMARK(BM_ParseEverySampleFile)->Unit(benchmark::kMillisecond)->Iterations(100);
