// Whole-namespace operations and the template merges of KsXMP. exempi
// has no template application, so the merges are done here over the
// top-level properties of the other packet.
#include "numerics/KsXMP.h"

#include "core/KsEx.h"
#include "io/KsColorCode.h"
#include "numerics/KsXmpString.h"
#include "numerics/KsXmpToolkit.h"

#include <QCryptographicHash>

#include <cmath>

namespace {

// Options that a set may carry; the rest are derived by the toolkit.
const uint32_t kSettableOptions = XMP_PROP_VALUE_IS_URI | XMP_PROP_COMPOSITE_MASK;

// Holds its own copies of both names, so an entry stays usable after the packet changes.
struct PropertyName
{
    QByteArray ns;
    QByteArray path;
};

// A path such as dc:title passes; dc:title[1] is an array item, and a slash leads to a field or
// qualifier. An empty path belongs to the node of the namespace itself.
bool isTopLevel(const QByteArray& path)
{
    return !path.isEmpty() && !path.contains('/') && !path.contains('[');
}

// Collects the names before a caller acts on them, since keepNamedFrom and removeNamespace delete
// from the very packet walked here. An iterator that could not be made yields an empty list, not
// an error.
QList<PropertyName> topLevelProperties(XmpPtr xmp)
{
    QList<PropertyName> names;
    KsXmpIterator it(xmp, nullptr, nullptr, 0);
    KsXmpString ns, path, value;
    uint32_t options = 0;
    while (it.next(ns, path, value, options)) {
        if (isTopLevel(path.bytes()))
            names.append({ns.bytes(), path.bytes()});
    }
    return names;
}

void throwNamespaceError(const char* operation, const char* ns)
{
    throw KsEx(QStringLiteral("XMP toolkit error in %1 for %2: %3")
                   .arg(QLatin1String(operation), QLatin1String(ns ? ns : ""),
                        QLatin1String(xmpErrorText(xmp_get_error()))));
}

} // namespace

bool KsXMP::isEmptyProperty(const QByteArray& ns, const QByteArray& path) const
{
    KsXmpString value;
    uint32_t options = 0;
    // A missing property counts as empty.
    if (!xmp_get_property(m_xmp, ns.constData(), path.constData(), value.get(), &options))
        return true;
    if (XMP_IS_PROP_SIMPLE(options))
        return value.bytes().isEmpty();
    // A struct or array is empty when it has no direct child; qualifiers are left out so that they
    // do not count as content. An array holding one empty string is therefore not empty.
    KsXmpIterator it(m_xmp, ns.constData(), path.constData(), XMP_ITER_JUSTCHILDREN | XMP_ITER_OMITQUALIFIERS);
    KsXmpString cns, cpath, cvalue;
    uint32_t coptions = 0;
    return !it.next(cns, cpath, cvalue, coptions);
}

// Copies the property at path with everything below it, in iteration
// order (a node before its qualifiers and children).
void KsXMP::copySubtree(const QByteArray& ns, const QByteArray& path, KsXMP& destination) const
{
    // Empty names become null, which widens the walk: without a path it covers the whole
    // namespace, as copyNamespaceTo needs.
    KsXmpIterator it(m_xmp, ns.isEmpty() ? nullptr : ns.constData(), path.isEmpty() ? nullptr : path.constData(), 0);
    if (!it.isValid())
        throwNamespaceError("KsXMP::copy", ns.constData());
    KsXmpString nodeNs, nodePath, value;
    uint32_t options = 0;
    while (it.next(nodeNs, nodePath, value, options)) {
        if (xmp_string_len(nodePath.get()) == 0)
            continue;
        // The form bits go along, so an array or struct is created as such before its items
        // arrive. A refusal throws midway and leaves the nodes already copied in destination.
        if (!xmp_set_property(destination.m_xmp, nodeNs.cstr(), nodePath.cstr(), value.cstr(), options & kSettableOptions))
            throwNamespaceError("KsXMP::copy", nodeNs.cstr());
    }
}

