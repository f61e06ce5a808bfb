/*
 * Drives the closing paths of KsImageManager with scripted answers in place of a user. A test
 * opens images through the fixture, queues answers in script, closes, and then reads what was
 * asked from seen and what was stored from the files themselves. Answers are taken in the order
 * the questions come, so script has to be set before the call that asks, and seen is cleared where
 * a later check counts from zero. Further tests watch Photoshop sessions, whose log counts the
 * sends, and the proxies and signals that have to let go of a closed image.
 */
#include "ImageManagerFixture.h"

#include "formats/metadata/KsMetadata.h"

#include <QFile>

namespace {

class KsImageManagerClose : public ImageManagerFixture
{
protected:
    // Three modified JPEGs, opened in order.
    QList<KsImageRef> openThree()
    {
        QList<KsImageRef> images;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            images << openJpeg(QLatin1String(name), true);
        return images;
    }

    // Whether the file now carries editor settings of its own.
    static bool settingsStored(const KsImageRef& image)
    {
        // Loads a fresh record from disk instead of asking the image's own, so the answer tells
        // what was written and not what the image holds in memory.
        KsMetadata record;
        record.load(image->metadataRecord().output.path, 0);
        return record.hasOwnSettings();
    }

    // One entry for each box, in the order shown. Comparing the whole list checks the number of
    // questions along with the offer.
    QList<bool> applyToAllOffered() const
    {
        QList<bool> offered;
        for (const SeenBox& box : seen)
            offered << box.applyToAll;
        return offered;
    }
};

} // namespace

TEST_F(KsImageManagerClose, TheQuestionNamesTheImageAndItsPhotoshopOrigin)
{
    // An unmodified image and a null one both give 1, the same result as Discard, and no box is
    // shown.
    const KsImageRef unchanged = openJpeg(QStringLiteral("same.jpg"), false);
    EXPECT_EQ(manager->askSaveChanges(unchanged, true), 1);
    EXPECT_EQ(manager->askSaveChanges(KsImageRef(), true), 1);
    EXPECT_TRUE(seen.isEmpty());

    const KsImageRef plain = openJpeg(QStringLiteral("a&b.jpg"), true);
    const KsImageRef format = openJpeg(QStringLiteral("ps.jpg"), true, 1);
    // Save gives 0, Discard 1 and Cancel 2; with the box ticked, Save gives 4 and Discard 5. The
    // two calls above take no answer, so the first one here goes to the first question about the
    // plain image.
    script = {{Answer::Save}, {Answer::Discard}, {Answer::Cancel}, {Answer::Save, true}, {Answer::Discard, true},
              {Answer::Save, true}};
    EXPECT_EQ(manager->askSaveChanges(plain, false), 0);
    EXPECT_EQ(manager->askSaveChanges(plain, true), 1);
    EXPECT_EQ(manager->askSaveChanges(plain, true), 2);
    EXPECT_EQ(manager->askSaveChanges(plain, true), 4);
    EXPECT_EQ(manager->askSaveChanges(format, true), 5);
    // A check box that is not offered does not count.
    EXPECT_EQ(manager->askSaveChanges(format, false), 0);
    ASSERT_EQ(seen.size(), 6);
    EXPECT_EQ(seen[0].title, QStringLiteral("Confirm unsaved settings"));
    // The message is HTML, so the ampersand in the file name has to arrive as an entity.
    EXPECT_EQ(seen[0].message, QStringLiteral("<p>Image 'a&amp;b.jpg' has unsaved changes. Save settings before closing?</p>"));
    EXPECT_EQ(seen[4].message, QStringLiteral("<p>Image 'ps.jpg' was opened from Photoshop.  Do you want to save your "
                                              "changes back to Photoshop?</p>"));
    EXPECT_EQ(applyToAllOffered(), (QList<bool>{false, true, true, true, true, false}));
}

