#include "formats/parsers/KsLibRawDecoder.h"

#include "core/KsAlignedMemory.h"
#include "core/KsBandHelpers.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsParallelBands.h"
#include "core/KsStatus.h"
#include "formats/parsers/KsCrwHeapCheck.h"
#include "formats/parsers/KsTiffRawCheck.h"
#include "formats/parsers/KsTiffRawData.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryMappedStream.h"
#include "raster/KsTileCache.h"


#include <QLocale>

#include <libraw/libraw.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <sys/mman.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
// What the callbacks of one decode share with it.
struct DecodeContext
{
    KsStatus* status = nullptr;
    // LibRaw's first report of bad data, with the offset it gave: -1 when
    // the data ran out at the end of the file.
    bool dataError = false;
    int64_t errorOffset = 0;
    bool outOfMemory = false;
};

void onDataError(void* data, const char*, const int offset)
{
    auto* context = static_cast<DecodeContext*>(data);
    if (!context->dataError) {
        context->dataError = true;
        context->errorOffset = offset;
    }
}

void onMemoryError(void* data, const char*, const char*) { static_cast<DecodeContext*>(data)->outOfMemory = true; }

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

QString outOfMemoryText()
{
    return QStringLiteral("Out of memory. Try reducing image cache size, or switch to a 64-bit operating system "
                          "and application.");
}

QString notRawText() { return QStringLiteral("Cannot decode file"); }

QString overrunText(const QString& path)
{
    return QStringLiteral("Cannot decode file: the structure of %1 sends the decoder round far more bytes than the "
                          "file holds")
        .arg(path);
}

QString cutShortText(const QString& path, const QString& how)
{
    return QStringLiteral("The raw data of %1 is cut short: %2").arg(path, how);
}

int filterColorOf(uint32_t filters, int row, int column)
{
    return int((filters >> ((((row << 1) & 14) | (column & 1)) << 1)) & 3);
}

// What LibRaw may do with one file. Every read, seek and byte fetch is one
// step, and a read one more for each 256 bytes it moves; a phase may take
// a base of steps plus so many steps for each byte of the file. Identifying
// a real raw file takes a few hundred to two thousand steps (its
// directories and maker notes), unpacking it about one a byte (the bit
// readers fetch each byte once, the row readers seek once a row; 1.1 for a
// Canon CRW, the most among the samples): the budget leaves room many
// times over, and still ends a parse that a forged directory count or a
// directory loop sends round the same bytes without end within moments.
// Identification runs one at a time in the process, so its share per byte
// is the smaller.
constexpr int64_t kBaseSteps = int64_t(1) << 20;
constexpr int64_t kIdentifyStepsPerByte = 2;
constexpr int64_t kUnpackStepsPerByte = 16;
// The base of a small file is in proportion to its size: a file of a few
// kilobytes holds too few directories and rows to need a million steps, and
// a damaged one would otherwise spend them all before it fails (among the
// samples under 128 KB, identification takes at most some 2,200 steps and
// unpacking 0.8 a byte; a forged 64-byte file now ends after 8,800). From
// some 127 KB on, the base is kBaseSteps.
constexpr int64_t kSmallFileBaseSteps = 8192;
constexpr int64_t kSmallFileStepsPerByte = 8;

int64_t baseStepsFor(int64_t fileSize)
{
    return std::min(kBaseSteps, kSmallFileBaseSteps + kSmallFileStepsPerByte * fileSize);
}

// The most photosites a byte of any kind of data holds (the JPEG bound
// below).
constexpr int64_t kMostPhotositesPerByte = 256;

// Thrown through LibRaw by the source when a phase overruns its budget;
// LibRaw catches its I/O exceptions in open_datastream and unpack and
// returns LIBRAW_IO_ERROR.
constexpr LibRaw_exceptions kBudgetExceeded = LIBRAW_EXCEPTION_IO_CORRUPT;

// LibRaw reads the bytes of a stream through this source, a piece at a
// time and never past the stream's end, the way its own buffer source
// does: seeks are clamped to the stream, reads stop at its end. A failing
// stream reads as its end (LibRaw then reports a short file); the failure
// is kept for the log. Small reads are served from a window of the
// stream, so that LibRaw's byte-wise bit readers cost no stream call a
// byte. The readers that decode strips on several threads take the
// source's lock around their reads; an exception may not leave those
// threads, so an overrun there reads as the end of the stream, and the
// next read outside the lock throws.
class StreamSource : public LibRaw_abstract_datastream
{
public:
    StreamSource(KsByteStream& stream, const QString& name)
        : m_stream(stream), m_size(std::max<int64_t>(0, stream.size())), m_name(name.toUtf8())
    {
    }