void KsXMP::replaceProperty(const KsXMP& other, const QByteArray& ns, const QByteArray& path)
{
    // Deleting first keeps old array items or fields from surviving beside the new ones, and makes
    // an empty property in other act as a deletion.
    deleteProperty(ns.constData(), path.constData());
    if (!other.isEmptyProperty(ns, path))
        other.copySubtree(ns, path, *this);
}

void KsXMP::replaceFrom(const KsXMP& other)
{
    for (const PropertyName& p : topLevelProperties(other.m_xmp))
        replaceProperty(other, p.ns, p.path);
}

void KsXMP::addNewFrom(const KsXMP& other)
{
    for (const PropertyName& p : topLevelProperties(other.m_xmp)) {
        // Presence alone decides: a property that exists here with an empty value is not filled
        // from other.
        if (!xmp_has_property(m_xmp, p.ns.constData(), p.path.constData()) && !other.isEmptyProperty(p.ns, p.path))
            other.copySubtree(p.ns, p.path, *this);
    }
}

void KsXMP::keepNamedFrom(const KsXMP& other)
{
    // Here other serves as a list of names: its values are not read, so even an empty property
    // there keeps the one here.
    for (const PropertyName& p : topLevelProperties(m_xmp)) {
        if (!xmp_has_property(other.m_xmp, p.ns.constData(), p.path.constData()))
            deleteProperty(p.ns.constData(), p.path.constData());
    }
}

void KsXMP::pasteFrom(const KsXMP& other)
{
    replaceFrom(other);
    // Runs after the merge, because it reads the Rating and Label that replaceFrom may just have
    // changed.
    syncPhotoMechanicPrefs();
}

void KsXMP::removeNamespace(const char* ns)
{
    for (const PropertyName& p : topLevelProperties(m_xmp)) {
        if (p.ns == ns)
            deleteProperty(p.ns.constData(), p.path.constData());
    }
}

bool KsXMP::hasNamespace(const char* ns) const
{
    KsXmpIterator it(m_xmp, ns, nullptr, 0);
    if (!it.isValid())
        throwNamespaceError("KsXMP::hasNamespace", ns);
    KsXmpString nodeNs, path, value;
    uint32_t options = 0;
    return it.next(nodeNs, path, value, options);
}

void KsXMP::copyNamespaceTo(const char* ns, KsXMP& destination) const
{
    copySubtree(QByteArray(ns), QByteArray(), destination);
}

QByteArray KsXMP::namespaceDigest(const char* ns) const
{
    KsXmpIterator it(m_xmp, ns, nullptr, 0);
    if (!it.isValid())
        throwNamespaceError("KsXMP::namespaceDigest", ns);
    QStringList texts;
    KsXmpString nodeNs, path, value;
    uint32_t options = 0;
    while (it.next(nodeNs, path, value, options)) {
        if (xmp_string_len(path.get()) != 0)
            texts.append(path.text() + QLatin1Char('.') + value.text());
    }
    if (texts.isEmpty())
        return QByteArray();
    // Sorting makes the digest independent of the order in which the packet lists its properties.
    texts.sort();
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const QString& t : texts)
        hash.addData(t.toUtf8());
    return hash.result();
}

void KsXMP::syncPhotoMechanicPrefs()
{
    QString prefs;
    if (!getString(kXmpNsPhotoMechanic, "Prefs", prefs))
        return;
    double rating = 0.0;
    if (!getFloat(kXmpNsXmp, "Rating", rating))
        rating = 0.0;
    QString label;
    getString(kXmpNsXmp, "Label", label);
    const QStringList parts = prefs.split(QLatin1Char(':'));
    if (parts.size() != 4)
        return;
    // Replaces the second and third of the four fields and keeps the outer two. With no label and
    // a rating of 3.5, a:1:2:b becomes a:0:4:b, as floor(3.5 + 0.5) is 4.
    const QString synced = parts.at(0) + QLatin1Char(':') + QString::number(label.isEmpty() ? 0 : colorCodeIndex(label)) + QLatin1Char(':')
        + QString::number(qint64(std::floor(rating + 0.5))) + QLatin1Char(':') + parts.at(3);
    setString(kXmpNsPhotoMechanic, "Prefs", synced);
}
