/*
 * Tests the filter tree of KsEditBrowser: which rows an image gets, in what order, and what
 * clicks, keys, pastes and activation do to them. Images come from files or are built in memory,
 * and activating one in the manager makes the browser rebuild its rows, which helpers read back as
 * plain lists. User input is simulated by emitting widget signals or by passing key events to the
 * browser's event filter. Message boxes are answered by a static modal answer: the fixture's
 * default one records the box as unexpected and fails the test at teardown, so a test that expects
 * a box has to swap in its own answer around the action.
 */
#include "EditorFixture.h"
#include "FilterPanelFixture.h"

#include "core/KsDisplayScaling.h"
#include "editor/KsEditBrowser.h"
#include "editor/KsEditorTool.h"
#include "editor/KsFilterSorter.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "image/viewport/KsViewport.h"
#include "processing/stages/KsPackedRaster.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsTreeWidget.h"
#include "widgets/KsVPaneGroup.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

namespace {

// The rows of the tree: text, filter name (empty for a caption) and check
// state.
struct Row
{
    QString text;
    QString name;
    Qt::CheckState state;
};

QList<Row> rowsOf(KsEditBrowser& browser)
{
    QList<Row> rows;
    for (QTreeWidgetItem* item : ksTopLevelItems(browser.tree())) {
        KsEditBrowser::FilterInfo* info = KsEditBrowser::filterInfo(item);
        // The text is in column 0 and the check box in column 1. An item without FilterInfo is a
        // caption and gets an empty name.
        rows.append({item->text(0), info ? info->name : QString(), item->checkState(1)});
    }
    return rows;
}

// Captions stay in the list as empty strings, so positions match the rows of the tree.
QStringList namesOf(KsEditBrowser& browser)
{
    QStringList names;
    for (const Row& row : rowsOf(browser))
        names << row.name;
    return names;
}

// What the boxes of a test said.
struct BoxLog
{
    QStringList messages;
};

// Answers every box with its first button (accept) or with Cancel, and
// notes its message.
KsDialog::ModalAnswer answerBoxes(BoxLog& log, bool accept)
{
    // The log is captured by reference and must outlive the time the answer is installed. Dialogs
    // other than KsMessageBox are answered too, but leave no message.
    return [&log, accept](QDialog* dialog) {
        if (auto* box = qobject_cast<KsMessageBox*>(dialog))
            log.messages << box->message();
        return accept ? int(KsDialog::Yes) : int(KsDialog::Cancel);
    };
}

// Calls the event filter directly, so neither focus nor a visible window is needed. True means the
// browser consumed the key, false that it goes on to the target.
bool sendKey(KsEditBrowser& browser, QObject* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             QEvent::Type type = QEvent::KeyPress)
{
    QKeyEvent event(type, key, modifiers);
    return browser.eventFilter(target, &event);
}

// The filter rows a raw image shows below its input row, in table order. A JPEG has NonRawCA in
// the place of RawCA.
const QStringList kRawFilters = {"ColorCorrection", "ToneCurve",  "ColorEnhancement", "BlackAndWhite",
                                 "NoiseReduction",  "Sharpening", "RawCA",            "Vignetting",
                                 "LensCorrection",  "Crop"};

} // namespace

class EditBrowserTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Installed before the browser exists, so a box raised while it is being built is caught
        // as well.
        installBoxLogger();
        FilterTestStage::registerOnce();
        closeAllImages();
        browser = std::make_unique<KsEditBrowser>();
    }
    void TearDown() override
    {
        // The logger stays installed while the browser and the fixture are torn down, so a box
        // raised by either still counts as unexpected.
        browser.reset();
        EditorFixture::TearDown();
        // The logger's lambda captures this, so it has to be gone before the test object is
        // destroyed.
        KsDialog::setModalAnswer(nullptr);
        EXPECT_TRUE(unexpectedBoxes.isEmpty()) << unexpectedBoxes.join("; ").toStdString();
    }

    // A box that no test expects is noted and closed, never left waiting.
    void installBoxLogger()
    {
        KsDialog::setModalAnswer([this](QDialog* dialog) {
            auto* box = qobject_cast<KsMessageBox*>(dialog);
            // A dialog that is no message box has no message to note, so its class name identifies
            // it in the failure text.
            unexpectedBoxes << (box ? box->message() : dialog->metaObject()->className());
            return int(KsDialog::Cancel);
        });
    }
    // Runs the action with every box answered by the answer.
    template <class F>
    void withAnswer(KsDialog::ModalAnswer answer, F&& action)
    {
        KsDialog::setModalAnswer(std::move(answer));
        action();
        // This puts back the logger, not the answer that was installed before, so an outer
        // withAnswer() would lose its answer after a nested one. Boxes raised later, from queued
        // events for example, also reach the logger.
        installBoxLogger();
    }

    // Filled by the logger during the whole test; TearDown() expects it to be empty.
    QStringList unexpectedBoxes;

    // An image in memory over the raster, activated in the manager.
    template <class Base>
    KsImageRef activateMemoryImage(int packedKind = KsPackedRaster::ImageFileSource)
    {
        KsImageRef image(new KsImage);
        // One write lock covers the construction of the raster and its insertion as base layer;
        // both calls take the locker as an argument.
        KsWriteLocker w(image->lock());
        KsRefPtr<Base> base(new Base(image.get(), w));
        // Only KsPackedRaster gets a source kind. For another Base the call is not compiled at
        // all, and packedKind has no effect.
        if constexpr (std::is_same_v<Base, KsPackedRaster>)
            base->setSourceKind(packedKind);
        image->createBaseLayer(base.get(), w);
        // The lock is given up before activation, because the browser reacts to that by building
        // its rows from this image.
        w.unlock();
        manager()->setActiveImage(image);
        return image;
    }

    std::unique_ptr<KsEditBrowser> browser;
};

TEST_F(EditBrowserTest, FilterTableAndHelpPages)
{
    const QList<KsEditBrowser::FilterInfo*>& table = browser->filters();
    // Three input rows and eleven filters. No image shows them all: the two CA entries, for
    // example, belong to raw and non-raw images.
    ASSERT_EQ(table.size(), 14);
    EXPECT_EQ(browser->allFilterNames(),
              (QStringList{"PackedRaster", "RGGBConverter", "PSFilterRaster", "ColorCorrection", "ToneCurve",
                           "ColorEnhancement", "BlackAndWhite", "NoiseReduction", "Sharpening", "RawCA", "NonRawCA",
                           "Vignetting", "LensCorrection", "Crop"}));
    // The lookup takes a raster class and a parameter set index, because one class can serve
    // several rows: set 1 of KsRGGBConverter is RawCA, while the converter itself has the demosaic
    // row. An index that no entry uses gives null.
    EXPECT_EQ(browser->findFilter("KsCropRaster", 2)->name, QStringLiteral("Crop"));
    EXPECT_EQ(browser->findFilter("KsRGGBConverter", 1)->name, QStringLiteral("RawCA"));
    EXPECT_EQ(browser->findFilter("KsCropRaster", 3), nullptr);
    EXPECT_EQ(browser->filterDisplayNames().value("NonRawCA"), QStringLiteral("Non-raw chromatic aberration"));
    EXPECT_EQ(browser->filterDisplayNames().value("Crop"), QStringLiteral("Cropping"));
    // Every page the table names exists in the documentation folder.
    int pages = 0;
    for (const KsEditBrowser::FilterInfo* info : table) {
        if (info->helpPage.isEmpty())
            continue;
        ++pages;
        EXPECT_TRUE(QFile::exists(QStringLiteral(SORVANE_DOC_DIR "/") + info->helpPage))
            << info->helpPage.toStdString();
    }
    // One of the 14 entries has no page. The count keeps the loop from passing just because
    // entries with an empty page were skipped.
    EXPECT_EQ(pages, 13);
}

TEST_F(EditBrowserTest, NoImage)
{
    EXPECT_EQ(browser->title(), QStringLiteral("Adjustments"));
    EXPECT_EQ(browser->pageStack()->count(), 3);
    EXPECT_TRUE(browser->isTreePageShown());
    EXPECT_FALSE(browser->tree()->isEnabled());
    EXPECT_FALSE(browser->sortButton()->isEnabled());
    EXPECT_EQ(browser->imageTitle()->title(), QStringLiteral("[No active image]"));
    EXPECT_TRUE(browser->doneButton()->isHidden());
    EXPECT_EQ(browser->doneButton()->text(), QStringLiteral("Done"));
    EXPECT_EQ(browser->cancelButton()->toolTip(), QStringLiteral("Discard changes and close"));
    // Escape and Return without an image are consumed and do nothing.
    QSignalSpy cancel(browser.get(), &KsEditBrowser::requestCancel);
    QSignalSpy done(browser.get(), &KsEditBrowser::requestDone);
    EXPECT_TRUE(sendKey(*browser, browser->treePage(), Qt::Key_Escape));
    EXPECT_TRUE(sendKey(*browser, browser->treePage(), Qt::Key_Return));
    EXPECT_EQ(cancel.count() + done.count(), 0);
}

