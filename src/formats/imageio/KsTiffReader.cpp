/*
 * Reads a TIFF image through libtiff and hands it out one converted row per call. open() runs
 * describe(), readLayout() and checkSizes() in that order, as each relies on members set by the
 * one before, and only then allocates strip buffers or, for YCbCr, decodes the whole image.
 * readScanline() loads the next strip when the current one is used up, converts the row to the
 * reported format and corrects inverted grey or signed a* and b*. A failure in either call
 * releases everything, so the reader must be opened again before further reads.
 */
#include "formats/imageio/KsTiffReader.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "formats/imageio/KsTiffFile.h"
#include "formats/parsers/KsTiffRawCheck.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <tiffio.h>

namespace {

// The most memory one open file may hold: its strip buffers, or the
// decoded image in YCbCr mode. Also the bound of libtiff's own
// allocations for the file. The writer stores a compressed image as one
// strip, so this also bounds the outputs that can be read back.
const int64_t kMaxBufferBytes = int64_t(2) << 30;

// The colour filter array of a raw mosaic, and GoPro's VC-5 compression.
const uint16_t kCfaPhotometric = 32803;
const uint16_t kVc5Compression = 9;

// Goes through memcpy because the source is a plain byte buffer, which may be neither aligned for
// T nor legal to read through a T pointer.
template <typename T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The converters share this shape: the source is packed, while the destination advances step
// samples at a time. With step 3 the samples land at 0, 3, 6 and so on, which leaves room for two
// other planes.
void copy8(const uint8_t* s, void* d, int n, int step)
{
    auto* out = static_cast<uint8_t*>(d);
    for (int i = 0; i < n; ++i)
        out[i * step] = s[i];
}

void copy16(const uint8_t* s, void* d, int n, int step)
{
    auto* out = static_cast<uint16_t*>(d);
    for (int i = 0; i < n; ++i)
        out[i * step] = load<uint16_t>(s + 2 * i);
}

// Signed samples move to offset form: the most negative value becomes 0.
void signed8(const uint8_t* s, void* d, int n, int step)
{
    // Flipping the top bit equals adding 128 modulo 256: -128 (0x80) becomes 0, 0 becomes 128 and
    // 127 becomes 255.
    auto* out = static_cast<uint8_t*>(d);
    for (int i = 0; i < n; ++i)
        out[i * step] = uint8_t(s[i] ^ 0x80u);
}

void signed16(const uint8_t* s, void* d, int n, int step)
{
    // The 16-bit counterpart adds 32768: -1 (0xFFFF) becomes 0x7FFF, or 32767.
    auto* out = static_cast<uint16_t*>(d);
    for (int i = 0; i < n; ++i)
        out[i * step] = uint16_t(load<uint16_t>(s + 2 * i) ^ 0x8000u);
}

// Wide integers are scaled so that their whole range spans 0..256, as
// 8- and 16-bit samples do once packed.
void unsigned32(const uint8_t* s, void* d, int n, int step)
{
    // The scaling is done in double because a float has 24 significant bits and would round the
    // integer before it is scaled. The largest value, 4294967295, gives 256.
    auto* out = static_cast<float*>(d);
    for (int i = 0; i < n; ++i)
        out[i * step] = float(double(load<uint32_t>(s + 4 * i)) * (256.0 / 4294967295.0));
}

void signed32(const uint8_t* s, void* d, int n, int step)
{
    // The offset is added in double, where the sum cannot overflow: -2147483648 gives 0 and
    // 2147483647 gives 256.
    auto* out = static_cast<float*>(d);
    for (int i = 0; i < n; ++i)
        out[i * step] = float((double(load<int32_t>(s + 4 * i)) + 2147483648.0) * (256.0 / 4294967295.0));
}

void unsigned64(const uint8_t* s, void* d, int n, int step)
{
    // A double holds 53 significant bits, so the largest value and the divisor both round to 2^64
    // and their quotient still gives exactly 256.
    auto* out = static_cast<float*>(d);
    for (int i = 0; i < n; ++i)
        out[i * step] = float(double(load<uint64_t>(s + 8 * i)) * (256.0 / 18446744073709551615.0));
}

void signed64(const uint8_t* s, void* d, int n, int step)
{
    auto* out = static_cast<float*>(d);
    for (int i = 0; i < n; ++i)
        out[i * step] =
            float((double(load<int64_t>(s + 8 * i)) + 9223372036854775808.0) * (256.0 / 18446744073709551615.0));
}

// Floating point: 0..1 becomes the pipeline's 0..256, for both widths.
void float32(const uint8_t* s, void* d, int n, int step)
{
    // Nothing is clamped: 1.5 becomes 384, and negative values stay negative.
    auto* out = static_cast<float*>(d);
    for (int i = 0; i < n; ++i)
        out[i * step] = load<float>(s + 4 * i) * 256.0f;
}

void float64(const uint8_t* s, void* d, int n, int step)
{
    auto* out = static_cast<float*>(d);
    for (int i = 0; i < n; ++i)
        out[i * step] = float(load<double>(s + 8 * i) * 256.0);
}

// The low byte of a colour model value serves as its number of colour channels.
int modelChannels(int model) { return model & 0xFF; }

} // namespace

