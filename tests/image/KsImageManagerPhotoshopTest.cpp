/*
 * Covers images that arrive from Photoshop through a filter session and their way back. A
 * SessionSpec describes the session, openFilterImage runs it through the manager, and log, seen
 * and signalLines then tell what reached the session, the user and the listeners. The sending
 * tests open an image first, clear what the opening recorded, and then check that beginSave and
 * finishSave come as a pair whether the send succeeds, fails or is cancelled. The last test has
 * one session fail while the box of another is still open.
 */
#include "ImageManagerFixture.h"

#include "core/KsMessageLog.h"
#include "core/KsReadLocker.h"
#include "params/KsPresetType.h"
#include "raster/KsLayer.h"
#include "widgets/KsSmallDialog.h"

#include <QSignalSpy>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

class KsImageManagerPhotoshop : public ImageManagerFixture
{
protected:
    // The manager's signals in order, as "name" or "name(null)".
    QStringList signalLines;
    // The connections belong to the current manager, so a test that replaces the manager has to
    // call this again.
    void recordSignals()
    {
        connect(&KsImageManager::imageActivated, [this](KsImageRef image) {
            signalLines << (image ? QStringLiteral("imageActivated") : QStringLiteral("imageActivated(null)"));
        });
        connect(&KsImageManager::imageOpened, [this](KsImageProxy) { signalLines << QStringLiteral("imageOpened"); });
        connect(&KsImageManager::imageThumbUpdated, [this](KsImageRef) { signalLines << QStringLiteral("imageThumbUpdated"); });
        connect(&KsImageManager::beginSave, [this] { signalLines << QStringLiteral("beginSave"); });
        connect(&KsImageManager::finishSave, [this] { signalLines << QStringLiteral("finishSave"); });
    }
    template <class Signal, class Slot>
    void connect(Signal signal, Slot slot)
    {
        // The manager is sender and context at once, so the slots go when it goes.
        QObject::connect(manager.get(), signal, manager.get(), slot);
    }
};

} // namespace

TEST_F(KsImageManagerPhotoshop, UnusableSessionIsCancelledAndOpensNothing)
{
    recordSignals();
    SessionSpec spec;
    spec.valid = false;
    spec.path = QStringLiteral("/ps/Shot <1>.tif");
    EXPECT_FALSE(openFilterImage(spec));
    EXPECT_EQ(log->cancels, 1);
    EXPECT_EQ(serverSeen, server());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, QStringLiteral("Error"));
    EXPECT_EQ(seen[0].message, QStringLiteral("<p>Image sent from Photoshop is empty or unsupported: Shot &lt;1&gt;.tif</p>"));
    EXPECT_EQ(manager->imageCount(), 0);
    EXPECT_FALSE(manager->activeImage());
    EXPECT_TRUE(signalLines.isEmpty());
    // Nothing keeps the image, so the session with the plug-in has ended.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(log->ended);
}

