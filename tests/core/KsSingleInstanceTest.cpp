/*
 * Checks how a second copy of a program hands its arguments to the first through a record in
 * shared memory. Other copies are either helper processes, started with posix_spawn, or further
 * KsSingleInstance objects in this process. The usual course is acquire() in the first copy,
 * forwardArguments() in later ones, and then hasForwarded() and takeForwarded() back in the first.
 * Some tests also attach to the record directly, to read its counters or to fill it with broken
 * contents.
 */
#include "core/KsMessageLog.h"
#include "core/KsSingleInstance.h"

#include <QSharedMemory>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed on to the helper, so a variable changed here with qputenv() reaches it as well.
extern char** environ;

namespace {

// A name of the test's own, so that tests and a running program never meet.
QString uniqueIdentifier()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("org.sorvane.test.%1.%2").arg(::getpid()).arg(QLatin1String(info->name()));
}

// A started helper: its process id and the read end of a pipe from its standard output.
// waitExitCode() must be called once for each, to reap the process and close the pipe.
struct Child
{
    pid_t pid = -1;
    int output = -1;
};

Child spawnHelper(const QStringList& arguments)
{
    int pipeFds[2];
    EXPECT_EQ(0, ::pipe(pipeFds));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end becomes standard output, and the read end, which only the parent
    // needs, is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // Owns the argument texts. argv below only points into them, so they have to live until
    // posix_spawn has returned.
    std::vector<QByteArray> bytes{QByteArray(KS_SINGLE_INSTANCE_HELPER)};
    for (const QString& a : arguments)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    Child child;
    EXPECT_EQ(0, ::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent's write end is closed by now, so reading meets end of file once the helper is
    // gone instead of blocking.
    child.output = pipeFds[0];
    return child;
}

// Blocks until the helper has ended. Gives its exit code, or -1 if a signal ended it.
int waitExitCode(Child& child)
{
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runHelper(const QStringList& arguments)
{
    Child child = spawnHelper(arguments);
    return waitExitCode(child);
}

// Forwards the texts as a second copy of this process would.
int forward(KsSingleInstance& guard, const std::vector<std::string>& args)
{
    // Fills argv[0], the program's own name, which is not among the texts handed over.
    std::vector<std::string> copy{"program"};
    copy.insert(copy.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : copy)
        argv.push_back(s.data());
    return guard.forwardArguments(int(argv.size()), argv.data());
}

// The shared record, seen as another process of the user could write it.
struct RawRecord
{
    // The field order and sizes have to match the record of KsSingleInstance. The area holds the
    // texts one after another, each closed by a zero byte, and used counts the zeros too: "a" and
    // "bc" take 5 bytes.
    qint32 count;
    qint32 padding;
    qint64 used;
    char area[KsSingleInstance::kAreaSize];
};

class KsSingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_id = uniqueIdentifier();
        // The log is shared by the whole process; a message from an earlier test would upset the
        // checks for present or absent warnings.
        KsMessageLog::clear();
    }
    // Attaches to a record that must already exist, so a test calls it after acquire(). The
    // pointer is valid as long as m_raw stays attached.
    RawRecord* attachRaw()
    {
        m_raw.setKey(KsSingleInstance::recordKey(m_id));
        EXPECT_TRUE(m_raw.attach()) << m_raw.errorString().toStdString();
        return static_cast<RawRecord*>(m_raw.data());
    }

    QString m_id;
    QSharedMemory m_raw;
};

} // namespace

