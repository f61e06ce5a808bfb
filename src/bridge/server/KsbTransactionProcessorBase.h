#pragma once

#include "bridge/protocol/KsbTranPtr.h"

class KsBridgeTcpServerBase;

// What a connection hands its received transactions to when it delivers
// them itself. A connection with a thread of its own names itself, so that
// the handler can answer on the connection the transaction came from.
class KsbTransactionProcessorBase
{
public:
    virtual ~KsbTransactionProcessorBase();

    virtual void takeTransaction(KsBridgeTcpServerBase* server, KsbTranPtr tran) = 0;
    virtual void takeTransaction(KsbTranPtr tran) = 0;
};
