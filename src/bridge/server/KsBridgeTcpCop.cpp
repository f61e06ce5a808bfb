#include "bridge/server/KsBridgeTcpCop.h"

#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/server/KsBridgeTcpServer.h"
#include "bridge/server/KsBridgeTcpServerThread.h"
#include "core/KsWriteLocker.h"
#include "io/KsSocketEx.h"
#include "io/KsSocketStream.h"
#include "io/KsTcpSocketDevice.h"

#include <QCoreApplication>
#include <QDebug>

#include <arpa/inet.h>

#include <memory>

KsBridgeTcpCop::KsBridgeTcpCop()
    : QThread(nullptr), m_mainLock(new KsReadWriteLock), m_listenerLock(new KsReadWriteLock),
      m_exitLock(new KsReadWriteLock)
{
    qRegisterMetaType<KsBridgeTcpServerBase*>("KsBridgeTcpServerBase*");
    qRegisterMetaType<KsbTranPtr>("KsbTranPtr");
}

KsBridgeTcpCop::~KsBridgeTcpCop()
{
    closeAllServers();
    setExitFlag();
    wakeListener();
    wait();
    if (m_socketStream) {
        try {
            m_socketStream->close();
        } catch (...) {
        }
        delete m_socketStream;
        m_socketStream = nullptr;
    }
    if (m_socketDevice) {
        try {
            m_socketDevice->close();
        } catch (...) {
        }
        delete m_socketDevice;
        m_socketDevice = nullptr;
    }
}

void KsBridgeTcpCop::startCopOperation(QString option)
{
    const bool threaded = option == QLatin1String("useThreadedServers");
    if (isRunning() && threaded) {
        KsWriteLocker locker(m_mainLock);
        m_useThreadedServers = true;
        return;
    }
    if (threaded) {
        KsWriteLocker locker(m_mainLock);
        m_useThreadedServers = true;
    }
    start(QThread::InheritPriority);
}

bool KsBridgeTcpCop::exitFlag()
{
    KsReadLocker locker(m_exitLock);
    return m_exitFlag;
}

void KsBridgeTcpCop::setExitFlag()
{
    KsWriteLocker locker(m_exitLock);
    m_exitFlag = true;
}

void KsBridgeTcpCop::run()
{
    {
        KsWriteLocker locker(m_exitLock);
        m_exitFlag = false;
    }
    try {
        KsWriteLocker locker(m_listenerLock);
        if (!m_socketDevice) {
            auto device = std::make_unique<KsTcpSocketDevice>();
            device->bindPort(ksbBridgePort());
            auto socketStream = std::make_unique<KsSocketStream>(device.get());
            device->listen(15);
            // The pointers are also published under the main lock, which
            // an accept in progress never holds.
            KsWriteLocker mainLocker(m_mainLock);
            m_socketDevice = device.release();
            m_socketStream = socketStream.release();
        }
    } catch (const KsSocketEx&) {
        qDebug().noquote() << "Error.  A KsSocketEx occurred during startup of KsBridgeTcpCop::run().  The "
                              "thread is shutting down.\n";
        return;
    } catch (...) {
        qDebug().noquote() << "Error.  An Unknown exception occurred during startup of KsBridgeTcpCop::run().  "
                              "The thread is shutting down.";
        return;
    }
    {
        KsWriteLocker locker(m_mainLock);
        m_servers.clear();
        m_current = nullptr;
        m_stopAccepting = false;
    }
    do {
        waitForClientConnectionRequest(-1);
    } while (!exitFlag());
    closeAllServers();
    emit shutdown();
}

KsBridgeTcpServerBase* KsBridgeTcpCop::waitForClientConnectionRequest()
{
    int timeout;
    {
        KsReadLocker locker(m_mainLock);
        timeout = m_acceptTimeout;
    }
    return waitForClientConnectionRequest(timeout);
}

KsBridgeTcpServerBase* KsBridgeTcpCop::waitForClientConnectionRequest(int timeoutSeconds)
{
    for (;;) {
        bool again = false;
        KsBridgeTcpServerBase* server = nullptr;
        try {
            server = acceptOne(timeoutSeconds, again);
        } catch (...) {
            return nullptr;
        }
        if (!again)
            return server;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
        if (exitFlag())
            return nullptr;
    }
}

void KsBridgeTcpCop::endConnection(KsBridgeTcpServerBase* srvr)
{
    if (auto* threaded = dynamic_cast<KsBridgeTcpServerThread*>(srvr))
        threaded->shutdownOperation();
    delete srvr;
}

