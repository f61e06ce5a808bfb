/*
 * Runs single bridge connections over loopback against a peer driven by hand, and checks what
 * callers get back when the peer answers, stays silent, trickles, resets or sends something
 * unexpected. Pair makes the connected sockets and gives the accepted end to a threaded or a
 * direct server, while the test keeps the other end as its peer. A call that waits for an answer
 * blocks its thread, so the peer's replies come from a second thread that is joined before its
 * results are read. A failed exchange shows as an empty transaction and a failed send as false.
 */
#include "ServerTestSupport.h"

#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/TD_qstring.h"
#include "bridge/server/KsBridgeTcpServer.h"
#include "bridge/server/KsBridgeTcpServerThread.h"
#include "io/KsTcpSocketDevice.h"
#include "plugins/common/KsbTranSC.h"

#include <QString>

#include <memory>

namespace {

// A connection accepted on the test port, with the plain peer at the
// other end; the handshake is not run.
struct Pair
{
    std::unique_ptr<KsTcpSocketDevice> accepted;
    HostilePeer peer;

    // One thread is enough for both ends: the listening socket's backlog completes the peer's
    // connect before accept() is called. The checks are EXPECT because ASSERT returns from the
    // function, which a constructor does not allow.
    Pair()
    {
        KsTcpSocketDevice listener;
        listener.bindPort(ksbBridgePort());
        listener.listen(4);
        EXPECT_TRUE(peer.connectTo("127.0.0.1", ksbBridgePort()));
        accepted.reset(listener.accept(10));
        EXPECT_NE(accepted, nullptr);
    }
    // Gives up ownership and leaves accepted null, so one Pair serves one server.
    KsTcpSocketDevice* take() { return accepted.release(); }
    // A queued connection thread over the accepted device. It is deleted
    // through its deleting destructor, whose frame names the class in the
    // thread checker's reports (see tests/ThreadSuppressions.cpp).
    std::unique_ptr<KsBridgeTcpServerThread> queued(bool stopWhenDisconnected)
    {
        // The thread is returned unstarted, so a test can set timeouts or queue frames before
        // start(). Declare the Pair before the result: locals go in reverse order, and the
        // connection then ends while its peer still exists.
        return std::make_unique<KsBridgeTcpServerThread>(take(), nullptr, stopWhenDisconnected, true, false);
    }
};

KsbTranPtr stringTransaction(const QString& text)
{
    TD_qstring payload;
    payload.setStr(text);
    return ksbCreateTransaction(KsbTID_QString, nullptr, &payload);
}

QString stringOf(const KsbTranPtr& tran)
{
    // For an empty transaction the cast gets a null pointer and passes it on as null, so a missing
    // answer and one of another type both give the placeholder text, and a comparison fails
    // instead of crashing.
    auto* form = dynamic_cast<KsbTran<KsbTID_QString, TD_qstring>*>(tran.transaction());
    return form ? form->payload()->str() : QStringLiteral("<none>");
}

// Reads one string frame of the given text length from the peer and
// sends it back unchanged.
bool echoOne(HostilePeer& peer, int textLength)
{
    // A header of 6 bytes (id 2, error code 4), a length field of 4, then the text and its closing
    // zero: "early" makes 6 + 4 + 5 + 1 = 16. The length passed in must match the request, since
    // this read does not look at the frame's own length field.
    const QByteArray frame = peer.read(6 + 4 + textLength + 1);
    return !frame.isEmpty() && peer.send(frame);
}

} // namespace

using KsBridgeTcpServerThreadTest = BridgeServerTest;

TEST_F(KsBridgeTcpServerThreadTest, HandOffBeforeTheThreadStartsIsKept)
{
    Pair pair;
    const auto server = pair.queued(true);
    KsbTranPtr answer;
    // The caller blocks until its answer comes, and start() below does not wait for it, so the
    // request may be handed over while no loop runs yet.
    std::thread caller([&] { answer = server->sendAndReceive(stringTransaction(QStringLiteral("early")), nullptr); });
    std::thread echo([&] { EXPECT_TRUE(echoOne(pair.peer, 5)); });
    server->start();
    caller.join();
    echo.join();
    EXPECT_EQ(stringOf(answer), QStringLiteral("early"));
}