TEST_F(KsImageManagerPhotoshop, NameRecordAndProxyOfTheNewImage)
{
    const QString jpeg = QFileInfo(jpegFile()).absoluteFilePath();
    // A session without a path gets the name "Untitled.Photoshop". The record path has
    // "[Photoshop]" in front, while the proxy is found under the bare path. The format in brackets
    // comes from the reported file, so it is "JPEG" for the readable one and empty for the others.
    const struct
    {
        QString reported;
        QString name;
        QString recordPath;
        QString formatKey;
        QString proxyPath;
    } cases[] = {
        {QString(), "Untitled.Photoshop", "[Photoshop]Untitled.Photoshop", "Photoshop ()", "Untitled.Photoshop"},
        {jpeg, "photo.jpg", "[Photoshop]" + jpeg, "Photoshop (JPEG)", jpeg},
        // A file that cannot be read leaves the record without a format.
        {"/nowhere/gone.tif", "gone.tif", "[Photoshop]/nowhere/gone.tif", "Photoshop ()", "/nowhere/gone.tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A new manager for each row starts with no images and no listeners from the row before.
        manager = std::make_unique<KsImageManager>();
        signalLines.clear();
        recordSignals();
        // The listeners run while the new image is held for writing.
        QList<int> writersSeen;
        QObject::connect(manager.get(), &KsImageManager::imageOpened, manager.get(),
                         [&](KsImageProxy proxy) { writersSeen << proxy.image()->lock()->state().writers; });
        SessionSpec spec;
        spec.path = c.reported;
        spec.width = 300;
        spec.height = 200;
        ASSERT_TRUE(openFilterImage(spec));
        const KsImageRef image = manager->activeImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(writersSeen, QList<int>{1});
        EXPECT_EQ(image->lock()->state().writers, 0);
        EXPECT_EQ(manager->imageCount(), 1);
        EXPECT_EQ(image->photoshopMode(), 2);
        const KsOutputSettings& output = image->metadataRecord().output;
        EXPECT_EQ(output.fileName, c.name);
        EXPECT_EQ(output.path, c.recordPath);
        EXPECT_EQ(output.formatKey, c.formatKey);
        EXPECT_EQ(KsImageProxy::find(c.proxyPath, 2).image(), image);
        {
            // The raster is read under the image's lock; the inner scope gives the lock back
            // before the calls that follow.
            KsReadLocker locker(image->lock());
            KsRaster* base = image->baseLayer()->baseRaster();
            EXPECT_EQ(base->levelWidth(0), 300);
            EXPECT_EQ(base->levelHeight(0), 200);
            EXPECT_GT(base->levelCount(), 1);
        }
        EXPECT_TRUE(image->savedSettings());
        EXPECT_FALSE(image->thumbnail(160, KsColorProfile::adobeRGB(), false).isNull());
        EXPECT_EQ(signalLines, (QStringList{"imageActivated", "imageOpened", "imageThumbUpdated"}));
        EXPECT_TRUE(seen.isEmpty());
        EXPECT_TRUE(manager->closeImage(image, false, nullptr));
    }
}

TEST_F(KsImageManagerPhotoshop, OrientationIsUprightUnlessABetterSourceSetIt)
{
    // The rows put the limit at priority 2: a value set with 2 or 3 is kept, one set with 1 or 0
    // gives way to upright, which is 1. With nothing set the result is 1 as well.
    const struct
    {
        bool set;
        int value;
        int priority;
        int expected;
    } cases[] = {{false, 0, 0, 1}, {true, 6, 3, 6}, {true, 6, 2, 6}, {true, 6, 1, 1}, {true, 8, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value * 10 + c.priority);
        // The hook acts on the image before the manager settles the orientation. It refers to this
        // round's row, so each round installs its own.
        beforeSession = [&c](KsImage* image) {
            if (c.set)
                image->metadataRecord().tiff.Orientation.set(KsMeta_tiff::OrientationEnum(c.value), c.priority);
        };
        ASSERT_TRUE(openFilterImage(SessionSpec()));
        const KsImageRef image = manager->activeImage();
        const auto& orientation = image->metadataRecord().tiff.Orientation;
        EXPECT_TRUE(orientation.isSet());
        EXPECT_EQ(int(orientation.value), c.expected);
        manager->closeImage(image, false, nullptr);
    }
}

TEST_F(KsImageManagerPhotoshop, ActionSettingsOrTheDefaultPresetDecideTheModifiedFlag)
{
    addBuiltinPreset(ksNonRawPresetKind, "neutral", {});
    addBuiltinPreset(ksNonRawPresetKind, "Vivid", {"BlackAndWhite"});
    // In the first row Vivid is the default, yet its BlackAndWhite stage is missing: settings from
    // the action win over the preset. The other two rows differ in the preset alone, and the flag
    // is set just for the one that brings a stage.
    const struct
    {
        bool actionSettings;
        const char* defaultPreset;
        bool modified;
        bool blackAndWhite;
    } cases[] = {{true, "Vivid", true, false}, {false, "neutral", false, false}, {false, "Vivid", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultPreset);
        QSettings().setValue(QStringLiteral("preset_defaults/ps_filter"), QLatin1String(c.defaultPreset));
        SessionSpec spec;
        spec.actionSettings = c.actionSettings;
        ASSERT_TRUE(openFilterImage(spec));
        const KsImageRef image = manager->activeImage();
        EXPECT_EQ(image->isModified(), c.modified);
        EXPECT_EQ(stagesOn(image.get()).contains(QStringLiteral("BlackAndWhite")), c.blackAndWhite);
        manager->closeImage(image, false, nullptr);
    }
}

TEST_F(KsImageManagerPhotoshop, FailuresToCreateTheImageAreShown)
{
    // The text of a KsEx is shown with its HTML characters escaped; another exception gives
    // "Unspecified error", and its own text "x" is dropped. A width of 0 is refused with the size
    // in the message.
    const struct
    {
        const char* what;
        std::function<void(KsImage*)> before;
        int width;
        bool withMaker;
        QString message;
    } cases[] = {
        {"bridge error", [](KsImage*) { throw KsEx("bridge <down>"); }, 96, true,
         "<p>Unable to create image for Photoshop plug-in: bridge &lt;down&gt;</p>"},
        {"other exception", [](KsImage*) { throw std::logic_error("x"); }, 96, true,
         "<p>Unable to create image for Photoshop plug-in: Unspecified error</p>"},
        {"no size", nullptr, 0, true,
         "<p>Unable to create image for Photoshop plug-in: The image 'Untitled.Photoshop' sent from Photoshop has "
         "the size 0 x 64</p>"},
        {"no bridge", nullptr, 96, false,
         "<p>Unable to create image for Photoshop plug-in: KsPhotoshopSession::makeFilterJob: no bridge is installed "
         "for filter sessions</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        beforeSession = c.before;
        // Nothing in the loop installs a maker again, so the row without one has to stay last.
        if (!c.withMaker)
            KsPhotoshopSession::setFilterJobMaker(nullptr);
        SessionSpec spec;
        spec.width = c.width;
        EXPECT_FALSE(openFilterImage(spec));
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].title, QStringLiteral("Error"));
        EXPECT_EQ(seen[0].message, c.message);
        EXPECT_EQ(manager->imageCount(), 0);
        EXPECT_FALSE(manager->activeImage());
        EXPECT_FALSE(KsImageProxy::find(QStringLiteral("Untitled.Photoshop"), 2).image());
    }
}

