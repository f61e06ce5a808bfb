/*
 * Keeps a value as a kind tag and a union: integers and reals sit in the union itself, while the
 * other kinds sit in a heap-allocated Qt object that the value owns. The tag alone tells which
 * type the pointer has, so tag and payload must change together. Replacing a value goes through
 * clear, which frees the old object before the new one is stored. Getters and element functions
 * test the tag before they touch the object, so a wrong kind gives a neutral result instead of a
 * bad cast. Nothing here locks, so threads that share a value must order their writes themselves.
 */
#include "core/KsValue.h"

using IntVec = QVector<qint64>;
using RealVec = QVector<double>;
using StrVec = QVector<QString>;
using DateVec = QVector<QDateTime>;

// An array kind starts with no elements, since the count passed on is 0.
KsValue::KsValue(Kind kind)
{
    m_payload.integer = 0;
    makeEmpty(kind, 0);
}

// These constructors reuse the setters. The clear at the start of a setter finds m_kind already
// None from its initializer, so it deletes nothing.
KsValue::KsValue(qint64 value) { m_payload.integer = 0; setInt64(value); }
KsValue::KsValue(double value) { m_payload.integer = 0; setDouble(value); }
KsValue::KsValue(const QString& value) { m_payload.integer = 0; setString(value); }
KsValue::KsValue(const QByteArray& value) { m_payload.integer = 0; setByteArray(value); }
KsValue::KsValue(const QDateTime& value) { m_payload.integer = 0; setDateTime(value); }
KsValue::KsValue(const QDate& value) { m_payload.integer = 0; setDate(value); }
KsValue::KsValue(const QTime& value) { m_payload.integer = 0; setTime(value); }

// The new value keeps its own reference count of 0; holders of the source do not hold the copy.
KsValue::KsValue(const KsValue& other)
{
    m_payload.integer = 0;
    copyFrom(other);
}

KsValue& KsValue::operator=(const KsValue& other)
{
    // Without this test, assigning a value to itself would delete the object that copyFrom is
    // about to read.
    if (this != &other) {
        clear();
        copyFrom(other);
    }
    return *this;
}

KsValue::~KsValue()
{
    clear();
}

// Gives this value an object of its own, so each side deletes only what it allocated. Whatever
// this value held must be gone already, because the pointer is overwritten without a delete. The
// Qt containers share their data until one side writes, so copying a large array is cheap.
void KsValue::copyFrom(const KsValue& other)
{
    m_kind = other.m_kind;
    switch (m_kind) {
    case String: m_payload.pointer = new QString(*other.object<QString>()); break;
    case DateTime: m_payload.pointer = new QDateTime(*other.object<QDateTime>()); break;
    case Bytes: m_payload.pointer = new QByteArray(*other.object<QByteArray>()); break;
    case IntegerArray: m_payload.pointer = new IntVec(*other.object<IntVec>()); break;
    case RealArray: m_payload.pointer = new RealVec(*other.object<RealVec>()); break;
    case StringArray: m_payload.pointer = new StrVec(*other.object<StrVec>()); break;
    case DateTimeArray: m_payload.pointer = new DateVec(*other.object<DateVec>()); break;
    // Integer, Real and None own nothing, so copying the union whole is enough, whichever member
    // is in use.
    default: m_payload = other.m_payload; break;
    }
}

// Drops the old content and starts the given kind with its neutral value. Only the array kinds use
// n, and a negative n counts as 0. The tag is set last, so an unknown kind leaves the None that
// clear has set.
void KsValue::makeEmpty(Kind kind, int n)
{
    clear();
    n = qMax(n, 0);
    switch (kind) {
    case String: m_payload.pointer = new QString; break;
    case DateTime: m_payload.pointer = new QDateTime; break;
    case Bytes: m_payload.pointer = new QByteArray(n, '\0'); break;
    case IntegerArray: m_payload.pointer = new IntVec(n, 0); break;
    case RealArray: m_payload.pointer = new RealVec(n, 0.0); break;
    case StringArray: m_payload.pointer = new StrVec(n); break;
    case DateTimeArray: m_payload.pointer = new DateVec(n); break;
    case Integer:
    case Real:
    case None: m_payload.integer = 0; break;
    default: return; // not a kind: stays None
    }
    m_kind = kind;
}

// Frees the owned object and returns to None; the reference count is not touched. Each delete
// names the type that was allocated, because a void pointer carries no destructor. A new object
// kind needs a case here and in copyFrom, makeEmpty and count.
void KsValue::clear()
{
    switch (m_kind) {
    case String: delete object<QString>(); break;
    case DateTime: delete object<QDateTime>(); break;
    case Bytes: delete object<QByteArray>(); break;
    case IntegerArray: delete object<IntVec>(); break;
    case RealArray: delete object<RealVec>(); break;
    case StringArray: delete object<StrVec>(); break;
    case DateTimeArray: delete object<DateVec>(); break;
    default: break;
    }
    // Resetting the tag keeps a later clear, or the destructor, from deleting the same object
    // again.
    m_kind = None;
    m_payload.integer = 0;
}

