/*
 * Checks that the user behind a TCP connection is found correctly. Forged table text goes to the
 * parser with exact expected owners, then a real loopback connection within this process is looked
 * up, and last a forked child connects as another user. An owner is a user id, and -1 means that
 * none was found. The socket tests make a Listener first, connect to its port and only then
 * accept.
 */
#include "platform/KsOsSocket.h"
#include "platform/KsOsSocketOwner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const char kHeading[] = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const char kHeading6[] =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n";

// 127.0.0.1 as the kernel prints it on this (little-endian) machine.
const char kLoopback[] = "0100007F";
// The last word holds the ffff of ::ffff:a.b.c.d: the bytes 00 00 FF FF, read as one little-endian
// number, print as FFFF0000.
const char kMapped[] = "0000000000000000FFFF0000";

// The address stays in network byte order, as inet_addr gives it, but the port is in host order:
// 0xEA77 matches the text EA77.
KsOsTcpEnd end(const char* dotted, uint16_t port)
{
    KsOsTcpEnd e;
    e.address = inet_addr(dotted);
    e.port = port;
    return e;
}

// A listener on an ephemeral loopback port.
struct Listener
{
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        // The bind used port 0, so the kernel chose the port and getsockname has to tell which.
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    int fd;
    uint16_t port;
};

