/*
 * Runs the editor module against fake Photoshop sessions and checks the life of a request from
 * opening to send, cancel or failure. A session is handed to the module as a raw pointer and
 * writes what happens to it into a shared log, which the test can still read after the session is
 * deleted. Window requests and message boxes are collected by the fixture and compared as well.
 * Much of the work is queued, so the tests run the event loop before they look at the outcome.
 */
#include "EditorModuleFixture.h"
#include "PhotoshopFakes.h"

#include "app/KsPsPluginSettings.h"

#include <memory>

namespace {

class KsEditorPhotoshopTest : public EditorModuleFixture
{
protected:
    static void SetUpTestSuite()
    {
        EditorModuleFixture::SetUpTestSuite();
        // Static, because the registry is given the address and the factory has to outlive the
        // tests that look it up.
        static FakeFilterRasterFactory factory;
        // The suite set-up can run again in one process, for example with repeated test runs, and
        // must not register the factory twice.
        if (!KsRasterFactory::find(factory.className()))
            KsRasterFactory::registerFactory(&factory);
    }
    void SetUp() override
    {
        EditorModuleFixture::SetUp();
        // The flag is static and outlives a test, so a filter session in one test would otherwise
        // change the mode of the next.
        KsEditorModule::setLastFilterRunWithoutGui(false);
    }

    // Returns a bare pointer that the caller passes on to the module. Without a file name the path
    // stays empty, which suits filter sessions.
    FakeSession* session(const std::shared_ptr<SessionLog>& log, const QString& file = QString())
    {
        auto* made = new FakeSession(log);
        made->path = file;
        return made;
    }

    // A file-plug-in image open for editing.
    KsImageRef openForPhotoshop(const QString& name, const std::shared_ptr<SessionLog>& log)
    {
        module->handlePSFileRequest(session(log, jpegFile(name)));
        processEvents();
        const KsImageRef image = manager()->activeImage();
        // EXPECT does not leave the helper, so a failed open reaches the null check below and
        // returns a null reference that the caller can assert on.
        EXPECT_TRUE(image && image->fileJob()) << name.toStdString();
        if (image)
            image->setModified(false);
        return image;
    }
};

} // namespace

TEST_F(KsEditorPhotoshopTest, AFileSessionOpensItsFileAndKeepsTheSessionUntilDone)
{
    auto log = std::make_shared<SessionLog>();
    // Starts from true so that the later check for false proves that the file session changed the
    // flag.
    KsEditorModule::setLastFilterRunWithoutGui(true);
    // With the browser in front, the check of the active module shows that the request itself
    // switched to the editor.
    window->selectModule(browser);
    KsImageRef image = openForPhotoshop(QStringLiteral("ps_file.jpg"), log);
    ASSERT_TRUE(image);
    EXPECT_EQ(1, image->photoshopMode());
    EXPECT_EQ(image.get(), log->image);
    EXPECT_EQ(module, window->activeModule());
    EXPECT_TRUE(requests.contains(KsMainWindow::Raise));
    EXPECT_EQ((QList<QStringList>{{QStringLiteral("stopBouncing")}}), log->commands) << "sent once";
    EXPECT_FALSE(KsEditorModule::lastFilterRunWithoutGui()) << "a file session resets it";
    EXPECT_FALSE(log->deleted);

    invoke("imageDone");
    EXPECT_EQ(1, log->sends);
    // The test's own reference keeps the image alive, and the session with it. It has to go before
    // the log can show the deletion.
    image = KsImageRef();
    processEvents();
    EXPECT_TRUE(log->deleted) << "the session ends with its image";
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_FALSE(module->allowsBrowserSwitch()) << "a Photoshop close keeps the editor";
}

// An empty path, a missing file, a folder: each is refused the same way.
TEST_F(KsEditorPhotoshopTest, AFileSessionWithoutAReadableFileIsCancelled)
{
    const QString missing = path(QStringLiteral("gone.jpg"));
    const QString folder = path(QStringLiteral("a_folder.jpg"));
    // The folder carries a .jpg name, so it cannot be refused by its extension alone.
    QDir().mkpath(folder);
    for (const QString& file : {QString(), missing, folder}) {
        // A new log and an empty box list for each path keep the expected counts at one per round.
        auto log = std::make_shared<SessionLog>();
        boxes.clear();
        expectBoxes = true;
        module->handlePSFileRequest(session(log, file));
        processEvents();
        EXPECT_EQ(QStringList{QStringLiteral("<p>Unable to retrieve file name from Photoshop</p>")}, boxes)
            << file.toStdString();
        EXPECT_EQ(1, log->cancelAndCloses);
        EXPECT_TRUE(log->lowered);
        EXPECT_TRUE(log->deleted);
        EXPECT_TRUE(log->commands.isEmpty());
        EXPECT_EQ(0, manager()->imageCount());
    }
}