TEST_F(KsBridgeTcpServerThreadTest, ConcurrentCallersEachGetTheirOwnAnswer)
{
    Pair pair;
    const auto server = pair.queued(true);
    server->start();
    const int rounds = 20;
    std::thread echo([&] {
        for (int i = 0; i < 2 * rounds; ++i)
            ASSERT_TRUE(echoOne(pair.peer, 7));
    });
    std::vector<std::thread> callers;
    std::atomic<int> mismatches{0};
    // Both names have 7 characters, so the echo can read 18 bytes per frame without knowing whose
    // it is. Crossed answers still show, as the texts differ.
    for (const char* name : {"caller1", "caller2"}) {
        callers.emplace_back([&, name] {
            for (int i = 0; i < rounds; ++i) {
                const KsbTranPtr answer = server->sendAndReceive(stringTransaction(QLatin1String(name)), nullptr);
                if (stringOf(answer) != QLatin1String(name))
                    ++mismatches;
            }
        });
    }
    for (std::thread& t : callers)
        t.join();
    echo.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(KsBridgeTcpServerThreadTest, PeerGoneReturnsEmptyAtOnce)
{
    Pair pair;
    const auto server = pair.queued(false);
    server->start();
    pair.peer.close();
    ASSERT_TRUE(waitFor([&] { return !server->isConnected(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server->sendAndReceive(stringTransaction(QStringLiteral("x")), nullptr).transaction(), nullptr);
    EXPECT_FALSE(server->send(stringTransaction(QStringLiteral("x"))));
    // One second for both calls lies below the 2000 ms default answer timeout set in
    // ServerTestSupport.cpp, so a call that waited for an answer would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(KsBridgeTcpServerThreadTest, ResetDuringASendIsReportedToTheCaller)
{
    Pair pair;
    const auto server = pair.queued(true);
    server->start();
    // Far more than the socket buffers hold, so the write is still going
    // on when the peer resets.
    const QString big(8 << 20, QLatin1Char('p'));
    std::atomic<bool> result{true};
    std::thread caller([&] { result = server->send(stringTransaction(big)); });
    // The first 1024 bytes prove that the write has begun; the reset then hits it midway through
    // the 8 MiB text.
    ASSERT_FALSE(pair.peer.read(1024).isEmpty());
    pair.peer.reset();
    caller.join();
    EXPECT_FALSE(result.load());
    EXPECT_FALSE(server->isConnected());
}

TEST_F(KsBridgeTcpServerThreadTest, UnknownIdEndsTheConnection)
{
    Pair pair;
    const auto server = pair.queued(false);
    server->start();
    std::thread peer([&] {
        ASSERT_FALSE(pair.peer.read(6 + 4 + 2).isEmpty());
        // An unregistered id whose bytes would pass for a string frame.
        pair.peer.send(hexBytes("0004 00000000") + stringFrame("smuggled") + stringFrame("smuggled"));
    });
    // Two string frames follow the unknown header, one for each request: a connection that skipped
    // the header and read on would return "smuggled" here or at the second request. Both must come
    // back empty.
    EXPECT_EQ(server->sendAndReceive(stringTransaction(QStringLiteral("a")), nullptr).transaction(), nullptr);
    peer.join();
    EXPECT_EQ(server->sendAndReceive(stringTransaction(QStringLiteral("b")), nullptr).transaction(), nullptr);
    EXPECT_FALSE(server->isConnected());
    EXPECT_TRUE(pair.peer.waitClosed());
}

TEST_F(KsBridgeTcpServerThreadTest, SilentPeerMakesTheRequestGiveUp)
{
    Pair pair;
    const auto server = pair.queued(true);
    server->setAnswerTimeout(500);
    server->start();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server->sendAndReceive(stringTransaction(QStringLiteral("q")), nullptr).transaction(), nullptr);
    // The lower bound shows that the request really waited and did not fail at once; 100 ms below
    // the timeout leaves room for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_TRUE(pair.peer.waitClosed());
    EXPECT_TRUE(server->wait(20000));
}

TEST_F(KsBridgeTcpServerThreadTest, FrameSentUnaskedIsTheNextAnswer)
{
    Pair pair;
    const auto server = pair.queued(true);
    server->start();
    std::thread peer([&] {
        // The answer and an unasked frame arrive together.
        ASSERT_FALSE(pair.peer.read(6 + 4 + 2).isEmpty());
        pair.peer.send(stringFrame("a") + stringFrame("unasked"));
        ASSERT_FALSE(pair.peer.read(6 + 4 + 2).isEmpty());
    });
    EXPECT_EQ(stringOf(server->sendAndReceive(stringTransaction(QStringLiteral("a")), nullptr)), QStringLiteral("a"));
    // Answers are matched by order, not by content: "unasked" stays in the stream behind the first
    // answer and is taken for the reply to "b", to which the peer sends nothing.
    EXPECT_EQ(stringOf(server->sendAndReceive(stringTransaction(QStringLiteral("b")), nullptr)),
              QStringLiteral("unasked"));
    peer.join();
    EXPECT_TRUE(server->isConnected());
}

TEST_F(KsBridgeTcpServerThreadTest, TricklingPeerIsCutOffAtTheWholeAnswerLimit)
{
    Pair pair;
    const auto server = pair.queued(true);
    server->setAnswerTimeout(500);
    server->start();
    // Each byte comes well within the limit, the whole answer far beyond it.
    const QByteArray answer = stringFrame(QByteArray(200, 'a').constData());
    int sent = 0;
    std::thread peer([&] {
        ASSERT_FALSE(pair.peer.read(6 + 4 + 2).isEmpty());
        sent = trickle(pair.peer, answer, 50);
    });
    EXPECT_EQ(server->sendAndReceive(stringTransaction(QStringLiteral("q")), nullptr).transaction(), nullptr);
    peer.join();
    EXPECT_LT(sent, answer.size());
    EXPECT_FALSE(server->isConnected());
    EXPECT_TRUE(server->wait(20000));
}

namespace {

struct FinishRecord
{
    std::atomic<int> calls{0};
};

void onFinished(void* object)
{
    ++static_cast<FinishRecord*>(object)->calls;
}

} // namespace

TEST_F(KsBridgeTcpServerThreadTest, DeletingAnIdleConnectionEndsItPromptly)
{
    Pair pair;
    auto* server = new KsBridgeTcpServerThread(pair.take(), nullptr, true, true, false);
    FinishRecord record;
    std::atomic<int> disconnects{0};
    std::atomic<int> shutdowns{0};
    // Connected without a context object, so the lambdas run directly on the emitting thread and
    // need no event loop; hence the atomic counters.
    QObject::connect(server, &KsBridgeTcpServerThread::disconnected, [&] { ++disconnects; });
    QObject::connect(server, &KsBridgeTcpServerThread::shutdown, [&] { ++shutdowns; });
    server->setFinishedCallback(onFinished, &record);
    server->start();
    ASSERT_TRUE(waitFor([&] { return server->isRunning(); }));
    delete server;
    // No polling here: the destructor has to return only after the callback and both signals have
    // been delivered, each exactly once.
    EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(disconnects.load(), 1);
    EXPECT_EQ(shutdowns.load(), 1);
    EXPECT_TRUE(pair.peer.waitClosed());
}

TEST_F(KsBridgeTcpServerThreadTest, DirectConnectionExchangesAndQueriesTheType)
{
    Pair pair;
    KsBridgeTcpServer server(pair.take(), nullptr, true, false);
    std::vector<KsbTranPtr> seen;
    QObject::connect(&server, qOverload<KsbTranPtr>(&KsBridgeTcpServer::receivedTransaction),
                     [&](KsbTranPtr tran) { seen.push_back(tran); });
    std::thread peer([&] {
        // The type query is a bare 6-byte header with id 2; the reply carries id 3 and type 2.
        EXPECT_EQ(pair.peer.read(6), hexBytes("0002 00000000"));
        pair.peer.send(clientTypeFrame(2));
        echoOne(pair.peer, 4);
    });
    EXPECT_EQ(server.queryClientType(), 2);
    EXPECT_EQ(stringOf(server.sendAndReceive(stringTransaction(QStringLiteral("ping")), nullptr)),
              QStringLiteral("ping"));
    peer.join();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(server.send(KsbTranPtr()));
    EXPECT_TRUE(server.description().startsWith(QLatin1String("KsBridgeTcpServer: clientType KsbClient_unk")));
    server.disconnect();
    EXPECT_FALSE(server.isConnected());
    EXPECT_TRUE(pair.peer.waitClosed());
}

TEST_F(KsBridgeTcpServerThreadTest, ReplyChannelWritesOnTheConnectionAndStopsOnlyAThread)
{
    {
        Pair pair;
        KsBridgeTcpServer server(pair.take(), nullptr, true, false);
        KsbTranSC channel(static_cast<KsBridgeTcpServerBase*>(&server));
        EXPECT_TRUE(channel.send(stringTransaction(QStringLiteral("ab"))));
        // Id 1, error code 0, count 3 for two letters plus the closing zero, then 61 62 00: 13
        // bytes.
        EXPECT_EQ(pair.peer.read(6 + 4 + 3), hexBytes("0001 00000000 00000003 616200"));
        // Shutting the channel down leaves a direct server connected; the threaded one in the
        // second block ends its thread instead.
        channel.shutdown();
        EXPECT_TRUE(server.isConnected());
    }
    {
        Pair pair;
        // On the heap, so that the thread sanitizer's report of its join
        // names the thread's destructor and its suppression applies.
        auto holder = std::make_unique<KsBridgeTcpServerThread>(pair.take(), nullptr, true, true, false);
        KsBridgeTcpServerThread& server = *holder;
        server.startOperation(QString());
        KsbTranSC channel(static_cast<KsBridgeTcpServerBase*>(&server));
        EXPECT_TRUE(channel.send(stringTransaction(QStringLiteral("ab"))));
        EXPECT_EQ(pair.peer.read(6 + 4 + 3), hexBytes("0001 00000000 00000003 616200"));
        channel.shutdown();
        EXPECT_TRUE(server.wait(20000));
    }
}

TEST_F(KsBridgeTcpServerThreadTest, QueuedFramesKeepTheirOrderAmongHandOffs)
{
    Pair pair;
    const auto server = pair.queued(true);
    server->start();
    // More frames than the queue holds, with ordinary sends between them
    // and an exchange at the end: the peer sees them exactly in turn.
    constexpr int kFrames = 3 * int(KsBridgeTcpServerThread::kQueueLimit);
    auto textOf = [](int i) { return QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')); };
    std::atomic<bool> inOrder{true};
    std::thread peer([&] {
        for (int i = 0; i <= kFrames; ++i) {
            const QByteArray expected = stringFrame(textOf(i).toLatin1().constData());
            if (pair.peer.read(expected.size()) != expected)
                inOrder = false;
        }
        // The reply goes out only if the order held; otherwise the exchange below ends without
        // "done".
        inOrder = inOrder && pair.peer.send(stringFrame("done"));
    });
    bool queued = true;
    for (int i = 0; i < kFrames; ++i) {
        // Frames 5, 15, 25 and so on go by send() and must not overtake those queued before them.
        // The call stands before queued in each condition so that one failure does not
        // short-circuit the remaining sends.
        if (i % 10 == 5)
            queued = server->send(stringTransaction(textOf(i))) && queued;
        else
            queued = server->sendQueued(stringTransaction(textOf(i))) && queued;
    }
    const KsbTranPtr answer = server->sendAndReceive(stringTransaction(textOf(kFrames)), nullptr);
    EXPECT_TRUE(server->waitUntilQueueSent());
    peer.join();
    EXPECT_TRUE(queued);
    EXPECT_TRUE(inOrder.load());
    EXPECT_EQ(stringOf(answer), QStringLiteral("done"));
}

TEST_F(KsBridgeTcpServerThreadTest, FailureInTheQueueIsReportedToTheWaiter)
{
    Pair pair;
    const auto server = pair.queued(true);
    server->start();
    // Frames far beyond what the socket buffers hold, to a peer that stops
    // reading and resets: the writes in the queue fail, the rest is
    // dropped, and the waiter learns of it without hanging.
    const QString big(1 << 20, QLatin1Char('q'));
    std::atomic<bool> written{true};
    std::thread producer([&] {
        for (int i = 0; i < 64; ++i) {
            if (!server->sendQueued(stringTransaction(big)))
                break;
        }
        written = server->waitUntilQueueSent();
    });
    ASSERT_FALSE(pair.peer.read(1024).isEmpty());
    pair.peer.reset();
    producer.join();
    EXPECT_FALSE(written.load());
    EXPECT_TRUE(waitFor([&] { return !server->isRunning(); }));
    EXPECT_FALSE(server->sendQueued(stringTransaction(QStringLiteral("late"))));
}

TEST_F(KsBridgeTcpServerThreadTest, ShutdownWithAFullQueueReleasesTheCallers)
{
    Pair pair;
    const auto server = pair.queued(true);
    // Before the loop runs the queue fills up and the next frame waits for
    // room; a shutdown drops them all and lets both callers go.
    for (size_t i = 0; i < KsBridgeTcpServerThread::kQueueLimit; ++i)
        ASSERT_TRUE(server->sendQueued(stringTransaction(QStringLiteral("x"))));
    // -1 stands for a call that has not returned, so the 0 expected below means a real refusal.
    std::atomic<int> extra{-1};
    std::atomic<int> written{-1};
    std::thread producer([&] { extra = server->sendQueued(stringTransaction(QStringLiteral("y"))) ? 1 : 0; });
    std::thread waiter([&] { written = server->waitUntilQueueSent() ? 1 : 0; });
    // The shutdown comes before start(), so the loop must honour a request made before it ran. The
    // callers may reach their waits before or after it, and get 0 either way.
    server->shutdownOperation();
    server->start();
    producer.join();
    waiter.join();
    EXPECT_EQ(extra.load(), 0);
    EXPECT_EQ(written.load(), 0);
    EXPECT_TRUE(pair.peer.waitClosed());
}
