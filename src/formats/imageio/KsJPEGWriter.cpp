#include "formats/imageio/KsJPEGWriter.h"

#include "core/KsBandTask.h"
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
#include "color/KsColorTransform.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsImageCore.h"
#include "raster/KsLayer.h"
#include "raster/KsRectContents.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kProgressRows = 512;
constexpr int kMaxBandsInFlight = 16;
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

bool isGrayOutput(const KsOutputSettings& o)
{
    return o.profile && o.profile->colorSpace() == 6;
}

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

// The conversion built ahead of a write, with the profile and kind it
// converts to.
struct PreparedConversion
{
    std::mutex lock;
    bool held = false;
    KsGUID profile;
    bool gray = false;
    KsColorTransform transform;
};

PreparedConversion& preparedConversion()
{
    static PreparedConversion prepared;
    return prepared;
}

// Whether the prepared conversion is the one to the profile and kind;
// under its lock.
bool isPrepared(const PreparedConversion& prepared, const KsColorProfileRef& profile, bool gray)
{
    return prepared.held && profile && prepared.profile == profile->guid() && prepared.gray == gray;
}

// The prepared conversion when it is the one asked for, else a new one;
// either way none is held afterwards.
KsColorTransform takeConversion(const KsColorProfileRef& profile, bool gray)
{
    PreparedConversion& prepared = preparedConversion();
    {
        const std::lock_guard<std::mutex> hold(prepared.lock);
        const bool matches = isPrepared(prepared, profile, gray);
        KsColorTransform taken = matches ? prepared.transform : KsColorTransform();
        prepared.held = false;
        prepared.transform = KsColorTransform();
        if (matches)
            return taken;
    }
    return outputTransform(profile, gray);
}

// The same conversion, sharing the prepared one's tables when it is the
// one asked for and leaving it held for the write.
KsColorTransform sharedConversion(const KsColorProfileRef& profile, bool gray)
{
    PreparedConversion& prepared = preparedConversion();
    {
        const std::lock_guard<std::mutex> hold(prepared.lock);
        if (isPrepared(prepared, profile, gray))
            return prepared.transform;
    }
    return outputTransform(profile, gray);
}

// The stage stack's output in bands of rows, each rendered from the
// unoriented image piece by piece of kPieceRows rows, turned into output
// orientation, converted to the output profile's bytes and fed to the
// band's encoder row by row. Each band in flight has a slot of buffers of
// its own, so that bands render on several threads at once.
class BandRenderer
{
public:
    BandRenderer(KsLayer& layer, int level, int code, int width, int height, int channels, int inFlight)
        : m_layer(layer)
        , m_level(level)
        , m_code(code)
        , m_width(width)
        , m_height(height)
        , m_slots(size_t(inFlight))
    {
        int sourceWidth = width;
        int sourceRows = kPieceRows;
        ksOrientSwapSize(code, sourceWidth, sourceRows);
        for (Slot& slot : m_slots) {
            slot.piece = KsChunkyData::create(width, kPieceRows);
            if (code != 0)
                slot.source = KsChunkyData::create(sourceWidth, sourceRows);
            slot.bytes.resize(size_t(width) * size_t(channels));
            slot.pixels.resize(size_t(width));
        }
    }

    // Renders rows top .. top + rows - 1 with the buffers of `slot` into
    // the encoder; the pieces read under the writer's hold.
    void renderBand(int slot, int top, int rows, KsJpegBandEncoder& encoder, KsReadLocker& lock,
                    const KsColorTransform& transform)
    {
        Slot& buffers = m_slots[size_t(slot)];
        for (int first = top; first < top + rows; first += kPieceRows) {
            const KsRect piece(0, first, m_width, std::min(first + kPieceRows, top + rows));
            renderPiece(buffers, piece, lock);
            for (int y = 0; y < piece.height(); ++y) {
                static const KsPixel background(128.0f, 128.0f, 128.0f, 256.0f);
                ksFlattenPixels(buffers.piece->pixelAt(y, 0), buffers.pixels.data(), m_width, background);
                transform.transform(buffers.pixels.data(), static_cast<void*>(buffers.bytes.data()), m_width);
                encoder.writeRow(buffers.bytes.data());
            }
        }
    }

private:
    // Small pieces keep the slots' buffers small: the write's buffers
    // come on top of the whole developed image in the tile cache.
    static constexpr int kPieceRows = 8;

    struct Slot
    {
        // The piece in output orientation, and turned output's source.
        KsRefPtr<KsChunkyData> piece;
        KsRefPtr<KsChunkyData> source;
        // One row: over grey, then in the output profile's bytes.
        std::vector<KsPixel> pixels;
        std::vector<uint8_t> bytes;
    };

    // The output rectangle `piece` into the slot's piece buffer, at its
    // origin.
    void renderPiece(Slot& buffers, const KsRect& piece, KsReadLocker& lock)
    {
        KsRectContents contents;
        contents.level = m_level;
        contents.edgeMode = 1;
        KsCalcStatus status;
        if (m_code == 0) {
            contents.rect = piece;
            m_layer.calcChunkyInto(contents, buffers.piece, status, lock);
            return;
        }
        contents.rect = ksOrientRectToSource(piece, m_code, m_width, m_height);
        m_layer.calcChunkyInto(contents, buffers.source, status, lock);
        const KsRect inBuffer(0, 0, contents.rect.width(), contents.rect.height());
        ksCopyChunkyOriented(buffers.source, inBuffer, m_code, buffers.piece);
    }

