/*
 * Exercises the socket layer over real loopback connections: error codes and texts, address
 * handling, TCP and UDP devices, and the buffered stream on top of them. Listener and Connection
 * build the server end or a connected pair, while socketFailure and failure turn a thrown
 * exception into a value that a test can compare. A pair usually lives in one thread; where both
 * sides must wait for each other, a second thread plays the peer and is joined at the end. The
 * last socket error is shared state, which some tests set just before they build a KsSocketEx that
 * reads it.
 */
#include "io/KsMemoryDevice.h"
#include "io/KsSocketAddress.h"
#include "io/KsSocketEx.h"
#include "io/KsSocketSession.h"
#include "io/KsSocketStream.h"
#include "io/KsTcpSocketDevice.h"
#include "io/KsUdpSocketDevice.h"
#include "platform/KsOsSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

// Every test talks to 127.0.0.1 only, on ports the system hands out.

namespace {

int localPort(KsOsSocketHandle s)
{
    return ksOsSocketLocalPort(s);
}

// Asks the kernel for the descriptor's mode instead of trusting the device's own view. A failed
// fcntl gives -1, which has every bit set, so an invalid socket counts as non-blocking and fails
// the tests that expect blocking mode.
bool isNonBlocking(KsOsSocketHandle s)
{
    return (::fcntl(int(s), F_GETFL) & O_NONBLOCK) != 0;
}

// A listening device on a free loopback port.
struct Listener
{
    // Binding to port 0 lets the system choose, so the number can be read back only after
    // bindPort. Clients may connect as soon as listen has returned, even before anyone calls
    // accept.
    Listener(int backlog = 15)
    {
        device.bindPort(0);
        device.listen(backlog);
        port = uint16_t(localPort(device.socket()));
    }
    KsTcpSocketDevice device;
    uint16_t port = 0;
};

// A connected pair: client and the accepted server side.
struct Connection
{
    // One thread is enough here: the kernel completes the handshake for a listening socket and
    // queues the connection, so connectTo returns before accept is called. The accepted device
    // belongs to the caller, and the pointer is null if nobody came in time.
    Connection()
    {
        client.connectTo(ksLoopbackAddress(), listener.port, 5, 0);
        server.reset(listener.device.accept(5));
    }
    // Declared first, so it is listening before the constructor body connects and is destroyed
    // after both ends of the connection.
    Listener listener;
    KsTcpSocketDevice client;
    std::unique_ptr<KsTcpSocketDevice> server;
};

// Records the device's signals in order.
struct SignalLog
{
    // The lambdas hold this object's address, so the log has to stay in place while connected.
    // Tests declare it after the device it watches and read the order of the signals from the
    // list.
    explicit SignalLog(KsTcpSocketDevice& device)
    {
        QObject::connect(&device, &KsTcpSocketDevice::disconnected, &guard, [this] { seen << "disconnected"; });
        QObject::connect(&device, &KsTcpSocketDevice::closed, &guard, [this] { seen << "closed"; });
    }
    // Declared before guard and so destroyed after it: once guard has cut the connections, no
    // signal can reach a list that is gone.
    QStringList seen;
    QObject guard; // ends the connections with the log
};

// Runs f and returns a copy of the KsSocketEx it throws, so that number, text and disconnect state
// can be checked together. Success gives the text "(no failure)" with number 0; any other
// exception type passes through and fails the test.
template <typename F> KsSocketEx socketFailure(F f)
{
    try {
        f();
    } catch (const KsSocketEx& e) {
        return e;
    }
    // Leaves no stale error code behind for a later KsSocketEx to pick up.
    ksOsSetSocketLastError(0);
    return KsSocketEx(QStringLiteral("(no failure)"), false);
}

// Catches the base class, so it covers socket errors as well as general ones, but keeps only the
// message.
template <typename F> QString failure(F f)
{
    try {
        f();
    } catch (const KsEx& e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

// Gives a port on which nobody listens: the number is read while the probe still holds it, and the
// probe is destroyed on return.
uint16_t closedPort()
{
    KsTcpSocketDevice probe;
    probe.bindPort(0);
    return uint16_t(localPort(probe.socket()));
}

} // namespace

TEST(KsSocketEx, ErrorTextsAndErrnoMapping)
{
    struct Case { int code; const char* text; };
    // The last two codes, one lying among the known numbers and one negative, have no text of
    // their own and get the fallback. Texts are compared letter by letter, spelling included.
    const Case texts[] = {
        {0, "No error"}, {10004, "Interrupted system call"}, {10035, "Operation would block"},
        {10060, "Connection timed out"}, {10061, "Connection refused"}, {10071, "Too many levels of remote in path"},
        {10101, "Graceful shutdown in progress"}, {11004, "No host data of that type was found"},
        {10100, "Unkown network error"}, {-1, "Unkown network error"},
    };
    for (const Case& c : texts)
        EXPECT_EQ(QString(c.text), ksSocketErrorText(c.code)) << c.code;

    struct Mapping { int err; int code; };
    // Several errno values share one code: writing to a closed peer (EPIPE) looks the same to
    // callers as a reset, and both spellings of "would block" agree. Zero must stay zero, so that
    // "no error" survives the mapping.
    const Mapping mappings[] = {
        {ECONNABORTED, 10053}, {ECONNRESET, 10054}, {EPIPE, 10054}, {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061}, {EWOULDBLOCK, 10035}, {EAGAIN, 10035}, {EINPROGRESS, 10036},
        {EADDRINUSE, 10048}, {EINTR, 10004}, {ENOTCONN, 10057}, {0, 0},
    };
    for (const Mapping& m : mappings)
        EXPECT_EQ(m.code, ksOsSocketErrorFromErrno(m.err)) << m.err;
}

TEST(KsSocketEx, FormsAndDisconnects)
{
    // The constructor reads the last error at the moment it runs, so the code has to be set first.
    // With true it stores the number and puts its text in place of %1.
    ksOsSetSocketLastError(10061);
    const KsSocketEx withError(QStringLiteral("Error connecting: %1"), true);
    EXPECT_EQ(10061, withError.errorNumber());
    EXPECT_EQ(QStringLiteral("Error connecting: Connection refused"), withError.message());
    // With false the last error, still 10061 here, is ignored: the number is 0 and %1 stays in the
    // text.
    const KsSocketEx plain(QStringLiteral("Host not found: %1"), false);
    EXPECT_EQ(0, plain.errorNumber());
    EXPECT_EQ(QStringLiteral("Host not found: %1"), plain.message());
    ksOsSetSocketLastError(10054);
    // Without arguments the text of the last error becomes the whole message.
    const KsSocketEx current;
    EXPECT_EQ(QStringLiteral("Connection reset by peer"), current.message());
    EXPECT_TRUE(current.isDisconnect());
    const KsSocketEx copy(current);
    EXPECT_EQ(10054, copy.errorNumber());
    try {
        // Number and text must survive both the copy and a catch through the base class, since
        // callers often handle just KsEx.
        throw copy;
    } catch (const KsEx& e) {
        EXPECT_EQ(QStringLiteral("Connection reset by peer"), e.message());
    }

    // Only 10053 and 10054 mean that the peer is gone. Their neighbours 10052 and 10055 would
    // expose a check by range, and 10060 must stay out because a time-out leaves the connection
    // usable.
    for (int code : {0, 10052, 10053, 10054, 10055, 10060}) {
        ksOsSetSocketLastError(code);
        EXPECT_EQ(code == 10053 || code == 10054, KsSocketEx().isDisconnect()) << code;
    }
}

TEST(KsSocketSession, StopWithoutStartFails)
{
    {
        // The session object and the explicit start and stop nest. Once the block has ended they
        // are balanced, so one more stop finds nothing started and must throw.
        KsSocketSession session;
        ksStartSockets();
        ksStopSockets();
    }
    const KsSocketEx e = socketFailure([] { ksStopSockets(); });
    EXPECT_EQ(10093, e.errorNumber());
    EXPECT_EQ(QStringLiteral("WSAStartup not yet called"), e.message());
}

TEST(KsSocketAddress, ResolveAndParse)
{
    // This address has all bits set, the same value as INADDR_NONE, which inet_addr returns for an
    // error. It must still resolve as a valid address.
    EXPECT_EQ(0xFFFFFFFFu, ksResolveHost("255.255.255.255"));
    EXPECT_EQ(htonl(0x0A010203u), ksResolveHost("10.1.2.3"));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), ksLoopbackAddress());
    EXPECT_EQ(QStringLiteral("127.0.0.1"), KsSocketDevice::getStringAddress(ksLoopbackAddress()));
    EXPECT_EQ(QStringLiteral("10.1.2.3"), KsSocketDevice::getStringAddress(ksResolveHost("10.1.2.3")));

