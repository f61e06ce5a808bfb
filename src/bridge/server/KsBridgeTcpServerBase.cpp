/*
 * Carries whole transactions over one client socket, which it owns together with the stream built
 * on it. Public calls take the lock and pass through the Logged helpers to readFrame and
 * writeFrame, which put a time limit on the complete frame. A failure in a Logged helper is logged
 * and closes the device, but the objects stay until disconnect or the destructor deletes them. The
 * device and Held helpers expect the caller to hold the lock already. Processors are called after
 * the lock is released.
 */
#include "bridge/server/KsBridgeTcpServerBase.h"

#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_clienttype.h"
#include "bridge/server/KsBridgeTcpCop.h"
#include "bridge/server/KsbServerChannel.h"
#include "bridge/server/KsbServerLog.h"
#include "plugins/common/KsbTransactionProcessorBase.h"
#include "core/KsWriteLocker.h"
#include "io/KsSocketEx.h"
#include "io/KsSocketStream.h"
#include "io/KsTcpSocketDevice.h"

#include <QDebug>

#include <arpa/inet.h>

#include <atomic>

namespace {

// Copied into each connection when it is constructed, so a change reaches later connections only.
// Atomic because connections can be made on another thread than the one that sets it.
std::atomic<int> g_defaultAnswerTimeoutMs{30000};

// How long a new client has for its whole client-type frame.
constexpr int kHandshakeLimitMs = 3000;

const KsbFailureTexts kSendTexts{"KsBridgeTcpServerBase::send  had a KsSocketEx exception.",
                                 "KsBridgeTcpServerBase::send  had an unknown exception:",
                                 "KsBridgeTcpServerBase::send  had an unknown exception.\n", ""};
const KsbFailureTexts kReceiveTexts{"KsBridgeTcpServerBase::receive  had a KsSocketEx exception.",
                                    "KsBridgeTcpServerBase::receive  had an unknown exception:",
                                    "KsBridgeTcpServerBase::receive  had an unknown exception.",
                                    "KsBridgeTcpServerBase::receive  received a transaction id without a form;"
                                    " the connection is closed."};

} // namespace

// Takes over the device: closeDevice deletes it, so the caller must give up its own pointer once
// construction has succeeded.
KsBridgeTcpServerBase::KsBridgeTcpServerBase(KsTcpSocketDevice* device, KsBridgeTcpCop* cop, bool queuedMode,
                                             bool autoProcess)
    : lock(new KsReadWriteLock), device(device), queuedMode(queuedMode), autoProcess(autoProcess), m_cop(cop),
      m_answerTimeoutMs(g_defaultAnswerTimeoutMs.load())
{
    ksbInstallServerChannelRoutes();
    sockaddr_in peer{};
    // The port arrives in network byte order; without a peer name the member keeps its initial
    // value.
    if (ksOsSocketPeerName(device->socket(), &peer) == 0)
        m_peerPort = ntohs(peer.sin_port);
    stream = new KsSocketStream(device);
    m_input.setByteOrder(0);
    m_input.attach(device);
    device->setBlocking(true);
    KsWriteLocker locker(lock);
    device->setTimeouts(0, 0);
}

KsBridgeTcpServerBase::~KsBridgeTcpServerBase()
{
    // Leaves the accept thread's set before the socket goes, so that the set never holds a
    // connection without its device. Harmless when a closing has already taken it out.
    if (m_cop)
        m_cop->delServerOverhead(this);
    KsBridgeTcpServerBase::disconnect();
}

void KsBridgeTcpServerBase::setDefaultAnswerTimeout(int milliseconds)
{
    // Negative values become 0, the same limit that a read without an awaited answer gets.
    g_defaultAnswerTimeoutMs.store(milliseconds < 0 ? 0 : milliseconds);
}

int KsBridgeTcpServerBase::defaultAnswerTimeout()
{
    return g_defaultAnswerTimeoutMs.load();
}

void KsBridgeTcpServerBase::setAnswerTimeout(int milliseconds)
{
    KsWriteLocker locker(lock);
    m_answerTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
}

// Needs the lock held. The deadline is cleared on success and on failure alike, so that it cannot
// cut short a later read; the exception goes on to the caller, which decides how to log it.
KsbTranPtr KsBridgeTcpServerBase::readFrame(const ksb::TransArg* argument, int limitMs)
{
    // The limit covers the whole frame: a peer that sends a byte now and
    // then cannot stretch it.
    device->setReadDeadline(limitMs);
    try {
        KsbTranPtr tran = ksbReceiveTransaction(m_input, argument);
        device->clearReadDeadline();
        return tran;
    } catch (...) {
        device->clearReadDeadline();
        throw;
    }
}