// Gives an open socket that the caller must close, or -1 with nothing left open. It returns before
// anyone accepts, because the kernel completes the connection in the listener's queue.
int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The table's lines are matched on both ends; the owner column is the
// answer, and lines that do not parse are passed over.
TEST(KsOsSocketOwnerTest, TheOwnerIsReadFromTheMatchingLine)
{
    // Entries 2 and 3 are the two ends of one connection with different owners, so mixing up local
    // and remote gives 1002 instead of 1001. Entry 4 matches on both ends, but its owner is no
    // number.
    const std::string v4 = std::string(kHeading)
                           + "   0: 00000000:EA77 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 11\n"
                           + "   1: garbage line\n"
                           + "   2: " + kLoopback + ":EA77 " + kLoopback
                           + ":9C40 01 00000000:00000000 00:00000000 00000000  1001 0 12\n"
                           + "   3: " + kLoopback + ":9C40 " + kLoopback
                           + ":EA77 01 00000000:00000000 00:00000000 00000000  1002 0 13\n"
                           + "   4: " + kLoopback + ":9C41 " + kLoopback
                           + ":EA77 01 00000000:00000000 00:00000000 00000000  notanumber 0 13\n";
    const std::string v6 = std::string(kHeading6) + "   0: " + kMapped + kLoopback + ":9C40 " + kMapped + kLoopback
                           + ":EA77 01 00000000:00000000 00:00000000 00000000  2002 0 14\n"
                           + "   1: 00000000000000000000000001000000:9C42 00000000000000000000000001000000:EA77 01 "
                             "00000000:00000000 00:00000000 00000000  2003 0 15\n";
    struct Case
    {
        const char* what;
        const std::string* table;
        KsOsTcpEnd local;
        KsOsTcpEnd remote;
        int64_t owner;
    } cases[] = {
        {"server side", &v4, end("127.0.0.1", 0xEA77), end("127.0.0.1", 0x9C40), 1001},
        {"client side", &v4, end("127.0.0.1", 0x9C40), end("127.0.0.1", 0xEA77), 1002},
        {"ends swapped are another socket", &v4, end("127.0.0.1", 0x9C40), end("127.0.0.1", 0x1111), -1},
        {"another address", &v4, end("127.0.0.2", 0x9C40), end("127.0.0.1", 0xEA77), -1},
        {"a bad owner column", &v4, end("127.0.0.1", 0x9C41), end("127.0.0.1", 0xEA77), -1},
        {"IPv4 mapped into IPv6", &v6, end("127.0.0.1", 0x9C40), end("127.0.0.1", 0xEA77), 2002},
        {"a true IPv6 address", &v6, end("0.0.0.1", 0x9C42), end("0.0.0.1", 0xEA77), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.owner, ksOsTcpTableOwner(*c.table, c.local, c.remote)) << c.what;
    EXPECT_EQ(-1, ksOsTcpTableOwner(std::string(), end("127.0.0.1", 1), end("127.0.0.1", 2)));
    EXPECT_EQ(-1, ksOsTcpTableOwner(kHeading, end("127.0.0.1", 1), end("127.0.0.1", 2)));
}

TEST(KsOsSocketOwnerTest, BothEndsOfAConnectionOfThisProcessAreItsOwn)
{
    Listener listener;
    const int client = connectTo(listener.port);
    ASSERT_GE(client, 0);
    const int accepted = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    // The lookup is for the far end: the first call finds the client's owner, the second that of
    // the accepted socket.
    EXPECT_EQ(ksOsCurrentUser(), ksOsSocketPeerOwner(KsOsSocketHandle(accepted)));
    EXPECT_EQ(ksOsCurrentUser(), ksOsSocketPeerOwner(KsOsSocketHandle(client)));
    // The exact lookup finds the client's socket by its ends, and the
    // tables list it with the same owner.
    sockaddr_in clientEnd{};
    socklen_t size = sizeof clientEnd;
    ASSERT_EQ(0, ::getsockname(client, reinterpret_cast<sockaddr*>(&clientEnd), &size));
    const KsOsTcpEnd local = end("127.0.0.1", ntohs(clientEnd.sin_port));
    const KsOsTcpEnd remote = end("127.0.0.1", listener.port);
    const int64_t asked = ksOsTcpDiagnosticsOwner(local, remote);
    if (asked != -2) {
        EXPECT_EQ(ksOsCurrentUser(), asked);
    }
    EXPECT_EQ(-1, ksOsTcpDiagnosticsOwner(local, end("127.0.0.1", 1)));
    // A socket without a peer has no owner to find.
    EXPECT_EQ(-1, ksOsSocketPeerOwner(KsOsSocketHandle(listener.fd)));
    ::close(accepted);
    ::close(client);
}

// A peer that runs as another user: a child process that drops to the
// unprivileged user before it makes its socket. Needs the right to change
// the user id; without it the forged tables above stand in.
TEST(KsOsSocketOwnerTest, APeerOfAnotherUserIsSeenAsThatUser)
{
    const uid_t other = 65534;
    if (::geteuid() != 0 || other == ::geteuid())
        GTEST_SKIP() << "changing the user id needs root";
    Listener listener;
    // Keeps the child, and with it the connected socket, alive until the owner has been read: its
    // read returns once the parent closes the write end.
    int release[2];
    ASSERT_EQ(0, ::pipe(release));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must drop its own copy of the write end, or its read would never see the end of
    // the pipe. It leaves by _exit, so no test teardown runs in it.
    if (child == 0) {
        ::close(release[1]);
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (::setgid(other) != 0 || ::setuid(other) != 0)
            ::_exit(2);
        if (connectTo(listener.port) < 0)
            ::_exit(3);
        char byte;
        (void)::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(release[0]);
    // The child connects, or ends at once when it may not change its user.
    pollfd ready{listener.fd, POLLIN, 0};
    const bool came = ::poll(&ready, 1, 20000) == 1;
    const int accepted = came ? ::accept(listener.fd, nullptr, nullptr) : -1;
    if (accepted >= 0) {
        EXPECT_EQ(int64_t(other), ksOsSocketPeerOwner(KsOsSocketHandle(accepted)));
        ::close(accepted);
    }
    ::close(release[1]);
    int status = 0;
    // Waiting works only after the write end is closed; until then a connected child stays in its
    // read.
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    // Judged before accepted, since a child that could not change its user never connected.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this machine does not let a process change its user id";
    EXPECT_GE(accepted, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
