#include "ServerTestSupport.h"

#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_qstring.h"
#include "bridge/server/KsBridgeTcpServerThread.h"

#include <QString>

#include <random>

namespace {

enum class After { Stall, Reset, Trickle };

struct Hostile
{
    const char* name;
    QByteArray bytes;
    After after;
};

// What the hostile clients send once their handshake has passed. The
// lengths are those the frame limits refuse before allocating.
std::vector<Hostile> hostileTable()
{
    std::mt19937 random(130);
    QByteArray noise(1, char(0xff));
    for (int i = 0; i < 200; ++i)
        noise.append(char(random() & 0xff));
    const QByteArray bigPut = hexBytes("000d 00000000 01 01 00 00000000 00000000 00000400 00000400 10 00200000")
                              + QByteArray(256 << 10, char(0x5a));
    return {
        {"header cut after 3 bytes", hexBytes("0001 00"), After::Stall},
        {"pixel put cut inside its buffer",
         hexBytes("000d 00000000 01 01 00 00000000 00000000 00000010 00000010 10 00000200") + QByteArray(100, 'x'),
         After::Stall},
        {"string length", hexBytes("0001 00000000 ffffffff 616263"), After::Stall},
        {"string just above", hexBytes("000a 00000000 00100001 00"), After::Stall},
        {"list count", hexBytes("0016 00000000 3b9aca00 00000000"), After::Stall},
        {"string in a list", hexBytes("0016 00000000 00000001 7fffffff"), After::Stall},
        {"path", hexBytes("0008 00000000 01 ffffff00"), After::Stall},
        {"byte block", hexBytes("0011 00000000 01 7fffffff 00"), After::Stall},
        {"bufSize", hexBytes("000c 00000000 01 01 00 00000000 00000000 00000001 00000001 08 ffffffff 00"),
         After::Stall},
        {"bits", hexBytes("000c 00000000 01 01 00 00000000 00000000 00000001 00000001 0c 00000002 0000"),
         After::Stall},
        {"inconsistent pixmap", hexBytes("000d 00000000 01 01 00 00000000 00000000 00000100 00000100 10 00000064 00"),
         After::Stall},
        {"rectangle beyond 64 bits",
         hexBytes("000f 00000000 01 01 00 00000000 00000000 ffffffff ffffffff 20 00000010 00"), After::Stall},
        {"unknown id", hexBytes("0023 00000000") + stringFrame("behind"), After::Stall},
        {"random bytes", noise, After::Stall},
        // A whole answer, but too slow to arrive within the answer limit.
        {"one byte a second", stringFrame("trickled slowly"), After::Trickle},
        {"nothing at all", QByteArray(), After::Stall},
        {"reset in the middle of a large put", bigPut, After::Reset},
    };
}

KsbTranPtr question()
{
    TD_qstring payload(QStringLiteral("are you there"));
    return ksbCreateTransaction(KsbTID_QString, nullptr, &payload);
}

} // namespace

using KsBridgeHostileClientsTest = BridgeServerTest;

TEST_F(KsBridgeHostileClientsTest, SixtyFourHostileClientsAtOnce)
{
    auto running = std::make_unique<RunningCop>();
    const int descriptorsBefore = openDescriptorCount();
    const int threadsBefore = threadCount();
    const std::vector<Hostile> table = hostileTable();
    const int clients = 64;

    // Every client passes the handshake, then behaves as its row says.
    std::vector<std::unique_ptr<HostilePeer>> peers;
    for (int i = 0; i < clients; ++i) {
        peers.push_back(std::make_unique<HostilePeer>());
        ASSERT_TRUE(peers.back()->connectTo("127.0.0.1", port()));
        ASSERT_TRUE(peers.back()->send(clientTypeFrame(10)));
    }
    ASSERT_NE(running->waitForAnnounced(size_t(clients)), nullptr);
    const std::vector<KsBridgeTcpServerBase*> hostile = running->announced();

    std::vector<std::thread> peerThreads;
    for (int i = 0; i < clients; ++i) {
        peerThreads.emplace_back([&, i] {
            const Hostile& row = table[size_t(i) % table.size()];
            HostilePeer& peer = *peers[size_t(i)];
            if (row.after == After::Trickle) {
                EXPECT_LT(trickle(peer, row.bytes, 1000), row.bytes.size());
                return;
            }
            peer.send(row.bytes);
            if (row.after == After::Reset)
                peer.reset();
        });
    }

    // A request to every hostile connection, all at once.
    std::vector<std::thread> callers;
    std::atomic<int> answered{0};
    for (KsBridgeTcpServerBase* server : hostile)
        callers.emplace_back([&, server] {
            if (server->sendAndReceive(question(), nullptr).transaction())
                ++answered;
        });

    // Meanwhile a well-formed client is served while the hostile ones
    // still hold their connections. Its own answer limit is generous: a
    // server serving connections one after another would keep it waiting
    // for all 64 of theirs, while a loaded machine must not fail it.
    {
        HostilePeer good;
        ASSERT_TRUE(good.connectTo("127.0.0.1", port()));
        ASSERT_TRUE(good.send(clientTypeFrame(1)));
        KsBridgeTcpServerBase* server = running->waitForAnnounced(size_t(clients) + 1);
        ASSERT_NE(server, nullptr);
        server->setAnswerTimeout(30000);
        std::thread echo([&] {
            const QByteArray frame = good.read(6 + 4 + 14);
            EXPECT_FALSE(frame.isEmpty());
            good.send(frame);
        });
        EXPECT_NE(server->sendAndReceive(question(), nullptr).transaction(), nullptr);
        echo.join();
        running->cop().closeServerWithCleanup(server);
    }

    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(answered.load(), 0);
    for (size_t i = 0; i < hostile.size(); ++i)
        EXPECT_FALSE(hostile[i]->isConnected()) << table[i % table.size()].name;
    for (std::thread& t : peerThreads)
        t.join();
    for (size_t i = 0; i < peers.size(); ++i) {
        if (peers[i]->isOpen()) {
            EXPECT_TRUE(peers[i]->waitClosed()) << table[i % table.size()].name;
        }
        peers[i]->close();
    }
    // The connection threads end by themselves once their peers are gone.
    EXPECT_TRUE(waitFor([&] { return threadCount() <= threadsBefore; })) << threadCount() << " " << threadsBefore;
    for (KsBridgeTcpServerBase* server : hostile)
        running->cop().closeServerWithCleanup(server);
    EXPECT_TRUE(running->cop().description().contains(QLatin1String("numConnKsbServers 0 ")));
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);

}
