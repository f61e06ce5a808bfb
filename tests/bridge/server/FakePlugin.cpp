/*
 * Plays the plug-in's end of the bridge over a loopback connection and runs a HostLinkServer in
 * the same process, so a test can drive whole sessions. connect() announces the client type and
 * starts a reader thread, which records each request, wakes waiting tests and lets the handler or
 * answer() respond. One mutex guards the record of requests, another the outgoing bytes. The
 * document, its pixels and the handler are read on the reader thread without a lock, so set them
 * before connecting. SessionHost collects the sessions the server announces, which requires its
 * event loop to be pumped.
 */
#include "FakePlugin.h"

#include "HostilePeer.h"

#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbByteBlock.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "bridge/protocol/TD_byteblock.h"
#include "bridge/protocol/TD_clienttype.h"
#include "bridge/protocol/TD_getimagepixels.h"
#include "bridge/protocol/TD_imageinfo.h"
#include "bridge/protocol/TD_imagepixels.h"
#include "bridge/server/HostLinkServer.h"
#include "io/KsSocketEx.h"
#include "io/KsSocketStream.h"
#include "io/KsTcpSocketDevice.h"

#include "core/TestWait.h"

#include <QCoreApplication>
#include <QTest>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>

FakePlugin::FakePlugin()
{
    info = fakeDocument(64, 48, 1);
    // Neighbouring pixels and channels get different values, so a shifted or swapped tile shows.
    // Channel 1 at (1, 2) gives 7 + 26 + 1000 = 1033. Staying below 32768 keeps float pixels under
    // 1.
    sample = [](int channel, int, int x, int y) { return uint32_t((x * 7 + y * 13 + channel * 1000) % 32768); };
}

FakePlugin::~FakePlugin()
{
    close();
}

bool FakePlugin::connect(int clientType)
{
    try {
        m_device = std::make_unique<KsTcpSocketDevice>();
        m_device->connectTo(htonl(INADDR_LOOPBACK), ksbBridgePort(), 10, 0);
        m_stream = std::make_unique<KsSocketStream>(m_device.get());
        TD_clienttype type;
        type.setClientType(clientType);
        // The client type has to be the first frame, since the server chooses the kind of session
        // by it. reply() swallows a failed send, so a true result from connect() means that the
        // socket connected.
        reply(ksbCreateTransaction(KsbTID_clientType, nullptr, &type));
    } catch (...) {
        return false;
    }
    // The thread starts last because run() uses the device and the stream at once.
    m_thread = std::thread([this] { run(); });
    return true;
}

// Stops the reader first and closes the socket after the join, so the device does not go away
// during a read. The join can take as long as one receive time-out. A handler must not call this,
// because the reader thread would be joining itself. A second call finds nothing to join.
void FakePlugin::close()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (m_device) {
        try {
            m_device->close();
        } catch (...) {
        }
    }
}

void FakePlugin::reply(const KsbTranPtr& tran)
{
    // The test's thread and the reader thread may both reply. Holding the lock over write and
    // flush keeps their frames from mixing.
    std::lock_guard<std::mutex> lock(m_writeMutex);
    try {
        tran.transaction()->write(*m_stream);
        m_stream->flush(false);
    } catch (...) {
    }
}

// Sends raw bytes past the stream, so a test can send part of a frame or one that is malformed.
void FakePlugin::replyBytes(const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    try {
        uint32_t done = 0;
        // One write may take fewer bytes than offered, so the loop goes on from where the last one
        // ended.
        while (done < uint32_t(bytes.size()))
            done += m_device->writeAtMost(bytes.constData() + done, uint32_t(bytes.size()) - done);
    } catch (...) {
    }
}