TEST_F(EditBrowserTest, RawAndJpegRows)
{
    const KsImageRef raw = openImage(dngFile("shot.dng"));
    ASSERT_TRUE(raw);
    browser->show();
    QList<Row> rows = rowsOf(*browser);
    // One input row plus the ten names in kRawFilters.
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows[0].text, QStringLiteral("Demosaic DNG file"));
    // Partially checked marks an input row, which the user cannot switch off.
    EXPECT_EQ(rows[0].state, Qt::PartiallyChecked);
    EXPECT_EQ(namesOf(*browser).mid(1), kRawFilters);
    EXPECT_EQ(rows[7].text, QStringLiteral("Chromatic aberration"));
    EXPECT_EQ(browser->imageTitle()->title(), QStringLiteral("shot.dng"));
    EXPECT_TRUE(browser->tree()->isEnabled());
    EXPECT_TRUE(browser->sortButton()->isEnabled());
    EXPECT_FALSE(browser->doneButton()->isHidden());
    // A row is the font height plus 4, but at least 18, and the tree is 12 rows high, one more
    // than the 11 it holds. A font height of 16 gives 20 * 12 = 240 before scaling; a height of 12
    // gives 16, raised to 18, so 216. The parentheses around std::max keep a max macro from
    // expanding.
    EXPECT_EQ(browser->tree()->height(), ksScaled(((std::max)(QFontMetrics(KsStyleManager::instance()->font()).height() + 4, 18)) * 12));

    const KsImageRef jpeg = openImage(jpegFile("photo.jpg"));
    ASSERT_TRUE(jpeg);
    rows = rowsOf(*browser);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0].text, QStringLiteral("Set color profile for JPEG"));
    EXPECT_EQ(rows[0].state, Qt::PartiallyChecked);
    QStringList expected = kRawFilters;
    // Only the CA entry differs, and it keeps its position in the order.
    expected.replace(expected.indexOf("RawCA"), "NonRawCA");
    EXPECT_EQ(namesOf(*browser).mid(1), expected);
}

TEST_F(EditBrowserTest, XTransDataHasNoInputRow)
{
    // Both images here have the same base raster class; the source kind alone decides whether the
    // input row appears.
    activateMemoryImage<KsPackedRaster>(KsPackedRaster::XTransSource);
    const QStringList names = namesOf(*browser);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_FALSE(names.contains("PackedRaster"));
    EXPECT_EQ(names.first(), QStringLiteral("ColorCorrection"));
    activateMemoryImage<KsPackedRaster>(KsPackedRaster::ImageFileSource);
    EXPECT_EQ(namesOf(*browser).first(), QStringLiteral("PackedRaster"));
}

TEST_F(EditBrowserTest, UnknownBaseRasterDropsTheImage)
{
    BoxLog log;
    // Activation itself raises the box, so it has to run inside withAnswer(); otherwise the logger
    // would note the box and fail the test.
    withAnswer(answerBoxes(log, true), [&] { activateMemoryImage<PanelTestSource>(); });
    // A single caption replaces all rows, and the browser lets go of the image although the
    // manager was asked to activate it.
    ASSERT_EQ(rowsOf(*browser).size(), 1);
    EXPECT_EQ(rowsOf(*browser)[0].text, QStringLiteral("[Error]"));
    EXPECT_FALSE(browser->activeImage());
    EXPECT_EQ(log.messages, QStringList{"<p>Unregistered base raster type 'PanelTestSource'</p>"});
    EXPECT_TRUE(browser->doneButton()->isHidden());
}

