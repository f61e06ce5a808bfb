#include "plugins/common/KsbTransactionProcessorBase.h"

KsbTransactionProcessorBase::KsbTransactionProcessorBase()
    : QObject(nullptr)
{
}

KsbTransactionProcessorBase::~KsbTransactionProcessorBase() = default;

void KsbTransactionProcessorBase::takeTransaction(KsBridgeTcpClientBase* client, KsbTranPtr tran)
{
    processTransaction(client, tran);
}

void KsbTransactionProcessorBase::takeTransaction(KsBridgeTcpServerBase* server, KsbTranPtr tran)
{
    processTransaction(server, tran);
}

void KsbTransactionProcessorBase::takeTransaction(KsbTranPtr tran)
{
    processTransaction(tran);
}

void KsbTransactionProcessorBase::dispatchTransaction(KsbTranSC channel, KsbTranPtr tran)
{
    (void)channel;
    tran = KsbTranPtr();
}

void KsbTransactionProcessorBase::processTransaction(KsbTranPtr tran)
{
    dispatchTransaction(KsbTranSC(), tran);
}

void KsbTransactionProcessorBase::processTransaction(KsBridgeTcpServerBase* server, KsbTranPtr tran)
{
    dispatchTransaction(KsbTranSC(server), tran);
}

void KsbTransactionProcessorBase::processTransaction(KsBridgeTcpClientBase* client, KsbTranPtr tran)
{
    dispatchTransaction(KsbTranSC(client), tran);
}