// Reads with a short receive time-out, so that a close from this side is
// noticed while idle; requests arrive whole, so a time-out never falls
// inside a frame.
void FakePlugin::run()
{
    try {
        m_device->setTimeouts(0, 200000);
    } catch (...) {
    }
    while (!m_stop) {
        KsbTranPtr request;
        try {
            request = ksbReceiveTransaction(*m_stream);
        } catch (const KsSocketEx& failure) {
            // This number marks the receive time-out, after which the loop checks m_stop again.
            // Other socket failures end the reader.
            if (failure.errorNumber() == 10060)
                continue;
            break;
        } catch (...) {
            break;
        }
        // An empty handle means an id without a form. Its payload cannot be skipped, so reading on
        // would take payload bytes for a header.
        if (!request.transaction())
            break;
        {
            // The lock ends with this block, before the handler runs, so a handler may itself call
            // received() or count().
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back(request);
        }
        m_changed.notify_all();
        // A handler that returns true has dealt with the request. False, or no handler, leads to
        // the built-in answer.
        if (!handler || !handler(*this, request))
            answer(request);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each way out of the loop comes through here, including a stop from this side, so
    // waitClosed() reports the end of the reader whatever caused it.
    m_closed = true;
    m_changed.notify_all();
}

KsbTranPtr FakePlugin::pixelsFor(int channel, int level, int left, int top, int right, int bottom) const
{
    const int bits = info.pixelDepth(level);
    // Right and bottom are exclusive: a tile from 256 to 512 is 256 pixels wide.
    const uint32_t width = uint32_t(right - left);
    const uint32_t height = uint32_t(bottom - top);
    ksb::Pixmap pixmap;
    pixmap.allocate(uint32_t(ksb::Pixmap::bytesFor(uint32_t(bits), width, height)), uint8_t(level), channel,
                    uint8_t(bits), width, height, left, top);
    uint8_t* out = pixmap.buffer();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Sampling uses document coordinates, not tile coordinates, so a pixel has the same
            // value whichever tile it arrives in.
            const uint32_t value = sample(channel, level, left + int(x), top + int(y));
            const size_t i = size_t(y) * width + x;
            // At 8 bits just the low byte is kept, so 1033 becomes 9. A test that compares pixels
            // must cut its expected value in the same way.
            if (bits == 8)
                out[i] = uint8_t(value);
            else if (bits == 16) {
                const uint16_t v = uint16_t(value);
                // memcpy writes the value in the machine's byte order without needing an aligned
                // address in the byte buffer.
                std::memcpy(out + 2 * i, &v, 2);
            } else {
                // The 16-bit value 32768 maps to 1.0, so 16384 becomes 0.5.
                const float v = float(value) / 32768.0f;
                std::memcpy(out + 4 * i, &v, 4);
            }
        }
    }
    const TD_imagepixels payload(pixmap);
    return ksbCreateTransaction(KsbTID_ImagePixels, nullptr, &payload);
}

void FakePlugin::answer(const KsbTranPtr& request)
{
    switch (request.transaction()->tid()) {
    case KsbTID_GetPsImageInfo: {
        const TD_imageinfo payload(info);
        KsbTranPtr tran = ksbCreateTransaction(KsbTID_PsImageInfo, nullptr, &payload);
        // A code other than 0 makes the frame end after its header, so the server sees the error
        // and no image description.
        tran.transaction()->setErrCode(infoError);
        reply(tran);
        break;
    }
    case KsbTID_GetIccProfile: {
        const TD_iccprofile payload(ksb::SvICCprofile(int32_t(profile.size()), profile.constData()));
        reply(ksbCreateTransaction(KsbTID_IccProfile, nullptr, &payload));
        break;
    }
    case KsbTID_GetControlSettings: {
        const TD_controlsettings payload(ksb::SvControlSettings(int32_t(settings.size()), settings.constData()));
        reply(ksbCreateTransaction(KsbTID_ControlSettings, nullptr, &payload));
        break;
    }
    case KsbTID_GetImagePixels: {
        // The registry builds this form for this id, which is why the result of the cast is used
        // without a check.
        auto* typed = dynamic_cast<KsbTran<KsbTID_GetImagePixels, TD_getimagepixels>*>(request.transaction());
        const TD_getimagepixels* r = typed->payload();
        reply(pixelsFor(r->channelType(), r->pyramidLev(), r->left(), r->top(), r->right(), r->bottom()));
        break;
    }
    // Other requests are recorded but get no reply, so a test that expects one must supply a
    // handler.
    default:
        break;
    }
}

std::vector<KsbTranPtr> FakePlugin::received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, since the reader may append while the caller iterates.
    // The handles in it still share the recorded transactions.
    return m_received;
}

std::vector<int> FakePlugin::receivedIds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int> ids;
    for (const KsbTranPtr& tran : m_received)
        ids.push_back(tran.transaction()->tid());
    return ids;
}

