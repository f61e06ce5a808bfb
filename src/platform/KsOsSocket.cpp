/*
 * Carries out socket calls on BSD descriptors and gives results in the Windows style. A handle is
 * turned into a descriptor by fd(), the system call runs, and a failure goes through fail() or
 * failTransfer(), which translate errno and store it for the calling thread. A successful call
 * leaves the stored number alone, so it has meaning only straight after a failure. The poll
 * functions translate wanted conditions into poll events and the returned events back again. Host
 * and interface queries at the end share the same error variable.
 */
#include "platform/KsOsSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// One value per thread, so a failure in one thread cannot overwrite the number another thread is
// about to read.
thread_local int lastSocketError = 0;

// A handle above INT32_MAX, KsOsInvalidSocket among them, becomes -1 rather than being cut down to
// a number that may belong to another open descriptor. A call such as close then fails with EBADF,
// stored as 10009.
int fd(KsOsSocketHandle s)
{
    return s > KsOsSocketHandle(INT32_MAX) ? -1 : static_cast<int>(s);
}

// Records errno as a socket error and gives the failure result.
int fail()
{
    lastSocketError = ksOsSocketErrorFromErrno(errno);
    return -1;
}

// When the flags cannot be read the answer is false, so failTransfer then keeps the plain
// translation of the error.
bool isBlocking(int f)
{
    const int flags = ::fcntl(f, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

// A send or receive on a blocking socket that comes back with "would
// block" has run out of its time-out.
int64_t failTransfer(int f)
{
    // errno is saved first because the fcntl call inside isBlocking may overwrite it.
    const int err = errno;
    // The same EAGAIN has two meanings: on a blocking socket with SO_RCVTIMEO set it becomes
    // 10060, on a non-blocking one it falls through to the translation and becomes 10035.
    if ((err == EAGAIN || err == EWOULDBLOCK) && isBlocking(f)) {
        lastSocketError = KsWsaTimedOut;
        return -1;
    }
    lastSocketError = ksOsSocketErrorFromErrno(err);
    return -1;
}

} // namespace

// Works on the number passed in and stores nothing, so it serves both errno and the value read
// from SO_ERROR. Zero stays zero, which means no error.
int ksOsSocketErrorFromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
#if EAGAIN != EWOULDBLOCK
    // On Linux both names have the same value, and a second case label with that value would not
    // compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    // A send after the peer has gone fails with EPIPE here, where Windows
    // reports the reset connection.
    case ECONNRESET: case EPIPE: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    // A number without a counterpart above is returned unchanged, so a caller can also meet a
    // plain errno value.
    default: return err;
    }
}

int ksOsSocketLastError()
{
    return lastSocketError;
}

void ksOsSetSocketLastError(int code)
{
    lastSocketError = code;
}

KsOsSocketHandle ksOsSocketOpen(int type)
{
    const int f = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (f < 0) {
        fail();
        return KsOsInvalidSocket;
    }
    return KsOsSocketHandle(f);
}

int ksOsSocketClose(KsOsSocketHandle s)
{
    return ::close(fd(s)) == 0 ? 0 : fail();
}

int ksOsSocketShutdown(KsOsSocketHandle s)
{
    return ::shutdown(fd(s), SHUT_RDWR) == 0 ? 0 : fail();
}

int ksOsSocketSetBlocking(KsOsSocketHandle s, bool blocking)
{
    const int flags = ::fcntl(fd(s), F_GETFL);
    if (flags < 0)
        return fail();
    // F_SETFL replaces the whole set of status flags, so the new value is built from the current
    // ones and just O_NONBLOCK changes.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd(s), F_SETFL, wanted) == 0 ? 0 : fail();
}

int ksOsSocketSetIntOption(KsOsSocketHandle s, int level, int name, int value)
{
    return ::setsockopt(fd(s), level, name, &value, sizeof value) == 0 ? 0 : fail();
}