TEST_F(KsSingleInstanceTest, SecondCopyHandsOverItsArguments)
{
    KsSingleInstance first(m_id);
    ASSERT_TRUE(first.acquire());
    EXPECT_FALSE(first.hasForwarded());

    EXPECT_EQ(0, runHelper({m_id, QStringLiteral("forward")})) << "no arguments";
    EXPECT_FALSE(first.hasForwarded());

    EXPECT_EQ(0, runHelper({m_id, QStringLiteral("forward"), QStringLiteral("/photos/a.raf"),
                            QStringLiteral("b c.jpg")}));
    RawRecord* raw = attachRaw();
    EXPECT_EQ(2, raw->count);
    // 13 + 7 characters and two closing zeros make 22 bytes.
    EXPECT_EQ(qint64(std::strlen("/photos/a.raf") + std::strlen("b c.jpg") + 2), raw->used);
    // The earlier texts haven't been taken yet, so this one is appended, and all three come out in
    // the order they were sent.
    EXPECT_EQ(0, runHelper({m_id, QStringLiteral("forward"), QStringLiteral("d.tif")}));

    // The running copy's next tick.
    ASSERT_TRUE(first.hasForwarded());
    EXPECT_EQ((QStringList{QStringLiteral("/photos/a.raf"), QStringLiteral("b c.jpg"), QStringLiteral("d.tif")}),
              first.takeForwarded());
    EXPECT_FALSE(first.hasForwarded());
    EXPECT_EQ(0, raw->used);
    EXPECT_TRUE(first.takeForwarded().isEmpty());
    EXPECT_FALSE(KsMessageLog::instance()->text().contains(QStringLiteral("command line")));
}

TEST_F(KsSingleInstanceTest, KilledFirstCopyDoesNotBlockALaterStart)
{
    Child holder = spawnHelper({m_id, QStringLiteral("hold")});
    char ready[6] = {};
    // Blocks until the helper reports, so that it already holds the identifier when second tries
    // to acquire it.
    ASSERT_EQ(6, ::read(holder.output, ready, 6));
    ASSERT_EQ(0, std::memcmp(ready, "ready\n", 6));

    {
        KsSingleInstance second(m_id);
        EXPECT_FALSE(second.acquire());
        EXPECT_EQ(0, forward(second, {"stale.raw"}));
    }
    ::kill(holder.pid, SIGKILL);
    // Waits until the killed process is really gone; kill() alone returns before that.
    waitExitCode(holder);

    KsSingleInstance later(m_id);
    ASSERT_TRUE(later.acquire());
    EXPECT_FALSE(later.hasForwarded()) << "what the killed copy left behind is gone";
    EXPECT_EQ(0, runHelper({m_id, QStringLiteral("forward"), QStringLiteral("fresh.raw")}));
    EXPECT_EQ(QStringList{QStringLiteral("fresh.raw")}, later.takeForwarded());
}

TEST_F(KsSingleInstanceTest, ArgumentsThatDoNotFitAreRefused)
{
    KsSingleInstance first(m_id);
    ASSERT_TRUE(first.acquire());
    KsSingleInstance second(m_id);
    ASSERT_FALSE(second.acquire());

    // With its closing zero this text takes kAreaSize - 9 bytes.
    const std::string big(KsSingleInstance::kAreaSize - 10, 'x');
    EXPECT_EQ(0, forward(second, {big}));
    // 9 bytes are left: "12345678" fits with its zero, nothing after it does.
    EXPECT_EQ(1, forward(second, {"12345678", "y", "z"}));
    // Could not fit even in an empty record, since the closing zero needs one byte more than the
    // area has.
    EXPECT_EQ(1, forward(second, {std::string(KsSingleInstance::kAreaSize, 'w')}));
    RawRecord* raw = attachRaw();
    // A refused call may still have stored part of its texts: "12345678" was kept although its
    // call returned 1.
    EXPECT_EQ(2, raw->count);
    EXPECT_EQ(qint64(KsSingleInstance::kAreaSize), raw->used);
    EXPECT_EQ((QStringList{QString::fromStdString(big), QStringLiteral("12345678")}), first.takeForwarded());
}

