#pragma once

#include "core/KsAlignedArray.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QVector>

#include <cstdint>
#include <memory>

class KsByteStream;
class KsMemoryStream;

// Reads one object of the tagged format. The constructor checks the
// header's type id; next() then reads the items one at a time and keeps
// the current one's value until the following call. Items the caller
// does not know are simply passed over; data that ends at an item
// boundary ends the object as the end marker does.
//
// Everything the data declares (array counts, nested lengths, inflated
// sizes) is checked against the bytes that are there and against
// kMaxItemBytes before anything is allocated, so hostile data gives a
// KsEx naming the object's type, never a read past the buffer.
class KsTaggedReader
{
public:
    // The largest nested object, inflated object or array accepted.
    static constexpr int64_t kMaxItemBytes = int64_t(256) << 20;

    KsTaggedReader(KsByteStream& stream, uint32_t typeId, const QString& typeName);
    ~KsTaggedReader();
    KsTaggedReader(const KsTaggedReader&) = delete;
    KsTaggedReader& operator=(const KsTaggedReader&) = delete;

    bool next();
    int tag() const { return m_tag; }
    int type() const { return m_type; }
    uint32_t header() const { return m_header; }
    void checkType(int code) const;

    int32_t getInt32() const;
    uint32_t getUInt32() const;
    int64_t getInt64() const;
    float getFloat32() const;
    double getFloat64() const;
    bool getBool() const;
    QString getString() const;
    QDateTime getDateTime() const;
    QDate getDate() const;
    QTime getTime() const;

    int getInt32ArraySize() const;
    int getUInt32ArraySize() const;
    int getFloat32ArraySize() const;
    int getFloat16ArraySize() const;
    int32_t getInt32ArrayVal(int index) const;
    uint32_t getUInt32ArrayVal(int index) const;
    float getFloat32ArrayVal(int index) const;
    void getInt32Array(int32_t* destination, int count) const;
    void getUInt32Array(uint32_t* destination, int count) const;
    void getFloat32Array(float* destination, int count) const;
    void getFloat16Array(float* destination, int count) const;
    QVector<int32_t> getInt32Vector() const;
    QVector<uint32_t> getUInt32Vector() const;
    QVector<float> getFloat32Vector() const;
    QList<int> getInt32List() const;
    QList<uint> getUInt32List() const;
    QList<float> getFloat32List() const;

    // The stream over the current nested object, at its start. Valid
    // until the next call of next().
    KsMemoryStream& getObject();

private:
    void readHeader(uint32_t typeId);
    void releaseItem();
    void forgetNested();
    void pointNestedAt(uint8_t* bytes, int32_t length);
    void readValue();
    int32_t readCount(int64_t elementBytes);
    template <typename T, typename Get>
    void readArray(QVector<T>& array, Get get);
    void readFloat16Array();
    void readObject();
    void readCompressedObject();
    int64_t bytesLeftInMemory() const;
    void readIntoScratch(int32_t length);
    [[noreturn]] void fail(const char* what) const;

    KsByteStream* m_stream;
    QString m_typeName;
    int16_t m_tag = 0;
    int32_t m_type;
    uint32_t m_header = 0;
    int32_t m_int32 = 0;
    uint32_t m_uint32 = 0;
    int64_t m_int64 = 0;
    float m_float32 = 0.0f;
    double m_float64 = 0.0;
    bool m_bool = false;
    QString m_string;
    QVector<int32_t> m_int32Array;
    QVector<uint32_t> m_uint32Array;
    QVector<float> m_floatArray;
    QDateTime m_dateTime;
    QDate m_date;
    QTime m_time;
    KsAlignedArray<uint8_t> m_scratch;
    std::unique_ptr<KsMemoryStream> m_nested;
};