    // The 7 is a marker value: still finding it after two refused texts shows that a failed parse
    // leaves the output alone.
    uint32_t address = 7;
    EXPECT_FALSE(ksParseAddress("not an address", &address));
    EXPECT_FALSE(ksParseAddress("1.2.3.4.5", &address));
    EXPECT_EQ(7u, address);
    EXPECT_TRUE(ksParseAddress("255.255.255.255", &address));
    EXPECT_EQ(0xFFFFFFFFu, address);

    // A label longer than 63 characters is refused by the resolver
    // itself, so the failure needs no name server.
    const QString unknown = QString(64, 'q') + ".example";
    const KsSocketEx e = socketFailure([&] { ksResolveHost(unknown); });
    EXPECT_EQ("Host not found: " + unknown, e.message());
    EXPECT_EQ(0, e.errorNumber());
}

TEST(KsSocketDevice, SeekAndTellThrowFlushDoesNothing)
{
    KsTcpSocketDevice tcp;
    KsUdpSocketDevice udp;
    // The casts give both list elements the same pointer type, without which the braces could not
    // form one list. The calls then go through the base class, as they do for code that knows only
    // a general device.
    for (KsSocketDevice* device : {static_cast<KsSocketDevice*>(&tcp), static_cast<KsSocketDevice*>(&udp)}) {
        EXPECT_EQ(QStringLiteral("Seek opeartion not supported on socket devices"), failure([&] { device->seek(0); }));
        EXPECT_EQ(QStringLiteral("Tell opeartion not supported on socket devices"), failure([&] { device->tell(); }));
        EXPECT_NO_THROW(device->flush());
    }
}

