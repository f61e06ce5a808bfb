/*
 * Drives the editor's commands through a shown main window: menus, shortcuts, drops, files handed
 * over from outside, quick render and the enabled state of the command items. Tests look up items
 * by name, trigger them or send keys, and then run the event loop, because several commands are
 * queued and finish only there. Dialogs are answered by a callback that notes what was shown,
 * mostly in boxes, and returns a result; expectBoxes is set before a step that is meant to raise
 * one. Tests that go through several files or settings close images and empty the inbox between
 * rounds, so that each count starts from zero.
 */
#include "EditorModuleFixture.h"
#include "SampleFolder.h"
#include "formats/imageio/DngFixture.h"

#include "app/KsFileHandOff.h"
#include "app/KsToolBar.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "widgets/KsAction.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMenu.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsSmallDialog.h"

#include <QActionGroup>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QMimeData>
#include <QShortcut>
#include <QSignalSpy>
#include <QUrl>
#include <QtEndian>

#include <functional>
#include <set>

namespace {

class KsEditorCommandsTest : public EditorModuleFixture
{
protected:
    // Separators become "-", so one list comparison covers the texts, their order and the
    // grouping.
    static QStringList texts(const QMenu* menu)
    {
        QStringList out;
        for (const QAction* action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }

    // Every item the state rule governs, and those enabled in every state.
    const QStringList items{
        "open_action",         "close_action",          "close_shortcut",        "close_button",
        "render_as_action",    "render_as_shortcut",    "save_xmp_action",       "save_xmp_shortcut",
        "quick_render_action", "quick_render_shortcut", "profile_sensor_action", "profile_illum_action",
        "open_shortcut",       "manage_profiles_action", "zoom_label",           "info_label",
        "sync_action",         "layout_button",         "sync_button",           "rotate90_action",
        "rotate180_action",    "rotate270_action",      "flip_h_action",         "flip_v_action",
        "sort_filters_action", "chooser_button",        "layout_1x1_action",     "layout_3x2_action"};
    // Usable with or without an image and also under the lock, so every row of the state table
    // starts from this list. The first and the last pane layout stand for the whole group.
    const QStringList always{"open_action", "manage_profiles_action", "layout_1x1_action", "layout_3x2_action"};
    // With an image and the editor unlocked, in the single pane.
    const QStringList withImage{"close_action",         "close_shortcut",     "close_button",
                                "render_as_action",     "render_as_shortcut", "save_xmp_action",
                                "save_xmp_shortcut",    "open_shortcut",      "zoom_label",
                                "info_label",           "layout_button",      "rotate90_action",
                                "rotate180_action",     "rotate270_action",   "flip_h_action",
                                "flip_v_action",        "sort_filters_action", "chooser_button"};

    // Offscreen, a closed progress or message box leaves no active window;
    // the window's shortcuts need it active.
    void pressKeys(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QApplication::setActiveWindow(window.get());
        // A fatal assertion leaves only this helper: the key is not sent, but the calling test
        // goes on.
        ASSERT_EQ(window.get(), QApplication::activeWindow());
        QTest::keyClick(window.get(), key, modifiers);
    }

    // Checks both directions: an item named in expected must be enabled and every other entry of
    // items must be disabled. The loop runs over items, so a name that is missing there is not
    // checked at all, and a new command has to be added to that list first.
    void expectEnabled(const QStringList& expected, const char* row)
    {
        const std::set<QString> on(expected.begin(), expected.end());
        for (const QString& name : items)
            EXPECT_EQ(on.count(name) > 0, enabled(name)) << row << ": " << name.toStdString();
    }
};

} // namespace

TEST_F(KsEditorCommandsTest, MenusListTheirActionsWithShortcuts)
{
    // The whole menu is compared as one list, so an added, moved or renamed entry fails here, and
    // so does a shifted separator.
    EXPECT_EQ(texts(module->imageMenu()),
              (QStringList{"Open...", "Close", "-", "Quick render", "Render as...", "Save settings to XMP", "-",
                           "Profile light source...", "Profile camera sensor...", "Manage profiles..."}));
    EXPECT_EQ(texts(module->viewMenu()),
              (QStringList{"Rotate 90 CW", "Rotate 90 CCW", "Rotate 180", "Flip horizontally", "Flip vertically", "-",
                           "Synchronize panes", "-", "Single editing pane", "1x2 split view", "2x1 split view",
                           "1x3 split view", "3x1 split view", "2x2 split view", "2x3 split view", "3x2 split view",
                           "-", "Reorder filters"}));
    const struct
    {
        const char* action;
        const char* shortcut;
        const char* keys;
    } keyed[] = {{"open_action", "open_shortcut", "Ctrl+O"},
                 {"close_action", "close_shortcut", "Ctrl+W"},
                 {"save_xmp_action", "save_xmp_shortcut", "Ctrl+U"},
                 {"quick_render_action", "quick_render_shortcut", "Ctrl+S"},
                 {"render_as_action", "render_as_shortcut", "Ctrl+Shift+S"}};
    // Each of these commands exists twice, as a menu action and as a QShortcut. The two carry the
    // key separately, so changing it in one place only is caught here.
    for (const auto& k : keyed) {
        EXPECT_EQ(QKeySequence(QLatin1String(k.keys)), qobject_cast<QAction*>(item(k.action))->shortcut()) << k.keys;
        EXPECT_EQ(QKeySequence(QLatin1String(k.keys)), qobject_cast<QShortcut*>(item(k.shortcut))->key()) << k.keys;
    }
    const std::vector<KsPaneLayout>& layouts = module->paneLayouts();
    // Fatal, because the checks below index into the list.
    ASSERT_EQ(8u, layouts.size());
    EXPECT_TRUE(layouts.front().action->isChecked());
    EXPECT_TRUE(layouts.front().action->actionGroup()->isExclusive());
    // The layouts are in menu order. Counted from the single pane as 0, entry 5 is the 2x2 view:
    // 1x2, 2x1, 1x3 and 3x1 come before it.
    EXPECT_EQ(2, layouts[5].rows);
    EXPECT_EQ(2, layouts[5].columns);
    auto* sync = qobject_cast<QAction*>(item("sync_action"));
    EXPECT_TRUE(sync->isCheckable());
    EXPECT_FALSE(sync->isChecked());
    // isHidden asks for the button's own state; isVisible would also be false merely because a
    // parent is hidden.
    EXPECT_TRUE(qobject_cast<QWidget*>(item("sync_button"))->isHidden());
}

// One row per state of the rule; while the editor is locked, Rotate 90
// CCW, the flips and, for a raw image, profiling stay usable.
TEST_F(KsEditorCommandsTest, StateRuleTable)
{
    // Opening, the layout button and reordering filters need no image, but unlike the entries of
    // always they do go off under the lock.
    expectEnabled(always + QStringList{"open_shortcut", "layout_button", "sort_filters_action"}, "no image");
    // The layout button is checked while the grid shows the single pane; the 2x2 row at the end
    // expects the opposite.
    EXPECT_TRUE(qobject_cast<KsIconButton*>(item("layout_button"))->isChecked());

    const KsImageRef jpeg = openSaved(jpegFile(QStringLiteral("state.jpg")));
    setQuickPath(jpeg, path(QStringLiteral("out/state_q.jpg")));
    // The path was written straight into the image's record, so the slot is invoked by hand to
    // bring the items in line with it.
    invoke("updateImageInfo");
    expectEnabled(always + withImage + QStringList{"quick_render_action", "quick_render_shortcut"}, "jpeg");
    // Quick render depends on the stored output path: with it cleared, only the quick-render
    // action and its shortcut drop out of the row.
    jpeg->metadataRecord().output.outputPath.clear();
    invoke("updateImageInfo");
    expectEnabled(always + withImage, "jpeg without a quick-render path");
    module->setLocked(true);
    // The items that need an image but not the unlocked editor. rotate270_action is the menu's
    // Rotate 90 CCW.
    const QStringList lockFree{"zoom_label", "rotate270_action", "flip_h_action", "flip_v_action"};
    // Under the lock open_action stays enabled while open_shortcut does not, so the two halves of
    // a command do not always share their state.
    expectEnabled(always + lockFree, "jpeg, locked");
    module->setLocked(false);

    const KsImageRef raw = openSaved(dngFile(QStringLiteral("state.dng")));
    setQuickPath(raw, path(QStringLiteral("out/state_r.jpg")));
    invoke("updateImageInfo");
    // A raw image adds the two profiling actions to what a JPEG with a quick-render path allows.
    const QStringList rawUnlocked = always + withImage +
                                    QStringList{"quick_render_action", "quick_render_shortcut",
                                                "profile_sensor_action", "profile_illum_action"};
    expectEnabled(rawUnlocked, "raw");
    module->setLocked(true);
    // The lock takes quick render away from a raw image but leaves both profiling actions.
    expectEnabled(always + lockFree + QStringList{"profile_sensor_action", "profile_illum_action"}, "raw, locked");
    module->setLocked(false);

    trigger("layout_2x2_action");
    // Synchronizing needs more than one pane, so its action and button join only now; everything
    // else stays as in the single pane.
    expectEnabled(rawUnlocked + QStringList{"sync_action", "sync_button"}, "raw, 2x2");
    EXPECT_FALSE(qobject_cast<KsIconButton*>(item("layout_button"))->isChecked());
}

TEST_F(KsEditorCommandsTest, LayoutsFollowTheGridAndTheToolPaneShowsInTheSinglePaneOnly)
{
    KsViewerGrid* grid = module->viewerGrid();
    QWidget* pane = module->toolPane();
    EXPECT_TRUE(pane->isVisible());
    // Goes through the menu action, so the grid's size and the tool pane are both seen to follow
    // it.
    trigger("layout_2x2_action");
    EXPECT_EQ(2, grid->rows());
    EXPECT_EQ(2, grid->columns());
    EXPECT_FALSE(pane->isVisible());
    trigger("layout_1x1_action");
    EXPECT_EQ(1, grid->paneCount());
    EXPECT_TRUE(pane->isVisible());

    // The grid's own controls check the matching entry.
    grid->toggleLayout();
    // toggleLayout leaves the single pane for the 2x2 view chosen earlier in this test, and the
    // check mark has to follow although no menu entry was triggered.
    EXPECT_TRUE(qobject_cast<QAction*>(item("layout_2x2_action"))->isChecked()) << "the split layout left last";
    grid->setLayout(3, 2);
    EXPECT_TRUE(qobject_cast<QAction*>(item("layout_3x2_action"))->isChecked());
    EXPECT_FALSE(qobject_cast<QAction*>(item("layout_1x1_action"))->isChecked());

    auto* sync = qobject_cast<QAction*>(item("sync_action"));
    // The two stay in step both ways: the grid's toggle checks the entry, and triggering the
    // checked entry turns the grid's synchronization off again.
    grid->toggleSync();
    EXPECT_TRUE(sync->isChecked());
    sync->trigger();
    EXPECT_FALSE(grid->isSynchronized());
}

TEST_F(KsEditorCommandsTest, ToolRowButtonsServeTheActiveViewer)
{
    openSaved(jpegFile(QStringLiteral("row.jpg")));
    // Fetched after the image is open, since the buttons are compared with the actions of the
    // viewer that is active now.
    KsRasterViewer* viewer = module->viewerGrid()->activeViewer();
    // The buttons must hold the viewer's own action objects, which is why pointers are compared
    // and not texts. A button bound to another viewer's equal-looking action would fail.
    const struct
    {
        const char* button;
        QAction* action;
    } bound[] = {{"info_button", viewer->metadataAction()},         {"zoom_in_button", viewer->zoomInAction()},
                 {"zoom_out_button", viewer->zoomOutAction()},      {"zoom_fit_button", viewer->zoomFitAction()},
                 {"zoom_actual_button", viewer->zoomActualAction()}, {"scroll_button", viewer->scrollAction()},
                 {"rotate_right_button", viewer->rotateRightAction()},
                 {"rotate_left_button", viewer->rotateLeftAction()}};
    for (const auto& b : bound)
        EXPECT_EQ(b.action, qobject_cast<KsIconButton*>(item(b.button))->action()) << b.button;
}

TEST_F(KsEditorCommandsTest, ShortcutsReachTheirSlotsAndCtrlUSavesQueued)
{
    const KsImageRef image = openSaved(jpegFile(QStringLiteral("keys.jpg")));
    const QString target = path(QStringLiteral("keys_q.jpg"));
    setQuickPath(image, target);
    invoke("updateImageInfo");

    // The modified flag stands in for the save: set here, it is cleared only once the settings
    // have been written.
    image->setModified(true);
    pressKeys(Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(image->isModified()) << "the save waits for the key's handling";
    // Runs the queued save. A caller that needs the saved state right after the key has to let the
    // event loop run first, as here.
    processEvents();
    EXPECT_FALSE(image->isModified());

    pressKeys(Qt::Key_S, Qt::ControlModifier);
    processEvents();
    EXPECT_TRUE(QFileInfo::exists(target)) << "quick render";

    // Until the next answer is installed, the fixture's own answer handles the render dialog and
    // notes it in boxes.
    expectBoxes = true;
    pressKeys(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    processEvents();
    EXPECT_EQ(1, boxes.size()) << "the render dialog, cancelled";
    // Replaces the answer for the Ctrl+O step: the file dialog gets a file and is accepted, and
    // any other dialog is rejected. Each title is noted first, so an unexpected dialog shows up in
    // the failure text below.
    KsSmallDialog::setModalAnswer([this](QDialog* dialog) {
        boxes << dialog->windowTitle();
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            EXPECT_EQ(QStringLiteral("Select an image to open"), files->windowTitle());
            files->selectFile(jpegFile(QStringLiteral("keys_open.jpg")));
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    });
    pressKeys(Qt::Key_O, Qt::ControlModifier);
    processEvents();
    // Two images, because the first one stays open beside the new one.
    ASSERT_EQ(2, manager()->imageCount()) << boxes.join('\n').toStdString();
    EXPECT_EQ(QStringLiteral("keys_open.jpg"), QFileInfo(manager()->activeImage()->metadataRecord().output.path).fileName());

    // An image can count as modified right after opening, and closing a modified one asks first.
    // With the flag cleared Ctrl+W closes it without a dialog.
    manager()->activeImage()->setModified(false);
    pressKeys(Qt::Key_W, Qt::ControlModifier);
    processEvents();
    EXPECT_EQ(1, manager()->imageCount());
}

// --- Image commands ----------------------------------------------------------------------------------

TEST_F(KsEditorCommandsTest, OneFileFromOutsideOpensAndSeveralGoToTheInbox)
{
    // A single file must open under either setting of the raw preference, so the same steps run
    // for both.
    for (const bool preferRaw : {true, false}) {
        QSettings().setValue(QStringLiteral("app/prefer_raw_for_external_images"), preferRaw);
        // The setting was written behind the application's back; dropping its caches keeps a value
        // from the previous round from being used.
        KsApplication::resetCaches();
        // The flag is formatted as a number, giving one_1.jpg and then one_0.jpg, so the second
        // round works on a file of its own.
        const QString file = jpegFile(QStringLiteral("one_%1.jpg").arg(preferRaw));
        module->openFiles(QStringList{file});
        ASSERT_EQ(1, manager()->imageCount()) << preferRaw;
        EXPECT_EQ(file, manager()->activeImage()->metadataRecord().output.path);
        // A single file is opened and also listed in the inbox; opening does not replace the
        // entry.
        ASSERT_EQ(1, manager()->inbox().size()) << preferRaw;
        EXPECT_EQ(file, manager()->inbox().first().filePath());
        EXPECT_EQ(module, window->activeModule());
        // Both are emptied, otherwise the second round would find the first round's image and
        // entry and its counts of 1 would fail.
        closeAllImages();
        manager()->clearInbox(false);
    }

    // Three files of two formats: none is opened, and all of them wait in the inbox.
    const QStringList files{jpegFile("a.jpg"), jpegFile("b.jpg"), tiffFile("c.tif")};
    module->openFiles(files);
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_EQ(3, manager()->inbox().size());
}

TEST_F(KsEditorCommandsTest, AFileThatFailsToOpenIsReportedAndNothingOpens)
{
    QFile broken(path(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The name says JPEG but the content does not, so the file gets as far as a reader and fails
    // there.
    broken.write("not a jpeg");
    broken.close();
    expectBoxes = true;
    module->openFiles(QStringList{broken.fileName()});
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_EQ(1, boxes.size());
    // Unlike a file that opens, a failed one leaves no inbox entry.
    EXPECT_TRUE(manager()->inbox().isEmpty());
}

TEST_F(KsEditorCommandsTest, DropsOfReadableFilesOpenOneAndQueueSeveral)
{
    // Plays a drag from outside onto the module and returns whether its entering was accepted.
    const auto drop = [this](const QStringList& files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The source widget is passed separately: nullptr stands for a drag that comes from
        // another program.
        module->dragEnterFrom(nullptr, &enter);
        const bool accepted = enter.isAccepted();
        // Sent even when entering was refused, which Qt itself would not do. This way the test
        // also sees what dropEvent does with nothing readable in the data.
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        module->dropEvent(&dropped);
        processEvents();
        return accepted;
    };
    const QString notes = path(QStringLiteral("notes.txt"));
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(notes).open(QIODevice::WriteOnly);

    // Starts from the browser, so that the switch to the editor is visible in the next check.
    window->selectModule(browser);
    EXPECT_FALSE(drop(QStringList{notes}));
    EXPECT_EQ(module, window->activeModule()) << "a drop without readable files still brings the editor";
    EXPECT_TRUE(manager()->inbox().isEmpty());

    // One readable file is enough for the drag to be accepted. The text file is left out and the
    // other three are queued, so 4 dropped files give 3 entries.
    EXPECT_TRUE(drop(QStringList{jpegFile("d1.jpg"), notes, jpegFile("d2.jpg"), jpegFile("d3.jpg")}));
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_EQ(3, manager()->inbox().size());
    manager()->clearInbox(false);

    EXPECT_TRUE(drop(QStringList{jpegFile("d4.jpg")}));
    EXPECT_EQ(1, manager()->imageCount());

    // A drag of this program's own is refused.
    QMimeData data;
    // A JPEG that would be accepted from outside, so the refusal below can only come from the
    // source widget.
    data.setUrls({QUrl::fromLocalFile(jpegFile("d5.jpg"))});
    QDragEnterEvent inside(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    module->dragEnterFrom(module->viewerGrid(), &inside);
    EXPECT_FALSE(inside.isAccepted());
    EXPECT_EQ(Qt::IgnoreAction, inside.dropAction());
}

TEST_F(KsEditorCommandsTest, QuickRenderAsksBeforeOverwritingAndClosesWhenAsked)
{
    const KsImageRef image = openSaved(jpegFile(QStringLiteral("quick.jpg")));
    const QString target = path(QStringLiteral("quick_out.jpg"));
    setQuickPath(image, target);
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Three bytes, far less than any rendered JPEG, so the size alone tells later whether the file
    // was replaced.
    old.write("old");
    old.close();

    expectBoxes = true;
    // Notes the message and not the title, since the test checks the question's wording, and
    // answers No.
    KsSmallDialog::setModalAnswer([this](QDialog* dialog) {
        boxes << qobject_cast<KsMessageBox*>(dialog)->message();
        return int(KsDialog::No);
    });
    invoke("quickRender");
    ASSERT_EQ(1, boxes.size());
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("The file quick_out.jpg exists.  Overwrite?")));
    EXPECT_EQ(3, QFileInfo(target).size()) << "No renders nothing";
    // A refused render leaves no trace in the outbox either.
    EXPECT_TRUE(manager()->outbox().isEmpty());

    expectBoxes = false;
    // The option is written directly and holds for the next quickRender, without resetting any
    // cache.
    QSettings().setValue(QStringLiteral("render_opts/confirm_overwrite"), false);
    invoke("quickRender");
    EXPECT_GT(QFileInfo(target).size(), 3) << "overwritten without a question";
    // Rendering alone keeps the image open; closing it is a separate option, set below.
    EXPECT_EQ(1, manager()->imageCount());

    QSettings().setValue(QStringLiteral("render_opts/update_xmp"), true);
    QSettings().setValue(QStringLiteral("render_opts/do_close"), true);
    // Makes the image one that would normally ask on closing. Saving the settings has to come
    // before the close, or the question would appear.
    image->setModified(true);
    QSignalSpy saved(manager(), &KsImageManager::previewUpdated);
    invoke("quickRender");
    EXPECT_EQ(0, manager()->imageCount()) << "closed without a question";
    // The local reference still gives access to the image after the manager has closed it.
    EXPECT_FALSE(image->isModified()) << "the settings were saved first";
    // Counted over this one call: saving, rendering and closing together announce a single preview
    // update.
    EXPECT_EQ(1, saved.count());
}

// Image > Open... on files that no reader opens: a GoPro GPR (a DNG-like
// mosaic in VC-5 compression) and a CR3 get the same box as any other
// failed open, with the reason, and nothing opens. Stand-ins are made here;
// the samples, where present, are opened too.
TEST_F(KsEditorCommandsTest, ImageOpenReportsFilesThatNoReaderOpens)
{
    DngFixture gpr;
    // A flat mosaic is enough, because the file has to be refused before its pixels matter.
    gpr.value = [](int, int, int) { return uint16_t(3000); };
    const QString standIn = path(QStringLiteral("standin.GPR"));
    ASSERT_TRUE(gpr.write(standIn));
    {
        // Compression 9, VC-5: the stand-in's raw directory is IFD0.
        QFile file(standIn);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Reads a little-endian 16-bit number: the bytes 03 01 give 3 + 256 = 259. The casts to
        // uint8_t keep bytes from 0x80 up from turning negative.
        const auto u16 = [&](int at) { return int(uint8_t(bytes[at])) | int(uint8_t(bytes[at + 1])) << 8; };
        // Bytes 4 to 7 of a TIFF header hold the offset of the first directory, put together here
        // from two 16-bit halves.
        const int ifd = u16(4) | u16(6) << 16;
        // A directory is a 2-byte count followed by 12-byte entries with the tag at the start and
        // the value 8 bytes in. Entry 3, for example, starts at ifd + 38 and has its value at ifd
        // + 46. Only the low byte of the value of tag 259, Compression, is replaced.
        for (int i = 0; i < u16(ifd); ++i)
            if (u16(ifd + 2 + 12 * i) == 259)
                bytes[ifd + 2 + 12 * i + 8] = 9;
        // readAll left the position at the end. The length has not changed, so writing from the
        // start replaces the file in place.
        file.seek(0);
        file.write(bytes);
    }
    const QString cr3 = path(QStringLiteral("pruned.cr3"));
    {
        QFile file(cr3);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The literal is split after \x18 because the f of ftyp would otherwise count as a further
        // hex digit. The explicit length of 12 is needed as well: the data begins with zero bytes,
        // where a plain C string would end.
        file.write(QByteArray("\0\0\0\x18" "ftypcrx ", 12) + QByteArray(500, '\0'));
    }
    struct Case
    {
        QString file;
        QString reason;
    };
    // The second reason quotes the suffix as the file name spells it: cr3 here, CR3 for the sample
    // further down.
    std::vector<Case> cases{{standIn, QStringLiteral("GoPro GPR files (VC-5) are not supported")},
                            {cr3, QStringLiteral("Don't know how to read file of type 'cr3'")}};
    const QString samples = QDir::cleanPath(ksSampleFolder());
    if (QFileInfo::exists(samples + QStringLiteral("/raw/GoPro/HERO7_GOPR8513.GPR")))
        cases.push_back({samples + QStringLiteral("/raw/GoPro/HERO7_GOPR8513.GPR"),
                         QStringLiteral("GoPro GPR files (VC-5) are not supported")});
    if (QFileInfo::exists(samples + QStringLiteral("/meta/Canon/exiv2_Canon-R6-pruned.CR3")))
        cases.push_back({samples + QStringLiteral("/meta/Canon/exiv2_Canon-R6-pruned.CR3"),
                         QStringLiteral("Don't know how to read file of type 'CR3'")});
    // The menu action is used instead of openFiles, so the way through the file dialog is covered
    // too.
    auto* open = qobject_cast<QAction*>(item("open_action"));
    ASSERT_TRUE(open);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QStringList shown;
        // Created anew in each round, so the answer refers to this round's file and list.
        ModalAnswerScope answers([&](QDialog* dialog) {
            if (auto* chooser = qobject_cast<QFileDialog*>(dialog)) {
                chooser->selectFile(c.file);
                return int(QDialog::Accepted);
            }
            // The file dialog has been dealt with above and is not counted. Anything that is no
            // message box is noted by its title, which makes the comparison below fail with a
            // readable text.
            auto* box = qobject_cast<KsMessageBox*>(dialog);
            shown << (box ? box->message() : dialog->windowTitle());
            return int(QDialog::Rejected);
        });
        open->trigger();
        processEvents();
        ASSERT_EQ(1, shown.size());
        // The reason is escaped for the box's HTML and the path is put in as it is. Passing both
        // to one arg call matters: a percent sign in the path cannot be taken for the second
        // placeholder.
        EXPECT_EQ(QStringLiteral("<p>Open failed for file '%1': %2</p>").arg(c.file, c.reason.toHtmlEscaped()),
                  shown.first());
        EXPECT_EQ(0, manager()->imageCount());
    }
}

// Files handed over on a later start's command line: a broken raw named
// relative to that start's folder is reported as Image > Open... reports
// it, with its whole path, and neither opens nor waits in the inbox; a
// missing file gets the box of a missing file.
TEST_F(KsEditorCommandsTest, HandedOverBrokenFilesAreReportedAsImageOpenDoes)
{
    DngFixture dng;
    dng.value = [](int r, int c, int) { return uint16_t(1000 + r * 7 + c); };
    const QString whole = path(QStringLiteral("whole.dng"));
    ASSERT_TRUE(dng.write(whole));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QDir().mkpath(path(QStringLiteral("shots")));
    struct Case
    {
        QString name; // relative to the later start's folder
        QByteArray bytes;
        // A function, because the message quotes the whole path, which is known only once the loop
        // has written the file.
        std::function<QString(const QString&)> reason; // of the whole path
    };
    // Half of the file keeps the header, and with it the offset of the first directory, but not
    // the directory itself.
    const int kept = bytes.size() / 2;
    std::vector<Case> cases{
        {QStringLiteral("cut.dng"), bytes.left(kept), [&](const QString& file) {
             // The expected offset is read from the uncut file's header and printed with English
             // digit grouping, in the style of 12,345.
             return QStringLiteral("Failed to decode raw file: The raw data of %1 is cut short: the file ends before "
                                   "its first directory, at offset %2")
                 .arg(file)
                 .arg(QLocale(QLocale::English).toString(qFromLittleEndian<quint32>(bytes.constData() + 4)));
         }}};
    // This case joins only where the sample can be opened; the DNG case above always runs.
    QFile crw(ksSamplePath(QStringLiteral("raw/Canon/EOS_D30.CRW")));
    if (crw.open(QIODevice::ReadOnly))
        cases.push_back({QStringLiteral("cut.CRW"), crw.readAll().left(1500000), [](const QString& file) {
                             // A CRW file has its directory at the end, so keeping just the first
                             // 1500000 bytes loses it.
                             return QStringLiteral("Failed to decode raw file: The raw data of %1 is cut short: the "
                                                   "directory that ends a whole CRW file is missing")
                                 .arg(file);
                         }});
    const QString before = QDir::currentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QFile out(path(QStringLiteral("shots/") + c.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        // The later start runs in the folder of the file; the running copy
        // elsewhere.
        ASSERT_TRUE(QDir::setCurrent(path(QStringLiteral("shots"))));
        // Has to run while the current folder is still that of the later start; after the change
        // back, the bare name would resolve against the wrong folder. The option is no file name
        // and comes through unchanged.
        const QStringList handed = KsFileHandOff::withWholePaths({c.name, QStringLiteral("-minimize")});
        ASSERT_TRUE(QDir::setCurrent(before));
        const QString file = QFileInfo(out.fileName()).absoluteFilePath();
        EXPECT_EQ((QStringList{file, QStringLiteral("-minimize")}), handed);
        expectBoxes = true;
        // Each case expects exactly one box, so those of the case before are dropped.
        boxes.clear();
        // Receives the option along with the file; the single box expected below shows that the
        // option is not reported as a missing file.
        KsFileHandOff::openEntries(handed, module);
        processEvents();
        ASSERT_EQ(1, boxes.size());
        const QString expected =
            QStringLiteral("<p>Open failed for file '%1': %2</p>").arg(file, c.reason(file).toHtmlEscaped());
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(expected.toStdString(), boxes.first().toStdString());
        EXPECT_EQ(0, manager()->imageCount());
        EXPECT_TRUE(manager()->inbox().isEmpty());
    }
    boxes.clear();
    const QString missing = path(QStringLiteral("shots/missing.CRW"));
    // The box for a missing file is there as soon as the call returns, so no events are processed
    // before the check.
    KsFileHandOff::openEntries({missing}, module);
    ASSERT_EQ(1, boxes.size());
    EXPECT_EQ(QStringLiteral("<p>The file '%1' does not exist.</p>").arg(missing), boxes.first());
    EXPECT_TRUE(manager()->inbox().isEmpty());
}
