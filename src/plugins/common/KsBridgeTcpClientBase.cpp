/*
 * Holds one connection to the bridge server on the loopback address and exchanges transactions
 * over it. connectTransport sets up device and stream, connects, and checks who owns the server's
 * socket; after that the client type is sent as the first transaction. The lock serialises
 * sending, receiving and changes of the transport, while deviceGuard protects just the two
 * pointers, so that shutdownSocket can reach the device during a blocked read. Exceptions from the
 * transport are caught here and become false or empty results. Helpers such as dropTransport,
 * readFrame and deviceConnected expect the caller to hold the write lock.
 */
#include "plugins/common/KsBridgeTcpClientBase.h"

#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/KsbTransactionCatalogue.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_clienttype.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "io/KsSocketStream.h"
#include "io/KsTcpSocketDevice.h"
#include "plugins/common/KsbClientLog.h"
#include "plugins/common/KsbTransactionProcessorBase.h"
#include "platform/KsOsSocketOwner.h"

#include <QDebug>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

const char kNotTcpText[] = "Error.  The specified socket stream is not associated with a TCP socket.\n";

} // namespace

KsBridgeTcpClientBase::KsBridgeTcpClientBase(uint32_t clientType, bool handOffMode, bool deliverToProcessor)
    : lock(new KsReadWriteLock), m_clientType(clientType), handOffMode(handOffMode),
      deliverToProcessor(deliverToProcessor)
{
}

KsBridgeTcpClientBase::~KsBridgeTcpClientBase()
{
    KsWriteLocker locker(lock);
    dropTransport();
    lastReceived = KsbTranPtr();
    lastSent = KsbTranPtr();
    pending = KsbTranPtr();
}

// The values are kept even when there is no transport yet, because connectTransport passes them to
// connectTo later. With a transport they are also applied to the device at once.
void KsBridgeTcpClientBase::storeTimeouts(int sec, int usec, const char* missingText)
{
    KsWriteLocker locker(lock);
    timeoutSec = sec;
    timeoutUsec = usec;
    if (!device || !stream) {
        qDebug().noquote() << missingText;
        return;
    }
    try {
        device->setTimeouts(sec, usec);
    } catch (...) {
        ksbLogClientFailure("KsBridgeTcpClientBase::setReadWriteTimeout");
    }
}

void KsBridgeTcpClientBase::waitForServer(int sec, int usec)
{
    storeTimeouts(sec, usec, "Error.  KsBridgeTcpClientBase::waitForServer called and no socket device or socket stream\n");
}

void KsBridgeTcpClientBase::setReadWriteTimeout(int sec, int usec)
{
    storeTimeouts(sec, usec,
                  "Error.  KsBridgeTcpClientBase::setReadWriteTimeout called and no socket device or socket stream\n");
}

// Takes a device, a stream, both or neither, and creates what is missing. Whatever is given
// becomes this object's property, since dropTransport deletes it. The write lock is held until the
// connection is made and checked, so other senders and receivers wait that long.
bool KsBridgeTcpClientBase::connectTransport(KsTcpSocketDevice* givenDevice, KsSocketStream* givenStream,
                                             const char* prefix, bool reportsStream)
{
    try {
        KsWriteLocker locker(lock);
        // A client connected again drops the transport it made before.
        if ((!givenDevice && !givenStream) || (device && device != givenDevice))
            dropTransport();
        {
            // Covers the pointer changes but not the connecting below, so shutdownSocket is not
            // held up by a slow connect. It must come after dropTransport, which locks the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> guard(deviceGuard);
            if (givenDevice && givenStream) {
                device = givenDevice;
                stream = givenStream;
            } else if (givenDevice) {
                device = givenDevice;
                stream = new KsSocketStream(givenDevice);
            } else if (givenStream) {
                stream = givenStream;
                // The cast gives null when the stream sits on another kind of device. The stream
                // stays stored, but with no device deviceConnected reports false.
                device = qobject_cast<KsTcpSocketDevice*>(givenStream->device());
                if (!device) {
                    if (reportsStream)
                        qDebug().noquote() << kNotTcpText;
                    return false;
                }
            } else {
                device = new KsTcpSocketDevice;
                stream = new KsSocketStream(device);
            }
        }
        const uint32_t loopback = htonl(INADDR_LOOPBACK);
        device->connectTo(loopback, ksbBridgePort(), timeoutSec, timeoutUsec);
        if (!device->isConnected()) {
            // One second attempt is made before giving up.
            device->connectTo(loopback, ksbBridgePort(), timeoutSec, timeoutUsec);
            if (!device->isConnected())
                return false;
        }
        // The check has to follow the connecting, because the owner is looked up from both ends of
        // the connection.
        return peerIsThisUser(prefix);
    } catch (...) {
        ksbLogClientFailure(prefix);
        return false;
    }
}

