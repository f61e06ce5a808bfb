#include "EditorModuleFixture.h"

#include "app/KsToolBar.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsViewerGrid.h"
#include "widgets/KsAction.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMenu.h"
#include "widgets/KsSmallDialog.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QMimeData>
#include <QShortcut>
#include <QSignalSpy>
#include <QUrl>

#include <set>

namespace {

class KsEditorCommandsTest : public EditorModuleFixture
{
protected:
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
        ASSERT_EQ(window.get(), QApplication::activeWindow());
        QTest::keyClick(window.get(), key, modifiers);
    }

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
    for (const auto& k : keyed) {
        EXPECT_EQ(QKeySequence(QLatin1String(k.keys)), qobject_cast<QAction*>(item(k.action))->shortcut()) << k.keys;
        EXPECT_EQ(QKeySequence(QLatin1String(k.keys)), qobject_cast<QShortcut*>(item(k.shortcut))->key()) << k.keys;
    }
    const std::vector<KsPaneLayout>& layouts = module->paneLayouts();
    ASSERT_EQ(8u, layouts.size());
    EXPECT_TRUE(layouts.front().action->isChecked());
    EXPECT_TRUE(layouts.front().action->actionGroup()->isExclusive());
    EXPECT_EQ(2, layouts[5].rows);
    EXPECT_EQ(2, layouts[5].columns);
    auto* sync = qobject_cast<QAction*>(item("sync_action"));
    EXPECT_TRUE(sync->isCheckable());
    EXPECT_FALSE(sync->isChecked());
    EXPECT_TRUE(qobject_cast<QWidget*>(item("sync_button"))->isHidden());
}

// One row per state of the rule; while the editor is locked, Rotate 90
// CCW, the flips and, for a raw image, profiling stay usable.
TEST_F(KsEditorCommandsTest, StateRuleTable)
{
    expectEnabled(always + QStringList{"open_shortcut", "layout_button", "sort_filters_action"}, "no image");
    EXPECT_TRUE(qobject_cast<KsIconButton*>(item("layout_button"))->isChecked());

    const KsImageRef jpeg = openSaved(jpegFile(QStringLiteral("state.jpg")));
    setQuickPath(jpeg, path(QStringLiteral("out/state_q.jpg")));
    invoke("updateImageInfo");
    expectEnabled(always + withImage + QStringList{"quick_render_action", "quick_render_shortcut"}, "jpeg");
    jpeg->metadataRecord().output.outputPath.clear();
    invoke("updateImageInfo");
    expectEnabled(always + withImage, "jpeg without a quick-render path");
    module->setLocked(true);
    const QStringList lockFree{"zoom_label", "rotate270_action", "flip_h_action", "flip_v_action"};
    expectEnabled(always + lockFree, "jpeg, locked");
    module->setLocked(false);

    const KsImageRef raw = openSaved(dngFile(QStringLiteral("state.dng")));
    setQuickPath(raw, path(QStringLiteral("out/state_r.jpg")));
    invoke("updateImageInfo");
    const QStringList rawUnlocked = always + withImage +
                                    QStringList{"quick_render_action", "quick_render_shortcut",
                                                "profile_sensor_action", "profile_illum_action"};
    expectEnabled(rawUnlocked, "raw");
    module->setLocked(true);
    expectEnabled(always + lockFree + QStringList{"profile_sensor_action", "profile_illum_action"}, "raw, locked");
    module->setLocked(false);

    trigger("layout_2x2_action");
    expectEnabled(rawUnlocked + QStringList{"sync_action", "sync_button"}, "raw, 2x2");
    EXPECT_FALSE(qobject_cast<KsIconButton*>(item("layout_button"))->isChecked());
}

TEST_F(KsEditorCommandsTest, LayoutsFollowTheGridAndTheToolPaneShowsInTheSinglePaneOnly)
{
    KsViewerGrid* grid = module->viewerGrid();
    QWidget* pane = module->toolPane();
    EXPECT_TRUE(pane->isVisible());
    trigger("layout_2x2_action");
    EXPECT_EQ(2, grid->rows());
    EXPECT_EQ(2, grid->columns());
    EXPECT_FALSE(pane->isVisible());
    trigger("layout_1x1_action");
    EXPECT_EQ(1, grid->paneCount());
    EXPECT_TRUE(pane->isVisible());

    // The grid's own controls check the matching entry.
    grid->toggleLayout();
    EXPECT_TRUE(qobject_cast<QAction*>(item("layout_2x2_action"))->isChecked()) << "the split layout left last";
    grid->setLayout(3, 2);
    EXPECT_TRUE(qobject_cast<QAction*>(item("layout_3x2_action"))->isChecked());
    EXPECT_FALSE(qobject_cast<QAction*>(item("layout_1x1_action"))->isChecked());

    auto* sync = qobject_cast<QAction*>(item("sync_action"));
    grid->toggleSync();
    EXPECT_TRUE(sync->isChecked());
    sync->trigger();
    EXPECT_FALSE(grid->isSynchronized());
}

