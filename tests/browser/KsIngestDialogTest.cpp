/*
 * Runs the ingest dialog with a callback in place of the person and checks the built form, the
 * choices offered with and without files, and what ends up in the settings. run() builds a fresh
 * dialog, installs the answer and lets the callback inspect and change the widgets while the
 * dialog is open; the callback's bool becomes OK or Cancel. The settings are what passes from one
 * run to the next, so the order of runs within a test matters.
 */
#include "BrowserWorkSupport.h"

#include "browser/KsIngestDialog.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsDialog.h"
#include "widgets/KsPushButton.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <functional>

namespace {

// The dialog run over a temporary settings store; the answer plays the
// person while it runs and says OK (true) or Cancel.
class KsIngestDialogTest : public BrowserWorkFixture
{
protected:
    void TearDown() override
    {
        // The installed answer refers to locals of run() that are gone once it returns, so it is
        // cleared before another dialog could call it.
        KsDialog::setModalAnswer({});
        BrowserWorkFixture::TearDown();
    }

    // The dialog lives just as long as this call. Callers therefore check widgets inside person
    // and look at the settings afterwards.
    void run(const QStringList& files, const std::function<bool(KsIngestDialog&)>& person)
    {
        KsIngestDialog dialog;
        int runs = 0;
        KsDialog::setModalAnswer([&](QDialog* shown) {
            ++runs;
            // One answer serves whatever dialog is shown, so this catches a message box or other
            // dialog opening in its place.
            EXPECT_EQ(shown, &dialog);
            return person(dialog) ? int(KsDialog::Yes) : int(KsDialog::Cancel);
        });
        dialog.run(nullptr, m_images, files);
        EXPECT_EQ(runs, 1);
    }
    // From the folder tree: no files.
    void runFromTree(const std::function<bool(KsIngestDialog&)>& person) { run({}, person); }

    // Disabled rows stay in the combo box and still count, so a row keeps its number whether or
    // not it can be chosen.
    static QStringList enabledRows(const KsIngestDialog& dialog)
    {
        QStringList rows;
        for (int row = 0; row < dialog.sourceCombo()->count(); ++row) {
            if (dialog.sourceCombo()->isItemEnabled(row))
                rows << dialog.sourceCombo()->itemText(row);
        }
        return rows;
    }
    static QVariant stored(const char* key) { return QSettings().value(key); }
    // allKeys() is relative to the open group, so an empty list means that nothing under ingest
    // has been stored.
    static QStringList ingestKeys()
    {
        QSettings settings;
        settings.beginGroup("ingest");
        return settings.allKeys();
    }
};

// Gives null for an empty cell and also for a cell that holds a layout, since widget() is null for
// such an item; layoutAt() is the counterpart for those cells.
QWidget* widgetAt(QGridLayout* grid, int row, int column)
{
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

QLayout* layoutAt(QGridLayout* grid, int row, int column)
{
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? item->layout() : nullptr;
}

} // namespace

TEST_F(KsIngestDialogTest, BuildsTheForm)
{
    // The dialog is built but not run, so this is the state before a source root or a stored
    // choice is applied: a blank root label and unchecked boxes.
    KsIngestDialog dialog;
    EXPECT_EQ(dialog.title(), "Ingest images");
    EXPECT_FALSE(dialog.isSizeGripEnabled());
    QGridLayout* grid = dialog.grid();
    EXPECT_EQ(grid->columnMinimumWidth(0), 85);
    EXPECT_EQ(grid->horizontalSpacing(), 8);
    EXPECT_EQ(grid->verticalSpacing(), 8);
    for (int row : {3, 7, 13, 16})
        EXPECT_EQ(grid->rowMinimumHeight(row), 15) << row;

    auto* sourceCaption = qobject_cast<QLabel*>(widgetAt(grid, 1, 0));
    ASSERT_NE(sourceCaption, nullptr);
    EXPECT_EQ(sourceCaption->text(), "Source root: ");
    EXPECT_EQ(widgetAt(grid, 1, 1), dialog.sourceRootLabel());
    EXPECT_EQ(dialog.sourceRootLabel()->text(), " ");

    QLayout* source = layoutAt(grid, 2, 0);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->count(), 5);
    EXPECT_EQ(source->itemAt(0)->widget(), dialog.sourceCombo());
    EXPECT_EQ(source->itemAt(1)->widget(), dialog.rawCheck());
    EXPECT_EQ(source->itemAt(2)->widget(), dialog.nonRawCheck());
    EXPECT_EQ(source->itemAt(3)->widget(), dialog.xmpCheck());
    EXPECT_NE(source->itemAt(4)->spacerItem(), nullptr);
    ASSERT_EQ(dialog.sourceCombo()->count(), 3);
    EXPECT_EQ(dialog.sourceCombo()->itemText(0), "All images");
    EXPECT_EQ(dialog.sourceCombo()->itemText(1), "New images");
    EXPECT_EQ(dialog.sourceCombo()->itemText(2), "Selected images");
    EXPECT_EQ(dialog.rawCheck()->text(), "RAW images");
    EXPECT_EQ(dialog.nonRawCheck()->text(), "Non-RAW images");
    EXPECT_EQ(dialog.xmpCheck()->text(), "XMP sidecars");
    for (QCheckBox* box : {dialog.rawCheck(), dialog.nonRawCheck(), dialog.xmpCheck(), dialog.backupCheck()})
        EXPECT_FALSE(box->isChecked());