// The program that listens on the port must be the user's own: a process
// of another user that took the port first would otherwise get the
// document's pixels. The caller holds the write lock.
bool KsBridgeTcpClientBase::peerIsThisUser(const char* prefix)
{
    const int64_t owner = ksOsSocketPeerOwner(device->socket());
    // An owner that could not be found is negative and never equals a user id, so it is refused as
    // well. With current user 1000, owners 1001 and -1 both end in a closed device.
    if (owner == ksOsCurrentUser())
        return true;
    qDebug().noquote() << QStringLiteral("%1  refused the server at port %2: its socket belongs to %3, not to this "
                                         "user.\n")
                              .arg(QLatin1String(prefix))
                              .arg(ksbBridgePort())
                              .arg(owner < 0 ? QStringLiteral("no user that could be found")
                                             : QStringLiteral("the user %1").arg(owner));
    device->close();
    return false;
}

KsbTranPtr KsBridgeTcpClientBase::clientTypeTransaction() const
{
    TD_clienttype payload;
    payload.setClientType(int32_t(m_clientType));
    return ksbCreateTransaction(KsbTID_clientType, nullptr, &payload);
}

bool KsBridgeTcpClientBase::connectToServer(KsTcpSocketDevice* givenDevice, KsSocketStream* givenStream)
{
    if (!connectTransport(givenDevice, givenStream, "KsBridgeTcpClientBase::connectToServer", true))
        return false;
    // send is virtual, so a derived class's version is the one called. It takes the lock itself,
    // which connectTransport has released by now.
    send(clientTypeTransaction());
    return true;
}

// Needs a stream and a transaction that is not null; sendAs checks both while it holds the write
// lock.
void KsBridgeTcpClientBase::writeFrame(const KsbTranPtr& tran)
{
    tran.transaction()->write(*stream);
    stream->flush(false);
}

KsbTranPtr KsBridgeTcpClientBase::readFrame(const ksb::TransArg* argument)
{
    KsbTranPtr tran = ksbReceiveTransaction(*stream, argument);
    if (!tran.transaction()) {
        qDebug().noquote() << "KsBridgeTcpClientBase::receive  received a transaction id without a form;"
                              " the connection is closed.";
        // With the transport gone, the next receive stops at inputOpen and returns an empty
        // transaction. The null transaction itself is still returned to the caller.
        dropTransport();
    }
    return tran;
}

// An exception from the device counts as not connected, so callers need no handler of their own.
bool KsBridgeTcpClientBase::deviceConnected()
{
    if (!device || !stream)
        return false;
    try {
        return device->isConnected();
    } catch (...) {
        return false;
    }
}

bool KsBridgeTcpClientBase::inputOpen()
{
    const bool connected = deviceConnected();
    // Bytes already in the stream's buffer can still be read after the peer has closed, so they
    // count as open input.
    return connected || (stream && stream->bufferedInput() > 0);
}

// The stream goes first because it works on the device. Errors in closing are swallowed so that
// both objects are still deleted, and the pointers are set to null, which makes a repeated call do
// nothing. deviceGuard keeps shutdownSocket from using a device while it is being deleted.
void KsBridgeTcpClientBase::dropTransport()
{
    std::lock_guard<std::mutex> guard(deviceGuard);
    if (stream) {
        try {
            stream->close();
        } catch (...) {
        }
        delete stream;
        stream = nullptr;
    }
    if (device) {
        try {
            device->close();
        } catch (...) {
        }
        delete device;
        device = nullptr;
    }
}

bool KsBridgeTcpClientBase::sendAs(const KsbTranPtr& tran, const char* prefix)
{
    try {
        KsWriteLocker locker(lock);
        // Recorded before the checks, so lastSentTransaction also returns a transaction that could
        // not be sent.
        lastSent = tran;
        if (!deviceConnected() || !tran.transaction())
            return false;
        writeFrame(tran);
        return true;
    } catch (...) {
        ksbLogClientFailure(prefix);
        return false;
    }
}

bool KsBridgeTcpClientBase::send(KsbTranPtr tran)
{
    return sendAs(tran, "KsBridgeTcpClientBase::send");
}