void KsBridgeTcpServerBase::writeFrame(const KsbTranPtr& tran)
{
    // A peer that stops reading ends the write at the same limit as an
    // answer that does not come.
    device->setWriteDeadline(m_answerTimeoutMs);
    try {
        tran.transaction()->write(*stream);
        // Flushed inside the deadline, since bytes still in the stream have not reached the peer.
        stream->flush(false);
        device->clearWriteDeadline();
    } catch (...) {
        device->clearWriteDeadline();
        throw;
    }
}

bool KsBridgeTcpServerBase::deviceConnected()
{
    if (!device || !stream)
        return false;
    try {
        return device->isConnected();
    } catch (...) {
        // The device has already marked itself disconnected.
        return false;
    }
}

bool KsBridgeTcpServerBase::deviceHasData()
{
    if (!device || !stream)
        return false;
    try {
        return device->hasData();
    } catch (...) {
        return false;
    }
}

// Closes without deleting: after a broken frame the next read would start in the middle of the
// data, so the connection cannot go on, while callers further up may still look at device and
// stream.
void KsBridgeTcpServerBase::endAfterFailure()
{
    if (!device)
        return;
    try {
        device->close();
    } catch (...) {
    }
}

bool KsBridgeTcpServerBase::writeHeldLogged(const KsbTranPtr& tran, const KsbFailureTexts& texts)
{
    try {
        writeFrame(tran);
        return true;
    } catch (...) {
        // Must stay inside the handler, because the exception being logged is the one currently
        // caught.
        ksbLogCurrentFailure(texts);
        endAfterFailure();
        return false;
    }
}

bool KsBridgeTcpServerBase::writeLogged(const KsbTranPtr& tran, const KsbFailureTexts& texts)
{
    // Held from the connection check to the end of the write, so that no disconnect deletes the
    // device in between and no two frames mix.
    KsWriteLocker locker(lock);
    if (!tran.transaction() || !deviceConnected())
        return false;
    return writeHeldLogged(tran, texts);
}

KsbTranPtr KsBridgeTcpServerBase::readHeldLogged(const ksb::TransArg* argument, bool awaited,
                                                 const KsbFailureTexts& texts)
{
    try {
        // With the initial default an awaited answer has 30000 ms for its whole frame; a read that
        // is not awaited passes 0.
        KsbTranPtr tran = readFrame(argument, awaited ? m_answerTimeoutMs : 0);
        if (!tran.transaction()) {
            // The payload of an unknown id cannot be skipped: its length is
            // not on the wire.
            qDebug().noquote() << texts.unknownId;
            endAfterFailure();
        }
        return tran;
    } catch (...) {
        ksbLogCurrentFailure(texts);
        endAfterFailure();
        return KsbTranPtr();
    }
}

KsbTranPtr KsBridgeTcpServerBase::readLogged(const ksb::TransArg* argument, bool awaited,
                                             const KsbFailureTexts& texts)
{
    // Held through the whole wait: send, hasData, isConnected and disconnect on other threads wait
    // until the frame is in or the read has failed.
    KsWriteLocker locker(lock);
    if (!deviceConnected())
        return KsbTranPtr();
    return readHeldLogged(argument, awaited, texts);
}

bool KsBridgeTcpServerBase::sendLogged(const KsbTranPtr& tran, const KsbFailureTexts& texts)
{
    {
        KsWriteLocker locker(lock);
        // Recorded before the write, so it also names a transaction that could not be sent.
        lastSent = tran;
    }
    return writeLogged(tran, texts);
}

KsbTranPtr KsBridgeTcpServerBase::receiveLogged(const ksb::TransArg* argument, const KsbFailureTexts& texts,
                                                KsbTransactionProcessorBase*& target)
{
    {
        KsWriteLocker locker(lock);
        // Chosen before the wait: a processor set while the read is running takes effect with the
        // next receive.
        target = autoProcess ? processor : nullptr;
        lastReceived = KsbTranPtr();
    }
    KsbTranPtr tran = readLogged(argument, true, texts);
    {
        KsWriteLocker locker(lock);
        lastReceived = tran;
    }
    return tran;
}

bool KsBridgeTcpServerBase::send(KsbTranPtr tran)
{
    return sendLogged(tran, kSendTexts);
}

KsbTranPtr KsBridgeTcpServerBase::receive(const ksb::TransArg* argument)
{
    KsbTransactionProcessorBase* target = nullptr;
    KsbTranPtr tran = receiveLogged(argument, kReceiveTexts, target);
    // An empty result, from a failure or an unknown id, never reaches the processor.
    if (tran.transaction() && target)
        target->takeTransaction(tran);
    return tran;
}