KsTiffReader::KsTiffReader() = default;

KsTiffReader::~KsTiffReader() { release(); }

// The clone is a new, closed reader; neither the open file nor the read position carries over.
KsFileReaderRef KsTiffReader::clone() const { return KsFileReaderRef(new KsTiffReader); }

QString KsTiffReader::name() const { return QStringLiteral("LibTIFF reader"); }

QString KsTiffReader::filter() const { return QStringLiteral("TIFF (*.tif *.tiff)"); }

QString KsTiffReader::extension(int i) const { return i == 0 ? QStringLiteral("tif") : QStringLiteral("tiff"); }

void KsTiffReader::tiffErrorHandler(KsTiffFile& file, const QString& message)
{
    // The first error is the cause; what follows is its consequence.
    if (!file.hasError())
        file.setError(message);
}

void KsTiffReader::tiffWarningHandler(KsTiffFile&, const QString& message)
{
    if (message.contains(QLatin1String("tag ignored")) || message.contains(QLatin1String("unknown field")))
        return;
    KsMessageLog::warning(message);
}

// Formats other than floating point and signed integer, the untyped "void" one included, are read
// as unsigned. The default branch stands for 64 bits, because describe() has already refused
// depths other than 8, 16, 32 and 64.
KsTiffReader::Converter KsTiffReader::converterFor(int sampleFormat, int bits)
{
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (bits == 32)
            return float32;
        if (bits == 64)
            return float64;
        throw KsEx(tr("%1-bit floating-point channels not supported").arg(bits));
    }
    const bool isSigned = sampleFormat == SAMPLEFORMAT_INT;
    switch (bits) {
    case 8:
        return isSigned ? signed8 : copy8;
    case 16:
        return isSigned ? signed16 : copy16;
    case 32:
        return isSigned ? signed32 : unsigned32;
    default:
        return isSigned ? signed64 : unsigned64;
    }
}

void KsTiffReader::open(const QString& path, KsScanlineFormat& format, KsStatus*)
{
    // An earlier file is dropped first, so a reader can be reused without close().
    release();
    try {
        openFile(path, format);
    } catch (const KsEx& e) {
        release();
        throw KsEx(e.message());
    } catch (...) {
        release();
        throw;
    }
}

void KsTiffReader::openFile(const QString& path, KsScanlineFormat& format)
{
    m_file.reset(new KsTiffFile(&tiffErrorHandler, &tiffWarningHandler));
    // The "m" in the mode turns off libtiff's memory mapping, so the data comes through ordinary
    // reads.
    if (!m_file->open(path, "rm", kMaxBufferBytes))
        m_file->fail(tr("Unable to open %1").arg(path));
    // libtiff can report an error and still return a handle; such a file is refused as well.
    m_file->throwIfError();
    describe(m_format);
    readLayout();
    checkSizes();
    if (m_photometric == PHOTOMETRIC_YCBCR) {
        readWholeImage();
    } else {
        allocateBuffers();
        if (m_photometric == PHOTOMETRIC_PALETTE)
            readPalette();
    }
    // Copied out last, so the caller's format is untouched when opening fails and includes the
    // changes readWholeImage() makes.
    format = m_format;
}

