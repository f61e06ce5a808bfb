// Array and struct-field operations of KsXMP.
#include "numerics/KsXMP.h"

#include "core/KsEx.h"
#include "numerics/KsRational.h"
#include "numerics/KsXmpString.h"

namespace {

// True when the property is a struct. Asking the toolkit for a field of a
// property that is none makes it print its refusal on the error stream, so
// the field getters look first.
bool isStruct(XmpPtr xmp, const char* ns, const char* name)
{
    KsXmpString value;
    uint32_t options = 0;
    // The options are looked at only after the read succeeds, so an absent property answers false
    // just as a simple value or an array does.
    return xmp_get_property(xmp, ns, name, value.get(), &options) && XMP_IS_PROP_STRUCT(options);
}

// Item numbers start at 1, so index 1 of "subject" gives "subject[1]". The name may itself be a
// composed field path, which is how the struct array methods reach their items.
QByteArray itemPath(const char* name, int index)
{
    return QByteArray(name) + '[' + QByteArray::number(index) + ']';
}

bool isXmlNameStart(char c)
{
    // The last test takes any byte with the high bit set, so the bytes of multi-byte UTF-8 letters
    // pass without being decoded. The range tests alone would refuse them.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c & 0x80);
}

bool isXmlNameChar(char c)
{
    return isXmlNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSimpleXmlName(const char* name)
{
    // The null test comes before the dereference, and an empty name fails here because its
    // terminator starts no name. Since ':', '/' and '[' are no name characters either, a field
    // such as "a:b" or "a[1]" is refused.
    if (!name || !isXmlNameStart(*name))
        return false;
    for (const char* p = name; *p; ++p) {
        if (!isXmlNameChar(*p))
            return false;
    }
    return true;
}

// Reads the items of an array that are present, skipping gaps; an item
// that is present but does not read fails the whole array.
template <typename Stored, typename T, typename Has, typename Read>
bool readPresentItems(int count, const char* name, QList<T>& values, Has has, Read read)
{
    for (int i = 1; i <= count; ++i) {
        const QByteArray path = itemPath(name, i);
        if (!has(path))
            continue;
        Stored v{};
        // Items read before the failing one stay in the list: the texts "1", "x", "3" read as
        // integers leave the single value 1 and answer false. Callers must not take a filled list
        // for success.
        if (!read(path, v))
            return false;
        // Stored is the type the getter writes and T the type of the list; for floats this narrows
        // a double.
        values.append(T(v));
    }
    return true;
}

} // namespace

bool KsXMP::getStringArray(const char* ns, const char* name, QStringList& values) const
{
    values.clear();
    const int count = arrayCount(ns, name);
    // A negative count means absent or no array. An array without items passes and answers true
    // with an empty list.
    if (count < 0)
        return false;
    for (int i = 1; i <= count; ++i) {
        KsXmpString text;
        // An item whose text cannot be had becomes a null string instead of being dropped, so list
        // position i - 1 stays matched to item i.
        values.append(xmp_get_property(m_xmp, ns, itemPath(name, i).constData(), text.get(), nullptr)
                          ? text.text() : QString());
    }
    return true;
}

bool KsXMP::getDateArray(const char* ns, const char* name, QList<KsDate>& values) const
{
    values.clear();
    const int count = arrayCount(ns, name);
    if (count < 0)
        return false;
    for (int i = 1; i <= count; ++i) {
        const QByteArray path = itemPath(name, i);
        KsDate date;
        // A failing getDate also notes the item for takeUnreadableDates, under its indexed path
        // such as "prefix:name[2]". The dates before it stay in the list.
        if (xmp_has_property(m_xmp, ns, path.constData()) && !getDate(ns, path.constData(), date))
            return false;
        values.append(date);
    }
    return true;
}

bool KsXMP::getIntArray(const char* ns, const char* name, QList<int>& values) const
{
    values.clear();
    const int count = arrayCount(ns, name);
    if (count < 0)
        return false;
    return readPresentItems<int>(
        count, name, values, [&](const QByteArray& p) { return xmp_has_property(m_xmp, ns, p.constData()); },
        [&](const QByteArray& p, int& v) { return getInt(ns, p.constData(), v); });
}

bool KsXMP::getFloatArray(const char* ns, const char* name, QList<float>& values) const
{
    values.clear();
    const int count = arrayCount(ns, name);
    if (count < 0)
        return false;
    // The stored type is double because getFloat writes through a double reference.
    return readPresentItems<double>(
        count, name, values, [&](const QByteArray& p) { return xmp_has_property(m_xmp, ns, p.constData()); },
        [&](const QByteArray& p, double& v) { return getFloat(ns, p.constData(), v); });
}

bool KsXMP::getRationalArray(const char* ns, const char* name, QList<float>& values) const
{
    values.clear();
    const int count = arrayCount(ns, name);
    if (count < 0)
        return false;
    for (int i = 1; i <= count; ++i) {
        double v = 0;
        // Unlike the integer and float readers, this one skips an item that does not read and
        // still answers true: "1/2", "x", "3/4" gives 0.5 and 0.75. List positions therefore need
        // not match item numbers.
        if (getRational(ns, itemPath(name, i).constData(), v))
            values.append(float(v));
    }
    return true;
}

void KsXMP::setStringArray(const char* ns, const char* name, int kind, const QStringList& values)
{
    // Removing the old array first makes this a replacement; otherwise the new items would follow
    // the old ones. With an empty list nothing is appended, so the property ends up absent.
    deleteProperty(ns, name);
    for (const QString& v : values) {
        // A refused item ends the write without an error: the old array is already gone and the
        // items appended so far remain.
        if (!appendItem(ns, name, kind, v.toUtf8()))
            return;
    }
}

// Dates and floats take the toolkit's own text form: an empty item is
// appended and then set through the typed setter.
void KsXMP::setDateArray(const char* ns, const char* name, int kind, const QList<KsDate>& values)
{
    deleteProperty(ns, name);
    for (int i = 0; i < values.size(); ++i) {
        // The loop must stop when an append is refused, since the typed set addresses item i + 1
        // and relies on exactly one item having been appended per value.
        if (!appendItem(ns, name, kind, QByteArray()))
            return;
        setDate(ns, itemPath(name, i + 1).constData(), values.at(i));
    }
}

void KsXMP::setIntArray(const char* ns, const char* name, int kind, const QList<int>& values)
{
    deleteProperty(ns, name);
    for (int v : values) {
        if (!appendItem(ns, name, kind, QByteArray::number(v)))
            return;
    }
}

void KsXMP::setFloatArray(const char* ns, const char* name, int kind, const QList<float>& values)
{
    deleteProperty(ns, name);
    for (int i = 0; i < values.size(); ++i) {
        if (!appendItem(ns, name, kind, QByteArray()))
            return;
        // Going through setFloat also gives the item its decimal point whatever the thread's
        // locale is.
        setFloat(ns, itemPath(name, i + 1).constData(), double(values.at(i)));
    }
}

void KsXMP::setRationalArray(const char* ns, const char* name, int kind, const QList<float>& values)
{
    deleteProperty(ns, name);
    for (float v : values) {
        const KsRational r(v);
        // This is the "num/den" form that getRational parses.
        if (!appendItem(ns, name, kind, QByteArray::number(r.num()) + '/' + QByteArray::number(r.den())))
            return;
    }
}

QByteArray KsXMP::composeFieldPath(const char* ns, const char* structName, const char* field)
{
    KsXmpString prefix;
    if (!xmp_namespace_prefix(ns, prefix.get()))
        throw KsEx(QStringLiteral("XMP struct field %1: unregistered namespace %2")
                       .arg(QLatin1String(field ? field : ""), QLatin1String(ns ? ns : "")));
    // The struct name need only be non-empty, while the field must be a plain name without prefix,
    // because the prefix is added below. A null field is caught here too.
    if (!structName || !*structName || !isSimpleXmlName(field))
        throw KsEx(QStringLiteral("XMP struct field: bad name %1/%2")
                       .arg(QLatin1String(structName ? structName : ""), QLatin1String(field ? field : "")));
    // The toolkit's prefix already ends in a colon, so struct "Flash", prefix "exif:" and field
    // "Fired" give "Flash/exif:Fired".
    return QByteArray(structName) + '/' + prefix.bytes() + field;
}

bool KsXMP::getIntField(const char* ns, const char* s, const char* f, int& value) const
{
    const QByteArray path = composeFieldPath(ns, s, f);
    // When the property is no struct, the getter is not called and value keeps what it held.
    return isStruct(m_xmp, ns, s) && getInt(ns, path.constData(), value);
}

bool KsXMP::getFloatField(const char* ns, const char* s, const char* f, double& value) const
{
    const QByteArray path = composeFieldPath(ns, s, f);
    return isStruct(m_xmp, ns, s) && getFloat(ns, path.constData(), value);
}

bool KsXMP::getBoolField(const char* ns, const char* s, const char* f, bool& value) const
{
    const QByteArray path = composeFieldPath(ns, s, f);
    return isStruct(m_xmp, ns, s) && getBool(ns, path.constData(), value);
}

bool KsXMP::getStringField(const char* ns, const char* s, const char* f, QString& value) const
{
    const QByteArray path = composeFieldPath(ns, s, f);
    return isStruct(m_xmp, ns, s) && getString(ns, path.constData(), value);
}

void KsXMP::setIntField(const char* ns, const char* s, const char* f, int value)
{
    // The temporary path lives until the end of the full expression, so its pointer stays valid
    // during the call. A bad name throws before anything is written, whereas a set the toolkit
    // refuses is lost silently.
    setInt(ns, composeFieldPath(ns, s, f).constData(), value);
}

void KsXMP::setFloatField(const char* ns, const char* s, const char* f, double value)
{
    setFloat(ns, composeFieldPath(ns, s, f).constData(), value);
}

void KsXMP::setBoolField(const char* ns, const char* s, const char* f, bool value)
{
    setBool(ns, composeFieldPath(ns, s, f).constData(), value);
}

void KsXMP::setStringField(const char* ns, const char* s, const char* f, const QString& value)
{
    setString(ns, composeFieldPath(ns, s, f).constData(), value);
}

bool KsXMP::getStringArrayField(const char* ns, const char* s, const char* f, QStringList& values) const
{
    const QByteArray path = composeFieldPath(ns, s, f);
    if (!isStruct(m_xmp, ns, s)) {
        // The array getters clear their output first, so this early return does the same; a false
        // answer never leaves the caller's earlier values in the list.
        values.clear();
        return false;
    }
    return getStringArray(ns, path.constData(), values);
}

bool KsXMP::getIntArrayField(const char* ns, const char* s, const char* f, QList<int>& values) const
{
    const QByteArray path = composeFieldPath(ns, s, f);
    if (!isStruct(m_xmp, ns, s)) {
        values.clear();
        return false;
    }
    return getIntArray(ns, path.constData(), values);
}

bool KsXMP::getFloatArrayField(const char* ns, const char* s, const char* f, QList<float>& values) const
{
    const QByteArray path = composeFieldPath(ns, s, f);
    if (!isStruct(m_xmp, ns, s)) {
        values.clear();
        return false;
    }
    // The composed path serves as the array's name, so items are addressed as
    // "struct/prefix:field[1]" and onwards.
    return getFloatArray(ns, path.constData(), values);
}

bool KsXMP::getRationalArrayField(const char* ns, const char* s, const char* f, QList<float>& values) const
{
    const QByteArray path = composeFieldPath(ns, s, f);
    if (!isStruct(m_xmp, ns, s)) {
        values.clear();
        return false;
    }
    return getRationalArray(ns, path.constData(), values);
}

void KsXMP::setStringArrayField(const char* ns, const char* s, const char* f, int kind, const QStringList& values)
{
    // The path is composed before the array setter deletes anything, so a throw leaves the old
    // array in place. Only this field is replaced, not the struct around it.
    setStringArray(ns, composeFieldPath(ns, s, f).constData(), kind, values);
}

void KsXMP::setIntArrayField(const char* ns, const char* s, const char* f, int kind, const QList<int>& values)
{
    setIntArray(ns, composeFieldPath(ns, s, f).constData(), kind, values);
}

void KsXMP::setFloatArrayField(const char* ns, const char* s, const char* f, int kind, const QList<float>& values)
{
    setFloatArray(ns, composeFieldPath(ns, s, f).constData(), kind, values);
}

void KsXMP::setRationalArrayField(const char* ns, const char* s, const char* f, int kind, const QList<float>& values)
{
    // As with the plain setter, an empty list removes the field, after which getRationalArrayField
    // answers false.
    setRationalArray(ns, composeFieldPath(ns, s, f).constData(), kind, values);
}
