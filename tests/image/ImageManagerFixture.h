#pragma once

// A manager over the program's open paths (ImageStackTest's files, presets
// and settings store), with every box answered from a script, a fake
// filter-plug-in bridge and a fake filter raster registered by the bridge
// raster's class name.

#include "ImageStackFixture.h"
#include "raster/RasterTestStages.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"
#include "formats/metadata/KsXmpFiles.h"
#include "image/document/KsPhotoshopSession.h"
#include "image/manager/KsImageManager.h"
#include "raster/KsRasterFactory.h"
#include "widgets/KsMessageBox.h"
#include "widgets/WidgetTestApp.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

// What a fake session was told and did; shared with the session, so that
// a session ended late still has somewhere to write.
struct SessionLog
{
    int sends = 0;
    int cancels = 0;
    bool ended = false;
    int progressAtSend = -1;
    KsStatus* statusAtSend = nullptr;
};

// How the next fake filter session describes its image and behaves.
struct SessionSpec
{
    QString path;
    bool valid = true;
    int width = 96;
    int height = 64;
    bool actionSettings = false;
    // Thrown by send: 0 none, 1 KsEx, 2 another exception.
    int sendFailure = 0;
};

// A status that records what it was shown; cancel() makes it cancelled
// from the n-th progress report on.
class RecordingStatus : public KsStatus
{
public:
    void begin(int min, int max, bool canCancel) override
    {
        KsStatus::begin(min, max, canCancel);
        ++begins;
        cancelAtReport(m_cancelAt);
    }
    void setRange(int, int) override {}
    void showMessage(const QString& message) override { messages << message; }
    void showProgress(int value, const QString&) override
    {
        values << value;
        if (m_cancelAt >= 0 && values.size() >= m_cancelAt)
            setCancelled(true);
    }
    void end() override { ends.fetch_add(1); }
    void cancelAtReport(int n)
    {
        m_cancelAt = n;
        if (n == 0)
            setCancelled(true);
    }

    QList<int> values;
    QStringList messages;
    int begins = 0;
    // Read by a tile that waits for the run to end.
    std::atomic<int> ends{0};

private:
    int m_cancelAt = -1;
};

class FakeFilterSession : public KsPhotoshopSession
{
public:
    FakeFilterSession(const SessionSpec& spec, std::shared_ptr<SessionLog> log, bool fileSession)
        : m_spec(spec), m_log(std::move(log)), m_fileSession(fileSession)
    {
    }
    ~FakeFilterSession() override { m_log->ended = true; }

    void send(KsStatus* status) override
    {
        RecordingStatus* recording = dynamic_cast<RecordingStatus*>(status);
        m_log->progressAtSend = recording && !recording->values.isEmpty() ? recording->values.last() : -1;
        m_log->statusAtSend = status;
        if (m_spec.sendFailure == 1)
            throw KsEx("Cannot save to Photoshop: No longer <connected>");
        if (m_spec.sendFailure == 2)
            throw std::runtime_error("socket");
        ++m_log->sends;
    }
    QString imagePath() const override { return m_fileSession ? QString() : m_spec.path; }
    bool isValid() const override { return !m_fileSession && m_spec.valid; }
    int imageWidth() const override { return m_spec.width; }
    int imageHeight() const override { return m_spec.height; }
    void cancelImage() override { ++m_log->cancels; }
    bool readActionSettings() override { return m_spec.actionSettings; }

private:
    SessionSpec m_spec;
    std::shared_ptr<SessionLog> m_log;
    bool m_fileSession;
};

// Stands in for the bridge's filter raster: the synthetic test source,
// sized by the manager.
class FakeFilterRasterFactory : public KsRasterFactory
{
public:
    QString className() const override { return QStringLiteral("KsPSFilterRaster"); }
    KsRaster* create(KsImageCore* image, KsReadLocker& lock) const override { return new TestSource(image, lock, 1, 1); }
};

// One scripted answer to a question box.
struct Answer
{
    enum Button { Save, Discard, Cancel };
    Button button;
    bool applyToAll = false;
};

// A box the test saw: the part of the window title after the application
// name, the message, and whether "Apply to all" was offered.
struct SeenBox
{
    QString title;
    QString message;
    bool applyToAll = false;
};

class ImageManagerFixture : public ImageStackTest
{
protected:
    static void SetUpTestSuite()
    {
        widgetTestApp();
        static FakeFilterRasterFactory factory;
        if (!KsRasterFactory::find(factory.className()))
            KsRasterFactory::registerFactory(&factory);
    }

