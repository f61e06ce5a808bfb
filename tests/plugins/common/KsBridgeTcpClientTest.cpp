/*
 * Drives the bridge's TCP client in its three forms over real loopback sockets. The other side is
 * either the running server, a scripted one that writes chosen frames, or a listener that
 * misbehaves. The plain forms are called directly, while the thread form is mostly made by
 * startedClient, which connects, sets the processor and callback and then starts the loop. Tests
 * see the result through the replies on the wire, the texts a processor recorded, the captured log
 * and the shared count g_finished.
 */
#include "PluginTestSupport.h"

#include "bridge/server/KsBridgeTcpServerThread.h"
#include "plugins/common/KsBridgeTcpClient.h"
#include "plugins/common/KsBridgeTcpClientThread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using KsBridgeTcpClientTest = BridgeServerTest;

// Atomic because the client's loop runs on another thread than the test that reads it. There is
// one count for all clients, so a test may follow just one started client at a time.
std::atomic<int> g_finished{0};

void countFinished(void*)
{
    g_finished.fetch_add(1);
}

// A working client as the plug-ins set it up, on a running loop.
std::unique_ptr<KsBridgeTcpClientThread> startedClient(KsbTransactionProcessorBase& processor, bool handOff = false,
                                                       const std::function<void(KsBridgeTcpClientThread&)>& before = {})
{
    // Reset for each client, so a later value of 1 means that this client's callback ran exactly
    // once. The processor is held by address and must outlive the client; the tests declare it
    // first for that reason.
    g_finished.store(0);
    auto client = std::make_unique<KsBridgeTcpClientThread>(1, handOff, false);
    EXPECT_TRUE(client->connectToServer());
    client->setStopWhenDisconnected(true);
    client->setTransactionProcessor(&processor);
    client->setDeliverToProcessor(true);
    client->setFinishedCallback(&countFinished, nullptr);
    // The hook runs when the connection stands but the loop has not begun. What it connects misses
    // no signal, and what it makes the server write is there before the first read.
    if (before)
        before(*client);
    client->startOperation(QStringLiteral("running from Photoshop"));
    return client;
}

// The three forms, made for one type.
std::vector<std::pair<const char*, std::function<KsBridgeTcpClientBase*()>>> forms(uint32_t type)
{
    // Each factory returns a new object that the caller must own. The name beside it is also the
    // class name that the log lines start with.
    return {
        {"KsBridgeTcpClientBase", [type] { return new KsBridgeTcpClientBase(type, false, false); }},
        {"KsBridgeTcpClient", [type] { return new KsBridgeTcpClient(type, false, false); }},
        {"KsBridgeTcpClientThread", [type] { return new KsBridgeTcpClientThread(type, false, false); }},
    };
}

// Makes the test port take no more connections: a listener whose queue is
// full, so that a further connect neither completes nor is refused.
class FullListener
{
public:
    FullListener()
    {
        // The smallest queue is asked for and nothing here ever accepts, so a few connections fill
        // it for the life of this object.
        m_listener.bindPort(ksbBridgePort());
        m_listener.listen(0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(ksbBridgePort());
        // More attempts than the queue has room for. They are non-blocking, so those that get no
        // place do not hold up the constructor, and their results do not matter.
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            // The sockets stay open until the destructor; closing them earlier would give up the
            // pressure on the queue.
            m_fillers.push_back(fd);
        }
    }
    ~FullListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
    }

private:
    KsTcpSocketDevice m_listener;
    std::vector<int> m_fillers;
};

// Breaks the connection just before the announcement is written. It relies on connectToServer
// calling the virtual send, which calls then proves.
class FailingAnnouncement : public KsBridgeTcpClient
{
public:
    FailingAnnouncement()
        : KsBridgeTcpClient(1, false, false)
    {
    }
    bool send(KsbTranPtr tran) override
    {
        shutdownSocket();
        answer = KsBridgeTcpClient::send(tran);
        ++calls;
        return answer;
    }
    int calls = 0;
    // Starts as true, so a false seen by the test can only come from a send that failed.
    bool answer = true;
};

// Records the text of every dispatched transaction and answers nothing, as
// a plug-in takes the frames that close a session.
class SilentRecorder : public KsbTransactionProcessorBase
{
public:
    void dispatchTransaction(KsbTranSC, KsbTranPtr tran) override
    {
        // The client's thread adds texts while the test's thread may read them, so both sides take
        // the lock and texts() hands out a copy.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_texts << stringOf(tran);
    }
    QStringList texts()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    QStringList m_texts;
};