TEST(KsSocketMilliseconds, Conversion)
{
    struct Case { long s; long us; int ms; };
    // Microseconds round up, so a short wait does not turn into no wait: 500 us gives 1 ms, and 1
    // s with 1001 us gives 1000 + 2 = 1002. Negative times become 0, and 2^40 seconds stops at
    // INT32_MAX instead of overflowing.
    const Case cases[] = {{0, 0, 0}, {3, 0, 3000}, {0, 500, 1}, {0, 1000, 1}, {1, 1001, 1002}, {-1, -5, 0},
                          {1L << 40, 0, INT32_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(c.ms, ksSocketMilliseconds(c.s, c.us)) << c.s << " " << c.us;
}

TEST(KsTcpSocketDevice, ServerListensOnLoopbackOnlyAndPortCannotBeTaken)
{
    Listener first;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // The bound address comes from the kernel. Loopback instead of the wildcard address means that
    // other hosts cannot reach the server.
    ASSERT_EQ(0, ::getsockname(int(first.device.socket()), reinterpret_cast<sockaddr*>(&bound), &length));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), bound.sin_addr.s_addr);

    // Address reuse never lets a second server onto a port in use.
    KsTcpSocketDevice second;
    const KsSocketEx e = socketFailure([&] { second.bindPort(first.port); });
    EXPECT_EQ(10048, e.errorNumber());
    EXPECT_EQ(QStringLiteral("Address already in use"), e.message());
}

TEST(KsTcpSocketDevice, PortOfAClosedServerCanBeBoundAgain)
{
    uint16_t port;
    {
        Connection c;
        port = c.listener.port;
        // The server side closes first, so its end lingers in TIME_WAIT.
        c.server->close();
        char byte;
        // A read of 0 bytes is the peer's orderly end. Waiting for it makes sure that the server
        // side closed first, because TIME_WAIT stays with the end that closes first.
        EXPECT_EQ(0u, c.client.readAtMost(&byte, 1));
    }
    KsTcpSocketDevice again;
    // Needs address reuse on the socket: without it the lingering connection would keep the port
    // busy and bind would fail.
    EXPECT_NO_THROW(again.bindPort(port));
    EXPECT_NO_THROW(again.listen(15));
}

