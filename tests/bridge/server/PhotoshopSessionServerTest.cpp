/*
 * Tests the Photoshop file and filter sessions that a host link server creates when a plug-in
 * connects, with a scripted FakePlugin or a bare peer at the far end. Announcements are handled
 * only while the host is pumped, which lets a test choose the moment a session begins. The return
 * codes tell the outcome: 0 for success, -1 once the session has ended, -3 for a pixel request
 * refused before sending, and 1 or the plug-in's own error code for a failed exchange. The list of
 * received ids shows what was really sent.
 */
#include "FakePlugin.h"
#include "ServerTestSupport.h"

#include "bridge/protocol/KsbByteBlock.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/protocol/KsbTran.h"
#include "bridge/protocol/TD_getimagepixels.h"
#include "bridge/server/HostLinkServer.h"
#include "bridge/server/KsBridgeTcpServerThread.h"

#include <QStringList>

#include <memory>

namespace {

// Debug lines written while the object lives.
class DebugCapture
{
public:
    DebugCapture()
    {
        // The handler is a plain function pointer and cannot capture the object, so it finds the
        // list through this static. Only one DebugCapture may live at a time. Lines go to the list
        // alone and are not passed on to the previous handler.
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard<std::mutex> lock(s_mutex);
            if (s_lines)
                s_lines->append(text);
        });
    }
    ~DebugCapture()
    {
        // The old handler returns first; a call already inside the lambda then either finishes
        // under the mutex or finds null, and does not write to the list once it is gone.
        qInstallMessageHandler(m_previous);
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines = nullptr;
    }
    int count(const QString& text)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return int(m_lines.filter(text).size());
    }

private:
    static std::mutex s_mutex;
    static QStringList* s_lines;
    QStringList m_lines;
    QtMessageHandler m_previous;
};

std::mutex DebugCapture::s_mutex;
QStringList* DebugCapture::s_lines = nullptr;

// Answers nothing at all.
bool silent(FakePlugin&, const KsbTranPtr&)
{
    // True tells the plug-in that the request is dealt with, so it sends no reply of its own.
    return true;
}

} // namespace

using PhotoshopSessionServerTest = BridgeServerTest;

TEST_F(PhotoshopSessionServerTest, AFailedDescriptionIsWhatEveryRequestReturns)
{
    SessionHost host;
    struct Case
    {
        const char* what;
        int infoError;
        bool answers;
        // The failure's value sticks: a description answered with error 5 makes every later call
        // return 5, and one never answered makes it 1.
        int expected;
    } cases[] = {{"error code 5", 5, true, 5}, {"no answer", 0, false, 1}};
    for (const Case& c : cases) {
        FakePlugin plugin;
        plugin.infoError = c.infoError;
        if (!c.answers)
            plugin.handler = silent;
        PhotoshopFileServer* file = host.fileSession(plugin);
        ASSERT_TRUE(file) << c.what;
        std::unique_ptr<PhotoshopFileServer> owned(file);
        EXPECT_FALSE(file->isConnected()) << c.what;
        ksb::SvControlSettings settings;
        ksb::PsImageInfo info;
        QString path;
        ksb::Pixmap pixmap(0, 1, 16, 4, 4, 0, 0);
        const int results[] = {file->sendProgress(1, 2), file->getControlSettings(settings),
                               file->putControlSettings(settings), file->hideWindow(), file->grabFocus(),
                               file->psImageInfo(info), file->imagePathname(path),
                               file->putIccProfile(ksb::SvICCprofile()), file->putPsImageInfo(info, true),
                               file->putImagePixels(1, 0, 0, 0, 4, 4, pixmap), file->cancelImage(false),
                               file->doneWithImage(false)};
        for (int result : results)
            EXPECT_EQ(c.expected, result) << c.what;
        EXPECT_EQ((std::vector<int>{KsbTID_GetPsImageInfo}), plugin.receivedIds()) << c.what << ": nothing more sent";
    }
}

