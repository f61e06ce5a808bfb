#include "PluginTestSupport.h"

#include "bridge/protocol/KsbSettings.h"
#include "core/KsLockFile.h"
#include "plugins/common/KsbLauncher.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <future>

namespace {

// Each test gets runtime and configuration folders of its own, which the
// started processes inherit, and a short launcher budget.
class KsbLauncherTest : public BridgeServerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        // Static, so one configuration folder serves the whole process and keeps its contents from
        // test to test. The tests that write executable entries write an empty path again before
        // they end.
        static QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        m_record = m_runtime.filePath(QStringLiteral("starts.txt"));
        qputenv("KS_STUB_RECORD", QFile::encodeName(m_record));
        qputenv("KS_STUB_DELAY_MS", "300");
        KsbLaunchBudget budget;
        budget.connectTimeoutUs = 200000;
        budget.sleepMs = 100;
        budget.pings = 100;
        ksbSetLaunchBudget(budget);
        // The path is kept outside the fixture; one set by an earlier test would otherwise still
        // apply.
        ksbSetExePath(QString());
    }
    void TearDown() override
    {
        // Runs while m_runtime still exists, since both the stop file and the record of pids lie
        // in that folder.
        stopStubs();
        ksbSetLaunchBudget(KsbLaunchBudget());
    }

    QStringList record() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Matches by prefix: "start" counts "start 1234" whatever the pid, and "type 9" does not count
    // the "type 10" that the probe in startServer() announces.
    int recorded(const QString& prefix) const
    {
        int n = 0;
        for (const QString& line : record())
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QString lockPath() const { return m_runtime.filePath(QStringLiteral("sorvane-launch.lock")); }

    // Starts the stand-in ourselves and waits until it serves the port.
    void startServer()
    {
        m_server.start(QStringLiteral(KS_LAUNCH_HELPER), QStringList());
        ASSERT_TRUE(m_server.waitForStarted(20000));
        // Kept apart because processId() returns 0 once the process has ended, while stopStubs()
        // must still recognise this pid in the record.
        m_serverPid = pid_t(m_server.processId());
        ASSERT_TRUE(waitFor([] {
            HostilePeer probe;
            return probe.connectTo("127.0.0.1", ksbBridgePort(), 1000) && probe.send(clientTypeFrame(10));
        }));
    }

    // Asks every stand-in of this test to end and waits for each to go;
    // one that does not is killed by its id.
    void stopStubs()
    {
        // The existence of this empty file, starts.txt.stop, is the signal to end; nothing is
        // written into it.
        QFile stop(m_record + QStringLiteral(".stop"));
        stop.open(QIODevice::WriteOnly);
        // Our own child first, so that it is reaped.
        if (m_server.state() != QProcess::NotRunning && !m_server.waitForFinished(20000))
            m_server.kill();
        for (const QString& line : record()) {
            if (!line.startsWith(QLatin1String("start ")))
                continue;
            // "start 1234" without its first six characters leaves "1234". Text that is no number
            // gives 0, and kill() with 0 or a negative pid would address a whole process group, so
            // such values are skipped.
            const pid_t pid = pid_t(line.mid(6).toLongLong());
            if (pid <= 0 || pid == m_serverPid)
                continue;
            // Signal 0 delivers nothing and only asks whether the pid exists. An ended child that
            // is not yet reaped still exists, which is why our own child is left to QProcess
            // above.
            if (!waitFor([pid] { return ::kill(pid, 0) != 0; }, 20000))
                ::kill(pid, SIGKILL);
        }
    }

    // A second process that holds the launch lock until it is killed.
    void holdLock(QProcess& holder)
    {
        const QString held = m_runtime.filePath(QStringLiteral("held.txt"));
        holder.start(QStringLiteral(KS_LAUNCH_HELPER), {QStringLiteral("hold"), held});
        ASSERT_TRUE(holder.waitForStarted(20000));
        // A started process need not have the lock yet; the file it was told to create is what the
        // test waits for.
        ASSERT_TRUE(waitFor([held] { return QFile::exists(held); }));
    }

    // Declared first and so destroyed last: the folder is removed only after m_server is gone.
    QTemporaryDir m_runtime;
    QString m_record;
    QProcess m_server;
    pid_t m_serverPid = 0;
};

} // namespace

TEST_F(KsbLauncherTest, RunningServerGetsOnePingAndTheLockIsUntouched)
{
    startServer();
    // An ASSERT inside a helper leaves only the helper, so the test has to check for the failure
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(ksbPingServer());
    EXPECT_TRUE(waitFor([this] { return recorded(QStringLiteral("type 9")) == 1; }));
    EXPECT_EQ(recorded(QStringLiteral("start")), 1);
    EXPECT_FALSE(QFile::exists(lockPath()));
}