TEST(KsTcpSocketDevice, RefusedConnectionCarries10061)
{
    KsTcpSocketDevice client;
    // The loopback answers a connection to a port without a listener with a refusal at once, so
    // the time-out of 2 plays no part. Only the end of the message is checked, since the text
    // before it may vary.
    const KsSocketEx e = socketFailure([&] { client.connectTo(ksLoopbackAddress(), closedPort(), 2, 0); });
    EXPECT_EQ(10061, e.errorNumber());
    EXPECT_TRUE(e.message().endsWith(": Connection refused")) << e.message().toStdString();
    EXPECT_FALSE(client.isConnected());
}

TEST(KsTcpSocketDevice, ConnectWithZeroTimeOutTimesOut)
{
    // A listener that accepts nobody, with its queue full, answers no
    // further handshake at once.
    Listener full(0);
    // Keeps the connected clients alive, so that their places in the listener's queue stay taken.
    std::vector<std::unique_ptr<KsTcpSocketDevice>> queued;
    KsSocketEx e = socketFailure([] {});
    // The kernel may queue more connections than the backlog asks for, so the loop goes on to the
    // first failure instead of expecting a fixed number. Sixteen is just an upper bound.
    for (int i = 0; i < 16; ++i) {
        auto client = std::make_unique<KsTcpSocketDevice>();
        e = socketFailure([&] { client->connectTo(ksLoopbackAddress(), full.port, 0, 0); });
        if (e.message() != QStringLiteral("(no failure)"))
            break;
        queued.push_back(std::move(client));
    }
    // This time-out is the device's own finding, not a system error: the text ends with a full
    // stop and the number is 0, unlike the 10060 of a read that times out.
    EXPECT_EQ(QStringLiteral("Connection timed out."), e.message());
    EXPECT_EQ(0, e.errorNumber());
}

TEST(KsTcpSocketDevice, AcceptWithAndWithoutTimeOut)
{
    Listener listener;
    // With nobody waiting, a time-out of 0 returns null at once instead of throwing.
    std::unique_ptr<KsTcpSocketDevice> none(listener.device.accept(0));
    EXPECT_EQ(nullptr, none);
    EXPECT_FALSE(isNonBlocking(listener.device.socket())) << "back in blocking mode";

    // Without end: returns only once the client has come.
    std::atomic<bool> connecting{false};
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connecting = true;
        KsTcpSocketDevice client;
        client.connectTo(ksLoopbackAddress(), listener.port, 5, 0);
        char byte;
        // Holds the client open until the main thread has checked the accepted device and sent its
        // byte; otherwise isConnected could already see the end.
        client.readAtMost(&byte, 1);
    });
    std::unique_ptr<KsTcpSocketDevice> accepted(listener.device.accept(-1));
    // The flag is set just before the client connects, so finding it true shows that accept really
    // waited.
    EXPECT_TRUE(connecting);
    ASSERT_NE(nullptr, accepted);
    EXPECT_TRUE(accepted->isConnected());
    EXPECT_FALSE(isNonBlocking(accepted->socket()));
    accepted->writeAll("x", 1);
    late.join();
}

TEST(KsTcpSocketDevice, ServerAcceptsSeveralClients)
{
    Listener listener;
    std::vector<std::thread> clients;
    for (uint32_t id = 1; id <= 4; ++id) {
        // The id is captured by value because the loop changes it; the listener is shared by
        // reference and must outlive the threads, which the joins below ensure.
        clients.emplace_back([&listener, id] {
            KsTcpSocketDevice device;
            device.connectTo(ksLoopbackAddress(), listener.port, 5, 0);
            KsSocketStream stream(&device);
            stream.putUInt32(id);
            // The server answers only after it has read the id. Left in the buffer, the id would
            // keep both sides waiting for each other.
            stream.flush(true);
            EXPECT_EQ(id * 10, stream.getUInt32());
        });
    }
    std::vector<uint32_t> seen;
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<KsTcpSocketDevice> accepted(listener.device.accept(10));
        ASSERT_NE(nullptr, accepted);
        // Declared after the device, so it goes first at the end of each round and can still flush
        // and close it.
        KsSocketStream stream(accepted.get());
        const uint32_t id = stream.getUInt32();
        seen.push_back(id);
        stream.putUInt32(id * 10);
        stream.flush(true);
    }
    for (auto& c : clients)
        c.join();
    // Clients are accepted in whatever order the threads got through, so only the set of ids is
    // fixed.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), seen);
}

