#pragma once

#include "io/KsStreamDevice.h"
#include "platform/KsOsSocket.h"

#include <QString>

#include <cstdint>

// The device under the TCP and UDP devices: one socket handle and its
// IPv4 address record. Sockets cannot seek or tell; flush does nothing.
class KsSocketDevice : public KsStreamDevice
{
    Q_OBJECT

public:
    explicit KsSocketDevice(QObject* parent = nullptr);
    ~KsSocketDevice() override;

    void seek(int64_t position) override;
    int64_t tell() override;
    void flush() override;

    // Blocking (true) or non-blocking (false) mode; throws KsSocketEx.
    void setBlocking(bool blocking);
    KsOsSocketHandle socket() const { return m_socket; }
    // The error number of the last failed closing of the socket.
    int lastError() const { return m_lastError; }

    // Dotted-quad text of an address in network order.
    static QString getStringAddress(uint32_t address);

protected:
    // Closes the socket, if any, keeping a failure in lastError.
    void closeSocket();

    KsOsSocketHandle m_socket = KsOsInvalidSocket;
    sockaddr_in* m_address;
    int m_lastError = 0;
};
