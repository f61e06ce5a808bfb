/*
 * Checks the wait that holds a plug-in's calling thread while a session with the main program
 * runs: what starts it, what ends it and which result it reports, 0 for an ordinary end and -128
 * for a cancel. The wait is state of the whole process, so a test arms it with
 * ksbPrepareWaitDialog() before anything can end it. The end then comes from a direct call, from a
 * cancel sent to ksbWaitDialogProc(), or from the client's finished callback when its loop is
 * over. ScriptedServer plays the main program in the session tests. The later tests cover error
 * reports, the message sink, the CPU probe and reply routing.
 */
#include "PluginTestSupport.h"

#include "platform/KsOsError.h"
#include "plugins/common/KsBridgeTcpClient.h"
#include "plugins/common/KsBridgeTcpClientThread.h"
#include "plugins/common/KsbCpuProbe.h"
#include "plugins/common/KsbMessageBox.h"
#include "plugins/common/KsbWaitDialog.h"

#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <memory>

namespace {

using KsbWaitDialogTest = BridgeServerTest;

// Atomic, so that the callback can count on one thread while the test reads on another. The
// session tests reset it, as it outlives them.
std::atomic<int> g_finished{0};

void endWaitWhenFinished(void*)
{
    // Counted before the wait is ended, so a thread released by that end already sees the new
    // count.
    g_finished.fetch_add(1);
    ksbEndWaitDialog();
}

// Fires the cancel from another thread once the wait has begun, as the
// host layer's cancel source does.
struct CancelWhenShown
{
    std::mutex mutex;
    std::condition_variable shown;
    // Remembers the hook's call, so a notification that comes before cancelWhenShown() starts to
    // wait is not lost.
    bool began = false;

    static void hook(void* self)
    {
        auto* me = static_cast<CancelWhenShown*>(self);
        std::lock_guard<std::mutex> guard(me->mutex);
        me->began = true;
        me->shown.notify_all();
    }
    void cancelWhenShown()
    {
        std::unique_lock<std::mutex> guard(mutex);
        shown.wait(guard, [this] { return began; });
        // The mutex guards only the flag; it is released first so that the cancel does not run
        // under a lock the hook also takes.
        guard.unlock();
        ksbWaitDialogProc(KsbWait_command, 0);
    }
};

void recordMessage(void* user, const char* text)
{
    static_cast<QStringList*>(user)->append(QString::fromUtf8(text));
}

} // namespace

TEST_F(KsbWaitDialogTest, AnEndBeforeTheWaitLetsTheWaitReturnAtOnce)
{
    int32_t result = 0;
    // Nothing is prepared in this test yet, so the call returns false instead of blocking; with no
    // result to report, the null pointer does no harm.
    EXPECT_FALSE(ksbRunWaitDialog(nullptr, nullptr));
    ksbPrepareWaitDialog();
    // An end that arrives between preparing and running is kept, so a session that finishes early
    // cannot leave the caller waiting.
    ksbEndWaitDialog();
    EXPECT_TRUE(ksbRunWaitDialog(nullptr, &result));
    EXPECT_EQ(result, 0);
}

TEST_F(KsbWaitDialogTest, KeysAndCommandsEndTheWaitAsTheDialogWould)
{
    struct Case
    {
        KsbWaitMessage message;
        int character;
        bool handled;
        bool cancels;
    };
    // Escape (27) and Enter (13) cancel, while 'a' is handled without ending anything. Only the
    // low byte of the character counts: 256 + 27 is 283, whose low byte is 27 again. The last row
    // shows that 27 means nothing in a message of another kind.
    const Case cases[] = {
        {KsbWait_init, 0, true, false},  {KsbWait_char, 'a', true, false}, {KsbWait_char, 27, true, true},
        {KsbWait_char, 13, true, true},  {KsbWait_char, 256 + 27, true, true}, {KsbWait_command, 0, true, true},
        {KsbWait_other, 27, false, false},
    };
    for (const Case& c : cases) {
        ksbPrepareWaitDialog();
        EXPECT_EQ(ksbWaitDialogProc(c.message, c.character), c.handled);
        // Without this end the run below would block, since the message itself did not finish the
        // wait.
        if (!c.cancels)
            ksbEndWaitDialog();
        int32_t result = 0;
        EXPECT_TRUE(ksbRunWaitDialog(nullptr, &result));
        EXPECT_EQ(result, c.cancels ? -128 : 0) << int(c.message) << " " << c.character;
    }
}

