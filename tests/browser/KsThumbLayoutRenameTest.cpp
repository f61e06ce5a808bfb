// Renaming images with their companions from the folder view, over real
// files: collisions, confirmations, overwrites and runs that fail.
#include "FileOpsSupport.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsRenameDialog.h"
#include "core/KsPathUtils.h"
#include "formats/metadata/KsShadowXmp.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>

namespace {

// The fixture's m_renamer stands in for a person at the rename dialog, and m_answer decides how
// each box that follows is closed. A test sets both before it calls renameSelectedItems(), then
// compares the recorded boxes with the files on disk.
class KsThumbLayoutRenameTest : public FileOpsFixture
{
protected:
    // The person types these templates, one per run of the dialog, and
    // cancels once they are used up.
    void typeTemplates(const QStringList& templates, const QString& sequenceStart = QString())
    {
        // A member rather than a captured copy, because each dialog run takes one template off the
        // front. A later call replaces whatever an earlier run left over.
        m_templates = templates;
        m_renamer = [this, sequenceStart](KsRenameDialog& dialog) {
            // Counted before the empty check, so the cancelled run counts too: one refused
            // template followed by a cancel gives 2.
            ++m_dialogRuns;
            if (m_templates.isEmpty())
                return false;
            dialog.templateEdit()->setText(m_templates.takeFirst());
            // Without a start value the dialog's own sequence field stays as it is.
            if (!sequenceStart.isEmpty())
                dialog.sequenceStartField()->setText(sequenceStart);
            return true;
        };
    }
    // Files of the image folder with their own contents.
    QStringList files(const QStringList& names)
    {
        QStringList paths;
        // Each file holds its own name as bytes, so after a rename the contents still tell which
        // file ended up under which name.
        for (const QString& name : names)
            paths << write(imagePath(name), name.toUtf8());
        return paths;
    }

    QStringList m_templates;
    // typeTemplates() does not reset this count; it adds up over all dialog runs of one test.
    int m_dialogRuns = 0;
};

} // namespace

TEST_F(KsThumbLayoutRenameTest, CollisionsAreListedAndRefineAsksForAnotherTemplate)
{
    const QStringList paths = files({"A.JPG", "B.JPG"});
    openView(m_images);
    select(paths);
    // "Same" maps A.JPG and B.JPG both to Same.JPG, which collides. The second template keeps the
    // names apart as A_x.JPG and B_x.JPG, so the run goes through on its second dialog.
    typeTemplates({"Same", "{FileName}_x"});
    QSignalSpy renamed(KsBrowserManager::instance(), &KsBrowserManager::filesRenamed);
    m_view->renameSelectedItems();

    const QList<ShownBox> collisions = boxesWith("Renaming collisions");
    ASSERT_EQ(collisions.size(), 1);
    // The collision box lists the files in reverse order of the selection, while the confirmation
    // box below keeps that order.
    EXPECT_EQ(collisions[0].lines, (QStringList{"B.JPG --> Same.JPG", "A.JPG --> Same.JPG"}));
    EXPECT_EQ(m_dialogRuns, 2);
    const QList<ShownBox> confirmed = boxesWith("Confirm renamings");
    ASSERT_EQ(confirmed.size(), 1);
    EXPECT_EQ(confirmed[0].lines, (QStringList{"A.JPG --> A_x.JPG", "B.JPG --> B_x.JPG"}));
    EXPECT_EQ(contents(imagePath("A_x.JPG")), "A.JPG");
    EXPECT_EQ(contents(imagePath("B_x.JPG")), "B.JPG");
    ASSERT_EQ(renamed.size(), 1);
    // The signal carries two lists of equal length, the old paths and the new ones, matched by
    // position.
    EXPECT_EQ(renamed[0][0].toStringList(), paths);
    EXPECT_EQ(renamed[0][1].toStringList(), (QStringList{imagePath("A_x.JPG"), imagePath("B_x.JPG")}));
    // The grid may take over the new names after the call has returned. The comparison that
    // follows prints both lists if the wait ran out.
    waitFor([&] { return itemPaths() == renamed[0][1].toStringList(); });
    EXPECT_EQ(itemPaths(), renamed[0][1].toStringList());
}

