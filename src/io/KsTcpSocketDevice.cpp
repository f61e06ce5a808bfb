/*
 * Runs one IPv4 TCP socket for a server or a client, with blocking reads and writes. Waits are
 * limited in three ways: accept and connectTo poll a non-blocking socket, socket time-outs bound
 * single calls, and deadlines bound a whole series of calls. m_connected tracks the connection,
 * and loseConnection reports its end. A reset met while sending or receiving goes through close,
 * which swaps in a fresh socket before the exception reaches the caller; that swap and shutdown
 * share m_handleMutex.
 */
#include "io/KsTcpSocketDevice.h"

#include "io/KsSocketAddress.h"
#include "io/KsSocketEx.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// A negative accept time-out waits in slices of this length.
constexpr int EndlessAcceptSliceMs = 15000;

} // namespace

// 1500 microseconds give (1500 + 999) / 1000 = 2 ms. The sum is made in long long, so 3000000
// seconds reach 3000000000 and are then capped at INT_MAX.
int ksSocketMilliseconds(long seconds, long microseconds)
{
    if (seconds < 0)
        seconds = 0;
    if (microseconds < 0)
        microseconds = 0;
    const long long ms = (long long)seconds * 1000 + (microseconds + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : int(ms);
}

KsTcpSocketDevice::KsTcpSocketDevice(QObject* parent)
    : KsSocketDevice(parent)
{
    create();
}

// Takes over the handle, which the destructor closes. The socket's time-outs stay as they came.
KsTcpSocketDevice::KsTcpSocketDevice(KsOsSocketHandle connectedSocket, QObject* parent)
    : KsSocketDevice(parent)
    , m_connected(true)
{
    m_socket = connectedSocket;
}

// Unlike close, this opens no new socket. If the connection was still up, disconnected is emitted
// before closed.
KsTcpSocketDevice::~KsTcpSocketDevice()
{
    if (m_socket == KsOsInvalidSocket)
        return;
    loseConnection();
    closeSocket();
    emit closed();
}

void KsTcpSocketDevice::create()
{
    if (m_socket != KsOsInvalidSocket)
        return;
    m_socket = ksOsSocketOpen(SOCK_STREAM);
    if (m_socket == KsOsInvalidSocket)
        throw KsSocketEx(translated("Failed to create socket"), false);
    setTimeouts(0, 0);
}

void KsTcpSocketDevice::loseConnection()
{
    // Once only, also when two threads notice the loss together.
    if (!m_connected.exchange(false))
        return;
    emit disconnected();
}

// The signals are emitted outside the lock because m_handleMutex is not recursive: a directly
// connected slot that calls shutdown would otherwise deadlock.
void KsTcpSocketDevice::close()
{
    loseConnection();
    {
        // Closing and reopening are one step under the lock, because the system may reuse the
        // closed descriptor's number, and shutdown must not hit its new owner.
        std::lock_guard<std::mutex> guard(m_handleMutex);
        closeSocket();
        // This also sets both time-outs back to none, so a caller that needs them sets them again
        // after close.
        create();
    }
    emit closed();
}

bool KsTcpSocketDevice::shutdown()
{
    std::lock_guard<std::mutex> guard(m_handleMutex);
    return m_socket != KsOsInvalidSocket && ksOsSocketShutdown(m_socket) == 0;
}

void KsTcpSocketDevice::bindPort(uint16_t port)
{
    // The bridge's peers are programs on this machine, so the port is
    // bound on the loopback address only. Address reuse on Linux lets a
    // new server bind while connections of an earlier one linger in
    // TIME_WAIT; it never lets a second socket bind a port that is in use
    // (that would take SO_REUSEPORT, which is never set).
    (void)ksOsSocketSetIntOption(m_socket, SOL_SOCKET, SO_REUSEADDR, 1);
    std::memset(m_address, 0, sizeof *m_address);
    m_address->sin_family = AF_INET;
    m_address->sin_port = htons(port);
    m_address->sin_addr.s_addr = ksLoopbackAddress();
    if (ksOsSocketBind(m_socket, *m_address) != 0)
        throw KsSocketEx();
}

void KsTcpSocketDevice::listen(int backlog)
{
    if (ksOsSocketListen(m_socket, backlog) != 0)
        throw KsSocketEx();
}

// Both sockets end up blocking: accept had switched the listener, and the new one is set whatever
// mode it arrived in. The unique_ptr closes the connection if either call throws.
KsTcpSocketDevice* KsTcpSocketDevice::adoptAccepted(KsOsSocketHandle s)
{
    std::unique_ptr<KsTcpSocketDevice> device(new KsTcpSocketDevice(s));
    setBlocking(true);
    device->setBlocking(true);
    return device.release();
}

// The first attempt takes a client that is already queued; the socket is non-blocking so that it
// returns at once when there is none.
KsTcpSocketDevice* KsTcpSocketDevice::accept(int timeoutSeconds)
{
    setBlocking(false);
    KsOsSocketHandle s = ksOsSocketAccept(m_socket, m_address);
    if (s != KsOsInvalidSocket)
        return adoptAccepted(s);
    const int error = ksOsSocketLastError();
    if (error != KsWsaInProgress && error != KsWsaWouldBlock)
        throw KsSocketEx(translated("Error accepting: %1"), true);
    // 5 seconds make one poll of 5000 ms, and 0 makes a single look. A negative value goes round
    // the loop in slices until a client comes or an error is thrown.
    const int sliceMs = timeoutSeconds < 0 ? EndlessAcceptSliceMs
                                           : ksSocketMilliseconds(timeoutSeconds, 0);
    for (;;) {
        const int ready = ksOsSocketPoll(m_socket, KsOsReadable, sliceMs);
        if (ready < 0 && ksOsSocketLastError() != KsWsaInterrupted)
            throw KsSocketEx(translated("Error while waiting for accept: %1"), true);
        if (ready > 0) {
            s = ksOsSocketAccept(m_socket, m_address);
            if (s == KsOsInvalidSocket)
                throw KsSocketEx(translated("Error while trying to accept after select: %1"), true);
            return adoptAccepted(s);
        }
        if (timeoutSeconds >= 0) {
            setBlocking(true);
            return nullptr;
        }
    }
}

// Starts the connect without blocking and polls for the result, so that the time-out covers the
// handshake. A time-out of zero means no waiting here, unlike in setTimeouts, where it means no
// limit.
void KsTcpSocketDevice::connectTo(uint32_t address, uint16_t port, long seconds, long microseconds)
{
    std::memset(m_address, 0, sizeof *m_address);
    m_address->sin_family = AF_INET;
    m_address->sin_port = htons(port);
    m_address->sin_addr.s_addr = address;
    setBlocking(false);
    if (ksOsSocketConnect(m_socket, *m_address) != 0) {
        const int error = ksOsSocketLastError();
        if (error != KsWsaInProgress && error != KsWsaWouldBlock)
            throw KsSocketEx(translated("Error connecting: %1"), true);
        const int timeoutMs = ksSocketMilliseconds(seconds, microseconds);
        int ready;
        do {
            ready = ksOsSocketPoll(m_socket, KsOsWritable, timeoutMs);
        } while (ready < 0 && ksOsSocketLastError() == KsWsaInterrupted);
        if (ready < 0)
            throw KsSocketEx(translated("Error while waiting for connect to complete: %1"), true);
        if (ready == 0)
            throw KsSocketEx(translated("Connection timed out."), false);
        // The pending error comes first: a refused connection also makes
        // the peer-address query fail, which would hide why.
        int pending = 0;
        if (ksOsSocketPendingError(m_socket, &pending) != 0)
            throw KsSocketEx(translated("Error checking socket state during connect attempt: %1"), true);
        if (pending != 0)
            throw KsSocketEx::withErrorNumber(translated("Error in delayed connection: %1").arg(ksSocketErrorText(pending)), pending);
        sockaddr_in peer{};
        if (ksOsSocketPeerName(m_socket, &peer) != 0)
            throw KsSocketEx(translated("Error couldn't get peer address after connect: %1"), true);
    }
    // Reads and writes count on a blocking socket, so the mode is put back before the device
    // counts as connected.
    setBlocking(true);
    m_connected = true;
}

// The name is resolved first, and that time is not part of the time-out.
void KsTcpSocketDevice::connectToHost(const QString& host, uint16_t port, long seconds, long microseconds)
{
    connectTo(ksResolveHost(host), port, seconds, microseconds);
}

uint32_t KsTcpSocketDevice::writeAtMost(const void* bytes, uint32_t length)
{
    if (m_writeDeadlineNs != 0)
        return writeBeforeDeadline(bytes, length);
    const int64_t n = ksOsSocketSend(m_socket, bytes, length);
    if (n < 0) {
        // Built before close, whose own socket calls could replace the error it reports. After a
        // reset the caller gets the exception with the device already on a fresh, unconnected
        // socket.
        const KsSocketEx failure;
        if (failure.isDisconnect())
            close();
        throw failure;
    }
    return static_cast<uint32_t>(n);
}

// Returns 0 when the peer has ended the connection in order. Nothing is closed or signalled for
// that here; isConnected notices it.
uint32_t KsTcpSocketDevice::readAtMost(void* destination, uint32_t maximum)
{
    if (m_readDeadlineNs != 0)
        awaitReadable();
    const int64_t n = ksOsSocketReceive(m_socket, destination, maximum, false);
    if (n < 0) {
        const KsSocketEx failure;
        if (failure.isDisconnect())
            close();
        throw failure;
    }
    return static_cast<uint32_t>(n);
}

void KsTcpSocketDevice::setTimeouts(long seconds, long microseconds)
{
    const int ms = ksSocketMilliseconds(seconds, microseconds);
    // Kept so that clearWriteDeadline can put it back.
    m_sendTimeoutMs = uint32_t(ms);
    if (ksOsSocketSetTimeout(m_socket, true, uint32_t(ms)) != 0)
        throw KsSocketEx(translated("Error while trying to set read timeout: %1"), true);
    if (ksOsSocketSetTimeout(m_socket, false, uint32_t(ms)) != 0)
        throw KsSocketEx(translated("Error while trying to set write timeout: %1"), true);
}

// A zero-time poll, asked once more when a signal interrupted it.
int KsTcpSocketDevice::pollOrRetry(int wanted)
{
    int ready = ksOsSocketPoll(m_socket, wanted, 0);
    if (ready < 0 && ksOsSocketLastError() == KsWsaInterrupted)
        ready = ksOsSocketPoll(m_socket, wanted, 0);
    if (ready < 0 && ksOsSocketLastError() != KsWsaInterrupted) {
        const KsSocketEx failure(translated("Error while interrogating socket for connection status: %1"), true);
        loseConnection();
        throw failure;
    }
    return ready;
}

bool KsTcpSocketDevice::isConnected()
{
    if (!m_connected)
        return false;
    // One poll answers both questions: an error pending, or bytes (or a
    // closed peer) to read.
    const int ready = pollOrRetry(KsOsExceptional | KsOsReadable);
    // ready > 0 is tested first because a poll interrupted twice returns a negative value: -1 has
    // every bit set and would pass for a pending error.
    if (ready > 0 && (ready & KsOsExceptional) != 0) {
        // Name the pending error in the message, not a stale one.
        int pending = 0;
        if (ksOsSocketPendingError(m_socket, &pending) == 0)
            ksOsSetSocketLastError(pending);
        const KsSocketEx failure(translated("Error pending on socket, while interrogating socket for connection status: %1"), true);
        loseConnection();
        throw failure;
    }
    // Readable (or the poll interrupted twice): a peek tells data from a
    // closed peer without taking anything.
    if (ready != 0) {
        // After an interrupted poll there may be nothing to receive, and a blocking peek would
        // hang.
        setBlocking(false);
        char peek[32];
        const int64_t n = ksOsSocketReceive(m_socket, peek, sizeof peek, true);
        // Unread data hides a closed peer: the peek finds the data first, so the connection counts
        // as up until it has been read. Other errors, such as nothing to read, do not end it.
        if (n == 0 || (n < 0 && ksOsSocketLastError() == KsWsaConnectionReset))
            loseConnection();
        setBlocking(true);
    }
    return m_connected;
}

// A closed peer also makes the socket readable, so isConnected rules that out before the poll is
// taken to mean data.
bool KsTcpSocketDevice::hasData()
{
    if (!isConnected())
        return false;
    const int ready = ksOsSocketPoll(m_socket, KsOsReadable, 0);
    if (ready < 0) {
        const KsSocketEx failure;
        close();
        throw failure;
    }
    return ready > 0;
}

namespace {

// The steady clock does not follow changes of the system time, so a deadline cannot jump.
int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Stores a point in time, so successive reads use up the same allowance. The product needs 64
// bits: 3000 ms are 3000000000 ns, too much for an int.
void KsTcpSocketDevice::setReadDeadline(int milliseconds)
{
    m_readDeadlineNs = milliseconds > 0 ? steadyNanoseconds() + int64_t(milliseconds) * 1000000 : 0;
}

void KsTcpSocketDevice::clearReadDeadline()
{
    m_readDeadlineNs = 0;
}

// The time left is worked out again on each pass, so an interrupted poll does not extend the
// deadline. Once it has passed, this throws even if bytes are waiting.
void KsTcpSocketDevice::awaitReadable()
{
    for (;;) {
        const int64_t left = m_readDeadlineNs - steadyNanoseconds();
        if (left <= 0)
            break;
        // Rounded up, so that the wait never ends before the deadline.
        const int64_t ms = (left + 999999) / 1000000;
        const int ready = ksOsSocketPoll(m_socket, KsOsReadable, ms > INT_MAX ? INT_MAX : int(ms));
        if (ready > 0)
            return;
        if (ready < 0 && ksOsSocketLastError() != KsWsaInterrupted)
            throw KsSocketEx();
    }
    // KsSocketEx() reports the last socket error, so the time-out is put there first.
    ksOsSetSocketLastError(KsWsaTimedOut);
    throw KsSocketEx();
}

void KsTcpSocketDevice::setWriteDeadline(int milliseconds)
{
    m_writeDeadlineNs = milliseconds > 0 ? steadyNanoseconds() + int64_t(milliseconds) * 1000000 : 0;
}

// Only a write made under a deadline changes the socket's own time-out; without one there is
// nothing to restore.
void KsTcpSocketDevice::clearWriteDeadline()
{
    m_writeDeadlineNs = 0;
    // Back to the send time-out of setTimeouts.
    if (m_sendTimeoutSet) {
        m_sendTimeoutSet = false;
        (void)ksOsSocketSetTimeout(m_socket, false, m_sendTimeoutMs);
    }
}

// A blocking send whose socket time-out is the time left: it takes all it
// can until then and comes back with what it wrote, or with the time-out.
uint32_t KsTcpSocketDevice::writeBeforeDeadline(const void* bytes, uint32_t length)
{
    const int64_t left = m_writeDeadlineNs - steadyNanoseconds();
    // 1200000 ns left become 2 ms. Zero must not reach the socket, where it means no time-out and
    // the send could block without end, so a passed deadline throws instead.
    const int64_t ms = left <= 0 ? 0 : (left + 999999) / 1000000;
    if (ms == 0 || ksOsSocketSetTimeout(m_socket, false, uint32_t(ms > INT_MAX ? INT_MAX : ms)) != 0) {
        ksOsSetSocketLastError(KsWsaTimedOut);
        throw KsSocketEx();
    }
    m_sendTimeoutSet = true;
    const int64_t n = ksOsSocketSend(m_socket, bytes, length);
    if (n < 0) {
        const KsSocketEx failure;
        if (failure.isDisconnect())
            close();
        throw failure;
    }
    return static_cast<uint32_t>(n);
}