TEST_F(KsSingleInstanceTest, BrokenRecordsAreReportedAndCleared)
{
    KsSingleInstance first(m_id);
    ASSERT_TRUE(first.acquire());
    RawRecord* raw = attachRaw();

    // used disagrees with the stored texts: the texts, one warning, an empty record.
    std::memcpy(raw->area, "a\0bc\0", 6);
    raw->count = 2;
    raw->used = 99;
    // The two texts are read by count and take 5 bytes, which disagrees with the stored 99.
    EXPECT_EQ((QStringList{QStringLiteral("a"), QStringLiteral("bc")}), first.takeForwarded());
    EXPECT_TRUE(KsMessageLog::instance()->text().contains(QStringLiteral("Forwarded command line of wrong length: 99")));
    EXPECT_EQ(0, raw->count);
    EXPECT_EQ(0, raw->used);

    struct Case
    {
        qint32 count;
        qint64 used;
        char fill; // the area after the texts "a" and "bc"
        int expectedTexts;
    };
    // In the last case "a" and "bc" take 5 bytes and every zero byte after them reads as an empty
    // text, so 2 + (kAreaSize - 5) = kAreaSize - 3 texts come out before the area ends, far fewer
    // than count claims.
    const Case cases[] = {
        {3, 5, 'q', 2},                       // a third text without its zero
        {-4, 0, 0, 0},                        // a negative count
        {1, -1, 0, 0},                        // used out of range
        {1, KsSingleInstance::kAreaSize + 1, 0, 0},
        {2000000000, 5, 0, KsSingleInstance::kAreaSize - 3}, // more empty texts than the area holds
    };
    for (const Case& c : cases) {
        KsMessageLog::clear();
        // The whole area is filled first and the texts are laid over it. The 5 bytes copied
        // include the literal's own closing zero, which ends "bc".
        std::memset(raw->area, c.fill, sizeof raw->area);
        std::memcpy(raw->area, "a\0bc", 5);
        raw->count = c.count;
        raw->used = c.used;
        const QStringList got = first.takeForwarded();
        EXPECT_EQ(c.expectedTexts, got.size()) << c.count << " " << c.used;
        if (c.expectedTexts >= 2) {
            EXPECT_EQ((QStringList{QStringLiteral("a"), QStringLiteral("bc")}), got.mid(0, 2));
        }
        EXPECT_TRUE(KsMessageLog::instance()->text().contains(QStringLiteral("Error reading forwarded command line")))
            << c.count << " " << c.used;
        EXPECT_FALSE(first.hasForwarded()) << "cleared, so the next tick does not read it again";
    }

    // An empty record that claims bytes in use: a hand-off after it starts
    // afresh, so the running copy gets exactly the texts handed over.
    for (const qint64 used : {qint64(1), qint64(5), qint64(KsSingleInstance::kAreaSize)}) {
        std::memset(raw->area, 'q', sizeof raw->area);
        std::memcpy(raw->area, "a\0bc", 5);
        raw->count = 0;
        raw->used = used;
        // With a count of 0 the leftover used must be ignored. Appending after it would put
        // "d.tif" behind the old bytes, and reading from the start would give "a" instead.
        EXPECT_EQ(0, forward(first, {"d.tif"})) << used;
        EXPECT_EQ(QStringList{QStringLiteral("d.tif")}, first.takeForwarded()) << used;
    }
}

// Each runtime folder (one user logon) has a record of its own: a copy
// starting in another session neither takes nor clears this one's
// waiting arguments.
TEST_F(KsSingleInstanceTest, AnotherSessionKeepsARecordOfItsOwn)
{
    KsSingleInstance first(m_id);
    ASSERT_TRUE(first.acquire());
    EXPECT_EQ(0, runHelper({m_id, QStringLiteral("forward"), QStringLiteral("a.jpg")}));

    QTemporaryDir otherSession;
    ASSERT_TRUE(otherSession.isValid());
    // A runtime folder is expected to be accessible to its owner only.
    QFile::setPermissions(otherSession.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray ownSession = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherSession.path()));
    {
        // Created after the variable has changed, as is the helper below, so both belong to the
        // other session, while first keeps the record it acquired before.
        KsSingleInstance other(m_id);
        EXPECT_TRUE(other.acquire()) << "the first copy of its session";
        EXPECT_FALSE(other.hasForwarded());
        EXPECT_EQ(0, runHelper({m_id, QStringLiteral("forward"), QStringLiteral("b.jpg")}));
        EXPECT_EQ(QStringList{QStringLiteral("b.jpg")}, other.takeForwarded());
    }
    // A null value means the variable was not set at all, which is not the same as set but empty.
    if (ownSession.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", ownSession);
    EXPECT_EQ(QStringList{QStringLiteral("a.jpg")}, first.takeForwarded());
}