// The server's last two frames, the closing one whole or cut, and then its
// end, all waiting at the client before it reads anything: the client's
// first read takes both frames and the end stands behind them.
struct ClosingCase
{
    const char* name;
    QByteArray closingFrame;
    QStringList delivered;
};

std::vector<ClosingCase> closingCases()
{
    // The second frame is the first one without its last three bytes. It can never be completed,
    // so only the text before it may be delivered.
    return {
        {"whole closing frame", hexBytes("0001 00000000 00000005 646f6e6500"), {"settings", "done"}},
        {"closing frame cut", hexBytes("0001 00000000 00000005 646f"), {"settings"}},
    };
}

// Call it after acceptClient, since it needs an accepted client to write to. The close comes last,
// so that the end of the stream stands behind both frames.
void writeClosingFrames(ScriptedServer& server, const ClosingCase& c)
{
    server.write(stringTransaction(QStringLiteral("settings")));
    server.writeBytes(c.closingFrame);
    server.closeClient();
}

} // namespace

TEST_F(KsBridgeTcpClientTest, ConnectAnnouncesTheClientTypeThatTheServerSees)
{
    RunningCop running;
    // Runs on through both types: three forms for each of two types make the last wait one for the
    // sixth announced client.
    size_t announced = 0;
    for (uint32_t type : {1u, 2u}) {
        for (auto& form : forms(type)) {
            std::unique_ptr<KsBridgeTcpClientBase> client(form.second());
            ASSERT_TRUE(client->connectToServer()) << form.first;
            EXPECT_TRUE(client->isConnected()) << form.first;
            KsBridgeTcpServerBase* server = running.waitForAnnounced(++announced);
            ASSERT_NE(server, nullptr) << form.first;
            EXPECT_EQ(server->clientType(), int32_t(type)) << form.first;
            running.cop().closeServerWithCleanup(server);
        }
    }
}

TEST_F(KsBridgeTcpClientTest, RefusedConnectIsLoggedOnceAndNotRetried)
{
    for (auto& form : forms(1)) {
        LogCapture log;
        std::unique_ptr<KsBridgeTcpClientBase> client(form.second());
        EXPECT_FALSE(client->connectToServer()) << form.first;
        const QString line = QString::fromLatin1(form.first) + QStringLiteral("::connectToServer  had a KsSocketEx exception.\n");
        // A retry would write the same line again, so a count of exactly one shows a single
        // attempt.
        EXPECT_EQ(log.count(line), 1) << form.first << "\n" << log.lines().join('|').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("error:10061"))) << form.first;
        EXPECT_FALSE(client->isConnected());
    }
}

// A listener of another user on the bridge's port (one that took the port
// before the program) gets nothing: every form refuses it once connected,
// before it announces itself. The listener runs as the unprivileged user
// in a child process where the machine allows it.
TEST_F(KsBridgeTcpClientTest, AServerOfAnotherUserGetsNothing)
{
    const uid_t other = 65534;
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing the user id needs root; the owner lookup has its own tests";
    // The forms, their count and the port are made before the fork, so that the child needs
    // nothing but plain values.
    const auto all = forms(1);
    const int count = int(all.size());
    const uint16_t port = ksbBridgePort();
    // Tells the parent when the child listens. One byte means ready; a child that exits early
    // closes the pipe without a byte, and the parent then skips the connects instead of waiting.
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain system calls here: the parent has threads.
        ::close(ready[0]);
        // Group before user, as the right to change the group is lost with the user. Exit code 2
        // is kept for this case alone, because the parent turns it into a skip.
        if (::setgid(other) != 0 || ::setuid(other) != 0)
            ::_exit(2);
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets the bind succeed although closed connections from earlier tests may still linger on
        // the port.
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
            ::_exit(3);
        (void)::write(ready[1], "r", 1);
        // One connection is expected for each form. The recv must return 0, the end of the stream;
        // a single byte from the client, or silence for 20 seconds, ends the child with code 5.
        for (int i = 0; i < count; ++i) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                ::_exit(4);
            pollfd wait{peer, POLLIN, 0};
            char byte;
            if (::poll(&wait, 1, 20000) != 1 || ::recv(peer, &byte, 1, 0) != 0)
                ::_exit(5);
            ::close(peer);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (listening) {
        for (auto& form : all) {
            LogCapture log;
            std::unique_ptr<KsBridgeTcpClientBase> client(form.second());
            EXPECT_FALSE(client->connectToServer()) << form.first;
            // The log text sets this refusal apart from a connect that failed for another reason,
            // such as nobody listening.
            EXPECT_TRUE(log.contains(QStringLiteral("refused the server at port %1").arg(port))) << form.first;
            EXPECT_FALSE(client->isConnected()) << form.first;
        }
    }
    int status = 0;
    // Reached whether or not the child came to listen, so it is always collected and its exit code
    // can say what went wrong.
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this machine does not let a process change its user id";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the listener got nothing but the end of each connection";
}

