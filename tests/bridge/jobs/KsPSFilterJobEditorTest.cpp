// The filter plug-in's session through the editor, the real job over a
// fake plug-in: the cases that the editor's own tests run with a fake
// session.

#include "FakePlugin.h"
#include "HostilePeer.h"

#include "editor/EditorModuleFixture.h"

#include "bridge/jobs/KsPSFilterJob.h"
#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/server/HostLinkServer.h"
#include "core/KsMessageLog.h"
#include "widgets/KsStatusDlg.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

class KsPSFilterJobEditorTest : public EditorModuleFixture
{
protected:
    void SetUp() override
    {
        EditorModuleFixture::SetUp();
        KsEditorModule::setLastFilterRunWithoutGui(false);
        host = std::make_unique<SessionHost>();
    }
    void TearDown() override
    {
        EditorModuleFixture::TearDown();
        host.reset();
    }

    // The plug-in's session as the program hands it to the editor.
    KsPSFilterJob* job()
    {
        PhotoshopFilterServer* server = host->filterSession(plugin);
        EXPECT_TRUE(server);
        if (!server)
            return nullptr;
        server->setProcessor(nullptr);
        return new KsPSFilterJob(server);
    }
    // The ids the plug-in received after the description and the profile.
    std::vector<int> later()
    {
        std::vector<int> ids = plugin.receivedIds();
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [](int id) { return id == KsbTID_GetPsImageInfo || id == KsbTID_GetIccProfile; }),
                  ids.end());
        return ids;
    }

    std::unique_ptr<SessionHost> host;
    FakePlugin plugin;
};

} // namespace

TEST_F(KsPSFilterJobEditorTest, AnEmptyDocumentIsRefusedWithCancelImage)
{
    plugin.info = fakeDocument(32, 24, 0);
    plugin.info.setImagePathname(QStringLiteral("/photos/empty.psd"));
    KsPSFilterJob* session = job();
    ASSERT_TRUE(session);
    expectBoxes = true;
    module->handlePSFilterRequest(session);
    processEvents();
    EXPECT_EQ(QStringList{QStringLiteral("<p>Image sent from Photoshop is empty or unsupported: empty.psd</p>")}, boxes);
    ASSERT_TRUE(plugin.waitFor(KsbTID_CancelImage));
    EXPECT_TRUE(plugin.waitClosed());
    EXPECT_EQ(std::vector<int>{KsbTID_CancelImage}, later()) << "and nothing after it";
    EXPECT_EQ(0, manager()->imageCount());
}

TEST_F(KsPSFilterJobEditorTest, ASilentRunIsLoweredAndSentBackWithoutAClick)
{
    plugin.info = fakeDocument(32, 24, 1);
    plugin.info.setShowGui(false);
    plugin.info.setImagePathname(QString());
    KsPSFilterJob* session = job();
    ASSERT_TRUE(session);
    module->handlePSFilterRequest(session);
    EXPECT_TRUE(ksPhotoshopSilent) << "set before the open's progress";
    EXPECT_EQ(QList<KsMainWindow::WindowRequest>{KsMainWindow::Lower}, requests);
    ASSERT_EQ(1, manager()->imageCount()) << "done is queued";
    EXPECT_EQ(QStringLiteral("Untitled.Photoshop"), manager()->activeImage()->metadataRecord().output.fileName);
    EXPECT_TRUE(plugin.waitFor(KsbTID_RunCommand));
    EXPECT_TRUE(host->pumpUntil([&] {
        processEvents();
        return manager()->imageCount() == 0;
    }));
    ASSERT_TRUE(plugin.waitFor(KsbTID_DoneWithImage));
    EXPECT_FALSE(ksPhotoshopSilent) << "cleared with the job";
    EXPECT_EQ(1, plugin.count(KsbTID_RunCommand)) << "stopBouncing once";
    EXPECT_EQ(3, plugin.count(KsbTID_PutImagePixels)) << "one block of three planes";
    EXPECT_EQ(0, plugin.count(KsbTID_PutControlSettings));
    EXPECT_EQ(0, plugin.count(KsbTID_CancelImage));
}

TEST_F(KsPSFilterJobEditorTest, ASendToAPlugInThatIsGoneIsNotADelivery)
{
    plugin.info = fakeDocument(32, 24, 1);
    KsPSFilterJob* session = job();
    ASSERT_TRUE(session);
    module->handlePSFilterRequest(session);
    processEvents();
    const KsImageRef image = manager()->activeImage();
    ASSERT_TRUE(image);
    plugin.close();
    EXPECT_TRUE(host->pumpUntil([&] {
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(4, 4);
        (void)session->fetchPixels(0, KsRect(0, 0, 4, 4), out);
        return !session->isConnected();
    }));
    expectBoxes = true;
    invoke("imageDone");
    processEvents();
    EXPECT_TRUE(boxes.filter(QStringLiteral("Cannot save to Photoshop: No longer connected")).size() == 1)
        << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(0, plugin.count(KsbTID_PutImagePixels));
}