KsbTranPtr KsBridgeTcpServerBase::sendAndReceive(KsbTranPtr tran, const ksb::TransArg* argument)
{
    // Both steps are virtual, so a derived class's own send and receive run here. Each takes the
    // lock for itself.
    send(tran);
    return receive(argument);
}

bool KsBridgeTcpServerBase::hasData()
{
    KsReadLocker locker(lock);
    return deviceHasData();
}

// Nothing to wait for: send has written and flushed its frame, or failed, by the time it returns.
void KsBridgeTcpServerBase::waitUntilSent() {}

bool KsBridgeTcpServerBase::isConnected()
{
    KsReadLocker locker(lock);
    return deviceConnected();
}

// Needs the lock held, and may run twice, as the cleared pointers turn the second run into
// nothing. The order matters: the input and the stream both refer to the device, so they go first.
void KsBridgeTcpServerBase::closeDevice()
{
    m_input.detach();
    if (stream) {
        try {
            stream->close();
        } catch (...) {
        }
        delete stream;
        stream = nullptr;
    }
    if (device) {
        try {
            device->close();
        } catch (...) {
        }
        delete device;
        device = nullptr;
    }
}

void KsBridgeTcpServerBase::disconnect()
{
    KsWriteLocker locker(lock);
    closeDevice();
}

void KsBridgeTcpServerBase::setReadWriteTimeout(int32_t sec, int32_t usec)
{
    KsWriteLocker locker(lock);
    if (device)
        device->setTimeouts(sec, usec);
}

QString KsBridgeTcpServerBase::describeAs(const char* prefix)
{
    KsReadLocker locker(lock);
    return QLatin1String(prefix)
           + QString::asprintf("clientType %s  clientSocketDevice %p  clientSocketStream %p \n",
                               ksbClientTypeName(uint32_t(m_clientType)), static_cast<void*>(device),
                               static_cast<void*>(stream));
}

QString KsBridgeTcpServerBase::description()
{
    return describeAs("KsBridgeTcpServerBase: ");
}

void KsBridgeTcpServerBase::shutdownOperation() {}

// True means that the client is to be turned away: no connection, a failed or late read, another
// transaction, a reported error or a type that is not kept.
bool KsBridgeTcpServerBase::readClientType()
{
    KsbTranPtr tran;
    try {
        // Called before the locker below, because setReadWriteTimeout takes the same lock itself.
        setReadWriteTimeout(3, 0);
        KsWriteLocker locker(lock);
        if (!device || !stream)
            return true;
        tran = readFrame(nullptr, kHandshakeLimitMs);
    } catch (...) {
        ksbLogCurrentFailure(kReceiveTexts);
        return true;
    }
    try {
        // Back to the values the constructor set, so that the handshake's short time-out does not
        // apply to later traffic.
        setReadWriteTimeout(0, 0);
    } catch (...) {
        ksbLogCurrentFailure(kReceiveTexts);
        return true;
    }
    // An unknown id leaves the transaction null; the cast then gives null as well and the client
    // is turned away.
    auto* typed = dynamic_cast<KsbTran<KsbTID_clientType, TD_clienttype>*>(tran.transaction());
    // A peer that reports a failure in place of its type is not a client.
    if (!typed || typed->errCode() != 0)
        return true;
    const int32_t type = typed->payload()->clientType();
    {
        KsWriteLocker locker(lock);
        // Stored even when the type is refused, so that description can still name it.
        m_clientType = type;
    }
    return !keepsClientType(type);
}

bool KsBridgeTcpServerBase::keepsClientType(int32_t type)
{
    // Relies on the order of the client type values: everything from KsbClient_psfilt to
    // KsbClient_cl is kept, both ends included, and KsbClient_test is named separately.
    return (type >= KsbClient_psfilt && type <= KsbClient_cl) || type == KsbClient_test;
}

// For a type that was read elsewhere: the accept thread sets what its handshake queue received,
// without calling readClientType.
void KsBridgeTcpServerBase::setClientType(int32_t type)
{
    KsWriteLocker locker(lock);
    m_clientType = type;
}

int32_t KsBridgeTcpServerBase::clientType()
{
    KsReadLocker locker(lock);
    return m_clientType;
}

void KsBridgeTcpServerBase::setProcessor(KsbTransactionProcessorBase* value)
{
    KsWriteLocker locker(lock);
    // The pointer is only borrowed. A receive already running keeps the one it copied, so the old
    // processor must live until that receive has returned.
    processor = value;
}

void KsBridgeTcpServerBase::setAutoProcess(bool value)
{
    KsWriteLocker locker(lock);
    autoProcess = value;
}
