// The editor tests' application (offscreen, its folders in a temporary
// folder), the bridge's installer once for the test program, the bridge
// listening on a port that was free a moment ago, answers awaited for a
// short time, and the work pool's threads stopped before the program ends.

#include "editor/EditorFixture.h"

#include "bridge/KsBridgeInstaller.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/server/KsBridgeTcpServerBase.h"
#include "core/KsWorkPool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

class BridgeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        editorTestApp();
        ksInstallBridge();
        if (qEnvironmentVariableIsEmpty("SORVANE_BRIDGE_PORT"))
            qputenv("SORVANE_BRIDGE_PORT", QByteArray::number(freeLoopbackPort()));
        KsBridgeTcpServerBase::setDefaultAnswerTimeout(2000);
    }
    void TearDown() override { KsWorkPool::instance()->stop(); }
};

[[maybe_unused]] const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new BridgeEnvironment);

} // namespace