TEST_F(EditBrowserTest, FilterPluginImage)
{
    const KsImageRef image = openImage(jpegFile("filter.jpg"));
    ASSERT_TRUE(image);
    image->setPhotoshopMode(2);
    // Opening the file had already built the rows with the mode still unset. Deactivating and
    // activating again makes the browser build them for the new mode.
    manager()->setActiveImage(KsImageRef());
    manager()->setActiveImage(image);
    EXPECT_FALSE(namesOf(*browser).contains("Crop"));
    EXPECT_EQ(browser->doneButton()->text(), QStringLiteral("PS: Done"));
    EXPECT_EQ(browser->cancelButton()->text(), QStringLiteral("PS: Cancel"));
    EXPECT_EQ(browser->doneButton()->toolTip(), QStringLiteral("Send edited image to Photoshop"));
    EXPECT_EQ(browser->cancelButton()->toolTip(), QStringLiteral("Discard changes and return to Photoshop"));
    image->setPhotoshopMode(1);
    // The mode alone does not change the buttons, so they are refreshed directly; the rows are not
    // needed again here.
    browser->updateButtonTexts();
    EXPECT_EQ(browser->doneButton()->toolTip(), QStringLiteral("Update XMP and send edited image to Photoshop"));
    image->setPhotoshopMode(0);
}

TEST_F(EditBrowserTest, StoredFilterOrder)
{
    // Nothing stored: the table order with the filter-plug-in row first.
    QStringList order = browser->filterOrder();
    // PSFilterRaster is third in the table but comes first in the order.
    EXPECT_EQ(order.mid(0, 3), (QStringList{"PSFilterRaster", "PackedRaster", "RGGBConverter"}));
    EXPECT_EQ(order.size(), 14);

    // Unknown and repeated names are ignored; missing ones follow the
    // stored ones, the filter-plug-in row in front.
    KsEditBrowser::writeFilterOrder({"Crop", "NoSuchFilter", "RGGBConverter", "Sharpening", "Crop"});
    order = browser->filterOrder();
    EXPECT_EQ(order.mid(0, 4), (QStringList{"PSFilterRaster", "Crop", "RGGBConverter", "Sharpening"}));
    // Three usable stored names and eleven missing ones make 14 again; the unknown name and the
    // second Crop add nothing.
    EXPECT_EQ(order.size(), 14);
    // Crop ends the table, but it is stored near the front here, which leaves LensCorrection as
    // the last of the missing names.
    EXPECT_EQ(order.last(), QStringLiteral("LensCorrection"));

    ASSERT_TRUE(openImage(dngFile("order.dng")));
    // The input row has no fixed place and follows the stored order, so Crop stands above it.
    // PSFilterRaster and PackedRaster are in the order too, but a raw image has no row for them.
    QStringList expected = {"Crop", "RGGBConverter", "Sharpening"};
    for (const QString& name : kRawFilters) {
        if (!expected.contains(name))
            expected << name;
    }
    EXPECT_EQ(namesOf(*browser), expected);
}

TEST_F(EditBrowserTest, SortDialogWritesTheOrder)
{
    ASSERT_TRUE(openImage(dngFile("sort.dng")));
    QStringList shown;
    withAnswer([&](QDialog* dialog) {
            // Any other dialog is cancelled, so a stray one cannot be accepted by mistake; shown
            // then stays empty and the checks below fail.
            auto* sorter = qobject_cast<KsFilterSorter*>(dialog);
            if (!sorter)
                return int(KsDialog::Cancel);
            // The texts are collected before anything moves, so they show the order in which the
            // dialog opened.
            for (int i = 0; i < sorter->listWidget()->count(); ++i)
                shown << sorter->listWidget()->item(i)->text();
            sorter->listWidget()->setCurrentRow(sorter->listWidget()->count() - 1); // "Cropping"
            // Thirteen steps take the last of 14 entries from index 13 to index 0. This relies on
            // the selection moving along with the entry.
            for (int i = 0; i < 13; ++i)
                sorter->moveUp();
            return int(KsDialog::Yes);
        }, [&] { browser->sortFilters(); });
    // value() returns an empty string when the index is missing, so the test fails cleanly if the
    // dialog never appeared.
    EXPECT_EQ(shown.value(0), QStringLiteral("Photoshop filter options"));
    EXPECT_EQ(shown.value(2), QStringLiteral("Demosaic raw file"));
    // PSFilterRaster is among the names the dialog stores, so it is no longer a missing name to be
    // put in front, and Crop can really be first.
    EXPECT_EQ(browser->filterOrder().first(), QStringLiteral("Crop"));
    EXPECT_EQ(namesOf(*browser).first(), QStringLiteral("Crop"));

    // A cancelled dialog keeps the stored order.
    withAnswer([](QDialog*) { return int(KsDialog::Cancel); }, [&] { browser->sortFilters(); });
    EXPECT_EQ(browser->filterOrder().first(), QStringLiteral("Crop"));
}

