#include "FilterTestSupport.h"

#include "bridge/protocol/KsbSettings.h"
#include "bridge/protocol/KsbTransaction.h"
#include "bridge/protocol/KsbTransactionRegistry.h"

#include <QTemporaryDir>

#include <lcms2.h>

namespace {

// The settings stores live in a folder of the test's own, with the main
// program's path empty (the launcher then starts nothing) and a version
// for the about text; the launcher's lock lives in a runtime folder of its
// own, so that test programs running side by side do not share it.
class FilterEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
        m_runtime = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", m_runtime->path().toLocal8Bit());
        ksbWriteExeEntries(QString(), QStringLiteral("9.8.7"));
    }
    void TearDown() override
    {
        m_config.reset();
        m_runtime.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTemporaryDir> m_runtime;
};

const ::testing::Environment* const g_filterEnvironment =
    ::testing::AddGlobalTestEnvironment(new FilterEnvironment);

} // namespace

FilterStandIn::FilterStandIn() = default;

FilterStandIn::~FilterStandIn()
{
    join();
}

void FilterStandIn::run(Script script)
{
    join();
    const size_t session = ++m_sessions;
    m_thread = std::thread([this, session, script] {
        KsBridgeTcpServerBase* server = m_running.waitForAnnounced(session);
        if (!server) {
            ADD_FAILURE() << "the plug-in opened no session";
            return;
        }
        script(*server);
    });
}

void FilterStandIn::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

KsbTranPtr request(KsBridgeTcpServerBase& session, uint32_t id, const ksb::TransArg* payload)
{
    return session.sendAndReceive(ksbCreateTransaction(id, nullptr, payload), nullptr);
}

void tell(KsBridgeTcpServerBase& session, uint32_t id, const ksb::TransArg* payload)
{
    EXPECT_TRUE(session.send(ksbCreateTransaction(id, nullptr, payload))) << id;
}

QByteArray srgbProfileBytes()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(int(size), Qt::Uninitialized);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

QString filterPluginPath()
{
    return QStringLiteral(KS_FILTER_PLUGIN);
}
