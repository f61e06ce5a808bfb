// The folder view's context menu and the commands that hand its images to
// the editor and the image manager.
#include "FileOpsSupport.h"
#include "StubEditor.h"

#include "app/KsMainWindow.h"
#include "browser/KsIngestDialog.h"
#include "browser/KsThumbItem.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsMenu.h"

#include <QAction>
#include <QSignalSpy>

namespace {

// Runs the folder view's commands against the shared KsImageManager and checks the manager's
// images, the recorded boxes and the stub editor's call log. A typical test writes files, feeds
// them to the view with listPaths(), selects some and calls one command. Tests that need an editor
// call addEditor() before the command. The manager is a singleton that outlives each test, so
// TearDown() empties it to keep images and inbox entries from reaching the next one.
class KsThumbLayoutCommandsTest : public ImageCommandsFixture
{
protected:
    void TearDown() override
    {
        KsImageManager* images = KsImageManager::instance();
        // Closing index 0 moves the next image into its place, so the loop needs no counter. It
        // ends only because each close lowers imageCount().
        while (images->imageCount() > 0)
            images->closeImage(images->image(0), false, nullptr);
        images->clearInbox(false);
        // The view goes before the window, and settleEvents() follows both, so queued events run
        // before the base fixture takes down what it set up. Deleting m_window is harmless when
        // addEditor() was never called, since it is still null.
        m_view.reset();
        delete m_window;
        m_window = nullptr;
        settleEvents();
        ImageCommandsFixture::TearDown();
    }

    // Call this at most once per test: a second call would overwrite m_window, and TearDown()
    // deletes only the window it finds there.
    StubEditor& addEditor()
    {
        m_window = new KsMainWindow;
        m_app->addMainWindow(m_window);
        m_editor = new StubEditor;
        m_window->addModule(m_editor);
        return *m_editor;
    }

    // Lists the paths in the view as a listing of the image folder would.
    void listPaths(const QStringList& paths)
    {
        // openView() comes first because the listing is delivered to m_view. Calling
        // filePathsReady() by hand lets the test choose which paths appear and in what order.
        openView(m_images);
        m_view->filePathsReady(m_images, paths, {});
        settle();
    }

    // Maps each entry's text to its enabled state as it stands now. It computes nothing itself, so
    // prepareContextMenu() has to run first whenever the selection or the open images have
    // changed.
    QMap<QString, bool> enabled()
    {
        QMap<QString, bool> states;
        for (QAction* action : m_view->contextMenu()->actions()) {
            if (!action->isSeparator())
                states[action->text()] = action->isEnabled();
        }
        return states;
    }

    KsMainWindow* m_window = nullptr;
    StubEditor* m_editor = nullptr;
};

} // namespace