TEST_F(KsThumbLayoutRenameTest, CompanionsFollowTheImagesNewName)
{
    const QString raw = write(imagePath("IMG_7.CR2"), "raw");
    write(imagePath("IMG_7.xmp"), "xmp");
    write(KsBrowserCache::subfolderPreviewPath(raw), "preview");
    write(shadowXmpPath(raw), "shadow");
    openView(m_images);
    // Only the raw file is selected; the other three have to be found through its name.
    select({raw});
    typeTemplates({"Trip_001"});
    m_view->renameSelectedItems();

    const QString renamedRaw = imagePath("Trip_001.CR2");
    EXPECT_EQ(contents(renamedRaw), "raw");
    EXPECT_EQ(contents(imagePath("Trip_001.xmp")), "xmp");
    // The expected places are computed again from the new raw path, so the test holds wherever the
    // cache and the shadow files are kept.
    EXPECT_EQ(contents(KsBrowserCache::subfolderPreviewPath(renamedRaw)), "preview");
    EXPECT_EQ(contents(shadowXmpPath(renamedRaw)), "shadow");
    EXPECT_FALSE(QFileInfo::exists(raw));
    EXPECT_FALSE(QFileInfo::exists(shadowXmpPath(raw)));
    EXPECT_TRUE(boxesWith("Confirm overwrite").isEmpty());
}

TEST_F(KsThumbLayoutRenameTest, AFileKeepingItsNameIsAnOverwriteAndStaysUntouched)
{
    const QStringList paths = files({"A.JPG"});
    openView(m_images);
    select(paths);
    // The extension is kept, so "A" turns A.JPG into A.JPG: the target exists already and is the
    // file itself.
    typeTemplates({"A"});
    QSignalSpy renamed(KsBrowserManager::instance(), &KsBrowserManager::filesRenamed);
    m_view->renameSelectedItems();

    const QList<ShownBox> asked = boxesWith("Confirm overwrite");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].lines, QStringList{"A.JPG"});
    EXPECT_EQ(contents(paths[0]), "A.JPG");
    EXPECT_EQ(renamed.size(), 0);
}

TEST_F(KsThumbLayoutRenameTest, RenumberingAndSwappingKeepEveryFilesContents)
{
    const QStringList paths = files({"X1.JPG", "X2.JPG"});
    openView(m_images);
    select(paths);
    // Numbering from 2 maps X1 to X2 and X2 to X3. X2.JPG is taken when the run starts, but by a
    // file that moves away itself, so no overwrite is asked. Moving X1 straight onto X2 would lose
    // the contents of X2.
    typeTemplates({"X{Seq1}"}, "2");
    m_view->renameSelectedItems();
    EXPECT_TRUE(boxesWith("Confirm overwrite").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(imagePath("X1.JPG")));
    EXPECT_EQ(contents(imagePath("X2.JPG")), "X1.JPG");
    EXPECT_EQ(contents(imagePath("X3.JPG")), "X2.JPG");

    // The view lists X3 before X2: numbering from 2 swaps the two names.
    settleEvents();
    // Handing in a listing fixes the order, and the sequence numbers follow it: X3 gets 2 and X2
    // gets 3. Neither target is free until both files have moved aside.
    m_view->filePathsReady(m_view->folderPath(), {imagePath("X3.JPG"), imagePath("X2.JPG")}, {});
    ASSERT_EQ(itemPaths().join(","), imagePath("X3.JPG") + "," + imagePath("X2.JPG"));
    select({imagePath("X3.JPG"), imagePath("X2.JPG")});
    ASSERT_EQ(m_view->actionItems(nullptr).size(), 2);
    typeTemplates({"X{Seq1}"}, "2");
    m_view->renameSelectedItems();
    EXPECT_TRUE(boxesWith("Confirm overwrite").isEmpty());
    // X3.JPG held "X2.JPG" after the first run and X2.JPG held "X1.JPG"; the swap exchanges the
    // two.
    EXPECT_EQ(contents(imagePath("X2.JPG")), "X2.JPG");
    EXPECT_EQ(contents(imagePath("X3.JPG")), "X1.JPG");
    // Hidden files are listed as well, so an intermediate file left behind would show up here.
    EXPECT_EQ(QDir(m_images).entryList(QDir::Files | QDir::Hidden), (QStringList{"X2.JPG", "X3.JPG"}));
}

TEST_F(KsThumbLayoutRenameTest, AnOverwriteOfAFileOutsideTheRunHappensOnlyAfterConfirmation)
{
    const QStringList paths = files({"A.JPG", "Old.JPG"});
    openView(m_images);
    select({paths[0]});
    typeTemplates({"Old"});
    // Refuses the overwrite box alone and accepts the others, so the unchanged files are due to
    // that one answer.
    m_answer = [](const ShownBox& box, QDialog*) { return !box.title.contains("Confirm overwrite"); };
    m_view->renameSelectedItems();
    EXPECT_EQ(contents(paths[0]), "A.JPG");
    EXPECT_EQ(contents(paths[1]), "Old.JPG");

    m_answer = [](const ShownBox&, QDialog*) { return true; };
    // The refused run has used up its template, so it is typed again.
    typeTemplates({"Old"});
    m_view->renameSelectedItems();
    EXPECT_FALSE(QFileInfo::exists(paths[0]));
    EXPECT_EQ(contents(paths[1]), "A.JPG");
}

