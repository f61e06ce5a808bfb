#include "bridge/server/KsBridgeTcpServerThread.h"

#include "bridge/server/KsbServerLog.h"
#include "plugins/common/KsbTransactionProcessorBase.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsWriteLocker.h"
#include "io/KsTcpSocketDevice.h"

#include <QDebug>

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

const KsbFailureTexts kSendTexts{"KsBridgeTcpServerThread::send  had a KsSocketEx exception.\n",
                                 "KsBridgeTcpServerThread::send  had an unknown exception:",
                                 "KsBridgeTcpServerThread::send  had an unknown exception.\n", ""};
const KsbFailureTexts kReceiveTexts{"KsBridgeTcpServerThread::receive  had a KsSocketEx exception.\n",
                                    "KsBridgeTcpServerThread::receive  had an unknown exception:",
                                    "KsBridgeTcpServerThread::receive  had an unknown exception.\n",
                                    "KsBridgeTcpServerThread::receive  received a transaction id without a form;"
                                    " the connection is closed."};

// A hand-off is usually taken, and a loopback answer read, within some
// tens of microseconds, sooner than a sleeping thread is woken. So a
// waiter, when another processor can make the progress it waits for, first
// looks again for a moment, then keeps looking while it yields the
// processor to any thread that is ready to run, so that on a busy machine
// the thread it waits for is not kept waiting itself; only then it sleeps.
constexpr std::chrono::microseconds kSpinLimit{60};
constexpr int kPausedTries = 64;

void acquireSoon(QSemaphore& semaphore)
{
    static const bool spins = QThread::idealThreadCount() > 1;
    if (spins) {
        for (int i = 0; i < kPausedTries; ++i) {
            if (semaphore.tryAcquire())
                return;
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
        }
        const auto end = std::chrono::steady_clock::now() + kSpinLimit;
        do {
            if (semaphore.tryAcquire())
                return;
            QThread::yieldCurrentThread();
        } while (std::chrono::steady_clock::now() < end);
    }
    semaphore.acquire();
}

} // namespace

KsBridgeTcpServerThread::KsBridgeTcpServerThread(KsTcpSocketDevice* device, KsBridgeTcpCop* cop,
                                                 bool stopWhenDisconnected, bool queuedMode, bool autoProcess)
    : QThread(nullptr), KsBridgeTcpServerBase(device, cop, queuedMode, autoProcess),
      m_stopWhenDisconnected(stopWhenDisconnected), m_liveDevice(device)
{
}

KsBridgeTcpServerThread::~KsBridgeTcpServerThread()
{
    if (isRunning()) {
        {
            KsWriteLocker locker(lock);
            shutdownRequested = true;
            m_refusesQueued = true;
        }
        sendSemaphore.release();
    }
    wait();
    finishedCallback.reset();
}

