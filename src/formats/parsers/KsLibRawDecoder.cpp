#include "formats/parsers/KsLibRawDecoder.h"

#include "core/KsAlignedMemory.h"
#include "core/KsBandHelpers.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsParallelBands.h"
#include "core/KsStatus.h"
#include "io/KsByteStream.h"

#include <QFileInfo>

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <mutex>

namespace
{
// What the callbacks of one decode share with it.
struct DecodeContext
{
    KsStatus* status = nullptr;
    QString error;
};

void onDataError(void* data, const char* file, const int offset)
{
    auto* context = static_cast<DecodeContext*>(data);
    if (context->error.isEmpty())
        context->error = QStringLiteral("Corrupt data near offset %1 of %2")
                             .arg(offset)
                             .arg(QString::fromLocal8Bit(file ? file : ""));
}

void onMemoryError(void* data, const char*, const char*)
{
    static_cast<DecodeContext*>(data)->error =
        QStringLiteral("Out of memory. Try reducing image cache size, or switch to a 64-bit operating system "
                       "and application.");
}

// LibRaw reports whole stages: the range follows each stage's expected
// count, and a set cancel flag stops the decode.
int onProgress(void* data, enum LibRaw_progress, int iteration, int expected)
{
    auto* context = static_cast<DecodeContext*>(data);
    if (!context->status)
        return 0;
    if (iteration == 0)
        context->status->setRange(0, expected);
    else
        context->status->showProgress(iteration, QString());
    return context->status->isCancelled() ? 1 : 0;
}

QString reasonFor(int code, const DecodeContext& context)
{
    if (!context.error.isEmpty())
        return context.error;
    if (code == LIBRAW_FILE_UNSUPPORTED)
        return QStringLiteral("Cannot decode file");
    if (code == LIBRAW_UNSUFFICIENT_MEMORY || code == LIBRAW_MEMPOOL_OVERFLOW)
        return QStringLiteral("Out of memory. Try reducing image cache size, or switch to a 64-bit operating system "
                              "and application.");
    return QString::fromLatin1(libraw_strerror(code));
}

int filterColorOf(uint32_t filters, int row, int column)
{
    return int((filters >> ((((row << 1) & 14) | (column & 1)) << 1)) & 3);
}

// LibRaw reads the bytes of a stream through this source, a piece at a
// time and never past the stream's end, the way its own buffer source
// does: seeks are clamped to the stream, reads stop at its end. A failing
// stream reads as its end (LibRaw then reports a short file); the failure
// is kept for the log.
class StreamSource : public LibRaw_abstract_datastream
{
public:
    explicit StreamSource(KsByteStream& stream) : m_stream(stream), m_size(std::max<int64_t>(0, stream.size())) {}

    int valid() override { return 1; }
    int read(void* destination, size_t itemSize, size_t count) override
    {
        if (itemSize == 0 || count == 0)
            return 0;
        const uint64_t wanted = count > uint64_t(std::numeric_limits<int64_t>::max()) / itemSize
                                    ? uint64_t(std::numeric_limits<int64_t>::max())
                                    : uint64_t(itemSize) * count;
        const uint64_t bytes = copy(destination, std::min<uint64_t>(wanted, uint64_t(m_size - m_position)));
        return int(std::min<uint64_t>(bytes / itemSize, uint64_t(std::numeric_limits<int>::max())));
    }
    int seek(INT64 offset, int whence) override
    {
        int64_t base = 0;
        if (whence == SEEK_CUR)
            base = m_position;
        else if (whence == SEEK_END)
            base = m_size;
        else if (whence != SEEK_SET)
            return -1;
        const int64_t room = whence == SEEK_SET ? m_size : m_size - base;
        m_position = offset < -base ? 0 : offset > room ? m_size : base + offset;
        return 0;
    }
    INT64 tell() override { return m_position; }
    INT64 size() override { return m_size; }
    int get_char() override
    {
        unsigned char c = 0;
        return copy(&c, m_position < m_size ? 1 : 0) == 1 ? int(c) : -1;
    }
    // As fgets: up to length - 1 bytes, through the first line end.
    char* gets(char* text, int length) override
    {
        if (length < 1 || m_position >= m_size)
            return nullptr;
        int n = 0;
        while (n < length - 1) {
            const int c = get_char();
            if (c < 0)
                break;
            text[n++] = char(c);
            if (c == '\n')
                break;
        }
        text[n] = 0;
        return n > 0 ? text : nullptr;
    }
    // One value by the format from the bytes here; then past the token.
    int scanf_one(const char* format, void* value) override
    {
        char token[33] = {};
        const int64_t start = m_position;
        const uint64_t got = copy(token, std::min<int64_t>(32, m_size - m_position));
        m_position = start;
        if (got == 0)
            return -1;
        const int result = std::sscanf(token, format, value);
        if (result > 0) {
            int64_t i = 0;
            while (i < int64_t(got) && token[i] != 0 && token[i] != ' ' && token[i] != '\t' && token[i] != '\n')
                ++i;
            m_position = std::min(m_size, start + i + 1);
        }
        return result;
    }
    int eof() override { return m_position >= m_size; }
    void* make_jas_stream() override { return nullptr; }

