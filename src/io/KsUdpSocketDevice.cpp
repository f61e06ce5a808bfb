#include "io/KsUdpSocketDevice.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "io/KsSocketAddress.h"
#include "io/KsSocketEx.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

void clearRecord(sockaddr_in* record)
{
    std::memset(record, 0, sizeof *record);
    record->sin_family = AF_INET;
}

} // namespace

KsUdpSocketDevice::KsUdpSocketDevice(QObject* parent)
    : KsSocketDevice(parent)
    , m_destination(new sockaddr_in)
    , m_sender(new sockaddr_in)
{
    clearRecord(m_destination);
    clearRecord(m_sender);
    try {
        create();
    } catch (...) {
        delete m_destination;
        delete m_sender;
        throw;
    }
}

KsUdpSocketDevice::~KsUdpSocketDevice()
{
    closeSocket();
    delete m_destination;
    delete m_sender;
}

void KsUdpSocketDevice::create()
{
    if (m_socket != KsOsInvalidSocket)
        return;
    m_socket = ksOsSocketOpen(SOCK_DGRAM);
    if (m_socket == KsOsInvalidSocket)
        throw KsSocketEx();
    if (ksOsSocketSetIntOption(m_socket, SOL_SOCKET, SO_BROADCAST, 1) != 0) {
        const KsSocketEx failure;
        closeSocket();
        throw failure;
    }
    clearRecord(m_destination);
    clearRecord(m_sender);
}

void KsUdpSocketDevice::close()
{
    closeSocket();
    create();
}

void KsUdpSocketDevice::setDestination(uint32_t address, uint16_t port)
{
    clearRecord(m_destination);
    m_destination->sin_port = htons(port);
    m_destination->sin_addr.s_addr = address;
}

void KsUdpSocketDevice::setDestination(const QString& host, uint16_t port)
{
    setDestination(ksResolveHost(host), port);
}

uint32_t KsUdpSocketDevice::writeAtMost(const void* bytes, uint32_t length)
{
    if (m_destination->sin_port == 0)
        throw KsEx(translated("KsUdpSocketDevice::writeAtMost: Error cannot write without a destination address"));
    const int64_t n = ksOsSocketSendTo(m_socket, bytes, length, *m_destination);
    if (n < 0)
        throw KsSocketEx();
    return static_cast<uint32_t>(n);
}

uint32_t KsUdpSocketDevice::readAtMost(void* destination, uint32_t maximum)
{
    const int64_t n = ksOsSocketReceiveFrom(m_socket, destination, maximum, m_sender);
    if (n < 0)
        throw KsSocketEx();
    return static_cast<uint32_t>(n);
}

uint32_t KsUdpSocketDevice::senderAddress() const
{
    return m_sender->sin_addr.s_addr;
}

uint16_t KsUdpSocketDevice::senderPort() const
{
    return ntohs(m_sender->sin_port);
}

QString KsUdpSocketDevice::senderAddressText() const
{
    return getStringAddress(senderAddress());
}

std::vector<uint32_t> KsUdpSocketDevice::getHostAddresses()
{
    std::vector<uint32_t> result;
    std::string name;
    if (!ksOsHostName(&name)) {
        KsMessageLog::error(translated("KsUdpSocketDevice::getHostAddresses: Error %1 when getting local host name.")
                                .arg(ksSocketErrorText(ksOsSocketLastError())));
        return result;
    }
    KsMessageLog::info(translated("Host name is %1").arg(QString::fromLocal8Bit(name.c_str())));
    const std::vector<uint32_t> found = ksOsLookupHost(name);
    if (found.empty()) {
        KsMessageLog::error(translated("KsUdpSocketDevice::getHostAddresses: Bad host lookup."));
        return result;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        KsMessageLog::info(translated("Address %1: %2").arg(i).arg(getStringAddress(found[i])));
        result.push_back(found[i]);
    }
    return result;
}

std::vector<uint32_t> KsUdpSocketDevice::getDirectedBroadcastAddresses()
{
    const std::vector<uint32_t> hosts = getHostAddresses();
    std::vector<uint32_t> result;
    result.reserve(hosts.size());
    for (uint32_t address : hosts) {
        const uint32_t broadcast = ksBroadcastAddressOf(address);
        if (broadcast == 0) {
            KsMessageLog::error(translated("KsUdpSocketDevice::getDirectedBroadcastAddresses: Error looking up broadcast address for %1")
                                    .arg(address));
            continue;
        }
        result.push_back(broadcast);
    }
    return result;
}

uint32_t ksBroadcastAddressOf(uint32_t address)
{
    std::vector<KsOsInterfaceAddress> interfaces;
    if (!ksOsInterfaceList(&interfaces))
        return 0;
    for (const KsOsInterfaceAddress& i : interfaces) {
        if (i.address == address)
            return address | ~i.mask;
    }
    return 0;
}