    // Starts a phase (identification, unpacking) with a fresh budget.
    void startBudget(int64_t stepsPerByte)
    {
        m_steps = 0;
        m_limit = baseStepsFor(m_size) + stepsPerByte * m_size;
    }
    bool overran() const { return m_overran; }
    // Called before a read until it returns true: the unpack's buffer is
    // allocated before its first read of the data.
    void beforeReads(std::function<bool()> hook) { m_beforeRead = std::move(hook); }

    int valid() override { return 1; }
    int read(void* destination, size_t itemSize, size_t count) override
    {
        if (itemSize == 0 || count == 0)
            return 0;
        const uint64_t wanted = count > uint64_t(std::numeric_limits<int64_t>::max()) / itemSize
                                    ? uint64_t(std::numeric_limits<int64_t>::max())
                                    : uint64_t(itemSize) * count;
        const uint64_t length = std::min<uint64_t>(wanted, uint64_t(m_size - m_position));
        if (!spend(1 + int64_t(length >> 8)))
            return 0;
        const uint64_t bytes = copy(destination, length);
        return int(std::min<uint64_t>(bytes / itemSize, uint64_t(std::numeric_limits<int>::max())));
    }
    int seek(INT64 offset, int whence) override
    {
        if (!spend(1))
            return -1;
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
        if (!spend(1))
            return -1;
        if (m_position >= m_windowStart && m_position < m_windowStart + m_windowLength)
            return static_cast<unsigned char>(m_window[size_t(m_position++ - m_windowStart)]);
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
        if (!spend(1))
            return -1;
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
    int lock() override
    {
        m_lock.lock();
        m_locked = true;
        return 1;
    }
    void unlock() override
    {
        m_locked = false;
        m_lock.unlock();
    }
    const char* fname() override { return m_name.isEmpty() ? nullptr : m_name.constData(); }

    QString failure() const { return m_failure; }

private:
    // False when the phase's budget is spent; throws to end the parse
    // where that may be done.
    bool spend(int64_t steps)
    {
        m_steps += steps;
        if (m_steps <= m_limit)
            return true;
        m_overran = true;
        if (!m_locked)
            throw kBudgetExceeded;
        return false;
    }

    uint64_t copy(void* destination, uint64_t length)
    {
        if (m_beforeRead && m_beforeRead())
            m_beforeRead = nullptr;
        auto* out = static_cast<char*>(destination);
        uint64_t done = 0;
        try {
            if (length < kWindowBytes / 4) {
                if (m_position < m_windowStart || m_position + int64_t(length) > m_windowStart + m_windowLength)
                    fillWindow();
                const int64_t available = std::max<int64_t>(0, m_windowStart + m_windowLength - m_position);
                done = std::min<uint64_t>(length, uint64_t(available));
                if (done > 0)
                    std::memcpy(out, m_window.data() + (m_position - m_windowStart), done);
            } else {
                m_stream.seek(m_position);
                while (done < length) {
                    const uint32_t piece = uint32_t(std::min<uint64_t>(length - done, 1u << 24));
                    const uint32_t got = m_stream.readAtMost(out + done, piece);
                    done += got;
                    if (got < piece)
                        break;
                }
            }
        } catch (const KsEx& e) {
            if (m_failure.isEmpty())
                m_failure = e.message();
        }
        m_position += int64_t(done);
        return done;
    }
    void fillWindow()
    {
        m_window.resize(kWindowBytes);
        m_windowStart = m_position;
        m_windowLength = 0;
        m_stream.seek(m_position);
        const int64_t length = std::min<int64_t>(kWindowBytes, m_size - m_position);
        m_windowLength = m_stream.readAtMost(m_window.data(), uint32_t(std::max<int64_t>(0, length)));
    }

    static constexpr int64_t kWindowBytes = 64 * 1024;

    KsByteStream& m_stream;
    const int64_t m_size;
    const QByteArray m_name;
    int64_t m_position = 0;
    std::vector<char> m_window;
    int64_t m_windowStart = 0;
    int64_t m_windowLength = 0;
    int64_t m_steps = 0;
    int64_t m_limit = baseStepsFor(m_size);
    bool m_overran = false;
    std::mutex m_lock;
    bool m_locked = false;
    QString m_failure;
    std::function<bool()> m_beforeRead;
};

// LibRaw's constructor fills shared tables, and its identification goes
// through the C library's process-wide time-zone state (mktime on the
// file's date): both run one at a time, each inside a hold of this turn.
// Unpacking runs in parallel. The source's budget bounds how long one
// identification holds the turn; a waiter with a status stops waiting
// when it is cancelled.
class LibRawTurn
{
public:
    static LibRawTurn& instance()
    {
        static LibRawTurn turn;
        return turn;
    }
    // False when the status asked to cancel before the turn came.
    bool take(KsStatus* status)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_taken) {
            if (status && status->isCancelled())
                return false;
            m_free.wait_for(lock, std::chrono::milliseconds(20));
        }
        m_taken = true;
        return true;
    }
    void give()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_taken = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_taken = false;
};

