// The folder view's trash, move, copy and duplicate over real folders.
#include "FileOpsSupport.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserListingRequest.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsCachedPreview.h"
#include "browser/KsFileOperations.h"
#include "core/KsRecycleBin.h"
#include "core/KsStatus.h"
#include "formats/metadata/KsShadowXmp.h"
#include "image/manager/KsImageManager.h"
#include "io/KsFileUtils.h"
#include "raster/KsTileCache.h"
#include "widgets/KsStatusDlg.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// Runs the folder view's file commands on real temporary folders and checks three things: what is
// on disk, which boxes were shown, and what filesAdded and filesRemoved announced. A test writes
// files, opens the view, selects paths and then runs the command, with m_answer deciding how boxes
// are answered. Signal spies have to exist before the command, or they miss its signals. Disk
// contents are checked as soon as the command returns, while the view's own item list is waited
// for because it catches up later.
class KsThumbLayoutFilesTest : public FileOpsFixture
{
protected:
    // Makes the folder inside the test's temporary directory. mkpath() also succeeds when the
    // folder already exists, so a repeated name is no error.
    QString destFolder(const QString& name) const
    {
        const QString folder = m_temp.path() + "/" + name;
        QDir().mkpath(folder);
        return folder;
    }
};

// Matches the rename hook taken by ksSetSafeReplaceRename() and reports failure for every pair of
// paths, which makes the replacing step fail on demand.
bool failingRename(const QString&, const QString&)
{
    return false;
}

} // namespace

TEST_F(KsThumbLayoutFilesTest, ConfirmFilesListsOnlyFilesOutsideTheSubfolder)
{
    // Both paths lie in the _Sorvane subfolder, so there is nothing to show and the call returns
    // true without a box.
    const QStringList own{imagePath("_Sorvane/A_JPG.preview"), imagePath("_Sorvane/A_JPG.shadow_xmp")};
    EXPECT_TRUE(KsThumbLayout::confirmFiles(nullptr, own, "Title", "Message"));
    EXPECT_TRUE(m_boxes.isEmpty());
    m_answer = [](const ShownBox&, QDialog*) { return false; };
    EXPECT_FALSE(KsThumbLayout::confirmFiles(nullptr, own + QStringList{imagePath("A.JPG")}, "Title", "Message"));
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes[0].title, "Title");
    // Three paths went in, but only the one outside the subfolder is listed, by its file name
    // without the folder.
    EXPECT_EQ(m_boxes[0].lines, QStringList{"A.JPG"});
}

TEST_F(KsThumbLayoutFilesTest, CopyTakesTheShadowXmpIntoTheDestinationSubfolder)
{
    const QString raw = imagePath("IMG_1.CR2");
    write(raw, "raw");
    write(shadowXmpPath(raw), "new shadow");
    const QString dest = destFolder("dest");
    // The destination's shadow path is derived from the copied file's new path, not from the
    // source's.
    const QString destShadow = shadowXmpPath(dest + "/IMG_1.CR2");
    write(destShadow, "old shadow");
    openView(m_images);
    select({raw});
    QSignalSpy added(KsBrowserManager::instance(), &KsBrowserManager::filesAdded);
    // The false asks for a copy rather than a move, so the source must still be there afterwards.
    m_view->moveOrCopyImages(dest, false);

    EXPECT_EQ(contents(dest + "/IMG_1.CR2"), "raw");
    EXPECT_EQ(contents(destShadow), "new shadow");
    EXPECT_EQ(contents(raw), "raw");
    // The old shadow file in the destination is replaced without a question. Only a clash of the
    // user's own files would ask.
    EXPECT_TRUE(boxesWith("Confirm overwrite").isEmpty());
    ASSERT_EQ(boxesWith("COPIED to folder 'dest'").size(), 1);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0][0].toStringList(), (QStringList{dest + "/IMG_1.CR2", destShadow}));
    // No temporary file stays behind.
    EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList{"IMG_1.CR2"});
}

