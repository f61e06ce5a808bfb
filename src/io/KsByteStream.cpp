/*
 * Moves typed values between callers and a device through one buffer that serves either input or
 * output at a time. Gets copy from m_readPos up to m_readEnd and call refill when short; puts
 * append at m_writePos and call writeOut when little room is left. All three pointers at the
 * buffer start mean idle, and reset returns there. Since the device runs ahead of the caller while
 * reading and behind while writing, seek, tell and the direct transfers must settle the buffer
 * first. Strings, arrays and dates are built from the integer gets and puts, so they follow the
 * current byte order too.
 */
#include "io/KsByteStream.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "io/KsFileDevice.h"
#include "io/KsMemoryDevice.h"
#include "io/KsStreamDevice.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>
#include <cstring>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the stream's host byte order is little-endian");

namespace {

// The largest single value is 8 bytes, so a write position at or below 8184 has room for any of
// them without a further check.
constexpr uint32_t WriteLimitOffset = KsByteStream::BufferSize - 8;
// Blocks of unknown remaining length grow by at most this much per read,
// so a forged count cannot make one huge allocation ahead of the data.
constexpr uint32_t BlockChunk = 1u << 20;

QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

[[noreturn]] void throwNotOpen()
{
    throw KsEx(tr("I/O stream not open"));
}

[[noreturn]] void throwEndOfFile()
{
    throw KsEx(tr("Unexpected end of file"));
}

// A single byte has no order; this overload only lets the value templates compile for uint8_t.
inline uint8_t swapBytes(uint8_t v) { return v; }
inline uint16_t swapBytes(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t swapBytes(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t swapBytes(uint64_t v) { return __builtin_bswap64(v); }

// Floating values travel as their bit pattern in an integer of equal size, so they share the
// integer swapping and keep every bit, NaN payloads included.
uint32_t floatBits(float v) { uint32_t b; std::memcpy(&b, &v, 4); return b; }
uint64_t doubleBits(double v) { uint64_t b; std::memcpy(&b, &v, 8); return b; }

} // namespace

KsByteStream::KsByteStream(bool withBuffer)
{
    if (withBuffer) {
        m_buffer = new uint8_t[BufferSize];
        m_ownsBuffer = true;
    }
    reset();
}

KsByteStream::KsByteStream(KsStreamDevice* device)
    : KsByteStream(true)
{
    // Named with its class because virtual dispatch does not reach a derived attach while the base
    // is being constructed.
    KsByteStream::attach(device);
}

// Pending output is sent before the device is closed. Failures are logged here, because an
// exception leaving a destructor would end the program.
KsByteStream::~KsByteStream()
{
    if (m_device) {
        try {
            if (isWriting())
                writeOut();
            m_device->close();
        } catch (const KsEx& e) {
            reportDestructorFailure(e.message());
        } catch (const std::exception& e) {
            reportDestructorFailure(QString::fromLocal8Bit(e.what()));
        }
    }
    // A stream built with withBuffer false allocates nothing, so only a buffer this constructor
    // made is freed. The device object is never deleted here.
    if (m_ownsBuffer)
        delete[] m_buffer;
}

void KsByteStream::reportDestructorFailure(const QString& what) noexcept
{
    // Formatting or logging may throw as well, and nothing may leave a noexcept function.
    try {
        KsMessageLog::warning(QStringLiteral("Output lost when a stream was destroyed without being closed: %1").arg(what));
    } catch (...) {
        // Nothing more can be done for a failure seen in a destructor.
    }
}

// Makes the buffer idle by forgetting its contents, read-ahead and pending output alike. Callers
// that need pending output must run writeOut first.
void KsByteStream::reset()
{
    m_readEnd = m_readPos = m_writePos = m_buffer;
    m_writeLimit = m_buffer ? m_buffer + WriteLimitOffset : nullptr;
}

void KsByteStream::requireDevice()
{
    if (!m_device)
        throwNotOpen();
}

// Switches the buffer from reading to writing. Input that has been fully consumed is dropped, as
// the device then stands exactly at the logical position; with unread bytes left, output would
// land too far on, so the put is refused.
void KsByteStream::prepareWrite()
{
    if (m_readEnd != m_buffer) {
        if (m_readPos < m_readEnd)
            throw KsEx("Write without intervening flush/seek to discard unread data");
        reset();
    }
}

void KsByteStream::writeOut()
{
    requireDevice();
    const auto pending = static_cast<uint32_t>(m_writePos - m_buffer);
    if (pending > 0)
        m_device->writeAll(m_buffer, pending);
    // Reached only when writeAll did not throw, so after a failure the bytes still count as
    // pending.
    m_writePos = m_buffer;
}

// Keeps the unread bytes, moves them to the buffer start and appends whatever one device read
// delivers. A result of 0 is taken as the end of input, so callers must leave free room: a full
// buffer would ask for 0 bytes.
uint32_t KsByteStream::refill()
{
    requireDevice();
    if (isWriting())
        writeOut();
    const auto unread = static_cast<uint32_t>(m_readEnd - m_readPos);
    // The two ranges may overlap, which memmove allows and memcpy does not.
    if (unread > 0 && m_readPos != m_buffer)
        std::memmove(m_buffer, m_readPos, unread);
    m_readPos = m_buffer;
    m_readEnd = m_buffer + unread;
    const uint32_t delivered = m_device->readAtMost(m_readEnd, BufferSize - unread);
    m_readEnd += delivered;
    return delivered;
}

template <typename T> T KsByteStream::getValue()
{
    // A device may deliver less than asked, so this repeats until the value is whole. With 2 bytes
    // of a uint32 buffered and 1 delivered, 3 are kept and another refill follows.
    while (static_cast<size_t>(m_readEnd - m_readPos) < sizeof(T)) {
        if (refill() == 0)
            throwEndOfFile();
    }
    T v;
    // Values lie at any offset in the buffer, so they are copied out rather than read through a
    // cast pointer that may be misaligned.
    std::memcpy(&v, m_readPos, sizeof v);
    m_readPos += sizeof v;
    return m_swap ? swapBytes(v) : v;
}

template <typename T> void KsByteStream::putValue(T value)
{
    prepareWrite();
    // The check is the same for each size: at offset 8185 even a single byte causes the buffer to
    // be sent first.
    if (m_writePos > m_writeLimit)
        writeOut();
    if (m_swap)
        value = swapBytes(value);
    std::memcpy(m_writePos, &value, sizeof value);
    m_writePos += sizeof value;
}

// Finishes and closes the previous device before taking the new one, so its pending output cannot
// end up in the new device.
void KsByteStream::attach(KsStreamDevice* device)
{
    close();
    m_device = device;
    reset();
}

// Lets go of the device without closing it, after sending pending output. Read-ahead is dropped,
// and the device stays at the position it had reached.
void KsByteStream::detach()
{
    if (!m_device)
        return;
    if (isWriting())
        writeOut();
    m_device = nullptr;
    reset();
}

void KsByteStream::close()
{
    if (!m_device)
        return;
    if (isWriting())
        writeOut();
    m_device->close();
    // Cleared only after both steps succeed; if either throws, the stream still holds the device
    // and the destructor tries again.
    m_device = nullptr;
    reset();
}

bool KsByteStream::isClosed()
{
    return m_device == nullptr;
}

// May read from the device, since only a refill that delivers nothing proves the end. Pending
// output is sent in that case.
bool KsByteStream::atEnd()
{
    if (m_readPos < m_readEnd)
        return false;
    return refill() == 0;
}

void KsByteStream::seek(int64_t position)
{
    requireDevice();
    if (isWriting()) {
        // Pending bytes belong at the old position, so they must go out before the device moves.
        writeOut();
        m_device->seek(position);
        return;
    }
    const int64_t devicePos = m_device->tell();
    // The buffer start corresponds to the device position less all buffered bytes, consumed or
    // not. With the device at 8192 and a full buffer, the window is 0 to 8191, and a seek to 100
    // only moves m_readPos.
    const int64_t windowStart = devicePos - (m_readEnd - m_buffer);
    if (position >= windowStart && position < devicePos) {
        m_readPos = m_buffer + (position - windowStart);
        return;
    }
    reset();
    m_device->seek(position);
}

// Gives the caller's position, not the device's: pending output is added, unread input subtracted.
// A device at 8192 with 92 bytes unread gives 8100.
int64_t KsByteStream::tell()
{
    requireDevice();
    if (isWriting())
        return m_device->tell() + (m_writePos - m_buffer);
    return m_device->tell() - (m_readEnd - m_readPos);
}

void KsByteStream::rewind()
{
    seek(0);
}

int64_t KsByteStream::size()
{
    // Pending output has to reach the device first, or it would be missing from the size.
    flush(false);
    if (auto* file = qobject_cast<KsFileDevice*>(m_device))
        return file->size();
    if (auto* memory = qobject_cast<KsMemoryDevice*>(m_device))
        return memory->size();
    throw KsEx("size() not supported for this stream type");
}

// While writing, sends the pending bytes and, if asked, flushes the device as well. Otherwise it
// discards read-ahead without moving the device back.
void KsByteStream::flush(bool deviceFlush)
{
    if (isWriting()) {
        writeOut();
        if (deviceFlush)
            m_device->flush();
    } else {
        reset();
    }
}

uint8_t KsByteStream::getUInt8() { return getValue<uint8_t>(); }
int8_t KsByteStream::getInt8() { return static_cast<int8_t>(getUInt8()); }
uint16_t KsByteStream::getUInt16() { return getValue<uint16_t>(); }
int16_t KsByteStream::getInt16() { return static_cast<int16_t>(getUInt16()); }
uint32_t KsByteStream::getUInt32() { return getValue<uint32_t>(); }
int32_t KsByteStream::getInt32() { return static_cast<int32_t>(getUInt32()); }
uint64_t KsByteStream::getUInt64() { return getValue<uint64_t>(); }
int64_t KsByteStream::getInt64() { return static_cast<int64_t>(getUInt64()); }

float KsByteStream::getFloat32()
{
    const uint32_t bits = getUInt32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double KsByteStream::getFloat64()
{
    const uint64_t bits = getUInt64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Serves reads longer than the buffer: takes the unread bytes first, then reads the rest straight
// into the destination, saving a copy. The buffer ends up idle, as the device then stands at the
// logical position.
void KsByteStream::readBypassingBuffer(void* destination, uint32_t length)
{
    if (isWriting())
        writeOut();
    auto* out = static_cast<uint8_t*>(destination);
    const auto unread = static_cast<uint32_t>(std::min<int64_t>(m_readEnd - m_readPos, length));
    std::memcpy(out, m_readPos, unread);
    reset();
    m_device->readAll(out + unread, length - unread);
}

void KsByteStream::read(void* destination, uint32_t length)
{
    requireDevice();
    if (length > BufferSize) {
        readBypassingBuffer(destination, length);
        return;
    }
    auto* out = static_cast<uint8_t*>(destination);
    // Takes what is buffered and refills only when that is used up. If the input ends midway, the
    // bytes already copied stay consumed when this throws.
    while (length > 0) {
        if (m_readPos == m_readEnd && refill() == 0)
            throwEndOfFile();
        const auto n = std::min<uint32_t>(length, static_cast<uint32_t>(m_readEnd - m_readPos));
        std::memcpy(out, m_readPos, n);
        m_readPos += n;
        out += n;
        length -= n;
    }
}

namespace {

// The element forms the array loops call, through the virtual table.
void getElement(KsByteStream& s, uint16_t& v) { v = s.getUInt16(); }
void getElement(KsByteStream& s, uint32_t& v) { v = s.getUInt32(); }
void getElement(KsByteStream& s, uint64_t& v) { v = s.getUInt64(); }
void getElement(KsByteStream& s, float& v) { v = s.getFloat32(); }
void getElement(KsByteStream& s, double& v) { v = s.getFloat64(); }
void putElement(KsByteStream& s, uint16_t v) { s.putUInt16(v); }
void putElement(KsByteStream& s, uint32_t v) { s.putUInt32(v); }
void putElement(KsByteStream& s, uint64_t v) { s.putUInt64(v); }
void putElement(KsByteStream& s, float v) { s.putFloat32(v); }
void putElement(KsByteStream& s, double v) { s.putFloat64(v); }

} // namespace

template <typename T> void KsByteStream::getArray(T* destination, uint32_t count)
{
    requireDevice();
    // Computed in 64 bits because 0x20000000 doubles make 2^32 bytes, which would wrap to 0 in 32.
    const uint64_t bytes = uint64_t(count) * sizeof(T);
    // The direct path needs host order, since swapping works per element, and a byte count that
    // fits the device's 32-bit length. For uint32 values it starts at 2049 elements; 2048 are
    // exactly 8192 bytes and go through the loop.
    if (!m_swap && bytes > BufferSize && bytes <= 0xFFFFFFFFu) {
        readBypassingBuffer(destination, static_cast<uint32_t>(bytes));
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        getElement(*this, destination[i]);
}

template <typename T> void KsByteStream::putArray(const T* values, uint32_t count)
{
    prepareWrite();
    requireDevice();
    const uint64_t bytes = uint64_t(count) * sizeof(T);
    if (!m_swap && bytes > BufferSize && bytes <= 0xFFFFFFFFu) {
        // Earlier puts still in the buffer must precede the array in the output.
        if (isWriting())
            writeOut();
        m_device->writeAll(values, static_cast<uint32_t>(bytes));
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        putElement(*this, values[i]);
}

void KsByteStream::getUInt16Array(uint16_t* d, uint32_t count) { getArray(d, count); }
void KsByteStream::getUInt32Array(uint32_t* d, uint32_t count) { getArray(d, count); }
void KsByteStream::getUInt64Array(uint64_t* d, uint32_t count) { getArray(d, count); }
void KsByteStream::getFloat32Array(float* d, uint32_t count) { getArray(d, count); }
void KsByteStream::getFloat64Array(double* d, uint32_t count) { getArray(d, count); }

void KsByteStream::putUInt8(uint8_t value) { putValue(value); }
void KsByteStream::putInt8(int8_t value) { putUInt8(static_cast<uint8_t>(value)); }
void KsByteStream::putUInt16(uint16_t value) { putValue(value); }
void KsByteStream::putInt16(int16_t value) { putUInt16(static_cast<uint16_t>(value)); }
void KsByteStream::putUInt32(uint32_t value) { putValue(value); }
void KsByteStream::putInt32(int32_t value) { putUInt32(static_cast<uint32_t>(value)); }
void KsByteStream::putUInt64(uint64_t value) { putValue(value); }
void KsByteStream::putInt64(int64_t value) { putUInt64(static_cast<uint64_t>(value)); }
void KsByteStream::putFloat32(float value) { putUInt32(floatBits(value)); }
void KsByteStream::putFloat64(double value) { putUInt64(doubleBits(value)); }

void KsByteStream::write(const void* bytes, uint32_t length)
{
    prepareWrite();
    requireDevice();
    // Large blocks skip the buffer, but only after pending bytes are sent, to keep the order.
    if (length > BufferSize) {
        if (isWriting())
            writeOut();
        m_device->writeAll(bytes, length);
        return;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        if (m_writePos > m_writeLimit)
            writeOut();
        // Raw bytes may be split, so the buffer is filled to its very end. With 8000 bytes
        // pending, a write of 500 puts in 192, sends 8192 and starts again with 308.
        const auto room = static_cast<uint32_t>(m_buffer + BufferSize - m_writePos);
        const uint32_t n = std::min(length, room);
        std::memcpy(m_writePos, in, n);
        m_writePos += n;
        in += n;
        length -= n;
    }
}

void KsByteStream::putUInt16Array(const uint16_t* v, uint32_t count) { putArray(v, count); }
void KsByteStream::putUInt32Array(const uint32_t* v, uint32_t count) { putArray(v, count); }
void KsByteStream::putUInt64Array(const uint64_t* v, uint32_t count) { putArray(v, count); }
void KsByteStream::putFloat32Array(const float* v, uint32_t count) { putArray(v, count); }
void KsByteStream::putFloat64Array(const double* v, uint32_t count) { putArray(v, count); }

// Returns what is available rather than insisting on the full length. If the buffer cannot satisfy
// the request, its bytes come first and the device is asked once for the rest, so the result may
// be short.
uint32_t KsByteStream::readAtMost(void* destination, uint32_t length)
{
    requireDevice();
    auto* out = static_cast<uint8_t*>(destination);
    const auto unread = static_cast<uint32_t>(m_readEnd - m_readPos);
    if (unread >= length) {
        std::memcpy(out, m_readPos, length);
        m_readPos += length;
        return length;
    }
    if (isWriting())
        writeOut();
    std::memcpy(out, m_readPos, unread);
    reset();
    return unread + m_device->readAtMost(out + unread, length - unread);
}

// Hands the bytes to the device at once, whatever their length, behind any output already pending.
void KsByteStream::writeDirect(const void* bytes, uint32_t length)
{
    prepareWrite();
    requireDevice();
    if (isWriting())
        writeOut();
    m_device->writeAll(bytes, length);
}

// Moves the stream: after a match it stands behind the compared bytes, after a mismatch just
// behind the first differing one. Throws if the input ends before a decision.
bool KsByteStream::matchesAt(int64_t position, const void* bytes, int32_t count)
{
    seek(position);
    const auto* expected = static_cast<const uint8_t*>(bytes);
    for (int32_t i = 0; i < count; ++i) {
        if (getUInt8() != expected[i])
            return false;
    }
    return true;
}

bool KsByteStream::matchesAt(int64_t position, const char* text)
{
    // strlen leaves out the terminating NUL, so it is not compared.
    return matchesAt(position, text, static_cast<int32_t>(std::strlen(text)));
}

// Takes effect from the next value. Buffered input is stored unswapped and pending output was
// swapped when put, so neither needs converting. For 0x0102, order 0 writes 01 02 and order 1
// writes 02 01.
void KsByteStream::setByteOrder(int32_t order)
{
    m_byteOrder = order;
    m_swap = order != hostByteOrder();
}

int64_t KsByteStream::bytesLeftToRead()
{
    requireDevice();
    if (isWriting())
        writeOut();
    const int64_t left = m_device->bytesLeft();
    // Read-ahead has left the device but not reached the caller, so it counts as still to read.
    return left < 0 ? -1 : left + (m_readEnd - m_readPos);
}

QString KsByteStream::sourceName()
{
    if (auto* file = qobject_cast<KsFileDevice*>(m_device))
        return file->fileName();
    return QStringLiteral("a memory or network stream");
}

// Reads a block whose length came from the stream itself, checking that length before allocating.
// The upper limit also keeps the casts to int in range.
void KsByteStream::readBlock(uint32_t length, QByteArray& bytes)
{
    if (length > MaxBlockLength) {
        throw KsEx(QStringLiteral("Length %1 of a text or byte block in %2 exceeds the limit of %3 bytes")
                       .arg(length).arg(sourceName()).arg(MaxBlockLength));
    }
    const int64_t left = bytesLeftToRead();
    if (left >= 0 && length > left) {
        throw KsEx(QStringLiteral("Length %1 of a text or byte block in %2 exceeds the %3 bytes left")
                       .arg(length).arg(sourceName()).arg(left));
    }
    // The bytes are known to be there, so a single allocation of the full length is justified.
    if (left >= 0) {
        bytes.resize(static_cast<int>(length));
        read(bytes.data(), length);
        return;
    }
    bytes.clear();
    // The remaining length is unknown, so memory grows only as data arrives: 3000000 bytes are
    // read as 1048576, 1048576 and 902848, and a stream that ends early throws before the next
    // step.
    while (static_cast<uint32_t>(bytes.size()) < length) {
        const auto have = static_cast<uint32_t>(bytes.size());
        const uint32_t chunk = std::min(length - have, BlockChunk);
        bytes.resize(static_cast<int>(have + chunk));
        read(bytes.data() + have, chunk);
    }
}

void KsByteStream::putBool(bool value)
{
    putUInt8(value ? 1 : 0);
}

bool KsByteStream::getBool()
{
    return getUInt8() != 0;
}

// The count includes the closing NUL, so "abc" is written as 4, three letters and a zero byte, 8
// bytes in all. Null and empty strings both become a lone 0 and cannot be told apart afterwards.
void KsByteStream::putString(const QString& text)
{
    if (text.isEmpty()) {
        putUInt32(0);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    putUInt32(static_cast<uint32_t>(utf8.size()) + 1);
    write(utf8.constData(), static_cast<uint32_t>(utf8.size()));
    putUInt8(0);
}

// A null pointer gives count 0, while "" gives count 1 and a NUL; getString returns an empty text
// for both.
void KsByteStream::putCString(const char* text)
{
    if (!text) {
        putUInt32(0);
        return;
    }
    const auto length = static_cast<uint32_t>(std::strlen(text));
    putUInt32(length + 1);
    write(text, length);
    putUInt8(0);
}

QString KsByteStream::getString()
{
    const uint32_t n = getUInt32();
    if (n == 0)
        return QString();
    QByteArray bytes;
    readBlock(n, bytes);
    // The last byte is taken to be the NUL and dropped without being examined. The early return
    // for 0 keeps n - 1 from wrapping.
    return QString::fromUtf8(bytes.constData(), static_cast<int>(n - 1));
}

void KsByteStream::putByteArray(const QByteArray& bytes)
{
    putUInt32(static_cast<uint32_t>(bytes.size()));
    if (!bytes.isEmpty())
        write(bytes.constData(), static_cast<uint32_t>(bytes.size()));
}

void KsByteStream::getByteArray(QByteArray& bytes)
{
    const uint32_t n = getUInt32();
    if (n == 0) {
        bytes.clear();
        return;
    }
    // Replaces the caller's previous contents, as the count 0 case does with clear.
    readBlock(n, bytes);
}

void KsByteStream::putDate(const QDate& date)
{
    putUInt32(static_cast<uint32_t>(date.year()));
    putUInt32(static_cast<uint32_t>(date.month()));
    putUInt32(static_cast<uint32_t>(date.day()));
}

// The fields are read in separate statements because the evaluation order of call arguments is
// unspecified. An invalid date is stored as three zeros, which setDate rejects, so it comes back
// invalid.
QDate KsByteStream::getDate()
{
    const auto year = static_cast<int>(getUInt32());
    const auto month = static_cast<int>(getUInt32());
    const auto day = static_cast<int>(getUInt32());
    QDate date;
    date.setDate(year, month, day);
    return date;
}

// An invalid time has -1 in its fields, written as 0xFFFFFFFF; getTime casts that back to -1 and
// setHMS yields an invalid time again.
void KsByteStream::putTime(const QTime& time)
{
    putUInt32(static_cast<uint32_t>(time.hour()));
    putUInt32(static_cast<uint32_t>(time.minute()));
    putUInt32(static_cast<uint32_t>(time.second()));
    putUInt32(static_cast<uint32_t>(time.msec()));
}

QTime KsByteStream::getTime()
{
    const auto hour = static_cast<int>(getUInt32());
    const auto minute = static_cast<int>(getUInt32());
    const auto second = static_cast<int>(getUInt32());
    const auto msec = static_cast<int>(getUInt32());
    QTime time;
    time.setHMS(hour, minute, second, msec);
    return time;
}

// Stores seven uint32 fields, 28 bytes, with no time zone or UTC offset. The reader must take the
// date before the time.
void KsByteStream::putDateTime(const QDateTime& dateTime)
{
    putDate(dateTime.date());
    putTime(dateTime.time());
}

QDateTime KsByteStream::getDateTime()
{
    const QDate date = getDate();
    const QTime time = getTime();
    // A default QDateTime uses local time, so the stored clock fields are read as local whatever
    // zone the written value had.
    QDateTime dateTime;
    dateTime.setDate(date);
    dateTime.setTime(time);
    return dateTime;
}