int ksOsSocketSetTimeout(KsOsSocketHandle s, bool receive, uint32_t milliseconds)
{
    timeval tv{};
    // The time is split into seconds and microseconds: 1500 ms gives tv_sec 1 and tv_usec 500000.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    const int name = receive ? SO_RCVTIMEO : SO_SNDTIMEO;
    return ::setsockopt(fd(s), SOL_SOCKET, name, &tv, sizeof tv) == 0 ? 0 : fail();
}

int ksOsSocketBind(KsOsSocketHandle s, const sockaddr_in& address)
{
    return ::bind(fd(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : fail();
}

int ksOsSocketListen(KsOsSocketHandle s, int backlog)
{
    return ::listen(fd(s), backlog) == 0 ? 0 : fail();
}

KsOsSocketHandle ksOsSocketAccept(KsOsSocketHandle s, sockaddr_in* peer)
{
    socklen_t length = sizeof *peer;
    // accept4 sets close-on-exec in the same step, so a process started by another thread at that
    // moment cannot inherit the new descriptor.
    const int f = ::accept4(fd(s), reinterpret_cast<sockaddr*>(peer), &length, SOCK_CLOEXEC);
    if (f < 0) {
        fail();
        return KsOsInvalidSocket;
    }
    return KsOsSocketHandle(f);
}

int ksOsSocketConnect(KsOsSocketHandle s, const sockaddr_in& address)
{
    // On a non-blocking socket a connection still being made also returns -1, with 10036 stored.
    // Its end shows as KsOsWritable in a poll, and ksOsSocketPendingError then tells whether it
    // succeeded.
    return ::connect(fd(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : fail();
}

int ksOsSocketPeerName(KsOsSocketHandle s, sockaddr_in* peer)
{
    socklen_t length = sizeof *peer;
    return ::getpeername(fd(s), reinterpret_cast<sockaddr*>(peer), &length) == 0 ? 0 : fail();
}

int ksOsSocketLocalPort(KsOsSocketHandle s)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd(s), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail();
    return ntohs(address.sin_port);
}

// Two results are kept apart: the return value tells whether the query worked, and *error receives
// the socket's own error, 0 if none is pending. When the query fails *error is not written.
int ksOsSocketPendingError(KsOsSocketHandle s, int* error)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd(s), SOL_SOCKET, SO_ERROR, &value, &length) != 0)
        return fail();
    *error = ksOsSocketErrorFromErrno(value);
    return 0;
}

int64_t ksOsSocketSend(KsOsSocketHandle s, const void* bytes, uint32_t length)
{
    // Without MSG_NOSIGNAL a send to a closed connection would raise SIGPIPE, which by default
    // ends the process. The count returned can be smaller than length, and the caller then has to
    // send the rest.
    const ssize_t n = ::send(fd(s), bytes, length, MSG_NOSIGNAL);
    return n >= 0 ? int64_t(n) : failTransfer(fd(s));
}

int64_t ksOsSocketReceive(KsOsSocketHandle s, void* buffer, uint32_t length, bool peek)
{
    // On a stream socket 0 means the peer has ended its side, not a failure. With peek the bytes
    // stay queued and the next receive gets them again.
    const ssize_t n = ::recv(fd(s), buffer, length, peek ? MSG_PEEK : 0);
    return n >= 0 ? int64_t(n) : failTransfer(fd(s));
}