    QString failure() const { return m_failure; }

private:
    uint64_t copy(void* destination, uint64_t length)
    {
        auto* out = static_cast<char*>(destination);
        uint64_t done = 0;
        try {
            m_stream.seek(m_position);
            while (done < length) {
                const uint32_t piece = uint32_t(std::min<uint64_t>(length - done, 1u << 24));
                const uint32_t got = m_stream.readAtMost(out + done, piece);
                done += got;
                if (got < piece)
                    break;
            }
        } catch (const KsEx& e) {
            if (m_failure.isEmpty())
                m_failure = e.message();
        }
        m_position += int64_t(done);
        return done;
    }

    KsByteStream& m_stream;
    const int64_t m_size;
    int64_t m_position = 0;
    QString m_failure;
};

// LibRaw's constructor fills shared tables, and its identification goes
// through the C library's process-wide time-zone state (mktime on the
// file's date): both run one at a time. Unpacking runs in parallel.
std::mutex& libRawMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

struct KsLibRawDecoder::Private
{
    // Declared before the LibRaw object, which reads from it until it is
    // destroyed.
    std::unique_ptr<StreamSource> source;
    std::unique_ptr<LibRaw> raw;
    DecodeContext context;
    bool compressed = false;
    // The decoder's name says that raw2image would change the data on
    // its way (Phase One's corrections, the Canon 600's).
    bool correctedOnSpreading = false;
    bool alwaysSpread = false;
    bool inPlace = false;

