/*
 * Finds the user id behind the far end of a local TCP connection. ksOsSocketPeerOwner reads both
 * ends of the socket, swaps them to describe the peer's socket, and asks the kernel through a
 * netlink socket. If that gives no owner, it reads the /proc tables as text and searches them for
 * the same pair of ends. Addresses stay in network order and ports in host order all the way, so
 * ends from either source compare directly. Negative results mean that no owner is known.
 */
#include "platform/KsOsSocketOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// A table address: 8 hexadecimal digits per 32-bit word, each word the
// kernel's bytes read as a native integer. Gives the IPv4 address in
// network order; false for a malformed field or an IPv6 address that is
// not an IPv4 address mapped into IPv6.
bool parseAddress(const std::string& hex, uint32_t* address)
{
    // 8 digits are an IPv4 address, 32 digits an IPv6 one.
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    unsigned char bytes[16];
    const size_t words = hex.size() / 8;
    for (size_t w = 0; w < words; ++w) {
        const std::string digits = hex.substr(w * 8, 8);
        char* end = nullptr;
        const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
        if (end != digits.c_str() + 8)
            return false;
        const uint32_t word = uint32_t(value);
        std::memcpy(bytes + 4 * w, &word, 4);
    }
    if (words == 4) {
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        // These 12 bytes are the prefix ::ffff:0:0/96. Behind it the last 4 bytes are the IPv4
        // address.
        if (std::memcmp(bytes, mapped, sizeof mapped) != 0)
            return false;
        std::memcpy(address, bytes + 12, 4);
    } else {
        std::memcpy(address, bytes, 4);
    }
    return true;
}

// "ADDRESS:PORT" with the port in 4 hexadecimal digits.
bool parseEnd(const std::string& field, KsOsTcpEnd* end)
{
    const size_t colon = field.find(':');
    // For 0100007F:1F90 the colon is at 8 and 4 characters follow. The port digits are an ordinary
    // number, so 1F90 gives 8080 without any byte swap.
    if (colon == std::string::npos || field.size() - colon - 1 != 4)
        return false;
    const std::string portDigits = field.substr(colon + 1);
    char* stop = nullptr;
    const unsigned long port = std::strtoul(portDigits.c_str(), &stop, 16);
    if (stop != portDigits.c_str() + 4)
        return false;
    end->port = uint16_t(port);
    return parseAddress(field.substr(0, colon), &end->address);
}

bool sameEnd(const KsOsTcpEnd& a, const KsOsTcpEnd& b)
{
    return a.address == b.address && a.port == b.port;
}

// Takes in the whole file before it is searched. A file that cannot be opened gives an empty text,
// in which ksOsTcpTableOwner finds no heading and returns -1.
std::string readTable(const char* path)
{
    std::ifstream file(path);
    if (!file)
        return std::string();
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Fills end from the remote side if peer is true, otherwise from the local side. It fails for an
// unconnected socket's remote side and for an address that is not IPv4.
bool endOf(KsOsSocketHandle s, bool peer, KsOsTcpEnd* end)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    const int f = s > KsOsSocketHandle(INT32_MAX) ? -1 : int(s);
    const int result = peer ? ::getpeername(f, reinterpret_cast<sockaddr*>(&address), &size)
                            : ::getsockname(f, reinterpret_cast<sockaddr*>(&address), &size);
    if (result != 0 || address.sin_family != AF_INET)
        return false;
    end->address = address.sin_addr.s_addr;
    end->port = ntohs(address.sin_port);
    return true;
}

} // namespace

int64_t ksOsTcpDiagnosticsOwner(const KsOsTcpEnd& local, const KsOsTcpEnd& remote)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -2;
    // Limits the wait for the kernel's answer to one second. If it runs out, recv fails and the
    // result stays -2.
    timeval limit{1, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = AF_INET;
    question.request.sdiag_protocol = IPPROTO_TCP;
    // Each bit stands for a TCP state, so setting them all excludes none.
    question.request.idiag_states = ~0u;
    // As the kernel lists a socket: its own end is the source.
    question.request.id.idiag_sport = htons(local.port);
    question.request.id.idiag_dport = htons(remote.port);
    question.request.id.idiag_src[0] = local.address;
    question.request.id.idiag_dst[0] = remote.address;
    // The cookie would name one particular socket; this value tells the kernel to match by
    // addresses and ports alone.
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // Stays -2 unless an answer is received and recognised below.
    int64_t owner = -2;
    if (::sendto(fd, &question, sizeof question, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
        == ssize_t(sizeof question)) {
        // The buffer is read through an nlmsghdr pointer, so it needs that type's alignment.
        alignas(nlmsghdr) char answer[4096];
        const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
        // The length received is checked before the header is trusted, and the header's own length
        // before the payload is read.
        if (n >= ssize_t(sizeof(nlmsghdr)) && NLMSG_OK(header, uint32_t(n))) {
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY
                && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
                owner = int64_t(found->idiag_uid);
            } else if (header->nlmsg_type == NLMSG_ERROR) {
                owner = -1;
            }
        }
    }
    ::close(fd);
    return owner;
}

int64_t ksOsTcpTableOwner(const std::string& table, const KsOsTcpEnd& local, const KsOsTcpEnd& remote)
{
    std::istringstream lines(table);
    std::string line;
    // The heading.
    if (!std::getline(lines, line))
        return -1;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        // slot, local, remote, state, queues, timer, retransmits, owner
        std::string slot, localField, remoteField, state, queues, timer, retransmits, owner;
        // A line with fewer than eight fields is skipped and the search goes on.
        if (!(fields >> slot >> localField >> remoteField >> state >> queues >> timer >> retransmits >> owner))
            continue;
        KsOsTcpEnd lineLocal, lineRemote;
        if (!parseEnd(localField, &lineLocal) || !parseEnd(remoteField, &lineRemote))
            continue;
        if (!sameEnd(lineLocal, local) || !sameEnd(lineRemote, remote))
            continue;
        char* stop = nullptr;
        const long long uid = std::strtoll(owner.c_str(), &stop, 10);
        // A line that matches both ends settles the search: if its owner field is not a plain
        // non-negative number the result is -1, and later lines are not tried.
        if (stop == owner.c_str() || *stop != '\0' || uid < 0)
            return -1;
        return int64_t(uid);
    }
    return -1;
}

int64_t ksOsSocketPeerOwner(KsOsSocketHandle s)
{
    KsOsTcpEnd mine, theirs;
    if (!endOf(s, false, &mine) || !endOf(s, true, &theirs))
        return -1;
    // The peer's socket: its local end is our remote end.
    const int64_t asked = ksOsTcpDiagnosticsOwner(theirs, mine);
    // User id 0 is a valid owner, hence the test for >= 0. Both -1 and -2 lead on to the tables.
    if (asked >= 0)
        return asked;
    // Without an answer there (no diagnostics, or a peer whose IPv6 socket
    // reached an IPv4 address), the tables have the last word.
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        // The ends are passed swapped here too, because a table lists a socket with its own end
        // first.
        const int64_t owner = ksOsTcpTableOwner(readTable(path), theirs, mine);
        if (owner >= 0)
            return owner;
    }
    return -1;
}

int64_t ksOsCurrentUser()
{
    return int64_t(::geteuid());
}
