#include "EventStallWatch.h"
#include "FakePlugin.h"
#include "ServerTestSupport.h"

#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/TD_imagepixels.h"
#include "bridge/server/HostLinkServer.h"
#include "bridge/server/KsBridgeTcpServerThread.h"
#include "core/KsMessageLog.h"

#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace {


// How long the GUI thread went without handling its timer, at most,
// while the condition did not hold yet.
int longestStall(SessionHost& host, const std::function<bool()>& condition, int limitMs = 20000)
{
    EventStallWatch watch;
    EXPECT_TRUE(host.pumpUntil(condition, limitMs));
    watch.stop();
    return int(watch.longest());
}

// Each silent client announces a filter session and then says nothing.
std::vector<std::unique_ptr<HostilePeer>> silentFilterClients(int count, uint16_t port)
{
    std::vector<std::unique_ptr<HostilePeer>> peers;
    for (int i = 0; i < count; ++i) {
        auto peer = std::make_unique<HostilePeer>();
        EXPECT_TRUE(peer->connectTo("127.0.0.1", port));
        EXPECT_TRUE(peer->send(clientTypeFrame(1)));
        peers.push_back(std::move(peer));
    }
    return peers;
}

} // namespace

using KsBridgeSlowPeersTest = BridgeServerTest;

// The first requests of a session run on its connection's thread: while
// silent plug-ins hold their sessions, the GUI thread goes on handling its
// events, and each session is handed on, as failed, once the answer limit
// has passed.
TEST_F(KsBridgeSlowPeersTest, SilentSessionClientsDoNotHoldTheGuiThread)
{
    SessionHost host;
    KsMessageLog::clear();
    std::vector<std::unique_ptr<HostilePeer>> peers;
    QElapsedTimer clock;
    clock.start();
    const int stall = longestStall(host, [&] {
        if (peers.empty())
            peers = silentFilterClients(3, port());
        return host.filters.size() == 3;
    });
    std::cout << "longest stall of the GUI thread: " << stall << " ms; sessions failed after "
              << clock.elapsed() << " ms\n";
    EXPECT_LT(stall, kStallLimitMs);
    // Served side by side: the three answer limits ran out together.
    EXPECT_LT(clock.elapsed(), 2 * KsBridgeTcpServerBase::defaultAnswerTimeout());
    for (auto& peer : peers)
        EXPECT_EQ(hexBytes("0007 00000000"), peer->read(6)) << "the description was asked for";
    for (PhotoshopFilterServer* filter : host.filters) {
        EXPECT_FALSE(filter->isConnected());
        EXPECT_FALSE(filter->described());
        EXPECT_EQ(1, filter->status());
        delete filter;
    }
    host.filters.clear();
}

// A client that sends only part of its client type keeps no other
// waiting: with 64 of them connected, a well-formed client is announced
// at once, far sooner than the three seconds that each of them has.
TEST_F(KsBridgeSlowPeersTest, AWellFormedClientIsServedWhileManyHandshakesAreHalfDone)
{
    RunningCop running;
    std::vector<std::unique_ptr<HostilePeer>> halves;
    for (int i = 0; i < 64; ++i) {
        auto peer = std::make_unique<HostilePeer>();
        ASSERT_TRUE(peer->connectTo("127.0.0.1", port())) << i;
        ASSERT_TRUE(peer->send(clientTypeFrame(1).left(3))) << i;
        halves.push_back(std::move(peer));
    }
    QElapsedTimer clock;
    clock.start();
    HostilePeer good;
    ASSERT_TRUE(good.connectTo("127.0.0.1", port()));
    ASSERT_TRUE(good.send(clientTypeFrame(2)));
    KsBridgeTcpServerBase* server = running.waitForAnnounced(1);
    const qint64 served = clock.elapsed();
    std::cout << "well-formed client announced after " << served << " ms\n";
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(2, server->clientType());
    // Far below one handshake limit: nobody waited for the half-done ones.
    EXPECT_LT(served, 1000);
    for (auto& peer : halves)
        EXPECT_TRUE(peer->waitClosed()) << "each one runs out of its own time";
    EXPECT_EQ(1u, running.announced().size());
}

// A client that never reads: the write of a large frame gives up at the
// answer limit and ends the connection, instead of waiting without end.
TEST_F(KsBridgeSlowPeersTest, AWriteToAClientThatNeverReadsEndsAtTheLimit)
{
    RunningCop running;
    HostilePeer deaf;
    ASSERT_TRUE(deaf.connectTo("127.0.0.1", port()));
    ASSERT_TRUE(deaf.send(clientTypeFrame(10)));
    auto* connection = dynamic_cast<KsBridgeTcpServerThread*>(running.waitForAnnounced(1));
    ASSERT_NE(connection, nullptr);
    ksb::Pixmap pixmap(0, 1, 16, 4096, 4096, 0, 0);
    const TD_imagepixels payload(pixmap);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(connection->send(ksbCreateTransaction(KsbTID_PutImagePixels, nullptr, &payload)));
    const qint64 took = clock.elapsed();
    std::cout << "the write gave up after " << took << " ms\n";
    EXPECT_GE(took, KsBridgeTcpServerBase::defaultAnswerTimeout() - 50);
    EXPECT_TRUE(waitFor([&] { return !connection->isConnected(); }));
    running.cop().closeServerWithCleanup(connection);
}

// A client whose socket belongs to another user is refused before its
// handshake is read; the refusal is logged with its port. The client runs
// as the unprivileged user in a child process where the machine allows
// it.
TEST_F(KsBridgeSlowPeersTest, AClientOfAnotherUserIsRefused)
{
    const uid_t other = 65534;
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing the user id needs root; the owner lookup has its own tests";
    RunningCop running;
    KsMessageLog::clear();
    const uint16_t serverPort = port();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain system calls here: the parent has threads.
        if (::setgid(other) != 0 || ::setuid(other) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(serverPort);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        const char frame[] = {0, 3, 0, 0, 0, 0, 0, 1};
        if (::send(fd, frame, sizeof frame, MSG_NOSIGNAL) != sizeof frame)
            ::_exit(4);
        // Closed by the server: the read ends with nothing.
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 20000) != 1)
            ::_exit(5);
        char byte;
        ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this machine does not let a process change its user id";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the server closed the connection";
    EXPECT_TRUE(running.announced().empty());
    const QString log = KsMessageLog::toHtml();
    EXPECT_TRUE(log.contains(QLatin1String("refused the connection from port"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("the user %1").arg(other))) << log.toStdString();
    // A client of the user itself is still served.
    HostilePeer own;
    ASSERT_TRUE(own.connectTo("127.0.0.1", serverPort));
    ASSERT_TRUE(own.send(clientTypeFrame(1)));
    EXPECT_NE(running.waitForAnnounced(1), nullptr);
}