TEST(KsTcpSocketDevice, ReadTimeOutGives10060AndKeepsTheConnection)
{
    Connection c;
    // Zero seconds and 200000 microseconds, a fifth of a second.
    c.client.setTimeouts(0, 200000);
    char byte;
    const KsSocketEx e = socketFailure([&] { c.client.readAtMost(&byte, 1); });
    EXPECT_EQ(10060, e.errorNumber());
    EXPECT_EQ(QStringLiteral("Connection timed out"), e.message());
    EXPECT_FALSE(e.isDisconnect());
    EXPECT_TRUE(c.client.isConnected());

    // After the time-out the connection still carries data.
    c.server->writeAll("z", 1);
    // hasData only looks: the byte is still there for the read, and after it nothing is left.
    EXPECT_TRUE(c.client.hasData());
    EXPECT_EQ(1u, c.client.readAtMost(&byte, 1));
    EXPECT_EQ('z', byte);
    EXPECT_FALSE(c.client.hasData());
}

TEST(KsTcpSocketDevice, ReadDeadlineEndsATrickleAndCanBeCleared)
{
    Connection c;
    // A peer that never stops sending, a byte at a time: it sends the next
    // byte as soon as the last one was read. The socket's own time-out is
    // longer than the deadline and never runs out while bytes come, so only
    // the deadline can end the reads before the peer's last byte.
    c.client.setTimeouts(2, 0);
    // Bounds the sender, so that the test ends even if the deadline never strikes; received would
    // then reach this number and the check below would fail.
    constexpr int kBytes = 1000000;
    std::atomic<bool> stop{false};
    std::atomic<int> received{0};
    std::thread trickler([&] {
        for (int sent = 0; sent < kBytes && !stop; ++sent) {
            c.server->writeAll("t", 1);
            // Byte number sent, counted from 0, has been read once received exceeds it: after the
            // first byte the loop waits for received to reach 1. Testing stop here too lets the
            // thread leave when the reader has given up.
            while (received.load() <= sent && !stop)
                std::this_thread::yield();
        }
    });
    c.client.setReadDeadline(300);
    const KsSocketEx e = socketFailure([&] {
        char byte;
        for (;;)
            received += int(c.client.readAtMost(&byte, 1));
    });
    stop = true;
    trickler.join();
    // The deadline reports the same code as the socket's own time-out and, like it, leaves the
    // connection open.
    EXPECT_EQ(10060, e.errorNumber());
    EXPECT_GT(received.load(), 0);
    EXPECT_LT(received.load(), kBytes);
    EXPECT_TRUE(c.client.isConnected());

    // Cleared, reads wait for data again however late the deadline was.
    c.client.clearReadDeadline();
    c.server->writeAll("z", 1);
    char bytes[512];
    uint32_t n = 0;
    // A last "t" may still be on its way when the deadline strikes, so the loop reads until the
    // block ends with the "z". The test for n == 0 comes first because bytes[n - 1] has no meaning
    // before the first read.
    while (n == 0 || bytes[n - 1] != 'z')
        n = c.client.readAtMost(bytes, sizeof bytes);
    EXPECT_EQ('z', bytes[n - 1]);
}

TEST(KsTcpSocketDevice, PeerClosingMidFrameIsDetected)
{
    Connection c;
    SignalLog log(c.client);
    // Two of the four bytes that getUInt32 needs, so the orderly end falls in the middle of a
    // value.
    const uint8_t half[2] = {0x12, 0x34};
    c.server->writeAll(half, 2);
    c.server->close();

    KsSocketStream stream(&c.client);
    EXPECT_FALSE(failure([&] { stream.getUInt32(); }).isEmpty());
    EXPECT_FALSE(c.client.isConnected());
    // The peer's end alone gives "disconnected" without "closed", as nobody has closed this
    // device. Asking again must not signal a second time.
    EXPECT_EQ(QStringList{"disconnected"}, log.seen);
    EXPECT_FALSE(c.client.isConnected());
    EXPECT_EQ(QStringList{"disconnected"}, log.seen) << "reported once";
}