TEST_F(KsThumbLayoutFilesTest, MoveOntoAnExistingFileAsksAndThenReplacesIt)
{
    const QString a = write(imagePath("A.JPG"), "moved");
    const QString dest = destFolder("dest");
    write(dest + "/A.JPG", "old");
    openView(m_images);
    select({a});
    QSignalSpy removed(KsBrowserManager::instance(), &KsBrowserManager::filesRemoved);
    m_view->moveImages(dest);

    const QList<ShownBox> asked = boxesWith("Confirm overwrite");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].lines, QStringList{"A.JPG"});
    EXPECT_EQ(boxesWith("Confirm move").size(), 1);
    EXPECT_EQ(contents(dest + "/A.JPG"), "moved");
    EXPECT_FALSE(QFileInfo::exists(a));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][0].toStringList(), QStringList{a});
    // The view drops the moved item some time after the command returns, so the test waits before
    // checking.
    waitFor([&] { return itemPaths().isEmpty(); });
    EXPECT_TRUE(itemPaths().isEmpty());
}

TEST_F(KsThumbLayoutFilesTest, MovingIntoTheOwnFolderThroughALinkDeletesNothing)
{
    const QString a = write(imagePath("A.JPG"), "a");
    const QString xmp = write(imagePath("B.CR2"), "b");
    const QString link = m_temp.path() + "/link";
    // The link gives the image folder a second path. Source and destination strings then differ
    // although they name the same file, and a move that first cleared the "existing" destination
    // would delete the only copy.
    ASSERT_TRUE(QFile::link(m_images, link));
    openView(m_images);
    select({a, xmp});
    m_view->moveImages(link);

    EXPECT_EQ(contents(a), "a");
    EXPECT_EQ(contents(xmp), "b");
    EXPECT_TRUE(boxesWith("Confirm overwrite").isEmpty());
    // Each of the two files is refused with its own box, and the default answer continues from the
    // first to the second.
    EXPECT_EQ(boxesWith("Unable to move file").size(), 2);
}

TEST_F(KsThumbLayoutFilesTest, ACopyWhoseReplacementFailsKeepsTheOldDestination)
{
    const QString a = write(imagePath("A.JPG"), "new");
    const QString dest = destFolder("dest");
    write(dest + "/A.JPG", "old");
    openView(m_images);
    select({a});
    // The copy can be prepared but not put in place of the old file, so the old contents must
    // survive.
    ksSetSafeReplaceRename(failingRename);
    QSignalSpy added(KsBrowserManager::instance(), &KsBrowserManager::filesAdded);
    m_view->moveOrCopyImages(dest, false);

    EXPECT_EQ(contents(dest + "/A.JPG"), "old");
    EXPECT_EQ(boxesWith("Unable to copy file 'A.JPG'; check permissions.  Continue?").size(), 1);
    // Hidden files are included in the listing, so a leftover temporary file would show up here.
    EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList{"A.JPG"});
    EXPECT_EQ(added.size(), 0);
}

TEST_F(KsThumbLayoutFilesTest, AStoppedMoveAnnouncesWhatItMoved)
{
    const QString a = write(imagePath("A.JPG"), "a");
    const QString b = write(imagePath("B.JPG"), "b");
    const QString c = write(imagePath("C.JPG"), "c");
    const QString dest = destFolder("dest");
    openView(m_images);
    select({a, b, c});
    QFile::remove(b); // vanished since the listing
    // Everything is accepted except the "Unable to move" box, where false means stop. A is moved,
    // B fails because it is gone, and C is never tried.
    m_answer = [](const ShownBox& box, QDialog*) { return !box.message.contains("Unable to move"); };
    QSignalSpy removed(KsBrowserManager::instance(), &KsBrowserManager::filesRemoved);
    QSignalSpy added(KsBrowserManager::instance(), &KsBrowserManager::filesAdded);
    m_view->moveImages(dest);

    EXPECT_EQ(boxesWith("Unable to move file 'B.JPG';  check permissions.  Continue?").size(), 1);
    EXPECT_EQ(contents(dest + "/A.JPG"), "a");
    EXPECT_EQ(contents(c), "c");
    // A stopped run still has to announce A, or the view would keep an item whose file has left
    // the folder.
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][0].toStringList(), QStringList{a});
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0][0].toStringList(), QStringList{dest + "/A.JPG"});
    waitFor([&] { return !itemPaths().contains(a); });
    EXPECT_FALSE(itemPaths().contains(a));

}

