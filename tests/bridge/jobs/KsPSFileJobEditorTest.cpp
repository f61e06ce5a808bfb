// The format plug-in's session through the editor, the real job over a
// fake plug-in: the file cases that the editor's own tests run with a
// fake session.

#include "FakePlugin.h"

#include "editor/EditorModuleFixture.h"

#include "app/KsPsPluginSettings.h"
#include "bridge/jobs/KsPSFileJob.h"
#include "bridge/protocol/KsbTID.h"
#include "bridge/server/HostLinkServer.h"
#include "bridge/server/PhotoshopFileServer.h"
#include "bridge/protocol/KsbByteBlock.h"

#include <QFile>

#include <algorithm>
#include <memory>

namespace {

class KsPSFileJobEditorTest : public EditorModuleFixture
{
protected:
    void SetUp() override
    {
        EditorModuleFixture::SetUp();
        // Set to true on purpose, so that the later check for false proves that opening a file
        // session resets it.
        KsEditorModule::setLastFilterRunWithoutGui(true);
        setPsFilePluginSizeFactor(0);
        setPsFilePluginBitDepth(16);
        host = std::make_unique<SessionHost>();
    }
    void TearDown() override
    {
        EditorModuleFixture::TearDown();
        host.reset();
    }

    // The plug-in's session for the file, as the program hands it to the
    // editor.
    KsPSFileJob* job(const QString& file)
    {
        // The description starts afresh and is complete before fileSession connects the plug-in.
        // An empty path is allowed, and one test relies on it.
        plugin.info = ksb::PsImageInfo();
        plugin.info.setImagePathname(file);
        plugin.info.setPlanes(3);
        plugin.info.setBitsPerChannel(16);
        server = host->fileSession(plugin);
        EXPECT_TRUE(server);
        if (!server)
            return nullptr;
        server->setProcessor(nullptr);
        // The job takes over the server. The fixture keeps only a plain pointer, which must not be
        // used once the job has ended.
        return new KsPSFileJob(server);
    }
    // The ids the plug-in received after the description.
    std::vector<int> later()
    {
        std::vector<int> ids = plugin.receivedIds();
        // Every description request is dropped, wherever it stands in the list. std::remove only
        // moves the kept ids forward, and erase then cuts off the tail.
        ids.erase(std::remove(ids.begin(), ids.end(), int(KsbTID_GetPsImageInfo)), ids.end());
        return ids;
    }

    std::unique_ptr<SessionHost> host;
    FakePlugin plugin;
    PhotoshopFileServer* server = nullptr;
};

} // namespace

TEST_F(KsPSFileJobEditorTest, AFileRunOpensTheFileAndGoesBackOnDone)
{
    KsPSFileJob* session = job(jpegFile(QStringLiteral("ps_file.jpg")));
    ASSERT_TRUE(session);
    module->handlePSFileRequest(session);
    processEvents();
    {
        // The reference lives only in this block. Held any longer, it could keep the image, and
        // with it the session, alive after Done, and the wait for the session's end would fail.
        const KsImageRef image = manager()->activeImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->fileJob(), session);
        EXPECT_EQ(1, image->photoshopMode());
        image->setModified(false);
    }
    EXPECT_FALSE(KsEditorModule::lastFilterRunWithoutGui()) << "the editor resets it";
    ASSERT_TRUE(plugin.waitFor(KsbTID_RunCommand));
    invoke("imageDone");
    EXPECT_TRUE(host->pumpUntil([&] {
        processEvents();
        return manager()->imageCount() == 0;
    }));
    // The first DoneWithImage belongs to the send-back and comes ahead of the pixels. The second
    // is sent when the job ends, so waiting for two shows that the session was closed as well.
    ASSERT_TRUE(plugin.waitFor(KsbTID_DoneWithImage, 2));
    EXPECT_EQ(1, plugin.count(KsbTID_RunCommand)) << "stopBouncing once";
    EXPECT_EQ(1, plugin.count(KsbTID_PutPsImageInfo));
    EXPECT_EQ(3, plugin.count(KsbTID_PutImagePixels)) << "one block of three planes";
    EXPECT_EQ(1, plugin.count(KsbTID_PutIccProfile));
    EXPECT_EQ(1, plugin.count(KsbTID_PutXmpData));
    EXPECT_EQ(0, plugin.count(KsbTID_CancelImage));
}

TEST_F(KsPSFileJobEditorTest, NoPathOrAFailedOpenCancelsWithoutAnImage)
{
    {
        // First case: the session is sound but names no file, so the editor reports it in a box
        // and the job ends with a cancel as its only message.
        KsPSFileJob* session = job(QString());
        ASSERT_TRUE(session);
        expectBoxes = true;
        module->handlePSFileRequest(session);
        processEvents();
        EXPECT_EQ(QStringList{QStringLiteral("<p>Unable to retrieve file name from Photoshop</p>")}, boxes);
        ASSERT_TRUE(plugin.waitFor(KsbTID_CancelImage));
        EXPECT_EQ(std::vector<int>{KsbTID_CancelImage}, later());
        EXPECT_EQ(0, manager()->imageCount());
        plugin.close();
    }
    // Second case, with a plug-in of its own, because the first one's list of received ids already
    // holds a cancel that would satisfy the wait below.
    FakePlugin second;
    QFile broken(path(QStringLiteral("ps_broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file exists and can be read, but its content is no JPEG. The failure therefore comes
    // from opening the image and not from a missing path.
    broken.write("not a jpeg");
    broken.close();
    second.info.setImagePathname(broken.fileName());
    PhotoshopFileServer* other = host->fileSession(second);
    ASSERT_TRUE(other);
    other->setProcessor(nullptr);
    boxes.clear();
    module->handlePSFileRequest(new KsPSFileJob(other));
    processEvents();
    EXPECT_EQ(0, manager()->imageCount());
    ASSERT_TRUE(second.waitFor(KsbTID_CancelImage));
    // No command goes out for an image that never opened; in the successful run exactly one does.
    EXPECT_EQ(0, second.count(KsbTID_RunCommand));
}

TEST_F(KsPSFileJobEditorTest, ASendToAPlugInThatIsGoneKeepsTheImageOpen)
{
    KsPSFileJob* session = job(jpegFile(QStringLiteral("ps_gone.jpg")));
    ASSERT_TRUE(session);
    module->handlePSFileRequest(session);
    processEvents();
    const KsImageRef image = manager()->activeImage();
    ASSERT_TRUE(image);
    image->setModified(false);
    plugin.close();
    // Closing the plug-in's end does not make the job invalid by itself. Requests are repeated
    // until one meets the lost connection; their answers are of no interest.
    EXPECT_TRUE(host->pumpUntil([&] {
        ksb::SvControlSettings none;
        (void)server->getControlSettings(none);
        return !session->isValid();
    }));
    expectBoxes = true;
    invoke("imageDone");
    processEvents();
    // The list is filtered by part of the text, so the box may carry more around it, but the
    // message must appear exactly once.
    EXPECT_EQ(1, boxes.filter(QStringLiteral("Save to Photoshop failed: Cannot save to Photoshop: No longer connected")).size())
        << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(0, plugin.count(KsbTID_PutImagePixels));
}
