#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>

class KsEx;
class KsStreamDevice;

// Typed reader and writer of bytes over an attached KsStreamDevice, with
// an 8192-byte buffer in between, in either byte order (0 big-endian,
// 1 little-endian, the default). The buffer is idle, reading (bytes read
// ahead from the device) or writing (output not yet sent); a put while
// unread input is buffered is refused, since the device stands past it.
//
// Signed gets and puts go through the unsigned ones, so a stream form
// overrides only the unsigned forms.
//
// A stream that writes must be closed explicitly (close or flush) to see
// a failing final write; the destructor can only log it.
class KsByteStream
{
public:
    static constexpr uint32_t BufferSize = 8192;
    // Longest text or byte block that getString and getByteArray accept.
    static constexpr uint32_t MaxBlockLength = 0x40000000u;

    explicit KsByteStream(bool withBuffer = true);
    explicit KsByteStream(KsStreamDevice* device);
    virtual ~KsByteStream();

    KsByteStream(const KsByteStream&) = delete;
    KsByteStream& operator=(const KsByteStream&) = delete;

    static int32_t hostByteOrder() { return 1; }

    virtual void attach(KsStreamDevice* device);
    virtual void detach();
    virtual void close();
    virtual bool isClosed();
    virtual bool atEnd();
    virtual void seek(int64_t position);
    virtual int64_t tell();
    virtual void rewind();
    virtual int64_t size();
    virtual void flush(bool deviceFlush);

    virtual uint8_t getUInt8();
    virtual int8_t getInt8();
    virtual uint16_t getUInt16();
    virtual int16_t getInt16();
    virtual uint32_t getUInt32();
    virtual int32_t getInt32();
    virtual uint64_t getUInt64();
    virtual int64_t getInt64();
    virtual float getFloat32();
    virtual double getFloat64();
    virtual void read(void* destination, uint32_t length);
    virtual void getUInt16Array(uint16_t* destination, uint32_t count);
    virtual void getUInt32Array(uint32_t* destination, uint32_t count);
    virtual void getUInt64Array(uint64_t* destination, uint32_t count);
    virtual void getFloat32Array(float* destination, uint32_t count);
    virtual void getFloat64Array(double* destination, uint32_t count);

    virtual void putUInt8(uint8_t value);
    virtual void putInt8(int8_t value);
    virtual void putUInt16(uint16_t value);
    virtual void putInt16(int16_t value);
    virtual void putUInt32(uint32_t value);
    virtual void putInt32(int32_t value);
    virtual void putUInt64(uint64_t value);
    virtual void putInt64(int64_t value);
    virtual void putFloat32(float value);
    virtual void putFloat64(double value);
    virtual void write(const void* bytes, uint32_t length);
    virtual void putUInt16Array(const uint16_t* values, uint32_t count);
    virtual void putUInt32Array(const uint32_t* values, uint32_t count);
    virtual void putUInt64Array(const uint64_t* values, uint32_t count);
    virtual void putFloat32Array(const float* values, uint32_t count);
    virtual void putFloat64Array(const double* values, uint32_t count);

    virtual uint32_t readAtMost(void* destination, uint32_t length);
    virtual void writeDirect(const void* bytes, uint32_t length);
    virtual bool matchesAt(int64_t position, const void* bytes, int32_t count);
    virtual bool matchesAt(int64_t position, const char* text);

    void setByteOrder(int32_t order);
    int32_t byteOrder() const { return m_byteOrder; }
    KsStreamDevice* device() const { return m_device; }
    // Bytes read ahead from the device that no get has taken yet. A reader
    // that asks the device whether more can come counts these too: a
    // peer's last bytes may all be here while the device already reports
    // the peer's end.
    uint32_t bufferedInput() const { return static_cast<uint32_t>(m_readEnd - m_readPos); }

    // Value encodings: a bool is one byte; a text is a uint32 count n and
    // n bytes of UTF-8 ending in a NUL (n = 0 for an empty text); a byte
    // array is a uint32 count and the bytes; dates and times are uint32
    // fields (year, month, day; hour, minute, second, millisecond).
    void putBool(bool value);
    bool getBool();
    void putString(const QString& text);
    void putCString(const char* text);
    QString getString();
    void putByteArray(const QByteArray& bytes);
    void getByteArray(QByteArray& bytes);
    void putDate(const QDate& date);
    QDate getDate();
    void putTime(const QTime& time);
    QTime getTime();
    void putDateTime(const QDateTime& dateTime);
    QDateTime getDateTime();