// For tags whose value is a single 16-bit number, since libtiff writes through the pointer passed.
// A missing tag is an error with the given text; no default is assumed.
uint16_t KsTiffReader::tagU16(uint32_t tag, const QString& missing) const
{
    uint16_t value = 0;
    if (!TIFFGetField(m_file->handle(), tag, &value))
        throw KsEx(missing);
    return value;
}

void KsTiffReader::describe(KsScanlineFormat& format)
{
    TIFF* tif = m_file->handle();
    format = KsScanlineFormat();
    // No profile of its own: the scanline path takes the record's.
    format.builtinProfile = QString();
    uint32_t width = 0;
    uint32_t height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width))
        throw KsEx(tr("Width not specified"));
    if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        throw KsEx(tr("Height not specified"));
    // The upper bound keeps the casts to int below from overflowing.
    if (width == 0 || height == 0 || width > uint32_t(INT_MAX) || height > uint32_t(INT_MAX))
        throw KsEx(tr("%1: unusable image size %2 x %3").arg(m_file->path()).arg(width).arg(height));
    format.width = int(width);
    format.height = int(height);

    m_photometric = tagU16(TIFFTAG_PHOTOMETRIC, tr("Pixel type not specified"));
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // A GoPro GPR is a DNG-like mosaic in GoPro's VC-5 compression, which
    // neither this reader nor the raw decoder library reads.
    if (m_photometric == kCfaPhotometric && compression == kVc5Compression)
        throw KsEx(ksVc5UnsupportedText());
    KsPixelFormat& pf = format.format;
    // Palette and YCbCr images count as RGB because that is what they are expanded to before a row
    // leaves the reader.
    switch (m_photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MASK:
        pf.setColorModel(KsPixelFormat::Gray);
        break;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_YCBCR:
        pf.setColorModel(KsPixelFormat::RGB);
        break;
    case PHOTOMETRIC_SEPARATED:
        pf.setColorModel(KsPixelFormat::CMYK);
        break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        pf.setColorModel(KsPixelFormat::Lab);
        break;
    default:
        throw KsEx(tr("Unsupported pixel type"));
    }
    // libtiff swaps samples to the host's byte order while decoding, so the host's order is
    // reported here, not the file's.
    pf.setBigEndian(Q_BYTE_ORDER == Q_BIG_ENDIAN ? 1 : 0);
    pf.setReversed(0);
    pf.setAlphaMode(KsPixelFormat::NoAlpha);
    pf.setLeadingSamples(0);
    pf.setTrailingSamples(0);

    uint16_t samples = 0;
    const bool samplesGiven = TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) != 0;
    // A file without the tag counts as one sample per pixel. Samples beyond the colour channels
    // are passed on as trailing fillers, alpha included: RGB with 4 samples gets 1 trailing
    // sample.
    m_samplesPerPixel = samplesGiven ? samples : 1;
    const int channels = modelChannels(pf.colorModel());
    if (samplesGiven && samples > channels)
        pf.setTrailingSamples(samples - channels);

    const uint16_t bits = tagU16(TIFFTAG_BITSPERSAMPLE, tr("Bits per sample not specified"));
    switch (bits) {
    case 8:
        pf.setSampleType(KsPixelFormat::UInt8);
        break;
    case 16:
        pf.setSampleType(KsPixelFormat::UInt16);
        break;
    // 32- and 64-bit samples are both reported as 32-bit floats, integers included, because the
    // converters turn them into floats.
    case 32:
    case 64:
        pf.setSampleType(KsPixelFormat::Float32);
        break;
    default:
        throw KsEx(tr("Channel depth of %1 not supported").arg(bits));
    }

    // A palette image is one index a pixel; it arrives as the 16-bit RGB
    // of its colour map.
    if (m_photometric == PHOTOMETRIC_PALETTE) {
        // With the depth switch above, this leaves 8- and 16-bit indices. YCbCr is exempt from the
        // sample count check that follows, since libtiff decodes it to four bytes per pixel
        // whatever is stored.
        if (m_samplesPerPixel != 1 || bits > 16)
            throw KsEx(tr("%1: unsupported palette layout").arg(m_file->path()));
        pf.setSampleType(KsPixelFormat::UInt16);
    } else if (m_photometric != PHOTOMETRIC_YCBCR && m_samplesPerPixel < channels) {
        // Fewer samples than the colour model has channels would leave
        // part of every row unwritten.
        throw KsEx(tr("%1: %2 samples per pixel are too few for the pixel type")
                       .arg(m_file->path())
                       .arg(m_samplesPerPixel));
    }
}

