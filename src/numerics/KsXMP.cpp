#include "numerics/KsXMP.h"

#include "core/KsEx.h"
#include "numerics/KsRational.h"
#include "numerics/KsXmpString.h"
#include "numerics/KsXmpToolkit.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include <locale.h>

namespace {

void throwToolkitError(const char* operation)
{
    const int code = xmp_get_error();
    throw KsEx(QStringLiteral("XMP toolkit error in %1: %2 (%3)")
                   .arg(QLatin1String(operation), QLatin1String(xmpErrorText(code)))
                   .arg(code));
}

XmpDateTime toXmpDate(const KsDate& d)
{
    XmpDateTime t{};
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    t.hour = d.hour();
    t.minute = d.minute();
    t.second = d.second();
    t.nanoSecond = int32_t(d.secondFraction() * 1e9f);
    t.tzHour = d.zoneHours();
    t.tzMinute = d.zoneMinutes();
    // A zero offset is written without a time zone.
    t.tzSign = (t.tzHour == 0 && t.tzMinute == 0) ? 0 : d.zoneSign();
    return t;
}

QByteArray rationalText(double value)
{
    const KsRational r(value);
    return QByteArray::number(r.num()) + '/' + QByteArray::number(r.den());
}

// The toolkit prints the message of every conversion it refuses on the
// standard error stream. The typed getters therefore ask it only for a
// simple property whose text it will convert: the text's own checks below
// accept what its number and Boolean conversions accept, and no more.
bool simpleText(XmpPtr xmp, const char* ns, const char* name, QByteArray& text)
{
    KsXmpString value;
    uint32_t options = 0;
    if (!xmp_get_property(xmp, ns, name, value.get(), &options) || (options & XMP_PROP_COMPOSITE_MASK))
        return false;
    text = value.bytes();
    return true;
}

bool isIntegerText(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    const char* begin = text.constData();
    char* end = nullptr;
    if (text.startsWith("0x"))
        std::strtoul(begin + 2, &end, 16);
    else
        std::strtol(begin, &end, 10);
    return end != begin && *end == '\0' && (!text.startsWith("0x") || end != begin + 2);
}

locale_t cNumericLocale()
{
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return cLocale;
}

// The toolkit formats reals with the C library, under the calling thread's
// locale: a comma-decimal locale would write "0,5". The thread runs in the
// C locale's numbers meanwhile.
class CNumericScope
{
public:
    CNumericScope() : m_previous(uselocale(cNumericLocale())) {}
    ~CNumericScope() { uselocale(m_previous); }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t m_previous;
};

// Reads a real in the C locale's form, the whole text or nothing. The
// toolkit's own reader switches the process-wide locale while it converts,
// which races with every other thread reading a real at the same time, so
// reals are parsed here with a locale of their own.
bool parseFloatText(const QByteArray& text, double& value)
{
    if (text.isEmpty())
        return false;
    const char* begin = text.constData();
    char* end = nullptr;
    errno = 0;
    const double v = strtod_l(begin, &end, cNumericLocale());
    // Only ERANGE speaks of the number: the C library may leave other
    // values behind from its own first steps on a thread.
    if (errno == ERANGE || end == begin || *end != '\0')
        return false;
    value = v;
    return true;
}

// A date in the EXIF form, "YYYY:MM:DD" and an optional time "hh:mm",
// "hh:mm:ss" or "hh:mm:ss.fraction" after a blank or "T", with an optional
// zone ("Z", "+hh", "+hhmm" or "+hh:mm"). "Z" gives a date without zone,
// as the toolkit reads a universal time.
bool exifFormDate(const QByteArray& text, KsDate& date)
{
    static const QRegularExpression form(QStringLiteral(
        "^\\s*(\\d{4}):(\\d{2}):(\\d{2})"
        "(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?\\s*(Z|([+-])(\\d{2}):?(\\d{2})?)?)?\\s*$"));
    const QRegularExpressionMatch m = form.match(QString::fromUtf8(text));
    if (!m.hasMatch())
        return false;
    auto number = [&](int group) { return m.captured(group).toInt(); };
    const int year = number(1), month = number(2), day = number(3);
    const int hour = number(4), minute = number(5), second = number(6);
    const int zoneHours = number(10), zoneMinutes = number(11);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60
        || zoneHours > 23 || zoneMinutes > 59)
        return false;
    KsDate d;
    d.setDate(year, month, day);
    if (m.capturedLength(4) > 0) {
        d.setTime(hour, minute, float(second));
        if (m.capturedLength(7) > 0)
            d.setSecondFraction(QStringLiteral("0.%1").arg(m.captured(7)).toFloat());
    }
    if (m.capturedLength(9) > 0)
        d.setZone(m.captured(9) == QLatin1String("-") ? -1 : 1, zoneHours, zoneMinutes, KsDate::ZonePresent);
    date = d;
    return true;
}

