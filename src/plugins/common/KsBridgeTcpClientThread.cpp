#include "plugins/common/KsBridgeTcpClientThread.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "io/KsSocketStream.h"
#include "io/KsTcpSocketDevice.h"
#include "plugins/common/KsbClientLog.h"
#include "plugins/common/KsbTransactionProcessorBase.h"

#include <QDebug>

namespace {

// How often a caller waiting for the end of a pass checks that the loop
// still runs.
constexpr int PassCheckMs = 50;

} // namespace

KsBridgeTcpClientThread::KsBridgeTcpClientThread(uint32_t clientType, bool handOffMode, bool deliverToProcessor)
    : KsBridgeTcpClientBase(clientType, handOffMode, deliverToProcessor)
{
}

KsBridgeTcpClientThread::~KsBridgeTcpClientThread()
{
    if (isRunning()) {
        shutdownRequested.store(true);
        sendSemaphore.release();
        // A loop in direct mode waits in a read that only the peer or a
        // shut-down socket ends.
        shutdownSocket();
        wait();
    }
    std::lock_guard<std::mutex> ended(endMutex);
}

bool KsBridgeTcpClientThread::onLoopThread() const
{
    return loopThreadId.load() == QThread::currentThreadId();
}

bool KsBridgeTcpClientThread::connectToServer(KsTcpSocketDevice* givenDevice, KsSocketStream* givenStream)
{
    if (!connectTransport(givenDevice, givenStream, "KsBridgeTcpClientThread::connectToServer", false))
        return false;
    sendClientConnectionTran(clientTypeTransaction());
    return true;
}

bool KsBridgeTcpClientThread::sendClientConnectionTran(const KsbTranPtr& tran)
{
    try {
        KsWriteLocker locker(lock);
        if (!deviceConnected() || !tran.transaction())
            return false;
        writeFrame(tran);
        lastSent = tran;
        return true;
    } catch (...) {
        ksbLogClientFailure("KsBridgeTcpClient::sendClientConnectionTran");
        return false;
    }
}

bool KsBridgeTcpClientThread::connectionState(bool& stopWhenGone, bool forReading)
{
    KsWriteLocker locker(lock);
    const bool connected = forReading ? inputOpen() : deviceConnected();
    stopWhenGone = stopWhenDisconnected;
    return connected;
}

bool KsBridgeTcpClientThread::loopInputOpen()
{
    // In direct mode a frame that the stream read ahead before the server
    // closed is still taken: it may be the session's closing frame. A
    // hand-off loop reads only awaited answers, so what the server sent
    // unasked before its end keeps it no longer.
    return handOffMode ? deviceConnected() : inputOpen();
}

bool KsBridgeTcpClientThread::checkedConnection(bool forReading)
{
    bool stopWhenGone;
    const bool connected = connectionState(stopWhenGone, forReading);
    if (!connected && stopWhenGone)
        shutdownOperation();
    return connected;
}

bool KsBridgeTcpClientThread::awaitPass()
{
    while (!receivedSemaphore.tryAcquire(1, PassCheckMs)) {
        if (!loopRunning.load())
            return false;
    }
    return true;
}

bool KsBridgeTcpClientThread::send(KsbTranPtr tran)
{
    if (onLoopThread()) {
        if (!checkedConnection(false))
            return false;
        try {
            KsWriteLocker locker(lock);
            pending = KsbTranPtr();
            lastSent = KsbTranPtr();
            if (!tran.transaction())
                return false;
            writeFrame(tran);
            lastSent = tran;
            return true;
        } catch (...) {
            ksbLogClientFailure("KsBridgeTcpClientThread::send");
            return false;
        }
    }
    KsCriticalSectionLocker caller(callerMutex);
    // In direct mode only the loop thread writes; the loop holds the lock
    // while it waits for a frame, so a caller would wait with it.
    if (!handOffMode)
        return false;
    bool connected;
    {
        KsWriteLocker locker(lock);
        pending = tran;
        connected = deviceConnected();
    }
    if (!connected || !loopRunning.load())
        return false;
    sendSemaphore.release();
    return awaitPass();
}