TEST_F(KsImageManagerClose, CloseAllAsksEachImageAndSavesWhatTheUserChose)
{
    const QList<KsImageRef> images = openThree();
    // One answer for each image in opening order: a.jpg is saved, b.jpg discarded, c.jpg saved.
    // Nothing follows c.jpg, so its box comes without the offer.
    script = {{Answer::Save}, {Answer::Discard}, {Answer::Save}};
    EXPECT_TRUE(manager->closeAllImages(nullptr));
    EXPECT_EQ(manager->imageCount(), 0);
    EXPECT_TRUE(script.isEmpty());
    EXPECT_EQ(applyToAllOffered(), (QList<bool>{true, true, false}));
    EXPECT_TRUE(settingsStored(images[0]));
    EXPECT_FALSE(settingsStored(images[1]));
    EXPECT_TRUE(settingsStored(images[2]));
    // The test's own references keep the closed images readable. Saving clears the modified flag,
    // discarding leaves it set.
    EXPECT_FALSE(images[0]->isModified());
    EXPECT_TRUE(images[1]->isModified());
}

TEST_F(KsImageManagerClose, ApplyToAllAnswersForTheRest)
{
    for (const Answer::Button button : {Answer::Discard, Answer::Save}) {
        SCOPED_TRACE(int(button));
        seen.clear();
        const QList<KsImageRef> images = openThree();
        // A single ticked answer has to serve three images; a second question would show as
        // another entry in seen.
        script = {{button, true}};
        EXPECT_TRUE(manager->closeAllImages(nullptr));
        EXPECT_EQ(seen.size(), 1);
        EXPECT_EQ(manager->imageCount(), 0);
        for (const KsImageRef& image : images)
            EXPECT_EQ(settingsStored(image), button == Answer::Save);
        // Both rounds use the same names, so the files are removed to keep settings stored in one
        // round out of the next.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            QFile::remove(jpegNamed(QLatin1String(name)));
    }
}

TEST_F(KsImageManagerClose, CancelLeavesTheRestOpen)
{
    const QList<KsImageRef> images = openThree();
    // a.jpg is closed, then the Cancel at b.jpg ends the run before c.jpg is reached. What was
    // closed before the Cancel stays closed, so b.jpg moves up to index 0.
    script = {{Answer::Discard}, {Answer::Cancel}};
    EXPECT_FALSE(manager->closeAllImages(nullptr));
    EXPECT_EQ(manager->imageCount(), 2);
    EXPECT_EQ(manager->indexOfImage(images[0]), -1);
    EXPECT_EQ(manager->image(0), images[1]);

    // A list: null entries are passed over, the last is asked without
    // "Apply to all", Cancel stops at once.
    seen.clear();
    script = {{Answer::Cancel}};
    EXPECT_FALSE(manager->closeImages({KsImageRef(), images[2], images[1]}, nullptr));
    EXPECT_EQ(manager->imageCount(), 2);
    seen.clear();
    script = {{Answer::Discard}, {Answer::Discard}};
    // The null entry between the two images takes no question and does not count as a further
    // image: two boxes, with the offer on the first alone.
    EXPECT_TRUE(manager->closeImages({images[2], KsImageRef(), images[1]}, nullptr));
    EXPECT_EQ(applyToAllOffered(), (QList<bool>{true, false}));
    EXPECT_EQ(manager->imageCount(), 0);
}

// With nothing else to close there is no rest an answer could apply to. Both ways in are checked:
// closeAllImages works on the manager's own images, closeImages on a given list.
TEST_F(KsImageManagerClose, OneOpenImageIsAskedWithoutApplyToAll)
{
    openJpeg(QStringLiteral("one.jpg"), true);
    script = {{Answer::Discard}};
    EXPECT_TRUE(manager->closeAllImages(nullptr));
    EXPECT_EQ(applyToAllOffered(), QList<bool>{false});
    seen.clear();
    const KsImageRef single = openJpeg(QStringLiteral("one.jpg"), true);
    script = {{Answer::Discard}};
    EXPECT_TRUE(manager->closeImages({single}, nullptr));
    EXPECT_EQ(applyToAllOffered(), QList<bool>{false});
}

TEST_F(KsImageManagerClose, RequestCloseAsksOnlyAboutUnsavedSettings)
{
    // The two calls differ on null: the request reports false, while closing nothing counts as
    // done.
    EXPECT_FALSE(manager->requestCloseImage(KsImageRef(), nullptr));
    EXPECT_TRUE(manager->closeImage(KsImageRef(), true, nullptr));

    const KsImageRef unchanged = openJpeg(QStringLiteral("same.jpg"), false);
    EXPECT_TRUE(manager->requestCloseImage(unchanged, nullptr));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_FALSE(settingsStored(unchanged));
    EXPECT_EQ(manager->imageCount(), 0);

    const KsImageRef changed = openJpeg(QStringLiteral("changed.jpg"), true);
    // Cancel has to leave the image open and modified, or the second request would not ask again
    // and the Save would go unused.
    script = {{Answer::Cancel}, {Answer::Save}};
    EXPECT_FALSE(manager->requestCloseImage(changed, nullptr));
    EXPECT_EQ(manager->imageCount(), 1);
    EXPECT_TRUE(manager->requestCloseImage(changed, nullptr));
    EXPECT_TRUE(settingsStored(changed));
    EXPECT_EQ(manager->imageCount(), 0);
}

