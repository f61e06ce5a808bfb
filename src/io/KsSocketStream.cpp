/*
 * Keeps a socket-typed pointer beside the device held by the base stream, so that both name the
 * same device through attach, close and detach.
 */
#include "io/KsSocketStream.h"

#include "core/KsEx.h"
#include "io/KsSocketDevice.h"
#include "io/KsTcpSocketDevice.h"

KsSocketStream::KsSocketStream()
    : KsByteStream(true)
{
    setByteOrder(0);
}

KsSocketStream::KsSocketStream(KsTcpSocketDevice* device)
    : KsByteStream(true)
{
    attachSocket(device);
    setByteOrder(0);
}

// The byte stream's destructor writes pending output and closes the
// device, logging a failure instead of throwing it.
KsSocketStream::~KsSocketStream() = default;

void KsSocketStream::attach(KsStreamDevice* device)
{
    auto* socketDevice = qobject_cast<KsSocketDevice*>(device);
    // A null device passes this test and is handed on as null; only a real device of another kind
    // is refused.
    if (device && !socketDevice)
        throw KsEx("KsSocketStream:  Attempt to attach non-socket device");
    attachSocket(socketDevice);
}

void KsSocketStream::attachSocket(KsSocketDevice* device)
{
    // The base goes first: if it throws, the pointer is not yet changed.
    KsByteStream::attach(device);
    m_socketDevice = device;
}

KsTcpSocketDevice* KsSocketStream::tcpDevice() const
{
    // The cast gives null both for no device and for a socket of another kind, so both end in the
    // same exception.
    auto* tcp = qobject_cast<KsTcpSocketDevice*>(m_socketDevice);
    if (!tcp)
        throw KsEx("Stream is not bound to a TCP socket");
    return tcp;
}

void KsSocketStream::close()
{
    KsByteStream::close();
    m_socketDevice = nullptr;
}

void KsSocketStream::detach()
{
    KsByteStream::detach();
    m_socketDevice = nullptr;
}
