#pragma once

#include "bridge/server/KsBridgeTcpCop.h"
#include "bridge/server/PhotoshopFileServer.h"
#include "bridge/server/PhotoshopFilterServer.h"

#include <QHash>
#include <QMetaType>

#include <functional>

class KsBridgeTcpServerBase;

// The program's bridge server: an accept thread whose clients each get a
// thread of their own, and whose Photoshop clients become session
// servers on the thread that created it (the GUI thread). A session's
// first requests run on its connection's thread; createdNewServer hands
// the session on once they are over, whether they succeeded or not. Raising and
// lowering the program's window go through callbacks that the application
// sets, so that this library needs no widgets; without them both do
// nothing.
class HostLinkServer : public KsBridgeTcpCop
{
    Q_OBJECT

public:
    using WindowCallback = std::function<void()>;

    HostLinkServer();
    ~HostLinkServer() override;

    void setWindowCallbacks(WindowCallback raise, WindowCallback lower);
    void startServer();
    void shutdownServer();
    // The sessions whose first requests are still running.
    int startingSessions() const;

signals:
    void createdNewServer(PhotoshopFilterServer* server);
    void createdNewServer(PhotoshopFileServer* server);

public slots:
    void createServer(KsBridgeTcpServerBase* srvr);
    void doGrabFocus();
    void doLower();

private:
    struct Starting
    {
        PhotoshopFilterServer* filter = nullptr;
        PhotoshopFileServer* file = nullptr;
    };

    void sessionStarted(quint64 id);
    // On the connection's thread: queues sessionStarted(id) for this object's.
    void postSessionStarted(quint64 id);
    void dropStartingSessions();

    WindowCallback m_raise;
    WindowCallback m_lower;
    // On the GUI thread only.
    QHash<quint64, Starting> m_starting;
    quint64 m_lastStarting = 0;
};

Q_DECLARE_METATYPE(PhotoshopFilterServer*)
Q_DECLARE_METATYPE(PhotoshopFileServer*)
