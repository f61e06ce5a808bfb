#pragma once

#include "HostilePeer.h"

#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/server/KsBridgeTcpCop.h"
#include "bridge/server/KsBridgeTcpServerBase.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Bytes from hex digits; blanks are ignored.
inline QByteArray hexBytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A clientType frame with the type and error code.
QByteArray clientTypeFrame(int type, int errCode = 0);
// A QString frame (id 1) carrying the text.
QByteArray stringFrame(const char* text);

// Sends the bytes one at a time, everyMs apart, until all are sent or the
// server has closed the connection; returns how many were sent.
int trickle(HostilePeer& peer, const QByteArray& bytes, int everyMs);

// Polls the condition until it holds or the generous limit has passed.
bool waitFor(const std::function<bool()>& condition, int limitMs = 20000);

int openDescriptorCount();
int threadCount();

// Aborts the test program when one test runs far beyond any sane time,
// so that a hang shows as a failure instead of a stuck CI job.
class Watchdog
{
public:
    explicit Watchdog(int limitSeconds = 180);
    ~Watchdog();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// An accept thread on the test port with threaded connections, collecting
// the connections it announces.
class RunningCop
{
public:
    RunningCop();
    ~RunningCop();

    KsBridgeTcpCop& cop() { return *m_cop; }
    std::vector<KsBridgeTcpServerBase*> announced();
    KsBridgeTcpServerBase* waitForAnnounced(size_t count);
    int shutdowns()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shutdowns;
    }

private:
    KsBridgeTcpCop* m_cop;
    std::mutex m_mutex;
    std::vector<KsBridgeTcpServerBase*> m_announced;
    int m_shutdowns = 0;
};

// Each test gets a watchdog; the fixture's port is the test port.
class BridgeServerTest : public ::testing::Test
{
protected:
    Watchdog m_watchdog;
    uint16_t port() const { return ksbBridgePort(); }
};