TEST_F(KsThumbLayoutCommandsTest, MenuHoldsTheEntriesInOrderAndKeepsAppendedOnes)
{
    FileOpsView view;
    QMenu* menu = view.contextMenu();
    QStringList texts;
    for (QAction* action : menu->actions()) {
        // Separators are recorded as "-", so one list comparison covers the texts, their order and
        // their grouping.
        texts << (action->isSeparator() ? QString("-") : action->text());
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    EXPECT_EQ(texts, (QStringList{"Edit/activate", "Re-edit original", "Open a copy", "Send to inbox", "Close",
                                  "Rename...", "Duplicate...", "Move to trash...", "-", "Copy settings...",
                                  "Paste settings", "-", "Batch render...", "-", "Render previews/thumbs...",
                                  "Refresh thumb", "-", "Show camera preview"}));
    // An entry a strip appends survives the enabling.
    QAction* extra = menu->addAction("Remove from inbox");
    view.prepareContextMenu({});
    // The same QMenu must come back: a menu rebuilt on each call would lose the appended action.
    EXPECT_EQ(view.contextMenu(), menu);
    EXPECT_TRUE(menu->actions().contains(extra));
    EXPECT_TRUE(extra->isEnabled());
}

TEST_F(KsThumbLayoutCommandsTest, EnableTableFollowsTheItems)
{
    const QString a = makeJpeg("a.jpg", 32, 24);
    const QString b = makeJpeg("b.jpg", 32, 24);
    const QString x = write(imagePath("c.xmp"), "<x:xmpmeta/>");
    listPaths({a, b, x});
    ASSERT_EQ(m_view->itemCount(), 3);
    // "Paste settings" is expected to be off below, which holds only while the shared manager has
    // no copied settings.
    ASSERT_FALSE(KsImageManager::instance()->haveCopiedSettings());

    // One selection with the entries that must be enabled and those that must be disabled. Entries
    // in neither list are not checked, such as "Paste settings" for the lone .xmp file.
    struct Case
    {
        QStringList selected;
        QStringList on;
        QStringList off;
    };
    const QList<Case> cases{
        {{a, b},
         {"Send to inbox", "Move to trash...", "Rename...", "Duplicate...", "Batch render...",
          "Render previews/thumbs...", "Refresh thumb"},
         {"Edit/activate", "Re-edit original", "Open a copy", "Copy settings...", "Show camera preview", "Close",
          "Paste settings"}},
        {{x},
         {"Copy settings...", "Show camera preview", "Move to trash...", "Rename..."},
         {"Edit/activate", "Send to inbox", "Open a copy", "Close"}},
        {{a}, {"Edit/activate", "Send to inbox", "Copy settings..."}, {"Open a copy", "Close", "Paste settings"}},
    };
    for (const Case& c : cases) {
        select(c.selected);
        m_view->prepareContextMenu(m_view->currentActionItems());
        const QMap<QString, bool> states = enabled();
        // A text missing from the menu reads as false here, so a renamed entry fails the check.
        for (const QString& text : c.on)
            EXPECT_TRUE(states.value(text)) << text.toStdString() << " " << c.selected.first().toStdString();
        // The default is true here, so a missing entry fails instead of passing as disabled.
        for (const QString& text : c.off)
            EXPECT_FALSE(states.value(text, true)) << text.toStdString() << " " << c.selected.first().toStdString();
    }

    // An open image enables "Open a copy" and "Close".
    KsImageManager::instance()->openImage(KsImageProxy::forPath(a, 0), nullptr);
    select({a});
    m_view->prepareContextMenu(m_view->currentActionItems());
    EXPECT_TRUE(enabled().value("Open a copy"));
    EXPECT_TRUE(enabled().value("Close"));
}

TEST_F(KsThumbLayoutCommandsTest, DoubleClickRefusesAFileThatIsNotAnImage)
{
    const QString x = write(imagePath("note.xmp"), "<x:xmpmeta/>");
    listPaths({x});
    ASSERT_EQ(m_view->itemCount(), 1);
    m_view->thumbDoubleClicked(0);
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].title.endsWith("Error")) << m_boxes[0].title.toStdString();
    EXPECT_TRUE(m_boxes[0].message.contains("File 'note.xmp' is not an image.  It cannot be opened."));
    EXPECT_EQ(KsImageManager::instance()->imageCount(), 0);
    // The view has one item, so row 5 does not exist. The call must return without a second box.
    m_view->thumbDoubleClicked(5);
    EXPECT_EQ(m_boxes.size(), 1);
}

TEST_F(KsThumbLayoutCommandsTest, DoubleClickOpensTheImage)
{
    const QString a = makeJpeg("a.jpg", 32, 24);
    listPaths({a});
    m_view->thumbDoubleClicked(0);
    EXPECT_TRUE(KsImageProxy::forPath(a, 0).image());
    EXPECT_TRUE(m_boxes.isEmpty());
}

