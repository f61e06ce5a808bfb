#pragma once

#include "bridge/server/KsbHandshakeQueue.h"
#include "core/KsReadWriteLock.h"
#include "core/KsRefPtr.h"

#include <QSet>
#include <QString>
#include <QThread>

#include <chrono>
#include <mutex>

class KsBridgeTcpServerBase;
class KsBridgeTcpServerThread;
class KsSocketStream;
class KsTcpSocketDevice;

// The accept thread of the bridge: it listens on the loopback address,
// accepts clients of this program's user only, reads the handshakes of
// all new clients together (so that a slow one holds up no other), keeps
// the live connections and announces every kept one. Shutdown sets the exit
// flag and connects to the port itself, so that a blocked accept returns.
class KsBridgeTcpCop : public QThread
{
    Q_OBJECT

public:
    KsBridgeTcpCop();
    ~KsBridgeTcpCop() override;

    KsBridgeTcpServerBase* waitForClientConnectionRequest(int timeoutSeconds);
    void closeAllServers();
    void wakeListener();
    KsBridgeTcpServerBase* currentServer();
    // Whether the connection is still registered (not yet closed here).
    bool isRegistered(KsBridgeTcpServerBase* srvr);
    // Ends a registered connection exactly once: takes it out of the set
    // and, when it was still there, lets it write what was handed to it,
    // shuts it down and deletes it. False when it was no longer
    // registered: whoever took it out owns it, and when that was a closing
    // here, the deletion has finished by the time this returns.
    bool closeRegisteredServer(KsBridgeTcpServerBase* srvr);
    // As closeRegisteredServer, without waiting: a threaded connection
    // forgets its finished callback, writes what was queued on it and
    // ends, and the accept thread deletes it once its thread has ended
    // (closeAllServers at the latest). False when it was no longer
    // registered, as above.
    bool retireServer(KsBridgeTcpServerBase* srvr);
    virtual QString description();

public slots:
    KsBridgeTcpServerBase* waitForClientConnectionRequest();
    void startCopOperation(QString option);
    void closeServer(KsBridgeTcpServerBase* srvr);
    void closeServerWithCleanup(KsBridgeTcpServerBase* srvr);
    void delServerOverhead(KsBridgeTcpServerBase* srvr);
    void shutdownCopOperation();
    void setExitFlag();

signals:
    void ksbServerStarted(KsBridgeTcpServerBase* server);
    void statusText(QString text);
    void logText(QString text);
    void error(QString text);
    void shutdown();

protected:
    void run() override;
    // Held while registered connections are taken out and deleted, and
    // while a caller works with a registered connection it has not taken
    // out (a session being made for it), so that no connection is deleted
    // twice or under its user.
    std::recursive_mutex& closingLock() { return m_closingLock; }

private:
    bool exitFlag();
    bool stopsAccepting();
    KsBridgeTcpServerBase* serveOnce(int timeoutSeconds, std::chrono::steady_clock::time_point start,
                                     bool& timedOut);
    bool acceptWaiting();
    // Deletes the retired connections whose thread has ended; true when
    // some are still winding down.
    bool reapRetired();
    KsBridgeTcpServerBase* keepConnection(KsbHandshakeQueue::Passed client, bool threaded);
    static void endConnection(KsBridgeTcpServerBase* srvr);

    KsRefPtr<KsReadWriteLock> m_mainLock;
    std::recursive_mutex m_closingLock;
    QSet<KsBridgeTcpServerBase*> m_servers;
    // Ended connections whose thread is still finishing; under the main
    // lock.
    QList<KsBridgeTcpServerThread*> m_retired;
    KsBridgeTcpServerBase* m_current = nullptr;
    bool m_stopAccepting = false;
    int m_acceptTimeout = -1;
    bool m_useThreadedServers = false;
    KsRefPtr<KsReadWriteLock> m_listenerLock;
    KsTcpSocketDevice* m_socketDevice = nullptr;
    KsSocketStream* m_socketStream = nullptr;
    KsRefPtr<KsReadWriteLock> m_exitLock;
    bool m_exitFlag = false;
    // The clients whose handshake is still to come; the accept thread's
    // own, under the listener lock.
    KsbHandshakeQueue m_handshakes;
};
