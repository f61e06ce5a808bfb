#include "core/KsHtmlPage.h"
#include "core/KsMessageLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

QString fileText(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every line of the text is one whole record.
void expectWellFormed(const QString& text)
{
    static const QRegularExpression record(QStringLiteral("^<(info|warn|error)>[^<>]*</\\1>$"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_TRUE(text.isEmpty() || text.endsWith(QLatin1Char('\n')));
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(record.match(lines.at(i)).hasMatch()) << "line " << i << ": " << lines.at(i).left(80).toStdString();
}

} // namespace

TEST(KsMessageLog, RecordsFlagsAndSignals)
{
    KsMessageLog log;
    QStringList warnings;
    QObject::connect(&log, &KsMessageLog::haveWarning, [&](const QString& msg) { warnings << msg; });
    log.logWarning(QStringLiteral("w"));
    EXPECT_EQ(QStringLiteral("<warn>w</warn>\n"), log.text());
    EXPECT_EQ(QStringList{QStringLiteral("w")}, warnings);
    EXPECT_TRUE(log.warningsLogged());
    EXPECT_FALSE(log.infoLogged());
    EXPECT_FALSE(log.errorsLogged());

    log.logInfo(QStringLiteral("i"));
    log.logError(QStringLiteral("e"));
    EXPECT_TRUE(log.infoLogged() && log.errorsLogged());
    log.resetLogFlags();
    EXPECT_FALSE(log.infoLogged() || log.warningsLogged() || log.errorsLogged());
    EXPECT_EQ(QStringLiteral("<warn>w</warn>\n<info>i</info>\n<error>e</error>\n"), log.text());
    log.clearLog();
    EXPECT_TRUE(log.text().isEmpty());
}

TEST(KsMessageLog, OutsideTextCannotEndItsRecordOrBecomeMarkup)
{
    KsMessageLog log;
    log.logInfo(QStringLiteral("a</info><b>x</b> & \"q\""));
    EXPECT_EQ(QStringLiteral("<info>a&lt;/info&gt;&lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot;</info>\n"), log.text());
    const QString html = log.logHtml();
    EXPECT_EQ(1, html.count(QStringLiteral("<p class=\"LogText\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("a&lt;/info&gt;&lt;b&gt;x&lt;/b&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
}

TEST(KsMessageLog, HtmlPage)
{
    KsMessageLog log;
    EXPECT_EQ(ksHtmlPage(QString(), QStringLiteral("message_log.css")), log.logHtml());

    log.logInfo(QStringLiteral("two\nlines"));
    log.logWarning(QStringLiteral("careful"));
    log.logError(QStringLiteral("broken"));
    const QString body = QStringLiteral(
        "<p class=\"LogText\">two\nlines</p>\n\n"
        "<br><table class=\"LogHeadingBackground\" width=\"100%\">\n"
        "<tr><td width=\"100%\" align=\"center\"><span class=\"LogWarningTag\">Warning</span></td></tr>\n"
        "<tr><td><p class=\"LogText\">careful</p></td></tr>\n</table><br>\n\n"
        "<table class=\"LogHeadingBackground\" width=\"100%\">\n"
        "<tr><td width=\"100%\" align=\"center\"><span class=\"LogErrorTag\">Error</span></td></tr>\n"
        "<tr><td><p class=\"LogText\">broken</p></td></tr>\n</table><br>\n\n<br>");
    EXPECT_EQ(ksHtmlPage(body, QStringLiteral("message_log.css")), log.logHtml());
}

TEST(KsMessageLog, CutPrefersInformationPastTheMiddle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.html"));
    KsMessageLog log;
    ASSERT_TRUE(log.attachLogFile(path));
    log.logInfo(QString(49996, QLatin1Char('a')));  // ends at 50010
    log.logWarning(QString(16, QLatin1Char('w'))); // 50010 to 50040
    EXPECT_EQ(50040, log.text().size());
    const QString last(50000, QLatin1Char('c'));
    log.logInfo(last);
    EXPECT_EQ(QStringLiteral("<info>") + last + QStringLiteral("</info>\n"), log.text());
    EXPECT_EQ(log.text(), fileText(path));

    // Later records are appended to the rewritten file.
    log.logError(QStringLiteral("e"));
    EXPECT_EQ(log.text(), fileText(path));
}

TEST(KsMessageLog, CutNeverSplitsARecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.html"));
    KsMessageLog log;
    ASSERT_TRUE(log.attachLogFile(path));
    // A long warning whose text holds tags past character 50000, then
    // records that take the log past the limit.
    QString tricky(60000, QLatin1Char('x'));
    tricky.replace(55000, 14, QStringLiteral("\n<info>inner\n"));
    log.logWarning(tricky);
    log.logWarning(QString(30000, QLatin1Char('y')));
    log.logError(QString(20000, QLatin1Char('z')));
    const QString text = log.text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<warn>yyy"))) << text.left(20).toStdString();
    expectWellFormed(text);
    EXPECT_EQ(text, fileText(path));
}

TEST(KsMessageLog, WithoutAFileTheTextIsNeverCut)
{
    KsMessageLog log;
    for (int i = 0; i < 3; ++i)
        log.logInfo(QString(40000, QLatin1Char('a')));
    EXPECT_EQ(3 * 40014, log.text().size());
}

TEST(KsMessageLog, FileContinuesAcrossRuns)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.html"));
    writeFile(path, "<info>old</info>\n");
    KsMessageLog log;
    log.logInfo(QStringLiteral("new"));
    ASSERT_TRUE(log.attachLogFile(path));
    EXPECT_EQ(QStringLiteral("<info>old</info>\n<info>new</info>\n"), log.text());
    EXPECT_EQ(log.text(), fileText(path));
    log.logInfo(QStringLiteral("more"));
    EXPECT_EQ(log.text(), fileText(path));

    // A file cut off inside a record does not swallow the next one.
    const QString torn = dir.filePath(QStringLiteral("torn.html"));
    writeFile(torn, "<info>half");
    KsMessageLog second;
    ASSERT_TRUE(second.attachLogFile(torn));
    second.logInfo(QStringLiteral("next"));
    EXPECT_TRUE(second.logHtml().contains(QStringLiteral("<p class=\"LogText\">next</p>")));
    EXPECT_EQ(second.text(), fileText(torn));

    second.clearLog();
    EXPECT_TRUE(fileText(torn).isEmpty());
    second.logInfo(QStringLiteral("after clear"));
    EXPECT_EQ(QStringLiteral("<info>after clear</info>\n"), fileText(torn));

    KsMessageLog third;
    EXPECT_FALSE(third.attachLogFile(dir.filePath(QStringLiteral("missing/folder/log.html"))));
    third.logInfo(QStringLiteral("kept in memory"));
    EXPECT_EQ(QStringLiteral("<info>kept in memory</info>\n"), third.text());
}

TEST(KsMessageLog, RecordsFromManyThreadsStayWhole)
{
    KsMessageLog log;
    const int threads = 8;
    const int perThread = 400;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&log, t] {
            for (int n = 0; n < perThread; ++n) {
                const QString msg = QStringLiteral("t%1 n%2 <&>").arg(t).arg(n);
                switch (n % 3) {
                case 0: log.logInfo(msg); break;
                case 1: log.logWarning(msg); break;
                default: log.logError(msg); break;
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    const QString text = log.text();
    expectWellFormed(text);
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(threads * perThread, lines.size());
    QSet<QString> seen;
    for (const QString& line : lines)
        seen.insert(line);
    for (int t = 0; t < threads; ++t) {
        for (int n = 0; n < perThread; ++n) {
            const char* tag = n % 3 == 0 ? "info" : n % 3 == 1 ? "warn" : "error";
            const QString record = QStringLiteral("<%1>t%2 n%3 &lt;&amp;&gt;</%1>").arg(QLatin1String(tag)).arg(t).arg(n);
            EXPECT_TRUE(seen.contains(record)) << record.toStdString();
        }
    }
}

TEST(KsMessageLog, QtMessagesLandInTheLog)
{
    KsMessageLog* log = KsMessageLog::instance();
    KsMessageLog::clear();
    qWarning("disk %s", "slow");
    qDebug("hello");
    qCritical("bad <thing>");
    qWarning("qaccessiblewidget::rect: this implementation does not support subelements! (more)");
    EXPECT_EQ(QStringLiteral("<warn>disk slow</warn>\n<info>hello</info>\n<error>bad &lt;thing&gt;</error>\n"),
              log->text());
    EXPECT_TRUE(KsMessageLog::hasWarnings());

    KsMessageLog::clear();
    qWarning("QAccessibleWidget::rect: This implementation does not support subelements! x");
    EXPECT_TRUE(log->text().isEmpty());
    EXPECT_FALSE(KsMessageLog::hasWarnings());
}
