/*
 * Collects the first frame of freshly accepted clients without blocking on any one of them. add
 * starts a client's clock, addTo lists its socket for the poll, waitLimit bounds that poll by the
 * nearest deadline, and advance reads what came and sorts the clients into passed, dropped and
 * still waiting. A client and its poll entry are matched by position alone, so m_waiting must not
 * be reordered or shortened between addTo and the advance that follows.
 */
#include "bridge/server/KsbHandshakeQueue.h"

#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/server/KsBridgeTcpServerBase.h"
#include "io/KsTcpSocketDevice.h"

#include <QDebug>

#include <netinet/in.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The client-type frame: a 16-bit id and a 32-bit error code, then, with
// error code 0, the signed 16-bit type; all big-endian.
constexpr int kHeaderBytes = 6;
constexpr int kFrameBytes = 8;

// The first byte ends up highest: 0x01, 0x02 gives 0x0102 = 258. More than four bytes would push
// the first ones out of the result.
uint32_t bigEndian(const uint8_t* bytes, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

struct KsbHandshakeQueue::Waiting
{
    std::unique_ptr<KsTcpSocketDevice> device;
    uint16_t port = 0;
    Clock::time_point end;
    uint8_t bytes[kFrameBytes] = {};
    // Bytes received so far, which is also the place in bytes where the next read continues.
    int have = 0;
};

KsbHandshakeQueue::KsbHandshakeQueue() = default;

// Defined here because destroying the unique_ptr elements needs the complete Waiting type.
KsbHandshakeQueue::~KsbHandshakeQueue() = default;

uint16_t KsbHandshakeQueue::peerPort(KsOsSocketHandle s)
{
    sockaddr_in peer{};
    return ksOsSocketPeerName(s, &peer) == 0 ? ntohs(peer.sin_port) : 0;
}

void KsbHandshakeQueue::add(std::unique_ptr<KsTcpSocketDevice> device, uint16_t port)
{
    // Read without waiting: the one wait is the poll over all clients.
    device->setBlocking(false);
    auto client = std::make_unique<Waiting>();
    client->device = std::move(device);
    client->port = port;
    client->end = Clock::now() + std::chrono::milliseconds(kLimitMs);
    m_waiting.push_back(std::move(client));
}

int KsbHandshakeQueue::waitLimit(int limitMs) const
{
    if (m_waiting.empty())
        return limitMs;
    Clock::time_point nearest = m_waiting.front()->end;
    for (const auto& client : m_waiting)
        nearest = std::min(nearest, client->end);
    // The cast cuts off fractions, so one is added to keep the poll from ending just before the
    // deadline: 2.7 ms left gives 2 + 1 = 3. A deadline already past gives 0 on the next line.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count() + 1;
    const int untilEnd = int(std::max<long long>(left, 0));
    // A negative limit means no limit and must not enter min, where it would win over every real
    // time.
    return limitMs < 0 ? untilEnd : std::min(limitMs, untilEnd);
}

void KsbHandshakeQueue::addTo(std::vector<KsOsPollEntry>& entries) const
{
    for (const auto& client : m_waiting)
        entries.push_back(KsOsPollEntry{client->device->socket(), KsOsReadable, 0});
}

bool KsbHandshakeQueue::readMore(Waiting& client, QString& failure)
{
    for (;;) {
        // Asks for the header first, then for the type: have 0 wants 6, have 4 wants 2, have 6
        // wants 2. Bytes sent after the frame are never taken and stay in the socket for the later
        // connection.
        const int wanted = (client.have < kHeaderBytes ? kHeaderBytes : kFrameBytes) - client.have;
        const int64_t n =
            ksOsSocketReceive(client.device->socket(), client.bytes + client.have, uint32_t(wanted), false);
        if (n == 0) {
            failure = QStringLiteral("closed the connection before its client type came");
            return false;
        }
        if (n < 0) {
            if (ksOsSocketLastError() == KsWsaWouldBlock)
                return true;
            failure = QStringLiteral("failed before its client type came (socket error %1)").arg(ksOsSocketLastError());
            return false;
        }
        client.have += int(n);
        // Reads stop exactly at the header's end, so this check runs once per client.
        if (client.have == kHeaderBytes) {
            // Only a client-type frame without an error code may open a
            // connection; nothing else of it is read.
            if (bigEndian(client.bytes, 2) != KsbTID_clientType || bigEndian(client.bytes + 2, 4) != 0) {
                failure = QStringLiteral("sent a first frame that is not a client type");
                return false;
            }
        }
        // False with failure still empty is how advance recognises a complete frame.
        if (client.have == kFrameBytes)
            return false;
    }
}

std::vector<KsbHandshakeQueue::Passed> KsbHandshakeQueue::advance(const std::vector<KsOsPollEntry>& entries,
                                                                  size_t first)
{
    std::vector<Passed> passed;
    const Clock::time_point now = Clock::now();
    std::vector<std::unique_ptr<Waiting>> still;
    for (size_t i = 0; i < m_waiting.size(); ++i) {
        std::unique_ptr<Waiting>& client = m_waiting[i];
        // A client added since addTo has no entry yet; with the clients' entries last in the
        // vector, the bound check makes it count as not ready.
        const bool ready = first + i < entries.size() && entries[first + i].ready != 0;
        QString failure;
        bool waiting = true;
        if (ready)
            waiting = readMore(*client, failure);
        // Tested after the read, so a frame completed in this round passes even if its time has
        // just run out.
        if (waiting && now >= client->end) {
            waiting = false;
            failure = QStringLiteral("sent no client type within %1 seconds").arg(kLimitMs / 1000);
        }
        if (waiting) {
            still.push_back(std::move(client));
            continue;
        }
        if (failure.isEmpty()) {
            // The cast through int16_t restores the sign: bytes FF FE are 65534 and become -2.
            const int32_t type = int16_t(bigEndian(client->bytes + kHeaderBytes, 2));
            if (KsBridgeTcpServerBase::keepsClientType(type)) {
                // Undoes the non-blocking mode set in add before the device is handed on.
                client->device->setBlocking(true);
                passed.push_back(Passed{std::move(client->device), type});
                continue;
            }
            // A ping only asks whether the program runs.
            if (type == KsbClient_ping)
                continue;
            failure = QStringLiteral("announced the client type %1, which is not served").arg(type);
        }
        qDebug().noquote()
            << QStringLiteral("Bridge: the client at port %1 %2; its connection is closed.").arg(client->port).arg(failure);
    }
    // Keeps the order of arrival; clients not moved into still are destroyed with the old list.
    m_waiting = std::move(still);
    return passed;
}

void KsbHandshakeQueue::clear()
{
    m_waiting.clear();
}
