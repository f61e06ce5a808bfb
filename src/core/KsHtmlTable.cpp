#include "core/KsHtmlTable.h"

#include "core/KsDisplayScaling.h"

KsHtmlTable::KsHtmlTable(bool centred, const QString& rowClass)
    : m_rowClass(rowClass)
    , m_valueWidth(ksScaled(100))
    , m_labelWidth(ksScaled(120))
    , m_html(centred ? QStringLiteral("<table align=\"center\">\n") : QStringLiteral("<table align=\"left\">\n"))
{
}

void KsHtmlTable::beginRow()
{
    if (m_rowOpen)
        m_html += QLatin1String("</tr>");
    m_html += QStringLiteral("<tr class=\"%1\">").arg(m_rowClass);
    m_rowOpen = true;
}

void KsHtmlTable::beginRow(const QString& label)
{
    beginRow();
    m_html += QStringLiteral("<td align=\"left\" width=\"%1\"><p>").arg(m_labelWidth);
    m_html += label;
    m_html += QLatin1String("</p></td>");
}

void KsHtmlTable::addCell(const QString& text, bool centred)
{
    m_html += QStringLiteral("<td align=\"%1\" width=\"%2\"><p>")
                  .arg(centred ? QStringLiteral("center") : QStringLiteral("left"))
                  .arg(m_valueWidth);
    m_html += text;
    m_html += QLatin1String("</p></td>");
}

QString KsHtmlTable::finish() const
{
    QString result = m_html;
    if (m_rowOpen)
        result += QLatin1String("</tr>");
    result += QLatin1String("</table>");
    return result;
}
