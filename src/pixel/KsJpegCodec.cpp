#include "pixel/KsJpegCodec.h"

#include "core/KsAlignedArray.h"
#include "core/KsEx.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryMappedStream.h"
#include "pixel/KsHalving.h"
#include "pixel/KsPixelSpans.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

// The library's frames are C: no C++ exception may pass through them. A
// fatal error jumps back to jpegCall, which throws there; a stream
// callback catches its stream's exception, keeps the message and reports
// it as a fatal error the same way. Code between the jump target and the
// library holds no object with a destructor.

namespace {

constexpr uint32_t kStreamBufferSize = 8192;
// Where a scanline that is read back at once starts in its aligned buffer
// (see decodeRows).
constexpr int kCachedRowOffset = 4;

// Shared by the error manager and the stream managers of one codec; the
// library finds it through client_data.
struct JpegContext
{
    jpeg_error_mgr error;
    void (*standardMessage)(j_common_ptr, int) = nullptr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    QString streamFailure;
};

JpegContext& contextOf(j_common_ptr cinfo) { return *static_cast<JpegContext*>(cinfo->client_data); }

void ksJpegErrorExit(j_common_ptr cinfo)
{
    JpegContext& context = contextOf(cinfo);
    (*cinfo->err->format_message)(cinfo, context.message);
    longjmp(context.jump, 1);
}

// Runs one library call; a fatal error inside it comes back here as a
// jump and leaves as a KsEx.
template <typename Call>
void jpegCall(JpegContext& context, Call&& call)
{
    if (setjmp(context.jump) == 0) {
        call();
        return;
    }
    const QString text = context.streamFailure.isEmpty() ? QString::fromLatin1(context.message)
                                                         : context.streamFailure;
    throw KsEx(text);
}

// Called by a stream callback after its catch block has ended.
[[noreturn]] void failFromStream(j_common_ptr cinfo)
{
    longjmp(contextOf(cinfo).jump, 1);
}

// Entropy-coded data that break off at a marker, or hold a code that no
// table has, are fatal: the library would fill the rest of the frame with
// nothing, taking the time and memory of the frame the header claims.
// Other warnings keep the library's standard handling.
void ksJpegEmitMessage(j_common_ptr cinfo, int level)
{
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE))
        ksJpegErrorExit(cinfo);
    (*contextOf(cinfo).standardMessage)(cinfo, level);
}

void installErrorManager(j_common_ptr cinfo, JpegContext& context)
{
    cinfo->err = jpeg_std_error(&context.error);
    context.error.error_exit = ksJpegErrorExit;
    context.standardMessage = context.error.emit_message;
    context.error.emit_message = ksJpegEmitMessage;
    cinfo->client_data = &context;
}

// ---- Source manager ----

struct StreamSource
{
    jpeg_source_mgr pub;
    KsByteStream* stream = nullptr;
    JOCTET* buffer = nullptr;
    bool firstRefill = true;
};

StreamSource& sourceOf(j_decompress_ptr cinfo) { return *reinterpret_cast<StreamSource*>(cinfo->src); }

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillMapped(j_decompress_ptr cinfo)
{
    ERREXIT(cinfo, JWRN_JPEG_EOF);
    return FALSE;
}

void skipMapped(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0)
        return;
    const size_t step = std::min(size_t(count), src->bytes_in_buffer);
    src->next_input_byte += step;
    src->bytes_in_buffer -= step;
}

boolean fillBuffered(j_decompress_ptr cinfo)
{
    StreamSource& src = sourceOf(cinfo);
    uint32_t got = 0;
    bool failed = false;
    try {
        got = src.stream->readAtMost(src.buffer, kStreamBufferSize);
    } catch (const KsEx& e) {
        contextOf(j_common_ptr(cinfo)).streamFailure = e.message();
        failed = true;
    } catch (...) {
        contextOf(j_common_ptr(cinfo)).streamFailure = QStringLiteral("Failed to read JPEG data");
        failed = true;
    }
    if (failed)
        failFromStream(j_common_ptr(cinfo));
    if (got == 0) {
        // A truncated file is an error: padding it with an end marker
        // would show grey or garbled rows as if they were the image.
        if (src.firstRefill)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        ERREXIT(cinfo, JWRN_JPEG_EOF);
    }
    // A damaged first byte of the start-of-image marker is repaired.
    if (src.firstRefill && got >= 4 && src.buffer[1] == 0xD8 && src.buffer[2] == 0xFF && src.buffer[3] == 0xDB)
        src.buffer[0] = 0xFF;
    src.firstRefill = false;
    src.pub.next_input_byte = src.buffer;
    src.pub.bytes_in_buffer = got;
    return TRUE;
}