TEST_F(KsImageManagerPhotoshop, SendShowsFullProgressBeforeTheSessionSends)
{
    recordSignals();
    ASSERT_TRUE(openFilterImage(SessionSpec()));
    KsImageRef image = manager->activeImage();
    const bool modified = image->isModified();
    signalLines.clear();
    RecordingStatus status;
    EXPECT_TRUE(manager->sendToPhotoshop(image, &status));
    EXPECT_EQ(log->sends, 1);
    // The session reads the progress at the moment it is asked to send, so 100 here proves that
    // rendering was reported as finished before and not after. The pointer check shows that it
    // gets the caller's own status.
    EXPECT_EQ(log->progressAtSend, 100);
    EXPECT_EQ(log->statusAtSend, &status);
    EXPECT_EQ(status.values.first(), 0);
    EXPECT_EQ(status.messages, QStringList{"Rendering..."});
    EXPECT_EQ(status.begins, 1);
    EXPECT_EQ(status.ends.load(), 1);
    EXPECT_EQ(signalLines, (QStringList{"beginSave", "finishSave"}));
    // Sending is not saving: the modified flag stays as it was.
    EXPECT_EQ(image->isModified(), modified);
    EXPECT_TRUE(seen.isEmpty());
    // Without a status the send goes the same way.
    EXPECT_TRUE(manager->sendToPhotoshop(image, nullptr));
    EXPECT_EQ(log->sends, 2);
    manager->closeImage(image, false, nullptr);
    release(image);
}

TEST_F(KsImageManagerPhotoshop, CancelledOrFailedSendsAreShownAndEndTheSave)
{
    // cancelAt is the report at which the status cancels, counted from 0, and -1 means no cancel.
    // sendFailure 1 makes the session throw a KsEx, 2 another exception. The row without an image
    // fails earlier, while the prefetch is being prepared.
    const struct
    {
        const char* what;
        int cancelAt;
        int sendFailure;
        bool withImage;
        QString title;
        QString message;
    } cases[] = {
        {"cancelled at once", 0, 0, true, "Information", "<p>Save to Photoshop cancelled</p>"},
        {"send throws KsEx", -1, 1, true, "Error",
         "<p>Save to Photoshop failed: Cannot save to Photoshop: No longer &lt;connected&gt;</p>"},
        {"send throws another exception", -1, 2, true, "Error", "<p>Save to Photoshop failed: Unspecified error</p>"},
        {"no image", -1, 0, false, "Error", "<p>Save to Photoshop failed: KsImagePrefetcher: no image to measure</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager = std::make_unique<KsImageManager>();
        signalLines.clear();
        recordSignals();
        SessionSpec spec;
        spec.sendFailure = c.sendFailure;
        ASSERT_TRUE(openFilterImage(spec));
        KsImageRef image = manager->activeImage();
        signalLines.clear();
        seen.clear();
        log->sends = 0;
        RecordingStatus status;
        status.cancelAtReport(c.cancelAt);
        EXPECT_FALSE(manager->sendToPhotoshop(c.withImage ? image : KsImageRef(), &status));
        EXPECT_EQ(log->sends, 0);
        // A null pointer shows that a cancelled save did not reach the session at all. The
        // throwing rows do reach it, so sends alone could not tell the two apart.
        if (c.cancelAt >= 0) {
            EXPECT_EQ(log->statusAtSend, nullptr);
        }
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].title, c.title);
        EXPECT_EQ(seen[0].message, c.message);
        EXPECT_EQ(signalLines, (QStringList{"beginSave", "finishSave"}));
        // The status ends with this round, so the log must not keep its address.
        log->statusAtSend = nullptr;
        manager->closeImage(image, false, nullptr);
        release(image);
    }
}