void KsTiffReader::readLayout()
{
    TIFF* tif = m_file->handle();
    uint16_t planar = PLANARCONFIG_CONTIG;
    // A missing tag, or a value other than "separate", means interleaved samples.
    m_contiguous = !TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar) || planar != PLANARCONFIG_SEPARATE;

    uint32_t rows = 0;
    // Without the tag libtiff supplies 4294967295, meaning the whole image is one strip; code
    // using this count therefore limits it to the image height.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    if (rows == 0)
        throw KsEx(tr("%1: invalid RowsPerStrip 0").arg(m_file->path()));
    m_rowsPerStrip = rows;

    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat))
        sampleFormat = SAMPLEFORMAT_UINT;
    if (sampleFormat == 0 || sampleFormat > SAMPLEFORMAT_VOID)
        throw KsEx(tr("Unsupported sample format (%1)").arg(sampleFormat));
    m_sampleFormat = sampleFormat;

    const int64_t height = m_format.height;
    // Rounds up, in 64 bits because the sum can exceed 32: 100 rows in strips of 16 give 115 / 16
    // = 7 strips, the last with 4 rows.
    m_stripsPerPlane = int((height + m_rowsPerStrip - 1) / m_rowsPerStrip);
    // No strip is loaded yet; the value -1 makes the first readScanline() call loadStrip(), which
    // moves on to strip 0.
    m_strip = -1;
    m_row = int(std::min<uint32_t>(m_rowsPerStrip, uint32_t(INT_MAX)));

    const uint16_t bits = tagU16(TIFFTAG_BITSPERSAMPLE, tr("Bits per sample not specified"));
    m_bytesPerSample = bits / 8;
    // Size of a sample after conversion, where 64-bit input has become a 4-byte float.
    // convertRow() uses it to place separate planes.
    m_outSampleSize = bits == 64 ? 4 : bits / 8;
    m_convert = converterFor(m_sampleFormat, bits);

    m_invert = m_photometric == PHOTOMETRIC_MINISWHITE;
    // Only CIELAB is affected, as the other two Lab kinds are already in offset form. Files
    // declared as signed integers are left out because their converter has flipped the top bit
    // already, and a second flip would undo it.
    m_signedAB = m_photometric == PHOTOMETRIC_CIELAB && bits <= 16 && m_sampleFormat != SAMPLEFORMAT_INT;
}

