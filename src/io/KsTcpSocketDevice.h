#pragma once

#include "io/KsSocketDevice.h"

#include <atomic>
#include <mutex>

// One IPv4 TCP socket: a server binds to a port of the loopback address,
// listens and accepts; a client connects with a time-out. The device
// notices a lost peer and closes itself on a reset connection; close
// always leaves a fresh unconnected socket behind.
class KsTcpSocketDevice : public KsSocketDevice
{
    Q_OBJECT

public:
    explicit KsTcpSocketDevice(QObject* parent = nullptr);
    // Adopts an already connected socket (an accepted connection).
    explicit KsTcpSocketDevice(KsOsSocketHandle connectedSocket, QObject* parent = nullptr);
    ~KsTcpSocketDevice() override;

    // Opens a socket when the device has none; throws "Failed to create socket".
    void create();

    // Binds to the port on the loopback address only.
    void bindPort(uint16_t port);
    void listen(int backlog);
    // Waits up to timeoutSeconds (negative: without end) for a client;
    // returns the connection, owned by the caller, or null on time-out.
    KsTcpSocketDevice* accept(int timeoutSeconds);

    // Address and port in network order and host order.
    void connectTo(uint32_t address, uint16_t port, long seconds, long microseconds);
    void connectToHost(const QString& host, uint16_t port, long seconds, long microseconds);

    uint32_t writeAtMost(const void* bytes, uint32_t length) override;
    uint32_t readAtMost(void* destination, uint32_t maximum) override;

    // A limit on the time from now for everything read until it is
    // cleared: once it has passed, a read throws the time-out (10060),
    // however slowly or in however many pieces the bytes arrive. It bounds
    // a whole frame where the socket's own time-out bounds each read only.
    // Zero or less clears it.
    void setReadDeadline(int milliseconds);
    void clearReadDeadline();
    // The same for everything written: once the limit has passed, a
    // write that cannot go on throws the time-out (10060), so that a peer
    // that never reads cannot hold the writer without end.
    void setWriteDeadline(int milliseconds);
    void clearWriteDeadline();

    // Receive and send time-outs; zero means none.
    void setTimeouts(long seconds, long microseconds);
    bool isConnected();
    bool hasData();
    // Ends the connection in both directions without closing the socket,
    // so that a read blocked on another thread fails while the descriptor
    // stays the device's own; the reading thread then closes it. Safe to
    // call from any thread while the device exists; false when there is
    // nothing to shut down.
    bool shutdown();

public slots:
    void close() override;

signals:
    void disconnected();
    void closed();

private:
    // Waits until the socket is readable before the read deadline; throws
    // the time-out once it has passed.
    void awaitReadable();
    // Writes what fits before the write deadline; throws the time-out
    // once it has passed.
    uint32_t writeBeforeDeadline(const void* bytes, uint32_t length);
    // Steady-clock nanoseconds of the read and write deadlines; 0 when
    // none is set.
    int64_t m_readDeadlineNs = 0;
    int64_t m_writeDeadlineNs = 0;
    // The send time-out of setTimeouts, and whether a write deadline has
    // replaced it on the socket.
    uint32_t m_sendTimeoutMs = 0;
    bool m_sendTimeoutSet = false;

    void loseConnection();
    KsTcpSocketDevice* adoptAccepted(KsOsSocketHandle s);
    int pollOrRetry(int wanted);

    // Polled by threads that only read the connection's state: a poll may
    // notice the loss.
    std::atomic<bool> m_connected{false};
    // Keeps shutdown from another thread off a socket being replaced.
    std::mutex m_handleMutex;
};

// A duration in whole milliseconds for the socket calls: a remainder
// below one millisecond counts as one, so a short time-out never becomes
// "no time-out"; negative durations are zero and huge ones are capped.
int ksSocketMilliseconds(long seconds, long microseconds);