    void SetUp() override
    {
        ImageStackTest::SetUp();
        // A settings file that cannot be written is tried again at once:
        // the tests look at what a failed save leaves, not at its pauses.
        ksSetXmpSavePause([](int) {});
        manager = std::make_unique<KsImageManager>();
        KsPhotoshopSession::setFilterJobMaker([this](KsImage* image, PhotoshopFilterServer* server) {
            serverSeen = server;
            if (beforeSession)
                beforeSession(image);
            return new FakeFilterSession(nextSession, log, false);
        });
    }

    void TearDown() override
    {
        KsPhotoshopSession::setFilterJobMaker(nullptr);
        manager.reset();
        QCoreApplication::sendPostedEvents();
        ksSetXmpSavePause(nullptr);
        ImageStackTest::TearDown();
    }

    // Opens the next fake session's image.
    bool openFilterImage(const SessionSpec& spec, KsStatus* status = nullptr)
    {
        nextSession = spec;
        return manager->openFromPhotoshop(server(), status);
    }

    // A session for an image of the file-format plug-in.
    KsPhotoshopSession* fileSession(int sendFailure = 0)
    {
        SessionSpec spec;
        spec.sendFailure = sendFailure;
        return new FakeFilterSession(spec, log, true);
    }

    // Drops the test's handle once it is the last one (a pool thread lets
    // go of a prefetched image just after its request ends), so the image
    // goes now, on this thread.
    static void release(KsImageRef& image)
    {
        for (int i = 0; i < 10000 && image->currentRefCount() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(image->currentRefCount(), 1);
        image = KsImageRef();
        QCoreApplication::sendPostedEvents();
    }

    // An opaque server handle, only passed on.
    PhotoshopFilterServer* server() { return reinterpret_cast<PhotoshopFilterServer*>(&serverTag); }

    // A JPEG of the name in the temporary folder, opened (mode 0 or 1) and
    // marked modified or not.
    KsImageRef openJpeg(const QString& name, bool modified, int mode = 0)
    {
        const QString path = jpegNamed(name);
        manager->openImage(KsImageProxy::forPath(path, mode), nullptr);
        KsImageRef image = manager->activeImage();
        EXPECT_TRUE(image) << name.toStdString();
        if (image)
            image->setModified(modified);
        return image;
    }

    QString jpegNamed(const QString& name)
    {
        const QString path = QFileInfo(jpegFile()).absolutePath() + QLatin1Char('/') + name;
        if (!QFile::exists(path)) {
            EXPECT_TRUE(QFile::copy(jpegFile(), path));
        }
        return path;
    }

    // Answers question boxes from the script in order; any other box is
    // acknowledged. Every box is recorded.
    ModalAnswerScope boxes{[this](QDialog* dialog) {
        auto* box = qobject_cast<KsMessageBox*>(dialog);
        if (!box)
            return int(KsDialog::Cancel);
        SeenBox seenBox;
        seenBox.title = box->windowTitle().section(QStringLiteral(":  "), 1);
        if (seenBox.title.isEmpty())
            seenBox.title = box->windowTitle().section(QStringLiteral(" - "), -1);
        seenBox.message = box->message();
        seenBox.applyToAll = !box->applyToAllBox()->isHidden();
        seen << seenBox;
        if (box->yesButton()->isHidden() || box->yesButton()->text() != QLatin1String("Save"))
            return 0;
        if (script.isEmpty()) {
            ADD_FAILURE() << "unexpected question: " << seenBox.message.toStdString();
            return int(KsDialog::Cancel);
        }
        const Answer answer = script.takeFirst();
        box->applyToAllBox()->setChecked(answer.applyToAll);
        QPushButton* button = answer.button == Answer::Save      ? box->yesButton()
                              : answer.button == Answer::Discard ? box->noButton()
                                                                 : box->cancelButton();
        button->click();
        return box->result();
    }};

    QList<Answer> script;
    QList<SeenBox> seen;
    SessionSpec nextSession;
    std::function<void(KsImage*)> beforeSession;
    std::shared_ptr<SessionLog> log = std::make_shared<SessionLog>();
    PhotoshopFilterServer* serverSeen = nullptr;
    char serverTag = 0;
    std::unique_ptr<KsImageManager> manager;
};
