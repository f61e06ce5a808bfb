#include "bridge/server/KsBridgeTcpServerThread.h"

#include "bridge/server/KsbServerLog.h"
#include "plugins/common/KsbTransactionProcessorBase.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsWriteLocker.h"
#include "io/KsTcpSocketDevice.h"

#include <QDebug>

namespace {

const KsbFailureTexts kSendTexts{"KsBridgeTcpServerThread::send  had a KsSocketEx exception.\n",
                                 "KsBridgeTcpServerThread::send  had an unknown exception:",
                                 "KsBridgeTcpServerThread::send  had an unknown exception.\n", ""};
const KsbFailureTexts kReceiveTexts{"KsBridgeTcpServerThread::receive  had a KsSocketEx exception.\n",
                                    "KsBridgeTcpServerThread::receive  had an unknown exception:",
                                    "KsBridgeTcpServerThread::receive  had an unknown exception.\n",
                                    "KsBridgeTcpServerThread::receive  received a transaction id without a form;"
                                    " the connection is closed."};

} // namespace

KsBridgeTcpServerThread::KsBridgeTcpServerThread(KsTcpSocketDevice* device, KsBridgeTcpCop* cop,
                                                 bool stopWhenDisconnected, bool queuedMode, bool autoProcess)
    : QThread(nullptr), KsBridgeTcpServerBase(device, cop, queuedMode, autoProcess),
      m_stopWhenDisconnected(stopWhenDisconnected)
{
}

KsBridgeTcpServerThread::~KsBridgeTcpServerThread()
{
    if (isRunning()) {
        {
            KsWriteLocker locker(lock);
            shutdownRequested = true;
        }
        sendSemaphore.release();
    }
    wait();
    finishedCallback.reset();
}

bool KsBridgeTcpServerThread::onLoopThread()
{
    KsReadLocker locker(lock);
    return loopThreadId != nullptr && loopThreadId == QThread::currentThreadId();
}

bool KsBridgeTcpServerThread::isServerThread()
{
    return onLoopThread();
}

void KsBridgeTcpServerThread::startOperation(QString)
{
    if (!isRunning())
        start(QThread::InheritPriority);
}

void KsBridgeTcpServerThread::shutdownOperation()
{
    {
        KsWriteLocker locker(lock);
        shutdownRequested = true;
    }
    sendSemaphore.release();
    QThread::yieldCurrentThread();
}

void KsBridgeTcpServerThread::requestStop()
{
    KsWriteLocker locker(lock);
    shutdownRequested = true;
}

void KsBridgeTcpServerThread::disconnect()
{
    shutdownOperation();
}

void KsBridgeTcpServerThread::setStopWhenDisconnected(bool value)
{
    KsWriteLocker locker(lock);
    m_stopWhenDisconnected = value;
}

bool KsBridgeTcpServerThread::stopWhenDisconnected()
{
    KsReadLocker locker(lock);
    return m_stopWhenDisconnected;
}

bool KsBridgeTcpServerThread::setFinishedCallback(FinishedFunction function, void* object)
{
    KsWriteLocker locker(lock);
    if (m_loopEnded)
        return false;
    finishedCallback.reset(new FinishedCallback{object, function});
    return true;
}

void KsBridgeTcpServerThread::clearFinishedCallback()
{
    KsWriteLocker locker(lock);
    finishedCallback.reset();
}

bool KsBridgeTcpServerThread::isConnected()
{
    bool connected;
    bool stopOnLoss;
    {
        KsReadLocker locker(lock);
        connected = deviceConnected();
        stopOnLoss = m_stopWhenDisconnected;
    }
    if (!connected && stopOnLoss)
        disconnect();
    return connected;
}

bool KsBridgeTcpServerThread::hasData()
{
    bool connected;
    bool data = false;
    bool stopOnLoss;
    {
        KsReadLocker locker(lock);
        connected = deviceConnected();
        if (connected)
            data = deviceHasData();
        stopOnLoss = m_stopWhenDisconnected;
    }
    if (!connected && stopOnLoss)
        disconnect();
    return data;
}

void KsBridgeTcpServerThread::waitUntilSent()
{
    auto state = [this](bool& held) {
        KsReadLocker locker(lock);
        held = pending.transaction() != nullptr;
        return deviceConnected() && !m_loopEnded;
    };
    bool held = false;
    bool connected = state(held);
    while (connected && held) {
        if (sendSemaphore.available() == 0)
            sendSemaphore.release();
        QThread::yieldCurrentThread();
        connected = state(held);
    }
}

QString KsBridgeTcpServerThread::description()
{
    qDebug().noquote() << "KsBridgeTcpServerThread::description()";
    return describeAs("KsBridgeTcpServerThread: ");
}

bool KsBridgeTcpServerThread::writeOnLoop(const KsbTranPtr& tran)
{
    return writeLogged(tran, kSendTexts);
}

KsbTranPtr KsBridgeTcpServerThread::readOnLoop(const ksb::TransArg* argument, bool awaited)
{
    KsbTranPtr tran = readLogged(argument, awaited, kReceiveTexts);
    if (tran.transaction()) {
        emit receivedTransaction(tran);
        emit receivedTransaction(this, tran);
    }
    return tran;
}

