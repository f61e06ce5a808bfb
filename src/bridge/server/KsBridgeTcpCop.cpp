#include "bridge/server/KsBridgeTcpCop.h"

#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/server/KsBridgeTcpServer.h"
#include "bridge/server/KsBridgeTcpServerThread.h"
#include "core/KsMessageLog.h"
#include "core/KsWriteLocker.h"
#include "io/KsSocketEx.h"
#include "io/KsSocketStream.h"
#include "io/KsTcpSocketDevice.h"
#include "platform/KsOsSocketOwner.h"

#include <QCoreApplication>
#include <QDebug>

#include <arpa/inet.h>

#include <algorithm>
#include <memory>

namespace {

// Room for a burst of clients: the accept thread takes them at once.
constexpr int kBacklog = int(KsbHandshakeQueue::kLimit);
// A wait without time-out looks at the exit flag this often.
constexpr int kAcceptSliceMs = 15000;
// How often ended connections are looked at while some are winding down.
constexpr int kReapMs = 50;

} // namespace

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
    m_handshakes.clear();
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
            device->listen(kBacklog);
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
    m_handshakes.clear();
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
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        bool timedOut = false;
        KsBridgeTcpServerBase* server = nullptr;
        try {
            server = serveOnce(timeoutSeconds, start, timedOut);
        } catch (...) {
            return nullptr;
        }
        if (server || exitFlag() || stopsAccepting())
            return server;
        if (timedOut) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
            if (exitFlag())
                return nullptr;
            start = std::chrono::steady_clock::now();
        }
    }
}

bool KsBridgeTcpCop::stopsAccepting()
{
    KsReadLocker locker(m_mainLock);
    return m_stopAccepting;
}

void KsBridgeTcpCop::endConnection(KsBridgeTcpServerBase* srvr)
{
    if (auto* threaded = dynamic_cast<KsBridgeTcpServerThread*>(srvr))
        threaded->shutdownOperation();
    delete srvr;
}

// One wait over the listening socket and the clients whose handshake is
// still to come: new clients join those, the handshakes that passed
// become connections. Gives the first connection made, or none.
KsBridgeTcpServerBase* KsBridgeTcpCop::serveOnce(int timeoutSeconds, std::chrono::steady_clock::time_point start,
                                                 bool& timedOut)
{
    bool threaded;
    {
        KsReadLocker locker(m_mainLock);
        threaded = m_useThreadedServers;
        if (m_stopAccepting)
            return nullptr;
    }
    int limitMs = kAcceptSliceMs;
    if (timeoutSeconds >= 0) {
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        limitMs = int(std::max<long long>(int64_t(timeoutSeconds) * 1000 - spent, 0));
    }
    // Ended connections are looked at again soon, so that their threads
    // do not pile up.
    const int waitMs = reapRetired() ? std::min(limitMs, kReapMs) : limitMs;
    std::vector<KsbHandshakeQueue::Passed> passed;
    bool accepted = false;
    {
        KsWriteLocker locker(m_listenerLock);
        if (!m_socketDevice)
            return nullptr;
        std::vector<KsOsPollEntry> entries{KsOsPollEntry{m_socketDevice->socket(), KsOsReadable, 0}};
        m_handshakes.addTo(entries);
        if (ksOsSocketPollMany(entries, m_handshakes.waitLimit(waitMs)) < 0
            && ksOsSocketLastError() != KsWsaInterrupted)
            throw KsSocketEx(QStringLiteral("Error while waiting for accept: %1"), true);
        passed = m_handshakes.advance(entries, 1);
        if (entries[0].ready != 0)
            accepted = acceptWaiting();
    }
    if (timeoutSeconds >= 0 && passed.empty() && !accepted && limitMs == 0)
        timedOut = true;
    KsBridgeTcpServerBase* first = nullptr;
    for (KsbHandshakeQueue::Passed& client : passed) {
        KsBridgeTcpServerBase* server = keepConnection(std::move(client), threaded);
        if (!first)
            first = server;
    }
    return first;
}

// Takes every client that is waiting to be accepted. A client whose
// socket belongs to another user is refused: the bridge serves the user's
// own programs only. True when a client was accepted.
bool KsBridgeTcpCop::acceptWaiting()
{
    bool any = false;
    for (size_t i = 0; i < KsbHandshakeQueue::kLimit; ++i) {
        std::unique_ptr<KsTcpSocketDevice> device(m_socketDevice->accept(0));
        if (!device)
            break;
        any = true;
        // The wake-up connection, or a client that came while closing.
        if (exitFlag() || stopsAccepting())
            continue;
        const uint16_t port = KsbHandshakeQueue::peerPort(device->socket());
        const int64_t owner = ksOsSocketPeerOwner(device->socket());
        if (owner != ksOsCurrentUser()) {
            KsMessageLog::warning(QStringLiteral("Bridge: refused the connection from port %1: its socket belongs to "
                                                 "%2, not to this program's user.")
                                      .arg(port)
                                      .arg(owner < 0 ? QStringLiteral("no user that could be found")
                                                     : QStringLiteral("the user %1").arg(owner)));
            continue;
        }
        if (m_handshakes.full()) {
            qDebug().noquote() << QStringLiteral("Bridge: the client at port %1 is closed at once: %2 clients are "
                                                 "already waiting to send their client type.")
                                      .arg(port)
                                      .arg(m_handshakes.size());
            continue;
        }
        m_handshakes.add(std::move(device), port);
    }
    return any;
}

// A connection is registered only once its handshake has passed, and its
// thread is started under the main lock, so no other thread can delete a
// connection that the accept thread is still working on; a connection
// that fails before it is registered is deleted here at once.
KsBridgeTcpServerBase* KsBridgeTcpCop::keepConnection(KsbHandshakeQueue::Passed client, bool threaded)
{
    try {
        std::unique_ptr<KsBridgeTcpServerBase> server;
        if (threaded)
            server.reset(new KsBridgeTcpServerThread(client.device.get(), this, true, true, false));
        else
            server.reset(new KsBridgeTcpServer(client.device.get(), this, true, false));
        client.device.release();
        server->setClientType(client.clientType);
        // The connection's debug line is written before it is announced:
        // once announced, its receiver may delete it at any moment.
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
    } catch (...) {
        return nullptr;
    }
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

bool KsBridgeTcpCop::retireServer(KsBridgeTcpServerBase* srvr)
{
    auto* thread = dynamic_cast<KsBridgeTcpServerThread*>(srvr);
    if (!thread)
        return closeRegisteredServer(srvr);
    std::lock_guard<std::recursive_mutex> closing(m_closingLock);
    {
        KsWriteLocker locker(m_mainLock);
        if (!m_servers.remove(srvr))
            return false;
        if (m_current == srvr)
            m_current = nullptr;
        m_retired.append(thread);
    }
    thread->clearFinishedCallback();
    if (!thread->endAfterQueue())
        thread->shutdownOperation();
    return true;
}

bool KsBridgeTcpCop::reapRetired()
{
    QList<KsBridgeTcpServerThread*> ended;
    bool left;
    {
        KsWriteLocker locker(m_mainLock);
        for (int i = m_retired.size() - 1; i >= 0; --i) {
            if (m_retired.at(i)->isFinished())
                ended.append(m_retired.takeAt(i));
        }
        left = !m_retired.isEmpty();
    }
    for (KsBridgeTcpServerThread* thread : ended)
        delete thread;
    return left;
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
        for (KsBridgeTcpServerThread* retired : m_retired)
            servers.append(retired);
        m_retired.clear();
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