TEST_F(KsThumbLayoutFilesTest, ProgressCancelStopsWithOperationCancelled)
{
    const QString a = write(imagePath("A.JPG"), "a");
    const QString b = write(imagePath("B.JPG"), "b");
    const QString dest = destFolder("dest");
    openView(m_images);
    select({a, b});
    // A person pressing Cancel while the first file is in the way.
    write(dest + "/A.JPG", "old");
    // The overwrite question serves as the moment to press Cancel. The call is queued, so it runs
    // not inside this callback but when events are next processed. Returning true accepts the
    // overwrite, so the cancel alone stops the run.
    m_answer = [this](const ShownBox& box, QDialog*) {
        if (box.title.contains("Confirm overwrite"))
            QMetaObject::invokeMethod(m_view->statusDlg(), "cancelButtonClicked", Qt::QueuedConnection);
        return true;
    };
    QSignalSpy added(KsBrowserManager::instance(), &KsBrowserManager::filesAdded);
    m_view->moveOrCopyImages(dest, false);
    // The queued Cancel lands once the run processes events; at the latest
    // the second file sees it.
    EXPECT_EQ(boxesWith("Operation cancelled").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dest + "/B.JPG"));
    // A may or may not have been copied before the cancel took effect, so both zero and one
    // announcement are accepted.
    EXPECT_LE(added.size(), 1);
}