// The open fails with its box while another image is active: the session
// goes to no image and is deleted, which cancels the request.
TEST_F(KsEditorPhotoshopTest, AFailedOpenAttachesTheSessionToNoOtherImage)
{
    const KsImageRef other = openSaved(jpegFile(QStringLiteral("other.jpg")));
    QFile broken(path(QStringLiteral("ps_broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file exists and can be read, so it passes the path check that the test above covers and
    // fails only when it is decoded.
    broken.write("not a jpeg");
    broken.close();
    auto log = std::make_shared<SessionLog>();
    expectBoxes = true;
    module->handlePSFileRequest(session(log, broken.fileName()));
    processEvents();
    EXPECT_EQ(1, boxes.size()) << "the manager's report";
    EXPECT_EQ(1, manager()->imageCount());
    EXPECT_EQ(nullptr, other->fileJob());
    EXPECT_TRUE(log->deleted);
    EXPECT_TRUE(log->commands.isEmpty());
}

TEST_F(KsEditorPhotoshopTest, AFilterSessionWithoutDialogGoesBackWithoutAClick)
{
    auto log = std::make_shared<SessionLog>();
    FakeSession* filter = session(log);
    filter->gui = false;
    filter->failCommand = true;
    module->handlePSFilterRequest(filter);
    EXPECT_EQ(QList<KsMainWindow::WindowRequest>{KsMainWindow::Lower}, requests);
    EXPECT_EQ(1, log->commands.size()) << "a failure to send is ignored";
    EXPECT_TRUE(KsEditorModule::lastFilterRunWithoutGui());
    // The image must still be there straight after the call. Only the event loop below delivers
    // the queued done, which sends and closes it.
    ASSERT_EQ(1, manager()->imageCount()) << "done is queued";
    processEvents(50);
    EXPECT_EQ(1, log->sends);
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_TRUE(log->deleted);
}

// Without image information a filter session repeats the last filter
// session's mode; after a file session it runs with its dialog.
TEST_F(KsEditorPhotoshopTest, AFilterSessionWithoutInformationRepeatsThePreviousMode)
{
    struct Step
    {
        const char* what;
        bool file;
        bool info;
        bool gui;
        KsMainWindow::WindowRequest expected;
    };
    // The first row stores "without dialog". The second has no information, so its own gui value
    // of true is not used and the stored mode gives Lower. The file session clears the stored
    // mode, and the last row, with the same input as the second, now gives Raise.
    const Step steps[] = {{"filter without dialog", false, true, false, KsMainWindow::Lower},
                          {"no information", false, false, true, KsMainWindow::Lower},
                          {"file session", true, true, true, KsMainWindow::Raise},
                          {"no information after a file", false, false, true, KsMainWindow::Raise}};
    for (const Step& step : steps) {
        auto log = std::make_shared<SessionLog>();
        requests.clear();
        if (step.file) {
            openForPhotoshop(QStringLiteral("between.jpg"), log);
        } else {
            FakeSession* filter = session(log);
            filter->info = step.info;
            filter->gui = step.gui;
            module->handlePSFilterRequest(filter);
            processEvents(20);
        }
        ASSERT_FALSE(requests.isEmpty()) << step.what;
        // Only the first request tells the mode; a session without dialog may already have
        // finished during the event loop and added others.
        EXPECT_EQ(step.expected, requests.first()) << step.what;
        // Sessions with a dialog leave their image open, and the next step has to start without
        // one.
        closeAllImages();
    }
}

TEST_F(KsEditorPhotoshopTest, ARefusedSendKeepsTheImageOpenWithItsEdits)
{
    auto log = std::make_shared<SessionLog>();
    FakeSession* filter = session(log);
    filter->refuseSend = true;
    module->handlePSFilterRequest(filter);
    processEvents();
    const KsImageRef image = manager()->activeImage();
    ASSERT_TRUE(image);
    expectBoxes = true;
    invoke("imageDone");
    EXPECT_EQ(1, boxes.size()) << "the manager's report";
    EXPECT_EQ(1, manager()->imageCount());
    EXPECT_TRUE(image->isModified());
    EXPECT_FALSE(log->deleted);
    // After a completed Photoshop close this is false; a refused send must not leave the module in
    // that state.
    EXPECT_TRUE(module->allowsBrowserSwitch());
}

TEST_F(KsEditorPhotoshopTest, TerminationPolicyAfterAPhotoshopClose)
{
    struct Case
    {
        int policy;
        bool minimised;
        QList<KsMainWindow::WindowRequest> expected;
    };
    // Policy 0 lowers the window and policy 1 minimises it, but a window that is already minimised
    // gets no request. An unknown policy such as 5 leaves the window alone.
    const Case cases[] = {{0, false, {KsMainWindow::Lower}},
                          {0, true, {}},
                          {1, false, {KsMainWindow::Minimize}},
                          {1, true, {}},
                          {5, false, {}}};
    for (const Case& c : cases) {
        setPsFilePluginTerminationPolicy(c.policy);
        auto log = std::make_shared<SessionLog>();
        ASSERT_TRUE(openForPhotoshop(QStringLiteral("policy.jpg"), log));
        window->setWindowState(c.minimised ? Qt::WindowMinimized : Qt::WindowNoState);
        // Opening the session has already asked for Raise. Clearing here leaves only the requests
        // made by the close.
        requests.clear();
        invoke("imageCancel");
        EXPECT_EQ(c.expected, requests) << c.policy << " " << c.minimised;
        processEvents(20);
        EXPECT_TRUE(log->deleted);
        EXPECT_EQ(0, log->sends) << "cancel sends nothing";
    }
    window->setWindowState(Qt::WindowNoState);

    // Policy 2 quits once the last image is closed.
    setPsFilePluginTerminationPolicy(2);
    QuitRecordingApp application;
    auto first = std::make_shared<SessionLog>();
    auto second = std::make_shared<SessionLog>();
    openForPhotoshop(QStringLiteral("quit_a.jpg"), first);
    openForPhotoshop(QStringLiteral("quit_b.jpg"), second);
    // Two sessions are open, so the first cancel brings the count from two to one and must not
    // quit; the second brings it to zero.
    invoke("imageCancel");
    processEvents();
    EXPECT_EQ(0, application.quits) << "one image is left";
    invoke("imageCancel");
    processEvents();
    EXPECT_EQ(1, application.quits);
}
