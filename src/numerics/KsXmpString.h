#pragma once

#include <QByteArray>
#include <QString>

#include <exempi/xmp.h>

// Owns one toolkit string for the length of a call.
class KsXmpString
{
public:
    KsXmpString() : m_string(xmp_string_new()) {}
    ~KsXmpString() { xmp_string_free(m_string); }
    KsXmpString(const KsXmpString&) = delete;
    KsXmpString& operator=(const KsXmpString&) = delete;

    XmpStringPtr get() const { return m_string; }
    const char* cstr() const { return xmp_string_cstr(m_string); }
    QByteArray bytes() const { return QByteArray(cstr(), int(xmp_string_len(m_string))); }
    QString text() const { return QString::fromUtf8(cstr(), int(xmp_string_len(m_string))); }

private:
    XmpStringPtr m_string;
};

// Owns one toolkit iterator; null when the toolkit refused to make it.
class KsXmpIterator
{
public:
    KsXmpIterator(XmpPtr xmp, const char* ns, const char* name, int options)
        : m_iterator(xmp_iterator_new(xmp, ns, name, XmpIterOptions(options))) {}
    ~KsXmpIterator() { if (m_iterator) xmp_iterator_free(m_iterator); }
    KsXmpIterator(const KsXmpIterator&) = delete;
    KsXmpIterator& operator=(const KsXmpIterator&) = delete;

    bool isValid() const { return m_iterator != nullptr; }
    // The next node: its namespace, path, value and options.
    bool next(KsXmpString& ns, KsXmpString& path, KsXmpString& value, uint32_t& options)
    {
        return m_iterator && xmp_iterator_next(m_iterator, ns.get(), path.get(), value.get(), &options);
    }

private:
    XmpIteratorPtr m_iterator;
};