TEST_F(KsImageManagerClose, PhotoshopImagesGoBackToTheirSession)
{
    // Done on a filter image: sent back, no settings stored anywhere.
    ASSERT_TRUE(openFilterImage(SessionSpec()));
    KsImageRef filter = manager->activeImage();
    filter->setModified(true);
    // A view holds the proxy; its record path names no file, yet the
    // proxy is told and lets go of the image.
    const KsImageProxy held = KsImageProxy::find(QStringLiteral("Untitled.Photoshop"), 2);
    ASSERT_EQ(held.image(), filter);
    QList<KsImageProxy> closing;
    QObject::connect(manager.get(), qOverload<KsImageProxy>(&KsImageManager::imageClosing),
                     [&](KsImageProxy proxy) { closing << proxy; });
    EXPECT_TRUE(manager->closeImage(filter, true, nullptr));
    EXPECT_EQ(log->sends, 1);
    EXPECT_EQ(manager->imageCount(), 0);
    EXPECT_FALSE(held.image());
    EXPECT_EQ(closing, QList<KsImageProxy>{held});
    // The test still holds a reference of its own, which has to go before the session can end.
    release(filter);
    EXPECT_TRUE(log->ended); // nothing holds the image, its session has ended

    // Done on a format-plug-in image with unsaved settings: sent and saved.
    log = std::make_shared<SessionLog>();
    KsImageRef format = openJpeg(QStringLiteral("format.jpg"), true, 1);
    format->setFileJob(fileSession());
    EXPECT_TRUE(manager->closeImage(format, true, nullptr));
    EXPECT_EQ(log->sends, 1);
    EXPECT_TRUE(settingsStored(format));
    release(format);

    // Closed through the question without unsaved settings: not sent.
    const KsImageRef untouched = openJpeg(QStringLiteral("untouched.jpg"), false, 1);
    untouched->setFileJob(fileSession());
    EXPECT_TRUE(manager->requestCloseImage(untouched, nullptr));
    EXPECT_EQ(log->sends, 1);
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_FALSE(settingsStored(untouched));
}

TEST_F(KsImageManagerClose, AFailedSendOrSaveKeepsTheImageOpen)
{
    // A send that fails, in every way of closing; closing all stops at
    // the image instead of trying it again and again.
    SessionSpec failing;
    failing.sendFailure = 1;
    ASSERT_TRUE(openFilterImage(failing));
    KsImageRef filter = manager->activeImage();
    filter->setModified(true);
    const KsImageRef other = openJpeg(QStringLiteral("other.jpg"), true);
    manager->setActiveImage(filter);
    EXPECT_FALSE(manager->closeImage(filter, true, nullptr));
    script = {{Answer::Save}, {Answer::Save, true}};
    EXPECT_FALSE(manager->requestCloseImage(filter, nullptr));
    EXPECT_FALSE(manager->closeAllImages(nullptr));
    EXPECT_EQ(manager->imageCount(), 2);
    EXPECT_EQ(manager->activeImage(), filter);
    EXPECT_EQ(KsImageProxy::find(QStringLiteral("Untitled.Photoshop"), 2).image(), filter);
    QStringList errors;
    // Questions and errors are mixed in seen, so the Error boxes are picked out: one for each of
    // the three closes, without the two questions asked on the way.
    for (const SeenBox& box : seen) {
        if (box.title == QLatin1String("Error"))
            errors << box.message;
    }
    EXPECT_EQ(errors.size(), 3);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("<p>Save to Photoshop failed: ")));

    // Settings that cannot be stored: the user chose to keep them, so the
    // image stays open and modified.
    seen.clear();
    ASSERT_TRUE(QFile::remove(other->metadataRecord().output.path));
    EXPECT_FALSE(manager->closeImage(other, true, nullptr));
    script = {{Answer::Save}};
    EXPECT_FALSE(manager->requestCloseImage(other, nullptr));
    EXPECT_TRUE(other->isModified());
    EXPECT_NE(manager->indexOfImage(other), -1);
    // The direct close adds one error, the request a question and then its error. That is why
    // entry 0 is already an error.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_TRUE(seen[0].message.startsWith(QStringLiteral("<p>Update of XMP failed: ")));

    // Discard still closes both.
    script = {{Answer::Discard, true}};
    EXPECT_TRUE(manager->closeAllImages(nullptr));
    EXPECT_EQ(manager->imageCount(), 0);
    release(filter);
}

