#pragma once

#include "bridge/server/KsBridgeTcpServerBase.h"

#include <QObject>

// A bridge connection without a thread of its own: whichever thread calls
// it reads and writes, and its signals are emitted on that thread.
class KsBridgeTcpServer : public QObject, public KsBridgeTcpServerBase
{
    Q_OBJECT

public:
    KsBridgeTcpServer(KsTcpSocketDevice* device, KsBridgeTcpCop* cop, bool queuedMode, bool autoProcess);
    ~KsBridgeTcpServer() override;

    bool send(KsbTranPtr tran) override;
    KsbTranPtr receive(const ksb::TransArg* argument) override;
    bool hasData() override;
    bool isConnected() override;
    QString description() override;

    // Asks the peer for its client type; 0 without an answer.
    virtual int32_t queryClientType();

public slots:
    void disconnect() override;

signals:
    void statusText(QString text);
    void logText(QString text);
    void error(QString text);
    void disconnected();
    void receivedTransaction(KsbTranPtr tran);
    void receivedTransaction(KsBridgeTcpServerBase* server, KsbTranPtr tran);
};
