// The filter plug-in with the real main program in a process of its own:
// no program is running, so the plug-in's launcher starts the built
// program (the recorded "exe_path") in temporary folders, connects to it
// and gets the developed pixels of a silent replay back; the program quits
// when the run has closed its image.

#include "FilterTestSupport.h"

#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbSettings.h"
#include "core/TestWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <signal.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The stored settings of an action that raises the exposure by a stop: a
// custom exposure whose white is one stop lower.
const char kRaisedExposure[] = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:sv="http://ns.ardenfield.com/sorvane/1.0/">
   <sv:ToneAndContrast>True</sv:ToneAndContrast>
   <sv:ToneVersion>1</sv:ToneVersion>
   <sv:ExposureMode>-1</sv:ExposureMode>
   <sv:WhiteOffset>-1</sv:WhiteOffset>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>)";

double documentMean(const TestHostDocument& doc)
{
    double sum = 0.0;
    for (int c = 1; c <= 3; ++c) {
        for (int y = 0; y < doc.height(); ++y) {
            for (int x = 0; x < doc.width(); ++x) {
                uint16_t v;
                std::memcpy(&v, doc.sample(c, 0, x, y), 2);
                sum += v;
            }
        }
    }
    return sum / (3.0 * doc.width() * doc.height());
}

// The processes of this user running the program with the marker in their
// environment, by their ids.
std::vector<pid_t> programProcesses(const QString& program, const QByteArray& marker)
{
    std::vector<pid_t> found;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    if (wanted.isEmpty() || marker.isEmpty())
        return found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (exe != wanted)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(marker))
            found.push_back(pid);
    }
    return found;
}

// A process that has ended, also one left unreaped by its new parent.
bool ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z" || line.mid(close + 2, 1) == "X";
}


class FilterProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if !defined(KS_SORVANE_PROGRAM)
        GTEST_SKIP() << "the main program is not built";
#elif defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "under the thread checker the program's start outlasts the launcher's pings";
#else
        m_program = QStringLiteral(KS_SORVANE_PROGRAM);
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QFileInfo(m_program).isExecutable()) << m_program.toStdString();
        // The program's home, data, cache and scratch folders are the
        // test's; its configuration is the test program's own temporary
        // store, which the plug-in reads too.
        for (const char* name : {"home", "data", "cache", "scratch"})
            ASSERT_TRUE(QDir().mkpath(m_folder.filePath(QLatin1String(name))));
        for (const auto& [variable, folder] : {std::pair{"HOME", "home"}, std::pair{"XDG_DATA_HOME", "data"},
                                               std::pair{"XDG_CACHE_HOME", "cache"}}) {
            m_saved.emplace_back(variable, qgetenv(variable));
            qputenv(variable, QFile::encodeName(m_folder.filePath(QLatin1String(folder))));
        }
        m_marker = "XDG_DATA_HOME=" + QFile::encodeName(m_folder.filePath(QStringLiteral("data")));
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        ASSERT_TRUE(programProcesses(m_program, m_marker).empty());
        QSettings* store = ksbAppSettings();
        store->setValue(QStringLiteral("preferences/scratch_dir"), m_folder.filePath(QStringLiteral("scratch")));
        store->setValue(QStringLiteral("preferences/image_cache_mbytes/64bit"), 256);
        // Quit once no Photoshop image is left open.
        store->setValue(QStringLiteral("ps_file_plugin/termination_policy"), 2);
        store->sync();
        ksbWriteExeEntries(m_program, QStringLiteral("9.8.7"));
#endif
    }
    void TearDown() override
    {
        // The program quits by itself at the end of a sound run; whatever
        // is left of it after a failure is ended here.
        for (pid_t pid : programProcesses(m_program, m_marker)) {
            if (!waitUntil([pid] { return ended(pid); }, 30000)) {
                ADD_FAILURE() << "the program did not quit: killing " << pid;
                ::kill(pid, SIGKILL);
            }
        }
        ksbWriteExeEntries(QString(), QStringLiteral("9.8.7"));
        for (const auto& [variable, value] : m_saved)
            qputenv(variable, value);
    }

    QString m_program;
    QTemporaryDir m_folder;
    QByteArray m_marker;
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

} // namespace

TEST_F(FilterProgramTest, ASilentRunStartsTheProgramAndGetsTheDevelopedPixels)
{
    TestPluginModule module(filterPluginPath());
    ASSERT_TRUE(module.isLoaded());
    auto doc = std::make_shared<TestHostDocument>(512, 384, 16);
    doc->iccProfile = srgbProfileBytes();
    const double before = documentMean(*doc);
    TestHost host(doc);
    host.setPlayInfo(kshPlayDontDisplay);
    host.setStoredSettings(QByteArray(kRaisedExposure));

    // The plug-in runs on a thread of its own so that a run that hangs can
    // be cancelled through the host and the program ended.
    std::atomic<bool> finished{false};
    std::vector<int16_t> results;
    const auto start = std::chrono::steady_clock::now();
    std::thread run([&] {
        results = module.runReplay(host);
        finished = true;
    });
    const bool inTime = waitUntil([&] { return finished.load(); }, 240000);
    if (!inTime)
        waitUntil([&] { return finished || host.fireCancel(); }, 30000);
    run.join();
    const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(inTime) << "the run did not end";
    EXPECT_EQ(results, (std::vector<int16_t>{0, 0, 0, 0}));

    // The stored settings raised the exposure.
    const double after = documentMean(*doc);
    EXPECT_GT(after, before * 1.1) << "before " << before << ", after " << after;
    EXPECT_TRUE(host.faults().isEmpty()) << host.faults().join(QStringLiteral("; ")).toStdString();

    // The program that the launcher started quits once the run has closed
    // its image.
    bool quit = waitUntil([&] { return programProcesses(m_program, m_marker).empty(); }, 60000);
    if (!quit) {
        quit = true;
        for (pid_t pid : programProcesses(m_program, m_marker))
            quit = quit && ended(pid);
    }
    EXPECT_TRUE(quit) << "the program is still running";
    const double totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("run_seconds", QString::number(runSeconds, 'f', 2).toStdString());
    RecordProperty("until_quit_seconds", QString::number(totalSeconds, 'f', 2).toStdString());
    std::printf("The run took %.2f s, until the program quit %.2f s\n", runSeconds, totalSeconds);
}
