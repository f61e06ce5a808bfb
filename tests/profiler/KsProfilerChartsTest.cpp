/*
 * Drives the chart list of KsProfilerDialog through loading, downloading, installing from disk and
 * removing, using real files and a local HTTP server. The tests write chart files, call the
 * dialog's own methods, then compare the combo rows, the files on disk, the recorded message boxes
 * and the chart handed to the tool. Modal boxes are answered by a callback in the fixture, so a
 * test sets its answers before the call that opens them. The chart folder and the rename hook are
 * process-wide state, set for a test and put back in TearDown.
 */
#include "ProfilerTestApp.h"

#include "../core/HttpTestServer.h"

#include "io/KsFileUtils.h"
#include "processing/profiles/KsColorChart.h"
#include "profiler/KsProfilerDialog.h"
#include "profiler/KsProfilerTool.h"
#include "widgets/KsButtonControl.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <cstdio>

namespace {

// The chart side of the profiler dialog over a chart folder of the test's
// own; every box is recorded and answered, Yes unless the test says.
class ProfilerCharts : public ProfilerFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first and the folder is set before the dialog is built, so the
        // dialog never exists without the test's folder in place.
        ProfilerFixture::SetUp();
        KsProfilerDialog::setChartDirectory(chartDir());
        dialog = std::make_unique<KsProfilerDialog>();
    }
    void TearDown() override
    {
        // The dialog goes while its folder setting still holds. The null rename hook matters for
        // the install test, which sets the hook and does not clear it itself.
        dialog.reset();
        KsProfilerDialog::setChartDirectory(QString());
        ksSetSafeReplaceRename(nullptr);
        ProfilerFixture::TearDown();
    }

    QString chartDir() const { return path(QStringLiteral("charts")); }
    QString chartFile(const QString& name) const { return QDir(chartDir()).filePath(name); }
    void writeChart(const QString& file, const QString& text) const
    {
        // Creates the parent folders too, so a test can write into a folder that does not exist
        // yet. The ASSERT below returns from this helper only; the calling test carries on after a
        // failure.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    // Row i stands for dialog->chart(i); the tests rely on that pairing when they compare rows and
    // charts by index.
    QStringList comboRows() const
    {
        QStringList rows;
        for (int i = 0; i < dialog->chartControl()->count(); ++i)
            rows << dialog->chartControl()->comboBox()->itemText(i);
        return rows;
    }
    // Hidden files are listed as well, so a working file left behind by an install would show up
    // in an exact comparison. Folders are not listed.
    QStringList installed() const
    {
        return QDir(chartDir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Records each box; the question of the source gets sourceAnswer, the
    // others answer; the file chooser takes the files in choose.
    ModalAnswerScope answers{[this](QDialog* d) {
        // A file chooser returns here before anything is recorded, so it does not count towards
        // the sizes and indexes the tests check in boxes.
        if (auto* chooser = qobject_cast<QFileDialog*>(d))
            return choosePaths(chooser, choose);
        QString text = boxText(d);
        // Drops one enclosing pair of tags: 3 characters in front and 4 behind, 7 in all.
        // "<p>Hi</p>" has 9 characters, so mid(3, 2) gives "Hi".
        if (text.startsWith(QLatin1String("<p>")) && text.endsWith(QLatin1String("</p>")))
            text = text.mid(3, text.size() - 7);
        boxes << text;
        // Compared after the stripping, so it matches a text that still has its opening tag. A
        // text wrapped in a single pair has lost it by now and gets answer instead.
        if (text.startsWith(QStringLiteral("<p>Choose 'Internet'")))
            return finish(d, sourceAnswer);
        return finish(d, answer);
    }};
    QStringList boxes;
    QStringList choose;
    int sourceAnswer = KsDialog::Yes;
    // Read again at each box, because the callback captures this and not the values. A test can
    // therefore change it between two calls, as the removal test does.
    int answer = KsDialog::Yes;
    std::unique_ptr<KsProfilerDialog> dialog;
};

// At namespace scope because the rename hook is a plain function and can capture nothing. Null
// lets every rename through.
const char* failingRenameTarget = nullptr;

// Matches on the end of the target path. With "/keep.chartdef" the leading slash makes it the
// whole file name, so a target ending in "/upkeep.chartdef" would still be renamed. True means
// success, whereas std::rename reports success as 0.
bool renameFailingFor(const QString& from, const QString& to)
{
    if (failingRenameTarget && to.endsWith(QLatin1String(failingRenameTarget)))
        return false;
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

TEST_F(ProfilerCharts, LoadingListsEveryParsableChartAndReportsEachBrokenFileOnce)
{
    // Two files share the chart name Alpha, and both must be listed. A.chartdef is expected at
    // index 0 although b.chartdef is written first.
    writeChart(chartFile(QStringLiteral("b.chartdef")), gridChartText(QStringLiteral("Alpha")));
    writeChart(chartFile(QStringLiteral("A.chartdef")), gridChartText(QStringLiteral("Alpha")));
    writeChart(chartFile(QStringLiteral("c.chartdef")), QStringLiteral("chartname: Broken\n"));
    writeChart(chartFile(QStringLiteral("d.chartdef")), gridChartText(QStringLiteral("Delta")));
    // Must give neither a row nor a box; the single box expected below belongs to c.chartdef.
    writeChart(chartFile(QStringLiteral("notes.txt")), QStringLiteral("not a chart"));
    dialog->loadCharts();
    dialog->updateControlStates();
    EXPECT_EQ((QStringList{QStringLiteral("Alpha"), QStringLiteral("Alpha"), QStringLiteral("Delta")}), comboRows());
    ASSERT_EQ(1, boxes.size());
    EXPECT_TRUE(boxes[0].startsWith(
        QStringLiteral("Unable to load chart definition file '%1': ").arg(chartFile(QStringLiteral("c.chartdef")))))
        << boxes[0].toStdString();
    EXPECT_EQ(QFileInfo(chartFile(QStringLiteral("A.chartdef"))).absoluteFilePath(), dialog->chart(0)->filePath());
    EXPECT_EQ(dialog->chart(0), dialog->tool()->chart());
    EXPECT_TRUE(dialog->rotateControl()->isEnabled());
    // Selecting a row must by itself pass the chart to the tool; updateControlStates is not called
    // again here.
    dialog->chartControl()->setCurrentIndex(2);
    EXPECT_EQ(dialog->chart(2), dialog->tool()->chart());

    // A folder that is missing, or holds no chart, gives an empty list.
    for (const QString& folder : {path(QStringLiteral("missing")), path(QStringLiteral("empty"))}) {
        // Runs on both passes, which is harmless since mkpath succeeds on an existing folder. The
        // "missing" folder is never created.
        QDir().mkpath(path(QStringLiteral("empty")));
        KsProfilerDialog::setChartDirectory(folder);
        dialog->loadCharts();
        dialog->updateControlStates();
        EXPECT_EQ(0, dialog->chartControl()->count());
        EXPECT_EQ(nullptr, dialog->tool()->chart());
        EXPECT_FALSE(dialog->rotateControl()->isEnabled());
    }
    // Still the one box from the first load: a missing or empty folder is not reported as an
    // error.
    EXPECT_EQ(1, boxes.size());
}

TEST_F(ProfilerCharts, DownloadInstallsTheListedChartsAndNeverABadOneOverAGoodOne)
{
    HttpTestServer server;
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    QSettings().setValue(KsProfilerDialog::chartHostKey(), host);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/chartdefs/";
    server.setPage("/chartdefs/one.chartdef", gridChartText(QStringLiteral("One")).toStdString());
    server.setPage("/chartdefs/two.chartdef", gridChartText(QStringLiteral("Two")).toStdString());
    // Has a name but no spectrum data, so it downloads well and then fails to parse, which gives
    // the last box checked below.
    server.setPage("/chartdefs/keep.chartdef", "chartname: Damaged\n");
    server.setPage("/chartdefs/list.txt", base + "one.chartdef\n\n" + base + "\n" + base + "..\n" + base + ".\n" +
                                              base + "gone.chartdef\n" + base + "keep.chartdef\n" + base +
                                              "two.chartdef\n");
    writeChart(chartFile(QStringLiteral("keep.chartdef")), gridChartText(QStringLiteral("Keep")));
    // Taken before the download, so the later comparison covers the file's content and not just
    // its presence.
    const QByteArray kept = contentHash(chartFile(QStringLiteral("keep.chartdef")));
    dialog->loadCharts();
    // Makes the indexes below count from addChart.
    boxes.clear();

    dialog->addChart();
    EXPECT_EQ((QStringList{QStringLiteral("keep.chartdef"), QStringLiteral("one.chartdef"),
                           QStringLiteral("two.chartdef")}),
              installed());
    EXPECT_EQ(kept, contentHash(chartFile(QStringLiteral("keep.chartdef"))));
    EXPECT_EQ((QStringList{QStringLiteral("Keep"), QStringLiteral("One"), QStringLiteral("Two")}), comboRows());
    const QString b = QString::fromStdString(base);
    // One box asks for the source. The list then gives six: three addresses without a usable file
    // name, the page that is not served, the overwrite question for keep.chartdef and its parse
    // error. The blank line and the two good charts give none.
    ASSERT_EQ(7, boxes.size()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QStringLiteral("Download failed for '%1'").arg(b), boxes[1]);
    EXPECT_EQ(QStringLiteral("Download failed for '%1..'").arg(b), boxes[2]);
    EXPECT_EQ(QStringLiteral("Download failed for '%1.'").arg(b), boxes[3]);
    EXPECT_TRUE(boxes[4].contains(QStringLiteral("gone.chartdef"))) << boxes[4].toStdString();
    EXPECT_EQ(QStringLiteral("A chart file named 'keep.chartdef' has already been installed.  Overwrite?"), boxes[5]);
    EXPECT_EQ(QStringLiteral("Unable to load chart definition file 'keep.chartdef': Spectrum range and interval not "
                             "specified"),
              boxes[6]);
    EXPECT_EQ(dialog->chart(0), dialog->tool()->chart());
}

// Each non-empty line of a chart list is an address; its file name is the
// last part of the decoded path, or none where that would not name a file
// in the chart folder.
TEST(ProfilerChartList, NamesStayInTheChartFolder)
{
    const QString base = QStringLiteral("http://charts.example/chartdefs/");
    // Seven lines are not empty, and only the first yields a name. "%2E%2E" decodes to ".." and
    // "%3A" to a colon, so a check on the undecoded text would miss both; "%0D" decodes to a
    // carriage return.
    const QList<KsProfilerDialog::ChartListEntry> entries = KsProfilerDialog::parseChartList(
        base + "one.chartdef\n\n" + base + "\n" + base + "..\n" + base + "%2E%2E\n" + base + "%3Aone.chartdef\n:\n" +
        base + "x%0D.chartdef");
    // A refused line keeps its entry with an empty name and is not dropped, so its address is
    // still there to be reported.
    const QStringList names = {QStringLiteral("one.chartdef"), QString(), QString(), QString(), QString(), QString(),
                               QString()};
    // Must stop the test on a mismatch, because the loop indexes names by the size of entries.
    ASSERT_EQ(names.size(), entries.size());
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ(names[i], entries[i].name) << entries[i].url.toStdString();
    EXPECT_EQ(base + "one.chartdef", entries[0].url);
}

TEST_F(ProfilerCharts, DecliningToOverwriteKeepsTheInstalledChartAndGoesOn)
{
    HttpTestServer server;
    QSettings().setValue(KsProfilerDialog::chartHostKey(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/chartdefs/";
    server.setPage("/chartdefs/keep.chartdef", gridChartText(QStringLiteral("Newer")).toStdString());
    server.setPage("/chartdefs/one.chartdef", gridChartText(QStringLiteral("One")).toStdString());
    // The last line has no newline at its end and must still count as an entry.
    server.setPage("/chartdefs/list.txt", base + "keep.chartdef\n" + base + "one.chartdef");
    writeChart(chartFile(QStringLiteral("keep.chartdef")), gridChartText(QStringLiteral("Keep")));
    // Applies to the overwrite question; the source question has its own answer and stays at Yes,
    // so the download goes ahead.
    answer = KsDialog::No;
    // No loadCharts came before, so the Keep row shows that addChart reads the folder itself.
    dialog->addChart();
    EXPECT_EQ((QStringList{QStringLiteral("Keep"), QStringLiteral("One")}), comboRows());
}

TEST_F(ProfilerCharts, FailedListDownloadsShowTheirMessageAndKeepTheShownChart)
{
    writeChart(path(QStringLiteral("other/keep.chartdef")), gridChartText(QStringLiteral("Keep")));
    KsProfilerDialog::setChartDirectory(path(QStringLiteral("other")));
    dialog->loadCharts();
    dialog->addChart();
    ASSERT_EQ(2, boxes.size());
    // No host has been set in this test so far, and the message has to name the settings key that
    // holds it.
    EXPECT_TRUE(boxes[1].contains(KsProfilerDialog::chartHostKey())) << boxes[1].toStdString();
    EXPECT_EQ(dialog->chart(0), dialog->tool()->chart());
    KsProfilerDialog::setChartDirectory(chartDir());
    dialog->loadCharts();

    // Serves no pages, so the host is reachable but the request for list.txt fails.
    HttpTestServer server;
    QSettings().setValue(KsProfilerDialog::chartHostKey(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    boxes.clear();
    dialog->addChart();
    ASSERT_EQ(2, boxes.size());
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("list.txt"))) << boxes[1].toStdString();
    // A failed list download must not create the chart folder as a side effect.
    EXPECT_FALSE(QDir(chartDir()).exists());
}

TEST_F(ProfilerCharts, InstallingFromDiskReplacesOnlyWhatCopiedWhole)
{
    writeChart(chartFile(QStringLiteral("keep.chartdef")), gridChartText(QStringLiteral("Keep")));
    writeChart(chartFile(QStringLiteral("old.chartdef")), gridChartText(QStringLiteral("Old")));
    const QByteArray kept = contentHash(chartFile(QStringLiteral("keep.chartdef")));
    const QString source = path(QStringLiteral("source"));
    writeChart(source + QStringLiteral("/keep.chartdef"), gridChartText(QStringLiteral("Replacement")));
    writeChart(source + QStringLiteral("/old.chartdef"), gridChartText(QStringLiteral("New")));
    writeChart(source + QStringLiteral("/fresh.chartdef"), gridChartText(QStringLiteral("Fresh")));
    writeChart(source + QStringLiteral("/bad.chartdef"), QStringLiteral("chartname: Bad\n"));
    choose = QStringList{source + QStringLiteral("/keep.chartdef"), source + QStringLiteral("/old.chartdef"),
              source + QStringLiteral("/fresh.chartdef"), source + QStringLiteral("/bad.chartdef")};
    // The replacement for keep.chartdef is a valid chart, so the rename is the only step that
    // fails for it.
    failingRenameTarget = "/keep.chartdef";
    ksSetSafeReplaceRename(&renameFailingFor);
    // No leads to the file chooser, which takes the paths in choose; overwrite questions still get
    // Yes.
    sourceAnswer = KsDialog::No;
    dialog->addChart();
    failingRenameTarget = nullptr;

    EXPECT_EQ(kept, contentHash(chartFile(QStringLiteral("keep.chartdef"))));
    EXPECT_EQ((QStringList{QStringLiteral("Fresh"), QStringLiteral("Keep"), QStringLiteral("New")}), comboRows());
    // The exact list also shows that bad.chartdef was not installed and that the failed rename
    // left no extra file.
    EXPECT_EQ((QStringList{QStringLiteral("fresh.chartdef"), QStringLiteral("keep.chartdef"),
                           QStringLiteral("old.chartdef")}),
              installed());
    const QString failure =
        QStringLiteral("Failed to copy one or more charts to '%1'.  Check permissions and disk space.").arg(chartDir());
    // Counts this one message only, since other boxes are recorded during the same call.
    EXPECT_EQ(1, boxes.count(failure)) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialog->chart(0), dialog->tool()->chart());
}

TEST_F(ProfilerCharts, RemovingDeletesTheFileOrKeepsTheChartWhenItCannot)
{
    writeChart(chartFile(QStringLiteral("a.chartdef")), gridChartText(QStringLiteral("A")));
    writeChart(chartFile(QStringLiteral("b.chartdef")), gridChartText(QStringLiteral("B")));
    dialog->loadCharts();
    dialog->chartControl()->setCurrentIndex(1);
    answer = KsDialog::No;
    dialog->removeChart();
    EXPECT_EQ(2, dialog->chartCount());
    EXPECT_EQ(QStringLiteral("Are you sure you want to delete the chart definition file 'B'"), boxes.last());

    // A file that cannot be removed leaves its chart listed.
    answer = KsDialog::Yes;
    dialog->chartControl()->setCurrentIndex(0);
    // Puts a non-empty folder where the file was, so deleting that path fails without any change
    // to permissions.
    QFile::remove(chartFile(QStringLiteral("a.chartdef")));
    QDir().mkpath(chartFile(QStringLiteral("a.chartdef")) + QStringLiteral("/inside"));
    dialog->removeChart();
    EXPECT_TRUE(boxes.last().startsWith(QStringLiteral("Failed to delete chart file: "))) << boxes.last().toStdString();
    EXPECT_EQ(2, dialog->chartCount());

    dialog->chartControl()->setCurrentIndex(1);
    dialog->removeChart();
    EXPECT_FALSE(QFileInfo::exists(chartFile(QStringLiteral("b.chartdef"))));
    EXPECT_EQ(QStringList{QStringLiteral("A")}, comboRows());
    EXPECT_EQ(dialog->chart(0), dialog->tool()->chart());
    // Now nothing exists at the path. Removing the chart must succeed all the same, and the tool
    // must be left without a chart once the list is empty.
    QDir(chartFile(QStringLiteral("a.chartdef"))).removeRecursively();
    dialog->removeChart();
    EXPECT_EQ(0, dialog->chartCount());
    EXPECT_EQ(nullptr, dialog->tool()->chart());
}
