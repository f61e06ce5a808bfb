#pragma once

#include "bridge/protocol/KsbPsImageInfo.h"
#include "bridge/protocol/KsbTranPtr.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <shared_mutex>

class HostLinkServer;
class KsBridgeTcpCop;
class KsBridgeTcpServerThread;
class KsbTransactionProcessorBase;

namespace ksb {
class SvControlSettings;
class TransArg;
}

// What the two Photoshop session servers share: the connection they took
// over from the accept thread, the server that made them, the image
// description the plug-in sent at the start, and the request plumbing that
// turns each exchange into a status (0 done, 1 not handed over or no or a
// wrong answer, the answer's error code, -3 arguments refused, and the
// stored status once the connection has ended).
//
// The connection is used only under the lock. When the connection loop
// ends, its finished callback marks the server disconnected and makes it
// forget the connection, so that a connection deleted by someone else (the
// accept thread's closing of every connection at shutdown) is never
// touched again; a connection whose loop ended before the callback could
// be installed is ended at once. A connection that the server ends itself
// is taken out first and then closed through the accept thread that
// registered it, which deletes each registered connection only once.
class AppServerBase
{
public:
    AppServerBase(HostLinkServer* host, KsBridgeTcpServerThread* connection);
    virtual ~AppServerBase();
    AppServerBase(const AppServerBase&) = delete;
    AppServerBase& operator=(const AppServerBase&) = delete;

    // Sets the connection's processor; none also clears its automatic
    // processing.
    void setProcessor(KsbTransactionProcessorBase* processor);
    // Hands a transaction to the connection without waiting for an
    // answer; false when it was not handed over or the session has ended.
    bool sendOnConnection(const KsbTranPtr& tran);
    bool isConnected() const;
    // Has the connection's thread ask for the image description (and
    // what the session needs of the plug-in before its image can open),
    // then call started there; returns at once. False, calling nothing,
    // when the connection can no longer run it: the session has failed.
    bool beginSession(std::function<void()> started);
    // Whether the plug-in's image description came.
    bool described() const;
    // The plug-in's port on the loopback address, for the log.
    uint16_t peerPort() const;
    // Waits until the requests queued with queueRequest are written; 0
    // when all were, 1 when one was not, the stored status when the
    // session has ended.
    int32_t waitForQueuedRequests();
    // The construction's outcome, or -1 once the connection has ended.
    int32_t status() const;

    // The requests both plug-ins answer. cancelImage and doneWithImage end
    // the connection; with lower set the main window is lowered.
    int32_t imagePathname(QString& path);
    int32_t psImageInfo(ksb::PsImageInfo& out);
    int32_t sendProgress(int32_t done, int32_t total);
    int32_t getControlSettings(ksb::SvControlSettings& out);
    int32_t putControlSettings(const ksb::SvControlSettings& settings);
    int32_t hideWindow();
    int32_t grabFocus();
    int32_t cancelImage(bool lower);
    int32_t doneWithImage(bool lower);
    // Makes a request that waits for the plug-in's answer fail at once by
    // ending the connection, as the shutdown does: for an owner that
    // closes while another thread's request is outstanding, which must
    // not wait for the answer limit.
    void abandonRequests();

protected:
    // Prepares the connection for requests; the constructor calls it.
    void prepareConnection();
    // Asks for the image description, on the connection's thread.
    void startSession();
    // After the description came, on the connection's thread: what the
    // session asks next before its image opens.
    virtual void afterDescription();
    // The description as received; valid only while no request runs that
    // could replace it (it is written once, at construction).
    const ksb::PsImageInfo& storedInfo() const { return m_info; }

    // One request without an answer, queued without waiting for its
    // write: the payload must not change afterwards.
    int32_t sendRequest(uint32_t tid, const ksb::TransArg* payload = nullptr);
    // One request without an answer, back once it is written (or its
    // write has failed, at the answer limit at the latest): for a payload
    // that shares a buffer the caller reuses.
    int32_t writeRequest(uint32_t tid, const ksb::TransArg* payload);
    // One request without an answer, queued on the connection without
    // waiting for its write; waitForQueuedRequests reports the outcome.
    int32_t queueRequest(uint32_t tid, const ksb::TransArg* payload);
    // One request with an answer of the expected id; answer holds it on 0.
    int32_t exchange(uint32_t tid, const ksb::TransArg* payload, uint32_t expected, const ksb::TransArg* form,
                     KsbTranPtr& answer);
    // Sends the closing transaction, then ends and deletes the connection.
    int32_t endSession(uint32_t tid, bool lower);
    // Ends the held connection after what is queued on it, without
    // waiting; the accept thread deletes it.
    void deleteConnection();

private:
    static void markDisconnected(void* server);
    void noticeLoss();
    int32_t judge(const KsbTranPtr& answer, uint32_t expected) const;

    KsBridgeTcpServerThread* m_connection;
    // The accept thread that registered the connection, or none.
    KsBridgeTcpCop* m_cop;
    HostLinkServer* m_host;
    uint16_t m_peerPort;
    ksb::PsImageInfo m_info;
    bool m_described = false;
    bool m_connected = true;
    int32_t m_status = 0;
    mutable std::shared_mutex m_lock;
};