// One accept and handshake. A connection is registered only once its
// handshake has passed, and its thread is started under the main lock, so
// no other thread can delete a connection that the accept thread is still
// working on; a connection that fails before it is registered is deleted
// here at once.
KsBridgeTcpServerBase* KsBridgeTcpCop::acceptOne(int timeoutSeconds, bool& again)
{
    bool threaded;
    bool stopAccepting;
    {
        KsReadLocker locker(m_mainLock);
        threaded = m_useThreadedServers;
        stopAccepting = m_stopAccepting;
    }
    std::unique_ptr<KsTcpSocketDevice> accepted;
    if (!stopAccepting) {
        KsWriteLocker locker(m_listenerLock);
        if (m_socketDevice)
            accepted.reset(m_socketDevice->accept(timeoutSeconds));
    }
    if (exitFlag() || stopAccepting)
        return nullptr;
    if (!accepted) {
        again = true;
        return nullptr;
    }
    std::unique_ptr<KsBridgeTcpServerBase> server;
    if (threaded)
        server.reset(new KsBridgeTcpServerThread(accepted.get(), this, true, true, false));
    else
        server.reset(new KsBridgeTcpServer(accepted.get(), this, true, false));
    accepted.release();
    if (server->readClientType()) {
        endConnection(server.release());
        return nullptr;
    }
    // The connection's debug line is written before it is announced: once
    // announced, its receiver may delete it at any moment.
    (void)server->description();
    {
        KsWriteLocker locker(m_mainLock);
        if (m_stopAccepting || exitFlag()) {
            locker.unlock();
            endConnection(server.release());
            return nullptr;
        }
        m_current = server.get();
        m_servers.insert(server.get());
        if (auto* thread = dynamic_cast<KsBridgeTcpServerThread*>(server.get()))
            thread->start(QThread::InheritPriority);
    }
    KsBridgeTcpServerBase* kept = server.release();
    emit ksbServerStarted(kept);
    return kept;
}

void KsBridgeTcpCop::delServerOverhead(KsBridgeTcpServerBase* srvr)
{
    if (!srvr)
        return;
    KsWriteLocker locker(m_mainLock);
    m_servers.remove(srvr);
    if (m_current == srvr)
        m_current = nullptr;
}

void KsBridgeTcpCop::closeServer(KsBridgeTcpServerBase* srvr)
{
    if (!srvr)
        return;
    endConnection(srvr);
}

// Only a connection still in the set is ended: one that is no longer
// there has been ended by closeAllServers or by its owner, and may be gone.
void KsBridgeTcpCop::closeServerWithCleanup(KsBridgeTcpServerBase* srvr)
{
    closeRegisteredServer(srvr);
}

bool KsBridgeTcpCop::closeRegisteredServer(KsBridgeTcpServerBase* srvr)
{
    if (!srvr)
        return false;
    std::lock_guard<std::recursive_mutex> closing(m_closingLock);
    {
        KsWriteLocker locker(m_mainLock);
        if (!m_servers.remove(srvr))
            return false;
        if (m_current == srvr)
            m_current = nullptr;
    }
    srvr->waitUntilSent();
    endConnection(srvr);
    return true;
}

void KsBridgeTcpCop::closeAllServers()
{
    {
        KsWriteLocker locker(m_mainLock);
        m_stopAccepting = true;
    }
    setExitFlag();
    // The connections taken out here are deleted before another closing
    // can look at the set, so one that finds its connection gone knows
    // that the deletion is over.
    std::lock_guard<std::recursive_mutex> closing(m_closingLock);
    QList<KsBridgeTcpServerBase*> servers;
    {
        KsWriteLocker locker(m_mainLock);
        servers = m_servers.values();
        m_servers.clear();
        m_current = nullptr;
    }
    for (KsBridgeTcpServerBase* srvr : servers)
        endConnection(srvr);
}

void KsBridgeTcpCop::shutdownCopOperation()
{
    setExitFlag();
    wakeListener();
    wait();
}

void KsBridgeTcpCop::wakeListener()
{
    try {
        KsTcpSocketDevice waker;
        waker.connectTo(htonl(INADDR_LOOPBACK), ksbBridgePort(), 15, 0);
    } catch (...) {
    }
}

KsBridgeTcpServerBase* KsBridgeTcpCop::currentServer()
{
    KsReadLocker locker(m_mainLock);
    return m_current;
}

bool KsBridgeTcpCop::isRegistered(KsBridgeTcpServerBase* srvr)
{
    KsReadLocker locker(m_mainLock);
    return m_servers.contains(srvr);
}

QString KsBridgeTcpCop::description()
{
    qDebug().noquote() << "KsBridgeTcpCop::description()";
    // Read under the main lock, not the listener lock, so that the text
    // never waits for an accept that may block without limit.
    KsReadLocker locker(m_mainLock);
    return QStringLiteral("KsBridgeTcpCop: ")
           + QString::asprintf("socketDevice %p  socketStream %p", static_cast<void*>(m_socketDevice),
                               static_cast<void*>(m_socketStream))
           + QString::asprintf("  numConnKsbServers %d \n", int(m_servers.size()));
}
