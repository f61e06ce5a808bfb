#include "formats/imageio/KsJPEGWriter.h"

#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsReadLocker.h"
#include "core/KsStatus.h"
#include "core/KsStatusScope.h"
#include "core/KsSystemError.h"
#include "formats/imageio/KsJpegBandEncoder.h"
#include "formats/imageio/KsJpegExif.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsTiffParser.h"
#include "io/KsMemoryStream.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsImageUtils.h"
#include "pixel/KsPixelSpans.h"
#include "processing/color/KsColorTransform.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsImageCore.h"
#include "raster/KsLayer.h"
#include "raster/KsRectContents.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kProgressRows = 512;
constexpr int kConvertThreads = 8;
constexpr int kMaxSide = JPEG_MAX_DIMENSION;
const QByteArray kExifHeader("Exif\0\0", 6);
const QByteArray kIccSignature("ICC_PROFILE\0", 12);
const QByteArray kMakernoteSignature("ORIGINAL_MAKERNOTE\0", 19);

void appendBigEndian32(QByteArray& out, uint32_t v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The output file; the bands' bytes go in as they come, with a restart
// marker in front of every band after the first. The destructor closes a
// file that was not finished.
struct OutputFile
{
    FILE* file = nullptr;
    QString path;

    ~OutputFile()
    {
        if (file)
            fclose(file);
    }

    void open(const QString& filePath)
    {
        path = filePath;
        file = fopen(QFile::encodeName(path).constData(), "wb");
        if (!file) {
            const int code = errno;
            throw KsEx(KsJPEGWriter::tr("Unable to open file %1: %2").arg(path, ksErrorText(code)));
        }
    }

    void write(const char* data, size_t size)
    {
        if (fwrite(data, 1, size, file) != size)
            failed(errno);
    }

    void writeBand(const QByteArray& bytes, int band)
    {
        if (band > 0) {
            const char restart[2] = {char(0xFF), char(0xD0 + (band - 1) % 8)};
            write(restart, 2);
        }
        write(bytes.constData(), size_t(bytes.size()));
    }

    // Ends the image and closes the file; a failing write or close (a full
    // disk) throws.
    void finish()
    {
        const char end[2] = {char(0xFF), char(0xD9)};
        write(end, 2);
        FILE* f = file;
        file = nullptr;
        if (fclose(f) != 0)
            failed(errno);
    }

    [[noreturn]] void failed(int code) const
    {
        throw KsEx(KsJPEGWriter::tr("Unable to write file %1: %2").arg(path, ksErrorText(code)));
    }
};

KsColorTransform outputTransform(const KsColorProfileRef& profile, bool gray)
{
    KsColorTransform transform;
    transform.setPixelFormat(gray ? KsColorTransform::Gray : KsColorTransform::RGB);
    transform.setDataType(KsColorTransform::UInt8);
    transform.setLinear(false);
    transform.setHasAlpha(false);
    transform.setIntent(0);
    transform.setProfile(profile);
    transform.initFromInternal();
    return transform;
}

// The threads that convert one band.
int convertThreads()
{
    return int(std::min(unsigned(kConvertThreads), std::max(1u, std::thread::hardware_concurrency())));
}

// Runs convert(piece, first, last) over rows 0 .. rows - 1 cut into one
// piece a thread, on convertThreads() threads, the caller's among them. A
// piece whose thread cannot be started runs on the caller's; a failure of
// any piece is rethrown once all have ended.
void inRowPieces(int rows, const std::function<void(int, int, int)>& convert)
{
    const int threads = convertThreads();
    const int piece = std::max(1, (rows + threads - 1) / threads);
    std::mutex mutex;
    std::exception_ptr failure;
    auto run = [&](int first) {
        try {
            convert(first / piece, first, std::min(first + piece, rows));
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    for (int first = piece; first < rows; first += piece) {
        try {
            workers.emplace_back(run, first);
        } catch (const std::exception&) {
            run(first);
        }
    }
    run(0);
    for (std::thread& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The stage stack's output in bands of bandRows rows, each rendered from
// the unoriented image, turned into output orientation and converted to
// the output profile's bytes. Rows convert independently, so a band's rows
// are converted on several threads. The converted bytes go round kBuffers
// buffers, so that the bands before can be compressed while the next one
// is rendered.
class BandRenderer
{
public:
    static constexpr int kBuffers = 6;

    BandRenderer(KsLayer& layer, int level, int code, int width, int height, int channels, int bandRows)
        : m_layer(layer)
        , m_level(level)
        , m_code(code)
        , m_width(width)
        , m_height(height)
        , m_channels(channels)
        , m_bandRows(bandRows)
    {
        const int threads = convertThreads();
        // Upright output is rendered piece by piece, each piece into its
        // own rows on its own thread.
        if (code == 0) {
            const int pieceRows = (bandRows + threads - 1) / threads;
            for (int i = 0; i < threads; ++i)
                m_pieces.push_back(KsChunkyData::create(width, pieceRows));
        } else {
            m_outputBand = KsChunkyData::create(width, bandRows);
            int bw = width;
            int bh = bandRows;
            ksOrientSwapSize(code, bw, bh);
            m_imageBand = KsChunkyData::create(bw, bh);
        }
        for (std::vector<uint8_t>& bytes : m_bytes)
            bytes.resize(size_t(width) * size_t(channels) * size_t(bandRows));
        m_scratch.resize(size_t(threads), std::vector<KsPixel>(size_t(width)));
    }

    // Renders the band from row top into byte buffer `buffer`; returns its
    // row count. Upright, every piece of the band reads its own rows of
    // the stack's tiles and converts them; the pieces read under the
    // caller's hold.
    int renderBand(int top, int buffer, KsReadLocker& lock, const KsColorTransform& transform)
    {
        const int rows = std::min(m_bandRows, m_height - top);
        uint8_t* bytes = m_bytes[size_t(buffer)].data();
        if (m_code == 0) {
            inRowPieces(rows, [this, top, bytes, &lock, &transform](int piece, int first, int last) {
                const KsRefPtr<KsChunkyData>& rowsOf = m_pieces[size_t(piece)];
                KsRectContents contents;
                contents.level = m_level;
                contents.rect = KsRect(0, top + first, m_width, top + last);
                contents.edgeMode = 1;
                KsCalcStatus status;
                m_layer.calcChunkyInto(contents, rowsOf, status, lock);
                convertRows(m_scratch[size_t(piece)], *rowsOf, first, bytes, first, last, transform);
            });
            return rows;
        }
        KsRectContents contents;
        contents.level = m_level;
        contents.rect = ksOrientRectToSource(KsRect(0, top, m_width, top + rows), m_code, m_width, m_height);
        contents.edgeMode = 1;
        KsCalcStatus status;
        m_layer.calcChunkyInto(contents, m_imageBand, status, lock);
        const KsRect inBuffer(0, 0, contents.rect.width(), contents.rect.height());
        ksCopyChunkyOriented(m_imageBand, inBuffer, m_code, m_outputBand);
        inRowPieces(rows, [this, bytes, &transform](int piece, int first, int last) {
            convertRows(m_scratch[size_t(piece)], *m_outputBand, 0, bytes, first, last, transform);
        });
        return rows;
    }

    // Row y of byte buffer `buffer`.
    const uint8_t* row(int buffer, int y) const
    {
        return m_bytes[size_t(buffer)].data() + size_t(y) * size_t(m_width) * size_t(m_channels);
    }

private:
    // Rows first .. last - 1 of the band over grey (128, 128, 128) in the
    // output profile, band row y read from row y - offset of from; pixels
    // is the piece's own row of scratch.
    void convertRows(std::vector<KsPixel>& pixels, const KsChunkyData& from, int offset, uint8_t* out, int first,
                     int last, const KsColorTransform& transform) const
    {
        static const KsPixel background(128.0f, 128.0f, 128.0f, 256.0f);
        for (int y = first; y < last; ++y) {
            ksFlattenPixels(from.pixelAt(y - offset, 0), pixels.data(), m_width, background);
            uint8_t* bytes = out + size_t(y) * size_t(m_width) * size_t(m_channels);
            transform.transform(pixels.data(), static_cast<void*>(bytes), m_width);
        }
    }

    KsLayer& m_layer;
    int m_level;
    int m_code;
    int m_width;
    int m_height;
    int m_channels;
    int m_bandRows;
    KsRefPtr<KsChunkyData> m_imageBand;
    KsRefPtr<KsChunkyData> m_outputBand;
    std::vector<KsRefPtr<KsChunkyData>> m_pieces;
    std::vector<uint8_t> m_bytes[kBuffers];
    std::vector<std::vector<KsPixel>> m_scratch;
};

int orientationCode(const KsImageCore& image, const KsMetadata& output)
{
    const KsMetadata* record = image.metadata() ? image.metadata() : &output;
    return int(orientationFromTiff(unsigned(record->tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(1)))));
}

void checkOutputSize(const KsOutputSettings& o, const QString& path)
{
    if (o.outputWidth < 1 || o.outputHeight < 1 || o.outputWidth > kMaxSide || o.outputHeight > kMaxSide)
        throw KsEx(KsJPEGWriter::tr("Output size %1 x %2 cannot be written to JPEG file %3")
                       .arg(o.outputWidth)
                       .arg(o.outputHeight)
                       .arg(path));
}

// Runs one band's compression on a thread of its own, or here when no
// thread can be had.
std::future<QByteArray> compressBand(const std::function<QByteArray()>& compress)
{
    try {
        return std::async(std::launch::async, compress);
    } catch (const std::system_error&) {
        std::promise<QByteArray> done;
        try {
            done.set_value(compress());
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        return done.get_future();
    }
}

// first: the first band's encoder, which holds the file's markers.
void renderInto(OutputFile& file, KsImageCore& image, const KsMetadata& output, const KsColorTransform& transform,
                const std::shared_ptr<KsJpegBandEncoder>& first, KsStatus* status)
{
    const KsOutputSettings& o = output.output;
    KsStatusScope scope(status, 0, o.outputHeight, false);
    scope.showMessage(KsJPEGWriter::tr("Saving to JPEG file..."));
    KsReadLocker lock(image.lock());
    KsLayer* layer = image.baseLayer();
    if (!layer)
        throw KsEx(KsJPEGWriter::tr("The image has nothing to render into %1").arg(file.path));
    const bool gray = transform.pixelFormat() == KsColorTransform::Gray;
    const int bandRows = KsJpegBandEncoder::bandRows(o.outputWidth, gray, o.quality);
    BandRenderer bands(*layer, o.outputLevel, orientationCode(image, output), o.outputWidth, o.outputHeight,
                       gray ? 1 : 3, bandRows);
    // The bands are compressed on their own threads while the next ones
    // render, and written in order as they are done. A band's buffer is
    // used again only after its compression ended; every compression is
    // waited for on every way out, before the buffers go.
    std::deque<std::future<QByteArray>> pending;
    int written = 0;
    const auto writeOldest = [&] {
        file.writeBand(pending.front().get(), written++);
        pending.pop_front();
    };
    for (int top = 0, band = 0; top < o.outputHeight; top += bandRows, ++band) {
        if (top % kProgressRows < bandRows)
            scope.showProgress(top + kProgressRows, QString());
        if (int(pending.size()) == BandRenderer::kBuffers)
            writeOldest();
        const int buffer = band % BandRenderer::kBuffers;
        const int rows = bands.renderBand(top, buffer, lock, transform);
        pending.push_back(compressBand([&, band, buffer, rows] {
            const std::shared_ptr<KsJpegBandEncoder> encoder =
                band == 0 ? first : std::make_shared<KsJpegBandEncoder>(file.path, o, gray, rows, false);
            for (int y = 0; y < rows; ++y)
                encoder->writeRow(bands.row(buffer, y));
            return encoder->finish(o.outputHeight);
        }));
    }
    while (!pending.empty())
        writeOldest();
}

} // namespace

KsJPEGWriter::MarkerSink::~MarkerSink() = default;

KsFileWriterRef KsJPEGWriter::clone() const { return KsFileWriterRef(new KsJPEGWriter); }

QString KsJPEGWriter::name() const { return QStringLiteral("JPEG writer"); }

QString KsJPEGWriter::filter() const { return QStringLiteral("JPEG files (*.jpg *.jpeg *.jpe)"); }

QString KsJPEGWriter::defaultExtension() const { return QStringLiteral("jpg"); }

void KsJPEGWriter::write(KsImageCore& image, const QString& path, KsMetadata& output, KsStatus* status)
{
    const KsOutputSettings& o = output.output;
    checkOutputSize(o, path);
    const bool gray = o.profile && o.profile->colorSpace() == 6;
    const KsColorTransform transform = outputTransform(o.profile, gray);
    bool opened = false;
    try {
        OutputFile file;
        file.open(path);
        opened = true;
        const int rows = std::min(KsJpegBandEncoder::bandRows(o.outputWidth, gray, o.quality), o.outputHeight);
        const auto first = std::make_shared<KsJpegBandEncoder>(path, o, gray, rows, true);
        if (o.metadataFilter == 3)
            writeCameraMetadata(output, o.outputWidth, o.outputHeight, *first);
        if (o.embedProfile)
            writeProfileSegments(o.profile, *first);
        renderInto(file, image, output, transform, first, status);
        file.finish();
    } catch (...) {
        // The encoders are destroyed and the file closed by now; nothing
        // half-written stays behind.
        if (opened)
            QFile::remove(path);
        throw;
    }
}

void KsJPEGWriter::writeCameraMetadata(const KsMetadata& output, int width, int height, MarkerSink& sink)
{
    const KsOutputSettings& o = output.output;
    const KsJpegSegment segment = output.exifSegment();
    if (segment.hasData() && (o.inheritMakernote || !segment.fromSidecar)) {
        // Only an Exif segment that carries a maker note is worth copying;
        // XMP holds everything else.
        if (!segment.holdsMakernote || !segment.data.startsWith(kExifHeader))
            return;
        QByteArray tiff = segment.data.mid(kExifHeader.size());
        KsTiffParser::stripThumbnail(tiff);
        KsJpegExif::fitToOutput(tiff, width, height);
        const int marker = segment.marker >= JPEG_APP0 && segment.marker <= JPEG_APP0 + 15 ? segment.marker
                                                                                          : JPEG_APP0 + 1;
        sink.writeMarker(marker, kExifHeader + tiff);
        return;
    }
    const KsMakernote& note = output.makernote();
    if (note.hasData() && (o.inheritMakernote || !note.isMerged))
        writeMakernoteSegments(note, sink);
}

void KsJPEGWriter::writeProfileSegments(const KsColorProfileRef& profile, MarkerSink& sink)
{
    if (!profile || !profile->isValid())
        return;
    KsMemoryStream stream;
    profile->saveToMemory(stream);
    const char* start = reinterpret_cast<const char*>(stream.data());
    const int64_t total = stream.size();
    const QByteArray bytes(start, int(total));
    const int64_t chunks = (total + ProfileChunkBytes - 1) / ProfileChunkBytes;
    // The chunk count is one byte: a larger profile cannot be embedded.
    if (chunks > 255)
        throw KsEx(tr("Color profile of %1 bytes is too large to embed in a JPEG file").arg(total));
    for (int64_t i = 0; i < chunks; ++i) {
        QByteArray data = kIccSignature;
        data.append(char(i + 1)).append(char(chunks));
        data.append(bytes.mid(int(i * ProfileChunkBytes), ProfileChunkBytes));
        sink.writeMarker(JPEG_APP0 + 2, data);
    }
}

void KsJPEGWriter::writeMakernoteSegments(const KsMakernote& makernote, MarkerSink& sink)
{
    if (!makernote.hasData())
        return;
    QByteArray serialized;
    makernote.serialize(serialized);
    const QByteArray digest = QCryptographicHash::hash(serialized, QCryptographicHash::Md5);
    const int total = serialized.size();
    for (int offset = 0; offset < total; offset += MakernoteChunkBytes) {
        QByteArray data = kMakernoteSignature;
        appendBigEndian32(data, uint32_t(total));
        appendBigEndian32(data, uint32_t(offset));
        data.append(digest);
        data.append(serialized.mid(offset, MakernoteChunkBytes));
        sink.writeMarker(JPEG_APP0 + 1, data);
    }
}

bool ksIsJpegSuffix(const QString& suffix)
{
    return ksPathsEqual(suffix, QStringLiteral("jpg")) || ksPathsEqual(suffix, QStringLiteral("jpeg"))
        || ksPathsEqual(suffix, QStringLiteral("jpe"));
}