void skipBuffered(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* src = cinfo->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
    }
    if (count > 0) {
        src->next_input_byte += count;
        src->bytes_in_buffer -= size_t(count);
    }
}

// Mapped data are read in place, unless their start-of-image marker has a
// damaged first byte: the buffered form repairs that.
bool mappedInPlace(KsByteStream& stream, const uint8_t*& data, size_t& length)
{
    auto* mapped = dynamic_cast<KsMemoryMappedStream*>(&stream);
    if (!mapped || !mapped->data())
        return false;
    const int64_t position = mapped->tell();
    const int64_t size = mapped->size();
    if (position < 0 || position > size)
        return false;
    data = mapped->data() + position;
    length = size_t(size - position);
    const bool damagedMarker = length >= 4 && data[0] != 0xFF && data[1] == 0xD8 && data[2] == 0xFF && data[3] == 0xDB;
    return !damagedMarker;
}

void ksJpegStreamSource(j_decompress_ptr cinfo, StreamSource& src, KsByteStream& stream, JOCTET* buffer)
{
    src.stream = &stream;
    src.buffer = buffer;
    src.pub.init_source = initSource;
    src.pub.term_source = termSource;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (mappedInPlace(stream, data, length)) {
        src.pub.fill_input_buffer = fillMapped;
        src.pub.skip_input_data = skipMapped;
        src.pub.next_input_byte = data;
        src.pub.bytes_in_buffer = length;
    } else {
        src.pub.fill_input_buffer = fillBuffered;
        src.pub.skip_input_data = skipBuffered;
        src.pub.next_input_byte = nullptr;
        src.pub.bytes_in_buffer = 0;
    }
    cinfo->src = &src.pub;
}

// ---- Destination manager ----

struct StreamDest
{
    jpeg_destination_mgr pub;
    KsByteStream* stream = nullptr;
    JOCTET* buffer = nullptr;
};

StreamDest& destOf(j_compress_ptr cinfo) { return *reinterpret_cast<StreamDest*>(cinfo->dest); }

// Writes count buffered bytes (and flushes with finish); a stream failure
// becomes a fatal library error.
void writeOut(j_compress_ptr cinfo, size_t count, bool finish)
{
    StreamDest& dest = destOf(cinfo);
    bool failed = false;
    try {
        if (count > 0)
            dest.stream->writeDirect(dest.buffer, uint32_t(count));
        if (finish)
            dest.stream->flush(false);
    } catch (const KsEx& e) {
        contextOf(j_common_ptr(cinfo)).streamFailure = e.message();
        failed = true;
    } catch (...) {
        contextOf(j_common_ptr(cinfo)).streamFailure = QStringLiteral("Failed to write JPEG data");
        failed = true;
    }
    if (failed)
        failFromStream(j_common_ptr(cinfo));
}

void initDest(j_compress_ptr cinfo)
{
    StreamDest& dest = destOf(cinfo);
    dest.buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(j_common_ptr(cinfo), JPOOL_IMAGE, kStreamBufferSize));
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kStreamBufferSize;
}

boolean emptyDest(j_compress_ptr cinfo)
{
    writeOut(cinfo, kStreamBufferSize, false);
    StreamDest& dest = destOf(cinfo);
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kStreamBufferSize;
    return TRUE;
}

void termDest(j_compress_ptr cinfo)
{
    writeOut(cinfo, kStreamBufferSize - destOf(cinfo).pub.free_in_buffer, true);
}

void ksJpegStreamDest(j_compress_ptr cinfo, StreamDest& dest, KsByteStream& stream)
{
    dest.stream = &stream;
    dest.pub.init_destination = initDest;
    dest.pub.empty_output_buffer = emptyDest;
    dest.pub.term_destination = termDest;
    cinfo->dest = &dest.pub;
}

// ---- Codec objects ----

// The decompressor, destroyed on every way out.
struct Decompressor
{
    JpegContext context;
    jpeg_decompress_struct cinfo;
    StreamSource source;
    JOCTET buffer[kStreamBufferSize];
    bool created = false;