TEST_F(KsbWaitDialogTest, CancelDuringTheSessionShutsTheSocketDownAndEndsTheLoop)
{
    ScriptedServer server;
    RecordingProcessor processor;
    g_finished.store(0);
    ksbPrepareWaitDialog();
    // On the heap, so that its deleting destructor names the thread in the
    // thread sanitizer's report and the suppression of its join applies.
    auto clientHolder = std::make_unique<KsBridgeTcpClientThread>(1, false, false);
    KsBridgeTcpClientThread& client = *clientHolder;
    ASSERT_TRUE(client.connectToServer());
    client.setStopWhenDisconnected(true);
    client.setTransactionProcessor(&processor);
    client.setDeliverToProcessor(true);
    client.setFinishedCallback(&endWaitWhenFinished, nullptr);
    // The processor, the flags and the callback are set before the operation starts, so the loop
    // has them from its first transaction.
    client.startOperation(QStringLiteral("running from Photoshop"));
    // The announced type is the first argument of the client's constructor.
    ASSERT_EQ(server.acceptClient(), 1);
    server.write(stringTransaction(QStringLiteral("x")));
    // The round trip proves that the session is working before the cancel is sent.
    EXPECT_EQ(stringOf(server.read()), QStringLiteral("re:x"));

    CancelWhenShown cancel;
    // Installed before the wait begins, because the hook's call is what releases the canceller;
    // without it both threads would wait for each other.
    ksbSetWaitShownHook(&CancelWhenShown::hook, &cancel);
    auto canceller = std::async(std::launch::async, [&] { cancel.cancelWhenShown(); });
    int32_t result = 0;
    EXPECT_TRUE(ksbRunWaitDialog(&client, &result));
    canceller.get();
    // Removed before "cancel" goes out of scope, as the hook holds a pointer to it.
    ksbSetWaitShownHook(nullptr, nullptr);
    EXPECT_EQ(result, -128);
    EXPECT_TRUE(client.stopRequested());
    EXPECT_TRUE(client.wait(20000));
    EXPECT_EQ(g_finished.load(), 1);
    EXPECT_TRUE(server.waitClientClosed());
    // The loop's own end also ended the wait; that end is cleared here.
    ksbPrepareWaitDialog();
}