// Number of elements, not of characters: a String of five letters counts 1, like the other
// scalars, while Bytes counts its bytes.
int KsValue::count() const
{
    switch (m_kind) {
    case None: return 0;
    case Bytes: return object<QByteArray>()->size();
    case IntegerArray: return object<IntVec>()->size();
    case RealArray: return object<RealVec>()->size();
    case StringArray: return object<StrVec>()->size();
    case DateTimeArray: return object<DateVec>()->size();
    default: return 1;
    }
}

// No conversion between number kinds: an Integer 3 reads as 0.0 here, just as a Real 3.0 reads as
// 0 through toInt64.
double KsValue::toDouble() const
{
    return m_kind == Real ? m_payload.real : 0.0;
}

QString KsValue::toString() const
{
    if (m_kind == String)
        return *object<QString>();
    // Bytes are the one other kind that reads as text. The reverse does not hold: toByteArray on a
    // String gives an empty array.
    if (m_kind == Bytes)
        return QString::fromUtf8(*object<QByteArray>());
    return QString();
}

QDateTime KsValue::toDateTime() const
{
    return m_kind == DateTime ? *object<QDateTime>() : QDateTime();
}

QByteArray KsValue::toByteArray() const
{
    return m_kind == Bytes ? *object<QByteArray>() : QByteArray();
}

// The returned vector shares its data with this value until either is written to, so a caller can
// change its copy without changing the value.
QVector<qint64> KsValue::toIntegerVector() const
{
    return m_kind == IntegerArray ? *object<IntVec>() : IntVec();
}

QVector<double> KsValue::toRealVector() const
{
    return m_kind == RealArray ? *object<RealVec>() : RealVec();
}

QVector<QString> KsValue::toStringVector() const
{
    return m_kind == StringArray ? *object<StrVec>() : StrVec();
}

QVector<QDateTime> KsValue::toDateTimeVector() const
{
    return m_kind == DateTimeArray ? *object<DateVec>() : DateVec();
}

QStringList KsValue::toStringList() const
{
    return m_kind == StringArray ? QStringList(object<StrVec>()->toList()) : QStringList();
}

// Common reader behind the integer element getters, which narrow its result to their own width.
qint64 KsValue::integerAt(int index) const
{
    if (!inRange(index))
        return 0;
    // Bytes are read as signed: a stored 0xC8 gives -56 here, which uint8At casts back to 200, but
    // uint16At turns into 65480.
    if (m_kind == Bytes)
        return qint8(object<QByteArray>()->at(index));
    if (m_kind == IntegerArray)
        return object<IntVec>()->at(index);
    // Reached by a scalar with index 0, which inRange accepts because a scalar counts 1.
    return 0;
}

double KsValue::doubleAt(int index) const
{
    // The kind must be tested as well as the index, since inRange measures whatever kind is held.
    return m_kind == RealArray && inRange(index) ? object<RealVec>()->at(index) : 0.0;
}

QString KsValue::stringAt(int index) const
{
    return m_kind == StringArray && inRange(index) ? object<StrVec>()->at(index) : QString();
}

QDateTime KsValue::dateTimeAt(int index) const
{
    return m_kind == DateTimeArray && inRange(index) ? object<DateVec>()->at(index) : QDateTime();
}

void KsValue::setInt64(qint64 v)
{
    clear();
    m_kind = Integer;
    m_payload.integer = v;
}

void KsValue::setDouble(double v)
{
    clear();
    m_kind = Real;
    m_payload.real = v;
}

void KsValue::setString(const QString& v)
{
    clear();
    m_kind = String;
    m_payload.pointer = new QString(v);
}

void KsValue::setDateTime(const QDateTime& v)
{
    clear();
    m_kind = DateTime;
    m_payload.pointer = new QDateTime(v);
}

void KsValue::setByteArray(const QByteArray& v)
{
    clear();
    m_kind = Bytes;
    m_payload.pointer = new QByteArray(v);
}

void KsValue::setIntegerVector(const QVector<qint64>& v)
{
    clear();
    m_kind = IntegerArray;
    m_payload.pointer = new IntVec(v);
}

void KsValue::setRealVector(const QVector<double>& v)
{
    clear();
    m_kind = RealArray;
    m_payload.pointer = new RealVec(v);
}

void KsValue::setStringVector(const QVector<QString>& v)
{
    clear();
    m_kind = StringArray;
    m_payload.pointer = new StrVec(v);
}