// Widths and heights come from the file: every buffer is checked against
// the scanline size callers can hold and the memory bound before anything
// is allocated.
void KsTiffReader::checkSizes() const
{
    const int64_t width = m_format.width;
    const int64_t height = m_format.height;
    // Strips may claim more rows than the image has, so the smaller number counts. The held size
    // covers one strip of every sample, whether these share a buffer or have one each: 1000 pixels
    // by 16 rows of 16-bit RGB take 96000 bytes.
    const int64_t rows = std::min<int64_t>(m_rowsPerStrip, height);
    int64_t scanline = width * m_format.format.samplesPerPixel() * m_format.format.bytesPerSample();
    int64_t held = width * rows * m_samplesPerPixel * m_bytesPerSample;
    if (m_photometric == PHOTOMETRIC_YCBCR) {
        // YCbCr is held whole as 4-byte RGBA: 20000 x 20000 pixels need 1.6 billion bytes and
        // pass, 24000 x 24000 need 2.3 billion and are refused.
        scanline = width * 4;
        held = width * height * 4;
    }
    if (scanline > INT_MAX || held > kMaxBufferBytes)
        throw KsEx(tr("%1: image of %2 x %3 pixels is too large to read").arg(m_file->path()).arg(width).arg(height));
    // Uncompressed data cannot be larger than the file: a header that says
    // otherwise would have callers size whole-image buffers for nothing.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(m_file->handle(), TIFFTAG_COMPRESSION, &compression);
    const int64_t data = width * height * m_samplesPerPixel * m_bytesPerSample;
    const int64_t fileSize = QFileInfo(m_file->path()).size();
    // A header claiming 10000 x 10000 pixels of 8-bit RGB implies 300000000 bytes, so a file of
    // 5000 bytes is refused. YCbCr is exempt because its colour samples may be stored at reduced
    // resolution, making the real data smaller than this product.
    if (compression == COMPRESSION_NONE && m_photometric != PHOTOMETRIC_YCBCR && data > fileSize)
        throw KsEx(tr("%1: the image data (%2 bytes) does not fit in the file (%3 bytes)")
                       .arg(m_file->path())
                       .arg(data)
                       .arg(fileSize));
}

// A row of 100 pixels in 8-bit RGB takes 300 bytes in one buffer when contiguous, or 100 bytes in
// each of three buffers when the planes are separate.
void KsTiffReader::allocateBuffers()
{
    const int64_t rows = std::min<int64_t>(m_rowsPerStrip, m_format.height);
    const int planes = m_contiguous ? 1 : m_samplesPerPixel;
    const int samplesPerRow = m_contiguous ? m_samplesPerPixel : 1;
    m_stripRowBytes = int64_t(m_format.width) * samplesPerRow * m_bytesPerSample;
    m_buffers.assign(size_t(planes), std::vector<uint8_t>(size_t(rows * m_stripRowBytes)));
}

