/*
 * Adds Qt signals to the base client. Connecting, framing and locking are left to the base class
 * helpers, which get this class's name for their log lines. A received transaction goes first to
 * the signals and then to the processor.
 */
#include "plugins/common/KsBridgeTcpClient.h"

#include "core/KsReadLocker.h"

#include <QDebug>

KsBridgeTcpClient::KsBridgeTcpClient(uint32_t clientType, bool handOffMode, bool deliverToProcessor)
    : KsBridgeTcpClientBase(clientType, handOffMode, deliverToProcessor)
{
}

KsBridgeTcpClient::~KsBridgeTcpClient() = default;

bool KsBridgeTcpClient::connectToServer(KsTcpSocketDevice* givenDevice, KsSocketStream* givenStream)
{
    if (!connectTransport(givenDevice, givenStream, "KsBridgeTcpClient::connectToServer", true))
        return false;
    send(clientTypeTransaction());
    return true;
}

bool KsBridgeTcpClient::send(KsbTranPtr tran)
{
    return sendAs(tran, "KsBridgeTcpClient::send");
}

KsbTranPtr KsBridgeTcpClient::receive(const ksb::TransArg* argument)
{
    (void)argument;
    bool deliver;
    KsbTransactionProcessorBase* target;
    {
        // The read lock ends with this block, before receiveAs takes the same lock for writing.
        KsReadLocker locker(lock);
        deliver = deliverToProcessor;
        target = processor;
    }
    // The caller's argument is not used: the transaction is read without one.
    KsbTranPtr tran = receiveAs(nullptr, "KsBridgeTcpClient::receive");
    if (tran.transaction()) {
        emit receivedTransaction(tran);
        emit receivedTransaction(static_cast<KsBridgeTcpClientBase*>(this), tran);
    }
    deliverReceived(tran, deliver, target);
    return tran;
}

bool KsBridgeTcpClient::hasPendingData()
{
    return KsBridgeTcpClientBase::hasPendingData();
}

bool KsBridgeTcpClient::isConnected()
{
    return KsBridgeTcpClientBase::isConnected();
}

void KsBridgeTcpClient::close()
{
    // disconnected is emitted only when a live connection was found, so a second close emits
    // nothing.
    if (!isConnected())
        return;
    KsBridgeTcpClientBase::close();
    emit disconnected();
}

QString KsBridgeTcpClient::description()
{
    qDebug().noquote() << "KsBridgeTcpClient::description()";
    return describeAs("KsBridgeTcpClient: ");
}