bool isBoolText(const QByteArray& text)
{
    const QByteArray t = text.toLower();
    return t == "true" || t == "t" || t == "1" || t == "false" || t == "f" || t == "0";
}

} // namespace

uint32_t xmpArrayForm(int kind)
{
    switch (kind) {
    case KsXMP::Seq: return XMP_PROP_ARRAY_IS_ORDERED;
    case KsXMP::Alt: return XMP_PROP_ARRAY_IS_ALT;
    case KsXMP::AltText: return XMP_PROP_ARRAY_IS_ALTTEXT;
    default: return XMP_PROP_VALUE_IS_ARRAY;
    }
}

// exempi's record carries no has-date, has-time and has-zone flags: a
// part is taken as present when any of its fields is not zero, so a
// universal time written "Z" reads as a date without zone.
KsDate xmpDateToKsDate(const XmpDateTime& t)
{
    KsDate d;
    if (t.year != 0 || t.month != 0 || t.day != 0)
        d.setDate(t.year, t.month, t.day);
    if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.nanoSecond != 0) {
        d.setTime(t.hour, t.minute, float(t.second));
        d.setSecondFraction(float(double(t.nanoSecond) * 1e-9));
    }
    if (t.tzSign != 0)
        d.setZone(t.tzSign, t.tzHour, t.tzMinute, KsDate::ZonePresent);
    return d;
}

KsDate currentXmpDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    XmpDateTime t{};
    t.year = now.date().year();
    t.month = now.date().month();
    t.day = now.date().day();
    t.hour = now.time().hour();
    t.minute = now.time().minute();
    t.second = now.time().second();
    t.nanoSecond = now.time().msec() * 1000000;
    t.tzSign = offset > 0 ? 1 : (offset < 0 ? -1 : 0);
    t.tzHour = qAbs(offset) / 3600;
    t.tzMinute = (qAbs(offset) % 3600) / 60;
    return xmpDateToKsDate(t);
}

KsXMP::KsXMP() : m_xmp(xmp_new_empty())
{
    if (!m_xmp)
        throwToolkitError("KsXMP::KsXMP");
}

KsXMP::~KsXMP()
{
    xmp_free(m_xmp);
}

// exempi's copy shares the toolkit's object, so the deep copy is made
// node by node into a fresh packet.
void KsXMP::assign(const KsXMP& other)
{
    if (&other == this)
        return;
    KsXMP copy;
    other.copySubtree(QByteArray(), QByteArray(), copy);
    std::swap(m_xmp, copy.m_xmp);
    m_unreadableDates.clear();
}

void KsXMP::clear()
{
    XmpPtr empty = xmp_new_empty();
    if (!empty)
        throwToolkitError("KsXMP::clear");
    xmp_free(m_xmp);
    m_xmp = empty;
    m_unreadableDates.clear();
}