TEST_F(KsThumbLayoutCommandsTest, EditStopsAtACancelledWarning)
{
    StubEditor& editor = addEditor();
    const QString a = makeJpeg("a.jpg", 32, 24);
    const QString x = write(imagePath("b.xmp"), "<x:xmpmeta/>");
    const QString c = makeJpeg("c.jpg", 32, 24);
    listPaths({a, x, c});
    select({a, x, c});

    // Answering false cancels the warning about b.xmp. The selection order a, x, c makes the stop
    // visible: a is already open by then and c is never reached, and the log holds no "folderStrip
    // 0".
    m_answer = [](const ShownBox&, QDialog*) { return false; };
    m_view->editImage();
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].title.endsWith("Warning")) << m_boxes[0].title.toStdString();
    EXPECT_TRUE(m_boxes[0].message.contains("File 'b.xmp' is not an image.  It will be ignored."));
    EXPECT_TRUE(KsImageProxy::forPath(a, 0).image());
    EXPECT_FALSE(KsImageProxy::forPath(c, 0).image());
    EXPECT_EQ(editor.calls, QStringList{"ensureVisible"});

    // OK passes over the file and shows the folder strip at the end.
    m_answer = [](const ShownBox&, QDialog*) { return true; };
    // The log is cleared so that the second run is compared alone. The image a is still open from
    // the first run.
    editor.calls.clear();
    m_view->editImage();
    EXPECT_TRUE(KsImageProxy::forPath(c, 0).image());
    EXPECT_EQ(editor.calls, (QStringList{"ensureVisible", "folderStrip 0"}));
}

TEST_F(KsThumbLayoutCommandsTest, EditorCommandsDoNothingWithoutAnEditor)
{
    const QString a = makeJpeg("a.jpg", 32, 24);
    listPaths({a});
    select({a});
    // No addEditor() here, so no window holds an editor module. Each of the three commands must
    // leave the images and the inbox untouched and show no box.
    m_view->editImage();
    m_view->editOriginal();
    m_view->sendToInbox();
    EXPECT_EQ(KsImageManager::instance()->imageCount(), 0);
    EXPECT_TRUE(KsImageManager::instance()->inbox().isEmpty());
    EXPECT_TRUE(m_boxes.isEmpty());
}

TEST_F(KsThumbLayoutCommandsTest, SendToInboxAddsImagesAndShowsTheInbox)
{
    StubEditor& editor = addEditor();
    const QString a = makeJpeg("a.jpg", 32, 24);
    const QString x = write(imagePath("b.xmp"), "<x:xmpmeta/>");
    listPaths({a, x});
    select({a, x});
    QSignalSpy added(KsImageManager::instance(), &KsImageManager::inboxItemAdded);
    m_view->sendToInbox();
    // Two files were selected but only a.jpg is an image, so one signal is expected and b.xmp gets
    // the box instead.
    EXPECT_EQ(added.size(), 1);
    EXPECT_EQ(boxesWith("File 'b.xmp' is not an image.  It will be ignored.").size(), 1);
    EXPECT_EQ(editor.calls, (QStringList{"ensureVisible", "inbox 0"}));
}

TEST_F(KsThumbLayoutCommandsTest, OpenACopyNumbersAfterTheHighestCopy)
{
    const QString a = makeJpeg("a.jpg", 32, 24);
    KsImageManager* manager = KsImageManager::instance();
    const KsImageProxy proxy = KsImageProxy::forPath(a, 0);
    // This opens copy 0 and then copy 1, so the next free number after the highest is 2.
    manager->openImage(proxy, nullptr);
    manager->openCopy(proxy, nullptr);
    ASSERT_EQ(manager->imageCount(), 2);
    listPaths({a});
    // The view lists the copy after the file: the file's item alone.
    ASSERT_EQ(m_view->itemCount(), 2);
    // Row 0 is made both the selection and the context item, which keeps the already open copy in
    // row 1 out of the command.
    m_view->selectOnly(0);
    m_view->setContextItemIndex(0);
    m_view->openCopyOfImage();
    ASSERT_EQ(manager->imageCount(), 3);
    QList<int> copies;
    for (int i = 0; i < manager->imageCount(); ++i)
        copies << manager->image(i)->metadataRecord().output.copyNumber;
    // The order of the manager's list is not under test, so the numbers are sorted before the
    // comparison.
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (QList<int>{0, 1, 2}));
}