TEST_F(EditBrowserTest, CheckBoxesSwitchStages)
{
    const KsImageRef image = openImage(dngFile("check.dng"));
    ASSERT_TRUE(image);
    // Cleared so that the flag seen after the click can only come from the click.
    image->setModified(false);
    QTreeWidgetItem* ca = browser->findItem("RawCA");
    QTreeWidgetItem* demosaic = browser->findItem("RGGBConverter");
    ASSERT_TRUE(ca && demosaic);
    KsRaster* converter = baseRaster(image);

    // Switching CA on and off toggles the converter's own CA set; the
    // demosaic row stays an input row throughout.
    ca->setCheckState(1, Qt::Checked);
    // In Qt a real click changes the check state and then emits itemClicked(). Both halves are
    // done by hand in that order, with column 1 standing for the box.
    emit browser->tree()->itemClicked(ca, 1);
    // Set 1 is the one that findFilter() maps to RawCA, so the row switches a part of the base
    // raster and not a stage of its own.
    EXPECT_TRUE(converter->paramSet(1)->isEnabled());
    EXPECT_TRUE(image->isModified());
    ca->setCheckState(1, Qt::Unchecked);
    emit browser->tree()->itemClicked(ca, 1);
    EXPECT_FALSE(converter->paramSet(1)->isEnabled());
    EXPECT_EQ(ca->checkState(1), Qt::Unchecked);
    EXPECT_EQ(demosaic->checkState(1), Qt::PartiallyChecked);

    image->setModified(false);
    demosaic->setCheckState(1, Qt::Unchecked);
    emit browser->tree()->itemClicked(demosaic, 1);
    // The browser puts the input state back, and since nothing was switched the image must not
    // count as edited.
    EXPECT_EQ(demosaic->checkState(1), Qt::PartiallyChecked);
    EXPECT_FALSE(image->isModified());

    // A filter switched on by its box is in the stack.
    QTreeWidgetItem* bw = browser->findItem("BlackAndWhite");
    bw->setCheckState(1, Qt::Checked);
    emit browser->tree()->itemClicked(bw, 1);
    {
        // The block ends the read lock before the next click, which changes the stack of the same
        // image.
        KsReadLocker locker(image->lock());
        EXPECT_NE(browser->rasterForItem(bw, locker), nullptr);
    }
    bw->setCheckState(1, Qt::Unchecked);
    emit browser->tree()->itemClicked(bw, 1);
    // Taken after the last click, so it can stay until the test returns; it is released before the
    // image reference above it.
    KsReadLocker locker(image->lock());
    EXPECT_EQ(browser->rasterForItem(bw, locker), nullptr);
}

TEST_F(EditBrowserTest, ImageWideActionsKeepTheModifiedFlag)
{
    const KsImageRef image = openImage(jpegFile("actions.jpg"));
    ASSERT_TRUE(image);
    // Gives the image a remembered saved state before the before/after and revert buttons are
    // used.
    image->rememberSavedSettings();
    image->setModified(false);
    // Press and release are emitted separately, because the button acts while it is held down; the
    // events are processed in between so that queued work is done before the flag is read.
    emit browser->beforeAfterButton()->pressed();
    processEvents();
    EXPECT_FALSE(image->isModified());
    emit browser->beforeAfterButton()->released();
    processEvents();
    EXPECT_FALSE(image->isModified());

    image->setModified(true);
    emit browser->revertButton()->pressed();
    processEvents();
    EXPECT_FALSE(image->isModified());

    // A single press on revert has just cleared the flag; the double click counts as an edit and
    // sets it, and the rows must survive it.
    emit browser->revertButton()->doubleClicked();
    processEvents();
    EXPECT_TRUE(image->isModified());
    EXPECT_FALSE(namesOf(*browser).isEmpty());
}

