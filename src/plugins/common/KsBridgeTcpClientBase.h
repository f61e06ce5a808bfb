#pragma once

#include "bridge/protocol/KsbTranPtr.h"
#include "core/KsReadWriteLock.h"
#include "core/KsRefPtr.h"

#include <QString>

#include <cstdint>
#include <mutex>

class KsSocketStream;
class KsTcpSocketDevice;
class KsbTransactionProcessorBase;

namespace ksb {
class TransArg;
}

// A plug-in's end of the bridge: the socket to the main program on the
// loopback address, the client type it announces and the last
// transactions that went each way. Frames are read and written with the
// write lock held, so that they never interleave. Nothing is thrown out
// of these operations: a failure is written to the debug log and gives
// false or an empty transaction.
class KsBridgeTcpClientBase
{
public:
    KsBridgeTcpClientBase(uint32_t clientType, bool handOffMode, bool deliverToProcessor);
    virtual ~KsBridgeTcpClientBase();
    KsBridgeTcpClientBase(const KsBridgeTcpClientBase&) = delete;
    KsBridgeTcpClientBase& operator=(const KsBridgeTcpClientBase&) = delete;

    // The wait of each connect attempt, and the socket's time-outs once
    // it exists.
    virtual void waitForServer(int sec, int usec);
    // Connects to the bridge port with the given transport, or a new one
    // when neither is given, and announces the client type; true once
    // connected, also when the announcement could not be written.
    virtual bool connectToServer(KsTcpSocketDevice* device = nullptr, KsSocketStream* stream = nullptr);
    virtual bool send(KsbTranPtr tran);
    virtual KsbTranPtr sendAndAwait(KsbTranPtr tran, const ksb::TransArg* replyTemplate);
    virtual KsbTranPtr receive(const ksb::TransArg* replyTemplate);
    virtual bool hasPendingData();
    virtual void waitUntilSent();
    virtual bool isConnected();
    virtual void setReadWriteTimeout(int sec, int usec);
    virtual void close();
    virtual QString description();
    virtual void shutdownOperation();

    void setDeliverToProcessor(bool deliver);
    void setTransactionProcessor(KsbTransactionProcessorBase* processor);
    uint32_t clientType() const { return m_clientType; }
    KsbTranPtr lastReceivedTransaction();
    KsbTranPtr lastSentTransaction();
    // Ends the connection in both directions from any thread without
    // closing the socket, so that a read blocked in another thread fails
    // and that thread closes the socket; false when there is none.
    bool shutdownSocket();

protected:
    // The steps of connectToServer up to the announcement, with the log
    // prefix of the calling form; reportsStream says whether a stream
    // without a TCP device is written to the log.
    bool connectTransport(KsTcpSocketDevice* device, KsSocketStream* stream, const char* prefix, bool reportsStream);
    // Whether the server's end of the new connection belongs to this
    // process's user; when not, logs with the prefix and closes the
    // connection. The caller holds the write lock.
    bool peerIsThisUser(const char* prefix);
    // The announcement frame of the client type.
    KsbTranPtr clientTypeTransaction() const;
    // Writes the frame and flushes the stream; the caller holds the write
    // lock. Throws on failure.
    void writeFrame(const KsbTranPtr& tran);
    // Reads one frame; the caller holds the write lock. A frame whose id
    // has no form leaves its payload unread, so the stream no longer sits
    // at a frame boundary: the connection is closed then. Throws on
    // failure.
    KsbTranPtr readFrame(const ksb::TransArg* replyTemplate);
    // The device's connection state, a failing poll counting as lost; the
    // caller holds the write lock.
    bool deviceConnected();
    // Whether a frame may still be read: the device is connected, or the
    // stream holds bytes that it read ahead before the server closed (the
    // server's last frames often arrive together with its end, and the
    // session's closing frame is the last of them). The caller holds the
    // write lock.
    bool inputOpen();
    // Closes and deletes stream and device, swallowing failures; the
    // caller holds the write lock.
    void dropTransport();
    bool sendAs(const KsbTranPtr& tran, const char* prefix);
    KsbTranPtr receiveAs(const ksb::TransArg* replyTemplate, const char* prefix);
    // Hands a transaction that receive got to the processor when asked to.
    void deliverReceived(const KsbTranPtr& tran, bool deliver, KsbTransactionProcessorBase* target);
    QString describeAs(const char* prefix);
    void storeTimeouts(int sec, int usec, const char* missingText);

    KsRefPtr<KsReadWriteLock> lock;
    // Held, besides the write lock, while the device pointer changes, so
    // that shutdownSocket never reaches a device being deleted.
    std::mutex deviceGuard;
    uint32_t m_clientType;
    KsTcpSocketDevice* device = nullptr;
    KsSocketStream* stream = nullptr;
    int32_t timeoutSec = 5;
    int32_t timeoutUsec = 0;
    KsbTranPtr lastReceived;
    KsbTranPtr lastSent;
    KsbTranPtr pending;
    const bool handOffMode;
    bool deliverToProcessor;
    KsbTransactionProcessorBase* processor = nullptr;
    const ksb::TransArg* replyTemplate = nullptr;
};

#include <QMetaType>
Q_DECLARE_METATYPE(KsBridgeTcpClientBase*)
