#pragma once

#include "ServerTestSupport.h"

#include "bridge/protocol/KsbTranPtr.h"
#include "bridge/server/KsBridgeTcpServerBase.h"
#include "plugins/host/TestHost.h"
#include "plugins/host/TestPluginModule.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <thread>

// The main program's side of a filter session for the plug-in tests: the
// real accept thread and threaded connections on the test port, and a
// script that runs on a thread of its own against the connection of the
// plug-in's session (the launcher's pings are not announced).
class FilterStandIn
{
public:
    using Script = std::function<void(KsBridgeTcpServerBase& session)>;

    FilterStandIn();
    ~FilterStandIn();

    // Runs the script on the next session that the plug-in opens.
    void run(Script script);
    void join();
    RunningCop& cop() { return m_running; }

private:
    RunningCop m_running;
    size_t m_sessions = 0;
    std::thread m_thread;
};

// A request and its answer; an empty handle when none came.
KsbTranPtr request(KsBridgeTcpServerBase& session, uint32_t id, const ksb::TransArg* payload = nullptr);
// A transaction that has no answer.
void tell(KsBridgeTcpServerBase& session, uint32_t id, const ksb::TransArg* payload = nullptr);

// An sRGB profile as the host's document carries it.
QByteArray srgbProfileBytes();

// The module under test, loaded by its path in the build tree.
QString filterPluginPath();

// Each test has its watchdog and the module.
class FilterPluginTest : public BridgeServerTest
{
protected:
    TestPluginModule m_module{filterPluginPath()};
};