KsbTranPtr KsBridgeTcpClientBase::receiveAs(const ksb::TransArg* argument, const char* prefix)
{
    try {
        KsWriteLocker locker(lock);
        // Cleared first, so that after a failed or empty receive lastReceivedTransaction does not
        // return the one before.
        lastReceived = KsbTranPtr();
        if (!inputOpen())
            return KsbTranPtr();
        lastReceived = readFrame(argument);
        return lastReceived;
    } catch (...) {
        // The locker inside the try block was released when the exception left it, so the lock can
        // be taken again below.
        ksbLogClientFailure(prefix);
        // The stream may have stopped inside a frame: nothing more is read.
        KsWriteLocker locker(lock);
        dropTransport();
        return KsbTranPtr();
    }
}

// Called after the lock is released, so the processor does not run under it. What the processor
// throws is logged and does not reach the code that called receive.
void KsBridgeTcpClientBase::deliverReceived(const KsbTranPtr& tran, bool deliver, KsbTransactionProcessorBase* target)
{
    if (!tran.transaction() || !deliver || !target)
        return;
    try {
        target->takeTransaction(tran);
    } catch (...) {
        ksbLogClientFailure("KsBridgeTcpClientBase::receive");
    }
}

KsbTranPtr KsBridgeTcpClientBase::receive(const ksb::TransArg* argument)
{
    bool deliver;
    KsbTransactionProcessorBase* target;
    {
        // Both values are copied together under the read lock, so a change made during the
        // following read applies from the next receive on.
        KsReadLocker locker(lock);
        deliver = deliverToProcessor;
        target = processor;
    }
    KsbTranPtr tran = receiveAs(argument, "KsBridgeTcpClientBase::receive");
    deliverReceived(tran, deliver, target);
    return tran;
}

KsbTranPtr KsBridgeTcpClientBase::sendAndAwait(KsbTranPtr tran, const ksb::TransArg* argument)
{
    // The lock is released between the two calls, so another thread's receive could take the
    // reply. Threads that share a client must take turns around the whole exchange. The result of
    // send is not looked at: without a connection, receive returns empty.
    send(tran);
    return receive(argument);
}

bool KsBridgeTcpClientBase::hasPendingData()
{
    KsWriteLocker locker(lock);
    // The buffer is asked first, because bytes the stream has already taken from the device no
    // longer show up in hasData.
    if (stream && stream->bufferedInput() > 0)
        return true;
    if (!deviceConnected())
        return false;
    try {
        return device->hasData();
    } catch (...) {
        return false;
    }
}

void KsBridgeTcpClientBase::waitUntilSent()
{
}

bool KsBridgeTcpClientBase::isConnected()
{
    // receiveAs holds this lock while it reads, so this call waits until a receive in another
    // thread has ended.
    KsWriteLocker locker(lock);
    return deviceConnected();
}

void KsBridgeTcpClientBase::close()
{
    KsWriteLocker locker(lock);
    dropTransport();
}

QString KsBridgeTcpClientBase::describeAs(const char* prefix)
{
    KsReadLocker locker(lock);
    return QString::fromLatin1(prefix)
           + QString::asprintf("clientType %s  socketDevice %p  socketStream %p  timeoutSec %d  timeoutUsec %d \n",
                               ksbClientTypeName(m_clientType), static_cast<void*>(device),
                               static_cast<void*>(stream), timeoutSec, timeoutUsec);
}

QString KsBridgeTcpClientBase::description()
{
    qDebug().noquote() << "KsBridgeTcpClientBase::description()";
    return describeAs("KsBridgeTcpClientBase: ");
}

void KsBridgeTcpClientBase::shutdownOperation()
{
}

void KsBridgeTcpClientBase::setDeliverToProcessor(bool deliver)
{
    KsWriteLocker locker(lock);
    deliverToProcessor = deliver;
}

void KsBridgeTcpClientBase::setTransactionProcessor(KsbTransactionProcessorBase* target)
{
    KsWriteLocker locker(lock);
    // Just the pointer is kept and nothing here deletes it. The target must outlive its use by
    // this client, or be replaced by null first, which turns delivery off.
    processor = target;
}

KsbTranPtr KsBridgeTcpClientBase::lastReceivedTransaction()
{
    KsReadLocker locker(lock);
    return lastReceived;
}

KsbTranPtr KsBridgeTcpClientBase::lastSentTransaction()
{
    KsReadLocker locker(lock);
    return lastSent;
}

bool KsBridgeTcpClientBase::shutdownSocket()
{
    // Takes deviceGuard and not lock, because a thread blocked in receiveAs holds lock and would
    // keep this call waiting. Ending the connection lets that read return, and the device itself
    // is left for dropTransport to delete. The result is false when there is no device.
    std::lock_guard<std::mutex> guard(deviceGuard);
    return device && device->shutdown();
}