// One hold of LibRaw's turn for a scope.
class LibRawHold
{
public:
    explicit LibRawHold(KsStatus* status = nullptr) : m_held(LibRawTurn::instance().take(status)) {}
    ~LibRawHold()
    {
        if (m_held)
            LibRawTurn::instance().give();
    }
    LibRawHold(const LibRawHold&) = delete;
    LibRawHold& operator=(const LibRawHold&) = delete;
    bool held() const { return m_held; }

private:
    bool m_held;
};

// LibRaw takes a Phase One block wherever its marks "IIII" or "MMMM" stand
// in the first 32 bytes, and walks the block's directory entry by entry
// without asking where the file ends. The block is checked first: a
// directory whose entries run past the end is refused. True when there is
// no such block or its directory fits.
bool phaseOneDirectoryFits(KsByteStream& stream)
{
    const int64_t size = stream.size();
    uint8_t head[32] = {};
    stream.seek(0);
    const uint32_t got = stream.readAtMost(head, uint32_t(std::min<int64_t>(size, 32)));
    int base = -1;
    for (const char* mark : {"MMMM", "IIII"}) {
        for (uint32_t i = 0; base < 0 && i + 4 <= got; ++i)
            if (std::memcmp(head + i, mark, 4) == 0)
                base = int(i);
        if (base >= 0)
            break;
    }
    if (base < 0)
        return true;
    uint8_t block[12] = {};
    stream.seek(base);
    if (stream.readAtMost(block, 12) < 12)
        return true;
    const bool little = block[0] == 'I';
    auto value = [&](const uint8_t* b) {
        return little ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                      : uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
    };
    if (value(block + 4) >> 8 != 0x526177) // "Raw": LibRaw reads no further
        return true;
    const int64_t directory = int64_t(value(block + 8)) + base;
    uint8_t count[4] = {};
    if (directory + 8 > size)
        return false;
    stream.seek(directory);
    if (stream.readAtMost(count, 4) < 4)
        return false;
    return directory + 8 + int64_t(value(count)) * 16 <= size;
}
} // namespace

struct KsLibRawDecoder::Private
{
    // Declared before the LibRaw object, which reads from them until it
    // is destroyed: the decode's own stream over the file, and the source
    // over the stream LibRaw reads.
    std::unique_ptr<KsByteStream> file;
    std::unique_ptr<StreamSource> source;
    std::unique_ptr<LibRaw> raw;
    DecodeContext context;
    QString decoderName;
    bool compressed = false;
    // The decoder's name says that raw2image would change the data on
    // its way (Phase One's corrections, the Canon 600's).
    bool correctedOnSpreading = false;
    bool alwaysSpread = false;
    bool inPlace = false;
    // What the file's own TIFF directories say of the data LibRaw reads.
    bool hasTiffData = false;
    KsTiffRawData tiffData;

    void prepare(KsStatus* status);
    // Everything is read: LibRaw lets go of the source, then the file
    // is closed.
    void releaseFile()
    {
        raw->recycle_datastream();
        source.reset();
        file.reset();
    }
    int open(KsStatus* status, bool& cancelled);
    void failOpen(int code, const QString& path) const;
    void failUnpack(int code, const QString& path) const;
    QString missingText() const;
    int64_t leastDataBytes(int64_t& room) const;
    bool declaredSizeFits(int64_t bytes, QString* why) const;
    void checkDeclaredSize(const QString& path) const;
    void checkListedDensity(const QString& path) const;
    void checkDataExtent(const QString& path);
    void readDecoderKind();
    bool readableInPlace() const;
    const uint16_t* rawRow(int row) const;
};

// A fresh start for one file, within the common limits.
void KsLibRawDecoder::Private::prepare(KsStatus* status)
{
    context = DecodeContext();
    context.status = status;
    raw->recycle();
    source.reset();
    file.reset();
    hasTiffData = false;
    decoderName.clear();
    raw->imgdata.params.max_raw_memory_mb = maxRawMemoryMb;
    raw->set_dataerror_handler(onDataError, &context);
    raw->set_memerror_handler(onMemoryError, &context);
    raw->set_progress_handler(onProgress, &context);
}

