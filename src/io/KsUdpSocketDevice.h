#pragma once

#include "io/KsSocketDevice.h"

#include <vector>

// An IPv4 datagram socket with broadcasting enabled: a write sends one
// datagram to the destination, a read receives one and keeps its sender.
class KsUdpSocketDevice : public KsSocketDevice
{
public:
    explicit KsUdpSocketDevice(QObject* parent = nullptr);
    ~KsUdpSocketDevice() override;

    // Opens a broadcast-enabled socket when the device has none, with no
    // destination set.
    void create();

    // Address in network order, port in host order.
    void setDestination(uint32_t address, uint16_t port);
    void setDestination(const QString& host, uint16_t port);

    uint32_t writeAtMost(const void* bytes, uint32_t length) override;
    uint32_t readAtMost(void* destination, uint32_t maximum) override;
    void close() override;

    uint32_t senderAddress() const;
    uint16_t senderPort() const;
    QString senderAddressText() const;

    // The local host's IPv4 addresses, and the directed-broadcast address
    // of each of their networks. They log what they find and never throw.
    static std::vector<uint32_t> getHostAddresses();
    static std::vector<uint32_t> getDirectedBroadcastAddresses();

private:
    sockaddr_in* m_destination;
    sockaddr_in* m_sender;
};

// The directed-broadcast address of the local interface that has the
// address (network order), or 0 when no interface has it.
uint32_t ksBroadcastAddressOf(uint32_t address);