TEST_F(PhotoshopSessionServerTest, AfterDoneEveryRequestReturnsMinusOneAndSendsNothing)
{
    SessionHost host;
    FakePlugin plugin;
    std::unique_ptr<PhotoshopFileServer> file(host.fileSession(plugin));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isConnected());
    EXPECT_EQ(0, file->sendProgress(1, 10));
    EXPECT_EQ(0, file->doneWithImage(false));
    EXPECT_TRUE(plugin.waitClosed()) << "done ends the connection";
    EXPECT_EQ(-1, file->sendProgress(2, 10));
    // The first doneWithImage() succeeds and ends the session; a second one is just another
    // refused call and does not reach the plug-in.
    EXPECT_EQ(-1, file->doneWithImage(false));
    EXPECT_EQ((std::vector<int>{KsbTID_GetPsImageInfo, KsbTID_ProgressUpdate, KsbTID_DoneWithImage}),
              plugin.receivedIds());
}

TEST_F(PhotoshopSessionServerTest, PixelRequestsOutsideTheDescriptionAreRefusedUnsent)
{
    SessionHost host;
    FakePlugin plugin;
    plugin.info = fakeDocument(64, 48, 2, 16, 10, 20);
    std::unique_ptr<PhotoshopFilterServer> filter(host.filterSession(plugin));
    ASSERT_TRUE(filter);
    // Level 0 runs from (10, 20) to (10 + 64, 20 + 48) = (74, 68), right and bottom exclusive, and
    // level 1 has half of each value. So right 75 is one too far, and at level 1 bottom 35 is one
    // past 34. Two levels make level 2 the first invalid one, and channels count from 1.
    struct Case
    {
        const char* what;
        int channel, level, left, top, right, bottom;
    } refused[] = {{"channel 0", 0, 0, 10, 20, 20, 30},         {"channel 4", 4, 0, 10, 20, 20, 30},
                   {"level count", 1, 2, 0, 0, 1, 1},            {"one beyond the right", 1, 0, 10, 20, 75, 30},
                   {"one beyond the bottom", 1, 1, 5, 10, 10, 35}, {"one before the left", 2, 0, 9, 20, 20, 30}};
    for (const Case& c : refused) {
        ksb::Pixmap pixmap(0, 1, 16, 1, 1, 0, 0);
        EXPECT_EQ(-3, filter->getImagePixels(c.channel, c.level, c.left, c.top, c.right, c.bottom, pixmap)) << c.what;
    }
    ksb::Pixmap out(0, 1, 16, 8, 8, 0, 0);
    EXPECT_EQ(-3, filter->putImagePixels(1, 1, 5, 10, 9, 14, out)) << "level 1 is not sent back";
    EXPECT_EQ(-3, filter->putImagePixels(1, 0, 0, 0, 4, 4, out)) << "outside level 0";
    ksb::Pixmap mask(0, 0, 8, 1, 1, 0, 0);
    EXPECT_EQ(-3, filter->getMaskPixels(0, 0, 4, 4, mask));
    // Only what the session asked as it began.
    EXPECT_EQ((std::vector<int>{KsbTID_GetPsImageInfo, KsbTID_GetIccProfile, KsbTID_GetControlSettings}),
              plugin.receivedIds());

    ksb::Pixmap pixmap(0, 1, 16, 1, 1, 0, 0);
    EXPECT_EQ(0, filter->getImagePixels(2, 0, 10, 20, 74, 68, pixmap)) << "the whole level";
    // The 1 x 1 pixmap passed in comes back with the width asked for, 74 - 10 = 64, and with the
    // requested channel as its type.
    EXPECT_EQ(64u, pixmap.width());
    EXPECT_EQ(2, pixmap.channelType());
    EXPECT_EQ(-3, filter->putImagePixels(1, 1, 5, 10, 9, 14, out));

    FakePlugin file;
    std::unique_ptr<PhotoshopFileServer> fileServer(host.fileSession(file));
    ASSERT_TRUE(fileServer);
    EXPECT_EQ(-3, fileServer->putImagePixels(1, 1, 0, 0, 4, 4, out));
    EXPECT_EQ(-3, fileServer->putImagePixels(0, 0, 0, 0, 4, 4, out));
}