    void check(int code)
    {
        if (code == LIBRAW_CANCELLED_BY_CALLBACK)
            return;
        if (code != LIBRAW_SUCCESS || !context.error.isEmpty())
            throw KsEx(reasonFor(code, context));
    }
    void prepare(KsStatus* status);
    bool declaredSizeFits(int64_t bytes) const;
    void checkDeclaredSize(const QString& path) const;
    void readDecoderKind();
    bool readableInPlace() const;
    const uint16_t* rawRow(int row) const;
};

// A fresh start for one file, within the common limits.
void KsLibRawDecoder::Private::prepare(KsStatus* status)
{
    context = DecodeContext{status, QString()};
    raw->recycle();
    source.reset();
    raw->imgdata.params.max_raw_memory_mb = maxRawMemoryMb;
    raw->set_dataerror_handler(onDataError, &context);
    raw->set_memerror_handler(onMemoryError, &context);
    raw->set_progress_handler(onProgress, &context);
}

bool KsLibRawDecoder::Private::declaredSizeFits(int64_t bytes) const
{
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    return int64_t(s.raw_width) * int64_t(s.raw_height) <= bytes * maxPhotositesPerByte;
}

void KsLibRawDecoder::Private::checkDeclaredSize(const QString& path) const
{
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    const int64_t bytes = QFileInfo(path).size();
    if (s.raw_width == 0 || s.raw_height == 0 || s.width == 0 || s.height == 0)
        throw KsEx(QStringLiteral("Cannot decode file"));
    if (!declaredSizeFits(bytes))
        throw KsEx(QStringLiteral("%1 declares %2 x %3 photosites, more than its %4 bytes can hold")
                       .arg(path)
                       .arg(s.raw_width)
                       .arg(s.raw_height)
                       .arg(bytes));
}

void KsLibRawDecoder::Private::readDecoderKind()
{
    libraw_decoder_info_t info;
    std::memset(&info, 0, sizeof(info));
    compressed = false;
    if (raw->get_decoder_info(&info) != LIBRAW_SUCCESS || !info.decoder_name)
        return;
    for (const char* name : {"lossless_jpeg_load_raw", "canon_compressed_load_raw", "sony_arw2_load_raw"})
        if (std::strstr(info.decoder_name, name))
            compressed = true;
    correctedOnSpreading = std::strstr(info.decoder_name, "phase_one") || std::strstr(info.decoder_name, "canon_600");
}

// The unpacked data is one sample per photosite in LibRaw's own buffer,
// laid out so that raw2image would only copy it: a Bayer or monochrome
// mosaic at full size, not rotated (Fujifilm's SuperCCD), and with every
// row that raw2image reads inside the buffer that unpack allocated.
bool KsLibRawDecoder::Private::readableInPlace() const
{
    const libraw_rawdata_t& data = raw->imgdata.rawdata;
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    if (correctedOnSpreading || !data.raw_image || data.raw_image != data.raw_alloc || data.color4_image
        || data.color3_image || data.ioparams.fuji_width)
        return false;
    if (!raw->imgdata.idata.filters && raw->imgdata.idata.colors != 1)
        return false;
    if (s.iwidth != s.width || s.iheight != s.height || s.width == 0 || s.height == 0)
        return false;
    const int64_t columns = std::max<int64_t>(s.raw_width, int64_t(s.width) + s.left_margin);
    const int64_t rows = std::max<int64_t>(s.raw_height, int64_t(s.height) + s.top_margin);
    const int64_t pitch = s.raw_pitch / 2;
    const int64_t last = (int64_t(s.top_margin) + s.height - 1) * pitch + s.left_margin + s.width;
    return last <= columns * (rows + 8);
}

const uint16_t* KsLibRawDecoder::Private::rawRow(int row) const
{
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    return raw->imgdata.rawdata.raw_image + (size_t(row) + s.top_margin) * (s.raw_pitch / 2) + s.left_margin;
}

KsLibRawDecoder::KsLibRawDecoder() : d(new Private)
{
    std::lock_guard<std::mutex> lock(libRawMutex());
    d->raw.reset(new LibRaw(LIBRAW_OPTIONS_NONE));
}

namespace {

// Pieces of a buffer whose pages a band gives back: smaller buffers are
// left to the free.
constexpr size_t kDiscardPieceBytes = size_t(1) << 20;

// Gives the pages of the first bytes of the heap block p back on all band
// helpers at once, so that freeing the block afterwards unmaps pages that
// hold nothing: one thread unmapping tens of megabytes takes milliseconds,
// and meanwhile blocks every other thread's mapping of memory. The block's
// own size bounds the range, whatever the sizes it was described by.
void discardInBands(void* p, size_t bytes)
{
    if (!p)
        return;
    bytes = std::min(bytes, malloc_usable_size(p));
    if (bytes < 2 * kDiscardPieceBytes)
        return;
    const int pieces = int(std::min(bytes / kDiscardPieceBytes, size_t(KsBandHelpers::maxHelpers() + 1)));
    const size_t step = bytes / size_t(pieces);
    ksParallelBands(pieces, 1, [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            const size_t from = size_t(i) * step;
            ksDiscardPages(static_cast<char*>(p) + from, i + 1 == pieces ? bytes - from : step);
        }
    });
}

} // namespace

// The decoded mosaic's buffers (tens of megabytes), which LibRaw takes from
// the C library's heap, are emptied before LibRaw frees them: rows of
// raw_pitch bytes, and four 16-bit samples a pixel.
KsLibRawDecoder::~KsLibRawDecoder()
{
    const libraw_data_t& data = d->raw->imgdata;
    discardInBands(data.rawdata.raw_alloc, size_t(data.sizes.raw_pitch) * size_t(data.sizes.raw_height));
    discardInBands(data.image, size_t(data.sizes.iheight) * size_t(data.sizes.iwidth) * sizeof(*data.image));
}

