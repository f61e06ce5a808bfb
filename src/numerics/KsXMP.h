#pragma once

#include "io/KsDate.h"
#include "io/KsLangAlt.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <exempi/xmp.h>

// The program's handle on one XMP packet held by the XMP toolkit. It
// converts between the program's types and the toolkit's UTF-8 texts and
// fixes one error policy: typed gets and sets never throw (a get that
// fails answers false and leaves its output as it was, a refused set is
// lost), structural operations throw KsEx with the toolkit's error, and a
// parse error becomes KsEx "Error while parsing XMP from buffer: ...".
// No lock of its own: one thread at a time, under its owner's lock.
class KsXMP
{
public:
    enum ArrayKind { Bag = 0, Seq = 1, Alt = 2, AltText = 3 };

    KsXMP();
    ~KsXMP();
    KsXMP(const KsXMP&) = delete;
    KsXMP& operator=(const KsXMP&) = delete;

    // Whole packet.
    void assign(const KsXMP& other);
    void clear();
    void parse(const QByteArray& bytes);
    QByteArray serialize(bool withWrapper) const;
    // Merges of another packet's top-level properties: replace (and add)
    // with empty values deleting; add only the missing ones; delete what
    // the other does not name; paste = replace, then sync the Prefs.
    void replaceFrom(const KsXMP& other);
    void addNewFrom(const KsXMP& other);
    void keepNamedFrom(const KsXMP& other);
    void pasteFrom(const KsXMP& other);
    void removeNamespace(const char* ns);
    bool hasNamespace(const char* ns) const;
    void copyNamespaceTo(const char* ns, KsXMP& destination) const;
    // MD5 of the sorted "path.value" texts of the namespace; empty when
    // the namespace holds nothing.
    QByteArray namespaceDigest(const char* ns) const;
    // Rewrites Photo Mechanic's "Prefs" colour class and rating from the
    // XMP basic Label and Rating, when Prefs exists with four fields.
    void syncPhotoMechanicPrefs();

    // Whole-file XMP (sidecars, shadow sidecars): the serialised packet
    // without its wrapper and nothing else. readFile leaves the packet as
    // it is when the file does not exist. writeFile creates the folder;
    // with the temporary-file flag it writes a file beside the target and
    // renames it into place, so a failure leaves the old file as it was.
    void readFile(const QString& path);
    void writeFile(const QString& path, bool useTempFile) const;
    // Merges this packet into the file's (an empty one when there is no
    // file), stamps xmp:MetadataDate and writes the file.
    void pasteToSidecar(const QString& path, bool useTempFile) const;

    // Simple properties.
    bool hasProperty(const char* ns, const char* name) const;
    void deleteProperty(const char* ns, const char* name);
    bool getInt(const char* ns, const char* name, int& value) const;
    bool getFloat(const char* ns, const char* name, double& value) const;
    bool getBool(const char* ns, const char* name, bool& value) const;
    bool getString(const char* ns, const char* name, QString& value) const;
    // ISO 8601 as the toolkit reads it, and the EXIF form that other
    // programs write ("2007:09:11 13:53:33", with or without seconds and
    // zone). A date in neither form answers false and is noted for
    // takeUnreadableDates.
    bool getDate(const char* ns, const char* name, KsDate& value) const;
    bool getRational(const char* ns, const char* name, double& value) const;
    bool getLangAlt(const char* ns, const char* name, KsLangAlt& value) const;
    void setInt(const char* ns, const char* name, int value);
    void setFloat(const char* ns, const char* name, double value);
    void setBool(const char* ns, const char* name, bool value);
    void setString(const char* ns, const char* name, const QString& value);
    void setDate(const char* ns, const char* name, const KsDate& value);
    void setRational(const char* ns, const char* name, double value);
    void setLangAlt(const char* ns, const char* name, const KsLangAlt& value);

