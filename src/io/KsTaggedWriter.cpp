/*
 * Serialises one object into a byte stream as a header, a run of items and an end marker. Each
 * item is a tag and type code followed by its value, written in the order of the calls. Float16
 * arrays and nested objects are prepared in memory first, while an array can also be streamed with
 * a begin call, its elements and finishArray. The stream is borrowed and must outlive the writer,
 * since the destructor may still write the end marker.
 */
#include "io/KsTaggedWriter.h"

#include "core/KsAlignedFreeHolder.h"
#include "core/KsEx.h"
#include "core/KsHalfFloat.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedTypes.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

KsTaggedWriter::KsTaggedWriter(KsByteStream& stream, uint32_t typeId, uint32_t version)
    : m_stream(&stream)
{
    m_open = true;
    writeHeader(typeId, version);
}

// A failure here is swallowed, so code that must know whether the object was written completely
// calls finish instead.
KsTaggedWriter::~KsTaggedWriter()
{
    if (!m_open)
        return;
    m_open = false;
    try {
        m_stream->putUInt16(KsTagged::kEndTag);
    } catch (...) {
        // Already unwinding from a failed write, or the stream is gone:
        // a second exception must not leave the destructor.
    }
}

// Clears m_open so that the destructor adds no second marker. Call it once and put no item after
// it; neither is checked.
void KsTaggedWriter::finish()
{
    m_stream->putUInt16(KsTagged::kEndTag);
    m_open = false;
}

void KsTaggedWriter::writeHeader(uint32_t typeId, uint32_t version)
{
    // The version takes the low byte and the type id the 24 bits above it: type 5, version 1 gives
    // 5 * 256 + 1 = 1281. A version of 257 is stored as 1.
    m_stream->putUInt32(typeId * 256u + (version & 0xFFu));
}

// Keeps the low 16 bits of the tag. No item may use kEndTag, because the end marker is that tag
// alone, with no code after it.
void KsTaggedWriter::putItemHead(int tag, uint16_t code)
{
    m_stream->putUInt16(uint16_t(tag));
    m_stream->putUInt16(code);
}

void KsTaggedWriter::putCount(int count)
{
    if (count < 0)
        throw KsEx("KsTaggedWriter: Invalid count");
    m_stream->putInt32(count);
}

void KsTaggedWriter::putMarker(int tag)
{
    putItemHead(tag, KsTagged::Marker);
}

void KsTaggedWriter::putInt32(int tag, int32_t value)
{
    putItemHead(tag, KsTagged::Int32);
    m_stream->putInt32(value);
}

void KsTaggedWriter::putUInt32(int tag, uint32_t value)
{
    putItemHead(tag, KsTagged::UInt32);
    m_stream->putUInt32(value);
}

void KsTaggedWriter::putInt64(int tag, int64_t value)
{
    putItemHead(tag, KsTagged::Int64);
    m_stream->putInt64(value);
}

void KsTaggedWriter::putFloat32(int tag, float value)
{
    putItemHead(tag, KsTagged::Float32);
    m_stream->putFloat32(value);
}

void KsTaggedWriter::putFloat64(int tag, double value)
{
    putItemHead(tag, KsTagged::Float64);
    m_stream->putFloat64(value);
}

void KsTaggedWriter::putBool(int tag, bool value)
{
    putItemHead(tag, KsTagged::Bool);
    m_stream->putUInt8(value ? 1 : 0);
}

void KsTaggedWriter::putString(int tag, const QString& value)
{
    putItemHead(tag, KsTagged::String);
    m_stream->putString(value);
}

void KsTaggedWriter::putDateTime(int tag, const QDateTime& value)
{
    putItemHead(tag, KsTagged::DateTime);
    m_stream->putDateTime(value);
}

void KsTaggedWriter::putDate(int tag, const QDate& value)
{
    putItemHead(tag, KsTagged::Date);
    m_stream->putDate(value);
}

void KsTaggedWriter::putTime(int tag, const QTime& value)
{
    putItemHead(tag, KsTagged::Time);
    m_stream->putTime(value);
}

// With a count of 0 the pointer is not read, so it may be null.
void KsTaggedWriter::putInt32Array(int tag, const int32_t* values, int count)
{
    putItemHead(tag, KsTagged::Int32Array);
    putCount(count);
    for (int i = 0; i < count; ++i)
        m_stream->putInt32(values[i]);
}

void KsTaggedWriter::putUInt32Array(int tag, const uint32_t* values, int count)
{
    putItemHead(tag, KsTagged::UInt32Array);
    putCount(count);
    for (int i = 0; i < count; ++i)
        m_stream->putUInt32(values[i]);
}

void KsTaggedWriter::putFloat32Array(int tag, const float* values, int count)
{
    putItemHead(tag, KsTagged::Float32Array);
    putCount(count);
    for (int i = 0; i < count; ++i)
        m_stream->putFloat32(values[i]);
}

void KsTaggedWriter::putInt32Array(int tag, const QList<int>& values)
{
    putItemHead(tag, KsTagged::Int32Array);
    putCount(values.size());
    for (int value : values)
        m_stream->putInt32(value);
}

