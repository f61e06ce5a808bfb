/*
 * Pins the HTML that report rows and headings produce, from the table markup down to how each
 * value type is turned into text, along with the lens and exposure-mode texts. One test spells the
 * markup out in full; the escaping and value tests mostly wrap an expected value with row() and so
 * concentrate on the value.
 */
#include "formats/metadata/KsReportRows.h"

#include <gtest/gtest.h>

namespace {

// Inserts both arguments unescaped, so expected text has to be passed in already escaped. The
// markup must stay identical to what ksReportRow() emits, down to the final newline.
QString row(const QString& value, const QString& label = QStringLiteral("L"))
{
    return QStringLiteral("<tr class=\"LogText\"><td width=\"140\" align=\"left\"><p>") + label
        + QStringLiteral(": </p></td><td align=\"left\"><p>") + value + QStringLiteral("</p></td></tr>\n");
}

// Gives "a", "b", "c" and so on, which holds up to 26 items; 0 gives an empty list.
QStringList letters(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(QString(QChar('a' + i)));
    return list;
}

} // namespace

TEST(KsReportRowsTest, ExactHtml)
{
    EXPECT_EQ(ksReportHeadingRow(QStringLiteral("EXIF")),
              QStringLiteral("<tr class=\"HeadingBackground\"><td colspan=2 align=\"left\">"
                             "<span class=\"LogTextBold\">EXIF</span></td></tr>\n"));
    EXPECT_EQ(ksReportRow(QStringLiteral("Rating"), 3),
              QStringLiteral("<tr class=\"LogText\"><td width=\"140\" align=\"left\"><p>Rating: </p></td>"
                             "<td align=\"left\"><p>3</p></td></tr>\n"));
}

// Text from files reaches a rich-text view: labels, values and titles are
// escaped.
TEST(KsReportRowsTest, EverythingIsEscaped)
{
    EXPECT_EQ(ksReportRow(QStringLiteral("L"), QStringLiteral("<b>\"x\" & y</b>")),
              row(QStringLiteral("&lt;b&gt;&quot;x&quot; &amp; y&lt;/b&gt;")));
    EXPECT_EQ(ksReportRow(QStringLiteral("<i>"), 1), row(QStringLiteral("1"), QStringLiteral("&lt;i&gt;")));
    EXPECT_TRUE(ksReportHeadingRow(QStringLiteral("<script>")).contains(QStringLiteral("&lt;script&gt;")));
    EXPECT_EQ(ksReportRow(QStringLiteral("L"), QStringList({QStringLiteral("<a>")})), row(QStringLiteral("[&lt;a&gt;]")));
    KsLangAlt alt;
    alt.append(QStringLiteral("x-default"), QStringLiteral("a&b"));
    EXPECT_EQ(ksReportRow(QStringLiteral("L"), alt), row(QStringLiteral("[x-default]a&amp;b")));
}

TEST(KsReportRowsTest, ValueForms)
{
    const QString L = QStringLiteral("L");
    KsLangAlt alt;
    alt.append(QStringLiteral("x-default"), QStringLiteral("Sunset"));
    alt.append(QStringLiteral("de"), QStringLiteral("Sonnenuntergang"));
    KsDate date;
    date.setDate(2011, 7, 4);
    date.setTime(9, 5, 7.25f);
    const QDate day(2020, 2, 3);
    // The rows are formatted while this array is initialised, so alt and date must be filled in
    // before it. Floats get one decimal, and 0.05f gives 0.1 because its binary value lies just
    // above 0.05. Milliseconds of a QDateTime appear only when not zero, padded to three digits. A
    // string list shows at most eight items: eight letters appear whole, nine end in "h,...".
    const struct {
        QString actual;
        const char* value;
    } cases[] = {
        {ksReportRow(L, -5), "-5"},
        {ksReportRow(L, 0.05f), "0.1"},
        {ksReportRow(L, 3.0f), "3.0"},
        {ksReportRow(L, QList<float>({0.05f, 2.5f})), "[0.05,2.5]"},
        {ksReportRow(L, QDateTime(day, QTime(12, 0, 0, 0))), "2020:02:03 12:00:00"},
        {ksReportRow(L, QDateTime(day, QTime(12, 0, 0, 4))), "2020:02:03 12:00:00.004"},
        {ksReportRow(L, QList<QDateTime>({QDateTime(day, QTime(1, 2, 3))})), "[2020:02:03 01:02:03]"},
        {ksReportRow(L, date), "2011-07-04 09:05:07.250"},
        {ksReportRow(L, KsDate()), "[Invalid]"},
        {ksReportRow(L, QList<KsDate>({date, KsDate()})), "[2011-07-04 09:05:07.250,[Invalid]]"},
        {ksReportRow(L, letters(3)), "[a,b,c]"},
        {ksReportRow(L, letters(8)), "[a,b,c,d,e,f,g,h]"},
        {ksReportRow(L, letters(9)), "[a,b,c,d,e,f,g,h,...]"},
        {ksReportRow(L, QStringList()), "[]"},
        {ksReportRow(L, QList<int>({1, -2})), "[1,-2]"},
        {ksReportRow(L, QList<unsigned int>({4294967295u})), "[4294967295]"},
        {ksReportRow(L, alt), "[x-default,de]Sunset"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, row(QString::fromUtf8(c.value)));
}

TEST(KsReportRowsTest, LensInfoAndExposureModes)
{
    // Equal ends of a range collapse to one number and a zero aperture is left out: 50, 50, 1.4, 0
    // reads "50 mm f/1.4", and with both apertures zero the f-part disappears.
    EXPECT_EQ(ksLensInfoText(18, 55, 3.5f, 5.6f), QStringLiteral("18-55 mm f/3.5-5.6"));
    EXPECT_EQ(ksLensInfoText(50, 50, 1.4f, 0), QStringLiteral("50 mm f/1.4"));
    EXPECT_EQ(ksLensInfoText(1.5f, 1.5f, 0, 0), QStringLiteral("1.5 mm"));
    EXPECT_EQ(ksLensInfoText(24, 70, 2.8f, 2.8f), QStringLiteral("24-70 mm f/2.8"));
    EXPECT_EQ(ksMultiExposureModeName(2), QStringLiteral("Overlay"));
    EXPECT_EQ(ksMultiExposureModeName(3), QStringLiteral("HDR"));
    // Codes without a name, on either side of the named ones, give empty text rather than the
    // number.
    EXPECT_TRUE(ksMultiExposureModeName(4).isEmpty());
    EXPECT_TRUE(ksMultiExposureModeName(-1).isEmpty());
}