    const struct
    {
        int row;
        const char* text;
    } headings[] = {{4, "Destination"}, {8, "File and folder naming"}, {14, "Default editor settings"}};
    for (const auto& h : headings) {
        auto* heading = qobject_cast<QLabel*>(widgetAt(grid, h.row, 0));
        ASSERT_NE(heading, nullptr) << h.text;
        EXPECT_EQ(heading->text(), h.text);
        EXPECT_EQ(heading->objectName(), "heading");
        // itemAtPosition() returns a spanning item for each cell it covers, so meeting the same
        // heading in column 4 as in column 0 shows that it spans the columns between.
        EXPECT_EQ(widgetAt(grid, h.row, 4), heading) << "five columns wide";
    }
    EXPECT_EQ(widgetAt(grid, 6, 0), dialog.backupCheck());
    EXPECT_EQ(dialog.backupCheck()->text(), "Backup root");
    EXPECT_EQ(layoutAt(grid, 5, 1)->itemAt(0)->widget(), dialog.dstRootCombo());
    EXPECT_EQ(layoutAt(grid, 6, 1)->itemAt(0)->widget(), dialog.backupRootCombo());
    EXPECT_EQ(layoutAt(grid, 9, 1)->itemAt(0)->widget(), dialog.folderTemplateCombo());
    EXPECT_EQ(layoutAt(grid, 10, 1)->itemAt(0)->widget(), dialog.fileTemplateCombo());
    for (KsComboBox* combo : {dialog.dstRootCombo(), dialog.backupRootCombo(), dialog.folderTemplateCombo(),
                              dialog.fileTemplateCombo()}) {
        EXPECT_TRUE(combo->isEditable());
        EXPECT_EQ(combo->width(), 350);
        EXPECT_EQ(combo->count(), 0);
    }
    EXPECT_EQ(dialog.folderTemplateCombo()->maxVisibleItems(), 25);
    auto* browse = qobject_cast<KsPushButton*>(layoutAt(grid, 5, 1)->itemAt(1)->widget());
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->text(), "Browse...");
    auto* edit = qobject_cast<KsPushButton*>(layoutAt(grid, 9, 1)->itemAt(1)->widget());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "Edit...");

    EXPECT_EQ(layoutAt(grid, 11, 1)->itemAt(1)->widget(), dialog.projectField());
    EXPECT_EQ(dialog.projectField()->width(), 120);
    EXPECT_EQ(dialog.seqStartField()->width(), 60);
    auto* validator = qobject_cast<const QIntValidator*>(dialog.seqStartField()->validator());
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(validator->bottom(), 0);
    EXPECT_EQ(validator->top(), 999999);
    EXPECT_EQ(widgetAt(grid, 12, 0), dialog.exampleLabel());
    EXPECT_EQ(dialog.exampleLabel()->text(), "Example");
    EXPECT_TRUE(dialog.exampleLabel()->wordWrap());
    EXPECT_EQ(dialog.exampleLabel()->minimumWidth(), 350);

    QLayout* settings = layoutAt(grid, 15, 0);
    ASSERT_NE(settings, nullptr);
    // Items 0, 3 and 6 are not examined. The count and the indexes below must be adjusted together
    // if something is added to this row.
    ASSERT_EQ(settings->count(), 7);
    EXPECT_EQ(qobject_cast<QLabel*>(settings->itemAt(1)->widget())->text(), "RAW");
    EXPECT_EQ(settings->itemAt(2)->widget(), dialog.rawSettingsCombo());
    EXPECT_EQ(qobject_cast<QLabel*>(settings->itemAt(4)->widget())->text(), "JPEG/TIFF");
    EXPECT_EQ(settings->itemAt(5)->widget(), dialog.jpegSettingsCombo());
    EXPECT_EQ(dialog.rawSettingsCombo()->count(), 0);
    EXPECT_EQ(dialog.jpegSettingsCombo()->width(), 150);

    EXPECT_EQ(dialog.previewButton()->text(), "Preview...");
    EXPECT_TRUE(dialog.isAncestorOf(dialog.previewButton()));
    // The further controls act on nothing.
    browse->click();
    // No OK has been given to this dialog, so changing a check box must leave the settings group
    // empty.
    dialog.backupCheck()->click();
    EXPECT_TRUE(ingestKeys().isEmpty());
}

