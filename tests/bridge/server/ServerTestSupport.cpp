/*
 * Gives the server tests their common ground: process-wide setup, hand-built frames, polling,
 * process counts, a watchdog and a running accept thread. The setup registers itself during static
 * initialisation, so the transaction registry, port and answer timeout are ready before the first
 * test. RunningCop is told of connections on other threads, and its mutex guards what the tests
 * read back.
 */
#include "ServerTestSupport.h"

#include "core/TestWait.h"
#include "support/FreeLoopbackPort.h"

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Fills the registry, picks the test port unless the environment names
// one, and shortens the wait for an answer.
class ServerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ksbInitTransactions();
        if (qEnvironmentVariableIsEmpty("SORVANE_BRIDGE_PORT"))
            qputenv("SORVANE_BRIDGE_PORT", QByteArray::number(ksFreeLoopbackPort()));
        KsBridgeTcpServerBase::setDefaultAnswerTimeout(2000);
    }
    void TearDown() override { ksbFreeTransactions(); }
};

// GoogleTest takes ownership of the environment and deletes it; the variable exists only to make
// the call run before main().
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

} // namespace

QByteArray clientTypeFrame(int type, int errCode)
{
    QByteArray bytes = hexBytes("0003");
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((uint32_t(errCode) >> shift) & 0xff));
    // A frame with an error ends after the code: type 2 gives 0003 00000000 0002, error 5 gives
    // 0003 00000005.
    if (errCode == 0) {
        bytes.append(char((uint32_t(type) >> 8) & 0xff));
        bytes.append(char(uint32_t(type) & 0xff));
    }
    return bytes;
}

QByteArray stringFrame(const char* text)
{
    const QByteArray utf8(text);
    QByteArray bytes = hexBytes("0001 00000000");
    // The count includes the closing zero, so "ab" gives 3.
    const uint32_t count = uint32_t(utf8.size()) + 1;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((count >> shift) & 0xff));
    return bytes + utf8 + QByteArray(1, '\0');
}

int trickle(HostilePeer& peer, const QByteArray& bytes, int everyMs)
{
    int sent = 0;
    while (sent < bytes.size() && peer.send(bytes.mid(sent, 1))) {
        ++sent;
        // The wait serves as both the pause and the check for a close; the byte just sent is
        // already counted.
        if (peer.waitClosed(everyMs))
            break;
    }
    return sent;
}

bool waitFor(const std::function<bool()>& condition, int limitMs)
{
    return waitUntil(condition, limitMs);
}

int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size());
}

Watchdog::Watchdog(int limitSeconds)
    : m_thread([this, limitSeconds] {
          std::unique_lock<std::mutex> lock(m_mutex);
          // The predicate is checked before sleeping, so a test that finished first is not missed.
          if (!m_done.wait_for(lock, std::chrono::seconds(limitSeconds), [this] { return m_finished; })) {
              std::fprintf(stderr, "Watchdog: the test ran for more than %d seconds\n", limitSeconds);
              std::abort();
          }
      })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, or the notification could fall between the thread's check and its
        // sleep, and the join would last until the limit.
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

RunningCop::RunningCop()
    : m_cop(new KsBridgeTcpCop)
{
    // Connected before the start so that no announcement is missed; direct connections run on the
    // emitting thread, hence the mutex.
    QObject::connect(
        m_cop, &KsBridgeTcpCop::ksbServerStarted, m_cop,
        [this](KsBridgeTcpServerBase* server) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_announced.push_back(server);
        },
        Qt::DirectConnection);
    QObject::connect(
        m_cop, &KsBridgeTcpCop::shutdown, m_cop,
        [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_shutdowns;
        },
        Qt::DirectConnection);
    m_cop->startCopOperation(QStringLiteral("useThreadedServers"));
    // Listening once a client gets through; that client is a ping and is
    // closed without an announcement.
    EXPECT_TRUE(waitFor([] {
        HostilePeer probe;
        if (!probe.connectTo("127.0.0.1", ksbBridgePort(), 1000))
            return false;
        probe.send(clientTypeFrame(9));
        return probe.waitClosed();
    }));
}

RunningCop::~RunningCop()
{
    delete m_cop;
    // The thread checker does not see the order that Qt's wait for the
    // accept thread gives; taking the mutex that its last signal took
    // shows it.
    std::lock_guard<std::mutex> lock(m_mutex);
}

std::vector<KsBridgeTcpServerBase*> RunningCop::announced()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_announced;
}

KsBridgeTcpServerBase* RunningCop::waitForAnnounced(size_t count)
{
    if (!waitFor([&] { return announced().size() >= count; }))
        return nullptr;
    // count starts at 1. The list only grows, so the entry is still there in this second copy.
    return announced()[count - 1];
}