TEST_F(KsImageManagerClose, RemovingAnImageClearsItEverywhereAndSaysSo)
{
    const KsImageRef first = openJpeg(QStringLiteral("first.jpg"), false);
    ASSERT_TRUE(manager->addToInbox(0, jpegNamed(QStringLiteral("second.jpg")), true, nullptr));
    const KsImageProxy inboxEntry = manager->inbox().first();
    const KsImageRef second = inboxEntry.image();
    ASSERT_TRUE(second);
    ASSERT_EQ(manager->activeImage(), second);

    QStringList lines;
    QObject::connect(manager.get(), &KsImageManager::imageActivated, [&](KsImageRef image) {
        lines << (image ? QStringLiteral("imageActivated") : QStringLiteral("imageActivated(null)"));
    });
    QObject::connect(manager.get(), qOverload<KsImageRef>(&KsImageManager::imageClosing),
                     [&](KsImageRef image) { lines << "imageClosing(" + image->metadataRecord().output.fileName + ")"; });
    QObject::connect(manager.get(), qOverload<KsImageProxy>(&KsImageManager::imageClosing),
                     [&](KsImageProxy proxy) { lines << "imageClosing(proxy " + QFileInfo(proxy.filePath()).fileName() + ")"; });
    QObject::connect(manager.get(), &KsImageManager::lastImageClosed, [&] { lines << QStringLiteral("lastImageClosed"); });

    manager->removeImage(second);
    EXPECT_FALSE(manager->activeImage());
    EXPECT_FALSE(inboxEntry.image());
    // The entry stays in the inbox; what its proxy loses is the image.
    EXPECT_EQ(manager->inbox().size(), 1);
    manager->removeImage(first);
    // For the active image the deactivation is reported first, then the closing of the image, then
    // that of its proxy. first.jpg is not active when it goes, so its lines begin with
    // imageClosing, and lastImageClosed follows once nothing is open.
    EXPECT_EQ(lines, (QStringList{"imageActivated(null)", "imageClosing(second.jpg)", "imageClosing(proxy second.jpg)",
                                  "imageClosing(first.jpg)", "imageClosing(proxy first.jpg)", "lastImageClosed"}));
    EXPECT_FALSE(KsImageProxy::find(first->metadataRecord().output.path, 0).image());

    // The image is no longer the manager's: its changes are not reported.
    int statusSignals = 0;
    QObject::connect(manager.get(), &KsImageManager::imageStatusChanged, [&](KsImageRef) { ++statusSignals; });
    first->setModified(true);
    EXPECT_EQ(statusSignals, 0);
}

TEST_F(KsImageManagerClose, ClearingTheInboxWithCloseAsksForEachOpenEntry)
{
    // With true as third argument the file is opened too: x.jpg and y.jpg become images 0 and 1.
    // z.jpg stays an entry without an image and takes no answer.
    ASSERT_TRUE(manager->addToInbox(0, jpegNamed(QStringLiteral("x.jpg")), true, nullptr));
    ASSERT_TRUE(manager->addToInbox(0, jpegNamed(QStringLiteral("y.jpg")), true, nullptr));
    ASSERT_TRUE(manager->addToInbox(0, jpegNamed(QStringLiteral("z.jpg")), false, nullptr));
    manager->image(0)->setModified(true);
    manager->image(1)->setModified(true);
    // Unlike in closeAllImages, a Cancel stops nothing here: x.jpg stays open, y.jpg is still
    // asked about and closed, and the inbox is emptied all the same.
    script = {{Answer::Cancel}, {Answer::Discard}};
    manager->clearInbox(true);
    EXPECT_TRUE(manager->inbox().isEmpty());
    ASSERT_EQ(manager->imageCount(), 1);
    EXPECT_EQ(manager->image(0)->metadataRecord().output.fileName, QStringLiteral("x.jpg"));
}
