#include "bridge/server/AppServerBase.h"

#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_byteblock.h"
#include "bridge/protocol/TD_imageinfo.h"
#include "bridge/protocol/TD_progressupdate.h"
#include "bridge/server/HostLinkServer.h"
#include "bridge/server/KsBridgeTcpCop.h"
#include "bridge/server/KsBridgeTcpServerThread.h"

#include <mutex>
#include <utility>

AppServerBase::AppServerBase(HostLinkServer* host, KsBridgeTcpServerThread* connection)
    : m_connection(connection), m_cop(connection ? connection->cop() : nullptr), m_host(host),
      m_peerPort(connection ? connection->peerPort() : 0)
{
    if (!m_connection) {
        m_connected = false;
        m_status = 1;
        return;
    }
    prepareConnection();
}

AppServerBase::~AppServerBase()
{
    deleteConnection();
}

void AppServerBase::setProcessor(KsbTransactionProcessorBase* processor)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!m_connection)
        return;
    m_connection->setProcessor(processor);
    if (!processor)
        m_connection->setAutoProcess(false);
}

bool AppServerBase::sendOnConnection(const KsbTranPtr& tran)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!m_connected || !m_connection)
        return false;
    return m_connection->post(tran);
}

bool AppServerBase::isConnected() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return m_connected;
}

int32_t AppServerBase::status() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return m_status;
}

void AppServerBase::prepareConnection()
{
    if (!m_connection)
        return;
    m_connection->setStopWhenDisconnected(true);
    if (!m_connection->setFinishedCallback(&AppServerBase::markDisconnected, this)) {
        // The plug-in left before this session began: nothing would tell
        // this server when the connection is deleted.
        deleteConnection();
        return;
    }
    m_connection->setProcessor(nullptr);
    m_connection->setAutoProcess(false);
}

bool AppServerBase::beginSession(std::function<void()> started)
{
    {
        std::shared_lock<std::shared_mutex> locker(m_lock);
        if (m_connected && m_connection && m_connection->runOnLoop([this, started] {
                startSession();
                started();
            }))
            return true;
    }
    std::unique_lock<std::shared_mutex> locker(m_lock);
    if (m_connected) {
        m_connected = false;
        m_status = 1;
    }
    return false;
}

void AppServerBase::startSession()
{
    TD_imageinfo form;
    KsbTranPtr answer;
    const int32_t result = exchange(KsbTID_GetPsImageInfo, nullptr, KsbTID_PsImageInfo, &form, answer);
    {
        std::unique_lock<std::shared_mutex> locker(m_lock);
        if (result == 0) {
            auto* typed = dynamic_cast<KsbTran<KsbTID_PsImageInfo, TD_imageinfo>*>(answer.transaction());
            m_info = typed->payload()->info();
            m_described = true;
        }
        // The construction's failure is what every later request reports,
        // also when the connection ended on the way.
        if (result != 0) {
            m_status = result;
            m_connected = false;
        }
    }
    if (result == 0)
        afterDescription();
}

void AppServerBase::afterDescription() {}

bool AppServerBase::described() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return m_described;
}

uint16_t AppServerBase::peerPort() const
{
    return m_peerPort;
}

void AppServerBase::markDisconnected(void* server)
{
    auto* self = static_cast<AppServerBase*>(server);
    std::unique_lock<std::shared_mutex> locker(self->m_lock);
    if (self->m_connected)
        self->m_status = -1;
    self->m_connected = false;
    // Whoever deletes the connection now, it is no longer this server's.
    self->m_connection = nullptr;
}

int32_t AppServerBase::judge(const KsbTranPtr& answer, uint32_t expected) const
{
    const KsbTransaction* tran = answer.transaction();
    if (!tran)
        return 1;
    if (tran->errCode() != 0)
        return tran->errCode();
    return uint32_t(tran->tid()) == expected ? 0 : 1;
}

int32_t AppServerBase::sendRequest(uint32_t tid, const ksb::TransArg* payload)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!m_connected || !m_connection)
        return m_status;
    // Queued without waiting for the write: the caller may be the GUI
    // thread, which must not wait on the peer.
    if (m_connection->post(ksbCreateTransaction(tid, nullptr, payload)))
        return 0;
    noticeLoss();
    return 1;
}

int32_t AppServerBase::writeRequest(uint32_t tid, const ksb::TransArg* payload)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!m_connected || !m_connection)
        return m_status;
    if (m_connection->send(ksbCreateTransaction(tid, nullptr, payload)))
        return 0;
    noticeLoss();
    return 1;
}

