// The editor tests' application (offscreen, its folders in a temporary
// folder), the bridge's installer once for the test program, the bridge
// listening on a port that was free a moment ago, answers awaited for a
// short time, and the work pool's threads stopped before the program ends.

#include "editor/EditorFixture.h"

#include "bridge/jobs/KsBridgeInstaller.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/server/KsBridgeTcpServerBase.h"
#include "core/KsWorkPool.h"

#include "support/FreeLoopbackPort.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class BridgeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        editorTestApp();
        ksInstallBridge();
        if (qEnvironmentVariableIsEmpty("SORVANE_BRIDGE_PORT"))
            qputenv("SORVANE_BRIDGE_PORT", QByteArray::number(ksFreeLoopbackPort()));
        KsBridgeTcpServerBase::setDefaultAnswerTimeout(2000);
    }
    void TearDown() override
    {
        KsWorkPool::instance()->stop();
#if defined(__SANITIZE_ADDRESS__)
        // The leak check runs where the tests end, with the application
        // still standing: at exit the libraries' static data goes first,
        // and the offscreen platform's screens and cursor, which only that
        // data still pointed to, would be reported as leaks of the test.
        __lsan_do_leak_check();
#endif
    }
};

[[maybe_unused]] const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new BridgeEnvironment);

} // namespace