TEST(KsTcpSocketDevice, ResetByPeerClosesTheDeviceWhichCanConnectAgain)
{
    Connection c;
    SignalLog log(c.client);
    // Lingering switched on with a time of 0 makes close send a reset instead of an orderly end,
    // so the client's read fails rather than returning 0.
    const linger abort{1, 0};
    ASSERT_EQ(0, ::setsockopt(int(c.server->socket()), SOL_SOCKET, SO_LINGER, &abort, sizeof abort));
    c.server.reset();

    char byte;
    const KsSocketEx e = socketFailure([&] { c.client.readAtMost(&byte, 1); });
    EXPECT_TRUE(e.isDisconnect()) << e.message().toStdString();
    // After a reset the device closes itself, so both signals come, in this order. It then holds a
    // usable socket again, which the second connectTo relies on.
    EXPECT_EQ((QStringList{"disconnected", "closed"}), log.seen);
    EXPECT_NE(KsOsInvalidSocket, c.client.socket());
    EXPECT_FALSE(c.client.isConnected());

    c.client.connectTo(ksLoopbackAddress(), c.listener.port, 5, 0);
    std::unique_ptr<KsTcpSocketDevice> second(c.listener.device.accept(5));
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(c.client.isConnected());
    c.client.close();
    EXPECT_EQ((QStringList{"disconnected", "closed", "disconnected", "closed"}), log.seen);
}

TEST(KsSocketStream, BigEndianValuesRoundTripBetweenThreads)
{
    Listener listener;
    // The other thread echoes every value back through its own stream.
    std::thread echo([&] {
        std::unique_ptr<KsTcpSocketDevice> accepted(listener.device.accept(10));
        KsSocketStream in(accepted.get());
        // The reads must follow the order in which the main thread writes, because the stream
        // carries no field names or types.
        const uint8_t a = in.getUInt8();
        const uint16_t b = in.getUInt16();
        const int32_t c = in.getInt32();
        const uint64_t d = in.getUInt64();
        const float e = in.getFloat32();
        const double f = in.getFloat64();
        const QString g = in.getString();
        in << a << b << c << d << e << f << g;
        in.flush(true);
    });
    KsTcpSocketDevice device;
    device.connectTo(ksLoopbackAddress(), listener.port, 5, 0);
    KsSocketStream out(&device);
    EXPECT_EQ(0, out.byteOrder());
    // Each multi-byte integer pattern has different bytes, so a swapped order would show, and both
    // fractions are exact in binary. The umlaut makes the encoded string longer than its count of
    // characters.
    out << uint8_t(0xAB) << uint16_t(0x0102) << int32_t(-5) << uint64_t(0x0102030405060708ull) << 1.5f
        << -2.25 << QStringLiteral("Ärger");
    // The echo thread replies only after it has read every value, so they must leave the buffer
    // before the first get.
    out.flush(true);
    EXPECT_EQ(0xAB, out.getUInt8());
    EXPECT_EQ(0x0102, out.getUInt16());
    EXPECT_EQ(-5, out.getInt32());
    EXPECT_EQ(0x0102030405060708ull, out.getUInt64());
    EXPECT_EQ(1.5f, out.getFloat32());
    EXPECT_EQ(-2.25, out.getFloat64());
    EXPECT_EQ(QStringLiteral("Ärger"), out.getString());
    echo.join();
}

TEST(KsSocketStream, WritesNetworkOrderBytes)
{
    Connection c;
    {
        KsSocketStream stream(&c.client);
        stream.putUInt32(1);
        stream.putUInt16(0x0102);
    }
    // Destroying the stream flushed the bytes and closed the client.
    EXPECT_FALSE(c.client.isConnected());
    uint8_t bytes[6] = {0};
    // Bytes sent before the close still arrive. The 1 must come as 00 00 00 01 and 0x0102 as 01
    // 02, whatever the machine's own byte order.
    c.server->readAll(bytes, 6);
    const uint8_t expected[6] = {0, 0, 0, 1, 1, 2};
    EXPECT_EQ(0, std::memcmp(expected, bytes, 6));
}

