/*
 * Looks up and replaces the default text by scanning the entries in list order; the first match
 * ends the scan, so later duplicates of the default language stay untouched.
 */
#include "io/KsLangAlt.h"

QString KsLangAlt::defaultText() const
{
    for (const Entry& e : m_entries) {
        if (e.first == defaultLanguage())
            return e.second;
    }
    return m_entries.isEmpty() ? QString() : m_entries.first().second;
}

void KsLangAlt::setDefaultText(const QString& text)
{
    for (Entry& e : m_entries) {
        if (e.first == defaultLanguage()) {
            e.second = text;
            return;
        }
    }
    m_entries.prepend(Entry(defaultLanguage(), text));
}