namespace
{
// LibRaw catches the source's exceptions itself; one that a LibRaw
// version lets through counts as an I/O error all the same.
template <typename Call>
int guarded(Call call)
{
    try {
        return call();
    } catch (LibRaw_exceptions) {
        return LIBRAW_IO_ERROR;
    }
}
} // namespace

// Identifies the source's bytes in LibRaw's turn, after the headers that
// LibRaw walks without bounds were checked; cancelled when the status
// cancelled the wait for the turn.
int KsLibRawDecoder::Private::open(KsStatus* status, bool& cancelled)
{
    cancelled = false;
    if (!phaseOneDirectoryFits(*file))
        return LIBRAW_FILE_UNSUPPORTED;
    source->startBudget(kIdentifyStepsPerByte);
    LibRawHold hold(status);
    if (!hold.held()) {
        cancelled = true;
        return LIBRAW_CANCELLED_BY_CALLBACK;
    }
    return guarded([&] { return raw->open_datastream(source.get()); });
}

void KsLibRawDecoder::Private::failOpen(int code, const QString& path) const
{
    if (source && source->overran())
        throw KsEx(overrunText(path));
    if (context.outOfMemory || code == LIBRAW_UNSUFFICIENT_MEMORY || code == LIBRAW_MEMPOOL_OVERFLOW)
        throw KsEx(outOfMemoryText());
    if (code == LIBRAW_TOO_BIG)
        throw KsEx(QString::fromLatin1(libraw_strerror(code)));
    // A TIFF file may keep its directories after its data, a CRW keeps its
    // directory at its end: a cut takes them.
    if (const int64_t first = file ? ksTiffFirstDirectoryPastEnd(*file) : -1; first >= 0)
        throw KsEx(cutShortText(path, QStringLiteral("the file ends before its first directory, at offset %1")
                                          .arg(QLocale(QLocale::English).toString(qlonglong(first)))));
    if (file && ksCrwLacksItsEnd(*file))
        throw KsEx(cutShortText(path, QStringLiteral("the directory that ends a whole CRW file is missing")));
    // Not a file that LibRaw knows, or one whose directories end before
    // LibRaw found its kind: either way it is no raw file to decode.
    throw KsEx(notRawText());
}

// How much of the data is missing, where the file's directories (or
// LibRaw) tell where the data ends.
QString KsLibRawDecoder::Private::missingText() const
{
    const int64_t size = source->size();
    const unpacker_data_t& u = raw->get_internal_data_pointer()->unpacker_data;
    int64_t end = hasTiffData ? tiffData.end : 0;
    if (u.data_size > 0)
        end = std::max<int64_t>(end, u.data_offset + int64_t(u.data_size));
    if (end > size)
        return QStringLiteral("the file ends %1 bytes before its data does").arg(end - size);
    return QStringLiteral("the file ends inside it");
}

void KsLibRawDecoder::Private::failUnpack(int code, const QString& path) const
{
    if (source->overran())
        throw KsEx(overrunText(path));
    if (context.outOfMemory || code == LIBRAW_UNSUFFICIENT_MEMORY || code == LIBRAW_MEMPOOL_OVERFLOW)
        throw KsEx(outOfMemoryText());
    if (context.dataError && context.errorOffset >= 0)
        throw KsEx(QStringLiteral("Corrupt data near offset %1 of %2").arg(context.errorOffset).arg(path));
    if (context.dataError || (code == LIBRAW_IO_ERROR && source->eof()))
        throw KsEx(cutShortText(path, missingText()));
    if (code == LIBRAW_IO_ERROR || code == LIBRAW_DATA_ERROR || code == LIBRAW_SUCCESS)
        throw KsEx(QStringLiteral("Corrupt data in %1").arg(path));
    throw KsEx(QString::fromLatin1(libraw_strerror(code)));
}

