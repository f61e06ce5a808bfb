#include "plugins/common/KsbTranSC.h"

#include "plugins/common/KsBridgeTcpClient.h"
#include "plugins/common/KsBridgeTcpClientThread.h"

#include <atomic>

namespace {

std::atomic<bool (*)(KsBridgeTcpServerBase*, KsbTranPtr)> g_serverSend{nullptr};
std::atomic<void (*)(KsBridgeTcpServerBase*)> g_serverShutdown{nullptr};

} // namespace

KsbTranSC::~KsbTranSC() = default;

void KsbTranSC::installServerRoutes(const ServerRoutes& routes)
{
    g_serverSend.store(routes.send);
    g_serverShutdown.store(routes.shutdown);
}

bool KsbTranSC::send(KsbTranPtr tran)
{
    if (server) {
        auto route = g_serverSend.load();
        return route ? route(server, tran) : false;
    }
    if (client) {
        if (auto* single = dynamic_cast<KsBridgeTcpClient*>(client))
            return single->send(tran);
        if (auto* threaded = dynamic_cast<KsBridgeTcpClientThread*>(client))
            return threaded->send(tran);
    }
    return false;
}

void KsbTranSC::shutdown()
{
    if (server) {
        if (auto route = g_serverShutdown.load())
            route(server);
        return;
    }
    if (auto* threaded = dynamic_cast<KsBridgeTcpClientThread*>(client))
        threaded->shutdownOperation();
}
