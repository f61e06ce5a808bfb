#pragma once

#include "core/KsCriticalSection.h"
#include "plugins/common/KsBridgeTcpClientBase.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

// A plug-in's working bridge connection: the receive loop runs on a
// thread of its own and hands every received transaction to the
// processor, naming this client as the reply channel. In direct mode
// (the plug-ins' mode) only the loop thread reads and writes; in hand-off
// mode other threads give the loop a transaction to write (and await the
// answer) through the two semaphores, one caller at a time.
//
// The loop ends at the top of a pass once a stop was asked for or, with
// stopWhenDisconnected, once the connection is gone; it then closes the
// socket, emits disconnected and shutdown and runs the finished callback.
// A stop request alone does not interrupt a read in progress: a cancel
// from another thread also shuts the socket down (shutdownSocket).
class KsBridgeTcpClientThread : public QThread, public KsBridgeTcpClientBase
{
    Q_OBJECT

public:
    using FinishedFunction = void (*)(void* userData);

    KsBridgeTcpClientThread(uint32_t clientType, bool handOffMode, bool deliverToProcessor);
    // Stops a running loop (shutting the socket down so that a blocked
    // read returns) and waits for it.
    ~KsBridgeTcpClientThread() override;

    bool connectToServer(KsTcpSocketDevice* device = nullptr, KsSocketStream* stream = nullptr) override;
    bool send(KsbTranPtr tran) override;
    KsbTranPtr sendAndAwait(KsbTranPtr tran, const ksb::TransArg* replyTemplate) override;
    KsbTranPtr receive(const ksb::TransArg* replyTemplate) override;
    bool hasPendingData() override;
    void waitUntilSent() override;
    bool isConnected() override;
    void close() override;
    QString description() override;

    void setStopWhenDisconnected(bool stop);
    // Sets the stop flag without waking the loop.
    void markStopRequested();
    bool stopRequested() const { return shutdownRequested.load(); }
    // Called once on the loop thread after the socket is closed.
    void setFinishedCallback(FinishedFunction function, void* userData);

public slots:
    void startOperation(QString text);
    void shutdownOperation() override;

signals:
    void statusText(QString text);
    void logText(QString text);
    void error(QString text);
    void disconnected();
    void receivedTransaction(KsbTranPtr tran);
    void receivedTransaction(KsBridgeTcpClientBase* client, KsbTranPtr tran);
    void shutdown();

protected:
    void run() override;

private:
    struct FinishedCallback
    {
        FinishedFunction function;
        void* userData;
    };

    bool onLoopThread() const;
    bool sendClientConnectionTran(const KsbTranPtr& tran);
    // Waits for the end of the loop's next pass; false when the loop ended.
    bool awaitPass();
    // The connection state for a send (forReading false) or a receive on
    // the loop thread; asks for the stop when it is gone and
    // stopWhenDisconnected is set. For reading, frames that the stream
    // read ahead before the server closed still count as connected.
    bool checkedConnection(bool forReading);
    // Whether the loop goes on for what may still be read; the caller
    // holds the write lock.
    bool loopInputOpen();
    // The connection state and stopWhenDisconnected, read together.
    bool connectionState(bool& stopWhenGone, bool forReading);
    // One pass's hand-off: writes the pending transaction and reads the
    // awaited answer.
    KsbTranPtr handOffPass();
    void deliver(const KsbTranPtr& tran, KsbTransactionProcessorBase* target);
    void endLoop();

    KsCriticalSection callerMutex;
    QSemaphore receivedSemaphore{0};
    std::atomic<bool> shutdownRequested{false};
    bool stopWhenDisconnected = true;
    QSemaphore sendSemaphore{0};
    std::atomic<Qt::HANDLE> loopThreadId{nullptr};
    bool awaitReply = false;
    std::unique_ptr<FinishedCallback> finishedCallback;
    std::atomic<bool> loopRunning{false};
    // Held by the loop's last step and taken by the destructor, so that
    // the end of the loop is ordered before the destruction also for the
    // thread checker, which does not see Qt's own wait.
    std::mutex endMutex;
};