// A connection that fails before its plug-in has described an image is no
// session the user began: it goes to the message log with the plug-in's
// port, and no box, window change or image follows. A document without
// a path that cannot be opened is logged the same way.
TEST_F(KsPSFilterJobEditorTest, FailedConnectionsGoToTheLogWithoutABox)
{
    struct Case
    {
        const char* what;
        QByteArray answer; // sent after the description request
        bool closes;
    } cases[] = {
        {"closed after its handshake", QByteArray(), true},
        {"garbage for the description", QByteArray::fromHex("0001000000000000000461626300"), false},
    };
    for (const Case& c : cases) {
        KsMessageLog::clear();
        requests.clear();
        const size_t before = host->filters.size();
        HostilePeer peer;
        ASSERT_TRUE(peer.connectTo("127.0.0.1", ksbBridgePort()));
        ASSERT_TRUE(peer.send(QByteArray::fromHex("00030000000000 01")));
        // The request comes once the GUI thread has made the session.
        ASSERT_TRUE(host->pumpUntil([&] { return peer.read(6, 5).size() == 6; })) << c.what;
        if (c.closes)
            peer.close();
        else
            ASSERT_TRUE(peer.send(c.answer)) << c.what;
        ASSERT_TRUE(host->pumpUntil([&] { return host->filters.size() > before; })) << c.what;
        PhotoshopFilterServer* server = host->filters.back();
        const int port = server->peerPort();
        EXPECT_NE(0, port) << c.what;
        module->handlePSFilterRequest(new KsPSFilterJob(server));
        processEvents();
        EXPECT_TRUE(boxes.isEmpty()) << c.what;
        EXPECT_TRUE(requests.isEmpty()) << c.what << ": the window stays as it is";
        EXPECT_EQ(0, manager()->imageCount()) << c.what;
        const QString log = KsMessageLog::toHtml();
        EXPECT_TRUE(log.contains(QStringLiteral("from port %1 ended before its image came").arg(port)))
            << c.what << ": " << log.toStdString();
    }
    // Described, but empty and without a file to name.
    KsMessageLog::clear();
    plugin.info = fakeDocument(32, 24, 0);
    plugin.info.setImagePathname(QString());
    KsPSFilterJob* session = job();
    ASSERT_TRUE(session);
    const int port = session->peerPort();
    module->handlePSFilterRequest(session);
    processEvents();
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_TRUE(plugin.waitFor(KsbTID_CancelImage));
    const QString log = KsMessageLog::toHtml();
    EXPECT_TRUE(log.contains(QStringLiteral("empty or unsupported")) && log.contains(QStringLiteral("port %1").arg(port)))
        << log.toStdString();
}

// Done for a plug-in that stops reading once the send-back's first block
// has come: while the blocks wait, the window goes on handling its
// events; once the answer limit has passed the editor shows the failure
// and keeps the image open with its edits.
TEST_F(KsPSFilterJobEditorTest, DoneForAPlugInThatNeverReadsKeepsTheWindowResponsive)
{
    plugin.info = fakeDocument(2048, 2048, 1);
    const auto gate = std::make_shared<ReadGate>();
    plugin.handler = ReadGate::stopAt(gate, KsbTID_PutImagePixels);
    KsPSFilterJob* session = job();
    ASSERT_TRUE(session);
    module->handlePSFilterRequest(session);
    processEvents();
    ASSERT_EQ(1, manager()->imageCount());
    expectBoxes = true;
    // The stall counts from the plug-in's stop: the render before it is
    // the program's own work.
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (!gate->reached())
            return;
        if (last >= 0)
            longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(5);
    invoke("imageDone");
    tick.stop();
    gate->open();
    std::cout << "longest stall of the GUI thread during the send: " << longest << " ms\n";
    EXPECT_TRUE(gate->reached());
    EXPECT_GE(last, 0) << "events were handled while the plug-in did not read";
    EXPECT_LT(longest, 100);
    EXPECT_EQ(1, boxes.filter(QStringLiteral("Save to Photoshop failed: Error while sending pixel data")).size())
        << boxes.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(1, manager()->imageCount()) << "the image stays open";
    EXPECT_TRUE(manager()->activeImage()->isModified());
    EXPECT_EQ(0, plugin.count(KsbTID_DoneWithImage));
}