KsbTranPtr KsBridgeTcpClientThread::sendAndAwait(KsbTranPtr tran, const ksb::TransArg* argument)
{
    if (onLoopThread())
        return send(tran) ? receive(argument) : KsbTranPtr();
    KsCriticalSectionLocker caller(callerMutex);
    if (!handOffMode)
        return KsbTranPtr();
    bool connected;
    {
        KsWriteLocker locker(lock);
        pending = tran;
        awaitReply = true;
        replyTemplate = argument;
        connected = deviceConnected();
    }
    if (!connected || !loopRunning.load())
        return KsbTranPtr();
    sendSemaphore.release();
    if (!awaitPass())
        return KsbTranPtr();
    return lastReceivedTransaction();
}

KsbTranPtr KsBridgeTcpClientThread::receive(const ksb::TransArg* argument)
{
    if (!onLoopThread()) {
        KsCriticalSectionLocker caller(callerMutex);
        {
            KsWriteLocker locker(lock);
            replyTemplate = argument;
        }
        if (handOffMode || !awaitPass())
            return KsbTranPtr();
        return lastReceivedTransaction();
    }
    if (!checkedConnection(true))
        return KsbTranPtr();
    KsbTranPtr tran;
    try {
        KsWriteLocker locker(lock);
        if (inputOpen())
            tran = readFrame(argument);
    } catch (...) {
        ksbLogClientFailure("KsBridgeTcpClientThread::receive");
        // The stream may have stopped inside a frame: nothing more is read.
        KsWriteLocker locker(lock);
        dropTransport();
        return KsbTranPtr();
    }
    if (tran.transaction()) {
        emit receivedTransaction(tran);
        emit receivedTransaction(static_cast<KsBridgeTcpClientBase*>(this), tran);
    }
    return tran;
}

bool KsBridgeTcpClientThread::hasPendingData()
{
    bool has = false;
    bool gone;
    {
        KsWriteLocker locker(lock);
        const bool connected = deviceConnected();
        if (stream && stream->bufferedInput() > 0) {
            has = true;
        } else if (connected) {
            try {
                has = device->hasData();
            } catch (...) {
                has = false;
            }
        }
        gone = stopWhenDisconnected && !loopInputOpen();
    }
    if (gone)
        close();
    return has;
}

bool KsBridgeTcpClientThread::isConnected()
{
    bool stopWhenGone;
    // Frames read ahead before the server closed are still to be taken by
    // a direct loop: it must not stop before them.
    const bool connected = connectionState(stopWhenGone, !handOffMode);
    if (!connected && stopWhenGone)
        close();
    return connected;
}

void KsBridgeTcpClientThread::waitUntilSent()
{
    auto state = [this](bool& hasPending) {
        KsWriteLocker locker(lock);
        hasPending = pending.transaction() != nullptr;
        return deviceConnected();
    };
    bool hasPending;
    bool connected = state(hasPending);
    while (connected && hasPending && loopRunning.load()) {
        if (sendSemaphore.available() == 0)
            sendSemaphore.release();
        QThread::yieldCurrentThread();
        connected = state(hasPending);
    }
}

void KsBridgeTcpClientThread::close()
{
    shutdownOperation();
}

QString KsBridgeTcpClientThread::description()
{
    qDebug().noquote() << "KsBridgeTcpClientThread::description()";
    return QStringLiteral("KsBridgeTcpClientThread: ") + KsBridgeTcpClientBase::description();
}

void KsBridgeTcpClientThread::setStopWhenDisconnected(bool stop)
{
    KsWriteLocker locker(lock);
    stopWhenDisconnected = stop;
}

void KsBridgeTcpClientThread::markStopRequested()
{
    shutdownRequested.store(true);
}

