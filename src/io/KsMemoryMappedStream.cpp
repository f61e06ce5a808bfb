/*
 * Serves typed and raw stream access straight from memory, either a mapped file or a caller's
 * range. Every get passes through take and every put through room, which check the bounds and
 * advance the one cursor; readAtMost alone does its own clamping. m_buffer doubles as the open
 * flag: when it is null the stream is closed. ksOpenReadStream at the end picks between this
 * stream and a file stream.
 */
#include "io/KsMemoryMappedStream.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "io/KsFileStream.h"
#include "platform/KsOsSystem.h"

#include <QFile>

#include <atomic>
#include <cstring>
#include <memory>

namespace {

// Counts failed mappings over the whole process, from whichever thread, to limit the log messages.
std::atomic<int> g_mapFailures{0};

// Leaves a single byte as it is, so that getValue and putValue need no special case for uint8_t.
inline uint8_t swapBytes(uint8_t v) { return v; }
inline uint16_t swapBytes(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t swapBytes(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t swapBytes(uint64_t v) { return __builtin_bswap64(v); }

} // namespace

KsMemoryMappedStream::KsMemoryMappedStream()
    : KsByteStream(false)
{
}

KsMemoryMappedStream::KsMemoryMappedStream(const QString& path, bool readOnly)
    : KsByteStream(false)
{
    map(path, readOnly);
}

KsMemoryMappedStream::~KsMemoryMappedStream()
{
    // Named with its class because a virtual call from a destructor does not reach a derived
    // override anyway.
    KsMemoryMappedStream::close();
}

// Reports no error: each early return leaves the stream closed, which callers detect with
// isClosed. The members are set only once the mapping exists.
void KsMemoryMappedStream::map(const QString& path, bool readOnly)
{
    close();
    if (!KsOsSystem::isLocalRegularFile(QFile::encodeName(path).constData()))
        return;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(readOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite))
        return;
    const qint64 length = file->size();
    // An empty file has nothing to map, so it counts as a failure here and ksOpenReadStream opens
    // it as a file stream.
    uchar* mapping = length > 0 ? file->map(0, length) : nullptr;
    file->close();   // the mapping stays valid until the QFile is deleted
    if (!mapping)
        return;
    m_file = file.release();
    m_buffer = mapping;
    m_end = mapping + length;
    m_cur = mapping;
    m_writable = !readOnly;
}

// The bytes stay the caller's and must outlive their use here; close() deletes only m_file, which
// is null in this mode. The byte order is set anew rather than carried over from earlier use.
void KsMemoryMappedStream::setBuffer(void* bytes, uint32_t length)
{
    close();
    setByteOrder(1);
    m_buffer = static_cast<uint8_t*>(bytes);
    m_cur = m_buffer;
    m_end = m_buffer + length;
    m_writable = true;
}

void KsMemoryMappedStream::attach(KsStreamDevice*)
{
    throw KsEx("attach(dev) not supported for this stream type");
}

void KsMemoryMappedStream::detach()
{
    close();
}

void KsMemoryMappedStream::close()
{
    delete m_file;   // releases the mapping
    m_file = nullptr;
    m_buffer = m_end = m_cur = nullptr;
    m_writable = false;
}

bool KsMemoryMappedStream::isClosed()
{
    return m_buffer == nullptr;
}

bool KsMemoryMappedStream::atEnd()
{
    return m_cur == m_end;
}

void KsMemoryMappedStream::seek(int64_t position)
{
    // The end itself is a valid position. On a closed stream the size is 0, so only position 0
    // passes.
    if (position < 0 || position > m_end - m_buffer)
        throw KsEx("Attempt to seek past end of memory mapped stream");
    m_cur = m_buffer + position;
}

int64_t KsMemoryMappedStream::tell()
{
    return m_cur - m_buffer;
}

void KsMemoryMappedStream::rewind()
{
    seek(0);
}

int64_t KsMemoryMappedStream::size()
{
    return m_end - m_buffer;
}

void KsMemoryMappedStream::flush(bool)
{
}

// Claims the next bytes for reading and returns where they start. All checks come before the
// cursor moves, so a failed get leaves the position as it was.
const uint8_t* KsMemoryMappedStream::take(size_t length)
{
    if (!m_buffer)
        throw KsEx("Stream not open");
    // Compares with the bytes left instead of forming m_cur + length, which could point beyond the
    // mapping. The cursor never passes m_end, so the difference is not negative and the cast keeps
    // its value.
    if (size_t(m_end - m_cur) < length)
        throw KsEx("Attempt to read past end of stream");
    const uint8_t* at = m_cur;
    m_cur += length;
    return at;
}

// The counterpart of take for puts: when it throws, neither the memory nor the cursor has changed.
uint8_t* KsMemoryMappedStream::room(size_t length)
{
    if (!m_buffer)
        throw KsEx("Stream not open");
    if (size_t(m_end - m_cur) < length)
        throw KsEx("Attempt to write past end of stream");
    // A read-only mapping would fault on a store.
    if (!m_writable)
        throw KsEx("Attempt to write to a read-only memory mapped stream");
    uint8_t* at = m_cur;
    m_cur += length;
    return at;
}

template <typename T> T KsMemoryMappedStream::getValue()
{
    T v;
    // Copied, not read through a cast pointer, because the cursor may stand at any alignment. With
    // m_swap set, the bytes 12 34 (hex), loaded as 0x3412 on a little-endian machine, become
    // 0x1234.
    std::memcpy(&v, take(sizeof v), sizeof v);
    return m_swap ? swapBytes(v) : v;
}

template <typename T> void KsMemoryMappedStream::putValue(T value)
{
    uint8_t* at = room(sizeof value);
    if (m_swap)
        value = swapBytes(value);
    std::memcpy(at, &value, sizeof value);
}

uint8_t KsMemoryMappedStream::getUInt8() { return getValue<uint8_t>(); }
uint16_t KsMemoryMappedStream::getUInt16() { return getValue<uint16_t>(); }
uint32_t KsMemoryMappedStream::getUInt32() { return getValue<uint32_t>(); }
uint64_t KsMemoryMappedStream::getUInt64() { return getValue<uint64_t>(); }

float KsMemoryMappedStream::getFloat32()
{
    // Any byte swap happens on the integer bits; a swapped pattern held as a float could be a NaN
    // that the processor alters.
    const uint32_t bits = getValue<uint32_t>();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double KsMemoryMappedStream::getFloat64()
{
    const uint64_t bits = getValue<uint64_t>();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Raw bytes, all or nothing: no swapping, and an exception if fewer than length remain. Use
// readAtMost to accept less.
void KsMemoryMappedStream::read(void* destination, uint32_t length)
{
    std::memcpy(destination, take(length), length);
}

void KsMemoryMappedStream::getUInt16Array(uint16_t* d, uint32_t count)
{
    // Each element is checked and swapped by itself, so a short stream fails midway: with 5 bytes
    // left and a count of 4, two values are delivered, the third throws and one byte remains.
    for (uint32_t i = 0; i < count; ++i)
        d[i] = getUInt16();
}

void KsMemoryMappedStream::getUInt32Array(uint32_t* d, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        d[i] = getUInt32();
}

void KsMemoryMappedStream::getUInt64Array(uint64_t* d, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        d[i] = getUInt64();
}

void KsMemoryMappedStream::getFloat32Array(float* d, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        d[i] = getFloat32();
}

void KsMemoryMappedStream::getFloat64Array(double* d, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        d[i] = getFloat64();
}

void KsMemoryMappedStream::putUInt8(uint8_t value) { putValue(value); }
void KsMemoryMappedStream::putUInt16(uint16_t value) { putValue(value); }
void KsMemoryMappedStream::putUInt32(uint32_t value) { putValue(value); }
void KsMemoryMappedStream::putUInt64(uint64_t value) { putValue(value); }

void KsMemoryMappedStream::putFloat32(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putValue(bits);
}

void KsMemoryMappedStream::putFloat64(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    putValue(bits);
}

void KsMemoryMappedStream::write(const void* bytes, uint32_t length)
{
    std::memcpy(room(length), bytes, length);
}

void KsMemoryMappedStream::putUInt16Array(const uint16_t* v, uint32_t count)
{
    // As with the array gets, elements stored before a failure stay written and the cursor stays
    // behind them.
    for (uint32_t i = 0; i < count; ++i)
        putUInt16(v[i]);
}

void KsMemoryMappedStream::putUInt32Array(const uint32_t* v, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        putUInt32(v[i]);
}

void KsMemoryMappedStream::putUInt64Array(const uint64_t* v, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        putUInt64(v[i]);
}

void KsMemoryMappedStream::putFloat32Array(const float* v, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        putFloat32(v[i]);
}

void KsMemoryMappedStream::putFloat64Array(const double* v, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        putFloat64(v[i]);
}

uint32_t KsMemoryMappedStream::readAtMost(void* destination, uint32_t length)
{
    if (!m_buffer)
        throw KsEx("Stream not open");
    // The minimum is taken in 64 bits, since a mapping may exceed 4 GiB: with 0x100000004 bytes
    // left, narrowing first would yield 4. At the end of the stream the result is 0.
    const auto n = static_cast<uint32_t>(std::min<int64_t>(length, m_end - m_cur));
    std::memcpy(destination, m_cur, n);
    m_cur += n;
    return n;
}

void KsMemoryMappedStream::writeDirect(const void* bytes, uint32_t length)
{
    // There is no buffer to bypass, so a direct write is an ordinary one.
    write(bytes, length);
}

int64_t KsMemoryMappedStream::bytesLeftToRead()
{
    if (!m_buffer)
        throw KsEx("Stream not open");
    return m_end - m_cur;
}

QString KsMemoryMappedStream::sourceName()
{
    return m_file ? m_file->fileName() : QStringLiteral("a memory range");
}

KsByteStream* ksOpenReadStream(const QString& path, bool readOnly)
{
    auto mapped = std::make_unique<KsMemoryMappedStream>(path, readOnly);
    if (!mapped->isClosed())
        return mapped.release();
    // fetch_add returns the count before adding, so the first three failures see 0, 1 and 2 and
    // are logged; the rest are silent.
    if (g_mapFailures.fetch_add(1) < 3)
        KsMessageLog::info(QStringLiteral("Memory map failed for file %1.  Using file stream instead.").arg(path));
    // Held by a unique_ptr until the return, so an exception from open does not leak the stream.
    auto stream = std::make_unique<KsFileStream>();
    mapped.reset();
    stream->open(path, readOnly ? 0x8000 : 0x8002);
    return stream.release();
}