TEST_F(KsBridgeTcpClientTest, ShortConnectWaitBoundsEachAttempt)
{
    FullListener full;
    struct Case
    {
        bool viaWaitForServer;
        const char* missingText;
    };
    // Both setters are called before there is a socket. They log that, yet the wait they were
    // given must still hold for the later connect.
    const Case cases[] = {
        {true, "Error.  KsBridgeTcpClientBase::waitForServer called and no socket device or socket stream\n"},
        {false, "Error.  KsBridgeTcpClientBase::setReadWriteTimeout called and no socket device or socket stream\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        KsBridgeTcpClient client(9, false, false);
        if (c.viaWaitForServer)
            client.waitForServer(0, 500000);
        else
            client.setReadWriteTimeout(0, 500000);
        EXPECT_EQ(log.count(QString::fromLatin1(c.missingText)), 1);
        // The wait set is half a second. The bound of 4000 ms leaves room for a slow machine but
        // stays below the default, so a lost setting is noticed.
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(client.connectToServer());
        // The default wait is five seconds.
        EXPECT_LT(clock.elapsed(), 4000);
        EXPECT_TRUE(log.contains(QStringLiteral("Connection timed out."))) << log.lines().join('|').toStdString();
    }
}

TEST_F(KsBridgeTcpClientTest, ConnectSucceedsEvenWhenTheAnnouncementCannotBeWritten)
{
    // It never accepts here; the connection completes in its queue, which is enough for
    // connectToServer.
    ScriptedServer server;
    FailingAnnouncement client;
    EXPECT_TRUE(client.connectToServer());
    EXPECT_EQ(client.calls, 1);
    EXPECT_FALSE(client.answer);
}

TEST_F(KsBridgeTcpClientTest, DirectModeDeliversEveryTransactionAndTheRepliesReachTheServer)
{
    RunningCop running;
    RecordingProcessor processor;
    auto client = startedClient(processor);
    auto* server = dynamic_cast<KsBridgeTcpServerThread*>(running.waitForAnnounced(1));
    ASSERT_NE(server, nullptr);
    // The empty text is a full transaction too and must come back as "re:", not be taken for a
    // missing one.
    for (const char* text : {"a", "GetPsImageInfo", ""}) {
        const KsbTranPtr reply = server->sendAndReceive(stringTransaction(QString::fromLatin1(text)), nullptr);
        EXPECT_EQ(stringOf(reply), QStringLiteral("re:") + QLatin1String(text));
    }
    EXPECT_EQ(processor.texts(), QStringList({"a", "GetPsImageInfo", ""}));
    EXPECT_EQ(processor.replyFailures(), 0);
    // The handler must run on the client's thread, not on the one that runs this test.
    EXPECT_NE(processor.lastThread(), std::this_thread::get_id());
    // The loop ends by itself here, since startedClient asked it to stop when disconnected.
    running.cop().closeServerWithCleanup(server);
    EXPECT_TRUE(client->wait(20000));
    EXPECT_EQ(g_finished.load(), 1);
}

TEST_F(KsBridgeTcpClientTest, ShutdownAskedByAHandlerEndsTheLoopBeforeTheNextRead)
{
    ScriptedServer server;
    RecordingProcessor processor;
    auto client = startedClient(processor);
    ASSERT_EQ(server.acceptClient(), 1);
    server.write(stringTransaction(QStringLiteral("stop")));
    EXPECT_EQ(stringOf(server.read()), QStringLiteral("re:stop"));
    // Sent after the reply to "stop" was read. It must not show up among the recorded texts, which
    // hold "stop" alone.
    server.write(stringTransaction(QStringLiteral("after")));
    EXPECT_TRUE(client->wait(20000));
    EXPECT_EQ(processor.texts(), QStringList({"stop"}));
    EXPECT_EQ(g_finished.load(), 1);
    EXPECT_TRUE(server.waitClientClosed());
}

TEST_F(KsBridgeTcpClientTest, LostConnectionEndsTheLoopAndRunsTheCallbackOnce)
{
    RecordingProcessor processor;
    std::unique_ptr<KsBridgeTcpClientThread> client;
    // Atomic because the slot has no receiver object, so it runs directly on the thread that emits
    // the signal.
    std::atomic<int> disconnects{0};
    {
        // Destroyed at the end of this block, which cuts the connection while the client lives on
        // outside it.
        ScriptedServer server;
        client = startedClient(processor, false, [&](KsBridgeTcpClientThread& thread) {
            QObject::connect(&thread, &KsBridgeTcpClientThread::disconnected, [&] { ++disconnects; });
        });
        ASSERT_EQ(server.acceptClient(), 1);
    }
    EXPECT_TRUE(client->wait(20000));
    EXPECT_EQ(g_finished.load(), 1);
    EXPECT_EQ(disconnects.load(), 1);
    EXPECT_FALSE(client->isConnected());
    // Destroying a client whose loop has already ended must not run the callback a second time.
    client.reset();
    EXPECT_EQ(g_finished.load(), 1);
    EXPECT_TRUE(processor.texts().isEmpty());
}

TEST_F(KsBridgeTcpClientTest, FramesThatCameWithTheServersEndAreStillDeliveredInOrder)
{
    for (const ClosingCase& c : closingCases()) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        SilentRecorder processor;
        // Accepting and writing in the hook puts both frames and the end in place before the loop
        // starts. Done after startOperation, the loop could read the frames one at a time.
        auto client = startedClient(processor, false, [&](KsBridgeTcpClientThread&) {
            ASSERT_EQ(server.acceptClient(), 1);
            writeClosingFrames(server, c);
        });
        EXPECT_TRUE(client->wait(20000));
        EXPECT_EQ(processor.texts(), c.delivered);
        EXPECT_EQ(g_finished.load(), 1);
        EXPECT_FALSE(client->isConnected());
    }
}

