/*
 * Reads the header of a RAF file for two purposes: parse() records the embedded JPEG preview, its
 * metadata and the sensor size, while readBayerRaw() and readXTransRaw() produce pixels. Both
 * pixel paths first run checkedLayout(), which throws unless the header leads to a sensor size, a
 * data section inside the file and a supported bit depth, and then hand the path to the installed
 * decoder. For 6 x 6 mosaics the samples are scaled and written here band by band; for Bayer data
 * the decoder fills the raster.
 */
#include "formats/parsers/KsRafParser.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsStatus.h"
#include "core/KsStatusScope.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/parsers/KsJpegParser.h"
#include "formats/parsers/KsRafDecodeHook.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryMappedStream.h"
#include "pixel/KsXTransPattern.h"
#include "raster/KsTileRaster.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>

namespace {

const char kSignature[] = "FUJIFILMCCD-RAW ";
// Four big-endian 32-bit fields start here: offset and length of the JPEG preview, then of the raw
// directory.
const int kDirectoryAt = 84;

bool inside(KsByteStream& s, uint64_t offset, uint64_t length)
{
    const uint64_t size = uint64_t(s.size());
    // Subtracting, instead of adding offset and length, avoids wrap-around for large values.
    return offset <= size && length <= size - offset;
}

QString tr(const char* text) { return QCoreApplication::translate("KsRafParser", text); }

const char kNoDimensions[] = "Unable to parse raw file dimensions";
const char kNoData[] = "Unable to locate raw data";
// The header's place of the raw directory.
const int kRawDirectoryAt = 92;
// The raw directory's place, 92, plus the 16 bytes that readRawLayout reads there: offset and
// length of the raw directory and of the raw data.
const int kHeaderSize = 108;
// Directory entries beyond these counts are not looked at; real files
// hold a few hundred.
const uint32_t kMaxRawDirectoryEntries = 4096;
const uint32_t kMaxIfdEntries = 1000;

// The sensor size (tag 0x100: height, width) from the raw directory;
// false when the directory lies outside the stream or holds none.
bool rawDirectorySize(KsByteStream& s, uint64_t offset, uint64_t length, int& width, int& height)
{
    if (length < 4 || !inside(s, offset, length))
        return false;
    s.seek(int64_t(offset));
    const uint32_t count = std::min(s.getUInt32(), kMaxRawDirectoryEntries);
    uint64_t pos = offset + 4;
    const uint64_t end = offset + length;
    for (uint32_t i = 0; i < count && pos + 4 <= end; ++i) {
        s.seek(int64_t(pos));
        const uint16_t tag = s.getUInt16();
        const uint16_t size = s.getUInt16();
        // An entry that runs past the section rejects the directory here, while readRawDirectory
        // keeps what it has read so far.
        if (pos + 4 + size > end)
            return false;
        if (tag == 0x100 && size >= 4) {
            height = s.getUInt16();
            width = s.getUInt16();
            return width > 0 && height > 0;
        }
        // Tag and size take 4 bytes before the data, so even an empty entry moves the walk on.
        pos += 4 + size;
    }
    return false;
}

// One entry's value as an unsigned number (SHORT or LONG, first value);
// the stream stands at the entry's type field.
uint64_t entryValue(KsByteStream& s)
{
    const uint16_t type = s.getUInt16();
    s.getUInt32(); // count
    // A SHORT fills the first two bytes of the four-byte value field. In big-endian order, a
    // 32-bit read of a 14 stored that way would give 14 x 65536.
    return type == 3 ? s.getUInt16() : s.getUInt32();
}

// The values of the wanted tags of the TIFF directory at base + ifd, all
// inside the section [base, base + length); false when the directory does
// not fit. Missing tags keep their values.
bool readIfd(KsByteStream& s, uint64_t base, uint64_t length, uint64_t ifd, const uint16_t* tags, uint64_t* values,
             int tagCount)
{
    if (ifd + 2 > length)
        return false;
    s.seek(int64_t(base + ifd));
    const uint32_t count = s.getUInt16();
    // Entries take 12 bytes each after the 2-byte count, so three entries need 38 bytes from ifd.
    if (count > kMaxIfdEntries || ifd + 2 + 12 * uint64_t(count) > length)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Seeks afresh for each entry, because entryValue moves the stream further for wanted
        // tags. A repeated tag leaves its last value.
        s.seek(int64_t(base + ifd + 2 + 12 * uint64_t(i)));
        const uint16_t tag = s.getUInt16();
        for (int t = 0; t < tagCount; ++t)
            if (tags[t] == tag)
                values[t] = entryValue(s);
    }
    return true;
}

