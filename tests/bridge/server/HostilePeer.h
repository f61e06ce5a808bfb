#pragma once

#include <QByteArray>

#include <cstdint>

// A bridge peer over a plain socket that writes exactly the bytes a test
// gives it, so that the server can be fed what no well-behaved client
// sends.
class HostilePeer
{
public:
    HostilePeer() = default;
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    // Connects to the IPv4 address (dotted text) and port; false when
    // refused or not reached within the limit.
    bool connectTo(const char* address, uint16_t port, int limitMs = 5000);
    // Writes all bytes; false once the connection has failed.
    bool send(const QByteArray& bytes);
    // Reads exactly n bytes within the limit; empty when they did not come.
    QByteArray read(int n, int limitMs = 10000);
    // Waits until the server has closed the connection, discarding what
    // it sends meanwhile; false when it is still open after the limit.
    bool waitClosed(int limitMs = 10000);
    // Ends the connection with a reset instead of an orderly close.
    void reset();
    void close();
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
