/*
 * Reads an object stored as a 32-bit header and a run of items, each a 16-bit tag, a 16-bit type
 * code and a payload, closed by an end tag without a type code. The constructor checks the header;
 * next() then loads one item into the member for its type, and the getters hand it out after
 * comparing the type code. The members are reused, so loading an item replaces the one before.
 * Nested objects are seen through a single memory stream over either the source's own memory or
 * the scratch buffer. Counts and lengths pass through readCount before memory is taken for them.
 */
#include "io/KsTaggedReader.h"

#include "core/KsEx.h"
#include "core/KsHalfFloat.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedTypes.h"

#include <QByteArray>

#include <algorithm>

namespace {

// Bytes moved per step when reading from a stream whose length is not
// known: memory grows only as fast as real data arrives.
constexpr int32_t kChunkBytes = 1 << 20;
// Elements reserved ahead when an array's data is not known to be there.
constexpr int32_t kReserveAhead = 1 << 16;

} // namespace

KsTaggedReader::KsTaggedReader(KsByteStream& stream, uint32_t typeId, const QString& typeName)
    : m_stream(&stream)
    , m_typeName(typeName)
    , m_type(KsTagged::kNoType)
    , m_nested(std::make_unique<KsMemoryStream>(1024))
{
    // Done during construction, so a wrong type ID leaves no reader behind and the first next()
    // starts at the first tag.
    readHeader(typeId);
}

KsTaggedReader::~KsTaggedReader() = default;

void KsTaggedReader::readHeader(uint32_t typeId)
{
    m_header = m_stream->getUInt32();
    // The division drops the low byte, which takes no part in the test: a header of 0x00012305
    // matches a typeId whose low 24 bits are 0x000123.
    if (m_header / 256u != (typeId & 0xFFFFFFu))
        throw KsEx(QStringLiteral("KsTaggedReader: Wrong type ID for object of type %1").arg(m_typeName));
}

// Names the current tag, so it is meant for errors found after next() has read one.
void KsTaggedReader::fail(const char* what) const
{
    throw KsEx(QStringLiteral("KsTaggedReader: %1 for tag %2 in object of type %3")
                   .arg(QLatin1String(what))
                   .arg(m_tag)
                   .arg(m_typeName));
}

void KsTaggedReader::checkType(int code) const
{
    if (m_type != code)
        throw KsEx(QStringLiteral("KsTaggedReader: Wrong type for tag %1").arg(m_tag));
}

bool KsTaggedReader::next()
{
    // At the physical end the method returns before the release, so the last item stays readable;
    // after an end tag the type is cleared and the getters throw.
    if (m_stream->atEnd())
        return false;
    // Must come before the new type is read, because releaseItem picks what to free by the old
    // m_type.
    releaseItem();
    // Tags are signed: the stored value 0xFFFE becomes -2.
    m_tag = int16_t(m_stream->getUInt16());
    if (m_tag == int16_t(KsTagged::kEndTag)) {
        m_type = KsTagged::kNoType;
        return false;
    }
    m_type = m_stream->getUInt16();
    readValue();
    return true;
}

void KsTaggedReader::releaseItem()
{
    switch (m_type) {
    case KsTagged::Int32Array:
        m_int32Array.clear();
        break;
    case KsTagged::UInt32Array:
        m_uint32Array.clear();
        break;
    case KsTagged::Float32Array:
    case KsTagged::Float16Array:
        m_floatArray.clear();
        break;
    case KsTagged::Object:
    case KsTagged::CompressedObject:
        // The nested stream may still point into the scratch, so it is closed before the scratch
        // shrinks.
        forgetNested();
        m_scratch.resize(1, false);
        break;
    default:
        break;
    }
}

// Drops what the nested reader left buffered and closes the nested
// device, so that no view of the previous object's bytes survives.
void KsTaggedReader::forgetNested()
{
    m_nested->flush(false);
    m_nested->memoryDevice()->close();
}

// The bytes are used where they lie and must stay valid until the nested stream is closed or
// pointed elsewhere.
void KsTaggedReader::pointNestedAt(uint8_t* bytes, int32_t length)
{
    forgetNested();
    m_nested->setBuffer(bytes, uint32_t(length));
}

