// The files the profiler writes for the user survive a writer killed at any
// moment: a chart definition installed from disk and a camera profile
// saved with Save/Exit are each there and whole afterwards, the old version
// or the new, with at most the dead writer's one temporary beside them,
// which the next write removes.

#include "ProfilerTestApp.h"
#include "helpers/KillVersions.h"

#include "core/KsEx.h"
#include "processing/profiles/KsColorChart.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <random>
#include <thread>

#include <sys/types.h>

namespace {

// Runs the writing helper until its first version is in place, then kills
// it after the delay; once, it writes one version and ends by itself.
void runHelper(const char* writer, const QString& folder, int delayMs, bool once = false)
{
    QProcess helper;
    // Under the leak checker the helper's suppressed leaks of Qt's own
    // libraries are not listed on its error output, which must stay empty.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       leakOptions + QLatin1String(leakOptions.isEmpty() ? "" : ":") + QStringLiteral("print_suppressions=0"));
    helper.setProcessEnvironment(environment);
    QStringList arguments{QLatin1String(writer), folder};
    if (once)
        arguments << QStringLiteral("once");
    helper.start(KS_PROFILER_WRITE_HELPER, arguments);
    ASSERT_TRUE(helper.waitForReadyRead(60000)) << helper.readAllStandardError().toStdString();
    if (!once) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid_t(helper.processId()), SIGKILL);
    }
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_EQ(QByteArray(), helper.readAllStandardError()) << "the writer failed by itself";
}

// Everything in the folder but the target.
QStringList othersIn(const QString& folder, const QString& target)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(target);
    return names;
}

// The version the installed chart holds, -1 when it is missing or torn.
int chartGeneration(const QString& folder)
{
    KsColorChart chart;
    try {
        chart.load(killtest::chartFolder(folder) + QStringLiteral("/kill.chartdef"));
    } catch (const KsEx&) {
        return -1;
    }
    if (chart.sampleCount() != killtest::kChartPatches)
        return -1;
    for (int generation : {0, 1})
        if (chart.name() == killtest::chartName(generation))
            return generation;
    return -1;
}

// The saved camera profile, empty when there is none.
QString savedProfile(const QString& folder)
{
    QDirIterator files(killtest::profileFolder(folder), {QStringLiteral("*.prof")}, QDir::Files,
                       QDirIterator::Subdirectories);
    return files.hasNext() ? files.next() : QString();
}

// Whether the saved profile reads back whole: the sensor profile of the
// shot's ISO with its one data set of the ColorChecker's 24 patches.
bool profileWhole(const QString& file)
{
    KsCameraProfile profile;
    try {
        profile.load(file, QString(), 2);
    } catch (const KsEx&) {
        return false;
    }
    return profile.sensorProfileCount() == 1 && profile.sensorProfileAt(0)->info().iso == 100 &&
           profile.sensorProfileAt(0)->dataSetCount() == 1 &&
           profile.sensorProfileAt(0)->dataSet(0)->patches().size() == 24;
}

class ProfilerWriteSafety : public ProfilerFixture
{
protected:
    void SetUp() override
    {
        ProfilerFixture::SetUp();
        seed = std::random_device()();
        random.seed(seed);
    }
    unsigned seed = 0;
    std::mt19937 random;
};

} // namespace

TEST_F(ProfilerWriteSafety, AKilledChartInstallationLeavesTheInstalledChartWhole)
{
    SCOPED_TRACE("seed " + std::to_string(seed));
    const QString folder = path(QStringLiteral("chart"));
    for (int generation : {0, 1}) {
        const QString source = killtest::chartSource(folder, generation);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(source).absolutePath()));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(killtest::chartText(generation).toUtf8());
    }
    // An installation also runs the file chooser and reloads the charts:
    // the kills spread over a few of them.
    std::uniform_int_distribution<int> delayMs(0, 300);
    const QString charts = killtest::chartFolder(folder);
    int cut = 0;
    for (int kill = 0; kill < 25; ++kill) {
        runHelper("chart", folder, delayMs(random));
        if (HasFatalFailure())
            return;
        ASSERT_NE(-1, chartGeneration(folder)) << "kill " << kill;
        const QStringList others = othersIn(charts, QStringLiteral("kill.chartdef"));
        ASSERT_LE(others.size(), 1) << "kill " << kill << ": " << others.join(", ").toStdString();
        cut += int(others.size());
    }
    std::printf("chart installations: %d of 25 killed while writing\n", cut);
    runHelper("chart", folder, 0, true);
    EXPECT_EQ(1, chartGeneration(folder));
    EXPECT_EQ(QStringList(), othersIn(charts, QStringLiteral("kill.chartdef")));
}

TEST_F(ProfilerWriteSafety, AKilledProfileSaveLeavesTheSavedProfileWhole)
{
    SCOPED_TRACE("seed " + std::to_string(seed));
    const QString folder = path(QStringLiteral("profile"));
    ASSERT_TRUE(QDir().mkpath(folder));
    std::uniform_int_distribution<int> delayMs(0, 40);
    int cut = 0;
    for (int kill = 0; kill < 25; ++kill) {
        runHelper("profile", folder, delayMs(random));
        if (HasFatalFailure())
            return;
        const QString file = savedProfile(folder);
        ASSERT_FALSE(file.isEmpty()) << "kill " << kill;
        ASSERT_TRUE(profileWhole(file)) << "kill " << kill;
        const QStringList others = othersIn(QFileInfo(file).absolutePath(), QFileInfo(file).fileName());
        ASSERT_LE(others.size(), 1) << "kill " << kill << ": " << others.join(", ").toStdString();
        cut += int(others.size());
    }
    std::printf("profile saves: %d of 25 killed while writing\n", cut);
    runHelper("profile", folder, 0, true);
    const QString file = savedProfile(folder);
    EXPECT_TRUE(profileWhole(file));
    EXPECT_EQ(QStringList(), othersIn(QFileInfo(file).absolutePath(), QFileInfo(file).fileName()));
}