TEST_F(KsImageManagerPhotoshop, CancelWhilePrefetchingStopsBeforeTheSend)
{
    recordSignals();
    SessionSpec spec;
    spec.width = 2000;
    spec.height = 1500;
    ASSERT_TRUE(openFilterImage(spec));
    KsImageRef image = manager->activeImage();
    RecordingStatus status;
    // The first full-size tile waits until the send has given up, so the
    // prefetch is still running when the cancel is seen.
    {
        KsReadLocker locker(image->lock());
        // The gate polls once a millisecond until the status has ended, at most 10000 times, so a
        // send that does not give up delays the test by some ten seconds instead of hanging it.
        // The counter is read through load() because tiles may be made on another thread. The gate
        // refers to the local status and is taken off again below.
        static_cast<TestSource*>(image->baseLayer()->baseRaster())->gate = [&status] {
            for (int i = 0; i < 10000 && status.ends.load() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    // Report 0 passes and report 1 cancels, so the single value recorded is 0 and the stop falls
    // inside the prefetch.
    status.cancelAtReport(1);
    signalLines.clear();
    EXPECT_FALSE(manager->sendToPhotoshop(image, &status));
    {
        KsReadLocker locker(image->lock());
        static_cast<TestSource*>(image->baseLayer()->baseRaster())->gate = nullptr;
    }
    EXPECT_EQ(log->sends, 0);
    EXPECT_EQ(log->statusAtSend, nullptr);
    EXPECT_EQ(status.values, QList<int>{0});
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].message, QStringLiteral("<p>Save to Photoshop cancelled</p>"));
    EXPECT_EQ(signalLines, (QStringList{"beginSave", "finishSave"}));
    manager->closeImage(image, false, nullptr);
    release(image);
}

// While the box of one session is open, the failures of other sessions go
// to the message log, so that failing sessions never stack boxes; a
// session that names no file has no box at all.
TEST_F(KsImageManagerPhotoshop, OneSessionBoxAtATimeAndNoneWithoutAName)
{
    KsMessageLog::clear();
    int shown = 0;
    // Starts as true so that the false expected at the end can come only from the nested call.
    bool secondOpened = true;
    KsSmallDialog::setModalAnswer([&](QDialog*) {
        // This runs while the first session's box is open, which is the one moment at which a
        // second failure could stack a box on it. Only the first call opens another session;
        // otherwise a stacked box would start the next one in turn.
        if (++shown == 1) {
            SessionSpec second;
            second.valid = false;
            second.path = QStringLiteral("/ps/second.tif");
            secondOpened = openFilterImage(second);
        }
        return 0;
    });
    SessionSpec first;
    first.valid = false;
    first.path = QStringLiteral("/ps/first.tif");
    EXPECT_FALSE(openFilterImage(first));
    SessionSpec unnamed;
    unnamed.valid = false;
    EXPECT_FALSE(openFilterImage(unnamed));
    // The answer function refers to locals of this test, so it is removed before they go.
    KsSmallDialog::setModalAnswer(nullptr);
    EXPECT_EQ(1, shown);
    EXPECT_FALSE(secondOpened);
    // All three sessions are cancelled, with or without a box. The nested one and the unnamed one
    // have to be found in the log instead.
    EXPECT_EQ(3, log->cancels);
    const QString text = KsMessageLog::toHtml();
    EXPECT_TRUE(text.contains(QStringLiteral("empty or unsupported: second.tif"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("named no file"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("first.tif"))) << "that one had its box";
}
