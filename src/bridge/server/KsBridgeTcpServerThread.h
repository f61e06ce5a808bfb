#pragma once

#include "bridge/server/KsBridgeTcpServerBase.h"
#include "core/KsCriticalSection.h"

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// A bridge connection with a thread of its own. In queued mode other
// threads hand it one transaction at a time and wait until its thread has
// written it and, when asked, read the answer, so all traffic of the
// connection happens on one thread. In direct mode the thread reads
// whatever the peer sends.
class KsBridgeTcpServerThread : public QThread, public KsBridgeTcpServerBase
{
    Q_OBJECT

public:
    using FinishedFunction = void (*)(void* object);

    KsBridgeTcpServerThread(KsTcpSocketDevice* device, KsBridgeTcpCop* cop, bool stopWhenDisconnected,
                            bool queuedMode, bool autoProcess);
    ~KsBridgeTcpServerThread() override;

    bool send(KsbTranPtr tran) override;
    KsbTranPtr sendAndReceive(KsbTranPtr tran, const ksb::TransArg* argument) override;
    KsbTranPtr receive(const ksb::TransArg* argument) override;
    bool hasData() override;
    void waitUntilSent() override;
    bool isConnected() override;
    void disconnect() override;
    QString description() override;

    // Queues the transaction for the loop, which writes queued frames back
    // to back in the order they came, ahead of a later hand-off of send or
    // sendAndReceive; returns without waiting for the write, except for
    // room when the queue is full. False when nothing was queued: the
    // connection is not queued or has ended or is ending. A failed write
    // is reported by waitUntilQueueSent.
    bool sendQueued(KsbTranPtr tran);
    // Waits until every queued frame is written or dropped; false when one
    // was not written since the last call (a failed write, a lost peer, a
    // shutdown). Clears that failure.
    bool waitUntilQueueSent();
    // Room for the blocks of a strip of a wide image, so that its sender
    // need not wait for the writes.
    static constexpr size_t kQueueLimit = 128;
    // Queues the transaction like sendQueued, but never waits: not for
    // the other callers, nor for room. For the few frames that the GUI
    // thread sends, which must not wait on the peer. False when nothing
    // was queued.
    bool post(KsbTranPtr tran);
    // Has the connection's thread run the task in its place among the
    // queued frames, also when the connection has ended meanwhile (the
    // task then finds it closed); false, running nothing, when the loop
    // has already ended or is not queued.
    bool runOnLoop(std::function<void()> task);
    // Ends the connection once what is queued now has been written;
    // frames queued after it are dropped. Returns at once.
    bool endAfterQueue();

    // Asks the loop to stop at its next pass without waking it.
    void requestStop();
    void setStopWhenDisconnected(bool value);
    bool stopWhenDisconnected();
    // False, installing nothing, when the loop has already ended: the
    // function would never be called.
    bool setFinishedCallback(FinishedFunction function, void* object);
    // Once this returns, the function is not running and never runs.
    void clearFinishedCallback();
    bool isServerThread();

public slots:
    void startOperation(QString option);
    void shutdownOperation() override;

signals:
    void statusText(QString text);
    void logText(QString text);
    void error(QString text);
    void disconnected();
    void receivedTransaction(KsbTranPtr tran);
    void receivedTransaction(KsBridgeTcpServerBase* server, KsbTranPtr tran);
    void shutdown();

protected:
    void run() override;

private:
    struct FinishedCallback
    {
        void* object;
        FinishedFunction function;
    };
    // What the pass that a caller waited for left for it: whether the
    // handed-over transaction was written, and the answer read.
    struct PassOutcome
    {
        bool sent = false;
        KsbTranPtr received;
    };

    bool onLoopThread();
    bool writeOnLoop(const KsbTranPtr& tran);
    KsbTranPtr readOnLoop(const ksb::TransArg* argument, bool awaited);
    // Hands the request to the loop and waits for its pass; false when the
    // loop cannot take it.
    bool handOff(const KsbTranPtr& tran, bool awaitAnswer, const ksb::TransArg* argument);
    PassOutcome takeOutcome();
    bool passMayStart();
    bool loopPass();
    bool directPass();
    bool queuedPass();
    // Writes the queued frames and runs the queued tasks in order until
    // the queue is empty; after a failed write, or once the loop is to
    // stop, drops the frames that are left.
    void writeQueue();
    // Adds a frame or a task; wakes the loop when it is not at the queue
    // already. After a task queued last, nothing more is queued.
    bool enqueue(KsbTranPtr frame, bool waitForRoom);
    bool queueTask(std::function<void()> task, bool last);
    void closeQueue();
    // Makes a read or write in progress on the loop thread fail at once.
    void interruptTransfer();
    bool endPass(const KsbTranPtr& received, bool sent, bool stop, bool forCaller);
    void finishLoop();

    KsCriticalSection callerMutex;
    QSemaphore receivedSemaphore{0};
    bool shutdownRequested = false;
    bool m_stopWhenDisconnected;
    QSemaphore sendSemaphore{0};
    std::atomic<Qt::HANDLE> loopThreadId{nullptr};
    bool awaitReply = false;
    // Under its own mutex, so that clearing it never waits for a frame.
    std::mutex m_callbackMutex;
    std::unique_ptr<FinishedCallback> finishedCallback;
    bool m_callbackClosed = false;
    // The device while the loop may use it, for interruptTransfer.
    std::mutex m_liveMutex;
    KsTcpSocketDevice* m_liveDevice;
    // A caller waits for the end of the loop's next pass.
    bool m_callerWaiting = false;
    PassOutcome m_outcome;
    bool m_loopEnded = false;
    // Set with shutdownRequested and m_loopEnded: sendQueued reads it
    // without the lock, so that queueing never waits for a write.
    std::atomic<bool> m_refusesQueued{false};
    // The frames of sendQueued, under their own mutex so that adding one
    // never waits for a write of the loop. The loop takes one frame at a
    // time and counts it as in flight until it is written.
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    struct QueueEntry
    {
        KsbTranPtr frame;
        std::function<void()> task;
    };
    std::deque<QueueEntry> m_queue;
    bool m_queueInFlight = false;
    // After endAfterQueue: nothing more is queued.
    bool m_queueEnding = false;
    bool m_queueFailed = false;
    bool m_queueClosed = false;
};