// The fewest bytes that the declared photosites take, and (in room) the
// bytes of the file they may take them from. Uncompressed data takes its
// exact count from the data's start on. Compressed data is bounded by the
// densest real files of its kind:
// - lossless JPEG spends a Huffman code of at least one bit on every
//   sample, so no file holds more than 8 photosites a byte (real ones hold
//   1 to 3);
// - the JPEG (DCT) data of Kodak's DC120 and lossy DNGs codes 8 x 8 blocks
//   of a flat scene in a few bits; the densest real file we know, a DC120
//   shot, holds 19 photosites a byte: 256 leaves thirteen times that;
// - every other compression, 64: the densest we know, Kodak's DC50
//   (7.5 photosites a byte), Canon's CRW compression of a flat frame
//   (below 4) and variable-length codes of one bit or more a photosite
//   (at most 8) all stay under it.
int64_t KsLibRawDecoder::Private::leastDataBytes(int64_t& room) const
{
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    const unpacker_data_t& u = raw->get_internal_data_pointer()->unpacker_data;
    const int64_t photosites = int64_t(s.raw_width) * int64_t(s.raw_height);
    const int64_t size = source->size();
    room = std::max<int64_t>(0, size - std::max<int64_t>(0, u.data_offset));
    auto bits = [&](int64_t perPhotosite) { return (photosites * perPhotosite + 7) / 8; };
    const QString& name = decoderName;
    if (name == QLatin1String("unpacked_load_raw()"))
        return bits(16);
    if (name == QLatin1String("eight_bit_load_raw()") || name == QLatin1String("sony_arw2_load_raw()"))
        return bits(8);
    if (name == QLatin1String("packed_load_raw()") && u.tiff_bps > 0)
        return bits(u.tiff_bps);
    room = size; // tiles and strips of other kinds may stand anywhere
    if (name == QLatin1String("packed_dng_load_raw()") && u.tiff_compress == 1 && u.tiff_bps > 0)
        return bits(int64_t(u.tiff_bps) * std::max(1u, u.tiff_samples));
    int64_t perByte = 64;
    if (name.contains(QLatin1String("lossless_jpeg")) || name.contains(QLatin1String("lossless_dng")))
        perByte = 8;
    else if (name.contains(QLatin1String("lossy_dng")) || name.contains(QLatin1String("kodak_jpeg")))
        perByte = kMostPhotositesPerByte;
    return (photosites + perByte - 1) / perByte;
}

bool KsLibRawDecoder::Private::declaredSizeFits(int64_t bytes, QString* why) const
{
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    int64_t room = bytes;
    const int64_t least = leastDataBytes(room);
    if (least <= room)
        return true;
    if (why)
        *why = QStringLiteral("%1 x %2 photosites need at least %3 bytes, the file holds %4")
                   .arg(s.raw_width)
                   .arg(s.raw_height)
                   .arg(least)
                   .arg(room);
    return false;
}

// The strips or tiles that the directory lists must have room for the
// photosites LibRaw reads from them: a DNG's as its kind of data needs
// them (as for the whole file), another file's as the densest data of any
// kind would, as their loaders may read on past the piece they start in.
void KsLibRawDecoder::Private::checkListedDensity(const QString& path) const
{
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    const KsTiffRawData& t = tiffData;
    if (t.end > source->size())
        return; // cut short: the caller tells how much is missing
    const bool dng = raw->imgdata.idata.dng_version != 0;
    if (!dng && t.listedBytes == 0)
        return; // some writers leave the counts of their raw strips at 0
    const int64_t photosites = int64_t(s.raw_width) * int64_t(s.raw_height);
    int64_t room = t.listedBytes;
    const int64_t least = dng ? leastDataBytes(room)
                              : (photosites + kMostPhotositesPerByte - 1) / kMostPhotositesPerByte;
    if (least <= t.listedBytes)
        return;
    throw KsEx(QStringLiteral("%1 declares %2 x %3 photosites, but its %4 %5 %6 bytes")
                   .arg(path)
                   .arg(s.raw_width)
                   .arg(s.raw_height)
                   .arg(QLatin1String(t.tiled ? "tile" : "strip") + QLatin1String(t.pieces > 1 ? "s" : ""))
                   .arg(QLatin1String(t.pieces > 1 ? "hold" : "holds"))
                   .arg(QLocale(QLocale::English).toString(qlonglong(t.listedBytes))));
}

void KsLibRawDecoder::Private::checkDeclaredSize(const QString& path) const
{
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    if (s.raw_width == 0 || s.raw_height == 0 || s.width == 0 || s.height == 0)
        throw KsEx(notRawText());
    QString why;
    if (!declaredSizeFits(source->size(), &why))
        throw KsEx(QStringLiteral("%1 declares more photosites than its data can hold: %2").arg(path, why));
}