// Parsed into a fresh object, so that a failure leaves an empty packet
// and never a half-read one.
void KsXMP::parse(const QByteArray& bytes)
{
    clear();
    XmpPtr parsed = xmp_new_empty();
    if (!parsed)
        throwToolkitError("KsXMP::parse");
    if (!xmp_parse(parsed, bytes.constData(), size_t(bytes.size()))) {
        const int code = xmp_get_error();
        xmp_free(parsed);
        if (code == 0)
            throw KsEx("Unspecified error while parsing XMP from buffer");
        throw KsEx(QStringLiteral("Error while parsing XMP from buffer: %1").arg(QLatin1String(xmpErrorText(code))));
    }
    xmp_free(m_xmp);
    m_xmp = parsed;
    restoreLanguageTexts(bytes);
}

namespace {

const QString kRdfNs = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString kXmlNs = QStringLiteral("http://www.w3.org/XML/1998/namespace");

bool isRdf(const QXmlStreamReader& xml, const char* name)
{
    return xml.namespaceUri() == kRdfNs && xml.name() == QLatin1String(name);
}

} // namespace

// The toolkit's parser gives the second item of a language alternative of
// two items (a default and one translation) the default's text, so the
// translation would be lost when the packet is written back. The texts of
// the alternatives that are properties of a description are read again
// from the packet itself and put back into the items of their language.
void KsXMP::restoreLanguageTexts(const QByteArray& packet)
{
    // Most packets hold no language alternative at all.
    if (!packet.contains("xml:lang"))
        return;
    QXmlStreamReader xml(packet);
    // Elements from the description down: description, property, Alt, li.
    int depth = 0;
    QByteArray ns, name;
    QList<QPair<QString, QString>> texts;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (depth == 0) {
                // The envelope (xmpmeta, RDF) down to a description.
                if (isRdf(xml, "Description"))
                    depth = 1;
            } else if (depth == 1) {
                ns = xml.namespaceUri().toUtf8();
                name = xml.name().toUtf8();
                depth = 2;
            } else if (depth == 2) {
                depth = isRdf(xml, "Alt") ? 3 : 4;
                texts.clear();
            } else if (depth == 3 && isRdf(xml, "li") && xml.attributes().hasAttribute(kXmlNs, QStringLiteral("lang"))) {
                const QString lang = xml.attributes().value(kXmlNs, QStringLiteral("lang")).toString();
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                texts.append(qMakePair(lang, text));
            } else {
                depth += 10;   // anything deeper is not looked at
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth > 10)
                depth -= 10;
            else if (depth == 3) {
                restoreLanguageTexts(ns, name, texts);
                depth = 2;
            } else if (depth == 4)
                depth = 2;
            else if (depth == 2)
                depth = 1;
            else if (depth == 1)
                depth = 0;
        }
    }
}

void KsXMP::restoreLanguageTexts(const QByteArray& ns, const QByteArray& name,
                                 const QList<QPair<QString, QString>>& texts)
{
    const int count = arrayCount(ns.constData(), name.constData());
    for (int i = 1; i <= count; ++i) {
        const QByteArray item = name + '[' + QByteArray::number(i) + ']';
        KsXmpString lang;
        KsXmpString text;
        if (!xmp_get_property(m_xmp, ns.constData(), (item + "/?xml:lang").constData(), lang.get(), nullptr)
            || !xmp_get_property(m_xmp, ns.constData(), item.constData(), text.get(), nullptr))
            continue;
        for (const QPair<QString, QString>& t : texts) {
            if (t.first.compare(lang.text(), Qt::CaseInsensitive) != 0)
                continue;
            if (t.second != text.text())
                xmp_set_property(m_xmp, ns.constData(), item.constData(), t.second.toUtf8().constData(), 0);
            break;
        }
    }
}

QByteArray KsXMP::serialize(bool withWrapper) const
{
    KsXmpString out;
    const uint32_t options = withWrapper ? 0 : XMP_SERIAL_OMITPACKETWRAPPER;
    if (!xmp_serialize_and_format(m_xmp, out.get(), options, 0, "", "", 0))
        throwToolkitError("KsXMP::serialize");
    return out.bytes();
}