bool KsLibRawDecoder::decode(const QString& path, KsStatus* status)
{
    d->prepare(status);
    LibRaw& raw = *d->raw;
    int code = LIBRAW_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(libRawMutex());
        code = raw.open_file(path.toUtf8().constData());
    }
    d->check(code);
    if (code == LIBRAW_CANCELLED_BY_CALLBACK)
        return false;
    d->checkDeclaredSize(path);
    d->readDecoderKind();
    d->inPlace = false;
    code = raw.unpack();
    d->check(code);
    if (code == LIBRAW_CANCELLED_BY_CALLBACK)
        return false;
    if (!d->alwaysSpread && d->readableInPlace()) {
        d->inPlace = true;
        return true;
    }
    code = raw.raw2image();
    d->check(code);
    if (!raw.imgdata.image)
        throw KsEx(QStringLiteral("Cannot decode file"));
    return code != LIBRAW_CANCELLED_BY_CALLBACK;
}

bool KsLibRawDecoder::identify(KsByteStream& stream)
{
    d->prepare(nullptr);
    d->inPlace = false;
    d->source.reset(new StreamSource(stream));
    bool recognised = false;
    {
        std::lock_guard<std::mutex> lock(libRawMutex());
        recognised = d->raw->open_datastream(d->source.get()) == LIBRAW_SUCCESS;
    }
    if (!d->source->failure().isEmpty())
        KsMessageLog::warning(QStringLiteral("Identifying a raw file: %1").arg(d->source->failure()));
    return recognised && d->declaredSizeFits(d->source->size());
}

int KsLibRawDecoder::rawWidth() const { return d->raw->imgdata.sizes.raw_width; }
int KsLibRawDecoder::rawHeight() const { return d->raw->imgdata.sizes.raw_height; }

double KsLibRawDecoder::pixelAspect() const
{
    const double p = d->raw->imgdata.sizes.pixel_aspect;
    return std::isfinite(p) && p > 0.0 ? p : 1.0;
}
long KsLibRawDecoder::linearMaximum() const { return long(d->raw->imgdata.color.linear_max[0]); }
unsigned long long KsLibRawDecoder::nikonLensKey() const { return d->raw->imgdata.lens.makernotes.LensID; }

uint32_t KsLibRawDecoder::filters() const { return d->raw->imgdata.idata.filters; }

int KsLibRawDecoder::xtransColor(int row, int column) const
{
    return d->raw->imgdata.idata.xtrans[((row % 6) + 6) % 6][((column % 6) + 6) % 6] & 3;
}
int KsLibRawDecoder::colors() const { return d->raw->imgdata.idata.colors; }
int KsLibRawDecoder::width() const { return d->raw->imgdata.sizes.iwidth; }
int KsLibRawDecoder::height() const { return d->raw->imgdata.sizes.iheight; }

// LibRaw keeps a black pattern over photosite positions beside the
// per-colour offsets. A pattern of at most 2 x 2 positions is folded into
// the colour of each position (the second green of a 2 x 2 cell counts as
// colour 3), as LibRaw does before it scales; of a larger pattern, whose
// positions mix colours, the least value is taken for every colour.
uint16_t KsLibRawDecoder::black(int color) const
{
    const libraw_colordata_t& c = d->raw->imgdata.color;
    color &= 3;
    unsigned value = c.black + c.cblack[color];
    const unsigned rows = c.cblack[4], columns = c.cblack[5];
    if (rows > 0 && columns > 0 && rows <= 2 && columns <= 2 && filters() > 1000) {
        int colors[4];
        int lastGreen = -1, greens = 0;
        for (int i = 0; i < 4; ++i) {
            colors[i] = filterColorOf(filters(), i / 2, i % 2);
            if (colors[i] == 1) {
                ++greens;
                lastGreen = i;
            }
        }
        if (greens > 1)
            colors[lastGreen] = 3;
        for (int i = 0; i < 4; ++i)
            if (colors[i] == color)
                value += c.cblack[6 + (unsigned(i / 2) % rows) * columns + unsigned(i % 2) % columns];
    } else if (rows > 0 && columns > 0) {
        unsigned least = c.cblack[6];
        for (unsigned i = 1; i < rows * columns && 6 + i < LIBRAW_CBLACK_SIZE; ++i)
            least = std::min(least, c.cblack[6 + i]);
        value += least;
    }
    return uint16_t(std::min(value, 65535u));
}

