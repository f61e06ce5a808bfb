#pragma once

#include "bridge/protocol/KsbTranPtr.h"
#include "core/KsReadWriteLock.h"
#include "core/KsRefPtr.h"
#include "io/KsByteStream.h"

#include <QString>

#include <cstdint>

class KsBridgeTcpCop;
class KsSocketStream;
class KsTcpSocketDevice;
class KsbTransactionProcessorBase;
struct KsbFailureTexts;

namespace ksb {
class TransArg;
}

// One accepted bridge client: its socket and stream, the client type of
// its handshake and the last transactions that went each way. Whole
// frames are read and written under the write lock, so frames never
// interleave. No failure leaves these operations: a read or write that
// fails is logged, gives false or an empty transaction, and after the
// handshake ends the connection, since the stream can no longer be
// trusted to sit at a frame boundary.
class KsBridgeTcpServerBase
{
public:
    // Takes ownership of the accepted device.
    KsBridgeTcpServerBase(KsTcpSocketDevice* device, KsBridgeTcpCop* cop, bool queuedMode, bool autoProcess);
    virtual ~KsBridgeTcpServerBase();
    KsBridgeTcpServerBase(const KsBridgeTcpServerBase&) = delete;
    KsBridgeTcpServerBase& operator=(const KsBridgeTcpServerBase&) = delete;

    virtual bool send(KsbTranPtr tran);
    virtual KsbTranPtr sendAndReceive(KsbTranPtr tran, const ksb::TransArg* argument);
    virtual KsbTranPtr receive(const ksb::TransArg* argument);
    virtual bool hasData();
    virtual void waitUntilSent();
    virtual bool isConnected();
    virtual void disconnect();
    virtual void setReadWriteTimeout(int32_t sec, int32_t usec);
    virtual QString description();
    virtual void shutdownOperation();

    // The client-type handshake; true when the connection is to be closed.
    bool readClientType();
    // The type of a handshake read elsewhere (the accept thread reads all
    // new clients' frames together).
    void setClientType(int32_t type);
    // Whether a connection that announced the type is kept.
    static bool keepsClientType(int32_t type);
    int32_t clientType();
    // The accept thread that registered the connection, or none.
    KsBridgeTcpCop* cop() const { return m_cop; }
    // The peer's port, as the connection was accepted; 0 when unknown.
    uint16_t peerPort() const { return m_peerPort; }
    void setProcessor(KsbTransactionProcessorBase* processor);
    void setAutoProcess(bool autoProcess);

    // How long a read that waits for an awaited answer, or the write of a
    // frame, may take before the request gives up and the connection ends;
    // 0 means no limit. New
    // connections take the process-wide default (30 seconds).
    void setAnswerTimeout(int milliseconds);
    static void setDefaultAnswerTimeout(int milliseconds);
    static int defaultAnswerTimeout();

protected:
    // The caller holds the write lock. Both throw on failure. The read of
    // the whole frame gives up after limitMs milliseconds; 0 means no limit.
    KsbTranPtr readFrame(const ksb::TransArg* argument, int limitMs);
    void writeFrame(const KsbTranPtr& tran);
    // The caller holds the lock. A failing poll counts as a lost peer.
    bool deviceConnected();
    bool deviceHasData();
    // The caller holds the write lock: closes the socket after a failure,
    // so that nothing more is read from a stream in an unknown state.
    void endAfterFailure();
    // Writes the frame under the write lock; logs a failure with the texts.
    bool writeLogged(const KsbTranPtr& tran, const KsbFailureTexts& texts);
    // Reads one frame under the write lock when connected; logs a failure
    // with the texts. An unregistered id or a failure ends the connection.
    KsbTranPtr readLogged(const ksb::TransArg* argument, bool awaited, const KsbFailureTexts& texts);
    // As writeLogged and readLogged for a caller that holds the write lock
    // and has found the device connected.
    bool writeHeldLogged(const KsbTranPtr& tran, const KsbFailureTexts& texts);
    KsbTranPtr readHeldLogged(const ksb::TransArg* argument, bool awaited, const KsbFailureTexts& texts);
    // Keeps the transaction as the last sent, then writes it as writeLogged.
    bool sendLogged(const KsbTranPtr& tran, const KsbFailureTexts& texts);
    // Reads an awaited frame as readLogged and keeps it as the last
    // received. Sets target to the processor that takes it, or to null
    // when automatic processing is off or there is no processor.
    KsbTranPtr receiveLogged(const ksb::TransArg* argument, const KsbFailureTexts& texts,
                             KsbTransactionProcessorBase*& target);
    QString describeAs(const char* prefix);
    void closeDevice();

    KsRefPtr<KsReadWriteLock> lock;
    int32_t m_clientType = 0;
    KsTcpSocketDevice* device = nullptr;
    KsSocketStream* stream = nullptr;
    KsbTranPtr lastReceived;
    KsbTranPtr lastSent;
    KsbTranPtr pending;
    bool queuedMode;
    bool autoProcess;
    KsbTransactionProcessorBase* processor = nullptr;
    const ksb::TransArg* receiveArgument = nullptr;
    KsBridgeTcpCop* m_cop;
    uint16_t m_peerPort = 0;
    int m_answerTimeoutMs;
    // Frames are read through a buffer of their own: a socket carries both
    // ways at once, and bytes read ahead of the current frame (the start
    // of a frame the peer sent unasked) must neither be lost nor stop the
    // next write, as they would in the one buffer of the stream.
    KsByteStream m_input;
};

#include <QMetaType>
Q_DECLARE_METATYPE(KsBridgeTcpServerBase*)
