#pragma once

#include "plugins/common/KsBridgeTcpClientBase.h"

#include <QObject>

// A bridge client used from one thread: the plug-ins' short ping
// connection. Each received transaction is announced by the two signals
// and then, when asked, handed to the processor without a reply channel.
class KsBridgeTcpClient : public QObject, public KsBridgeTcpClientBase
{
    Q_OBJECT

public:
    KsBridgeTcpClient(uint32_t clientType, bool handOffMode, bool deliverToProcessor);
    ~KsBridgeTcpClient() override;

    bool connectToServer(KsTcpSocketDevice* device = nullptr, KsSocketStream* stream = nullptr) override;
    bool send(KsbTranPtr tran) override;
    KsbTranPtr receive(const ksb::TransArg* replyTemplate) override;
    bool hasPendingData() override;
    bool isConnected() override;
    void close() override;
    QString description() override;

signals:
    void statusText(QString text);
    void logText(QString text);
    void error(QString text);
    void disconnected();
    void receivedTransaction(KsbTranPtr tran);
    void receivedTransaction(KsBridgeTcpClientBase* client, KsbTranPtr tran);
};