void KsTaggedReader::readValue()
{
    // Each case has to consume exactly its payload, since the next tag follows directly. An
    // unknown code cannot be skipped, as the data gives no length for it, so it throws.
    switch (m_type) {
    case KsTagged::Marker: break;
    case KsTagged::Int32: m_int32 = m_stream->getInt32(); break;
    case KsTagged::UInt32: m_uint32 = m_stream->getUInt32(); break;
    case KsTagged::Int64: m_int64 = m_stream->getInt64(); break;
    case KsTagged::Float32: m_float32 = m_stream->getFloat32(); break;
    case KsTagged::Float64: m_float64 = m_stream->getFloat64(); break;
    // Only the byte 1 is true; 0 and 2 to 255 are read as false.
    case KsTagged::Bool: m_bool = m_stream->getUInt8() == 1; break;
    case KsTagged::String: m_string = m_stream->getString(); break;
    case KsTagged::DateTime: m_dateTime = m_stream->getDateTime(); break;
    case KsTagged::Date: m_date = m_stream->getDate(); break;
    case KsTagged::Time: m_time = m_stream->getTime(); break;
    case KsTagged::Int32Array:
        readArray(m_int32Array, [this] { return m_stream->getInt32(); });
        break;
    case KsTagged::UInt32Array:
        readArray(m_uint32Array, [this] { return m_stream->getUInt32(); });
        break;
    case KsTagged::Float32Array:
        readArray(m_floatArray, [this] { return m_stream->getFloat32(); });
        break;
    case KsTagged::Object: readObject(); break;
    case KsTagged::Float16Array: readFloat16Array(); break;
    case KsTagged::CompressedObject: readCompressedObject(); break;
    default:
        throw KsEx("Unknown type in tagged data stream");
    }
}

// The bytes left in a memory source, or -1 for other sources. Asking a
// memory stream its size drops its buffered input, so the position is
// taken first and sought back to.
int64_t KsTaggedReader::bytesLeftInMemory() const
{
    if (!dynamic_cast<KsMemoryStream*>(m_stream))
        return -1;
    const int64_t position = m_stream->tell();
    const int64_t size = m_stream->size();
    m_stream->seek(position);
    // A position beyond the end counts as nothing left instead of a negative number, which
    // readCount would take for an unknown size.
    return std::max<int64_t>(size - position, 0);
}

// A count or length read from the data: never negative, never more than
// the bytes that are there (when that is known) or the item limit.
int32_t KsTaggedReader::readCount(int64_t elementBytes)
{
    // An element size of 1 marks a byte length; this only selects the wording of the errors.
    const bool isLength = elementBytes == 1;
    const int32_t count = m_stream->getInt32();
    if (count < 0)
        fail(isLength ? "Negative length" : "Negative count");
    // Computed in 64 bits: a count of 2147483647 with 4-byte elements gives 8589934588, which
    // would overflow 32 bits.
    const int64_t bytes = count * elementBytes;
    const int64_t left = bytesLeftInMemory();
    // With 12 bytes left, a count of 5 four-byte elements needs 20 and fails. For a source of
    // unknown size only kMaxItemBytes limits the count.
    if (bytes > kMaxItemBytes || (left >= 0 && bytes > left))
        fail(isLength ? "Length beyond the data" : "Count beyond the data");
    return count;
}

template <typename T, typename Get>
void KsTaggedReader::readArray(QVector<T>& array, Get get)
{
    // The 4 is the stored size of an element, right for the integer and float types read through
    // here; an element of another width would need its own value.
    const int32_t count = readCount(4);
    array.clear();
    // A count of 1000000 reserves only 65536 elements; the array grows further as values really
    // arrive.
    array.reserve(std::min(count, kReserveAhead));
    for (int32_t i = 0; i < count; ++i)
        array.append(get());
}

// The payload is the count, a float scale, then the low bytes of all values followed by all their
// high bytes. With count 2 and the bytes 00 00 3C 40 the 16-bit values are 0x3C00 and 0x4000. Each
// is widened to float and divided by the scale, by way of its reciprocal.
void KsTaggedReader::readFloat16Array()
{
    const int32_t count = readCount(2);
    const float scale = m_stream->getFloat32();
    readIntoScratch(int32_t(2 * int64_t(count)));
    const uint8_t* low = m_scratch.data();
    const uint8_t* high = low + count;
    const float inverse = 1.0f / scale;
    m_floatArray.resize(count);
    for (int32_t i = 0; i < count; ++i)
        m_floatArray[i] = px_convert16To32Carefully(uint16_t(low[i] | (high[i] << 8))) * inverse;
    // The values now live in m_floatArray, so the raw bytes are let go at once.
    m_scratch.resize(1, false);
}

