#pragma once

#include "bridge/server/KsBridgeTcpCop.h"
#include "bridge/server/PhotoshopFileServer.h"
#include "bridge/server/PhotoshopFilterServer.h"

#include <QMetaType>

#include <functional>

class KsBridgeTcpServerBase;

// The program's bridge server: an accept thread whose clients each get a
// thread of their own, and whose Photoshop clients become session
// servers on the thread that created it (the GUI thread). Raising and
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

signals:
    void createdNewServer(PhotoshopFilterServer* server);
    void createdNewServer(PhotoshopFileServer* server);

public slots:
    void createServer(KsBridgeTcpServerBase* srvr);
    void doGrabFocus();
    void doLower();

private:
    WindowCallback m_raise;
    WindowCallback m_lower;
};

Q_DECLARE_METATYPE(PhotoshopFilterServer*)
Q_DECLARE_METATYPE(PhotoshopFileServer*)
