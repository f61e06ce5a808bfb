/*
 * Runs small Unix programs as children to check starting, stopping and error reporting. A test
 * that depends on a signal trap waits for the child's "ready" output before it calls stop, since a
 * request that came earlier would meet a shell without its trap. Failures arrive as KsProcessEx,
 * and the tests that expect one call FAIL if the call returns normally.
 */
#include "core/KsProcess.h"
#include "core/KsProcessEx.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// A shell that reports once its trap is in place, so the test cannot ask
// it to terminate before it ignores the request.
KsProcess* stubbornChild()
{
    // The caller owns the result. An ignored signal stays ignored across exec, so the sleep that
    // replaces the shell ignores the request too.
    return new KsProcess(QStringLiteral("Stubborn"), QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo ready; exec sleep 30")});
}

} // namespace

TEST(KsProcess, StartsOnlyOnce)
{
    // Without arguments cat waits for input, so the child is still running at the second start.
    KsProcess p(QStringLiteral("Cat"), QStringLiteral("/bin/cat"));
    EXPECT_EQ(p.state(), QProcess::NotRunning);
    EXPECT_EQ(p.stop(1000), 0) << "stopping a process that is not running";
    ASSERT_TRUE(p.start(5000));
    const qint64 pid = p.process()->processId();
    EXPECT_TRUE(p.start(5000));
    EXPECT_EQ(p.process()->processId(), pid) << "a second start must not start another child";
    p.stop(5000);
    EXPECT_EQ(p.state(), QProcess::NotRunning);
}

TEST(KsProcess, StopReturnsTheExitCode)
{
    // The shell runs its trap only after the current command ends, so the sleeps are short to let
    // it answer quickly.
    KsProcess p(QStringLiteral("Polite"), QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("trap 'exit 7' TERM; echo ready; while :; do sleep 0.05; done")});
    ASSERT_TRUE(p.start(5000));
    ASSERT_TRUE(p.process()->waitForReadyRead(5000));
    EXPECT_EQ(p.stop(5000), 7);
}

TEST(KsProcess, ArgumentsPassVerbatim)
{
    // One argument holding blanks and quotes stays one argument.
    const QString argument = QStringLiteral("a b \"c\" 'd'");
    // printf repeats its format for each further argument, so an argument split at its blanks
    // would print more than one bar.
    KsProcess p(QStringLiteral("Printf"), QStringLiteral("/usr/bin/printf"), {QStringLiteral("%s|"), argument});
    ASSERT_TRUE(p.start(5000));
    ASSERT_TRUE(p.process()->waitForFinished(5000));
    EXPECT_EQ(QString::fromUtf8(p.process()->readAllStandardOutput()), argument + QLatin1Char('|'));
}

TEST(KsProcess, MissingProgramThrowsFailedToStart)
{
    KsProcess p(QStringLiteral("Helper"), QStringLiteral("/nonexistent/helper-program"));
    try {
        p.start(2000);
        FAIL() << "expected KsProcessEx";
    } catch (const KsProcessEx& e) {
        // 0 is QProcess::FailedToStart.
        EXPECT_EQ(e.error(), 0);
        EXPECT_EQ(e.message(), QStringLiteral("Helper process failed to start."));
        EXPECT_EQ(e.process(), &p);
        EXPECT_EQ(e.state(), int(QProcess::NotRunning));
    }
}

TEST(KsProcess, ChildIgnoringTerminateIsKilled)
{
    std::unique_ptr<KsProcess> p(stubbornChild());
    ASSERT_TRUE(p->start(5000));
    ASSERT_TRUE(p->process()->waitForReadyRead(5000));
    try {
        // The child never exits on request, so this wait runs out, the child is killed and stop
        // throws. The state check after the catch shows that the child is gone by then.
        p->stop(300);
        FAIL() << "expected KsProcessEx";
    } catch (const KsProcessEx& e) {
        EXPECT_EQ(e.error(), KsProcessEx::ForcedClose);
        EXPECT_EQ(e.message(), QStringLiteral("Stubborn process did not terminate and was forcefully closed."));
    }
    EXPECT_EQ(p->state(), QProcess::NotRunning);
}

TEST(KsProcess, MessagesByErrorKind)
{
    // 0 to 5 are the values of QProcess::ProcessError. 9 lies outside them and gets its own text,
    // ending in "error type".
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {0, "X process failed to start."},   {1, "X process crashed."},
        {2, "X process operation timed out."}, {3, "X process read error."},
        {4, "X process write error."},       {5, "Unknown X process error."},
        {9, "Unknown X process error type."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KsProcessEx::messageFor(c.error, QStringLiteral("X")), QString::fromLatin1(c.text)) << c.error;
}
