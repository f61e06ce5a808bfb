/*
 * Makes TIFF files with known contents and reads them back, so that a test can compare delivered
 * samples with computed numbers. level() is the common source: writeFixture() encodes its fraction
 * through store(), and expected() derives from the same fraction what the reader should return.
 * handMadeTiff() assembles the bytes without libtiff, which leaves the choice of tags and values
 * to the caller. readAll() turns a reader's KsEx into a message, and sampleAt() picks numbers out
 * of the buffer it filled.
 */
#include "KsTiffTestFiles.h"

#include "core/KsEx.h"
#include "formats/imageio/KsTiffReader.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tiffio.h>

namespace TiffTest {

// The remainder runs from 0 to 10: sample 1 of pixel (2, 1) gives 6 + 5 + 7 = 18, then 18 % 11 =
// 7, so 0.7.
double level(int x, int y, int s) { return double((x * 3 + y * 5 + s * 7) % 11) / 10.0; }

namespace {

// CIE L*a*b* stores a* and b* as signed numbers, whatever SampleFormat says.
bool storedSigned(const Layout& l, int s)
{
    return l.sampleFormat == SAMPLEFORMAT_INT || (l.photometric == PHOTOMETRIC_CIELAB && (s == 1 || s == 2));
}

// Writes one sample in the host's byte order, as libtiff expects it in a strip buffer. There must
// be room for bits / 8 bytes at the target.
void store(const Layout& l, int s, double t, uint8_t* at)
{
    const bool isSigned = storedSigned(l, s);
    switch (l.bits) {
    case 8: {
        // A signed sample is the unsigned code moved down by half the range: t = 1 gives 255 - 128
        // = 127, and t = 0 gives -128, stored as 0x80.
        const long code = std::lround(t * 255.0) - (isSigned ? 128 : 0);
        const uint8_t v = uint8_t(code);
        std::memcpy(at, &v, 1);
        break;
    }
    case 16: {
        const long code = std::lround(t * 65535.0) - (isSigned ? 32768 : 0);
        const uint16_t v = uint16_t(code);
        std::memcpy(at, &v, 2);
        break;
    }
    case 32:
        if (l.sampleFormat == SAMPLEFORMAT_IEEEFP) {
            const float v = float(t);
            std::memcpy(at, &v, 4);
        } else {
            const long long code = std::llround(t * 4294967295.0) - (isSigned ? 2147483648LL : 0);
            const uint32_t v = uint32_t(code);
            std::memcpy(at, &v, 4);
        }
        break;
    default: {
        const double v = t;
        std::memcpy(at, &v, 8);
        break;
    }
    }
}

} // namespace

double expected(const Layout& l, int x, int y, int s)
{
    double t = level(x, y, s);
    // White-is-zero inverts the first sample only; extra samples keep their sense. Up to 16 bits
    // the rounded code is inverted: at 8 bits t = 0.2 is stored as 51 and expected as 204.
    if (l.photometric == PHOTOMETRIC_MINISWHITE && s == 0) {
        if (l.bits == 8)
            return 255.0 - double(std::lround(t * 255.0));
        if (l.bits == 16)
            return 65535.0 - double(std::lround(t * 65535.0));
        t = 1.0 - t;
    }
    if (l.bits == 8)
        return double(std::lround(t * 255.0));
    if (l.bits == 16)
        return double(std::lround(t * 65535.0));
    return t * 256.0;
}

bool writeFixture(const Layout& l, const QString& path)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(l.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(l.height));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.sampleFormat);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(l.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    // The predictor tag belongs to the codec, so COMPRESSION has to be set before it.
    if (l.compression != COMPRESSION_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR,
                     uint16_t(l.sampleFormat == SAMPLEFORMAT_IEEEFP ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL));
    // libtiff checks this count against SAMPLESPERPIXEL, which therefore has to be set first.
    if (l.extraSamples) {
        std::vector<uint16_t> kinds(l.extraSamples, EXTRASAMPLE_UNSPECIFIED);
        kinds[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, l.extraSamples, kinds.data());
    }
    const int bytes = l.bits / 8;
    const int planes = l.planar ? l.samples : 1;
    const int perPixel = l.planar ? 1 : l.samples;
    // Rounded up: 11 rows at 4 per strip make (11 + 3) / 4 = 3 strips of 4, 4 and 3 rows.
    // rowsPerStrip must not be 0.
    const int strips = int((uint32_t(l.height) + l.rowsPerStrip - 1) / l.rowsPerStrip);
    bool ok = true;
    for (int p = 0; p < planes && ok; ++p) {
        for (int k = 0; k < strips && ok; ++k) {
            const int top = int(uint32_t(k) * l.rowsPerStrip);
            const int rows = std::min(int(l.rowsPerStrip), l.height - top);
            std::vector<uint8_t> strip(size_t(rows) * size_t(l.width) * size_t(perPixel) * size_t(bytes));
            uint8_t* at = strip.data();
            for (int y = top; y < top + rows; ++y)
                for (int x = 0; x < l.width; ++x)
                    for (int c = 0; c < perPixel; ++c, at += bytes) {
                        const int s = l.planar ? p : c;
                        store(l, s, level(x, y, s), at);
                    }
            // Separate planes number their strips plane after plane: with 3 strips each, plane 1
            // starts at strip 3.
            ok = TIFFWriteEncodedStrip(tif, uint32_t(p * strips + k), strip.data(), tmsize_t(strip.size())) >= 0;
        }
    }
    TIFFClose(tif);
    return ok;
}