TEST_F(KsIngestDialogTest, FromTheTreeOffersAllAndNewImages)
{
    // With nothing stored yet, the checks in this first run cover the defaults. It then changes
    // the row and one check box and accepts; the second run uses a new dialog, which can know
    // those changes from the settings alone.
    runFromTree([&](KsIngestDialog& d) {
        EXPECT_EQ(d.sourceRoot(), m_images);
        EXPECT_EQ(d.sourceRootLabel()->text(), m_images);
        EXPECT_TRUE(d.selectedFiles().isEmpty());
        EXPECT_EQ(enabledRows(d), QStringList({"All images", "New images"}));
        EXPECT_EQ(d.sourceCombo()->currentText(), "New images");
        EXPECT_TRUE(d.rawCheck()->isChecked());
        EXPECT_TRUE(d.nonRawCheck()->isChecked());
        EXPECT_TRUE(d.xmpCheck()->isChecked());
        EXPECT_EQ(d.yesButton()->text(), "OK");
        EXPECT_EQ(d.cancelButton()->text(), "Cancel");
        d.sourceCombo()->setCurrentIndex(KsIngestDialog::AllImages);
        // click() toggles, so the false expected in the settings depends on the box starting out
        // checked.
        d.xmpCheck()->click();
        return true;
    });
    EXPECT_EQ(stored("ingest/src_combo"), 0);
    EXPECT_EQ(stored("ingest/xmp_chk"), false);
    EXPECT_EQ(stored("ingest/raw_chk"), true);
    EXPECT_EQ(stored("ingest/nonraw_chk"), true);

    runFromTree([](KsIngestDialog& d) {
        EXPECT_EQ(d.sourceCombo()->currentText(), "All images");
        EXPECT_FALSE(d.xmpCheck()->isChecked());
        EXPECT_TRUE(d.rawCheck()->isChecked());
        return false;
    });
}

TEST_F(KsIngestDialogTest, SelectedImagesAreNeverStored)
{
    // Row 0 is stored beforehand because it differs both from the New images default and from the
    // Selected images row. If it is still 0 after OK, the run has neither stored its forced row
    // nor reset the key.
    QSettings().setValue("ingest/src_combo", 0);
    const QStringList files = {imagePath("IMG_1.CR2"), imagePath("IMG_2.JPG")};
    run(files, [&](KsIngestDialog& d) {
        EXPECT_EQ(d.selectedFiles(), files);
        EXPECT_EQ(enabledRows(d), QStringList({"Selected images"}));
        EXPECT_EQ(d.sourceCombo()->currentIndex(), KsIngestDialog::SelectedImages);
        d.rawCheck()->click();
        return true;
    });
    // The check boxes below are written by the same OK, which shows that the row was left out on
    // purpose and that the run was not simply discarded.
    EXPECT_EQ(stored("ingest/src_combo"), 0);
    EXPECT_EQ(stored("ingest/raw_chk"), false);
    EXPECT_EQ(stored("ingest/nonraw_chk"), true);
    EXPECT_EQ(stored("ingest/xmp_chk"), true);
}

TEST_F(KsIngestDialogTest, CancelStoresNothing)
{
    // A row and a check box are both changed before Cancel, so that there is something to discard.
    runFromTree([](KsIngestDialog& d) {
        d.sourceCombo()->setCurrentIndex(KsIngestDialog::AllImages);
        d.rawCheck()->click();
        return false;
    });
    EXPECT_TRUE(ingestKeys().isEmpty());
}

TEST_F(KsIngestDialogTest, StoredRowsThatCannotBeChosenReadAsNewImages)
{
    // 2 is the Selected images row, which is disabled without files; -1 and 9 lie outside rows 0
    // to 2. The text is no number, and QVariant::toInt() gives 0 for it, so reading it without the
    // ok flag would select All images instead.
    for (const QVariant& value : {QVariant(2), QVariant(-1), QVariant(9), QVariant("all")}) {
        QSettings().setValue("ingest/src_combo", value);
        runFromTree([&](KsIngestDialog& d) {
            EXPECT_EQ(d.sourceCombo()->currentText(), "New images") << value.toString().toStdString();
            // Cancel keeps this run from writing a row of its own; the next round then replaces
            // the stored value.
            return false;
        });
    }
}