TEST_F(KsbWaitDialogTest, SessionEndReleasesTheWaitingThread)
{
    ScriptedServer server;
    RecordingProcessor processor;
    g_finished.store(0);
    ksbPrepareWaitDialog();
    // On the heap, so that its deleting destructor names the thread in the
    // thread sanitizer's report and the suppression of its join applies.
    auto clientHolder = std::make_unique<KsBridgeTcpClientThread>(2, false, false);
    KsBridgeTcpClientThread& client = *clientHolder;
    ASSERT_TRUE(client.connectToServer());
    client.setTransactionProcessor(&processor);
    client.setDeliverToProcessor(true);
    client.setFinishedCallback(&endWaitWhenFinished, nullptr);
    client.startOperation(QStringLiteral("running from Photoshop"));
    ASSERT_EQ(server.acceptClient(), 2);
    // Sent before the wait is run, so the session may already be over by then; the wait was
    // prepared above, so that end still counts.
    server.write(stringTransaction(QStringLiteral("stop")));
    int32_t result = 0;
    EXPECT_TRUE(ksbRunWaitDialog(&client, &result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(client.wait(20000));
    // RecordingProcessor asks for the shutdown before it sends its reply. The reply arrives all
    // the same, so the request stops the loop without cutting off the answer.
    EXPECT_EQ(stringOf(server.read()), QStringLiteral("re:stop"));
}

TEST_F(KsbWaitDialogTest, LastErrorReportNamesTheOperationAndTheSystemText)
{
    testing::internal::CaptureStderr();
    const std::string text = ksbReportLastError("DialogBoxParam", ENOENT);
    const std::string written = testing::internal::GetCapturedStderr();
    // ENOENT is 2 on Linux. The returned text has no line end; only the copy on stderr does.
    const std::string expected = "DialogBoxParam failed with error 2: " + ksOsErrorText(ENOENT);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(written, expected + "\n");
}

TEST_F(KsbWaitDialogTest, MessagesGoToTheSinkAsUnicode)
{
    QStringList shown;
    ksbSetMessageSink(&recordMessage, &shown);
    // The single byte e9 is not valid UTF-8 here; it is expected to come out as U+00E9, the
    // Latin-1 reading, while the sink itself receives UTF-8.
    ksbShowMessageText("caf\xe9");
    ksbShowMessage(QStringLiteral("\u00e9t\u00e9 \u4e2d"));
    ksbSetMessageSink(nullptr, nullptr);
    EXPECT_EQ(shown, QStringList({QStringLiteral("caf\u00e9"), QStringLiteral("\u00e9t\u00e9 \u4e2d")}));
    EXPECT_FALSE(ksbIsWin9x());
}

TEST_F(KsbWaitDialogTest, AlignmentIs32ExactlyWhenTheKernelReportsAvx)
{
    QFile info(QStringLiteral("/proc/cpuinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    bool avx = false;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (!line.startsWith("flags"))
            continue;
        // Whole words are compared, so "avx2" alone would not count as "avx". Where no line starts
        // with "flags", avx stays false and 16 is expected.
        avx = line.split(':').value(1).split(' ').contains("avx");
        break;
    }
    EXPECT_EQ(ksbDetectCpu(), avx ? 32u : 16u);
}

TEST_F(KsbWaitDialogTest, ReplyChannelRoutesByTheConnectionsKind)
{
    RecordingProcessor processor;
    // Neither connection: the reply goes nowhere.
    processor.takeTransaction(stringTransaction(QStringLiteral("plain")));
    EXPECT_EQ(processor.replyFailures(), 1);

    ScriptedServer server;
    KsBridgeTcpClient single(1, false, false);
    ASSERT_TRUE(single.connectToServer());
    ASSERT_EQ(server.acceptClient(), 1);
    // A plain client has no loop to stop, so the shutdown leaves its connection open and the next
    // reply still gets through.
    KsbTranSC(static_cast<KsBridgeTcpClientBase*>(&single)).shutdown();
    EXPECT_TRUE(single.isConnected());
    processor.takeTransaction(static_cast<KsBridgeTcpClientBase*>(&single), stringTransaction(QStringLiteral("one")));
    EXPECT_EQ(stringOf(server.read()), QStringLiteral("re:one"));
    EXPECT_EQ(processor.replyFailures(), 1);

    KsBridgeTcpClientThread threaded(1, false, false);
    // This client was never connected; for the threaded kind the shutdown sets the stop request,
    // which needs no socket.
    KsbTranSC(static_cast<KsBridgeTcpClientBase*>(&threaded)).shutdown();
    EXPECT_TRUE(threaded.stopRequested());

    // The base processor drops what it does not handle.
    KsbTransactionProcessorBase base;
    base.takeTransaction(static_cast<KsBridgeTcpClientBase*>(&single), stringTransaction(QStringLiteral("drop")));
    EXPECT_TRUE(single.isConnected());
}
