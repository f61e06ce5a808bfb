/*
 * Checks the menu of open images: the titles and their order, the mark of unsaved settings, the
 * effect of closing an image, and the way a chosen entry reaches the viewer and the manager. The
 * menu is filled when aboutToShow is emitted, so the tests emit it, mostly through one helper,
 * before they read or trigger the actions.
 */
#include "EditorFixture.h"

#include "editor/KsImageChooser.h"
#include "editor/KsImageChooserAction.h"
#include "editor/KsImageChooserStyle.h"
#include "editor/KsRasterViewer.h"

#include <QSignalSpy>
#include <QStyle>

namespace {

class KsImageChooserTest : public EditorFixture
{
protected:
    // The entries' texts, joined with "|"; the images are marked saved
    // first (opening may apply a default preset).
    static std::string entries(KsImageChooser& chooser, bool markSaved = true)
    {
        // With markSaved false the flags stay as the test set them, which is the only way to see
        // the mark of a modified image.
        for (int i = 0; markSaved && i < manager()->imageCount(); ++i)
            manager()->image(i)->setModified(false);
        emit chooser.aboutToShow();
        QStringList texts;
        for (QAction* action : chooser.actions())
            texts << action->text();
        return texts.join(QLatin1Char('|')).toStdString();
    }
};

} // namespace

TEST_F(KsImageChooserTest, ListsByTitleInCodeUnitOrderWhateverTheManagersOrder)
{
    const QString raw = dngFile(QStringLiteral("b.dng"));
    const QString renamed = path(QStringLiteral("b.cr2"));
    ASSERT_TRUE(QFile::copy(raw, renamed));
    // The files are opened in the reverse of the expected order, so a list in opening order would
    // fail. By code unit "A" (65) comes before "a" (97), and that before "b" (98).
    openImage(renamed);
    const KsImageRef lower = openImage(jpegFile(QStringLiteral("a.jpg")));
    openImage(jpegFile(QStringLiteral("A.jpg")));
    KsImageChooser chooser;
    EXPECT_EQ("A.jpg|a.jpg|b.cr2", entries(chooser));

    // Unsaved settings put a mark in front; the order stays by title.
    entries(chooser);
    lower->setModified(true);
    // If the mark took part in the sorting, "*" (42) would come before "A" (65) and put the
    // modified image first.
    EXPECT_EQ("A.jpg|*a.jpg|b.cr2", entries(chooser, false));
}

TEST_F(KsImageChooserTest, FilesOfOneNameFromTwoFoldersAreBothListed)
{
    const KsImageRef first = openImage(jpegFile(QStringLiteral("trip/p.jpg")));
    const KsImageRef second = openImage(jpegFile(QStringLiteral("home/p.jpg")));
    openImage(jpegFile(QStringLiteral("q.jpg")));
    KsImageChooser chooser;
    EXPECT_EQ("p.jpg (home)|p.jpg (trip)|q.jpg", entries(chooser));
    // The entries sort by folder here, home before trip, so the image opened first is at index 1.
    // Its identity shows that text and image stay paired.
    const auto* entry = qobject_cast<KsImageChooserAction*>(chooser.actions().at(1));
    ASSERT_TRUE(entry);
    EXPECT_EQ(first, entry->image());
}

TEST_F(KsImageChooserTest, ClosingAnyImageEmptiesTheMenu)
{
    const KsImageRef a = openImage(jpegFile(QStringLiteral("a.jpg")));
    openImage(jpegFile(QStringLiteral("b.jpg")));
    KsImageChooser chooser;
    ASSERT_EQ("a.jpg|b.jpg", entries(chooser));
    // Chooses b, while a is the one closed below: the entries and the choice go even though the
    // chosen image is still open. The next aboutToShow lists what is left.
    chooser.actions().at(1)->trigger();
    EXPECT_TRUE(chooser.chosenImage());
    manager()->removeImage(a);
    EXPECT_TRUE(chooser.actions().isEmpty());
    EXPECT_FALSE(chooser.chosenImage());
    EXPECT_EQ("b.jpg", entries(chooser));
}

TEST_F(KsImageChooserTest, AnEntryShowsItsImageInTheViewer)
{
    const KsImageRef a = openImage(jpegFile(QStringLiteral("a.jpg")));
    const KsImageRef b = openImage(jpegFile(QStringLiteral("b.jpg")));
    KsRasterViewer viewer;
    viewer.setImage(b);
    QSignalSpy selected(viewer.imageChooser(), &KsImageChooser::imageSelected);
    emit viewer.imageChooser()->aboutToShow();
    // Index 0 is a.jpg by title, while the viewer shows b, so the viewer really has to switch.
    viewer.imageChooser()->actions().at(0)->trigger();
    ASSERT_EQ(1, selected.count());
    EXPECT_EQ(a, selected.at(0).at(0).value<KsImageRef>());
    EXPECT_EQ(a, viewer.image());
    EXPECT_EQ(a, manager()->activeImage());
}

TEST_F(KsImageChooserTest, MenuIconsAreFortyEightPixelsAtScaleOne)
{
    KsImageChooser chooser;
    EXPECT_EQ(KsImageChooserStyle::instance(), chooser.style());
    EXPECT_EQ(48, chooser.style()->pixelMetric(QStyle::PM_SmallIconSize));
}