    KsByteStream& operator<<(uint8_t v) { putUInt8(v); return *this; }
    KsByteStream& operator<<(int8_t v) { putInt8(v); return *this; }
    KsByteStream& operator<<(uint16_t v) { putUInt16(v); return *this; }
    KsByteStream& operator<<(int16_t v) { putInt16(v); return *this; }
    KsByteStream& operator<<(uint32_t v) { putUInt32(v); return *this; }
    KsByteStream& operator<<(int32_t v) { putInt32(v); return *this; }
    KsByteStream& operator<<(uint64_t v) { putUInt64(v); return *this; }
    KsByteStream& operator<<(int64_t v) { putInt64(v); return *this; }
    KsByteStream& operator<<(float v) { putFloat32(v); return *this; }
    KsByteStream& operator<<(double v) { putFloat64(v); return *this; }
    KsByteStream& operator<<(bool v) { putBool(v); return *this; }
    KsByteStream& operator<<(const QString& v) { putString(v); return *this; }
    KsByteStream& operator<<(const char* v) { putCString(v); return *this; }
    KsByteStream& operator<<(const QByteArray& v) { putByteArray(v); return *this; }
    KsByteStream& operator<<(const QDate& v) { putDate(v); return *this; }
    KsByteStream& operator<<(const QTime& v) { putTime(v); return *this; }
    KsByteStream& operator<<(const QDateTime& v) { putDateTime(v); return *this; }

    KsByteStream& operator>>(uint8_t& v) { v = getUInt8(); return *this; }
    KsByteStream& operator>>(int8_t& v) { v = getInt8(); return *this; }
    KsByteStream& operator>>(uint16_t& v) { v = getUInt16(); return *this; }
    KsByteStream& operator>>(int16_t& v) { v = getInt16(); return *this; }
    KsByteStream& operator>>(uint32_t& v) { v = getUInt32(); return *this; }
    KsByteStream& operator>>(int32_t& v) { v = getInt32(); return *this; }
    KsByteStream& operator>>(uint64_t& v) { v = getUInt64(); return *this; }
    KsByteStream& operator>>(int64_t& v) { v = getInt64(); return *this; }
    KsByteStream& operator>>(float& v) { v = getFloat32(); return *this; }
    KsByteStream& operator>>(double& v) { v = getFloat64(); return *this; }
    KsByteStream& operator>>(bool& v) { v = getBool(); return *this; }
    KsByteStream& operator>>(QString& v) { v = getString(); return *this; }
    KsByteStream& operator>>(QByteArray& v) { getByteArray(v); return *this; }
    KsByteStream& operator>>(QDate& v) { v = getDate(); return *this; }
    KsByteStream& operator>>(QTime& v) { v = getTime(); return *this; }
    KsByteStream& operator>>(QDateTime& v) { v = getDateTime(); return *this; }

protected:
    // Bytes a reader can still get from the logical position, or -1 when
    // the device cannot tell.
    virtual int64_t bytesLeftToRead();
    // Names the file or object behind the stream in messages.
    virtual QString sourceName();

    // Logs a failure that a destructor cannot throw.
    static void reportDestructorFailure(const QString& what) noexcept;

    bool m_swap = false;
    uint8_t* m_buffer = nullptr;
    KsStreamDevice* m_device = nullptr;

private:
    template <typename T> T getValue();
    template <typename T> void putValue(T value);
    template <typename T> void getArray(T* destination, uint32_t count);
    template <typename T> void putArray(const T* values, uint32_t count);

    void reset();
    void prepareWrite();
    void writeOut();
    uint32_t refill();
    void requireDevice();
    bool isWriting() const { return m_writePos != m_buffer; }
    void readBlock(uint32_t length, QByteArray& bytes);
    void readBypassingBuffer(void* destination, uint32_t length);

    uint8_t* m_writeLimit = nullptr;
    uint8_t* m_readEnd = nullptr;
    uint8_t* m_readPos = nullptr;
    uint8_t* m_writePos = nullptr;
    int32_t m_byteOrder = 1;
    bool m_ownsBuffer = false;
};