TEST(KsSocketStream, AttachOnlySocketDevicesAndTcpDevice)
{
    // Devices outlive the stream, which closes the last one it holds.
    KsTcpSocketDevice tcp;
    KsUdpSocketDevice udp;
    KsMemoryDevice memory(16);
    KsSocketStream stream(&tcp);
    EXPECT_EQ(QStringLiteral("KsSocketStream:  Attempt to attach non-socket device"),
              failure([&] { stream.attach(&memory); }));
    // A refused attach leaves the previous device in place.
    EXPECT_EQ(&tcp, stream.device());
    EXPECT_EQ(&tcp, stream.tcpDevice());

    stream.attach(&udp);
    EXPECT_EQ(&udp, stream.device());
    // Any socket device may be attached, but tcpDevice throws for one that is not TCP, as it does
    // for a stream with no device.
    EXPECT_EQ(QStringLiteral("Stream is not bound to a TCP socket"), failure([&] { stream.tcpDevice(); }));
    KsSocketStream unbound;
    EXPECT_EQ(nullptr, unbound.device());
    EXPECT_EQ(QStringLiteral("Stream is not bound to a TCP socket"), failure([&] { unbound.tcpDevice(); }));
    EXPECT_EQ(0, unbound.byteOrder());
}

TEST(KsUdpSocketDevice, DatagramsOnLoopbackWithTheirSender)
{
    // The peer is a plain socket bound to a free loopback port.
    const int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the system picks one, and the next line reads it
    // back.
    ASSERT_EQ(0, ::bind(peer, reinterpret_cast<sockaddr*>(&address), sizeof address));
    const uint16_t peerPort = uint16_t(ksOsSocketLocalPort(KsOsSocketHandle(peer)));

    KsUdpSocketDevice device;
    EXPECT_EQ(QStringLiteral("KsUdpSocketDevice::writeAtMost: Error cannot write without a destination address"),
              failure([&] { device.writeAtMost("ping", 4); }));
    device.setDestination(QStringLiteral("127.0.0.1"), peerPort);
    EXPECT_EQ(4u, device.writeAtMost("ping", 4));

    char buffer[16];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // Also yields the address the device sent from, which the reply below needs as its target.
    ASSERT_EQ(4, ::recvfrom(peer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength));
    ASSERT_EQ(5, ::sendto(peer, "hello", 5, 0, reinterpret_cast<sockaddr*>(&from), fromLength));
    ASSERT_EQ(5u, device.readAtMost(buffer, sizeof buffer));
    EXPECT_EQ(std::string("hello"), std::string(buffer, 5));
    // The sender's port and address describe the datagram just read, so they are checked after
    // readAtMost.
    EXPECT_EQ(peerPort, device.senderPort());
    EXPECT_EQ(QStringLiteral("127.0.0.1"), device.senderAddressText());
    EXPECT_EQ(ksLoopbackAddress(), device.senderAddress());
    ::close(peer);

    // Closing leaves a fresh broadcast socket without a destination.
    device.close();
    ASSERT_NE(KsOsInvalidSocket, device.socket());
    int broadcast = 0;
    socklen_t length = sizeof broadcast;
    ASSERT_EQ(0, ::getsockopt(int(device.socket()), SOL_SOCKET, SO_BROADCAST, &broadcast, &length));
    EXPECT_EQ(1, broadcast);
    // The destination set earlier went with the old socket, so writing fails again until a new one
    // is set.
    EXPECT_FALSE(failure([&] { device.writeAtMost("x", 1); }).contains("(no failure)"));
}

TEST(KsUdpSocketDevice, BroadcastAddressOfAnInterface)
{
    // The loopback interface is 127.0.0.1 with the mask 255.0.0.0.
    EXPECT_EQ(htonl(0x7FFFFFFFu), ksBroadcastAddressOf(ksLoopbackAddress()));
    EXPECT_EQ(0u, ksBroadcastAddressOf(htonl(0xC0000263u))) << "192.0.2.99 belongs to no interface";
}