    explicit Decompressor(KsByteStream& stream)
    {
        installErrorManager(j_common_ptr(&cinfo), context);
        jpegCall(context, [&] { jpeg_create_decompress(&cinfo); });
        created = true;
        cinfo.client_data = &context;
        cinfo.mem->max_memory_to_use = ksJpegMaxLibraryMemory;
        ksJpegStreamSource(&cinfo, source, stream, buffer);
    }
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

struct Compressor
{
    JpegContext context;
    jpeg_compress_struct cinfo;
    StreamDest dest;
    bool created = false;

    explicit Compressor(KsByteStream& stream)
    {
        installErrorManager(j_common_ptr(&cinfo), context);
        jpegCall(context, [&] { jpeg_create_compress(&cinfo); });
        created = true;
        cinfo.client_data = &context;
        ksJpegStreamDest(&cinfo, dest, stream);
    }
    ~Compressor()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }
};

// ---- Decoding ----

// The kept part of the decoded ow x oh image.
struct Crop
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Crop aspectCrop(int ow, int oh, int aw, int ah)
{
    Crop c;
    c.width = ow;
    c.height = oh;
    if (aw > 0 && ah > 0 && (aw <= ah || ow >= oh)) {
        if (int64_t(oh) * aw < int64_t(ow) * ah)
            c.width = std::clamp(int(std::floor(double(oh) * aw / ah + 0.5)), 1, ow);
        else
            c.height = std::clamp(int(std::floor(double(ow) * ah / aw + 0.5)), 1, oh);
    }
    c.x = (ow - c.width) / 2;
    c.y = (oh - c.height) / 2;
    // At exactly 160 pixels one more pixel goes on every side; a side of
    // two pixels or fewer keeps them all, so that no side reaches 0.
    if (std::max(ow, oh) == 160) {
        if (c.width > 2) {
            c.width -= 2;
            c.x += 1;
        }
        if (c.height > 2) {
            c.height -= 2;
            c.y += 1;
        }
    }
    return c;
}

QString jpegTooLarge(int64_t width, int64_t height)
{
    return QStringLiteral("JPEG image too large: %1 x %2 pixels").arg(width).arg(height);
}

// Reads the header, checks the image and sets up the scaled RGB output.
void setUpDecoding(Decompressor& d, int limit)
{
    jpeg_decompress_struct& cinfo = d.cinfo;
    jpegCall(d.context, [&] { jpeg_read_header(&cinfo, TRUE); });
    if (int64_t(cinfo.image_width) * cinfo.image_height > ksJpegMaxPixels)
        throw KsEx(jpegTooLarge(cinfo.image_width, cinfo.image_height));
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: cinfo.out_color_space = JCS_RGB; break;
    default:
        throw KsEx(QCoreApplication::translate("KsImageUtils", "JPEG does not contain RGB or grayscale pixels"));
    }
    int w = int(cinfo.image_width);
    int h = int(cinfo.image_height);
    unsigned d8 = 1;
    while (limit != 0 && d8 < 8 && ksHalvingNeeded(w, h, limit) > 0) {
        w /= 2;
        h /= 2;
        d8 *= 2;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = d8;
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.do_fancy_upsampling = d8 == 1 ? TRUE : FALSE;
    cinfo.do_block_smoothing = TRUE;
    jpegCall(d.context, [&] { jpeg_calc_output_dimensions(&cinfo); });
    if (int64_t(cinfo.output_width) * cinfo.output_height > ksJpegMaxPixels)
        throw KsEx(jpegTooLarge(cinfo.output_width, cinfo.output_height));
}

// Without a transform or a column crop, the library writes the words
// 0xffRRGGBB straight into the image's rows (B, G, R and an opaque 0xff).
bool decodesIntoImage(const Decompressor& d, const Crop& crop, const KsRgb24Transform& transform)
{
    return !transform && crop.x == 0 && crop.width == int(d.cinfo.output_width);
}

void decodeRowsIntoImage(Decompressor& d, const Crop& crop, QImage& image)
{
    jpeg_decompress_struct& cinfo = d.cinfo;
    const int oh = int(cinfo.output_height);
    // Rows outside the crop go to one spare row.
    KsAlignedArray<uint8_t> spare(4 * int(cinfo.output_width) + 64);
    jpegCall(d.context, [&] { jpeg_start_decompress(&cinfo); });
    for (int y = 0; y < oh; ++y) {
        const bool kept = y >= crop.y && y < crop.y + crop.height;
        JSAMPROW line = kept ? image.scanLine(y - crop.y) : spare.data();
        jpegCall(d.context, [&] { jpeg_read_scanlines(&cinfo, &line, 1); });
    }
    jpegCall(d.context, [&] { jpeg_finish_decompress(&cinfo); });
}