TEST_F(PhotoshopSessionServerTest, APlugInThatClosesDuringAPixelRequestEndsTheSession)
{
    SessionHost host;
    FakePlugin plugin;
    std::unique_ptr<PhotoshopFilterServer> filter(host.filterSession(plugin));
    ASSERT_TRUE(filter);
    plugin.handler = [](FakePlugin& self, const KsbTranPtr& request) {
        if (request.transaction()->tid() != KsbTID_GetImagePixels)
            return false;
        // Half an answer, then the plug-in is gone.
        self.replyBytes(QByteArray::fromHex("000c00000000"));
        return true;
    };
    ksb::Pixmap pixmap(0, 1, 16, 1, 1, 0, 0);
    // getImagePixels() blocks the test's thread, so the close comes from another one, and only
    // after the request has arrived.
    std::thread closer([&] {
        EXPECT_TRUE(plugin.waitFor(KsbTID_GetImagePixels));
        plugin.close();
    });
    EXPECT_EQ(1, filter->getImagePixels(1, 0, 0, 0, 8, 8, pixmap));
    closer.join();
    // The interrupted call itself reports 1; the session's end may be noticed a little later, so
    // the status is polled before later calls are expected to give -1.
    EXPECT_TRUE(waitFor([&] { return filter->status() == -1; }));
    EXPECT_FALSE(filter->isConnected());
    EXPECT_EQ(-1, filter->getImagePixels(1, 0, 0, 0, 8, 8, pixmap));
    EXPECT_EQ(-1, filter->cancelImage(false));
}

TEST_F(PhotoshopSessionServerTest, EachPhotoshopClientGetsItsOwnSessionAndTheOthersAreClosed)
{
    DebugCapture debug;
    SessionHost host;
    const int types[] = {1, 2, 3, 9};
    const int clients = 64;
    std::vector<std::unique_ptr<FakePlugin>> plugins;
    for (int i = 0; i < clients; ++i)
        plugins.push_back(std::make_unique<FakePlugin>());
    std::vector<std::thread> connecting;
    for (int i = 0; i < clients; ++i)
        connecting.emplace_back([&, i] { EXPECT_TRUE(plugins[size_t(i)]->connect(types[i % 4])); });
    for (std::thread& thread : connecting)
        thread.join();
    EXPECT_TRUE(host.pumpUntil([&] { return host.filters.size() == 16 && host.files.size() == 16; }))
        << host.filters.size() << " " << host.files.size();
    for (int i = 0; i < clients; ++i) {
        const int type = types[i % 4];
        // A type-3 client is closed when its announcement is handled, which
        // may come after the last session's.
        if (type == 3 || type == 9) {
            // waitClosed(1) keeps each try short so that the host is pumped again in between,
            // which a type-3 client needs in order to be closed.
            EXPECT_TRUE(host.pumpUntil([&] { return plugins[size_t(i)]->waitClosed(1); }))
                << "client " << i << " of type " << type;
        }
    }
    // 16 and not 32: a type-3 client reaches createServer and is turned away there, whereas a
    // type-9 client is closed without being announced.
    EXPECT_TRUE(host.pumpUntil([&] { return debug.count("HostLinkServer::createServer received an invalid server.") == 16; }));
    for (PhotoshopFilterServer* filter : host.filters)
        EXPECT_TRUE(filter->isConnected());
    for (PhotoshopFileServer* file : host.files)
        EXPECT_TRUE(file->isConnected());
    // At most one description request per client means that no client was given two sessions.
    for (auto& plugin : plugins)
        EXPECT_LE(plugin->count(KsbTID_GetPsImageInfo), 1);
    for (auto& plugin : plugins)
        plugin->stop();
    // host.filters and host.files hold plain pointers; the test deletes the sessions itself, after
    // the shutdown has closed their connections.
    host.shutdown();
    for (PhotoshopFilterServer* filter : host.filters)
        delete filter;
    for (PhotoshopFileServer* file : host.files)
        delete file;
}

