#pragma once

#include "bridge/protocol/KsbPixmap.h"
#include "bridge/protocol/KsbPsImageInfo.h"
#include "bridge/protocol/KsbTranPtr.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KsSocketStream;
class KsTcpSocketDevice;

// A Photoshop plug-in as the bridge server sees it, written on the
// protocol library and a plain socket: it announces its client type and
// answers on a thread of its own. By default it answers the image
// description, the profile and settings bytes it holds, and pixel
// requests from its synthetic document; a test replaces the handler to
// answer differently, late or not at all. Everything received is kept.
class FakePlugin
{
public:
    // The synthetic document: a sample of a channel (1 to 3) at a level
    // and a position in that level's own coordinates.
    using Sample = std::function<uint32_t(int channel, int level, int x, int y)>;
    // Answers one request; true when it was handled (no default answer).
    using Handler = std::function<bool(FakePlugin& plugin, const KsbTranPtr& request)>;

    FakePlugin();
    ~FakePlugin();
    FakePlugin(const FakePlugin&) = delete;
    FakePlugin& operator=(const FakePlugin&) = delete;

    // Connects to the test port and sends the client type; starts the
    // answering thread.
    bool connect(int clientType);
    // Closes the socket from this side and waits for the thread; stop
    // only asks the thread to end, so that many plug-ins end together.
    void close();
    void stop() { m_stop = true; }

    void reply(const KsbTranPtr& tran);
    void replyBytes(const QByteArray& bytes);
    // The default answer to a request.
    void answer(const KsbTranPtr& request);
    // An ImagePixels answer of the synthetic document for the rectangle.
    KsbTranPtr pixelsFor(int channel, int level, int left, int top, int right, int bottom) const;

    // What arrived, in order.
    std::vector<KsbTranPtr> received();
    std::vector<int> receivedIds();
    int count(int tid);
    // Waits until a transaction of the id has arrived count times.
    bool waitFor(int tid, int times = 1, int limitMs = 20000);
    // Waits until the server has closed the connection.
    bool waitClosed(int limitMs = 20000);

    ksb::PsImageInfo info;
    QByteArray profile;
    QByteArray settings;
    Sample sample;
    Handler handler;
    // Error code of the description answer (0: the description).
    int infoError = 0;

private:
    void run();

    std::unique_ptr<KsTcpSocketDevice> m_device;
    std::unique_ptr<KsSocketStream> m_stream;
    std::mutex m_writeMutex;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<KsbTranPtr> m_received;
    std::atomic<bool> m_stop{false};
    bool m_closed = false;
    std::thread m_thread;
};

// Holds a plug-in's reading thread in its handler until opened, so that
// the plug-in reads nothing more meanwhile. Shared with the handler, so
// that it outlives a thread that is still leaving it.
class ReadGate
{
public:
    // A handler that stops at the first transaction of the id.
    static FakePlugin::Handler stopAt(const std::shared_ptr<ReadGate>& gate, int tid)
    {
        return [gate, tid](FakePlugin&, const KsbTranPtr& request) {
            if (request.transaction()->tid() != tid)
                return false;
            gate->wait();
            return true;
        };
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_opened = true;
        }
        m_changed.notify_all();
    }
    bool reached()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_reached;
    }

private:
    void wait()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_reached = true;
        m_changed.wait(guard, [this] { return m_opened; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_opened = false;
    bool m_reached = false;
};

// A description of a 16-bit document of the size with the levels halving
// down to levelCount, at the origin given.
ksb::PsImageInfo fakeDocument(int width, int height, int levelCount, int bits = 16, int left = 0, int top = 0);

class HostLinkServer;
class PhotoshopFileServer;
class PhotoshopFilterServer;

// The program's bridge server on the test port, run on this thread: the
// session servers it makes are collected as the event loop delivers them.
// A Qt application object is made when none exists.
class SessionHost
{
public:
    SessionHost();
    ~SessionHost();

    HostLinkServer& server() { return *m_server; }
    // Runs the event loop until the condition holds or the limit passes.
    bool pumpUntil(const std::function<bool()>& condition, int limitMs = 20000);
    // Connects the plug-in and waits for its filter or file session.
    PhotoshopFilterServer* filterSession(FakePlugin& plugin);
    PhotoshopFileServer* fileSession(FakePlugin& plugin);
    // Shuts the bridge down (once).
    void shutdown();

    std::vector<PhotoshopFilterServer*> filters;
    std::vector<PhotoshopFileServer*> files;

private:
    std::unique_ptr<HostLinkServer> m_server;
    bool m_down = false;
};