bool KsBridgeTcpServerThread::onLoopThread()
{
    const Qt::HANDLE loop = loopThreadId.load(std::memory_order_acquire);
    return loop != nullptr && loop == QThread::currentThreadId();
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

void KsBridgeTcpServerThread::interruptTransfer()
{
    std::lock_guard<std::mutex> live(m_liveMutex);
    if (m_liveDevice)
        (void)m_liveDevice->shutdown();
}

// A read or write that waits for the peer holds the lock: it is made to
// fail first, so that the shutdown does not wait for the peer.
void KsBridgeTcpServerThread::shutdownOperation()
{
    if (!onLoopThread())
        interruptTransfer();
    {
        KsWriteLocker locker(lock);
        shutdownRequested = true;
        m_refusesQueued = true;
    }
    sendSemaphore.release();
    QThread::yieldCurrentThread();
}

void KsBridgeTcpServerThread::requestStop()
{
    KsWriteLocker locker(lock);
    shutdownRequested = true;
    m_refusesQueued = true;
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
    std::lock_guard<std::mutex> guard(m_callbackMutex);
    if (m_callbackClosed)
        return false;
    finishedCallback.reset(new FinishedCallback{object, function});
    return true;
}

void KsBridgeTcpServerThread::clearFinishedCallback()
{
    std::lock_guard<std::mutex> guard(m_callbackMutex);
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
    if (!onLoopThread()) {
        std::unique_lock<std::mutex> queue(m_queueMutex);
        m_queueChanged.wait(queue, [this] { return m_queue.empty() && !m_queueInFlight; });
    }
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

bool KsBridgeTcpServerThread::sendQueued(KsbTranPtr tran)
{
    if (!tran.transaction())
        return false;
    if (onLoopThread())
        return send(tran);
    // Inside the callers' mutex, so that the frame keeps its place among
    // the hand-offs of other threads.
    KsCriticalSectionLocker caller(&callerMutex);
    return enqueue(std::move(tran), true);
}

bool KsBridgeTcpServerThread::post(KsbTranPtr tran)
{
    if (!tran.transaction())
        return false;
    if (onLoopThread())
        return send(tran);
    return enqueue(std::move(tran), false);
}

bool KsBridgeTcpServerThread::runOnLoop(std::function<void()> task)
{
    return task && queueTask(std::move(task), false);
}

bool KsBridgeTcpServerThread::endAfterQueue()
{
    return queueTask([this] { requestStop(); }, true);
}

// A task is refused only once the loop can no longer run it; after a
// shutdown request it still runs, on the loop's way out.
bool KsBridgeTcpServerThread::queueTask(std::function<void()> task, bool last)
{
    {
        std::lock_guard<std::mutex> queue(m_queueMutex);
        if (m_queueClosed || !queuedMode)
            return false;
        const bool wake = m_queue.empty() && !m_queueInFlight;
        m_queue.push_back(QueueEntry{KsbTranPtr(), std::move(task)});
        if (last)
            m_queueEnding = true;
        if (!wake)
            return true;
    }
    sendSemaphore.release();
    return true;
}

bool KsBridgeTcpServerThread::enqueue(KsbTranPtr frame, bool waitForRoom)
{
    // Not under the connection's lock, which the loop holds while it
    // writes a frame: a frame queued as the loop is told to end is
    // dropped by it as not written.
    if (!queuedMode || m_refusesQueued.load(std::memory_order_acquire))
        return false;
    bool wake;
    {
        std::unique_lock<std::mutex> queue(m_queueMutex);
        if (waitForRoom)
            m_queueChanged.wait(queue, [this] { return m_queueClosed || m_queue.size() < kQueueLimit; });
        if (m_queueClosed || m_queueEnding)
            return false;
        // A loop that is writing the queue takes this entry in the same
        // pass; otherwise it needs a pass of its own.
        wake = m_queue.empty() && !m_queueInFlight;
        m_queue.push_back(QueueEntry{std::move(frame), nullptr});
    }
    if (wake)
        sendSemaphore.release();
    return true;
}

bool KsBridgeTcpServerThread::waitUntilQueueSent()
{
    std::unique_lock<std::mutex> queue(m_queueMutex);
    if (!onLoopThread())
        m_queueChanged.wait(queue, [this] { return m_queue.empty() && !m_queueInFlight; });
    const bool written = !m_queueFailed;
    m_queueFailed = false;
    return written;
}

void KsBridgeTcpServerThread::writeQueue()
{
    std::unique_lock<std::mutex> queue(m_queueMutex);
    while (!m_queue.empty()) {
        // Callers wait for room in a full queue or for the queue's end;
        // only those are told, not every frame written.
        const bool wasFull = m_queue.size() >= kQueueLimit;
        QueueEntry entry = std::move(m_queue.front());
        m_queue.pop_front();
        m_queueInFlight = true;
        queue.unlock();
        bool sent = true;
        if (entry.task) {
            entry.task();
        } else {
            sent = false;
            KsWriteLocker locker(lock);
            if (!shutdownRequested && deviceConnected())
                sent = writeHeldLogged(entry.frame, kSendTexts);
            lastSent = entry.frame;
        }
        entry = QueueEntry();
        queue.lock();
        m_queueInFlight = false;
        if (!sent) {
            m_queueFailed = true;
            // The frames left are dropped; the tasks still run.
            std::deque<QueueEntry> tasks;
            for (QueueEntry& left : m_queue)
                if (left.task)
                    tasks.push_back(std::move(left));
            m_queue = std::move(tasks);
        }
        if (wasFull || m_queue.empty())
            m_queueChanged.notify_all();
    }
}

// At the end of the loop: what is still queued is dropped as not written,
// the tasks still queued run, and nothing more is queued.
void KsBridgeTcpServerThread::closeQueue()
{
    std::deque<QueueEntry> left;
    {
        std::lock_guard<std::mutex> queue(m_queueMutex);
        m_queueClosed = true;
        left = std::move(m_queue);
        m_queue.clear();
        for (const QueueEntry& entry : left)
            if (!entry.task)
                m_queueFailed = true;
    }
    m_queueChanged.notify_all();
    for (QueueEntry& entry : left)
        if (entry.task)
            entry.task();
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

bool KsBridgeTcpServerThread::handOff(const KsbTranPtr& tran, bool awaitAnswer, const ksb::TransArg* argument)
{
    {
        // The frames queued before go out first. The caller holds the
        // callers' mutex, so nothing more is queued meanwhile.
        std::unique_lock<std::mutex> queue(m_queueMutex);
        m_queueChanged.wait(queue, [this] { return m_queue.empty() && !m_queueInFlight; });
    }
    {
        KsWriteLocker locker(lock);
        const bool connected = deviceConnected() && !m_loopEnded && !shutdownRequested;
        if (!queuedMode || !connected) {
            pending = KsbTranPtr();
            awaitReply = false;
            receiveArgument = nullptr;
            lastReceived = KsbTranPtr();
            return false;
        }
        pending = tran;
        awaitReply = awaitAnswer;
        receiveArgument = argument;
        lastReceived = KsbTranPtr();
        m_callerWaiting = true;
    }
    sendSemaphore.release();
    acquireSoon(receivedSemaphore);
    return true;
}

// The loop writes the outcome only for a caller that waits, before it lets
// that caller go on; the caller takes it before it lets the next caller in.
KsBridgeTcpServerThread::PassOutcome KsBridgeTcpServerThread::takeOutcome()
{
    KsWriteLocker locker(lock);
    PassOutcome outcome = m_outcome;
    m_outcome = PassOutcome();
    return outcome;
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
    if (!handOff(tran, false, nullptr))
        return false;
    return takeOutcome().sent;
}

KsbTranPtr KsBridgeTcpServerThread::sendAndReceive(KsbTranPtr tran, const ksb::TransArg* argument)
{
    if (onLoopThread()) {
        if (!send(tran))
            return KsbTranPtr();
        return readOnLoop(argument, true);
    }
    KsCriticalSectionLocker caller(&callerMutex);
    if (!handOff(tran, true, argument))
        return KsbTranPtr();
    return takeOutcome().received;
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
    acquireSoon(receivedSemaphore);
    return takeOutcome().received;
}

// The look at the connection at the start of a pass; false when the loop
// is to end. The look peeks at readable bytes, so it also notices a peer
// that has closed.
bool KsBridgeTcpServerThread::passMayStart()
{
    KsReadLocker locker(lock);
    const bool connected = deviceConnected();
    return !(shutdownRequested || (m_stopWhenDisconnected && !connected));
}

// One pass after its start; true when a caller waits for its end.
bool KsBridgeTcpServerThread::loopPass()
{
    bool queued;
    {
        KsReadLocker locker(lock);
        queued = queuedMode;
    }
    return queued ? queuedPass() : directPass();
}

// A pass that reads whatever the peer sends next.
bool KsBridgeTcpServerThread::directPass()
{
    const ksb::TransArg* argument;
    {
        KsReadLocker locker(lock);
        argument = receiveArgument;
    }
    const KsbTranPtr received = readOnLoop(argument, false);
    return endPass(received, false, false, true);
}

// A pass that takes one hand-off: writes the pending transaction and, when
// an answer is awaited, reads it, all under one hold of the write lock.
bool KsBridgeTcpServerThread::queuedPass()
{
    acquireSoon(sendSemaphore);
    writeQueue();
    KsbTranPtr received;
    bool stop;
    bool sent = false;
    bool forCaller;
    {
        KsWriteLocker locker(lock);
        // A caller's hand-off is set together with its waiting, so this
        // pass is that caller's only when it takes the hand-off: a pass
        // woken for queued frames must not let a caller go whose
        // transaction it did not see.
        forCaller = m_callerWaiting;
        stop = shutdownRequested;
        if (!stop && pending.transaction() && deviceConnected())
            sent = writeHeldLogged(pending, kSendTexts);
        lastSent = pending;
        pending = KsbTranPtr();
        if (!stop && awaitReply && sent)
            received = readHeldLogged(receiveArgument, true, kReceiveTexts);
    }
    if (received.transaction()) {
        emit receivedTransaction(received);
        emit receivedTransaction(this, received);
    }
    return endPass(received, sent, stop, forCaller);
}

// Keeps the pass's transaction, leaves the outcome for a waiting caller and
// hands the transaction to the processor when one takes it.
bool KsBridgeTcpServerThread::endPass(const KsbTranPtr& received, bool sent, bool stop, bool forCaller)
{
    bool release;
    bool deliver;
    KsbTransactionProcessorBase* target;
    {
        KsWriteLocker locker(lock);
        release = forCaller && m_callerWaiting;
        // A hand-off that came after this pass had looked keeps its
        // request for the next pass.
        if (release || !m_callerWaiting) {
            lastReceived = received;
            awaitReply = false;
            receiveArgument = nullptr;
        }
        if (release) {
            m_callerWaiting = false;
            m_outcome = PassOutcome{sent, received};
        }
        deliver = autoProcess;
        target = processor;
    }
    if (!stop && deliver && target && received.transaction())
        target->takeTransaction(this, received);
    return release;
}

void KsBridgeTcpServerThread::finishLoop()
{
    bool release;
    {
        std::lock_guard<std::mutex> live(m_liveMutex);
        m_liveDevice = nullptr;
    }
    {
        KsWriteLocker locker(lock);
        closeDevice();
        m_loopEnded = true;
        m_refusesQueued = true;
        release = m_callerWaiting;
        m_callerWaiting = false;
        if (release)
            m_outcome = PassOutcome();
        pending = KsbTranPtr();
    }
    closeQueue();
    // A caller that handed over after the last pass gets its empty answer.
    if (release)
        receivedSemaphore.release();
    emit disconnected();
    emit shutdown();
    // Called under its mutex, so that whoever clears it meanwhile waits
    // until it has returned.
    std::lock_guard<std::mutex> guard(m_callbackMutex);
    m_callbackClosed = true;
    if (finishedCallback && finishedCallback->function)
        finishedCallback->function(finishedCallback->object);
}

void KsBridgeTcpServerThread::run()
{
    loopThreadId.store(QThread::currentThreadId(), std::memory_order_release);
    bool release = false;
    try {
        bool more = passMayStart();
        while (more) {
            release = loopPass();
            // The next pass's look at the connection comes before the
            // waiting caller goes on, so that the caller's next hand-off
            // does not meet it on the lock.
            more = passMayStart();
            if (release) {
                release = false;
                receivedSemaphore.release();
            }
        }
    } catch (...) {
        // Nothing in a pass throws by design; a failure here still ends
        // the connection rather than the program.
        ksbLogCurrentFailure(kReceiveTexts);
    }
    if (release)
        receivedSemaphore.release();
    finishLoop();
}
