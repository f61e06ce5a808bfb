#pragma once

#include <QString>

// Builds a style table of labelled rows for the rich-text reports. Labels
// and cells are inserted as given, so they may carry markup; callers pass
// text from images or files through ksHtmlEscape first.
class KsHtmlTable
{
public:
    explicit KsHtmlTable(bool centred = false, const QString& rowClass = QString());

    void setLabelWidth(int width) { m_labelWidth = width; }
    void setValueWidth(int width) { m_valueWidth = width; }

    void beginRow(const QString& label);
    void beginRow();
    void addCell(const QString& text, bool centred = false);

    // The finished table; the builder itself stays as it is.
    QString finish() const;

private:
    QString m_rowClass;
    bool m_rowOpen = false;
    int m_valueWidth;
    int m_labelWidth;
    QString m_html;
};
