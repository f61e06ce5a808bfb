/*
 * Runs a bridge connection on whichever thread calls it and reports its traffic through Qt
 * signals. Framing, locking, time limits and failure handling stay in the base class; the
 * overrides add their own log texts, the signals and the hand-over to a processor. A received
 * transaction goes to the signal receivers first and to the processor last.
 */
#include "bridge/server/KsBridgeTcpServer.h"

#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_clienttype.h"
#include "bridge/server/KsbServerLog.h"
#include "plugins/common/KsbTransactionProcessorBase.h"

#include <QDebug>

namespace {

const KsbFailureTexts kSendTexts{"KsBridgeTcpServer::send  had a KsSocketEx exception.\n",
                                 "KsBridgeTcpServer::send  had an unknown exception:",
                                 "KsBridgeTcpServer::send  had an unknown exception.\n", ""};
const KsbFailureTexts kReceiveTexts{"KsBridgeTcpServer::receive  had a KsSocketEx exception.\n",
                                    "KsBridgeTcpServer::receive  had an unknown exception:",
                                    "KsBridgeTcpServer::receive  had an unknown exception.\n",
                                    "KsBridgeTcpServer::receive  received a transaction id without a form;"
                                    " the connection is closed."};

} // namespace

KsBridgeTcpServer::KsBridgeTcpServer(KsTcpSocketDevice* device, KsBridgeTcpCop* cop, bool queuedMode,
                                     bool autoProcess)
    : QObject(nullptr), KsBridgeTcpServerBase(device, cop, queuedMode, autoProcess)
{
}

KsBridgeTcpServer::~KsBridgeTcpServer() = default;

bool KsBridgeTcpServer::send(KsbTranPtr tran)
{
    return sendLogged(tran, kSendTexts);
}

KsbTranPtr KsBridgeTcpServer::receive(const ksb::TransArg* argument)
{
    // receiveLogged fills this in before it waits; it stays null unless automatic processing is on
    // and a processor is set.
    KsbTransactionProcessorBase* target = nullptr;
    KsbTranPtr tran = receiveLogged(argument, kReceiveTexts, target);
    if (tran.transaction()) {
        // The connection's lock is released by now, so a directly connected receiver can call back
        // into this connection.
        emit receivedTransaction(tran);
        emit receivedTransaction(this, tran);
        if (target)
            target->takeTransaction(tran);
    }
    return tran;
}

bool KsBridgeTcpServer::hasData()
{
    return KsBridgeTcpServerBase::hasData();
}

bool KsBridgeTcpServer::isConnected()
{
    return KsBridgeTcpServerBase::isConnected();
}

void KsBridgeTcpServer::disconnect()
{
    // A link that is already down gives no signal; the base destructor then frees its device and
    // stream.
    if (!isConnected())
        return;
    KsBridgeTcpServerBase::disconnect();
    emit disconnected();
}

QString KsBridgeTcpServer::description()
{
    qDebug().noquote() << "KsBridgeTcpServer::description()";
    return describeAs("KsBridgeTcpServer: ");
}

int32_t KsBridgeTcpServer::queryClientType()
{
    if (!isConnected())
        return 0;
    if (!send(ksbCreateTransaction(KsbTID_clientTypeQuery)))
        return 0;
    // The answer passes through receive, so it is also announced by receivedTransaction. An answer
    // of another kind counts as none.
    KsbTranPtr answer = receive(nullptr);
    auto* typed = dynamic_cast<KsbTran<KsbTID_clientType, TD_clienttype>*>(answer.transaction());
    return typed ? typed->payload()->clientType() : 0;
}