    // Arrays.
    bool getStringArray(const char* ns, const char* name, QStringList& values) const;
    bool getDateArray(const char* ns, const char* name, QList<KsDate>& values) const;
    bool getIntArray(const char* ns, const char* name, QList<int>& values) const;
    bool getFloatArray(const char* ns, const char* name, QList<float>& values) const;
    bool getRationalArray(const char* ns, const char* name, QList<float>& values) const;
    void setStringArray(const char* ns, const char* name, int kind, const QStringList& values);
    void setDateArray(const char* ns, const char* name, int kind, const QList<KsDate>& values);
    void setIntArray(const char* ns, const char* name, int kind, const QList<int>& values);
    void setFloatArray(const char* ns, const char* name, int kind, const QList<float>& values);
    void setRationalArray(const char* ns, const char* name, int kind, const QList<float>& values);

    // Struct fields, in the struct's own namespace. The field path is
    // composed first: an unregistered namespace or a bad name throws.
    bool getIntField(const char* ns, const char* structName, const char* field, int& value) const;
    bool getFloatField(const char* ns, const char* structName, const char* field, double& value) const;
    bool getBoolField(const char* ns, const char* structName, const char* field, bool& value) const;
    bool getStringField(const char* ns, const char* structName, const char* field, QString& value) const;
    void setIntField(const char* ns, const char* structName, const char* field, int value);
    void setFloatField(const char* ns, const char* structName, const char* field, double value);
    void setBoolField(const char* ns, const char* structName, const char* field, bool value);
    void setStringField(const char* ns, const char* structName, const char* field, const QString& value);
    bool getStringArrayField(const char* ns, const char* structName, const char* field, QStringList& values) const;
    bool getIntArrayField(const char* ns, const char* structName, const char* field, QList<int>& values) const;
    bool getFloatArrayField(const char* ns, const char* structName, const char* field, QList<float>& values) const;
    bool getRationalArrayField(const char* ns, const char* structName, const char* field, QList<float>& values) const;
    void setStringArrayField(const char* ns, const char* structName, const char* field, int kind, const QStringList& values);
    void setIntArrayField(const char* ns, const char* structName, const char* field, int kind, const QList<int>& values);
    void setFloatArrayField(const char* ns, const char* structName, const char* field, int kind, const QList<float>& values);
    void setRationalArrayField(const char* ns, const char* structName, const char* field, int kind, const QList<float>& values);

    // A date property that getDate met but could not read: the property
    // ("prefix:name") and its text.
    struct UnreadableDate
    {
        QString property;
        QString text;
    };
    // The dates getDate could not read since the packet was last parsed,
    // cleared or assigned, or since the last call; each property once.
    QList<UnreadableDate> takeUnreadableDates();
    // True when the property is a simple value that getDate cannot read:
    // a writer keeps such a text rather than deleting what it never read.
    bool holdsUnreadableDate(const char* ns, const char* name) const;

    // The toolkit object, for the file handlers.
    XmpPtr handle() const { return m_xmp; }

    // "structName/prefix:field" of the field in the namespace.
    static QByteArray composeFieldPath(const char* ns, const char* structName, const char* field);

    // Puts back the translations of the language alternatives of the
    // packet that the toolkit's parser replaced by the default text (it
    // does so for alternatives of a default and one translation). parse
    // does this itself; the file handlers, which parse inside the toolkit,
    // call it with the file's raw packet.
    void restoreLanguageTexts(const QByteArray& packet);

private:
    void restoreLanguageTexts(const QByteArray& ns, const QByteArray& name,
                              const QList<QPair<QString, QString>>& texts);
    int arrayCount(const char* ns, const char* name) const;
    bool appendItem(const char* ns, const char* name, int kind, const QByteArray& text);
    void replaceProperty(const KsXMP& other, const QByteArray& ns, const QByteArray& path);
    bool isEmptyProperty(const QByteArray& ns, const QByteArray& path) const;
    void copySubtree(const QByteArray& ns, const QByteArray& path, KsXMP& destination) const;
    enum class DateText { Absent, Read, Unreadable };
    DateText readDate(const char* ns, const char* name, KsDate& value, QString* text) const;

    XmpPtr m_xmp;
    mutable QList<UnreadableDate> m_unreadableDates;
};

// The toolkit's array option of an array kind (unknown kinds are bags).
uint32_t xmpArrayForm(int kind);
KsDate xmpDateToKsDate(const XmpDateTime& date);
// The current local date and time with its zone offset.
KsDate currentXmpDateTime();