// The raw data section of newer files opens with a TIFF header whose first
// directory points (tag 0xF000) to Fujifilm's raw directory: bits per
// sample (0xF003), the data's offset (0xF007) and byte count (0xF008), all
// offsets relative to the section. Older files hold unpacked 16-bit
// samples in the whole section.
void locateRawData(KsByteStream& s, KsRafParser::RawLayout& layout, uint64_t base, uint64_t length)
{
    if (length == 0 || !inside(s, base, length))
        throw KsEx(tr(kNoData));
    const bool little = length >= 8 && s.matchesAt(int64_t(base), "II*\0", 4);
    const bool tiff = little || (length >= 8 && s.matchesAt(int64_t(base), "MM\0*", 4));
    if (!tiff) {
        // Compares samples, not bytes: 6000 x 4000 photosites need 48,000,000 bytes. The caller
        // must already have set the layout's width and height.
        if (length / 2 < uint64_t(layout.width) * uint64_t(layout.height))
            throw KsEx(tr(kNoData));
        layout.dataOffset = base;
        layout.dataLength = length;
        layout.bitDepth = 16;
        return;
    }
    // The section may differ in byte order from the big-endian RAF header, so the stream's order
    // is switched for the two directories and put back before the check below can throw.
    const int32_t order = s.byteOrder();
    s.setByteOrder(little ? 1 : 0);
    s.seek(int64_t(base + 4));
    const uint16_t pointerTag = 0xF000;
    uint64_t fujiIfd = 0;
    const uint64_t firstIfd = s.getUInt32();
    // A value still 0 means that tag 0xF000 was missing.
    const bool found = readIfd(s, base, length, firstIfd, &pointerTag, &fujiIfd, 1) && fujiIfd != 0;
    const uint16_t tags[3] = {0xF003, 0xF007, 0xF008};
    uint64_t values[3] = {0, 0, 0};
    const bool read = found && readIfd(s, base, length, fujiIfd, tags, values, 3);
    s.setByteOrder(order);
    // The offset is tested first so that length - values[1] cannot wrap. A missing byte count is
    // still 0 and fails here.
    if (!read || values[2] == 0 || values[1] > length || values[2] > length - values[1])
        throw KsEx(tr(kNoData));
    // Clamped so that a large value cannot turn negative as an int. A missing tag gives 0, which
    // checkedLayout later refuses.
    layout.bitDepth = int(std::min<uint64_t>(values[0], 0x7fffffff));
    layout.dataOffset = base + values[1];
    layout.dataLength = values[2];
}

std::unique_ptr<KsByteStream> openRaf(const QString& path)
{
    std::unique_ptr<KsByteStream> s(ksOpenReadStream(path, true));
    if (!s || s->isClosed())
        throw KsEx(QStringLiteral("Unable to open file %1").arg(path));
    return s;
}

const KsRafDecodeHook& installedDecoder(const QString& path)
{
    const KsRafDecodeHook& hook = ksRafDecodeHook();
    // Both functions must be set, even though a caller uses just one of them.
    if (!hook.decodeBayer || !hook.decodeMosaic)
        throw KsEx(QStringLiteral("Cannot decode raw file %1: no raw decoder is installed").arg(path));
    return hook;
}

} // namespace

QList<KsFileFormat> KsRafParser::formats() const
{
    return ksRafParserFormats();
}

QList<KsFileFormat> KsRafParser::detect(KsByteStream& stream)
{
    if (stream.size() < 16 || !stream.matchesAt(0, kSignature))
        return {};
    return ksRafParserFormats();
}