    KsLayer& m_layer;
    int m_level;
    int m_code;
    int m_width;
    int m_height;
    std::vector<Slot> m_slots;
};

int orientationCode(const KsImageCore& image, const KsMetadata& output)
{
    const KsMetadata* record = image.metadata() ? image.metadata() : &output;
    return int(orientationFromTiff(unsigned(record->tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(1)))));
}

bool fitsJpeg(const KsOutputSettings& o)
{
    return o.outputWidth >= 1 && o.outputHeight >= 1 && o.outputWidth <= kMaxSide && o.outputHeight <= kMaxSide;
}

void checkOutputSize(const KsOutputSettings& o, const QString& path)
{
    if (!fitsJpeg(o))
        throw KsEx(KsJPEGWriter::tr("Output size %1 x %2 cannot be written to JPEG file %3")
                       .arg(o.outputWidth)
                       .arg(o.outputHeight)
                       .arg(path));
}

// What the bands of a write depend on besides the developed pixels, and
// the top stage's generation, which every change of the image's settings
// or pixels advances: bands made before a change are not taken after it.
struct BandKey
{
    const KsImageCore* image = nullptr;
    const KsLayer* layer = nullptr;
    uint64_t generation = 0;
    int level = 0;
    int width = 0;
    int height = 0;
    int quality = 0;
    int code = 0;
    bool gray = false;
    KsGUID profile;

    bool operator==(const BandKey& o) const
    {
        return image == o.image && layer == o.layer && generation == o.generation && level == o.level
            && width == o.width && height == o.height
            && quality == o.quality && code == o.code && gray == o.gray && profile == o.profile;
    }
};

// Under a read hold of the image.
BandKey bandKeyOf(const KsImageCore& image, KsLayer& layer, const KsOutputSettings& o, int code, bool gray)
{
    BandKey key;
    key.image = &image;
    key.layer = &layer;
    KsRaster* top = layer.topRaster();
    key.generation = top ? top->generation() : 0;
    key.level = o.outputLevel;
    key.width = o.outputWidth;
    key.height = o.outputHeight;
    key.quality = o.quality;
    key.code = code;
    key.gray = gray;
    if (o.profile)
        key.profile = o.profile->guid();
    return key;
}

// The bands of one output compressed ahead of its write, while the image
// develops: every band but the first (which carries the file's markers),
// each once the top stage's tiles under its rows are made. The bands are
// compressed on their own, so the order does not matter: the prefetch
// makes the bottom rows first.
struct AheadBands
{
    std::mutex lock;
    bool held = false;
    BandKey key;
    KsColorTransform transform;
    std::unique_ptr<BandRenderer> renderer;
    std::vector<QByteArray> bands;

    void drop()
    {
        held = false;
        key = BandKey();
        transform = KsColorTransform();
        renderer.reset();
        bands.clear();
    }
};

AheadBands& aheadBands()
{
    static AheadBands ahead;
    return ahead;
}

// The bands compressed ahead for this write, by band (an empty entry was
// not made), or none when they were made for another; none is held
// afterwards.
std::vector<QByteArray> takeAheadBands(const BandKey& key)
{
    AheadBands& ahead = aheadBands();
    const std::lock_guard<std::mutex> hold(ahead.lock);
    std::vector<QByteArray> taken;
    if (ahead.held && ahead.key == key)
        taken.swap(ahead.bands);
    ahead.drop();
    return taken;
}

// Whether the top stage's tiles under output rows top .. top + rows - 1
// are made as the write reads them.
bool rowsDeveloped(KsLayer& layer, const BandKey& key, int top, int rows, KsReadLocker& lock)
{
    KsRaster* raster = layer.topRaster();
    if (!raster || raster->isUncached() || key.level >= raster->levelCount())
        return false;
    const KsRect out(0, top, key.width, top + rows);
    const KsRect source = key.code == 0 ? out : ksOrientRectToSource(out, key.code, key.width, key.height);
    const KsRect tiles = raster->tileRange(key.level, source, lock);
    const int32_t quality = KsCalcStatus().requiredQuality;
    for (int32_t row = tiles.top; row < tiles.bottom; ++row)
        for (int32_t column = tiles.left; column < tiles.right; ++column)
            if (!raster->isTileValid(key.level, row, column, quality))
                return false;
    return true;
}