// The strips or tiles that the file's own directories list for the data
// LibRaw is about to read: every one must lie inside the file, and where
// LibRaw reads them at the size the directory declares, there must be as
// many as that size needs, and uncompressed ones must hold its bytes.
void KsLibRawDecoder::Private::checkDataExtent(const QString& path)
{
    const unpacker_data_t& u = raw->get_internal_data_pointer()->unpacker_data;
    hasTiffData = ksFindTiffRawData(*file, u.data_offset, tiffData);
    if (!hasTiffData)
        return;
    const KsTiffRawData& t = tiffData;
    const int64_t size = source->size();
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    KsTiffRawView view;
    view.fileSize = size;
    view.rawWidth = s.raw_width;
    view.rawHeight = s.raw_height;
    view.dng = raw->imgdata.idata.dng_version != 0;
    ksCheckTiffRawData(t, view, path);
    checkListedDensity(path);
    if (t.end > size)
        throw KsEx(cutShortText(path, QStringLiteral("the file ends %1 bytes before its data does").arg(t.end - size)));
    if (s.raw_width != t.width || s.raw_height != t.height)
        return;
    if (t.expectedPieces > t.pieces)
        throw KsEx(cutShortText(path, QStringLiteral("its %1 x %2 photosites need %3 %4, the file lists %5")
                                          .arg(t.width)
                                          .arg(t.height)
                                          .arg(t.expectedPieces)
                                          .arg(t.tiled ? QStringLiteral("tiles") : QStringLiteral("strips"))
                                          .arg(t.pieces)));
    const int64_t needed = (int64_t(t.width) * t.height * t.samplesPerPixel * t.bitsPerSample + 7) / 8;
    if (t.compression == 1 && t.listedBytes < needed)
        throw KsEx(cutShortText(path, QStringLiteral("its %1 x %2 photosites of %3 bits need %4 bytes, its %5 hold %6")
                                          .arg(t.width)
                                          .arg(t.height)
                                          .arg(t.bitsPerSample * t.samplesPerPixel)
                                          .arg(needed)
                                          .arg(t.tiled ? QStringLiteral("tiles") : QStringLiteral("strips"))
                                          .arg(t.listedBytes)));
}

void KsLibRawDecoder::Private::readDecoderKind()
{
    libraw_decoder_info_t info;
    std::memset(&info, 0, sizeof(info));
    compressed = false;
    decoderName.clear();
    if (raw->get_decoder_info(&info) != LIBRAW_SUCCESS || !info.decoder_name)
        return;
    decoderName = QString::fromLatin1(info.decoder_name);
    // LibRaw 0.20 names Canon's CRW loader canon_load_raw, older versions
    // canon_compressed_load_raw; a DNG's lossless JPEG tiles have a loader
    // of their own.
    for (const char* name : {"lossless_jpeg_load_raw", "lossless_dng_load_raw", "canon_compressed_load_raw",
                             "canon_load_raw", "sony_arw2_load_raw"})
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
    LibRawHold hold;
    d->raw.reset(new LibRaw(LIBRAW_OPTIONS_NONE));
}