void KsTaggedWriter::putUInt32Array(int tag, const QList<uint>& values)
{
    putItemHead(tag, KsTagged::UInt32Array);
    putCount(values.size());
    for (uint value : values)
        m_stream->putUInt32(value);
}

void KsTaggedWriter::putFloat32Array(int tag, const QList<float>& values)
{
    putItemHead(tag, KsTagged::Float32Array);
    putCount(values.size());
    for (float value : values)
        m_stream->putFloat32(value);
}

void KsTaggedWriter::putInt32Vector(int tag, const QVector<int32_t>& values)
{
    putInt32Array(tag, values.constData(), values.size());
}

void KsTaggedWriter::putUInt32Vector(int tag, const QVector<uint32_t>& values)
{
    putUInt32Array(tag, values.constData(), values.size());
}

void KsTaggedWriter::putFloat32Vector(int tag, const QVector<float>& values)
{
    putFloat32Array(tag, values.constData(), values.size());
}

// The count check and the allocation come before the item head, so a failure of either leaves no
// half-written item in the stream.
void KsTaggedWriter::putFloat16Array(int tag, const float* values, int count)
{
    if (count < 0)
        throw KsEx("KsTaggedWriter: Invalid count");
    float largest = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float magnitude = std::fabs(values[i]);
        if (magnitude > largest)  // a NaN compares false and is passed over
            largest = magnitude;
    }
    // For values 1 and -4 the largest magnitude is 4 and the scale 8192, so 8192 and -32768 are
    // encoded. The floor of 1e-8 keeps the division finite when all values are zero. The scale is
    // stored because dividing by it undoes the scaling.
    const float scale = 32768.0f / std::max(largest, 1e-8f);
    // The low bytes of all codes, then the high bytes.
    ksAlignedFreeHolder scratch(ksAlignedMalloc(2 * size_t(count)));
    uint8_t* low = static_cast<uint8_t*>(scratch.get());
    if (!low)
        throw KsEx("KsTaggedWriter::putFloat16Array: Out of memory");
    uint8_t* high = low + count;
    for (int i = 0; i < count; ++i) {
        const uint16_t code = px_convert32To16Carefully(scale * values[i]);
        low[i] = uint8_t(code);
        high[i] = uint8_t(code >> 8);
    }
    putItemHead(tag, KsTagged::Float16Array);
    m_stream->putInt32(count);
    m_stream->putFloat32(scale);
    // high starts right behind low, so one run writes both halves: for 3 values, bytes 0 to 2 are
    // the low ones and 3 to 5 the high ones.
    for (int i = 0; i < 2 * count; ++i)
        m_stream->putUInt8(low[i]);
}

// Copies what the memory stream holds at this moment, so the nested object's writer must have
// finished or been destroyed first, or its end marker is missing from the copy.
void KsTaggedWriter::putObject(int tag, KsByteStream& stream, bool compress)
{
    auto* memory = dynamic_cast<KsMemoryStream*>(&stream);
    if (!memory)
        throw KsEx("KsTaggedWriter::putObject: Argument is not a memory stream.");
    const int64_t size = memory->size();
    const char* bytes = reinterpret_cast<const char*>(memory->data());
    // The length field is an int32. The reader accepts less, at most kMaxItemBytes.
    if (size > INT32_MAX)
        throw KsEx("KsTaggedWriter::putObject: Object too large");
    if (!compress) {
        putItemHead(tag, KsTagged::Object);
        m_stream->putInt32(int32_t(size));
        m_stream->write(bytes, uint32_t(size));
        return;
    }
    // qCompress puts the uncompressed size in four bytes ahead of the zlib data, and the length
    // written below counts these too.
    const QByteArray packed = qCompress(reinterpret_cast<const uchar*>(bytes), int(size), -1);
    putItemHead(tag, KsTagged::CompressedObject);
    m_stream->putInt32(packed.size());
    m_stream->write(packed.constData(), uint32_t(packed.size()));
}

// Works out where the stream must stand after the last element: a count of 3 with the first
// element at position 100 gives 112. The factor 4 is the width of the three element types that get
// here. There is one m_arrayEnd, so these arrays cannot be nested.
void KsTaggedWriter::beginArray(int tag, uint16_t code, int count)
{
    putItemHead(tag, code);
    putCount(count);
    m_arrayEnd = m_stream->tell() + 4 * int64_t(count);
}

void KsTaggedWriter::beginInt32Array(int tag, int count)
{
    beginArray(tag, KsTagged::Int32Array, count);
}

void KsTaggedWriter::beginUInt32Array(int tag, int count)
{
    beginArray(tag, KsTagged::UInt32Array, count);
}

void KsTaggedWriter::beginFloat32Array(int tag, int count)
{
    beginArray(tag, KsTagged::Float32Array, count);
}

void KsTaggedWriter::putArrayInt32(int32_t value)
{
    m_stream->putInt32(value);
}

void KsTaggedWriter::putArrayUInt32(uint32_t value)
{
    m_stream->putUInt32(value);
}

void KsTaggedWriter::putArrayFloat32(float value)
{
    m_stream->putFloat32(value);
}

// Compares positions only, so an element put with another type of the same width goes unnoticed.
void KsTaggedWriter::finishArray()
{
    if (m_stream->tell() != m_arrayEnd)
        throw KsEx("KsTaggedWriter: Wrong number of items written for array");
}
