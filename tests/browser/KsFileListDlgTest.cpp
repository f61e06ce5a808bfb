/*
 * Drives the file confirmation dialog with scripted answers and checks which files it hands back.
 * run installs a callback, executes the dialog and returns the list from exec; the callback clicks
 * group boxes and inspects the rows in between. A path is sorted into a group by its name or, for
 * a TIFF, by its content, and the check box of that group decides whether the path is returned.
 * Box states stay with the named dialog, so later runs within a test build on the clicks of
 * earlier ones.
 */
#include "BrowserWorkSupport.h"

#include "browser/KsFileListDlg.h"
#include "core/KsDisplayScaling.h"
#include "widgets/KsDialog.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <functional>

namespace {

using Group = KsFileListDlg::Group;

// The dialogs are kept for the whole run, so each test asks for its own
// names. The answer plays the person: it gets the dialog while it runs.
class KsFileListDlgTest : public BrowserWorkFixture
{
protected:
    // The installed answer refers to variables of a run call that has already returned. It is
    // dropped first, so no dialog opened later can call into them.
    void TearDown() override
    {
        KsDialog::setModalAnswer({});
        BrowserWorkFixture::TearDown();
    }

    // Capturing by reference works because exec asks for the answer before run returns. True from
    // the function means Yes and false means Cancel; the check inside makes sure that the dialog
    // being answered is the one the test asked for.
    static QStringList run(KsFileListDlg* dialog, const QStringList& files,
                           const std::function<bool(KsFileListDlg&)>& person)
    {
        KsDialog::setModalAnswer([&](QDialog* shown) {
            EXPECT_EQ(shown, dialog);
            return person(*dialog) ? int(KsDialog::Yes) : int(KsDialog::Cancel);
        });
        return dialog->exec(nullptr, "Move these files?", files);
    }
    static QStringList rows(const KsFileListDlg& dialog)
    {
        QStringList texts;
        for (int row = 0; row < dialog.fileList()->count(); ++row)
            texts << dialog.fileList()->item(row)->text();
        return texts;
    }
    // The row must exist: item() returns null for a row outside the list, and the result is used
    // at once.
    static bool enabled(const KsFileListDlg& dialog, int row)
    {
        return dialog.fileList()->item(row)->flags() & Qt::ItemIsEnabled;
    }
    // The expected colour depends on the current style. Light text, say with green at 200,
    // suggests a dark background and calls for the yellow; dark text with green at 30 calls for
    // the dark red.
    static QColor chosenImageColor()
    {
        return KsStyleManager::instance()->textColor().green() >= 128 ? QColor(180, 180, 80) : QColor(180, 0, 0);
    }

    // A raw file, its companions, an image and a text file, in the order
    // a caller gives them.
    QStringList companionSet() const
    {
        // The tests refer to these entries by index, so the order matters: 0 is the raw file, 1
        // the other image, 2 the THM file, 3 and 7 the XMP sidecars. Each of the seven groups has
        // at least one entry, which the test of enabled boxes needs.
        return {imagePath("IMG_1.CR2"), imagePath("IMG_1.JPG"),   imagePath("IMG_1.THM"),
                imagePath("IMG_1.xmp"), imagePath("IMG_1.xip"),   imagePath("_Sorvane/IMG_1.CR2.preview"),
                imagePath("_Sorvane/IMG_1.CR2.shadow_xmp"),        imagePath("IMG_2.XMP"),
                imagePath("notes.txt")};
    }
};

} // namespace