TEST_F(EditBrowserTest, EscapeAsksBeforeDiscardingEdits)
{
    const KsImageRef image = openImage(jpegFile("escape.jpg"));
    ASSERT_TRUE(image);
    QSignalSpy cancel(browser.get(), &KsEditBrowser::requestCancel);
    QSignalSpy done(browser.get(), &KsEditBrowser::requestDone);
    BoxLog log;

    image->setModified(true);
    withAnswer(answerBoxes(log, false),
               [&] { EXPECT_TRUE(sendKey(*browser, browser->treePage(), Qt::Key_Escape)); });
    // The key was consumed although the user declined, so Escape does not travel on to another
    // widget; only the request is held back.
    EXPECT_EQ(log.messages.size(), 1);
    EXPECT_EQ(cancel.count(), 0);
    withAnswer(answerBoxes(log, true),
               [&] { EXPECT_TRUE(sendKey(*browser, browser->treePage(), Qt::Key_Escape)); });
    // The spy counts over the whole test: nothing from the declined box, one from the accepted
    // one, and one more from the unmodified case below.
    EXPECT_EQ(cancel.count(), 1);

    // Unmodified: no question.
    image->setModified(false);
    log.messages.clear();
    EXPECT_TRUE(sendKey(*browser, browser->treePage(), Qt::Key_Escape));
    EXPECT_TRUE(log.messages.isEmpty());
    EXPECT_EQ(cancel.count(), 2);

    EXPECT_TRUE(sendKey(*browser, browser->treePage(), Qt::Key_Return));
    EXPECT_EQ(done.count(), 1);
    // Auto-repeated keys pass.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    // The same key emitted requestDone just above, so a Return held down would otherwise repeat
    // the request.
    EXPECT_FALSE(browser->eventFilter(browser->treePage(), &repeat));
}

TEST_F(EditBrowserTest, TextFieldsKeepTheirKeys)
{
    ASSERT_TRUE(openImage(jpegFile("keys.jpg")));
    QLineEdit edit;
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QApplication::setActiveWindow(&edit);
    // Some platforms give a test window no keyboard focus. Without it the browser could not tell
    // that a text field is in use, and the checks would mean nothing.
    if (QApplication::focusWidget() != &edit)
        GTEST_SKIP() << "no keyboard focus on this platform";
    QSignalSpy done(browser.get(), &KsEditBrowser::requestDone);
    // The tree page consumes Return and Escape; with a focused line edit as target they have to
    // reach the field instead.
    for (int key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Delete})
        EXPECT_FALSE(sendKey(*browser, &edit, key)) << key;
    EXPECT_EQ(done.count(), 0);
}

TEST_F(EditBrowserTest, AltReleaseUpdatesTheButtonTexts)
{
    const KsImageRef image = openImage(jpegFile("alt.jpg"));
    ASSERT_TRUE(image);
    image->setPhotoshopMode(1);
    // Changing the mode does not notify the browser, so the old text is still there until the key
    // is released.
    EXPECT_EQ(browser->doneButton()->text(), QStringLiteral("Done"));
    // The release refreshes the texts but is not consumed, so other handlers still see it.
    EXPECT_FALSE(sendKey(*browser, browser->treePage(), Qt::Key_Alt, Qt::NoModifier, QEvent::KeyRelease));
    EXPECT_EQ(browser->doneButton()->text(), QStringLiteral("PS: Done"));
    image->setPhotoshopMode(0);
}

TEST_F(EditBrowserTest, PastesReachOnlyTheActiveImage)
{
    const KsImageRef a = openImage(jpegFile("a.jpg"));
    const KsImageRef b = openImage(jpegFile("b.jpg"));
    ASSERT_TRUE(a && b);
    // Switching from a to b and back would leave stale connections if the browser did not drop
    // those of the previous image: b's paste would then rebuild the rows, or a's would do so
    // twice.
    manager()->setActiveImage(a);
    manager()->setActiveImage(b);
    manager()->setActiveImage(a);
    // A rebuild resets the tree's model, so resets count rebuilds. The spy starts after the
    // switches, whose own rebuilds must not be counted.
    QSignalSpy rebuilt(browser->tree()->model(), &QAbstractItemModel::modelReset);
    emit b->beginPaste();
    emit b->finishPaste();
    EXPECT_EQ(rebuilt.count(), 0);
    emit a->beginPaste();
    emit a->finishPaste();
    // One reset for the whole paste, not one for its beginning and another for its end.
    EXPECT_EQ(rebuilt.count(), 1);
}

