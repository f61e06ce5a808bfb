#include "ServerTestSupport.h"

#include "bridge/server/KsBridgeTcpServerThread.h"

#include <ifaddrs.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <QString>

namespace {

// The machine's first IPv4 address that is not a loopback address.
QByteArray nonLoopbackAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return QByteArray();
    QByteArray found;
    for (ifaddrs* entry = list; entry && found.isEmpty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(address->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

} // namespace

using KsBridgeTcpCopTest = BridgeServerTest;

TEST_F(KsBridgeTcpCopTest, ListensOnLoopbackOnly)
{
    RunningCop running;
    HostilePeer peer;
    EXPECT_TRUE(peer.connectTo("127.0.0.1", port()));
    EXPECT_FALSE(HostilePeer().connectTo("127.0.0.2", port(), 2000));
    const QByteArray other = nonLoopbackAddress();
    if (!other.isEmpty()) {
        EXPECT_FALSE(HostilePeer().connectTo(other.constData(), port(), 2000)) << other.constData();
    }
}

TEST_F(KsBridgeTcpCopTest, HandshakeKeepsOnlyClientTypesThatAreServed)
{
    struct Case
    {
        QByteArray firstFrame;
        bool kept;
    };
    std::vector<Case> cases;
    for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 10})
        cases.push_back({clientTypeFrame(type), true});
    for (int type : {0, 9, 11, 12, -1})
        cases.push_back({clientTypeFrame(type), false});
    for (const char* header : {"0004 00000000", "0000 00000000", "0023 00000000", "ffff 00000000"})
        cases.push_back({hexBytes(header) + hexBytes("0001"), false});
    cases.push_back({clientTypeFrame(1, 5), false});
    cases.push_back({stringFrame("not a type"), false});

    RunningCop running;
    size_t announced = 0;
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.firstFrame.toHex());
        HostilePeer peer;
        ASSERT_TRUE(peer.connectTo("127.0.0.1", port()));
        ASSERT_TRUE(peer.send(c.firstFrame));
        if (c.kept) {
            KsBridgeTcpServerBase* server = running.waitForAnnounced(++announced);
            ASSERT_NE(server, nullptr) << name.toStdString();
            const int type = int(int16_t((uint8_t(c.firstFrame[6]) << 8) | uint8_t(c.firstFrame[7])));
            EXPECT_EQ(server->clientType(), type);
            EXPECT_TRUE(server->isConnected());
            running.cop().closeServerWithCleanup(server);
            EXPECT_TRUE(peer.waitClosed()) << name.toStdString();
        } else {
            EXPECT_TRUE(peer.waitClosed()) << name.toStdString();
        }
    }
    EXPECT_EQ(running.announced().size(), announced);
}

TEST_F(KsBridgeTcpCopTest, HandshakeWaitsThreeSecondsForTheType)
{
    RunningCop running;
    {
        // A slow client is still served.
        HostilePeer slow;
        ASSERT_TRUE(slow.connectTo("127.0.0.1", port()));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(slow.send(clientTypeFrame(1)));
        KsBridgeTcpServerBase* server = running.waitForAnnounced(1);
        ASSERT_NE(server, nullptr);
        running.cop().closeServerWithCleanup(server);
    }
    {
        // A silent client is closed at its limit; the next one is served
        // meanwhile.
        HostilePeer silent;
        ASSERT_TRUE(silent.connectTo("127.0.0.1", port()));
        HostilePeer next;
        ASSERT_TRUE(next.connectTo("127.0.0.1", port()));
        ASSERT_TRUE(next.send(clientTypeFrame(2)));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(silent.waitClosed(20000));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        KsBridgeTcpServerBase* server = running.waitForAnnounced(2);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->clientType(), 2);
    }
    {
        // The three seconds hold for the whole frame: a client that sends
        // its type a byte a second is closed before it has sent it all.
        HostilePeer trickling;
        ASSERT_TRUE(trickling.connectTo("127.0.0.1", port()));
        const QByteArray frame = clientTypeFrame(1);
        EXPECT_LT(trickle(trickling, frame, 1000), frame.size());
        EXPECT_EQ(running.announced().size(), 2u);
    }
    {
        // A client that leaves at once is never announced.
        HostilePeer gone;
        ASSERT_TRUE(gone.connectTo("127.0.0.1", port()));
        gone.close();
        HostilePeer after;
        ASSERT_TRUE(after.connectTo("127.0.0.1", port()));
        ASSERT_TRUE(after.send(clientTypeFrame(10)));
        KsBridgeTcpServerBase* server = running.waitForAnnounced(3);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->clientType(), 10);
    }
    EXPECT_EQ(running.announced().size(), 3u);
}

TEST_F(KsBridgeTcpCopTest, ShutdownWithoutClientsReturnsThroughTheWakeUp)
{
    RunningCop running;
    running.cop().shutdownCopOperation();
    EXPECT_TRUE(running.cop().isFinished());
    EXPECT_EQ(running.shutdowns(), 1);
    EXPECT_TRUE(running.announced().empty());
}

TEST_F(KsBridgeTcpCopTest, CloseAllServersEmptiesTheSet)
{
    RunningCop running;
    HostilePeer first, second;
    ASSERT_TRUE(first.connectTo("127.0.0.1", port()));
    ASSERT_TRUE(first.send(clientTypeFrame(1)));
    ASSERT_TRUE(second.connectTo("127.0.0.1", port()));
    ASSERT_TRUE(second.send(clientTypeFrame(2)));
    ASSERT_NE(running.waitForAnnounced(2), nullptr);
    EXPECT_TRUE(running.cop().description().contains(QLatin1String("numConnKsbServers 2 ")));
    running.cop().closeAllServers();
    EXPECT_TRUE(running.cop().description().contains(QLatin1String("numConnKsbServers 0 ")));
    EXPECT_EQ(running.cop().currentServer(), nullptr);
    EXPECT_TRUE(first.waitClosed());
    EXPECT_TRUE(second.waitClosed());
    // The accept loop ends once everything is closed and it is woken.
    running.cop().wakeListener();
    EXPECT_TRUE(waitFor([&] { return running.shutdowns() == 1; }));
}

// The receiver of the announcement runs on the accept thread and may close
// the connection before the signal returns; the accept thread must not
// touch it afterwards. A double close is refused.
TEST_F(KsBridgeTcpCopTest, AConnectionClosedByItsAnnouncementIsNotTouchedAgain)
{
    std::atomic<int> closed{0};
    std::atomic<int> closedTwice{0};
    RunningCop running;
    QObject::connect(
        &running.cop(), &KsBridgeTcpCop::ksbServerStarted, &running.cop(),
        [&](KsBridgeTcpServerBase* server) {
            closed += running.cop().closeRegisteredServer(server) ? 1 : 0;
            closedTwice += running.cop().closeRegisteredServer(server) ? 1 : 0;
        },
        Qt::DirectConnection);
    for (int i = 0; i < 4; ++i) {
        HostilePeer peer;
        ASSERT_TRUE(peer.connectTo("127.0.0.1", port()));
        ASSERT_TRUE(peer.send(clientTypeFrame(1 + i)));
        EXPECT_TRUE(peer.waitClosed()) << i;
    }
    EXPECT_TRUE(waitFor([&] { return closed == 4; }));
    EXPECT_EQ(closedTwice, 0);
    EXPECT_TRUE(running.cop().description().contains(QLatin1String("numConnKsbServers 0 ")));
}