TEST_F(KsFileListDlgTest, GroupTableDecidesByFirstMatch)
{
    // The byte counts are given because the data contains zeros; without them the array would end
    // after "II*". Both files start as little-endian TIFF and share a suffix, so the "CR" mark at
    // byte 8 has to be read from the file to tell the raw one apart.
    const QString rawTif = makeFile("scan.tif", QByteArray("II*\0\x10\0\0\0CR\x02\0\0\0\0\0\0\0\0\0", 20));
    const QString plainTif = makeFile("plain.tif", QByteArray("II*\0\x08\0\0\0\0\0\0\0", 12));
    // Some names fit more than one rule: "IMG_1.JPG.preview" contains an image suffix but counts
    // as a preview. Suffixes match in either case, and names that fit no other group, such as
    // "README", end up with the other sidecars.
    const struct
    {
        QString path;
        Group group;
        // The "_Sorvane" folder stays in the shown name while other folders are cut off. A
        // backslash or a colon ends a folder just as a slash does, so "card:IMG_3.PNG" becomes
        // "IMG_3.PNG".
        QString shown;
    } cases[] = {
        {imagePath("_Sorvane/IMG_1.JPG.preview"), KsFileListDlg::RenderedPreviews, "_Sorvane/IMG_1.JPG.preview"},
        {imagePath("IMG_1.CR2.PREVIEW"), KsFileListDlg::RenderedPreviews, "IMG_1.CR2.PREVIEW"},
        {imagePath("IMG_1.XMP"), KsFileListDlg::XmpSidecars, "IMG_1.XMP"},
        {imagePath("_Sorvane/IMG_1.CR2.shadow_xmp"), KsFileListDlg::ShadowXmp, "_Sorvane/IMG_1.CR2.shadow_xmp"},
        {imagePath("IMG_1.thm"), KsFileListDlg::ThmSidecars, "IMG_1.thm"},
        {imagePath("IMG_1.XIP"), KsFileListDlg::OtherSidecars, "IMG_1.XIP"},
        {imagePath("IMG_1.cr2"), KsFileListDlg::RawFiles, "IMG_1.cr2"},
        {rawTif, KsFileListDlg::RawFiles, "scan.tif"},
        {plainTif, KsFileListDlg::OtherImages, "plain.tif"},
        // A vanished ".tif" cannot be looked into: its suffix decides.
        {imagePath("gone.tif"), KsFileListDlg::OtherImages, "gone.tif"},
        {"C:\\photos\\IMG_2.jpg", KsFileListDlg::OtherImages, "IMG_2.jpg"},
        {"card:IMG_3.PNG", KsFileListDlg::OtherImages, "IMG_3.PNG"},
        {imagePath("notes.txt"), KsFileListDlg::OtherSidecars, "notes.txt"},
        {imagePath("README"), KsFileListDlg::OtherSidecars, "README"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KsFileListDlg::groupOf(c.path), c.group) << c.path.toStdString();
        EXPECT_EQ(KsFileListDlg::shownName(c.path), c.shown) << c.path.toStdString();
    }
}

