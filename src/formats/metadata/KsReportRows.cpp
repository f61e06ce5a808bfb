/*
 * Builds the table rows of the report as HTML text. The overloads for numbers, dates, lists and
 * language alternatives only turn their value into text and hand it to the text overload, which is
 * the one that writes the two cells and escapes them. A new overload should end there too. The
 * last two functions return plain text that is not escaped.
 */
#include "formats/metadata/KsReportRows.h"

#include "core/KsDisplayScaling.h"
#include "core/KsHtmlPage.h"

namespace {

// "[a,b,c]", cut after eight elements with "...".
QString listForm(const QStringList& texts)
{
    // The comma is left out only after the last element of the whole list, so nine numbers read
    // "[1,2,3,4,5,6,7,8,...]" while eight end without a comma. An empty list gives "[]".
    const int n = texts.size();
    QString out = QStringLiteral("[");
    for (int i = 0; i < qMin(n, 8); ++i) {
        out += texts.at(i);
        if (i != n - 1)
            out += QLatin1Char(',');
    }
    if (n > 8)
        out += QStringLiteral("...");
    return out + QLatin1Char(']');
}

// Milliseconds appear only when they are not zero. An invalid date gives an empty text, as Qt's
// toString does.
QString dateTimeText(const QDateTime& t)
{
    return t.toString(t.time().msec() == 0 ? QStringLiteral("yyyy:MM:dd hh:mm:ss")
                                           : QStringLiteral("yyyy:MM:dd hh:mm:ss.zzz"));
}

// Takes a lambda or a plain function as the converter. Every element is converted, also those that
// listForm then cuts off.
template <typename T, typename F>
QString rowOfList(const QString& label, const QList<T>& values, F text)
{
    QStringList texts;
    for (const T& v : values)
        texts.append(text(v));
    return ksReportRow(label, listForm(texts));
}

} // namespace

QString ksReportHeadingRow(const QString& title)
{
    return QStringLiteral("<tr class=\"HeadingBackground\"><td colspan=2 align=\"left\">")
        + QStringLiteral("<span class=\"LogTextBold\">%1</span>").arg(ksHtmlEscape(title))
        + QStringLiteral("</td></tr>\n");
}

QString ksReportRow(const QString& label, const QString& value)
{
    // Each arg() applies only to the literal before it. The label and value are joined with +
    // afterwards, so a "%1" inside them is kept as text and not taken for a place marker.
    return QStringLiteral("<tr class=\"LogText\">")
        + QStringLiteral("<td width=\"%1\" align=\"left\"><p>").arg(ksScaled(140))
        + ksHtmlEscape(label) + QStringLiteral(": ") + QStringLiteral("</p></td>")
        + QStringLiteral("<td align=\"left\"><p>") + ksHtmlEscape(value) + QStringLiteral("</p></td></tr>\n");
}

QString ksReportRow(const QString& label, int value)
{
    return ksReportRow(label, QString::number(value));
}

QString ksReportRow(const QString& label, float value)
{
    // One fixed decimal: 8 is shown as "8.0".
    return ksReportRow(label, QString::number(double(value), 'f', 1));
}

QString ksReportRow(const QString& label, const QDateTime& value)
{
    return ksReportRow(label, dateTimeText(value));
}

QString ksReportRow(const QString& label, const KsDate& value)
{
    return ksReportRow(label, value.toString(QLatin1Char(' ')));
}

QString ksReportRow(const QString& label, const QStringList& values)
{
    return ksReportRow(label, listForm(values));
}

QString ksReportRow(const QString& label, const QList<int>& values)
{
    return rowOfList(label, values, [](int v) { return QString::number(v); });
}

QString ksReportRow(const QString& label, const QList<unsigned int>& values)
{
    return rowOfList(label, values, [](unsigned int v) { return QString::number(v); });
}

QString ksReportRow(const QString& label, const QList<float>& values)
{
    // Up to six significant digits without trailing zeros, unlike the single float: 50 stays "50"
    // and a third reads "0.333333".
    return rowOfList(label, values, [](float v) { return QString::number(double(v), 'g', 6); });
}

QString ksReportRow(const QString& label, const QList<QDateTime>& values)
{
    return rowOfList(label, values, dateTimeText);
}

QString ksReportRow(const QString& label, const QList<KsDate>& values)
{
    return rowOfList(label, values, [](const KsDate& d) { return d.toString(QLatin1Char(' ')); });
}

// Lists the languages of all entries, uncut, and puts the default text straight after the bracket,
// as in "[x-default,en]Title".
QString ksReportRow(const QString& label, const KsLangAlt& value)
{
    QStringList languages;
    for (const KsLangAlt::Entry& e : value.entries())
        languages.append(e.first);
    return ksReportRow(label, QLatin1Char('[') + languages.join(QLatin1Char(',')) + QLatin1Char(']') + value.defaultText());
}

QString ksLensInfoText(float f1, float f2, float a1, float a2)
{
    // The short end decides for both focal lengths: 1.5 to 3 reads "1.5-3.0 mm", while 18 to 55
    // has no decimals.
    const int decimals = f1 < 2.0f ? 1 : 0;
    QString text = QString::number(double(f1), 'f', decimals);
    if (!(f2 == f1))
        text += QStringLiteral("-%1").arg(QString::number(double(f2), 'f', decimals));
    text += QStringLiteral(" mm");
    // A zoom needs both F-numbers, since one alone would not say which end it belongs to. For a
    // fixed focal length the first is enough: 50, 50, 1.8, 0 gives "50 mm f/1.8".
    if (a1 > 0.0f && (a2 > 0.0f || f2 == f1))
        text += QStringLiteral(" f/%1").arg(QString::number(double(a1), 'f', 1));
    // Equal F-numbers are shown once, so 70, 200, 2.8, 2.8 ends in "f/2.8".
    if (a2 > 0.0f && a2 != a1)
        text += QStringLiteral("-%1").arg(QString::number(double(a2), 'f', 1));
    return text;
}

QString ksMultiExposureModeName(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("Off");
    case 1: return QStringLiteral("On");
    case 2: return QStringLiteral("Overlay");
    case 3: return QStringLiteral("HDR");
    default: return QString();
    }
}