int FakePlugin::count(int tid)
{
    int n = 0;
    // The lock is taken inside receivedIds(). Taking it here as well would lock a non-recursive
    // mutex twice.
    for (int id : receivedIds())
        n += id == tid ? 1 : 0;
    return n;
}

// Counts from the start of the connection, so requests that came before the call count too. To
// wait for one more, pass count(tid) + 1.
bool FakePlugin::waitFor(int tid, int times, int limitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
        // The condition runs with m_mutex held, so it counts for itself; a call to count() would
        // lock the mutex again.
        int n = 0;
        for (const KsbTranPtr& tran : m_received)
            n += tran.transaction()->tid() == tid ? 1 : 0;
        return n >= times;
    });
}

bool FakePlugin::waitClosed(int limitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_closed; });
}

ksb::PsImageInfo fakeDocument(int width, int height, int levelCount, int bits, int left, int top)
{
    ksb::PsImageInfo info;
    info.setLevelCount(levelCount);
    // The arrays have to exist before the loop fills them, as setting the level count does not
    // create them.
    info.allocateLevels();
    info.setBitsPerChannel(bits);
    info.setPlanes(3);
    info.setShowGui(true);
    for (int level = 0; level < levelCount; ++level) {
        // Each level halves the one before: 64 x 48 gives 32 x 24 at level 1 and 16 x 12 at level
        // 2. Integer division drops fractions towards zero, so a left of -3 becomes -1 at level 1.
        const int scale = 1 << level;
        const int l = left / scale;
        const int t = top / scale;
        info.setLevelBounds(level, {l, t, l + width / scale, t + height / scale});
        info.setPixelDepth(level, bits);
    }
    return info;
}

SessionHost::SessionHost()
{
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does. It is created once and shared by later hosts.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    m_server = std::make_unique<HostLinkServer>();
    // Both signals are connected before the server starts, so the first announcement already has a
    // receiver.
    QObject::connect(m_server.get(), qOverload<PhotoshopFilterServer*>(&HostLinkServer::createdNewServer),
                     [this](PhotoshopFilterServer* server) { filters.push_back(server); });
    QObject::connect(m_server.get(), qOverload<PhotoshopFileServer*>(&HostLinkServer::createdNewServer),
                     [this](PhotoshopFileServer* server) { files.push_back(server); });
    m_server->startServer();
    // Listening once a ping gets through; the handshake closes it.
    waitUntil(
        [] {
            // Each attempt uses a new connection, as the first ones may be refused while the
            // server is still starting.
            HostilePeer probe;
            if (!probe.connectTo("127.0.0.1", ksbBridgePort(), 1000))
                return false;
            // The bytes are id 0003, error code 00000000 and client type 0009, which is
            // KsbClient_ping.
            probe.send(QByteArray::fromHex("0003000000000009"));
            return probe.waitClosed();
        },
        20000);
}

SessionHost::~SessionHost()
{
    shutdown();
}

void SessionHost::shutdown()
{
    // A test may shut down early; the destructor's call then returns here.
    if (m_down)
        return;
    m_down = true;
    m_server->shutdownServer();
    // Announcements still queued refer to connections that are gone.
    QCoreApplication::removePostedEvents(m_server.get());
}

bool SessionHost::pumpUntil(const std::function<bool()>& condition, int limitMs)
{
    // Events are handled while waiting. A plain sleep would block the announcements that the
    // condition often waits for.
    return QTest::qWaitFor(condition, limitMs);
}

PhotoshopFilterServer* SessionHost::filterSession(FakePlugin& plugin)
{
    // The size is taken before connecting, so a session from an earlier plug-in is not mistaken
    // for the new one. A failed connection or a time-out gives null.
    const size_t before = filters.size();
    if (!plugin.connect(1) || !pumpUntil([&] { return filters.size() > before; }))
        return nullptr;
    return filters.back();
}

PhotoshopFileServer* SessionHost::fileSession(FakePlugin& plugin)
{
    const size_t before = files.size();
    // Client type 2 brings a file session, where type 1 brings a filter session, so the wait
    // watches the other list.
    if (!plugin.connect(2) || !pumpUntil([&] { return files.size() > before; }))
        return nullptr;
    return files.back();
}