TEST_F(KsFileListDlgTest, KeepsOneDialogPerNameWithItsLayout)
{
    KsFileListDlg* trash = KsFileListDlg::instance("layout-trash");
    EXPECT_EQ(KsFileListDlg::instance("layout-trash"), trash);
    KsFileListDlg* copy = KsFileListDlg::instance("layout-copy");
    EXPECT_NE(copy, trash);
    EXPECT_EQ(copy->name(), "layout-copy");
    // A Qt parent deletes its children. A dialog that is kept for the whole run must therefore not
    // belong to a window that may close earlier.
    EXPECT_EQ(trash->parent(), nullptr);

    EXPECT_EQ(trash->title(), "Confirm file operation");
    EXPECT_TRUE(trash->isSizeGripEnabled());
    // Expected sizes go through ksScaled so that they hold at other display scales too.
    EXPECT_EQ(trash->minimumWidth(), ksScaled(400));
    EXPECT_EQ(trash->contentWidget(), trash->messagePane());
    EXPECT_EQ(trash->messagePane()->objectName(), "messagePane");
    EXPECT_EQ(trash->messageLabel()->objectName(), "messageLabel");
    EXPECT_TRUE(trash->messageLabel()->wordWrap());

    QBoxLayout* pane = trash->messagePane()->boxLayout();
    // From top to bottom: message, gap, grid of boxes, gap, file list. The count is asserted
    // because itemAt returns null past the end and the lines below use its result directly.
    ASSERT_EQ(pane->count(), 5);
    EXPECT_EQ(pane->itemAt(0)->widget(), trash->messageLabel());
    EXPECT_EQ(pane->itemAt(1)->spacerItem()->sizeHint().height(), ksScaled(10));
    auto* grid = qobject_cast<QGridLayout*>(pane->itemAt(2)->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(pane->itemAt(3)->spacerItem()->sizeHint().height(), ksScaled(10));
    EXPECT_EQ(pane->itemAt(4)->widget(), trash->fileList());
    EXPECT_EQ(pane->spacing(), ksScaled(2));
    EXPECT_EQ(pane->contentsMargins(), QMargins(ksScaled(10), ksScaled(10), ksScaled(10), ksScaled(10)));

    // The boxes run down the first column and then the second, four and three, so the cell at row
    // 3, column 1 has no box.
    const struct
    {
        Group group;
        const char* text;
        int row;
        int column;
    } boxes[] = {{KsFileListDlg::RawFiles, "RAW files", 0, 0},
                 {KsFileListDlg::OtherImages, "Other image files", 1, 0},
                 {KsFileListDlg::XmpSidecars, "XMP sidecars", 2, 0},
                 {KsFileListDlg::ShadowXmp, "Shadow XMP", 3, 0},
                 {KsFileListDlg::ThmSidecars, "THM sidecars", 0, 1},
                 {KsFileListDlg::OtherSidecars, "Other sidecars", 1, 1},
                 {KsFileListDlg::RenderedPreviews, "Rendered previews", 2, 1}};
    for (const auto& b : boxes) {
        QCheckBox* box = trash->groupBox(b.group);
        EXPECT_EQ(box->text(), b.text);
        EXPECT_TRUE(box->isChecked()) << b.text;
        // An empty cell gives null, so the test stops here before the next line would use it.
        ASSERT_NE(grid->itemAtPosition(b.row, b.column), nullptr) << b.text;
        EXPECT_EQ(grid->itemAtPosition(b.row, b.column)->widget(), box) << b.text;
    }

    QListWidget* list = trash->fileList();
    EXPECT_EQ(list->spacing(), 1);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);
    // The cast gives null for a plain QScrollBar, so this shows that the program's own scroll bars
    // are installed.
    EXPECT_NE(qobject_cast<KsScrollBar*>(list->horizontalScrollBar()), nullptr);
    EXPECT_NE(qobject_cast<KsScrollBar*>(list->verticalScrollBar()), nullptr);
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(list->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(list->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(list->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST_F(KsFileListDlgTest, ShowsEveryFileAndLeavesOutUncheckedGroups)
{
    KsFileListDlg* dialog = KsFileListDlg::instance("groups-copy");
    const QStringList files = companionSet();
    // Entries 3 and 7 are left out, the two XMP sidecars in either case. Entry 6, the shadow XMP
    // file, stays because it has a group of its own.
    const QStringList noXmp = {files[0], files[1], files[2], files[4], files[5], files[6], files[8]};
    const QStringList result = run(dialog, files, [&](KsFileListDlg& d) {
        EXPECT_EQ(d.messageLabel()->text(), "Move these files?");
        EXPECT_EQ(d.yesButton()->text(), "Proceed");
        EXPECT_EQ(d.cancelButton()->text(), "Cancel");
        EXPECT_EQ(rows(d), QStringList({"IMG_1.CR2", "IMG_1.JPG", "IMG_1.THM", "IMG_1.xmp", "IMG_1.xip",
                                        "_Sorvane/IMG_1.CR2.preview", "_Sorvane/IMG_1.CR2.shadow_xmp",
                                        "IMG_2.XMP", "notes.txt"}));
        // With a name no other test uses, the boxes start checked, so the whole input comes back
        // in its order.
        EXPECT_EQ(d.chosenFiles(), files);
        // Chosen images are bold and coloured; the other rows keep the
        // list's font and colour.
        for (int row : {0, 1}) {
            // Weights are on the Qt 5 scale, where 75 is bold and 50 is normal; Qt 6 uses other
            // numbers.
            EXPECT_EQ(d.fileList()->item(row)->font().weight(), 75);
            EXPECT_EQ(d.fileList()->item(row)->foreground().color(), chosenImageColor());
        }
        for (int row = 2; row < 9; ++row) {
            EXPECT_FALSE(d.fileList()->item(row)->font().bold()) << row;
            // No brush means that the row sets no colour itself and takes the one of the list.
            EXPECT_EQ(d.fileList()->item(row)->foreground().style(), Qt::NoBrush) << row;
        }

        // click() toggles the box as a person would. The two XMP rows stay in the list but are
        // disabled, while row 4 of another group is untouched.
        d.groupBox(KsFileListDlg::XmpSidecars)->click();
        EXPECT_EQ(d.chosenFiles(), noXmp);
        EXPECT_FALSE(enabled(d, 3));
        EXPECT_FALSE(enabled(d, 7));
        EXPECT_TRUE(enabled(d, 4));

        d.groupBox(KsFileListDlg::XmpSidecars)->click();
        EXPECT_EQ(d.chosenFiles(), files);
        EXPECT_TRUE(enabled(d, 3));

        // An image left out is greyed and no longer bold.
        d.groupBox(KsFileListDlg::RawFiles)->click();
        EXPECT_FALSE(enabled(d, 0));
        EXPECT_EQ(d.fileList()->item(0)->font().weight(), 50);
        EXPECT_EQ(d.fileList()->item(0)->foreground().style(), Qt::NoBrush);
        // Puts the raw files back and leaves the XMP box as the one unchecked when the dialog is
        // accepted, which gives the result below.
        d.groupBox(KsFileListDlg::RawFiles)->click();
        d.groupBox(KsFileListDlg::XmpSidecars)->click();
        return true;
    });
    EXPECT_EQ(result, noXmp);
    // allFiles still holds the full input, including what the unchecked group removed from the
    // result.
    EXPECT_EQ(dialog->allFiles(), files);

    // The next use of the name still leaves the sidecars out.
    EXPECT_EQ(run(dialog, files, [](KsFileListDlg&) { return true; }), noXmp);
}

TEST_F(KsFileListDlgTest, GroupsWithoutFilesAreDisabledAndKeepTheirState)
{
    KsFileListDlg* dialog = KsFileListDlg::instance("state-dup");
    const QStringList files = companionSet();
    run(dialog, files, [](KsFileListDlg& d) {
        for (int group = 0; group < KsFileListDlg::GroupCount; ++group)
            EXPECT_TRUE(d.groupBox(Group(group))->isEnabled()) << group;
        // Stays unchecked for the two runs that follow, which depend on it.
        d.groupBox(KsFileListDlg::ThmSidecars)->click();
        return true;
    });

    // Neither THM nor XMP files are in this list, so both boxes are disabled. One is unchecked and
    // the other checked, which shows that disabling a box leaves its check mark alone.
    const QStringList images = {imagePath("IMG_1.CR2"), imagePath("IMG_1.JPG")};
    EXPECT_EQ(run(dialog, images,
                  [](KsFileListDlg& d) {
                      EXPECT_TRUE(d.groupBox(KsFileListDlg::RawFiles)->isEnabled());
                      EXPECT_TRUE(d.groupBox(KsFileListDlg::OtherImages)->isEnabled());
                      EXPECT_FALSE(d.groupBox(KsFileListDlg::ThmSidecars)->isEnabled());
                      EXPECT_FALSE(d.groupBox(KsFileListDlg::ThmSidecars)->isChecked());
                      EXPECT_FALSE(d.groupBox(KsFileListDlg::XmpSidecars)->isEnabled());
                      EXPECT_TRUE(d.groupBox(KsFileListDlg::XmpSidecars)->isChecked());
                      return true;
                  }),
              images);

    // The THM file is still left out when it comes back.
    const QStringList withThm = {imagePath("IMG_1.CR2"), imagePath("IMG_1.THM")};
    // The THM box has a file again but is still unchecked from the first run, so just the raw file
    // is returned.
    EXPECT_EQ(run(dialog, withThm, [](KsFileListDlg&) { return true; }), QStringList{imagePath("IMG_1.CR2")});
}

TEST_F(KsFileListDlgTest, CancelAndEmptyListsReturnNothing)
{
    KsFileListDlg* dialog = KsFileListDlg::instance("cancel-trash");
    // Cancelling gives an empty list although all nine files were chosen, so a caller that finds
    // nothing in the result has nothing to do.
    EXPECT_TRUE(run(dialog, companionSet(), [](KsFileListDlg&) { return false; }).isEmpty());
    // The answer here is Yes, so the empty result comes from the empty input and not from a
    // cancel. The same dialog held nine rows in the run before, and none of them may remain.
    EXPECT_TRUE(run(dialog, {}, [](KsFileListDlg& d) {
                    for (int group = 0; group < KsFileListDlg::GroupCount; ++group)
                        EXPECT_FALSE(d.groupBox(Group(group))->isEnabled()) << group;
                    EXPECT_EQ(d.fileList()->count(), 0);
                    return true;
                }).isEmpty());
}