TEST_F(EditBrowserTest, HoverAndEnabledColours)
{
    ASSERT_TRUE(openImage(jpegFile("hover.jpg")));
    QTreeWidgetItem* bw = browser->findItem("BlackAndWhite");
    ASSERT_NE(bw, nullptr);
    const QColor enabled = browser->palette().color(QPalette::Active, QPalette::WindowText);
    const QColor disabled = browser->palette().color(QPalette::Disabled, QPalette::WindowText);
    browser->setEnabled(false);
    // The colours are stored in the items, for both columns, so the browser has to rewrite them
    // whenever it is enabled or disabled.
    EXPECT_EQ(bw->foreground(0).color(), disabled);
    EXPECT_EQ(bw->foreground(1).color(), disabled);
    browser->setEnabled(true);
    EXPECT_EQ(bw->foreground(0).color(), enabled);
    emit browser->tree()->itemHovered(bw, 0, true);
    // Without a colour group the palette answers for its current group, unlike the two colours
    // fetched above.
    EXPECT_EQ(bw->foreground(0).color(), browser->palette().color(QPalette::WindowText));
}

// With SORVANE_SCREENSHOT_DIR set, saves the panel for a raw image there.
TEST_F(EditBrowserTest, Screenshot)
{
    const QByteArray dir = qgetenv("SORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "SORVANE_SCREENSHOT_DIR not set";
    // The theme is loaded and applied before the image is opened, so the rows are built with the
    // final font and colours.
    KsStyleManager::instance()->loadTheme();
    KsStyleManager::instance()->applyToApplication();
    processEvents();
    ASSERT_TRUE(openImage(dngFile("IMG_0001.dng")));
    {
        const KsImageRef image = manager()->activeImage();
        QTreeWidgetItem* ca = browser->findItem("RawCA");
        // Switched on so that the picture shows a checked row beside the unchecked ones.
        ca->setCheckState(1, Qt::Checked);
        emit browser->tree()->itemClicked(ca, 1);
    }
    browser->resize(browser->sizeHint().expandedTo(QSize(ksScaled(330), ksScaled(560))));
    browser->show();
    processEvents(200);
    EXPECT_TRUE(browser->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/adjustments_raw.png")));
}

TEST_F(EditBrowserTest, StageChangesSuspendTheActiveViewer)
{
    KsViewerGrid grid;
    browser->setViewerGrid(&grid);
    const KsImageRef image = openImage(dngFile("render.dng"));
    ASSERT_TRUE(image);
    // The viewer gets the image by hand, which gives the test a viewport whose suspension it can
    // watch.
    grid.activeViewer()->setImage(image);
    KsViewport* viewport = grid.activeViewer()->viewport();
    ASSERT_NE(viewport, nullptr);

    // A check box click, and a click on an inactive name that opens the
    // filter, leave rendering running again.
    QTreeWidgetItem* bw = browser->findItem("BlackAndWhite");
    bw->setCheckState(1, Qt::Checked);
    emit browser->tree()->itemClicked(bw, 1);
    EXPECT_FALSE(viewport->isSuspended());
    QTreeWidgetItem* vignetting = browser->findItem("Vignetting");
    // Column 0 is the name: a click there switches an inactive filter on and opens its page, which
    // hides the tree page.
    emit browser->tree()->itemClicked(vignetting, 0);
    EXPECT_EQ(vignetting->checkState(1), Qt::Checked);
    EXPECT_FALSE(viewport->isSuspended());
    // The Return below closes a filter page only if one is open; on the tree page it would mean
    // Done.
    ASSERT_FALSE(browser->isTreePageShown());
    // Return on the grid finishes the adjustment; it stays on.
    QKeyEvent finish(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the grid and not through sendKey(), so it also proves that the browser receives the
    // keys of the grid set with setViewerGrid().
    QApplication::sendEvent(&grid, &finish);
    EXPECT_TRUE(browser->isTreePageShown());
    // The item is looked up again, since the rows may have been rebuilt when the page closed and
    // the old pointer could dangle.
    EXPECT_EQ(browser->findItem("Vignetting")->checkState(1), Qt::Checked);
    EXPECT_FALSE(viewport->isSuspended());

    // A paste suspends it until it is finished.
    emit image->beginPaste();
    EXPECT_TRUE(viewport->isSuspended());
    emit image->finishPaste();
    EXPECT_FALSE(viewport->isSuspended());

    // The grid's keys reach the panel.
    QSignalSpy done(browser.get(), &KsEditBrowser::requestDone);
    // The same key as before, but now the tree page is shown, so it requests Done. The spy was
    // created after the first Return and counts this one alone.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&grid, &key);
    EXPECT_EQ(done.count(), 1);
    // The viewer gives up the image before the local grid is destroyed at the end of the test.
    grid.activeViewer()->setImage(KsImageRef());
}