void decodeRows(Decompressor& d, const Crop& crop, const KsRgb24Transform& transform, QImage& image)
{
    jpeg_decompress_struct& cinfo = d.cinfo;
    const int ow = int(cinfo.output_width);
    const int oh = int(cinfo.output_height);
    // Scanline buffers from the heap: a row of a large image does not fit
    // safely on a thread's stack. libjpeg-turbo writes a row that starts
    // on a 16- or 32-byte boundary with non-temporal stores, which bypass
    // the cache; this row is read back at once, so it starts off them.
    KsAlignedArray<uint8_t> rows(2 * (3 * ow + 64));
    JSAMPROW line = rows.data() + kCachedRowOffset;
    uint8_t* converted = rows.data() + 3 * ow + 64;
    jpegCall(d.context, [&] { jpeg_start_decompress(&cinfo); });
    for (int y = 0; y < oh; ++y) {
        jpegCall(d.context, [&] { jpeg_read_scanlines(&cinfo, &line, 1); });
        if (y < crop.y || y >= crop.y + crop.height)
            continue;
        const uint8_t* first = line + 3 * crop.x;
        if (transform) {
            transform(first, converted, crop.width);
            first = converted;
        }
        ksRgb24ToArgb32(first, reinterpret_cast<uint32_t*>(image.scanLine(y - crop.y)), crop.width);
    }
    jpegCall(d.context, [&] { jpeg_finish_decompress(&cinfo); });
}

} // namespace

QImage ksJpegToQImage(KsByteStream& stream, const KsRgb24Transform& transform, int limit, int aspectWidth,
                      int aspectHeight)
{
    QImage image;
    {
        Decompressor d(stream);
        setUpDecoding(d, limit);
        const Crop crop = aspectCrop(int(d.cinfo.output_width), int(d.cinfo.output_height), aspectWidth,
                                     aspectHeight);
        image = QImage(crop.width, crop.height, QImage::Format_RGB32);
        if (image.isNull())
            throw KsEx(QStringLiteral("ksJpegToQImage: Out of memory for %1 x %2 pixels")
                           .arg(crop.width)
                           .arg(crop.height));
        if (decodesIntoImage(d, crop, transform)) {
            d.cinfo.out_color_space = JCS_EXT_BGRA;
            decodeRowsIntoImage(d, crop, image);
        } else {
            decodeRows(d, crop, transform, image);
        }
    }
    if (limit != 0 && ksHalvingNeeded(image.width(), image.height(), limit) > 0)
        image = reduceImageByHalves(image, limit);
    return image;
}

void ksQImageToJpeg(const QImage& image, const KsRgb24Transform& transform, KsByteStream& destination)
{
    const QImage src = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    if (src.isNull())
        throw KsEx("ksQImageToJpeg: Empty image");
    Compressor c(destination);
    jpeg_compress_struct& cinfo = c.cinfo;
    cinfo.image_width = JDIMENSION(src.width());
    cinfo.image_height = JDIMENSION(src.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpegCall(c.context, [&] {
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
    });
    cinfo.density_unit = 1;
    cinfo.X_density = 72;
    cinfo.Y_density = 72;
    const int w = src.width();
    KsAlignedArray<uint8_t> rows(2 * (3 * w + 64));
    uint8_t* rgb = rows.data();
    uint8_t* converted = rows.data() + 3 * w + 64;
    JSAMPROW line = transform ? converted : rgb;
    jpegCall(c.context, [&] { jpeg_start_compress(&cinfo, TRUE); });
    for (int y = 0; y < src.height(); ++y) {
        ksArgb32ToRgb24(reinterpret_cast<const uint32_t*>(src.constScanLine(y)), rgb, w);
        if (transform)
            transform(rgb, converted, w);
        jpegCall(c.context, [&] { jpeg_write_scanlines(&cinfo, &line, 1); });
    }
    jpegCall(c.context, [&] { jpeg_finish_compress(&cinfo); });
}
