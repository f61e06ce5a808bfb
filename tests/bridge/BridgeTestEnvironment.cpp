// The bridge's installer runs once for the test program, the bridge
// listens on a port that was free a moment ago, answers are awaited for a
// short time, and the work pool's threads stop before the program ends.

#include "bridge/KsBridgeInstaller.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/server/KsBridgeTcpServerBase.h"
#include "core/KsWorkPool.h"
#include "numerics/KsXmpToolkit.h"
#include "raster/KsTileCache.h"

#include <QApplication>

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
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_bridge";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        if (ksTileCache()->tileBytes() == 0)
            KsTileCache::configure(int64_t(192) << 20, 524288);
        initXmpToolkit();
        ksInstallBridge();
        if (qEnvironmentVariableIsEmpty("SORVANE_BRIDGE_PORT"))
            qputenv("SORVANE_BRIDGE_PORT", QByteArray::number(freeLoopbackPort()));
        KsBridgeTcpServerBase::setDefaultAnswerTimeout(2000);
    }
    void TearDown() override
    {
        KsWorkPool::instance()->stop();
        terminateXmpToolkit();
    }
};

[[maybe_unused]] const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new BridgeEnvironment);

} // namespace
