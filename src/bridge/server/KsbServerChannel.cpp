/*
 * Installs two functions in KsbTranSC that find a connection's concrete kind by dynamic_cast and
 * forward a reply or a stop request to it.
 */
#include "bridge/server/KsbServerChannel.h"

#include "bridge/server/KsBridgeTcpServer.h"
#include "bridge/server/KsBridgeTcpServerThread.h"
#include "plugins/common/KsbTranSC.h"

namespace {

bool serverSend(KsBridgeTcpServerBase* server, KsbTranPtr tran)
{
    if (auto* single = dynamic_cast<KsBridgeTcpServer*>(server))
        return single->send(tran);
    if (auto* threaded = dynamic_cast<KsBridgeTcpServerThread*>(server))
        return threaded->send(tran);
    // Reached for a null server too, since dynamic_cast of null gives null.
    return false;
}

void serverShutdown(KsBridgeTcpServerBase* server)
{
    if (auto* threaded = dynamic_cast<KsBridgeTcpServerThread*>(server))
        threaded->shutdownOperation();
}

} // namespace

void ksbInstallServerChannelRoutes()
{
    KsbTranSC::installServerRoutes({&serverSend, &serverShutdown});
}
