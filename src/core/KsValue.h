/*
 * Declares a variant type whose typed functions are mostly thin wrappers around a few common ones.
 * Integers of every width pass through one signed 64-bit field, floats through double, and dates
 * and times through QDateTime, so a width or a date part is a matter of the call and not of the
 * stored kind. Reading with another width than was written therefore works, but cuts or
 * reinterprets the bits. The class can be used as a plain copyable object or shared through
 * KsValueRef, which relies on the count kept inside the value.
 */
#pragma once

#include "core/KsAtomic.h"
#include "core/KsRefPtr.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <QtGlobal>

#include <cstdint>

// A reference-counted container for one value of one of ten kinds. The
// typed getters give a neutral value when the kind does not match; the
// setters replace kind and value. Indexes outside an array read as the
// neutral value and are ignored by setAt.
class KsValue
{
public:
    // The order matters: isScalar and isArray test ranges of these numbers, so a new kind must go
    // inside the right range. Bytes belongs to the arrays, String to the scalars.
    enum Kind {
        None = 0,
        Integer = 1,
        Real = 2,
        String = 3,
        DateTime = 4,
        Bytes = 5,
        IntegerArray = 6,
        RealArray = 7,
        StringArray = 8,
        DateTimeArray = 9
    };

    // An object kind starts with an empty object of that kind.
    explicit KsValue(Kind kind = None);
    // A plain int converts equally well to qint64 and to double, so the call is ambiguous; write
    // qint64(5) or 5.0 to choose the kind.
    explicit KsValue(qint64 value);
    explicit KsValue(double value);
    explicit KsValue(const QString& value);
    explicit KsValue(const QByteArray& value);
    explicit KsValue(const QDateTime& value);
    explicit KsValue(const QDate& value);
    explicit KsValue(const QTime& value);
    KsValue(const KsValue& other);
    KsValue& operator=(const KsValue& other);
    ~KsValue();

    // The reference protocol of KsValueRef.
    void addRef() const { ksAtomicIncrement(&m_refCount); }
    // The call that brings the count to 0 deletes the value, so a value under reference counting
    // must come from new, and the caller must not touch it afterwards.
    void release() const
    {
        if (ksAtomicDecrement(&m_refCount) == 0)
            delete this;
    }
    // A snapshot: other threads may change the count before the caller uses it.
    int32_t currentRefCount() const { return __atomic_load_n(&m_refCount, __ATOMIC_SEQ_CST); }

    Kind kind() const { return m_kind; }
    bool isKind(Kind kind) const { return m_kind == kind; }
    bool isSet() const { return m_kind != None; }
    bool isScalar() const { return m_kind >= Integer && m_kind <= DateTime; }
    bool isArray() const { return m_kind >= Bytes && m_kind <= DateTimeArray; }
    int count() const;
    void clear();

    // The narrow getters cut without a range check: a stored 300 reads as 44 through toInt8, and
    // -1 reads as 255 through toUInt8.
    qint8 toInt8() const { return qint8(integer()); }
    quint8 toUInt8() const { return quint8(integer()); }
    qint16 toInt16() const { return qint16(integer()); }
    quint16 toUInt16() const { return quint16(integer()); }
    qint32 toInt32() const { return qint32(integer()); }
    quint32 toUInt32() const { return quint32(integer()); }
    qint64 toInt64() const { return integer(); }
    quint64 toUInt64() const { return quint64(integer()); }
    float toFloat() const { return float(toDouble()); }
    double toDouble() const;
    QString toString() const;
    QDateTime toDateTime() const;
    // A value set from a time alone has no date, so this gives a null QDate; a kind other than
    // DateTime does the same.
    QDate toDate() const { return toDateTime().date(); }
    QTime toTime() const { return toDateTime().time(); }
    QByteArray toByteArray() const;
    QVector<qint64> toIntegerVector() const;
    QVector<double> toRealVector() const;
    QVector<QString> toStringVector() const;
    QVector<QDateTime> toDateTimeVector() const;
    QStringList toStringList() const;

    // Narrowing works as in the scalar getters. An index outside the array gives 0, which looks
    // the same as a stored 0, so check count where the difference matters.
    qint8 int8At(int index) const { return qint8(integerAt(index)); }
    quint8 uint8At(int index) const { return quint8(integerAt(index)); }
    qint16 int16At(int index) const { return qint16(integerAt(index)); }
    quint16 uint16At(int index) const { return quint16(integerAt(index)); }
    qint32 int32At(int index) const { return qint32(integerAt(index)); }
    quint32 uint32At(int index) const { return quint32(integerAt(index)); }
    qint64 int64At(int index) const { return integerAt(index); }
    quint64 uint64At(int index) const { return quint64(integerAt(index)); }
    float floatAt(int index) const { return float(doubleAt(index)); }
    double doubleAt(int index) const;
    QString stringAt(int index) const;
    QDateTime dateTimeAt(int index) const;
    QDate dateAt(int index) const { return dateTimeAt(index).date(); }
    QTime timeAt(int index) const { return dateTimeAt(index).time(); }