void KsRafParser::parse(KsByteStream& s, KsMetadata& md)
{
    if (s.size() < kDirectoryAt + 16 || !s.matchesAt(0, kSignature))
        throw KsEx(QStringLiteral("Invalid signature in RAF file"));
    s.setByteOrder(0);
    s.seek(kDirectoryAt);
    const uint32_t jpegOffset = s.getUInt32();
    const uint32_t jpegLength = s.getUInt32();
    const uint32_t rawDirOffset = s.getUInt32();
    const uint32_t rawDirLength = s.getUInt32();
    if (jpegLength > 0 && inside(s, jpegOffset, jpegLength)) {
        auto record = std::make_unique<KsMeta_tiff>();
        record->DirectoryName.set(QStringLiteral("FujiPreview"), 1);
        record->Compression.set(KsMeta_tiff::CompressionEnum(6), 1);
        record->JPEGInterchangeFormat.set(jpegOffset, 1);
        record->JPEGInterchangeFormatLength.set(jpegLength, 1);
        // Added before the JPEG is parsed, so the preview stays on record even if reading its
        // metadata fails.
        md.addIfd(record.release());
        try {
            KsJpegParser::parseAt(s, jpegOffset, md);
        } catch (const KsEx& e) {
            md.addError(QStringLiteral("RAF preview: %1").arg(e.message()));
        }
    }
    if (rawDirLength > 0 && inside(s, rawDirOffset, rawDirLength))
        readRawDirectory(s, rawDirOffset, rawDirLength, md);
}

void KsRafParser::readRawDirectory(KsByteStream& s, uint32_t offset, uint32_t length, KsMetadata& md)
{
    s.setByteOrder(0);
    s.seek(offset);
    const uint32_t count = s.getUInt32();
    uint64_t pos = uint64_t(offset) + 4;
    const uint64_t end = uint64_t(offset) + length;
    // pos grows by at least 4 a turn, so the section's length bounds the loop even with a huge
    // count.
    for (uint32_t i = 0; i < count && pos + 4 <= end; ++i) {
        s.seek(int64_t(pos));
        const uint16_t tag = s.getUInt16();
        const uint16_t size = s.getUInt16();
        if (pos + 4 + size > end)
            break;
        if (tag == 0x100 && size >= 4) {
            const int height = s.getUInt16();
            const int width = s.getUInt16();
            md.tiff.ImageLength.set(height, 11);
            md.tiff.ImageWidth.set(width, 11);
        }
        pos += 4 + size;
    }
}

KsRafParser::RawLayout KsRafParser::readRawLayout(KsByteStream& s)
{
    if (s.size() < kHeaderSize || !s.matchesAt(0, kSignature))
        throw KsEx(QStringLiteral("Invalid signature in RAF file"));
    s.setByteOrder(0);
    s.seek(kRawDirectoryAt);
    const uint32_t directoryOffset = s.getUInt32();
    const uint32_t directoryLength = s.getUInt32();
    const uint32_t dataOffset = s.getUInt32();
    const uint32_t dataLength = s.getUInt32();
    RawLayout layout;
    // The size comes first because locateRawData needs it to check a section without a TIFF
    // header.
    if (!rawDirectorySize(s, directoryOffset, directoryLength, layout.width, layout.height))
        throw KsEx(tr(kNoDimensions));
    locateRawData(s, layout, dataOffset, dataLength);
    return layout;
}

bool KsRafParser::isSupportedBitDepth(int bits) { return bits == 12 || bits == 14 || bits == 16; }

KsRafParser::RawLayout KsRafParser::checkedLayout(const QString& path, const char* reader)
{
    RawLayout layout;
    {
        // The inner scope closes the stream before the caller starts the decoder on the same path.
        const std::unique_ptr<KsByteStream> s = openRaf(path);
        layout = readRawLayout(*s);
    }
    if (!isSupportedBitDepth(layout.bitDepth))
        throw KsEx(tr("%1: Bit depth %2 unsupported").arg(QLatin1String(reader)).arg(layout.bitDepth));
    return layout;
}

bool KsRafParser::readBayerRaw(const QString& path, KsRaster& raw, KsStatus* status, KsReadLocker& lock)
{
    // Called for its exceptions; the layout itself is not used.
    checkedLayout(path, "RAF Bayer reader");
    return installedDecoder(path).decodeBayer(path, raw, status, lock);
}

namespace
{
// Photosite values scaled as the Bayer planes are: clamped to the colour's
// black and the white level, less the black, times k = 65535 / (white -
// black) in 16 bits, then divided by 256 onto the 0 to 256 scale.
struct XTransScale
{
    uint16_t black[3];
    uint16_t range[3];
    uint16_t k[3];

