#include "bridge/server/HostLinkServer.h"

#include "bridge/protocol/KsbClientType.h"
#include "bridge/server/KsBridgeTcpServerThread.h"
#include "bridge/server/PhotoshopFileServer.h"
#include "bridge/server/PhotoshopFilterServer.h"

#include <QDebug>

#include <mutex>

HostLinkServer::HostLinkServer()
{
    qRegisterMetaType<PhotoshopFilterServer*>("PhotoshopFilterServer*");
    qRegisterMetaType<PhotoshopFileServer*>("PhotoshopFileServer*");
}

HostLinkServer::~HostLinkServer()
{
    closeAllServers();
    dropStartingSessions();
}

void HostLinkServer::setWindowCallbacks(WindowCallback raise, WindowCallback lower)
{
    m_raise = std::move(raise);
    m_lower = std::move(lower);
}

void HostLinkServer::startServer()
{
    connect(this, &KsBridgeTcpCop::ksbServerStarted, this, &HostLinkServer::createServer, Qt::QueuedConnection);
    startCopOperation(QStringLiteral("useThreadedServers"));
}

void HostLinkServer::shutdownServer()
{
    closeAllServers();
    shutdownCopOperation();
    dropStartingSessions();
}

void HostLinkServer::createServer(KsBridgeTcpServerBase* srvr)
{
    if (!srvr) {
        qDebug().noquote() << "Error.  Somehow HostLinkServer::createServer() has been passed a NULL server ptr\n";
        return;
    }
    Starting starting;
    {
        // No closing of connections, on any thread, runs while the session
        // takes the connection over.
        std::lock_guard<std::recursive_mutex> closing(closingLock());
        // Announced before a shutdown that has deleted it since: nothing is
        // left to serve.
        if (!isRegistered(srvr))
            return;
        auto* connection = dynamic_cast<KsBridgeTcpServerThread*>(srvr);
        if (!connection) {
            qDebug().noquote()
                << "Error.  Somehow HostLinkServer::createServer() has been passed an incorrect server type\n";
            closeServerWithCleanup(srvr);
            return;
        }
        switch (connection->clientType()) {
        case KsbClient_psfilt:
            starting.filter = new PhotoshopFilterServer(this, connection);
            break;
        case KsbClient_psfile:
            starting.file = new PhotoshopFileServer(this, connection);
            break;
        default:
            qDebug().noquote() << "HostLinkServer::createServer received an invalid server.";
            // A client of another type has no session here: its connection
            // and thread go at once instead of piling up until quit.
            closeServerWithCleanup(srvr);
            return;
        }
    }
    // The first requests run on the connection's thread; the session is
    // handed on when they are over, whatever their outcome.
    const quint64 id = ++m_lastStarting;
    m_starting.insert(id, starting);
    AppServerBase* session = starting.filter ? static_cast<AppServerBase*>(starting.filter) : starting.file;
    // The task runs on the connection's thread, which ends before this
    // object does (closeAllServers in the destructor waits for it).
    const bool began = session->beginSession([this, id] { postSessionStarted(id); });
    if (!began)
        sessionStarted(id);
}

void HostLinkServer::postSessionStarted(quint64 id)
{
    QMetaObject::invokeMethod(this, [this, id] { sessionStarted(id); }, Qt::QueuedConnection);
}

void HostLinkServer::sessionStarted(quint64 id)
{
    const auto found = m_starting.find(id);
    if (found == m_starting.end())
        return;
    const Starting starting = found.value();
    m_starting.erase(found);
    AppServerBase* session = starting.filter ? static_cast<AppServerBase*>(starting.filter) : starting.file;
    // Only a client that has described its image brings the window up.
    if (session->described())
        doGrabFocus();
    if (starting.filter)
        emit createdNewServer(starting.filter);
    else
        emit createdNewServer(starting.file);
}

int HostLinkServer::startingSessions() const
{
    return m_starting.size();
}

void HostLinkServer::dropStartingSessions()
{
    // Their connections are closed by now: nothing runs on them any more.
    const QHash<quint64, Starting> starting = m_starting;
    m_starting.clear();
    for (const Starting& session : starting) {
        delete session.filter;
        delete session.file;
    }
}

void HostLinkServer::doGrabFocus()
{
    if (m_raise)
        m_raise();
}

void HostLinkServer::doLower()
{
    if (m_lower)
        m_lower();
}