// Reads length bytes from the source into the scratch, a piece at a time
// so that a false length runs into the end of the data before much memory
// is taken.
void KsTaggedReader::readIntoScratch(int32_t length)
{
    m_scratch.resize(0, false);
    int32_t done = 0;
    while (done < length) {
        // A length of 2500000 is read as 1048576, 1048576 and 402848 bytes.
        const int32_t piece = std::min(kChunkBytes, length - done);
        // The pieces already read have to survive this resize, unlike in the calls that pass
        // false. The data pointer is fetched again afterwards because the storage may have moved.
        m_scratch.resize(done + piece, true);
        m_stream->read(m_scratch.data() + done, uint32_t(piece));
        done += piece;
    }
}

void KsTaggedReader::readObject()
{
    const int32_t length = readCount(1);
    auto* memory = dynamic_cast<KsMemoryStream*>(m_stream);
    if (memory) {
        // Read in place: the position before the data pointer is asked,
        // which drops the source's buffered input.
        const int64_t position = memory->tell();
        // No bytes are copied, so the source's memory must stay in place while the nested object
        // is read. readCount has already made sure that length bytes are there.
        pointNestedAt(memory->data() + position, length);
        // Moves the source past the object, so the next tag is found however much of the nested
        // stream the caller reads.
        memory->seek(position + length);
        return;
    }
    readIntoScratch(length);
    pointNestedAt(m_scratch.data(), length);
}