namespace {

// The least piece of a buffer whose pages a band works on.
constexpr size_t kPieceBytes = size_t(1) << 20;
// The pieces in which the file and the unpack buffer are faulted in ahead
// of the unpack; the helpers that map the file's cached pages (quick
// work), and those that clear the buffer's fresh pages.
constexpr size_t kAheadBytes = size_t(4) << 20;
constexpr int kFileHelpers = 4;
constexpr int kBufferHelpers = 8;

// The first bytes of the heap block p that its own size holds, whatever
// the sizes it was described by (none of a null block).
size_t heapBytes(void* p, size_t bytes)
{
    return p ? std::min(bytes, malloc_usable_size(p)) : 0;
}

// Gives the pages of a heap block back before it is freed, so that the
// free unmaps pages that hold nothing: one thread unmapping tens of
// megabytes takes milliseconds, and meanwhile blocks every other thread's
// mapping of memory.
void discardInBands(void* p, size_t bytes)
{
    bytes = heapBytes(p, bytes);
    if (bytes >= 2 * kPieceBytes)
        ksDiscardPagesInBands(p, bytes);
}

// Faults the whole pages inside [p, p + bytes) in, writable, as a write
// would but without writing: the bytes stay as they are. An older kernel
// refuses the advice, and the pages fault in when first written.
void populatePages(void* p, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    ksAdviseWholePages(p, bytes, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Faults the whole pages inside [p, p + bytes) in for reading: pages of a
// mapped file that its cache holds are mapped at once.
void mapPagesForReading(void* p, size_t bytes)
{
#ifdef MADV_POPULATE_READ
    ksAdviseWholePages(p, bytes, MADV_POPULATE_READ);
#else
    (void)p;
    (void)bytes;
#endif
}

// The tiles that the mosaic's cells (four 16-bit samples each) take in the
// raw raster: tiles of 256 rows, as wide as the cache's tile bytes allow.
int32_t mosaicTileCount(const libraw_image_sizes_t& s, int32_t tileBytes)
{
    constexpr int64_t kRows = 256;
    const int64_t columns = tileBytes / (kRows * 8);
    const int64_t width = s.iwidth / 2, height = s.iheight / 2;
    if (columns <= 0 || width <= 0 || height <= 0)
        return 0;
    const int64_t count = ((width + columns - 1) / columns) * ((height + kRows - 1) / kRows);
    return int32_t(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

// LibRaw's unpack runs on one thread: it reads the file's raw data from
// the start on and writes the unpacked mosaic into its buffer from the
// start on, both through page faults (a mapped file a few pages at a
// time, the fresh buffer a page at a time, each page cleared first).
// While it unpacks, band helpers fault in pages that it or the raster's
// fill right after it would fault in anyway, in parts taken in order, so
// that it finds them ready. Faulting leaves the bytes as they are,
// whichever comes first. A part no helper has started when the unpack
// ends is dropped; the pages then fault in when they are used. An older
// kernel refuses the advice.
class PagesAhead
{
public:
    using Range = std::pair<void*, size_t>;

    // op over the ranges, in parts of partBytes (the last one shorter), on
    // at most `helpers` band helpers at once (0: as many as are idle).
    PagesAhead(const std::vector<Range>& ranges, size_t partBytes, int helpers, void (*op)(void*, size_t))
        : m_op(op)
    {
        split(ranges, std::max<size_t>(partBytes, 1));
        if (m_parts.empty())
            return;
        m_job = std::make_unique<KsBandHelpers::Job>(int(m_parts.size()), 0, m_run);
        if (helpers > 0)
            m_job->limitHelpers(helpers);
        KsBandHelpers::post(*m_job);
    }
    // Waits for the parts that helpers are running.
    ~PagesAhead()
    {
        m_cancelled.store(true);
        if (!m_job)
            return;
        try {
            KsBandHelpers::finish(*m_job);
        } catch (...) {
        }
    }
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;

private:
    void split(const std::vector<Range>& ranges, size_t partBytes)
    {
        size_t room = 0;
        for (const Range& range : ranges) {
            char* p = static_cast<char*>(range.first);
            size_t left = p ? range.second : 0;
            while (left > 0) {
                if (room == 0) {
                    m_parts.emplace_back();
                    room = partBytes;
                }
                const size_t n = std::min(left, room);
                m_parts.back().emplace_back(p, n);
                p += n;
                left -= n;
                room -= n;
            }
        }
    }

    void runPart(int part)
    {
        for (const Range& range : m_parts[size_t(part)]) {
            if (m_cancelled.load(std::memory_order_relaxed))
                return;
            m_op(range.first, range.second);
        }
    }

    void (*m_op)(void*, size_t);
    std::vector<std::vector<Range>> m_parts;
    std::atomic<bool> m_cancelled{false};
    const std::function<void(int)> m_run = [this](int part) { runPart(part); };
    std::unique_ptr<KsBandHelpers::Job> m_job;
};

// The unpacked mosaic's buffer, written whole by LibRaw: asked for huge
// pages where the system gives them (a fault then fills 2 MiB instead of
// 4 KiB). Clearing fresh pages is the slow part of a fault; a few helpers
// clear them faster than the unpack writes.
std::unique_ptr<PagesAhead> unpackBufferAhead(void* p, size_t bytes)
{
    bytes = heapBytes(p, bytes);
    if (bytes == 0)
        return nullptr;
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t end = start + bytes;
    const uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const uintptr_t last = end / kHugePage * kHugePage;
    if (last > first)
        ksAdviseHugePages(reinterpret_cast<void*>(first), size_t(last - first));
    return std::make_unique<PagesAhead>(std::vector<PagesAhead::Range>{{p, bytes}}, kAheadBytes, kBufferHelpers,
                                        populatePages);
}

// The free tile memory that the raster's tiles of the mosaic are about to
// take (they are written right after the unpack), so that the raster's
// fill does not wait for the system to clear fresh pages, in equal shares
// on all helpers. The blocks stay free; a block that another raster takes
// meanwhile is faulted in for that one.
std::unique_ptr<PagesAhead> mosaicTilesAhead(const libraw_data_t& data)
{
    if (data.idata.filters <= 1000 || data.idata.colors != 3)
        return nullptr;
    KsTileCache* cache = KsTileCache::existingInstance();
    if (!cache)
        return nullptr;
    const libraw_image_sizes_t& sizes = data.sizes;
    const auto ranges =
        cache->nextFreeMemory([&sizes](int32_t tileBytes) { return mosaicTileCount(sizes, tileBytes); });
    size_t total = 0;
    for (const auto& range : ranges)
        total += range.second;
    const size_t parts = std::min(total / kPieceBytes, size_t(KsBandHelpers::maxHelpers()));
    if (parts == 0)
        return nullptr;
    return std::make_unique<PagesAhead>(ranges, (total + parts - 1) / parts, 0, populatePages);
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
    d->inPlace = false;
    d->file.reset(ksOpenReadStream(path, true));
    d->source.reset(new StreamSource(*d->file, path));
    LibRaw& raw = *d->raw;
    bool cancelled = false;
    int code = d->open(status, cancelled);
    if (cancelled || code == LIBRAW_CANCELLED_BY_CALLBACK)
        return false;
    if (code != LIBRAW_SUCCESS)
        d->failOpen(code, path);
    d->readDecoderKind();
    d->checkDataExtent(path);
    d->checkDeclaredSize(path);
    d->source->startBudget(kUnpackStepsPerByte);
    std::unique_ptr<PagesAhead> fileAhead;
    std::unique_ptr<PagesAhead> bufferAhead;
    std::unique_ptr<PagesAhead> tilesAhead;
    const auto* mapped = dynamic_cast<const KsMemoryMappedStream*>(d->file.get());
    const size_t fileBytes = size_t(std::max<int64_t>(0, d->file->size()));
    d->source->beforeReads([&raw, &fileAhead, &bufferAhead, &tilesAhead, mapped, fileBytes] {
        const libraw_data_t& data = raw.imgdata;
        if (!data.rawdata.raw_alloc)
            return false;
        // Only a head start: a read (perhaps on one of LibRaw's own
        // threads) never fails for it.
        try {
            if (mapped)
                fileAhead = std::make_unique<PagesAhead>(std::vector<PagesAhead::Range>{{mapped->data(), fileBytes}},
                                                         kAheadBytes, kFileHelpers, mapPagesForReading);
            bufferAhead = unpackBufferAhead(data.rawdata.raw_alloc,
                                            size_t(data.sizes.raw_pitch) * size_t(data.sizes.raw_height));
            tilesAhead = mosaicTilesAhead(data);
        } catch (...) {
        }
        return true;
    });
    code = guarded([&] { return raw.unpack(); });
    d->source->beforeReads(nullptr);
    fileAhead.reset();
    bufferAhead.reset();
    tilesAhead.reset();
    if (code == LIBRAW_CANCELLED_BY_CALLBACK)
        return false;
    if (code != LIBRAW_SUCCESS || d->context.dataError || raw.error_count() > 0 || d->source->overran())
        d->failUnpack(code, path);
    if (!d->alwaysSpread && d->readableInPlace()) {
        d->inPlace = true;
        d->releaseFile();
        return true;
    }
    // Spreading may read the file again (Phase One's calibration data).
    code = raw.raw2image();
    if (code == LIBRAW_CANCELLED_BY_CALLBACK)
        return false;
    if (code != LIBRAW_SUCCESS)
        throw KsEx(code == LIBRAW_UNSUFFICIENT_MEMORY ? outOfMemoryText() : QString::fromLatin1(libraw_strerror(code)));
    if (!raw.imgdata.image)
        throw KsEx(notRawText());
    d->releaseFile();
    return true;
}

bool KsLibRawDecoder::identify(KsByteStream& stream)
{
    d->prepare(nullptr);
    d->inPlace = false;
    d->source.reset(new StreamSource(stream, QString()));
    bool recognised = false;
    try {
        if (phaseOneDirectoryFits(stream)) {
            d->source->startBudget(kIdentifyStepsPerByte);
            LibRawHold hold;
            recognised = guarded([&] { return d->raw->open_datastream(d->source.get()); }) == LIBRAW_SUCCESS;
        }
    } catch (const KsEx& e) {
        KsMessageLog::warning(QStringLiteral("Identifying a raw file: %1").arg(e.message()));
        return false;
    }
    if (!d->source->failure().isEmpty())
        KsMessageLog::warning(QStringLiteral("Identifying a raw file: %1").arg(d->source->failure()));
    if (!recognised)
        return false;
    // What identification finds is metadata: a file cut short keeps it,
    // so only a size beyond any kind of data is refused here.
    const libraw_image_sizes_t& s = d->raw->imgdata.sizes;
    return int64_t(s.raw_width) * int64_t(s.raw_height) <= d->source->size() * kMostPhotositesPerByte;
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
        LibRawHold hold;
        raw.adobe_coeff(index, name.constData(), 1);
    }
    const bool found = readCamXyz(raw.imgdata.color.cam_xyz, matrix);
    raw.recycle();
    return found;
}