// An array that already has this kind keeps its leading elements: {1, 2, 3} set to IntegerArray
// with n = 2 becomes {1, 2}, while RealArray with n = 2 gives {0.0, 0.0}.
void KsValue::setArray(Kind kind, int n)
{
    if (kind == m_kind && isArray())
        resize(n);
    else
        makeEmpty(kind, n);
}

// Changes the length of an array in place and leaves its kind alone; a scalar or None is not
// affected. A negative n empties the array.
void KsValue::resize(int n)
{
    n = qMax(n, 0);
    switch (m_kind) {
    case Bytes: object<QByteArray>()->resize(n); break;
    case IntegerArray: object<IntVec>()->resize(n); break;
    case RealArray: object<RealVec>()->resize(n); break;
    case StringArray: object<StrVec>()->resize(n); break;
    case DateTimeArray: object<DateVec>()->resize(n); break;
    default: break;
    }
}

// Adds to Bytes or IntegerArray; with another kind the value is dropped silently, so the kind has
// to be set first. Bytes keep the low eight bits: 300 is stored as 44.
void KsValue::appendSigned(qint64 v)
{
    if (m_kind == Bytes)
        object<QByteArray>()->append(char(v & 0xFF));
    else if (m_kind == IntegerArray)
        object<IntVec>()->append(v);
}

// The cast keeps all 64 bits, so a number above the signed range is stored as negative and comes
// back whole through uint64At.
void KsValue::appendUnsigned(quint64 v)
{
    appendSigned(qint64(v));
}

void KsValue::appendDouble(double v)
{
    if (m_kind == RealArray)
        object<RealVec>()->append(v);
}

void KsValue::appendString(const QString& v)
{
    if (m_kind == StringArray)
        object<StrVec>()->append(v);
}

void KsValue::appendDateTime(const QDateTime& v)
{
    if (m_kind == DateTimeArray)
        object<DateVec>()->append(v);
}

// Overwrites an existing element and never grows the array; an index equal to count is ignored, so
// new elements need an append.
void KsValue::setSignedAt(int index, qint64 v)
{
    if (!inRange(index))
        return;
    // The non-const index operator first detaches data shared with copies handed out earlier, so
    // those copies keep their old element.
    if (m_kind == Bytes)
        (*object<QByteArray>())[index] = char(v & 0xFF);
    else if (m_kind == IntegerArray)
        (*object<IntVec>())[index] = v;
}

void KsValue::setUnsignedAt(int index, quint64 v)
{
    setSignedAt(index, qint64(v));
}

void KsValue::setAt(int index, double v)
{
    if (m_kind == RealArray && inRange(index))
        (*object<RealVec>())[index] = v;
}

void KsValue::setAt(int index, const QString& v)
{
    if (m_kind == StringArray && inRange(index))
        (*object<StrVec>())[index] = v;
}

void KsValue::setAt(int index, const QDateTime& v)
{
    if (m_kind == DateTimeArray && inRange(index))
        (*object<DateVec>())[index] = v;
}

// Arrays, Bytes included, and None stay as they are. In the first three cases the one-element
// vector is built before the setter runs, so it survives the clear inside.
void KsValue::toArray()
{
    switch (m_kind) {
    case Integer: setIntegerVector(IntVec{m_payload.integer}); break;
    case Real: setRealVector(RealVec{m_payload.real}); break;
    case String: setStringVector(StrVec{*object<QString>()}); break;
    case DateTime: {
        // Copied out first because clear deletes the object that holds it.
        const QDateTime value = *object<QDateTime>();
        clear();
        m_kind = DateTimeArray;
        m_payload.pointer = new DateVec{value};
        break;
    }
    default: break;
    }
}

// A date alone is stored as midnight local time, so it has the same kind as a full date and time.
QDateTime KsValue::fromDate(const QDate& date)
{
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

// The date stays null, so the result as a whole is not a valid QDateTime; read it back with toTime
// or timeAt.
QDateTime KsValue::fromTime(const QTime& time)
{
    return QDateTime(QDate(), time, Qt::LocalTime);
}

// Each call allocates a new value, which is deleted when its last reference is released.
KsValueRef ksMakeValue(KsValue::Kind kind) { return KsValueRef(new KsValue(kind)); }
KsValueRef ksMakeValue(qint64 value) { return KsValueRef(new KsValue(value)); }
KsValueRef ksMakeValue(double value) { return KsValueRef(new KsValue(value)); }
KsValueRef ksMakeValue(const QString& value) { return KsValueRef(new KsValue(value)); }
KsValueRef ksMakeValue(const QByteArray& value) { return KsValueRef(new KsValue(value)); }
KsValueRef ksMakeValue(const QDateTime& value) { return KsValueRef(new KsValue(value)); }
KsValueRef ksMakeValue(const QDate& value) { return KsValueRef(new KsValue(value)); }
KsValueRef ksMakeValue(const QTime& value) { return KsValueRef(new KsValue(value)); }