TEST_F(KsbLauncherTest, NothingIsStartedWithoutAnAbsoluteExecutable)
{
    QFile plain(m_runtime.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // In order: empty, relative, a directory, a file without execute permission, and a path where
    // nothing exists.
    const QString paths[] = {
        QString(),
        QDir::current().relativeFilePath(QStringLiteral(KS_LAUNCH_HELPER)),
        m_runtime.path(),
        plain.fileName(),
        m_runtime.filePath(QStringLiteral("missing")),
    };
    KsbLaunchBudget budget = ksbLaunchBudget();
    budget.sleepMs = 500;
    budget.pings = 20;
    ksbSetLaunchBudget(budget);
    for (const QString& path : paths) {
        ksbSetExePath(path);
        QElapsedTimer clock;
        clock.start();
        // Starts at 0, so the 2 expected below must have been written by the call.
        int32_t result = 0;
        ksbWriteExeEntries(path, QStringLiteral("1.0"));
        EXPECT_FALSE(ksbLaunchMode(&result, "sv")) << path.toStdString();
        EXPECT_EQ(result, 2);
        // Twenty pings after a start would take ten seconds.
        EXPECT_LT(clock.elapsed(), 5000) << path.toStdString();
    }
    ksbWriteExeEntries(QString(), QStringLiteral("1.0"));
    EXPECT_TRUE(record().isEmpty());
}

TEST_F(KsbLauncherTest, AbsentServerIsStartedOnceAndThenAnswers)
{
    // The "about" mode without its own executable starts the main program.
    ksbWriteExeEntries(QStringLiteral(KS_LAUNCH_HELPER), QStringLiteral("1.0"));
    EXPECT_TRUE(ksbLaunchMode("about"));
    ksbWriteExeEntries(QString(), QStringLiteral("1.0"));
    // SetUp() left this path empty, so the launch took it from the stored entries, and it outlasts
    // their clearing just above.
    EXPECT_EQ(ksbCurrentExePath(), QStringLiteral(KS_LAUNCH_HELPER));
    ASSERT_EQ(recorded(QStringLiteral("start")), 1);
    const QString start = record().first();
    EXPECT_NE(start.mid(6).toLongLong(), qint64(::getpid()));
    EXPECT_TRUE(waitFor([this] { return recorded(QStringLiteral("type 9")) >= 1; }));
    // The lock is free again for the next launcher.
    KsLockFile lock(lockPath());
    ASSERT_TRUE(lock.open());
    EXPECT_TRUE(lock.tryLock());
}

TEST_F(KsbLauncherTest, FirstLauncherStartsNothingWhenAnEarlierLaunchHasJustEnded)
{
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    ksbSetExePath(QStringLiteral(KS_LAUNCH_HELPER));
    // Called directly, with no ping before it, so the function itself has to notice that a server
    // already answers.
    EXPECT_TRUE(startKsbServerWin());
    ksbPingServer();
    EXPECT_EQ(recorded(QStringLiteral("start")), 1);
}

TEST_F(KsbLauncherTest, TwoLaunchersAtOnceStartTheProgramOnce)
{
    // Set before the launchers start, because they inherit the environment at that moment. The
    // longer delay widens the time in which both find no server.
    qputenv("KS_STUB_DELAY_MS", "1000");
    const QString results = m_runtime.filePath(QStringLiteral("results.txt"));
    QProcess first;
    QProcess second;
    const QStringList arguments{QStringLiteral("ping"), QStringLiteral(KS_LAUNCH_HELPER), results};
    first.start(QStringLiteral(KS_LAUNCH_HELPER), arguments);
    second.start(QStringLiteral(KS_LAUNCH_HELPER), arguments);
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    QFile file(results);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("1\n1\n"));
    EXPECT_EQ(recorded(QStringLiteral("start")), 1);
    EXPECT_EQ(recorded(QStringLiteral("bindfailed")), 0);
}

TEST_F(KsbLauncherTest, KilledLockHolderLetsTheWaitingLauncherGoOn)
{
    QProcess holder;
    holdLock(holder);
    ASSERT_FALSE(HasFatalFailure());
    ksbSetExePath(QStringLiteral(KS_LAUNCH_HELPER));
    LogCapture log;
    // The ping blocks while the lock is held, so it runs on another thread. The future is declared
    // after the log and destroyed before it, so the capture outlives the ping even when an ASSERT
    // leaves early.
    auto answer = std::async(std::launch::async, [] { return ksbPingServer(); });
    // Both first pings were refused: the launcher now waits for the lock.
    const QString refused = QStringLiteral("KsBridgeTcpClient::connectToServer  had a KsSocketEx exception.\n");
    ASSERT_TRUE(waitFor([&] { return log.count(refused) >= 2; }));
    // The server must answer before the holder dies; otherwise the launcher could get the lock,
    // find nobody on the port and start a program of its own.
    startServer();
    holder.kill();
    holder.waitForFinished(20000);
    EXPECT_TRUE(answer.get());
    // It waited rather than launching: only our own start is recorded.
    EXPECT_EQ(recorded(QStringLiteral("start")), 1);
    // The stand-in records the type once it has read it, after the connect.
    EXPECT_TRUE(waitFor([this] { return recorded(QStringLiteral("type 9")) >= 1; }));
}

TEST_F(KsbLauncherTest, LockNeverReleasedFailsTheLaunchAfterTheBoundedWait)
{
    QProcess holder;
    holdLock(holder);
    ASSERT_FALSE(HasFatalFailure());
    KsbLaunchBudget budget = ksbLaunchBudget();
    // The holder keeps the lock throughout, so only this limit of 300 ms ends the wait.
    budget.lockWaitMs = 300;
    ksbSetLaunchBudget(budget);
    ksbSetExePath(QStringLiteral(KS_LAUNCH_HELPER));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ksbPingServer());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Error: startKsbServerWin gave up waiting for another launch of the main program"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(record().isEmpty());
    // The holder is not in the record, so stopStubs() would not find it; the test ends it here.
    holder.kill();
    holder.waitForFinished(20000);
}