void KsBridgeTcpClientThread::setFinishedCallback(FinishedFunction function, void* userData)
{
    finishedCallback.reset(function ? new FinishedCallback{function, userData} : nullptr);
}

void KsBridgeTcpClientThread::startOperation(QString text)
{
    (void)text;
    if (isRunning()) {
        qDebug().noquote() << " ! thread is already running !\n";
        return;
    }
    loopRunning.store(true);
    start(QThread::InheritPriority);
}

void KsBridgeTcpClientThread::shutdownOperation()
{
    // The flag is atomic, so that a request from another thread never
    // waits for the lock that the loop holds while it reads a frame.
    shutdownRequested.store(true);
    sendSemaphore.release();
    QThread::yieldCurrentThread();
}

KsbTranPtr KsBridgeTcpClientThread::handOffPass()
{
    sendSemaphore.acquire();
    bool connected;
    KsbTranPtr toSend;
    {
        KsWriteLocker locker(lock);
        connected = deviceConnected();
        toSend = pending;
    }
    const bool stopping = shutdownRequested.load();
    bool sent = false;
    if (!stopping && connected && toSend.transaction()) {
        try {
            KsWriteLocker locker(lock);
            writeFrame(toSend);
        } catch (...) {
            ksbLogClientFailure("KsBridgeTcpClientThread::send");
        }
        sent = true;
    }
    bool awaited;
    const ksb::TransArg* argument;
    {
        KsWriteLocker locker(lock);
        lastSent = pending;
        pending = KsbTranPtr();
        awaited = awaitReply;
        argument = replyTemplate;
    }
    if (stopping || !awaited || !sent)
        return KsbTranPtr();
    KsbTranPtr tran = receive(argument);
    KsWriteLocker locker(lock);
    lastReceived = tran;
    return tran;
}

void KsBridgeTcpClientThread::deliver(const KsbTranPtr& tran, KsbTransactionProcessorBase* target)
{
    try {
        target->takeTransaction(static_cast<KsBridgeTcpClientBase*>(this), tran);
    } catch (...) {
        // A handler that failed leaves the session in an unknown state:
        // the connection counts as lost.
        ksbLogClientFailure("KsBridgeTcpClientThread::receive");
        shutdownRequested.store(true);
        KsWriteLocker locker(lock);
        dropTransport();
    }
}

void KsBridgeTcpClientThread::run()
{
    loopThreadId.store(QThread::currentThreadId());
    for (;;) {
        bool connected;
        bool deliverIt;
        KsbTransactionProcessorBase* target;
        bool stop;
        const ksb::TransArg* argument;
        {
            KsWriteLocker locker(lock);
            if (deviceConnected()) {
                try {
                    device->hasData();
                } catch (...) {
                }
            }
            connected = loopInputOpen();
            deliverIt = deliverToProcessor;
            target = processor;
            argument = replyTemplate;
            // Without a connection nothing more can arrive in direct mode,
            // so the loop also ends then instead of spinning.
            stop = shutdownRequested.load() || (!connected && (stopWhenDisconnected || !handOffMode));
        }
        if (stop)
            break;
        KsbTranPtr tran;
        if (!handOffMode) {
            tran = receive(argument);
            KsWriteLocker locker(lock);
            lastReceived = tran;
        } else {
            tran = handOffPass();
        }
        {
            KsWriteLocker locker(lock);
            awaitReply = false;
            replyTemplate = nullptr;
        }
        if (!shutdownRequested.load() && deliverIt && target && tran.transaction())
            deliver(tran, target);
        receivedSemaphore.release();
    }
    endLoop();
}

void KsBridgeTcpClientThread::endLoop()
{
    std::lock_guard<std::mutex> ending(endMutex);
    {
        KsWriteLocker locker(lock);
        dropTransport();
    }
    emit disconnected();
    emit shutdown();
    if (finishedCallback)
        finishedCallback->function(finishedCallback->userData);
    loopRunning.store(false);
}