bool KsBridgeTcpServerThread::handOff()
{
    bool queued;
    bool connected;
    {
        KsWriteLocker locker(lock);
        queued = queuedMode;
        connected = deviceConnected() && !m_loopEnded && !shutdownRequested;
        if (queued && connected)
            m_callerWaiting = true;
        else {
            pending = KsbTranPtr();
            awaitReply = false;
            receiveArgument = nullptr;
        }
    }
    if (!queued || !connected)
        return false;
    sendSemaphore.release();
    receivedSemaphore.acquire();
    return true;
}

bool KsBridgeTcpServerThread::send(KsbTranPtr tran)
{
    if (onLoopThread()) {
        bool connected;
        {
            KsWriteLocker locker(lock);
            connected = deviceConnected();
            if (connected) {
                pending = KsbTranPtr();
                lastSent = KsbTranPtr();
            }
        }
        if (!connected) {
            if (stopWhenDisconnected())
                shutdownOperation();
            return false;
        }
        if (!tran.transaction())
            return false;
        const bool sent = writeOnLoop(tran);
        KsWriteLocker locker(lock);
        lastSent = tran;
        return sent;
    }
    KsCriticalSectionLocker caller(&callerMutex);
    {
        KsWriteLocker locker(lock);
        pending = tran;
        awaitReply = false;
        m_lastSendOk = false;
    }
    if (!handOff())
        return false;
    KsReadLocker locker(lock);
    return m_lastSendOk;
}

KsbTranPtr KsBridgeTcpServerThread::sendAndReceive(KsbTranPtr tran, const ksb::TransArg* argument)
{
    if (onLoopThread()) {
        if (!send(tran))
            return KsbTranPtr();
        return readOnLoop(argument, true);
    }
    KsCriticalSectionLocker caller(&callerMutex);
    {
        KsWriteLocker locker(lock);
        pending = tran;
        awaitReply = true;
        receiveArgument = argument;
        lastReceived = KsbTranPtr();
    }
    if (!handOff())
        return KsbTranPtr();
    KsWriteLocker locker(lock);
    return lastReceived;
}

KsbTranPtr KsBridgeTcpServerThread::receive(const ksb::TransArg* argument)
{
    if (onLoopThread()) {
        bool connected;
        {
            KsWriteLocker locker(lock);
            connected = deviceConnected();
        }
        if (!connected) {
            if (stopWhenDisconnected())
                disconnect();
            return KsbTranPtr();
        }
        return readOnLoop(argument, false);
    }
    KsCriticalSectionLocker caller(&callerMutex);
    {
        KsWriteLocker locker(lock);
        receiveArgument = argument;
        if (queuedMode || m_loopEnded || !isRunning())
            return KsbTranPtr();
        m_callerWaiting = true;
    }
    receivedSemaphore.acquire();
    KsWriteLocker locker(lock);
    return lastReceived;
}

// One pass of the loop; false when the loop is to end.
bool KsBridgeTcpServerThread::loopPass()
{
    bool connected;
    bool deliver;
    KsbTransactionProcessorBase* target;
    bool queued;
    {
        KsReadLocker locker(lock);
        connected = deviceConnected();
        if (connected)
            (void)deviceHasData();
        connected = connected && deviceConnected();
        deliver = autoProcess;
        target = processor;
        queued = queuedMode;
        if (shutdownRequested || (m_stopWhenDisconnected && !connected))
            return false;
    }
    KsbTranPtr received;
    bool stop = false;
    bool readAnswer = !queued;
    if (queued) {
        sendSemaphore.acquire();
        KsbTranPtr request;
        {
            KsReadLocker locker(lock);
            connected = deviceConnected();
            deliver = autoProcess;
            target = processor;
            stop = shutdownRequested;
            request = pending;
        }
        bool sent = false;
        if (!stop && connected && request.transaction())
            sent = writeOnLoop(request);
        bool awaited;
        {
            KsWriteLocker locker(lock);
            lastSent = pending;
            pending = KsbTranPtr();
            m_lastSendOk = sent;
            awaited = awaitReply;
        }
        readAnswer = !stop && awaited && sent;
    }
    const ksb::TransArg* argument;
    {
        KsReadLocker locker(lock);
        argument = receiveArgument;
    }
    if (readAnswer)
        received = readOnLoop(argument, queued);
    bool release;
    {
        KsWriteLocker locker(lock);
        lastReceived = received;
        awaitReply = false;
        receiveArgument = nullptr;
        release = m_callerWaiting;
        m_callerWaiting = false;
    }
    if (!stop && deliver && target && received.transaction())
        target->takeTransaction(this, received);
    if (release)
        receivedSemaphore.release();
    return true;
}

void KsBridgeTcpServerThread::finishLoop()
{
    bool release;
    {
        KsWriteLocker locker(lock);
        closeDevice();
        m_loopEnded = true;
        release = m_callerWaiting;
        m_callerWaiting = false;
        pending = KsbTranPtr();
    }
    // A caller that handed over after the last pass gets its empty answer.
    if (release)
        receivedSemaphore.release();
    emit disconnected();
    emit shutdown();
    FinishedCallback callback{nullptr, nullptr};
    {
        KsReadLocker locker(lock);
        if (finishedCallback)
            callback = *finishedCallback;
    }
    if (callback.function)
        callback.function(callback.object);
}

void KsBridgeTcpServerThread::run()
{
    {
        KsWriteLocker locker(lock);
        loopThreadId = QThread::currentThreadId();
    }
    try {
        while (loopPass()) {
        }
    } catch (...) {
        // Nothing in a pass throws by design; a failure here still ends
        // the connection rather than the program.
        ksbLogCurrentFailure(kReceiveTexts);
    }
    finishLoop();
}