int64_t ksOsSocketSendTo(KsOsSocketHandle s, const void* bytes, uint32_t length, const sockaddr_in& to)
{
    const ssize_t n = ::sendto(fd(s), bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n >= 0 ? int64_t(n) : failTransfer(fd(s));
}

int64_t ksOsSocketReceiveFrom(KsOsSocketHandle s, void* buffer, uint32_t length, sockaddr_in* from)
{
    socklen_t fromLength = sizeof *from;
    const ssize_t n = ::recvfrom(fd(s), buffer, length, 0, reinterpret_cast<sockaddr*>(from), &fromLength);
    return n >= 0 ? int64_t(n) : failTransfer(fd(s));
}

namespace {

short pollEvents(int wanted)
{
    short events = 0;
    if (wanted & KsOsReadable)
        events |= POLLIN;
    if (wanted & KsOsWritable)
        events |= POLLOUT;
    if (wanted & KsOsExceptional)
        events |= POLLPRI;
    return events;
}

// Reports a condition only if it was asked for, although poll also delivers POLLERR and POLLHUP
// unasked. For example, wanted 3 (read and write) with POLLHUP alone gives 3, while wanted 4 with
// POLLHUP gives 0.
int readyConditions(int wanted, short revents)
{
    int ready = 0;
    // A closed peer or an error makes a read return at once, as on Windows.
    if ((wanted & KsOsReadable) && (revents & (POLLIN | POLLHUP | POLLERR)))
        ready |= KsOsReadable;
    // A connection attempt that failed raises POLLERR or POLLHUP, so a caller waiting for
    // writability is woken and can collect the error.
    if ((wanted & KsOsWritable) && (revents & (POLLOUT | POLLERR | POLLHUP)))
        ready |= KsOsWritable;
    if ((wanted & KsOsExceptional) && (revents & (POLLPRI | POLLERR)))
        ready |= KsOsExceptional;
    return ready;
}

} // namespace

int ksOsSocketPoll(KsOsSocketHandle s, int wanted, int timeoutMs)
{
    pollfd p{fd(s), pollEvents(wanted), 0};
    // A signal that interrupts the wait is not retried here: the call returns -1 with 10004.
    const int n = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0)
        return fail();
    if (n == 0)
        return 0;
    // poll reports a descriptor that is not open through revents and leaves errno alone, so the
    // number is stored by hand.
    if (p.revents & POLLNVAL) {
        lastSocketError = 10038;
        return -1;
    }
    return readyConditions(wanted, p.revents);
}

// polled[i] belongs to entries[i] throughout. Each ready field is cleared before the wait, so
// after a time-out or a failure no entry keeps a result from an earlier call.
int ksOsSocketPollMany(std::vector<KsOsPollEntry>& entries, int timeoutMs)
{
    std::vector<pollfd> polled(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        polled[i] = pollfd{fd(entries[i].socket), pollEvents(entries[i].wanted), 0};
        entries[i].ready = 0;
    }
    const int n = ::poll(polled.data(), nfds_t(polled.size()), timeoutMs < 0 ? -1 : timeoutMs);
    if (n < 0)
        return fail();
    int count = 0;
    for (size_t i = 0; i < entries.size() && n > 0; ++i) {
        // A socket that is not open reads as failed: its reader finds out.
        const short revents = (polled[i].revents & POLLNVAL) ? short(POLLERR) : polled[i].revents;
        entries[i].ready = readyConditions(entries[i].wanted, revents);
        // The count is taken from ready and not from n, because poll also counts entries whose
        // events were not wanted.
        if (entries[i].ready)
            ++count;
    }
    return count;
}

bool ksOsHostName(std::string* name)
{
    char buffer[256] = {0};
    // The last byte is kept out of the call, so the zeroed buffer stays terminated even when the
    // name fills it.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        fail();
        return false;
    }
    *name = buffer;
    return true;
}

std::vector<uint32_t> ksOsLookupHost(const std::string& name)
{
    std::vector<uint32_t> result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // getaddrinfo reports through its own codes instead of errno, so every failure is stored as
    // host not found.
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) {
        lastSocketError = KsWsaHostNotFound;
        return result;
    }
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr)
            continue;
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        // Repeated addresses are dropped and the order given by the resolver is kept.
        bool seen = false;
        for (uint32_t known : result)
            seen = seen || known == address;
        if (!seen)
            result.push_back(address);
    }
    ::freeaddrinfo(list);
    return result;
}

// Entries are appended, so what the list already holds stays in it. An interface with several IPv4
// addresses gives one entry for each.
bool ksOsInterfaceList(std::vector<KsOsInterfaceAddress>* list)
{
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) {
        fail();
        return false;
    }
    for (ifaddrs* i = all; i; i = i->ifa_next) {
        // getifaddrs also lists interfaces with a null address or another family, and those must
        // be passed over before the casts below.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
            continue;
        KsOsInterfaceAddress entry;
        entry.address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        entry.mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        list->push_back(entry);
    }
    ::freeifaddrs(all);
    return true;
}
