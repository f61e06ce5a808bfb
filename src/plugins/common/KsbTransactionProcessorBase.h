#pragma once

#include "bridge/protocol/KsbTranPtr.h"
#include "plugins/common/KsbTranSC.h"

#include <QObject>

class KsBridgeTcpClientBase;
class KsBridgeTcpServerBase;

// What a connection hands its received transactions to. Each entry wraps
// the connection the transaction came from (or none) in a reply channel
// and calls the per-id dispatch, which derived processors override with
// one handler per transaction id they answer. Every call runs on the
// thread that made it: in the plug-ins that is the client's loop thread.
// The slots make a processor usable through queued connections too.
class KsbTransactionProcessorBase : public QObject
{
    Q_OBJECT

public:
    KsbTransactionProcessorBase();
    ~KsbTransactionProcessorBase() override;

    virtual void takeTransaction(KsBridgeTcpClientBase* client, KsbTranPtr tran);
    virtual void takeTransaction(KsBridgeTcpServerBase* server, KsbTranPtr tran);
    virtual void takeTransaction(KsbTranPtr tran);
    // The per-id dispatch; the base drops the transaction.
    virtual void dispatchTransaction(KsbTranSC channel, KsbTranPtr tran);

public slots:
    void processTransaction(KsbTranPtr tran);
    void processTransaction(KsBridgeTcpServerBase* server, KsbTranPtr tran);
    void processTransaction(KsBridgeTcpClientBase* client, KsbTranPtr tran);
};