// Bands rendered and compressed at once: one for each band helper and one
// that waits to be claimed, within a bound, since each holds a slot of
// buffers.
int bandsInFlight(int bands)
{
    return std::max(1, std::min({KsBandHelpers::maxHelpers() + 1, kMaxBandsInFlight, bands}));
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
    const int code = orientationCode(image, output);
    std::vector<QByteArray> ahead = takeAheadBands(bandKeyOf(image, *layer, o, code, gray));
    const int bandRows = KsJpegBandEncoder::bandRows(o.outputWidth, gray, o.quality);
    // Slots for the bands still to render: those compressed ahead are only
    // written.
    const int bandCount = (o.outputHeight + bandRows - 1) / bandRows;
    const int toRender =
        bandCount - int(std::count_if(ahead.begin(), ahead.end(), [](const QByteArray& b) { return !b.isEmpty(); }));
    const int inFlight = bandsInFlight(std::max(toRender, 1));
    BandRenderer bands(*layer, o.outputLevel, code, o.outputWidth, o.outputHeight, gray ? 1 : 3, inFlight);
    // Each band renders and compresses as a task on a band helper, and the
    // bands are written in order as they are done. A band's slot and bytes
    // are used again only after its task was waited for; the tasks are
    // destroyed first on every way out, and each destruction waits.
    std::vector<QByteArray> compressed(static_cast<size_t>(inFlight));
    std::deque<std::unique_ptr<KsBandTask>> pending;
    int written = 0;
    const auto writeOldest = [&] {
        pending.front()->wait();
        QByteArray& bytes = compressed[size_t(written % inFlight)];
        file.writeBand(bytes, written++);
        bytes = QByteArray();
        pending.pop_front();
    };
    for (int top = 0, band = 0; top < o.outputHeight; top += bandRows, ++band) {
        if (top % kProgressRows < bandRows)
            scope.showProgress(top + kProgressRows, QString());
        if (int(pending.size()) == inFlight)
            writeOldest();
        const int slot = band % inFlight;
        const int rows = std::min(bandRows, o.outputHeight - top);
        if (size_t(band) < ahead.size() && !ahead[size_t(band)].isEmpty()) {
            pending.push_back(std::make_unique<KsBandTask>(
                [&, band, slot] { compressed[size_t(slot)] = std::move(ahead[size_t(band)]); }));
            continue;
        }
        pending.push_back(std::make_unique<KsBandTask>([&, band, slot, top, rows] {
            const std::shared_ptr<KsJpegBandEncoder> encoder =
                band == 0 ? first : std::make_shared<KsJpegBandEncoder>(file.path, o, gray, rows, false);
            bands.renderBand(slot, top, rows, *encoder, lock, transform);
            compressed[size_t(slot)] = encoder->finish(o.outputHeight);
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
    const bool gray = isGrayOutput(o);
    const KsColorTransform transform = takeConversion(o.profile, gray);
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

void KsJPEGWriter::prepareConversion(const KsOutputSettings& settings)
{
    if (!settings.profile)
        return;
    const bool gray = isGrayOutput(settings);
    KsColorTransform transform;
    try {
        transform = outputTransform(settings.profile, gray);
    } catch (...) {
        // The write builds it again and reports why it cannot.
        return;
    }
    PreparedConversion& prepared = preparedConversion();
    const std::lock_guard<std::mutex> hold(prepared.lock);
    prepared.held = true;
    prepared.profile = settings.profile->guid();
    prepared.gray = gray;
    prepared.transform = transform;
}

bool KsJPEGWriter::compressAhead(KsImageCore& image, const KsOutputSettings& o)
{
    if (!image.metadata() || !o.profile || !fitsJpeg(o))
        return false;
    AheadBands& ahead = aheadBands();
    const std::lock_guard<std::mutex> hold(ahead.lock);
    try {
        const bool gray = isGrayOutput(o);
        KsReadLocker lock(image.lock());
        KsLayer* layer = image.baseLayer();
        if (!layer)
            return false;
        const BandKey key = bandKeyOf(image, *layer, o, orientationCode(image, *image.metadata()), gray);
        const int bandRows = KsJpegBandEncoder::bandRows(o.outputWidth, gray, o.quality);
        if (!ahead.held || !(ahead.key == key)) {
            ahead.drop();
            ahead.transform = sharedConversion(o.profile, gray);
            ahead.renderer =
                std::make_unique<BandRenderer>(*layer, key.level, key.code, key.width, key.height, gray ? 1 : 3, 1);
            ahead.bands.resize(size_t((o.outputHeight + bandRows - 1) / bandRows));
            ahead.key = key;
            ahead.held = true;
        }
        for (int band = int(ahead.bands.size()) - 1; band > 0; --band) {
            const int top = band * bandRows;
            const int rows = std::min(bandRows, o.outputHeight - top);
            if (!ahead.bands[size_t(band)].isEmpty() || !rowsDeveloped(*layer, key, top, rows, lock))
                continue;
            KsJpegBandEncoder encoder(QString(), o, gray, rows, false);
            ahead.renderer->renderBand(0, top, rows, encoder, lock, ahead.transform);
            ahead.bands[size_t(band)] = encoder.finish(o.outputHeight);
            return true;
        }
        return false;
    } catch (...) {
        // The write makes the band again and reports why it cannot.
        ahead.drop();
        return false;
    }
}

void KsJPEGWriter::dropAhead()
{
    AheadBands& ahead = aheadBands();
    const std::lock_guard<std::mutex> hold(ahead.lock);
    ahead.drop();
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
