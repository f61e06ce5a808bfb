#pragma once

#include "platform/KsOsSocket.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class KsTcpSocketDevice;

// The accepted clients whose client-type frame has not fully come yet.
// They are read together, each as its bytes arrive, with one wait over all
// of them and the listening socket, so that a client that is slow to send
// its type holds up no other. Each client has three seconds for the whole
// frame; at most kLimit wait at once. Used on the accept thread only.
class KsbHandshakeQueue
{
public:
    static constexpr size_t kLimit = 128;
    static constexpr int kLimitMs = 3000;

    // A client whose handshake passed with a type that is served.
    struct Passed
    {
        std::unique_ptr<KsTcpSocketDevice> device;
        int32_t clientType;
    };

    KsbHandshakeQueue();
    ~KsbHandshakeQueue();
    KsbHandshakeQueue(const KsbHandshakeQueue&) = delete;
    KsbHandshakeQueue& operator=(const KsbHandshakeQueue&) = delete;

    bool full() const { return m_waiting.size() >= kLimit; }
    size_t size() const { return m_waiting.size(); }
    // Takes over an accepted client; its three seconds start now.
    void add(std::unique_ptr<KsTcpSocketDevice> device, uint16_t peerPort);
    // How long the next wait may take at most: the given limit (negative:
    // none), shortened to the nearest end of a client's three seconds.
    int waitLimit(int limitMs) const;
    // Appends a read wait for every waiting client, in order.
    void addTo(std::vector<KsOsPollEntry>& entries) const;
    // After the wait: reads what came for the entries from first on (as
    // addTo put them), closes the clients that failed or ran out of time
    // and gives those that passed.
    std::vector<Passed> advance(const std::vector<KsOsPollEntry>& entries, size_t first);
    // Closes every waiting client.
    void clear();

    // The port of a connected socket's peer, or 0.
    static uint16_t peerPort(KsOsSocketHandle s);

private:
    struct Waiting;
    // Reads what the client has sent; false when it is done with (passed
    // or failed), the reason of a failure in failure.
    bool readMore(Waiting& client, QString& failure);

    std::vector<std::unique_ptr<Waiting>> m_waiting;
};