    void setInt8(qint8 v) { setInt64(v); }
    void setInt16(qint16 v) { setInt64(v); }
    void setInt32(qint32 v) { setInt64(v); }
    void setUInt8(quint8 v) { setInt64(qint64(v)); }
    void setUInt16(quint16 v) { setInt64(qint64(v)); }
    void setUInt32(quint32 v) { setInt64(qint64(v)); }
    void setInt64(qint64 v);
    void setUInt64(quint64 v) { setInt64(qint64(v)); }
    // Widening to double is exact, so toFloat returns the same number.
    void setFloat(float v) { setDouble(v); }
    void setDouble(double v);
    void setString(const QString& v);
    void setDateTime(const QDateTime& v);
    void setDate(const QDate& v) { setDateTime(fromDate(v)); }
    void setTime(const QTime& v) { setDateTime(fromTime(v)); }
    void setByteArray(const QByteArray& v);
    void setIntegerVector(const QVector<qint64>& v);
    void setRealVector(const QVector<double>& v);
    void setStringVector(const QVector<QString>& v);
    void setStringList(const QStringList& v) { setStringVector(v.toVector()); }

    // Resizes an array of that kind, else starts a new one of n neutral
    // elements. A kind that is not an array kind gives its empty value.
    void setArray(Kind kind, int n);
    // The size setters keep existing elements when the kind already matches, so they do not serve
    // to reset an array; call clear first for that.
    void setBytesSize(int n) { setArray(Bytes, n); }
    void setIntegerArraySize(int n) { setArray(IntegerArray, n); }
    void setRealArraySize(int n) { setArray(RealArray, n); }
    void setStringArraySize(int n) { setArray(StringArray, n); }
    void setDateTimeArraySize(int n) { setArray(DateTimeArray, n); }
    void resize(int n);

    // The append functions do not create an array. On a None value they do nothing, so start with
    // setArray or a size setter, with n = 0 for an empty one.
    void appendInt8(qint8 v) { appendSigned(v); }
    void appendUInt8(quint8 v) { appendUnsigned(v); }
    void appendInt16(qint16 v) { appendSigned(v); }
    void appendUInt16(quint16 v) { appendUnsigned(v); }
    void appendInt32(qint32 v) { appendSigned(v); }
    void appendUInt32(quint32 v) { appendUnsigned(v); }
    void appendInt64(qint64 v) { appendSigned(v); }
    void appendUInt64(quint64 v) { appendUnsigned(v); }
    void appendFloat(float v) { appendDouble(v); }
    void appendDouble(double v);
    void appendString(const QString& v);
    void appendDateTime(const QDateTime& v);
    void appendDate(const QDate& v) { appendDateTime(fromDate(v)); }
    void appendTime(const QTime& v) { appendDateTime(fromTime(v)); }

    // The argument type picks the overload, and the kind held must accept it: an integer written
    // to a RealArray is ignored, not converted, so pass a double there.
    void setAt(int index, qint8 v) { setSignedAt(index, v); }
    void setAt(int index, quint8 v) { setUnsignedAt(index, v); }
    void setAt(int index, qint16 v) { setSignedAt(index, v); }
    void setAt(int index, quint16 v) { setUnsignedAt(index, v); }
    void setAt(int index, qint32 v) { setSignedAt(index, v); }
    void setAt(int index, quint32 v) { setUnsignedAt(index, v); }
    void setAt(int index, qint64 v) { setSignedAt(index, v); }
    void setAt(int index, quint64 v) { setUnsignedAt(index, v); }
    // The cast selects the double overload; without it this function would call itself.
    void setAt(int index, float v) { setAt(index, double(v)); }
    void setAt(int index, double v);
    void setAt(int index, const QString& v);
    void setAt(int index, const QDateTime& v);
    void setAt(int index, const QDate& v) { setAt(index, fromDate(v)); }
    void setAt(int index, const QTime& v) { setAt(index, fromTime(v)); }

    // A scalar becomes a one-element array of its kind.
    void toArray();

    // Shared by the setters, appends and setAt for QDate and QTime, so that all of them store the
    // same form.
    static QDateTime fromDate(const QDate& date);
    static QDateTime fromTime(const QTime& time);

private:
    // Guards the union: the integer member is read only when the tag says it is the one in use.
    qint64 integer() const { return m_kind == Integer ? m_payload.integer : 0; }
    qint64 integerAt(int index) const;
    void appendSigned(qint64 v);
    void appendUnsigned(quint64 v);
    void setSignedAt(int index, qint64 v);
    void setUnsignedAt(int index, quint64 v);
    void copyFrom(const KsValue& other);
    void makeEmpty(Kind kind, int n);
    // For a scalar, index 0 is in range, so callers must test the kind too before they use object.
    bool inRange(int index) const { return index >= 0 && index < count(); }

    // An unchecked cast: T must be exactly the type that makeEmpty allocates for the current kind,
    // so test m_kind before the call.
    template <class T>
    T* object() const { return static_cast<T*>(m_payload.pointer); }

    // Mutable so that a const value can be shared too. It belongs to this object and not to its
    // content, so neither copying nor assigning changes it.
    mutable int32_t m_refCount = 0;
    Kind m_kind = None;
    // The union has no initializer, so each constructor sets it. Pointer is in use for String,
    // DateTime and the array kinds, and then owns its object.
    union {
        qint64 integer;
        double real;
        void* pointer;
    } m_payload;
};

using KsValueRef = KsRefPtr<KsValue>;

// The argument type chooses the overload as in the constructors: a Kind gives an empty value, a
// qint64 an Integer.
KsValueRef ksMakeValue(KsValue::Kind kind);
KsValueRef ksMakeValue(qint64 value);
KsValueRef ksMakeValue(double value);
KsValueRef ksMakeValue(const QString& value);
KsValueRef ksMakeValue(const QByteArray& value);
KsValueRef ksMakeValue(const QDateTime& value);
KsValueRef ksMakeValue(const QDate& value);
KsValueRef ksMakeValue(const QTime& value);