int32_t AppServerBase::queueRequest(uint32_t tid, const ksb::TransArg* payload)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!m_connected || !m_connection)
        return m_status;
    if (m_connection->sendQueued(ksbCreateTransaction(tid, nullptr, payload)))
        return 0;
    noticeLoss();
    return 1;
}

int32_t AppServerBase::waitForQueuedRequests()
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!m_connected || !m_connection)
        return m_status;
    if (m_connection->waitUntilQueueSent())
        return 0;
    noticeLoss();
    return 1;
}

// After a failed request: a connection whose peer has gone stops its
// thread, whose finished callback then ends the session, instead of
// waiting idle until the session's owner ends it. The caller holds the
// lock for reading; the callback runs on the connection's thread.
void AppServerBase::noticeLoss()
{
    (void)m_connection->isConnected();
}

int32_t AppServerBase::exchange(uint32_t tid, const ksb::TransArg* payload, uint32_t expected,
                                const ksb::TransArg* form, KsbTranPtr& answer)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!m_connected || !m_connection)
        return m_status;
    answer = m_connection->sendAndReceive(ksbCreateTransaction(tid, nullptr, payload), form);
    const int32_t result = judge(answer, expected);
    if (result != 0) {
        answer = KsbTranPtr();
        noticeLoss();
    }
    return result;
}

int32_t AppServerBase::endSession(uint32_t tid, bool lower)
{
    bool handed;
    {
        std::shared_lock<std::shared_mutex> locker(m_lock);
        if (!m_connected || !m_connection)
            return m_status;
        handed = m_connection->post(ksbCreateTransaction(tid));
    }
    deleteConnection();
    if (lower && m_host)
        m_host->doLower();
    return handed ? 0 : 1;
}

// The connection ends on its own thread once what was queued is written,
// and the accept thread deletes it then: no caller waits on the peer. The
// finished callback goes first, so that it never reaches this server
// again.
void AppServerBase::deleteConnection()
{
    KsBridgeTcpServerThread* connection;
    {
        std::unique_lock<std::shared_mutex> locker(m_lock);
        connection = m_connection;
        m_connection = nullptr;
        if (connection) {
            m_connected = false;
            m_status = -1;
        }
    }
    if (!connection)
        return;
    // A connection that the accept thread has already taken out for
    // closing is left to it; the callback may then still be running, and
    // clearing it waits for its end.
    connection->clearFinishedCallback();
    if (m_cop) {
        m_cop->retireServer(connection);
    } else {
        connection->waitUntilSent();
        connection->shutdownOperation();
        delete connection;
    }
    // The callback's writes are over once it has been cleared; taking the
    // lock it wrote under once more makes that order visible to the
    // thread checker.
    std::unique_lock<std::shared_mutex> locker(m_lock);
}

int32_t AppServerBase::imagePathname(QString& path)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!m_connected)
        return m_status;
    path = m_info.imagePathname();
    return 0;
}

int32_t AppServerBase::psImageInfo(ksb::PsImageInfo& out)
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (!m_connected)
        return m_status;
    out = m_info;
    return 0;
}

int32_t AppServerBase::sendProgress(int32_t done, int32_t total)
{
    const TD_progressupdate payload(done, total);
    return sendRequest(KsbTID_ProgressUpdate, &payload);
}

int32_t AppServerBase::getControlSettings(ksb::SvControlSettings& out)
{
    TD_controlsettings form;
    KsbTranPtr answer;
    const int32_t result = exchange(KsbTID_GetControlSettings, nullptr, KsbTID_ControlSettings, &form, answer);
    if (result == 0)
        out = dynamic_cast<KsbTran<KsbTID_ControlSettings, TD_controlsettings>&>(*answer.transaction())
                  .payload()
                  ->block();
    return result;
}

int32_t AppServerBase::putControlSettings(const ksb::SvControlSettings& settings)
{
    const TD_controlsettings payload(settings);
    return sendRequest(KsbTID_PutControlSettings, &payload);
}

int32_t AppServerBase::hideWindow()
{
    return sendRequest(KsbTID_HideWindow);
}

int32_t AppServerBase::grabFocus()
{
    return sendRequest(KsbTID_GrabFocus);
}

int32_t AppServerBase::cancelImage(bool lower)
{
    return endSession(KsbTID_CancelImage, lower);
}

int32_t AppServerBase::doneWithImage(bool lower)
{
    return endSession(KsbTID_DoneWithImage, lower);
}

void AppServerBase::abandonRequests()
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (m_connection)
        m_connection->shutdownOperation();
}