    explicit XTransScale(const KsRafMosaic& mosaic)
    {
        const uint16_t white = mosaic.maximum();
        for (int c = 0; c < 3; ++c) {
            black[c] = mosaic.black(c);
            // This also keeps the division below from dividing by zero.
            if (white <= black[c])
                throw KsEx(QStringLiteral("RAF X-Trans reader: white level %1 is not above black level %2")
                               .arg(white)
                               .arg(black[c]));
            range[c] = uint16_t(white - black[c]);
            // Whole-number division: white 4095 and black 255 give range 3840 and k 17, so white
            // maps to 3840 x 17 / 256 = 255. Rounding down keeps range x k within 16 bits.
            k[c] = uint16_t(65535 / range[c]);
        }
    }
    float operator()(uint16_t v, int c) const
    {
        // Values at or below black give 0, and the minimum below holds those above white to the
        // range. With white 4095 and black 255, a sample of 2175 gives 1920 x 17 / 256 = 127.5.
        const uint16_t above = v > black[c] ? uint16_t(v - black[c]) : uint16_t(0);
        return float(uint16_t(std::min(above, range[c]) * k[c])) / 256.0f;
    }
};

// Writes the mosaic into the raster in bands of one tile row; false when
// the status cancelled.
bool writeXTrans(const KsRafMosaic& mosaic, int columnPhase, int rowPhase, KsTileRaster& raw, KsStatus* status)
{
    const int w = mosaic.width(), h = mosaic.height();
    const XTransScale scale(mosaic);
    std::vector<uint16_t> scratch(size_t(w), 0);
    if (status)
        status->setRange(0, h);
    KsReadLocker lock(raw.lock);
    for (int top = 0; top < h; top += KsTileRaster::kTileHeight) {
        if (status) {
            status->showProgress(top + KsTileRaster::kTileHeight, QString());
            // Checked once a band; the bands written so far stay in the raster.
            if (status->isCancelled())
                return false;
        }
        // The last band is shorter when the height is not a multiple of the tile height.
        const int rows = std::min(KsTileRaster::kTileHeight, h - top);
        KsRefPtr<KsPlanarData> band = KsPlanarData::createSinglePlane(w, rows);
        for (int y = 0; y < rows; ++y) {
            // The samples may lie in the decoder's own buffer, so they are read through the
            // returned pointer, not from scratch.
            const uint16_t* in = mosaic.sampleRow(top + y, scratch.data());
            float* out = band->row(0, y);
            // The colour depends on the row in the whole image, hence top + y; the band's own y
            // would shift the pattern whenever top is not a multiple of 6.
            for (int x = 0; x < w; ++x)
                out[x] = scale(in[x], KsXTransPattern::colorOf(x, top + y, columnPhase, rowPhase));
        }
        raw.putPixels(KsPixelRequest(KsRect(0, top, w, top + rows), KsPixelRequest::edgeLeave, KsPixel()), band,
                      lock);
    }
    return true;
}
} // namespace

bool KsRafParser::readXTransRaw(const QString& path, int& columnOffset, int& rowOffset, KsTileRaster& raw,
                                KsStatus* status)
{
    checkedLayout(path, "RAF X-Trans reader");
    const KsRafDecodeHook& hook = installedDecoder(path);
    KsStatusScope scope(status, 0, 100, true);
    scope.showMessage(tr("Decompressing raw file..."));
    const std::unique_ptr<KsRafMosaic> mosaic = hook.decodeMosaic(path, status);
    // A null mosaic means a cancel, not an error, so it returns false instead of throwing.
    if (!mosaic || (status && status->isCancelled()))
        return false;
    if (!mosaic->isXTrans())
        throw KsEx(QStringLiteral("RAF X-Trans reader: %1 holds no X-Trans mosaic").arg(path));
    if (mosaic->width() <= 0 || mosaic->height() <= 0)
        throw KsEx(QStringLiteral("RAF X-Trans reader: %1 decodes to an empty image").arg(path));
    int colors[6][6];
    // One 6 x 6 period from the top left, row index first, is what findPhase matches to get the
    // two offsets.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            colors[r][c] = mosaic->xtransColor(r, c);
    int columnPhase = 0, rowPhase = 0;
    if (!KsXTransPattern::findPhase(colors, columnPhase, rowPhase))
        throw KsEx(QStringLiteral("RAF X-Trans reader: unknown colour filter layout in %1").arg(path));
    {
        // The inner scope ends the write lock before writeXTrans takes a read lock on the same
        // raster.
        KsWriteLocker lock(raw.lock);
        raw.setDimensions(1, mosaic->width(), mosaic->height(), lock);
    }
    if (!writeXTrans(*mosaic, columnPhase, rowPhase, raw, status))
        return false;
    // Set on success alone; after a cancel or an exception the caller's offsets are unchanged.
    columnOffset = columnPhase;
    rowOffset = rowPhase;
    return true;
}