void KsTaggedReader::readCompressedObject()
{
    const int32_t length = readCount(1);
    readIntoScratch(length);
    // Shorter data cannot hold the four-byte size that qUncompress expects in front. It returns an
    // empty array for that, as for corrupt data, and the nested object is then empty.
    if (length >= 4) {
        // qUncompress allocates the declared size before inflating; a
        // zlib stream cannot inflate to more than about 1032 times its
        // own length, so a larger claim is a lie.
        const uint8_t* p = m_scratch.data();
        // The size is big-endian: 00 01 00 00 means 65536. Widening the first byte keeps sizes
        // from 0x80000000 upwards positive.
        const int64_t declared = (int64_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        // For 100 compressed bytes the largest accepted claim is 1032 * 100 + 1024 = 104224.
        if (declared > kMaxItemBytes || declared > 1032 * int64_t(length) + 1024)
            fail("Declared inflated size too large");
    }
    const QByteArray inflated = qUncompress(m_scratch.data(), length);
    // The inflated bytes replace the compressed ones in the scratch, because the nested stream
    // needs memory that outlives this method's local array.
    m_scratch.resize(inflated.size(), false);
    if (!inflated.isEmpty())
        std::copy(inflated.constBegin(), inflated.constEnd(), m_scratch.data());
    pointNestedAt(m_scratch.data(), inflated.size());
}

// Returns the shared nested stream, not a new one: finish with it before calling next(), which
// closes it or points it at other bytes.
KsMemoryStream& KsTaggedReader::getObject()
{
    if (m_type != KsTagged::Object && m_type != KsTagged::CompressedObject)
        throw KsEx(QStringLiteral("KsTaggedReader: Wrong type for tag %1").arg(m_tag));
    return *m_nested;
}

// The scalar getters do not convert: an item stored as Int32 is refused by getInt64. They can be
// called repeatedly, since the value was already read by next().
int32_t KsTaggedReader::getInt32() const { checkType(KsTagged::Int32); return m_int32; }
uint32_t KsTaggedReader::getUInt32() const { checkType(KsTagged::UInt32); return m_uint32; }
int64_t KsTaggedReader::getInt64() const { checkType(KsTagged::Int64); return m_int64; }
float KsTaggedReader::getFloat32() const { checkType(KsTagged::Float32); return m_float32; }
double KsTaggedReader::getFloat64() const { checkType(KsTagged::Float64); return m_float64; }
bool KsTaggedReader::getBool() const { checkType(KsTagged::Bool); return m_bool; }
QString KsTaggedReader::getString() const { checkType(KsTagged::String); return m_string; }
QDateTime KsTaggedReader::getDateTime() const { checkType(KsTagged::DateTime); return m_dateTime; }
QDate KsTaggedReader::getDate() const { checkType(KsTagged::Date); return m_date; }
QTime KsTaggedReader::getTime() const { checkType(KsTagged::Time); return m_time; }

int KsTaggedReader::getInt32ArraySize() const
{
    checkType(KsTagged::Int32Array);
    return m_int32Array.size();
}

int KsTaggedReader::getUInt32ArraySize() const
{
    checkType(KsTagged::UInt32Array);
    return m_uint32Array.size();
}

int KsTaggedReader::getFloat32ArraySize() const
{
    checkType(KsTagged::Float32Array);
    return m_floatArray.size();
}

// Both float array types share m_floatArray; the type check keeps them apart, so a Float16Array is
// not available through the Float32 getters.
int KsTaggedReader::getFloat16ArraySize() const
{
    checkType(KsTagged::Float16Array);
    return m_floatArray.size();
}

namespace {

template <typename T>
T elementAt(const QVector<T>& array, int index, const char* message)
{
    // For an array of 3 elements the indexes 0 to 2 are accepted.
    if (index < 0 || index >= array.size())
        throw KsEx(message);
    return array[index];
}

// Copies the first count elements, which may be fewer than the array holds; the destination needs
// room for count. A count of zero or less copies nothing.
template <typename T>
void copyOut(const QVector<T>& array, T* destination, int count, const char* message)
{
    if (count > array.size())
        throw KsEx(message);
    if (count > 0)
        std::copy(array.constBegin(), array.constBegin() + count, destination);
}

} // namespace

int32_t KsTaggedReader::getInt32ArrayVal(int index) const
{
    checkType(KsTagged::Int32Array);
    return elementAt(m_int32Array, index, "KsTaggedReader::getInt32ArrayVal: Invalid index");
}

uint32_t KsTaggedReader::getUInt32ArrayVal(int index) const
{
    checkType(KsTagged::UInt32Array);
    return elementAt(m_uint32Array, index, "KsTaggedReader::getUInt32ArrayVal: Invalid index");
}

float KsTaggedReader::getFloat32ArrayVal(int index) const
{
    checkType(KsTagged::Float32Array);
    return elementAt(m_floatArray, index, "KsTaggedReader::getFloat32ArrayVal: Invalid index");
}

void KsTaggedReader::getInt32Array(int32_t* destination, int count) const
{
    checkType(KsTagged::Int32Array);
    copyOut(m_int32Array, destination, count, "KsTaggedReader::getInt32Array: Invalid count");
}

void KsTaggedReader::getUInt32Array(uint32_t* destination, int count) const
{
    checkType(KsTagged::UInt32Array);
    copyOut(m_uint32Array, destination, count, "KsTaggedReader::getUInt32Array: Invalid count");
}

void KsTaggedReader::getFloat32Array(float* destination, int count) const
{
    checkType(KsTagged::Float32Array);
    copyOut(m_floatArray, destination, count, "KsTaggedReader::getFloat32Array: Invalid count");
}

// The elements are already widened and unscaled, so the destination holds plain floats.
void KsTaggedReader::getFloat16Array(float* destination, int count) const
{
    checkType(KsTagged::Float16Array);
    copyOut(m_floatArray, destination, count, "KsTaggedReader::getFloat16Array: Invalid count");
}

// The returned vector shares its data implicitly with the member and keeps its contents when
// next() clears or refills that member.
QVector<int32_t> KsTaggedReader::getInt32Vector() const
{
    checkType(KsTagged::Int32Array);
    return m_int32Array;
}

QVector<uint32_t> KsTaggedReader::getUInt32Vector() const
{
    checkType(KsTagged::UInt32Array);
    return m_uint32Array;
}

QVector<float> KsTaggedReader::getFloat32Vector() const
{
    checkType(KsTagged::Float32Array);
    return m_floatArray;
}

// The list forms copy element by element, so their cost grows with the array.
QList<int> KsTaggedReader::getInt32List() const
{
    checkType(KsTagged::Int32Array);
    return QList<int>(m_int32Array.constBegin(), m_int32Array.constEnd());
}

QList<uint> KsTaggedReader::getUInt32List() const
{
    checkType(KsTagged::UInt32Array);
    return QList<uint>(m_uint32Array.constBegin(), m_uint32Array.constEnd());
}

QList<float> KsTaggedReader::getFloat32List() const
{
    checkType(KsTagged::Float32Array);
    return QList<float>(m_floatArray.constBegin(), m_floatArray.constEnd());
}