uint16_t KsLibRawDecoder::maximum() const { return uint16_t(std::min(d->raw->imgdata.color.maximum, 65535u)); }
QString KsLibRawDecoder::make() const { return QString::fromLatin1(d->raw->imgdata.idata.make); }
QString KsLibRawDecoder::model() const { return QString::fromLatin1(d->raw->imgdata.idata.model); }
float KsLibRawDecoder::cameraMultiplier(int i) const { return d->raw->imgdata.color.cam_mul[i & 3]; }
bool KsLibRawDecoder::compressed() const { return d->compressed; }

const uint16_t* KsLibRawDecoder::sampleRow(int row, uint16_t* scratch) const
{
    if (d->inPlace)
        return d->rawRow(row);
    const int w = width();
    const uint32_t f = filters();
    const uint16_t(*photosites)[4] = d->raw->imgdata.image + size_t(row) * size_t(w);
    if (f == 9) { // X-Trans: the 6 x 6 layout names each photosite's channel
        for (int column = 0; column < w; ++column)
            scratch[column] = photosites[column][xtransColor(row, column)];
        return scratch;
    }
    for (int column = 0; column < w; ++column)
        scratch[column] = photosites[column][filterColorOf(f, row, column)];
    return scratch;
}

bool KsLibRawDecoder::readsInPlace() const { return d->inPlace; }

void KsLibRawDecoder::setAlwaysSpread(bool always) { d->alwaysSpread = always; }

namespace
{
// Reads a 3 x 3 block of LibRaw's four-row matrix; false when it is all
// zero (nothing was filled in).
bool readCamXyz(const float (&camXyz)[4][3], float matrix[9])
{
    bool any = false;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            any = any || camXyz[row][column] != 0.0f;
    if (!any)
        return false;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            matrix[row * 3 + column] = camXyz[row][column];
    return true;
}

unsigned makerIndex(const QString& maker)
{
    const QByteArray name = maker.toLatin1();
    for (unsigned index = 1; index < LIBRAW_CAMERAMAKER_TheLastOne; ++index) {
        const char* known = LibRaw::cameramakeridx2maker(index);
        if (known && qstricmp(known, name.constData()) == 0)
            return index;
    }
    return LIBRAW_CAMERAMAKER_Unknown;
}
} // namespace

QString KsLibRawDecoder::libraryVersion() { return QString::fromLatin1(LibRaw::version()); }

bool KsLibRawDecoder::cameraMatrix(float matrix[9]) const
{
    return readCamXyz(d->raw->imgdata.color.cam_xyz, matrix);
}

// LibRaw's table search fills cam_xyz only for a three- or four-colour
// camera, so the scratch object is told it has three colours first.
bool KsLibRawDecoder::builtinMatrix(const QString& maker, const QString& model, float matrix[9])
{
    const unsigned index = makerIndex(maker);
    if (index == LIBRAW_CAMERAMAKER_Unknown)
        return false;
    d->prepare(nullptr);
    d->inPlace = false;
    LibRaw& raw = *d->raw;
    std::memset(raw.imgdata.color.cam_xyz, 0, sizeof(raw.imgdata.color.cam_xyz));
    raw.imgdata.idata.colors = 3;
    const QByteArray name = model.toLatin1();
    {
        std::lock_guard<std::mutex> lock(libRawMutex());
        raw.adobe_coeff(index, name.constData(), 1);
    }
    const bool found = readCamXyz(raw.imgdata.color.cam_xyz, matrix);
    raw.recycle();
    return found;
}
