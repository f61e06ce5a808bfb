#pragma once

#include "io/KsByteStream.h"

class KsSocketDevice;
class KsTcpSocketDevice;

// The big-endian byte stream over a socket device in which the bridge
// writes and reads its frames. Destroying the stream flushes pending
// output and closes the socket; the device object itself stays.
class KsSocketStream : public KsByteStream
{
public:
    KsSocketStream();
    explicit KsSocketStream(KsTcpSocketDevice* device);
    ~KsSocketStream() override;

    // Takes socket devices only: any other device throws before anything
    // changes. The previously attached device is closed.
    void attach(KsStreamDevice* device) override;
    // Attaches without the type test.
    void attachSocket(KsSocketDevice* device);

    KsSocketDevice* device() const { return m_socketDevice; }
    // The bound device as a TCP device; throws when there is none.
    KsTcpSocketDevice* tcpDevice() const;

    void close() override;
    void detach() override;

private:
    KsSocketDevice* m_socketDevice = nullptr;
};