// The three arrays belong to libtiff and are copied. They are stored one after another, so with
// 256 entries the green of index 5 is at 256 + 5 = 261. A map whose values all lie below 256 is
// taken as 8-bit and multiplied by 257, which turns 255 into 65535 and leaves 0 at 0.
void KsTiffReader::readPalette()
{
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (!TIFFGetField(m_file->handle(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
        m_file->fail(tr("%1: palette image without a colour map").arg(m_file->path()));
    // One entry for each value an index can take, 256 or 65536, so convertRow() can look up an
    // index without a range check.
    const size_t entries = size_t(1) << (m_bytesPerSample * 8);
    m_palette.resize(3 * entries);
    std::copy(red, red + entries, m_palette.begin());
    std::copy(green, green + entries, m_palette.begin() + long(entries));
    std::copy(blue, blue + entries, m_palette.begin() + long(2 * entries));
    // Some writers store 8-bit colour maps; widen them as libtiff does.
    if (std::all_of(m_palette.begin(), m_palette.end(), [](uint16_t v) { return v < 256; }))
        for (uint16_t& v : m_palette)
            v = uint16_t(v * 257);
}

// Replaces the format set by describe() with 8-bit RGBA, the layout libtiff's RGBA decoder
// delivers. The size has been checked by then, and the last argument of the decoder call makes it
// stop at the first error.
void KsTiffReader::readWholeImage()
{
    KsPixelFormat& pf = m_format.format;
    pf.setColorModel(KsPixelFormat::RGB);
    pf.setSampleType(KsPixelFormat::UInt8);
    pf.setAlphaMode(KsPixelFormat::AlphaLast);
    pf.setTrailingSamples(0);
    const size_t pixels = size_t(m_format.width) * size_t(m_format.height);
    m_buffers.assign(1, std::vector<uint8_t>(pixels * 4));
    auto* raster = reinterpret_cast<uint32_t*>(m_buffers[0].data());
    const int ok = TIFFReadRGBAImage(m_file->handle(), uint32_t(m_format.width), uint32_t(m_format.height), raster, 1);
    if (!ok || m_file->hasError())
        m_file->fail(tr("Failed to read YCbCr image"));
    // Packed words to bytes R, G, B, A whatever the host order.
    uint8_t* bytes = m_buffers[0].data();
    // Works in place: each word is read completely before its own four bytes are overwritten, so
    // no second image buffer is needed.
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t v = raster[i];
        bytes[4 * i] = uint8_t(TIFFGetR(v));
        bytes[4 * i + 1] = uint8_t(TIFFGetG(v));
        bytes[4 * i + 2] = uint8_t(TIFFGetB(v));
        bytes[4 * i + 3] = uint8_t(TIFFGetA(v));
    }
    m_wholeImage = true;
    // readLayout() left m_row at the end of a strip; here it counts rows of the whole image from
    // the top.
    m_row = 0;
}

// Advances to the next strip and fills every buffer with it, so strips are only ever read in
// ascending order.
void KsTiffReader::loadStrip()
{
    TIFF* tif = m_file->handle();
    ++m_strip;
    m_row = 0;
    const int64_t strips = TIFFNumberOfStrips(tif);
    for (size_t i = 0; i < m_buffers.size(); ++i) {
        // Separate planes store all strips of one sample before those of the next: with 7 strips
        // per plane, strip 2 of three planes is found at 2, 9 and 16.
        const int64_t index = int64_t(i) * m_stripsPerPlane + m_strip;
        std::vector<uint8_t>& buffer = m_buffers[i];
        if (index >= strips)
            m_file->fail(tr("Error reading TIFF data"));
        // The last strip may fill only part of the buffer; the rest is not used, because
        // readScanline() stops at the image height.
        const tmsize_t read = TIFFReadEncodedStrip(tif, uint32_t(index), buffer.data(), tmsize_t(buffer.size()));
        // An error kept by the handler fails the strip even if libtiff returned data for it.
        if (read < 0 || m_file->hasError())
            m_file->fail(tr("Error reading TIFF data"));
    }
}

// Rows come strictly from top to bottom. A larger buffer is accepted and its surplus left alone.
// Every exception thrown inside the try block, even for a buffer that is too small, closes the
// file, so the next call reports it as not open.
void KsTiffReader::readScanline(void* buffer, int bytes)
{
    if (!m_file || !m_file->isOpen())
        throw KsEx(tr("File not open"));
    try {
        const int need = m_format.scanlineBytes();
        if (!buffer || bytes < need)
            throw KsEx(tr("%1: row buffer of %2 bytes is too small for %3").arg(m_file->path()).arg(bytes).arg(need));
        if (m_rowsDone >= m_format.height)
            throw KsEx(tr("%1: no rows left to read").arg(m_file->path()));
        auto* out = static_cast<uint8_t*>(buffer);
        if (m_wholeImage) {
            const size_t rowBytes = size_t(m_format.width) * 4;
            // libtiff's RGBA image starts with the bottom row, so the rows are taken in reverse:
            // of 100 rows, the first one handed out is number 99 in memory.
            std::memcpy(out, m_buffers[0].data() + size_t(m_format.height - 1 - m_row) * rowBytes, rowBytes);
        } else {
            // With 16 rows per strip, rows 0 to 15 come from the loaded strip and a position of 16
            // brings in the next.
            if (m_strip < 0 || uint32_t(m_row) >= m_rowsPerStrip)
                loadStrip();
            convertRow(out);
            fixRow(out);
        }
        // m_row is the position within the strip, or within the whole image for YCbCr, and
        // loadStrip() sets it back; m_rowsDone counts through the entire image.
        ++m_row;
        ++m_rowsDone;
    } catch (const KsEx& e) {
        release();
        throw KsEx(e.message());
    } catch (...) {
        release();
        throw;
    }
}

void KsTiffReader::convertRow(uint8_t* out)
{
    const int width = m_format.width;
    const size_t offset = size_t(m_row) * size_t(m_stripRowBytes);
    // Palette rows are expanded here and do not use m_convert: each index becomes three 16-bit
    // values, one from each run of the table.
    if (m_photometric == PHOTOMETRIC_PALETTE) {
        const size_t entries = m_palette.size() / 3;
        const uint8_t* s = m_buffers[0].data() + offset;
        auto* d = reinterpret_cast<uint16_t*>(out);
        for (int x = 0; x < width; ++x) {
            const size_t index = m_bytesPerSample == 1 ? s[x] : load<uint16_t>(s + 2 * x);
            for (size_t c = 0; c < 3; ++c)
                d[3 * x + int(c)] = m_palette[c * entries + index];
        }
        return;
    }
    // Interleaved samples are converted as one long run. With separate planes the start moves by
    // whole output samples: for 16-bit RGB, plane 1 begins 2 bytes into the row and fills samples
    // 1, 4, 7 and so on.
    if (m_contiguous) {
        m_convert(m_buffers[0].data() + offset, out, m_samplesPerPixel * width, 1);
        return;
    }
    // Separate planes are interleaved into the row, plane i at sample i.
    for (size_t i = 0; i < m_buffers.size(); ++i)
        m_convert(m_buffers[i].data() + offset, out + i * size_t(m_outSampleSize), width, m_samplesPerPixel);
}

// WhiteIsZero grey is turned round; CIE L*a*b* stores a* and b* signed,
// the pipeline's Lab is in offset form (ICC encoding).
void KsTiffReader::fixRow(uint8_t* out) const
{
    if (!m_invert && !m_signedAB)
        return;
    const int width = m_format.width;
    const int step = m_samplesPerPixel;
    const int type = m_format.format.sampleType();
    for (int x = 0; x < width; ++x) {
        const int first = x * step;
        // Only the grey sample, the first of each pixel, is inverted; trailing samples such as
        // alpha stay as they are. The float case subtracts from 256 because the converters have
        // already scaled white to that value.
        if (m_invert) {
            if (type == KsPixelFormat::UInt8)
                out[first] = uint8_t(255 - out[first]);
            else if (type == KsPixelFormat::UInt16)
                reinterpret_cast<uint16_t*>(out)[first] = uint16_t(65535 - reinterpret_cast<uint16_t*>(out)[first]);
            else
                reinterpret_cast<float*>(out)[first] = 256.0f - reinterpret_cast<float*>(out)[first];
        }
        if (m_signedAB) {
            // Samples 1 and 2 are a* and b*; L* at 0 is not touched. In 8 bits a neutral 0 becomes
            // 128 and -128 becomes 0. Floats do not get here, as m_signedAB is set only for depths
            // up to 16 bits.
            for (int c = 1; c <= 2; ++c) {
                if (type == KsPixelFormat::UInt8)
                    out[first + c] ^= 0x80u;
                else
                    reinterpret_cast<uint16_t*>(out)[first + c] ^= 0x8000u;
            }
        }
    }
}

// Returns the reader to its closed state and may be called repeatedly. m_format keeps its old
// values, so code that uses it must check m_file first, as close() does. shrink_to_fit asks for
// the memory back, which clear() alone does not.
void KsTiffReader::release()
{
    m_file.reset();
    m_buffers.clear();
    m_buffers.shrink_to_fit();
    m_palette.clear();
    m_convert = nullptr;
    m_wholeImage = false;
    m_strip = -1;
    m_row = 0;
    m_rowsDone = 0;
}

bool KsTiffReader::close(bool abandoned)
{
    // Worked out before release() resets the row count. True means the image was not read to its
    // end, as with 40 of 100 rows; after a failed read m_file is already gone and only the
    // caller's flag counts.
    const bool early = abandoned || (m_file && m_rowsDone < m_format.height);
    release();
    return early;
}