TEST_F(PhotoshopSessionServerTest, ATestClientIsClosedAtOnce)
{
    DebugCapture debug;
    SessionHost host;
    FakePlugin plugin;
    ASSERT_TRUE(plugin.connect(10));
    EXPECT_TRUE(host.pumpUntil([&] { return plugin.waitClosed(1); }));
    EXPECT_EQ(1, debug.count("HostLinkServer::createServer received an invalid server."));
    EXPECT_TRUE(host.filters.empty() && host.files.empty());
}

TEST_F(PhotoshopSessionServerTest, ShutdownWhileASessionHoldsItsConnection)
{
    SessionHost host;
    FakePlugin plugin;
    std::unique_ptr<PhotoshopFilterServer> filter(host.filterSession(plugin));
    ASSERT_TRUE(filter);
    ksb::Pixmap pixmap(0, 1, 16, 1, 1, 0, 0);
    EXPECT_EQ(0, filter->getImagePixels(1, 0, 0, 0, 4, 4, pixmap));
    host.shutdown();
    EXPECT_TRUE(plugin.waitClosed());
    EXPECT_FALSE(filter->isConnected());
    EXPECT_EQ(-1, filter->getImagePixels(1, 0, 0, 0, 4, 4, pixmap));
    EXPECT_EQ(-1, filter->doneWithImage(true));
    // The session is deleted last, so its destructor has to cope with a connection that the
    // shutdown already closed.
    filter.reset();
}

// The plug-in is gone and its connection's loop has ended before the
// session takes the connection over: the session ends it at once, and the
// shutdown's closing of every connection leaves the session alone.
TEST_F(PhotoshopSessionServerTest, APlugInGoneBeforeItsSessionBeginsEndsTheSession)
{
    SessionHost host;
    HostilePeer peer;
    ASSERT_TRUE(peer.connectTo("127.0.0.1", port()));
    ASSERT_TRUE(peer.send(clientTypeFrame(1)));
    KsBridgeTcpServerBase* registered = nullptr;
    ASSERT_TRUE(waitFor([&] { return (registered = host.server().currentServer()) != nullptr; }));
    auto* connection = dynamic_cast<KsBridgeTcpServerThread*>(registered);
    ASSERT_TRUE(connection);
    peer.close();
    // Nothing runs the announcement yet; the lost peer stops the loop.
    EXPECT_TRUE(waitFor([&] { return !connection->isConnected(); }));
    EXPECT_TRUE(waitFor([&] { return connection->isFinished(); }));
    // Only this pump runs the announcement, so the session is created on a connection whose thread
    // has already finished.
    ASSERT_TRUE(host.pumpUntil([&] { return host.filters.size() == 1; }));
    std::unique_ptr<PhotoshopFilterServer> filter(host.filters.back());
    EXPECT_FALSE(filter->isConnected());
    EXPECT_EQ(-1, filter->status());
    // From here on the pointer serves only as a key for the lookup; the connection may be deleted
    // by now, so it must not be followed.
    EXPECT_FALSE(host.server().isRegistered(registered));
    host.shutdown();
    ksb::Pixmap pixmap(0, 1, 16, 1, 1, 0, 0);
    EXPECT_EQ(-1, filter->getImagePixels(1, 0, 0, 0, 4, 4, pixmap));
    EXPECT_EQ(-1, filter->doneWithImage(false));
}

// A session that ends itself while the shutdown closes every connection:
// the connection is deleted once, by one of them.
TEST_F(PhotoshopSessionServerTest, ASessionEndingDuringShutdownDeletesItsConnectionOnce)
{
    // Which side gets to the connection first varies, so the race is run six times. Nothing counts
    // the deletions: a second one would show as a crash or a sanitizer report.
    for (int round = 0; round < 6; ++round) {
        SessionHost host;
        FakePlugin plugin;
        std::unique_ptr<PhotoshopFilterServer> filter(host.filterSession(plugin));
        ASSERT_TRUE(filter) << round;
        std::thread ender([&] { filter->doneWithImage(false); });
        host.shutdown();
        ender.join();
        EXPECT_FALSE(filter->isConnected());
        EXPECT_TRUE(plugin.waitClosed()) << round;
    }
}
