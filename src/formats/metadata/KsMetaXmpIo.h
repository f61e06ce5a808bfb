/*
 * Moves property values between an XMP packet and schema items, with a function for each value
 * form and direction. A reader fetches into a local and stores it only if the packet getter
 * succeeds; KsItem::set then lets a value of higher priority stand. A writer goes by the item's
 * state alone, so Cleared and NeverSet are treated alike. A schema therefore has to be filled
 * before it is written, or properties the packet already held are removed.
 */
#pragma once

#include "formats/metadata/KsItem.h"
#include "formats/metadata/KsListItem.h"
#include "numerics/KsXMP.h"

// The XMP read and write rules of the schemas for the common value
// forms: a reader stores what the packet holds at the given priority and
// leaves the item alone when the property is absent; a writer writes a
// set item and deletes the property of any other.
namespace KsMetaXmpIo {

// T may be an enumeration: the packet deals in plain int, and the cast turns the number into the
// item's type.
template <typename T>
void readInt(const KsXMP& x, const char* ns, const char* name, KsItem<T>& item, int priority)
{
    int v = 0;
    if (x.getInt(ns, name, v))
        item.set(static_cast<T>(v), priority);
}

inline void readString(const KsXMP& x, const char* ns, const char* name, KsItem<QString>& item, int priority)
{
    QString v;
    if (x.getString(ns, name, v))
        item.set(v, priority);
}

inline void readFloat(const KsXMP& x, const char* ns, const char* name, KsItem<float>& item, int priority)
{
    // The packet interface works in double and the item in float, so about seven significant
    // digits survive: 0.123456789 is held as roughly 0.1234568.
    double v = 0;
    if (x.getFloat(ns, name, v))
        item.set(float(v), priority);
}

inline void readBool(const KsXMP& x, const char* ns, const char* name, KsItem<bool>& item, int priority)
{
    bool v = false;
    if (x.getBool(ns, name, v))
        item.set(v, priority);
}

// The item type is the same as for readFloat and only the packet's form differs, so a property
// needs the reader and writer of the same form.
inline void readRational(const KsXMP& x, const char* ns, const char* name, KsItem<float>& item, int priority)
{
    double v = 0;
    if (x.getRational(ns, name, v))
        item.set(float(v), priority);
}

inline void readIntArray(const KsXMP& x, const char* ns, const char* name, KsListItem<int>& item, int priority)
{
    QList<int> v;
    // The list is replaced as a whole, not extended, so reading a packet twice does not double the
    // entries.
    if (x.getIntArray(ns, name, v))
        item.set(v, priority);
}

inline void readRationalArray(const KsXMP& x, const char* ns, const char* name, KsListItem<float>& item, int priority)
{
    QList<float> v;
    if (x.getRationalArray(ns, name, v))
        item.set(v, priority);
}

inline void readStringArray(const KsXMP& x, const char* ns, const char* name, KsListItem<QString>& item, int priority)
{
    QStringList v;
    if (x.getStringArray(ns, name, v))
        item.set(v, priority);
}

template <typename T>
void writeInt(KsXMP& x, const char* ns, const char* name, const KsItem<T>& item)
{
    // The cast undoes the one in readInt, so an enumeration goes back as its number.
    if (item.isSet())
        x.setInt(ns, name, int(item.value));
    else
        x.deleteProperty(ns, name);
}

inline void writeString(KsXMP& x, const char* ns, const char* name, const KsItem<QString>& item)
{
    // An empty text in a set item takes this branch too; the state decides about deletion, not the
    // value.
    if (item.isSet())
        x.setString(ns, name, item.value);
    else
        x.deleteProperty(ns, name);
}

inline void writeFloat(KsXMP& x, const char* ns, const char* name, const KsItem<float>& item)
{
    if (item.isSet())
        x.setFloat(ns, name, double(item.value));
    else
        x.deleteProperty(ns, name);
}

inline void writeBool(KsXMP& x, const char* ns, const char* name, const KsItem<bool>& item)
{
    if (item.isSet())
        x.setBool(ns, name, item.value);
    else
        x.deleteProperty(ns, name);
}

inline void writeRational(KsXMP& x, const char* ns, const char* name, const KsItem<float>& item)
{
    if (item.isSet())
        x.setRational(ns, name, double(item.value));
    else
        x.deleteProperty(ns, name);
}

inline void writeIntArray(KsXMP& x, const char* ns, const char* name, const KsListItem<int>& item)
{
    // Seq is the ordered XMP array. An empty list in a set item also comes here, not to the
    // deletion.
    if (item.isSet())
        x.setIntArray(ns, name, KsXMP::Seq, item.value);
    else
        x.deleteProperty(ns, name);
}

inline void writeRationalArray(KsXMP& x, const char* ns, const char* name, const KsListItem<float>& item)
{
    if (item.isSet())
        x.setRationalArray(ns, name, KsXMP::Seq, item.value);
    else
        x.deleteProperty(ns, name);
}

// The array kind is a parameter because it belongs to the property's definition in its namespace;
// the default suits properties whose entries are ordered.
inline void writeStringArray(KsXMP& x, const char* ns, const char* name, const KsListItem<QString>& item,
                             int kind = KsXMP::Seq)
{
    if (item.isSet())
        x.setStringArray(ns, name, kind, item.value);
    else
        x.deleteProperty(ns, name);
}

inline void readDate(const KsXMP& x, const char* ns, const char* name, KsItem<KsDate>& item, int priority)
{
    KsDate v;
    if (x.getDate(ns, name, v))
        item.set(v, priority);
}

// A date text that could not be read stays as it was: deleting it would
// lose what the reader never understood.
inline void writeDate(KsXMP& x, const char* ns, const char* name, const KsItem<KsDate>& item)
{
    // An unset item alone cannot tell an absent date from one readDate failed to parse, so the
    // packet itself is asked before anything is deleted.
    if (item.isSet())
        x.setDate(ns, name, item.value);
    else if (!x.holdsUnreadableDate(ns, name))
        x.deleteProperty(ns, name);
}

inline void readDateArray(const KsXMP& x, const char* ns, const char* name, KsListItem<KsDate>& item, int priority)
{
    QList<KsDate> v;
    if (x.getDateArray(ns, name, v))
        item.set(v, priority);
}

inline void writeDateArray(KsXMP& x, const char* ns, const char* name, const KsListItem<KsDate>& item, int kind)
{
    if (item.isSet())
        x.setDateArray(ns, name, kind, item.value);
    else
        x.deleteProperty(ns, name);
}

// Has no reader beside it: ksStoreXmpLangAlt stores an XMP value by a rule that compares default
// texts as well as priority.
inline void writeLangAlt(KsXMP& x, const char* ns, const char* name, const KsItem<KsLangAlt>& item)
{
    if (item.isSet())
        x.setLangAlt(ns, name, item.value);
    else
        x.deleteProperty(ns, name);
}

} // namespace KsMetaXmpIo