bool KsXMP::hasProperty(const char* ns, const char* name) const
{
    if (xmp_has_property(m_xmp, ns, name))
        return true;
    if (xmp_get_error() != 0)
        throwToolkitError("KsXMP::hasProperty");
    return false;
}

void KsXMP::deleteProperty(const char* ns, const char* name)
{
    xmp_delete_property(m_xmp, ns, name);
}

bool KsXMP::getInt(const char* ns, const char* name, int& value) const
{
    int32_t v = 0;
    QByteArray text;
    if (!simpleText(m_xmp, ns, name, text) || !isIntegerText(text)
        || !xmp_get_property_int32(m_xmp, ns, name, &v, nullptr))
        return false;
    value = v;
    return true;
}

bool KsXMP::getFloat(const char* ns, const char* name, double& value) const
{
    QByteArray text;
    return simpleText(m_xmp, ns, name, text) && parseFloatText(text, value);
}

bool KsXMP::getBool(const char* ns, const char* name, bool& value) const
{
    bool v = false;
    QByteArray text;
    if (!simpleText(m_xmp, ns, name, text) || !isBoolText(text)
        || !xmp_get_property_bool(m_xmp, ns, name, &v, nullptr))
        return false;
    value = v;
    return true;
}

bool KsXMP::getString(const char* ns, const char* name, QString& value) const
{
    KsXmpString text;
    if (!xmp_get_property(m_xmp, ns, name, text.get(), nullptr))
        return false;
    value = text.text();
    return true;
}

KsXMP::DateText KsXMP::readDate(const char* ns, const char* name, KsDate& value, QString* text) const
{
    QByteArray bytes;
    if (!simpleText(m_xmp, ns, name, bytes))
        return DateText::Absent;
    if (exifFormDate(bytes, value))
        return DateText::Read;
    XmpDateTime t{};
    if (xmp_get_property_date(m_xmp, ns, name, &t, nullptr)) {
        value = xmpDateToKsDate(t);
        return DateText::Read;
    }
    if (text)
        *text = QString::fromUtf8(bytes);
    return DateText::Unreadable;
}

bool KsXMP::getDate(const char* ns, const char* name, KsDate& value) const
{
    KsDate date;
    QString text;
    switch (readDate(ns, name, date, &text)) {
    case DateText::Read: value = date; return true;
    case DateText::Absent: return false;
    case DateText::Unreadable: break;
    }
    KsXmpString prefix;
    const QString property = xmp_namespace_prefix(ns, prefix.get()) ? prefix.text() + QLatin1String(name)
                                                                    : QLatin1String(name);
    for (const UnreadableDate& noted : m_unreadableDates)
        if (noted.property == property)
            return false;
    m_unreadableDates.append({property, text});
    return false;
}

QList<KsXMP::UnreadableDate> KsXMP::takeUnreadableDates()
{
    QList<UnreadableDate> dates;
    std::swap(dates, m_unreadableDates);
    return dates;
}

bool KsXMP::holdsUnreadableDate(const char* ns, const char* name) const
{
    KsDate date;
    return readDate(ns, name, date, nullptr) == DateText::Unreadable;
}

bool KsXMP::getRational(const char* ns, const char* name, double& value) const
{
    KsXmpString text;
    if (!xmp_get_property(m_xmp, ns, name, text.get(), nullptr))
        return false;
    long num = 0;
    long den = 0;
    if (std::sscanf(text.cstr(), "%ld/%ld", &num, &den) != 2)
        return false;
    if (num < INT_MIN || num > INT_MAX || den < INT_MIN || den > INT_MAX)
        return false;
    if (num == 0)
        value = 0.0;
    else if (den == 0)
        value = std::numeric_limits<double>::infinity();
    else
        value = double(float(num) / float(den));
    return true;
}

