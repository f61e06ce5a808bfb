#include "core/KsCoreDefaults.h"
#include "core/KsDisplayScaling.h"
#include "core/KsHtmlPage.h"
#include "core/KsHtmlTable.h"

#include <gtest/gtest.h>

TEST(KsHtmlTable, BuildsRowsAndCells)
{
    ksResetDisplayScalingCache();
    KsHtmlTable table(false, QStringLiteral("data"));
    table.beginRow(QStringLiteral("Label"));
    table.addCell(QStringLiteral("Value"), true);
    EXPECT_EQ(QStringLiteral("<table align=\"left\">\n<tr class=\"data\">"
                             "<td align=\"left\" width=\"120\"><p>Label</p></td>"
                             "<td align=\"center\" width=\"100\"><p>Value</p></td></tr></table>"),
              table.finish());

    table.setLabelWidth(7);
    table.setValueWidth(9);
    table.beginRow();
    table.addCell(QStringLiteral("x"));
    EXPECT_TRUE(table.finish().endsWith(QStringLiteral(
        "</tr><tr class=\"data\"><td align=\"left\" width=\"9\"><p>x</p></td></tr></table>")));

    KsHtmlTable empty(true);
    EXPECT_EQ(QStringLiteral("<table align=\"center\">\n</table>"), empty.finish());
    EXPECT_EQ(empty.finish(), empty.finish());
}

TEST(KsHtmlTable, DefaultWidthsFollowTheScaleFactor)
{
    ksSetHighDpiScalingMode(2);
    ksResetDisplayScalingCache();
    ksSetMainWindowScreenHook([](KsMainWindowScreen& found) {
        found.screenGeometry = QRect(0, 0, 3840, 2160);
        return true;
    });
    KsHtmlTable table;
    table.beginRow(QStringLiteral("L"));
    table.addCell(QStringLiteral("V"));
    const QString html = table.finish();
    EXPECT_TRUE(html.contains(QStringLiteral("width=\"240\"><p>L"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("width=\"200\"><p>V"))) << html.toStdString();
    ksSetMainWindowScreenHook(nullptr);
    ksSetCoreDefaults(KsCoreDefaults());
    ksResetDisplayScalingCache();
}

TEST(KsHtmlPage, WrapsABody)
{
    EXPECT_EQ(QStringLiteral("<head><title>Untitled Document</title></head> <body>b %1</body>"),
              ksHtmlPage(QStringLiteral("b %1"), QString()));
    EXPECT_EQ(QStringLiteral("<head><title>Untitled Document</title>"
                             "<link href=\"s.css\" rel=\"stylesheet\" type=\"text/css\"></head> <body></body>"),
              ksHtmlPage(QString(), QStringLiteral("s.css")));
    EXPECT_EQ(QStringLiteral("a&lt;/p&gt; &amp; &quot;b&quot;"), ksHtmlEscape(QStringLiteral("a</p> & \"b\"")));
}
