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

HostLinkServer::~HostLinkServer() = default;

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
}

void HostLinkServer::createServer(KsBridgeTcpServerBase* srvr)
{
    if (!srvr) {
        qDebug().noquote() << "Error.  Somehow HostLinkServer::createServer() has been passed a NULL server ptr\n";
        return;
    }
    PhotoshopFilterServer* filter = nullptr;
    PhotoshopFileServer* file = nullptr;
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
            filter = new PhotoshopFilterServer(this, connection);
            break;
        case KsbClient_psfile:
            file = new PhotoshopFileServer(this, connection);
            break;
        default:
            qDebug().noquote() << "HostLinkServer::createServer received an invalid server.";
            // A client of another type has no session here: its connection
            // and thread go at once instead of piling up until quit.
            closeServerWithCleanup(srvr);
            break;
        }
    }
    if (filter)
        emit createdNewServer(filter);
    if (file)
        emit createdNewServer(file);
    doGrabFocus();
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