bool KsXMP::getLangAlt(const char* ns, const char* name, KsLangAlt& value) const
{
    value.clear();
    if (!xmp_has_property(m_xmp, ns, name))
        return false;
    const int count = arrayCount(ns, name);
    if (count < 0)
        return false;
    for (int i = 1; i <= count; ++i) {
        const QByteArray item = QByteArray(name) + '[' + QByteArray::number(i) + ']';
        KsXmpString lang;
        KsXmpString text;
        const bool hasLang = xmp_get_property(m_xmp, ns, (item + "/?xml:lang").constData(), lang.get(), nullptr);
        if (xmp_get_property(m_xmp, ns, item.constData(), text.get(), nullptr))
            value.append(hasLang ? lang.text() : QString(), text.text());
    }
    return true;
}

void KsXMP::setInt(const char* ns, const char* name, int value)
{
    xmp_set_property_int32(m_xmp, ns, name, value, 0);
}

void KsXMP::setFloat(const char* ns, const char* name, double value)
{
    const CNumericScope cNumbers;
    xmp_set_property_float(m_xmp, ns, name, value, 0);
}

void KsXMP::setBool(const char* ns, const char* name, bool value)
{
    xmp_set_property_bool(m_xmp, ns, name, value, 0);
}

void KsXMP::setString(const char* ns, const char* name, const QString& value)
{
    xmp_set_property(m_xmp, ns, name, value.toUtf8().constData(), 0);
}

void KsXMP::setDate(const char* ns, const char* name, const KsDate& value)
{
    const XmpDateTime t = toXmpDate(value);
    xmp_set_property_date(m_xmp, ns, name, &t, 0);
}

void KsXMP::setRational(const char* ns, const char* name, double value)
{
    xmp_set_property(m_xmp, ns, name, rationalText(value).constData(), 0);
}

// The items are written one by one, each given its language before its
// text. The toolkit's localized-text setter is not used: it rewrites the
// items that equal the old default (or the lone default when a second
// language comes), so a German text written before the default, or a
// default written before the German text, would be lost. For the same
// reason the default item (the last "x-default" entry) is written first.
void KsXMP::setLangAlt(const char* ns, const char* name, const KsLangAlt& value)
{
    deleteProperty(ns, name);
    QList<KsLangAlt::Entry> order;
    const KsLangAlt::Entry* lastDefault = nullptr;
    for (const KsLangAlt::Entry& e : value.entries()) {
        if (e.first == KsLangAlt::defaultLanguage())
            lastDefault = &e;
        else
            order.append(e);
    }
    if (lastDefault)
        order.prepend(*lastDefault);
    // Each item is appended with its text to a plain alternative and then
    // given its language: the toolkit's alt-text rules would copy the
    // default text over the other languages, and refuse an item without a
    // language. The packet holds the same language alternative.
    for (int i = 0; i < order.size(); ++i) {
        const QByteArray item = QByteArray(name) + '[' + QByteArray::number(i + 1) + ']';
        if (!appendItem(ns, name, Alt, order.at(i).second.toUtf8())
            || !xmp_set_property(m_xmp, ns, (item + "/?xml:lang").constData(), order.at(i).first.toUtf8().constData(), 0))
            return;
    }
}

// Number of items of an array property; -1 when it is absent or no array.
int KsXMP::arrayCount(const char* ns, const char* name) const
{
    KsXmpString text;
    uint32_t options = 0;
    if (!xmp_get_property(m_xmp, ns, name, text.get(), &options) || !XMP_IS_PROP_ARRAY(options))
        return -1;
    int count = 0;
    while (xmp_has_property(m_xmp, ns, (QByteArray(name) + '[' + QByteArray::number(count + 1) + ']').constData()))
        ++count;
    return count;
}

bool KsXMP::appendItem(const char* ns, const char* name, int kind, const QByteArray& text)
{
    return xmp_append_array_item(m_xmp, ns, name, xmpArrayForm(kind), text.constData(), 0);
}