TEST_F(KsThumbLayoutFilesTest, AMoveAcrossFileSystemsCopiesThenCleansUp)
{
    // The tmpfs is a separate file system, where a plain rename from the image folder cannot work,
    // so the move has to copy the file and then remove the source. Without root or a usable mount
    // the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString dest = destFolder("tmpfs");
    if (::mount("tmpfs", QFile::encodeName(dest).constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "no tmpfs mount here";
    const QString a = write(imagePath("A.JPG"), "across");
    write(dest + "/A.JPG", "old");
    openView(m_images);
    select({a});
    QSignalSpy removed(KsBrowserManager::instance(), &KsBrowserManager::filesRemoved);
    m_view->moveImages(dest);
    // The destination is read before the unmount, because its files vanish with the tmpfs. The
    // expectations then work on the saved values.
    const QByteArray moved = contents(dest + "/A.JPG");
    const QStringList left = QDir(dest).entryList(QDir::Files | QDir::Hidden);
    ::umount(QFile::encodeName(dest).constData());

    EXPECT_EQ(moved, "across");
    EXPECT_EQ(left, QStringList{"A.JPG"});
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(removed.size(), 1);
}

TEST_F(KsThumbLayoutFilesTest, DuplicatesFindTheirOwnPreviewAndShadowXmp)
{
    const QString raw = write(imagePath("IMG.CR2"), "raw");
    write(imagePath("IMG.xmp"), "xmp");
    write(KsBrowserCache::subfolderPreviewPath(raw), "preview");
    write(shadowXmpPath(raw), "shadow");
    const QString full = write(imagePath("FULL.JPG"), "full");
    // With the loop below this takes 100 names: FULL_copy.JPG, then FULL_copy2.JPG to
    // FULL_copy100.JPG. No name is left for another copy of FULL.JPG.
    write(imagePath("FULL_copy.JPG"), "");
    for (int n = 2; n <= 100; ++n)
        write(imagePath(QString("FULL_copy%1.JPG").arg(n)), "");
    openView(m_images);
    select({full, raw});
    QSignalSpy added(KsBrowserManager::instance(), &KsBrowserManager::filesAdded);
    m_view->duplicateSelectedItems();

    // The box is answered with yes, so the run goes on to the second file, IMG.CR2.
    EXPECT_EQ(boxesWith(QString("Too many copies for %1.  Continue?").arg(full)).size(), 1);
    const QString copy = imagePath("IMG_copy.CR2");
    EXPECT_EQ(contents(copy), "raw");
    EXPECT_EQ(contents(imagePath("IMG_copy.xmp")), "xmp");
    EXPECT_EQ(contents(KsBrowserCache::subfolderPreviewPath(copy)), "preview");
    EXPECT_EQ(contents(shadowXmpPath(copy)), "shadow");
    ASSERT_EQ(added.size(), 1);
    // The four paths are the raw file, its .xmp, its preview and its shadow file, each under the
    // new name. FULL.JPG adds none.
    EXPECT_EQ(added[0][0].toStringList().size(), 4);
}

TEST_F(KsThumbLayoutFilesTest, TrashMovesFilesAwayAndAsksBeforeDeletingRefusedOnes)
{
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // XDG_DATA_HOME points into a temporary directory, so trashed files land in its Trash/files
    // folder, where they can be listed, and not in the user's own trash.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString a = write(imagePath("A.JPG"), "a");
    const QString b = write(imagePath("B.JPG"), "b");
    const QString c = write(imagePath("C.JPG"), "c");
    openView(m_images);
    select({a, b, c});
    // The trash refuses C; the person first keeps it, then deletes it.
    KsFileOperations::setTrashFunctions(
        [](const QString& path) { return !path.endsWith("C.JPG"); },
        [](const QStringList& items, QStringList& trashed, QStringList& failed, KsStatus* status) {
            // C is reported as failed and the rest goes through the real ksTrashItems(). The first
            // function also returns false for C, which brings the note about permanent deletion
            // into the first box.
            QStringList others;
            for (const QString& item : items)
                (item.endsWith("C.JPG") ? failed : others) << item;
            QStringList ignored;
            ksTrashItems(others, trashed, ignored, status);
        });
    // False is given only to the box that follows a refused file, so the first confirmation passes
    // and C is kept.
    m_answer = [](const ShownBox& box, QDialog*) { return !box.title.contains("Move to trash failed"); };
    QSignalSpy removed(KsBrowserManager::instance(), &KsBrowserManager::filesRemoved);
    KsCachedPreview record;
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(qRgb(40, 80, 120));
    record.setImage(picture, KsColorProfile::sRGB());
    record.setSizeClass(160);
    record.setUpToDate(true);
    // The record is stored as up to date before the trashing, so finding it out of date afterwards
    // shows that the command marked it.
    KsBrowserCache::instance()->insertPreview(a, 160, record);
    m_view->trashSelectedItems();

    const QList<ShownBox> listed = boxesWith("The following files will be moved to the trash: ");
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].message.contains("PLEASE NOTE: A trash can or recycle bin does not appear to be available for all files. "
                                           "Those files will be permanently DELETED instead of moved to the trash. "));
    EXPECT_EQ(boxesWith("Move to trash failed").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_EQ(contents(c), "c");
    EXPECT_EQ(QDir(data.path() + "/Trash/files").entryList(QDir::Files), (QStringList{"A.JPG", "B.JPG"}));
    ASSERT_EQ(removed.size(), 1);
    // Only A and B are announced. C is still on disk and must stay in the view.
    EXPECT_EQ(removed[0][0].toStringList(), (QStringList{a, b}));
    // The trashed file's record is still there, marked for a new render.
    KsCachedPreview stale;
    ASSERT_TRUE(KsBrowserCache::instance()->readPreview(a, 160, stale));
    EXPECT_FALSE(stale.isUpToDate());
    waitFor([&] { return itemPaths() == QStringList{c}; });
    EXPECT_EQ(itemPaths(), QStringList{c});

    // The trash still refuses C, so accepting every box now leads to its deletion.
    m_answer = [](const ShownBox&, QDialog*) { return true; };
    select({c});
    m_view->trashSelectedItems();
    EXPECT_FALSE(QFileInfo::exists(c));
    qputenv("XDG_DATA_HOME", oldData);
}

TEST_F(KsThumbLayoutFilesTest, OpenImagesCloseOnlyAfterYes)
{
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString path = makeJpeg("open.jpg", 64, 48);
    // The cache is configured only if its tile size is still 0, and before the image is opened.
    // The first argument is 192 × 1,048,576 = 201,326,592.
    if (ksTileCache()->tileBytes() == 0)
        KsTileCache::configure(int64_t(192) << 20, 524288);
    KsImageManager* manager = KsImageManager::instance();
    const KsImageProxy proxy = KsImageProxy::forPath(path, 0);
    manager->openImage(proxy, nullptr);
    ASSERT_TRUE(proxy.image());
    openView(m_images);
    select({path});

    // Only the question about closing is answered with no. The whole command must then stop,
    // leaving the image open and its file in place.
    m_answer = [](const ShownBox& box, QDialog*) { return !box.message.contains("Close selected images and proceed?"); };
    m_view->trashSelectedItems();
    EXPECT_EQ(boxesWith("Close selected images and proceed?").size(), 1);
    EXPECT_TRUE(proxy.image());
    EXPECT_TRUE(QFileInfo::exists(path));

    m_answer = [](const ShownBox&, QDialog*) { return true; };
    m_view->trashSelectedItems();
    // The proxy is the same object as before. It finds no image now because the manager has closed
    // it, and only then may the file be gone.
    EXPECT_FALSE(proxy.image());
    EXPECT_EQ(manager->imageCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(path));
    qputenv("XDG_DATA_HOME", oldData);
}