TEST_F(KsThumbLayoutCommandsTest, CloseButtonClosesEverySelectedImageWithItsOwnQuestion)
{
    const QString a = makeJpeg("a.jpg", 32, 24);
    const QString b = makeJpeg("b.jpg", 32, 24);
    KsImageManager* manager = KsImageManager::instance();
    for (const QString& path : {a, b}) {
        manager->openImage(KsImageProxy::forPath(path, 0), nullptr);
        // The modified flag is what makes closing ask a question.
        KsImageProxy::forPath(path, 0).image()->setModified(true);
    }
    listPaths({a, b});
    select({a, b});
    int asked = 0;
    // Only boxes of kind "message" are counted, so another kind of dialog would not distort the
    // total. Every dialog is answered with false.
    m_answer = [&](const ShownBox& box, QDialog*) {
        if (box.kind == "message")
            ++asked;
        return false;
    };
    // Cancel keeps each image open but does not stop the others' questions.
    m_view->closeButtonPressed(0);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(manager->imageCount(), 2);
}

TEST_F(KsThumbLayoutCommandsTest, CloseSelectedItemsClosesTheirOpenImages)
{
    const QString a = makeJpeg("a.jpg", 32, 24);
    const QString b = makeJpeg("b.jpg", 32, 24);
    KsImageManager* manager = KsImageManager::instance();
    manager->openImage(KsImageProxy::forPath(a, 0), nullptr);
    // With the flag cleared there are no changes to ask about. The file b is selected but never
    // opened, so the command also has to cope with an item that has no image.
    KsImageProxy::forPath(a, 0).image()->setModified(false);
    listPaths({a, b});
    select({a, b});
    m_view->closeSelectedItems();
    EXPECT_EQ(manager->imageCount(), 0);
}

TEST_F(KsThumbLayoutCommandsTest, RefreshThumbRepaintsTheItems)
{
    const QString a = makeJpeg("a.jpg", 32, 24);
    listPaths({a});
    select({a});
    m_view->regenerateThumb();
    // The item must be pending as soon as the command returns. The new thumb arrives only while
    // settle() runs, so this check has to come before it.
    EXPECT_TRUE(m_view->itemAt(0)->isPending());
    settle();
    EXPECT_FALSE(m_view->itemAt(0)->isPending());
}

TEST_F(KsThumbLayoutCommandsTest, IngestWithNothingSelectedOpensNoDialog)
{
    listPaths({makeJpeg("a.jpg", 32, 24)});
    m_view->deselectAll();
    // The context item is cleared along with the selection, so the command has nothing left to
    // work on.
    m_view->setContextItemIndex(-1);
    m_view->ingest();
    EXPECT_TRUE(m_boxes.isEmpty());
}

TEST_F(KsThumbLayoutCommandsTest, IngestRunsTheDialogOverTheSelection)
{
    const QString a = makeJpeg("a.jpg", 32, 24);
    const QString b = makeJpeg("b.jpg", 32, 24);
    listPaths({a, b});
    select({a, b});
    QStringList files;
    QString root;
    // The dialog's values are copied out while it is showing, because it may be gone once ingest()
    // returns. If no KsIngestDialog appears, files and root stay empty and the comparisons fail.
    m_answer = [&](const ShownBox&, QDialog* dialog) {
        if (auto* ingest = qobject_cast<KsIngestDialog*>(dialog)) {
            files = ingest->selectedFiles();
            root = ingest->sourceRoot();
        }
        return false;
    };
    m_view->ingest();
    EXPECT_EQ(files, (QStringList{a, b}));
    EXPECT_EQ(root, m_images);
}