TEST_F(KsThumbLayoutRenameTest, ARunFailingHalfWayPutsBackWhatItMoved)
{
    const QStringList paths = files({"A.JPG", "B.JPG", "C.JPG"});
    openView(m_images);
    select(paths);
    QSignalSpy renamed(KsBrowserManager::instance(), &KsBrowserManager::filesRenamed);
    // The first phase fails at B: nothing is renamed.
    KsThumbLayout::setRenameHook([&](const QString& from, const QString&) { return from != paths[1]; });
    // The hook returns false to make a single rename fail. Matching B's original path as the
    // source hits the step that moves B away from its old name.
    typeTemplates({"{FileName}_n"});
    m_view->renameSelectedItems();
    EXPECT_EQ(boxesWith("Unabled to rename file").size(), 1);
    for (const QString& path : paths)
        EXPECT_EQ(contents(path), ksFileNameOf(path).toUtf8());
    EXPECT_EQ(QDir(m_images).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_EQ(renamed.size(), 0);

    // The second phase fails at B: B is back, the others renamed.
    m_boxes.clear();
    // B_n.JPG is a target only when files take their final names, so this failure comes after
    // every file has left its old name.
    KsThumbLayout::setRenameHook([&](const QString&, const QString& to) { return to != imagePath("B_n.JPG"); });
    typeTemplates({"{FileName}_n"});
    m_view->renameSelectedItems();
    EXPECT_EQ(boxesWith(QString("Unabled to rename file '%1' to '%2'").arg(paths[1], imagePath("B_n.JPG"))).size(), 1);
    EXPECT_EQ(contents(paths[1]), "B.JPG");
    EXPECT_EQ(contents(imagePath("A_n.JPG")), "A.JPG");
    EXPECT_EQ(contents(imagePath("C_n.JPG")), "C.JPG");
    EXPECT_EQ(QDir(m_images).entryList(QDir::Files | QDir::Hidden).size(), 3);
    // The spy has watched both runs, so one signal in total belongs to the second run. It names A
    // and C only, since B kept its name.
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_EQ(renamed[0][0].toStringList(), (QStringList{paths[0], paths[2]}));
}

TEST_F(KsThumbLayoutRenameTest, CompanionsSharingATargetAreACollision)
{
    const QStringList paths = files({"IMG1.CR2", "IMG1.xmp", "IMG2.NEF", "IMG2.xmp"});
    openView(m_images);
    select({paths[0], paths[2]});
    // The images themselves do not clash, as they become Trip.CR2 and Trip.NEF. Their sidecars
    // both become Trip.xmp, and that alone stops the run.
    typeTemplates({"Trip"});
    // Refusing the collision box ends the run instead of asking for another template.
    m_answer = [](const ShownBox& box, QDialog*) { return !box.title.contains("Renaming collisions"); };
    m_view->renameSelectedItems();

    const QList<ShownBox> collisions = boxesWith("Renaming collisions");
    ASSERT_EQ(collisions.size(), 1);
    EXPECT_EQ(collisions[0].lines, (QStringList{"IMG2.xmp --> Trip.xmp", "IMG1.xmp --> Trip.xmp"}));
    EXPECT_TRUE(boxesWith("Confirm renamings").isEmpty());
    for (const QString& path : paths)
        EXPECT_EQ(contents(path), ksFileNameOf(path).toUtf8());
}

TEST_F(KsThumbLayoutRenameTest, ANameWithASeparatorOrACancelledDialogChangesNothing)
{
    const QStringList paths = files({"A.JPG"});
    openView(m_images);
    select(paths);
    typeTemplates({"sub/name"});
    m_view->renameSelectedItems();
    EXPECT_EQ(boxesWith("The name 'sub/name' is invalid").size(), 1);
    // The refused name brings the dialog up again; it finds no template left and cancels, which
    // makes two runs.
    EXPECT_EQ(m_dialogRuns, 2);
    EXPECT_TRUE(boxesWith("Confirm renamings").isEmpty());

    m_boxes.clear();
    typeTemplates({});
    m_view->renameSelectedItems();
    EXPECT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(QDir(m_images).entryList(QDir::Files | QDir::Hidden), QStringList{"A.JPG"});
    EXPECT_EQ(contents(paths[0]), "A.JPG");
}
