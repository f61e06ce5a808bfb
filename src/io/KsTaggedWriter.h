#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QVector>

#include <cstdint>

class KsByteStream;

// Writes one object of the tagged format: the header (typeId * 256 +
// version), then items, then the end marker when the writer goes out of
// scope. Nested objects are built in a KsMemoryStream with a writer of
// their own and then put as one item.
class KsTaggedWriter
{
public:
    KsTaggedWriter(KsByteStream& stream, uint32_t typeId, uint32_t version = 1);
    ~KsTaggedWriter();
    KsTaggedWriter(const KsTaggedWriter&) = delete;
    KsTaggedWriter& operator=(const KsTaggedWriter&) = delete;

    // Writes the end marker now instead of at destruction.
    void finish();
    void writeHeader(uint32_t typeId, uint32_t version);

    void putMarker(int tag);
    void putInt32(int tag, int32_t value);
    void putUInt32(int tag, uint32_t value);
    void putInt64(int tag, int64_t value);
    void putFloat32(int tag, float value);
    void putFloat64(int tag, double value);
    void putBool(int tag, bool value);
    void putString(int tag, const QString& value);
    void putDateTime(int tag, const QDateTime& value);
    void putDate(int tag, const QDate& value);
    void putTime(int tag, const QTime& value);

    void putInt32Array(int tag, const int32_t* values, int count);
    void putUInt32Array(int tag, const uint32_t* values, int count);
    void putFloat32Array(int tag, const float* values, int count);
    void putInt32Array(int tag, const QList<int>& values);
    void putUInt32Array(int tag, const QList<uint>& values);
    void putFloat32Array(int tag, const QList<float>& values);
    void putInt32Vector(int tag, const QVector<int32_t>& values);
    void putUInt32Vector(int tag, const QVector<uint32_t>& values);
    void putFloat32Vector(int tag, const QVector<float>& values);

    // Two bytes per value: binary16 codes of the values scaled so that
    // the largest magnitude becomes 32768, low bytes first, then high.
    void putFloat16Array(int tag, const float* values, int count);

    // The complete object held by a KsMemoryStream, as it is (code 24)
    // or compressed as by qCompress (code 26).
    void putObject(int tag, KsByteStream& stream, bool compress);

    // An array whose elements are put one at a time; finishArray checks
    // that exactly the announced number arrived.
    void beginInt32Array(int tag, int count);
    void beginUInt32Array(int tag, int count);
    void beginFloat32Array(int tag, int count);
    void putArrayInt32(int32_t value);
    void putArrayUInt32(uint32_t value);
    void putArrayFloat32(float value);
    void finishArray();

private:
    void putItemHead(int tag, uint16_t code);
    void putCount(int count);
    void beginArray(int tag, uint16_t code, int count);

    KsByteStream* m_stream;
    int64_t m_arrayEnd = -1;
    bool m_open = false;
};