TEST_F(KsBridgeTcpClientTest, SingleThreadFormsReceiveTheFramesThatCameWithTheServersEnd)
{
    for (const auto& form : forms(9)) {
        // The thread form reads in its own loop and is covered by the test above.
        if (std::string(form.first) == "KsBridgeTcpClientThread")
            continue;
        for (const ClosingCase& c : closingCases()) {
            SCOPED_TRACE(std::string(form.first) + ", " + c.name);
            ScriptedServer server;
            std::unique_ptr<KsBridgeTcpClientBase> client(form.second());
            ASSERT_TRUE(client->connectToServer());
            ASSERT_EQ(server.acceptClient(), 9);
            writeClosingFrames(server, c);
            QStringList received;
            // A null transaction ends the loop. For the cut frame that comes on the second
            // receive, after "settings"; for the whole one on the third.
            for (KsbTranPtr tran = client->receive(nullptr); tran.transaction(); tran = client->receive(nullptr))
                received << stringOf(tran);
            EXPECT_EQ(received, c.delivered);
            EXPECT_FALSE(client->isConnected());
        }
    }
}

TEST_F(KsBridgeTcpClientTest, ForeignSendInDirectModeWritesNothing)
{
    ScriptedServer server;
    RecordingProcessor processor;
    auto client = startedClient(processor);
    ASSERT_EQ(server.acceptClient(), 1);
    // This thread is not the client's loop, and without hand-off it may not write. Both calls must
    // return at once, with false and with an empty transaction.
    EXPECT_FALSE(client->send(stringTransaction(QStringLiteral("foreign"))));
    EXPECT_EQ(client->sendAndAwait(stringTransaction(QStringLiteral("foreign")), nullptr).transaction(), nullptr);
    server.write(stringTransaction(QStringLiteral("x")));
    // The first thing the server reads is the reply to "x"; had a foreign frame been written, it
    // would come before it.
    EXPECT_EQ(stringOf(server.read()), QStringLiteral("re:x"));
    client->shutdownOperation();
    // Gives a loop that is waiting in a read something to return with, so that it can notice the
    // shutdown.
    server.write(stringTransaction(QStringLiteral("last")));
    EXPECT_TRUE(client->wait(20000));
}

