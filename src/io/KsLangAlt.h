#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The value of an XMP language alternative: the same text in several
// languages, in the order read or added. "x-default" marks the default
// language; languages compare exactly, so "X-Default" is an ordinary one.
// Copies share the list until one of them changes.
class KsLangAlt
{
public:
    using Entry = QPair<QString, QString>; // language, text

    void clear() { m_entries.clear(); }
    const QList<Entry>& entries() const { return m_entries; }
    int count() const { return m_entries.size(); }
    const Entry& at(int index) const { return m_entries.at(index); }
    void append(const QString& language, const QString& text) { m_entries.append(Entry(language, text)); }

    // The first "x-default" text, else the first text, else a null string.
    QString defaultText() const;
    // Replaces the first "x-default" text in place, or puts a new default
    // entry in front.
    void setDefaultText(const QString& text);

    bool operator==(const KsLangAlt& o) const { return m_entries == o.m_entries; }
    bool operator!=(const KsLangAlt& o) const { return !(*this == o); }

    static QString defaultLanguage() { return QStringLiteral("x-default"); }

private:
    QList<Entry> m_entries;
};