QByteArray handMadeTiff(std::vector<Entry> entries, const QByteArray& data)
{
    // TIFF wants ascending tags; sorting the copy lets callers list entries in any order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    auto put16 = [](QByteArray& b, uint32_t v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto put32 = [&](QByteArray& b, uint32_t v) { put16(b, v & 0xFFFF); put16(b, v >> 16); };
    const uint32_t ifd = 8;
    // Offset of the first byte after the directory; three entries give 8 + 2 + 36 + 4 = 50. The
    // caller's data starts behind the out-of-line values, so strip offsets into it must count
    // those too.
    const uint32_t outside = ifd + 2 + 12 * uint32_t(entries.size()) + 4;
    QByteArray head("II*\0", 4);
    put32(head, ifd);
    put16(head, uint32_t(entries.size()));
    QByteArray tail;
    for (const Entry& e : entries) {
        const uint32_t size = (e.type == 3 ? 2u : 4u) * uint32_t(e.values.size());
        QByteArray value;
        for (uint32_t v : e.values)
            e.type == 3 ? put16(value, v) : put32(value, v);
        put16(head, e.tag);
        put16(head, e.type);
        put32(head, uint32_t(e.values.size()));
        // Up to 4 bytes stay in the entry, padded at the end: two SHORTs fit, three take 6 bytes
        // and go to the tail.
        if (size <= 4) {
            head.append(value.leftJustified(4, '\0'));
        } else {
            put32(head, outside + uint32_t(tail.size()));
            tail.append(value);
        }
    }
    put32(head, 0);
    return head + tail + data;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString readAll(const QString& path, KsScanlineFormat& format, std::vector<uint8_t>& pixels)
{
    KsFileReaderRef reader(new KsTiffReader);
    try {
        reader->open(path, format, nullptr);
        // Whole images are kept only while they are small: a hostile
        // header may claim any size.
        const size_t row = size_t(format.scanlineBytes());
        // Above the limit one row's buffer is reused for each row: 3000 rows of 30000 bytes make
        // 90000000, more than 67108864.
        const bool keep = row * size_t(format.height) <= (size_t(64) << 20);
        pixels.assign(keep ? row * size_t(format.height) : row, 0);
        for (int y = 0; y < format.height; ++y)
            reader->readScanline(pixels.data() + (keep ? size_t(y) * row : 0), int(row));
        if (reader->close(false))
            return QStringLiteral("close reported an early stop");
        return QString();
    } catch (const KsEx& e) {
        // Also reached when close(false) throws. An empty message is replaced because an empty
        // result means success.
        reader->close(true);
        return e.message().isEmpty() ? QStringLiteral("(empty message)") : e.message();
    }
}

// The index counts samples, not bytes: for 16 bits, i = 5 reads bytes 10 and 11.
double sampleAt(const KsScanlineFormat& format, const std::vector<uint8_t>& pixels, size_t i)
{
    switch (format.format.sampleType()) {
    case KsPixelFormat::UInt8:
        return pixels[i];
    case KsPixelFormat::UInt16: {
        uint16_t v;
        std::memcpy(&v, pixels.data() + 2 * i, 2);
        return v;
    }
    default: {
        float v;
        std::memcpy(&v, pixels.data() + 4 * i, 4);
        return v;
    }
    }
}

} // namespace TiffTest