TEST_F(KsBridgeTcpClientTest, StartingARunningThreadOnlyLogs)
{
    ScriptedServer server;
    RecordingProcessor processor;
    auto client = startedClient(processor);
    ASSERT_EQ(server.acceptClient(), 1);
    LogCapture log;
    client->startOperation(QStringLiteral("again"));
    EXPECT_EQ(log.count(QStringLiteral(" ! thread is already running !\n")), 1);
    // The refused second start must leave the first loop working, which the reply shows.
    server.write(stringTransaction(QStringLiteral("x")));
    EXPECT_EQ(stringOf(server.read()), QStringLiteral("re:x"));
    // The connection is still open, so the destructor itself has to end the loop; the callback
    // must have run by the time it returns.
    client.reset();
    EXPECT_EQ(g_finished.load(), 1);
}

TEST_F(KsBridgeTcpClientTest, UnregisteredIdClosesTheConnectionWithoutCallingTheProcessor)
{
    ScriptedServer server;
    RecordingProcessor processor;
    auto client = startedClient(processor);
    ASSERT_EQ(server.acceptClient(), 1);
    LogCapture log;
    // The id of this frame has no registered form, so the client must drop the connection rather
    // than hand on or skip the frame.
    server.writeBytes(hexBytes("0023 00000000 0000000c 41414141"));
    EXPECT_TRUE(client->wait(20000));
    EXPECT_TRUE(processor.texts().isEmpty());
    EXPECT_EQ(g_finished.load(), 1);
    EXPECT_TRUE(server.waitClientClosed());
    EXPECT_TRUE(log.contains(QStringLiteral("without a form")));
}

TEST_F(KsBridgeTcpClientTest, HandOffModeWritesForOtherThreadsAndAwaitsTheAnswer)
{
    ScriptedServer server;
    RecordingProcessor processor;
    auto client = startedClient(processor, true);
    ASSERT_EQ(server.acceptClient(), 1);
    // sendAndAwait blocks until the answer arrives, so it runs on a second thread while this one
    // plays the server.
    auto answer = std::async(std::launch::async, [&] {
        return stringOf(client->sendAndAwait(stringTransaction(QStringLiteral("q")), nullptr));
    });
    EXPECT_EQ(stringOf(server.read()), QStringLiteral("q"));
    server.write(stringTransaction(QStringLiteral("a")));
    EXPECT_EQ(answer.get(), QStringLiteral("a"));
    // The awaited answer also went to the processor, which replied
    // before the pass ended.
    EXPECT_EQ(stringOf(server.read()), QStringLiteral("re:a"));
    EXPECT_EQ(processor.texts(), QStringList({"a"}));
    // The same kind of call that fails in direct mode succeeds here. The reply "re:a" had to be
    // read first, or the next read would find it in place of "plain".
    EXPECT_TRUE(client->send(stringTransaction(QStringLiteral("plain"))));
    EXPECT_EQ(stringOf(server.read()), QStringLiteral("plain"));
    client->shutdownOperation();
    EXPECT_TRUE(client->wait(20000));
    // With the loop gone nobody is left to write for other threads, so send must report failure
    // instead of waiting.
    EXPECT_FALSE(client->send(stringTransaction(QStringLiteral("late"))));
}

TEST_F(KsBridgeTcpClientTest, DescriptionsNameTheFormAndTheClientType)
{
    LogCapture log;
    KsBridgeTcpClientThread thread(2, false, false);
    KsBridgeTcpClient ping(9, false, false);
    // The thread form puts its own name before the base form's text, so both names appear in this
    // order.
    EXPECT_TRUE(thread.description().startsWith(
        QStringLiteral("KsBridgeTcpClientThread: KsBridgeTcpClientBase: clientType KsbClient_psfile  socketDevice ")));
    EXPECT_TRUE(ping.description().startsWith(QStringLiteral("KsBridgeTcpClient: clientType KsbClient_ping ")));
    EXPECT_TRUE(ping.description().endsWith(QStringLiteral("timeoutSec 5  timeoutUsec 0 \n")));
    // Each call logs one line under its own class name: description() was called once on thread
    // and twice on ping.
    EXPECT_EQ(log.count(QStringLiteral("KsBridgeTcpClientThread::description()")), 1);
    EXPECT_EQ(log.count(QStringLiteral("KsBridgeTcpClient::description()")), 2);
}
