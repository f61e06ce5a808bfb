#include "plugins/common/KsbLauncher.h"

#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbSettings.h"
#include "core/KsLockFile.h"
#include "io/KsFileUtils.h"
#include "plugins/common/KsBridgeTcpClient.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

std::mutex g_budgetMutex;
KsbLaunchBudget g_budget;

// One ping at a time; the state below belongs to it.
std::recursive_mutex g_launcherMutex;
QString g_exePath;
std::unique_ptr<KsLockFile> g_launchLock;
bool g_createdByUs = false;

const char kLockName[] = "sorvane-launch.lock";

void reportFailure(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

// One connect attempt of a new ping client per call; true when connected.
class Pinger
{
public:
    explicit Pinger(const KsbLaunchBudget& budget)
        : m_client(KsbClient_ping, false, false)
    {
        m_client.waitForServer(budget.connectTimeoutUs / 1000000, budget.connectTimeoutUs % 1000000);
    }
    bool attempt() { return m_client.connectToServer(); }

private:
    KsBridgeTcpClient m_client;
};

void logPingException()
{
    qDebug().noquote() << " !!! Exception occurred when connecting from pinger.";
}

bool firstPing(const KsbLaunchBudget& budget, bool& failed)
{
    bool connected = false;
    try {
        Pinger pinger(budget);
        for (int i = 0; i < budget.firstPings && !connected; ++i)
            connected = pinger.attempt();
    } catch (...) {
        logPingException();
        failed = true;
    }
    return connected;
}

bool pingAfterStart(const KsbLaunchBudget& budget)
{
    bool connected = false;
    try {
        Pinger pinger(budget);
        for (int i = 0; i < budget.pings && !connected; ++i) {
            connected = pinger.attempt();
            if (!connected)
                ksSleep(budget.sleepMs);
        }
    } catch (...) {
        logPingException();
    }
    return connected;
}

bool answersNow(const KsbLaunchBudget& budget)
{
    try {
        return Pinger(budget).attempt();
    } catch (...) {
        logPingException();
        return false;
    }
}

bool startDetached(const QString& path, const QString& workingDirectory)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.isFile() || !info.isExecutable()) {
        qDebug().noquote() << "startKsbServerWin: not an executable file:" << path;
        return false;
    }
    return QProcess::startDetached(path, QStringList(), workingDirectory);
}

} // namespace

KsbLaunchBudget ksbLaunchBudget()
{
    std::lock_guard<std::mutex> guard(g_budgetMutex);
    return g_budget;
}

void ksbSetLaunchBudget(const KsbLaunchBudget& budget)
{
    std::lock_guard<std::mutex> guard(g_budgetMutex);
    g_budget = budget;
}

void ksbSetExePath()
{
    ksbSetExePath(ksbExePath());
}

void ksbSetExePath(const QString& path)
{
    std::lock_guard<std::recursive_mutex> guard(g_launcherMutex);
    g_exePath = path;
}

QString ksbCurrentExePath()
{
    std::lock_guard<std::recursive_mutex> guard(g_launcherMutex);
    return g_exePath;
}

bool ksbLaunchMode(const char* mode)
{
    const QString text = QString::fromLatin1(mode ? mode : "sv");
    QString path;
    if (text == QLatin1String("sv"))
        path = ksbExePath();
    else if (text == QLatin1String("mon"))
        path = ksbMonExePath();
    else
        path = ksbAboutExePath();
    ksbSetExePath(path);
    return ksbPingServer();
}

bool ksbLaunchMode(int32_t* pluginResult, const char* mode)
{
    const bool answered = ksbLaunchMode(mode);
    if (!answered && pluginResult)
        *pluginResult = 2;
    return answered;
}

bool startKsbServerWin(const QString& workingDirectory)
{
    std::lock_guard<std::recursive_mutex> guard(g_launcherMutex);
    auto lock = std::make_unique<KsLockFile>(KsLockFile::runtimePath(QString::fromLatin1(kLockName)));
    if (!lock->open()) {
        reportFailure("Error: startKsbServerWin failed");
        return false;
    }
    if (lock->tryLock()) {
        g_createdByUs = true;
        g_launchLock = std::move(lock);
        // A launch that ended between this launcher's first pings and its
        // taking the lock has started the program already.
        if (answersNow(ksbLaunchBudget()))
            return true;
        return startDetached(g_exePath, workingDirectory);
    }
    if (lock->error() != EWOULDBLOCK) {
        reportFailure("Error: startKsbServerWin failed");
        return false;
    }
    // Another plug-in is launching the program: its lock ends with its
    // pings, or with its process.
    g_createdByUs = false;
    if (!lock->lock(ksbLaunchBudget().lockWaitMs)) {
        reportFailure("Error: startKsbServerWin gave up waiting for another launch of the main program");
        return false;
    }
    g_launchLock = std::move(lock);
    return true;
}

bool ksbPingServer(const QString& workingDirectory)
{
    std::lock_guard<std::recursive_mutex> guard(g_launcherMutex);
    const KsbLaunchBudget budget = ksbLaunchBudget();
    bool failed = false;
    bool connected = firstPing(budget, failed);
    if (!connected && !failed) {
        if (g_exePath.isEmpty())
            g_exePath = ksbExePath();
        g_createdByUs = false;
        const bool started = startKsbServerWin(workingDirectory);
        if (!g_createdByUs)
            g_launchLock.reset();
        if (started)
            connected = pingAfterStart(budget);
    }
    // Ends the launching plug-in's hold, so that a waiting one goes on.
    g_launchLock.reset();
    return connected;
}