TEST_F(KsEditorCommandsTest, ToolRowButtonsServeTheActiveViewer)
{
    openSaved(jpegFile(QStringLiteral("row.jpg")));
    KsRasterViewer* viewer = module->viewerGrid()->activeViewer();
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

    image->setModified(true);
    pressKeys(Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(image->isModified()) << "the save waits for the key's handling";
    processEvents();
    EXPECT_FALSE(image->isModified());

    pressKeys(Qt::Key_S, Qt::ControlModifier);
    processEvents();
    EXPECT_TRUE(QFileInfo::exists(target)) << "quick render";

    expectBoxes = true;
    pressKeys(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    processEvents();
    EXPECT_EQ(1, boxes.size()) << "the render dialog, cancelled";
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
    ASSERT_EQ(2, manager()->imageCount()) << boxes.join('\n').toStdString();
    EXPECT_EQ(QStringLiteral("keys_open.jpg"), QFileInfo(manager()->activeImage()->metadataRecord().output.path).fileName());

    manager()->activeImage()->setModified(false);
    pressKeys(Qt::Key_W, Qt::ControlModifier);
    processEvents();
    EXPECT_EQ(1, manager()->imageCount());
}

// --- Image commands ----------------------------------------------------------------------------------

TEST_F(KsEditorCommandsTest, OneFileFromOutsideOpensAndSeveralGoToTheInbox)
{
    for (const bool preferRaw : {true, false}) {
        QSettings().setValue(QStringLiteral("app/prefer_raw_for_external_images"), preferRaw);
        KsApplication::resetCaches();
        const QString file = jpegFile(QStringLiteral("one_%1.jpg").arg(preferRaw));
        module->openFiles(QStringList{file});
        ASSERT_EQ(1, manager()->imageCount()) << preferRaw;
        EXPECT_EQ(file, manager()->activeImage()->metadataRecord().output.path);
        ASSERT_EQ(1, manager()->inbox().size()) << preferRaw;
        EXPECT_EQ(file, manager()->inbox().first().filePath());
        EXPECT_EQ(module, window->activeModule());
        closeAllImages();
        manager()->clearInbox(false);
    }

    const QStringList files{jpegFile("a.jpg"), jpegFile("b.jpg"), tiffFile("c.tif")};
    module->openFiles(files);
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_EQ(3, manager()->inbox().size());
}

TEST_F(KsEditorCommandsTest, AFileThatFailsToOpenIsReportedAndNothingOpens)
{
    QFile broken(path(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a jpeg");
    broken.close();
    expectBoxes = true;
    module->openFiles(QStringList{broken.fileName()});
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_EQ(1, boxes.size());
    EXPECT_TRUE(manager()->inbox().isEmpty());
}

TEST_F(KsEditorCommandsTest, DropsOfReadableFilesOpenOneAndQueueSeveral)
{
    const auto drop = [this](const QStringList& files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        module->dragEnterFrom(nullptr, &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        module->dropEvent(&dropped);
        processEvents();
        return accepted;
    };
    const QString notes = path(QStringLiteral("notes.txt"));
    QFile(notes).open(QIODevice::WriteOnly);

    window->selectModule(browser);
    EXPECT_FALSE(drop(QStringList{notes}));
    EXPECT_EQ(module, window->activeModule()) << "a drop without readable files still brings the editor";
    EXPECT_TRUE(manager()->inbox().isEmpty());

    EXPECT_TRUE(drop(QStringList{jpegFile("d1.jpg"), notes, jpegFile("d2.jpg"), jpegFile("d3.jpg")}));
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_EQ(3, manager()->inbox().size());
    manager()->clearInbox(false);

    EXPECT_TRUE(drop(QStringList{jpegFile("d4.jpg")}));
    EXPECT_EQ(1, manager()->imageCount());

    // A drag of this program's own is refused.
    QMimeData data;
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
    old.write("old");
    old.close();

    expectBoxes = true;
    KsSmallDialog::setModalAnswer([this](QDialog* dialog) {
        boxes << qobject_cast<KsMessageBox*>(dialog)->message();
        return int(KsDialog::No);
    });
    invoke("quickRender");
    ASSERT_EQ(1, boxes.size());
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("The file quick_out.jpg exists.  Overwrite?")));
    EXPECT_EQ(3, QFileInfo(target).size()) << "No renders nothing";
    EXPECT_TRUE(manager()->outbox().isEmpty());

    expectBoxes = false;
    QSettings().setValue(QStringLiteral("render_opts/confirm_overwrite"), false);
    invoke("quickRender");
    EXPECT_GT(QFileInfo(target).size(), 3) << "overwritten without a question";
    EXPECT_EQ(1, manager()->imageCount());

    QSettings().setValue(QStringLiteral("render_opts/update_xmp"), true);
    QSettings().setValue(QStringLiteral("render_opts/do_close"), true);
    image->setModified(true);
    QSignalSpy saved(manager(), &KsImageManager::previewUpdated);
    invoke("quickRender");
    EXPECT_EQ(0, manager()->imageCount()) << "closed without a question";
    EXPECT_FALSE(image->isModified()) << "the settings were saved first";
    EXPECT_EQ(1, saved.count());
}
