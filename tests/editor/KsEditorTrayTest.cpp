// The editor's tray and its image strips over the real image manager, the
// real folder view with a browser work pool, and the real browser manager.
#include "EditorModuleFixture.h"

#include "browser/KsBrowserManager.h"
#include "browser/KsBrowserWorkPool.h"
#include "browser/KsFolderBrowser.h"
#include "browser/KsThumbItem.h"
#include "browser/KsThumbLayout.h"
#include "browser/KsThumbOptsBtn.h"
#include "core/KsDisplayScaling.h"
#include "editor/KsFolderStrip.h"
#include "editor/KsHistoryStrip.h"
#include "editor/KsInboxStrip.h"
#include "editor/KsOpenedStrip.h"
#include "editor/KsOutboxStrip.h"
#include "widgets/KsDialog.h"
#include "widgets/KsHelpBrowser.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSlider.h"
#include "widgets/KsTray.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPushButton>

#include <functional>
#include <memory>

namespace {

// The inbox strip with its context item reachable.
class ContextInboxStrip : public KsInboxStrip
{
public:
    using KsThumbLayoutBase::setContextItemIndex;
};

// One box as a person saw it: its message and the texts of its buttons.
struct SeenBox {
    // Stays empty for a dialog that is not a KsMessageBox; such a dialog is still recorded.
    QString message;
    QStringList buttons;
};

// Lists the paths in strip order. A copy has the same path as its file, so a path can occur twice
// and the result does not tell which item is the copy.
QStringList pathsOf(const KsThumbLayoutBase* strip)
{
    QStringList paths;
    for (int i = 0; i < strip->itemCount(); ++i)
        paths << strip->itemAt(i)->path();
    return paths;
}

// Runs the event loop until the condition holds, for at most ten seconds.
bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The time is checked only after the condition has failed, so a condition that already
        // holds succeeds without running any events.
        if (timer.elapsed() > 10000)
            return false;
        // The condition is tested again after each short round of events, so results that arrive
        // from the worker pool through the event loop are seen soon after they come in.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

} // namespace

// Shows an editor module in a main window with a running browser pool, and answers each modal
// dialog in place of a person. The manager's lists are emptied first, so the strips start without
// items and their buttons without counts.
class EditorTrayTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        KsApplication::resetCaches();
        // Has to come before the module is built, so that its strips find empty lists.
        manager()->clearInbox(false);
        manager()->clearOutbox();
        manager()->clearHistoryList();
        application = std::make_unique<KsApplication>();
        pool = std::make_unique<KsBrowserWorkPool>();
        pool->start(1, false);
        // The application gets a plain pointer while the fixture keeps ownership, so teardown must
        // take the pointer back before it deletes the pool.
        application->setBrowserWorkPool(pool.get());
        // Replaces the handling of window requests with a function that does nothing.
        KsMainWindow::setWindowSeam([](QWidget*, KsMainWindow::WindowRequest) {});
        module = new KsEditorModule;
        window = showEditorWindow(module, browser);
        // Runs for each modal dialog. The answer is read when the dialog appears, so a test can
        // change it between two clicks with answerBoxes.
        m_scope = std::make_unique<ModalAnswerScope>([this](QDialog* dialog) {
            SeenBox box;
            // The cast gives null for other kinds of dialog.
            if (auto* message = qobject_cast<KsMessageBox*>(dialog))
                box.message = message->message();
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                // isHidden is true only for a button that was hidden explicitly, so the check also
                // works while the dialog itself is not on screen yet.
                if (!button->isHidden() && !button->text().isEmpty())
                    box.buttons << button->text();
            }
            seen.push_back(box);
            return m_answer;
        });
    }

    void TearDown() override
    {
        // Images are closed first, while the window and the answering of boxes still exist: a
        // question raised here gets the current answer instead of waiting for a person.
        closeAllImages();
        window.reset();
        // The window is gone by now. The pool is stopped, then taken from the application, and
        // only then deleted, so the application never holds a pointer to a deleted pool.
        pool->shutdown();
        application->setBrowserWorkPool(nullptr);
        pool.reset();
        application.reset();
        KsMainWindow::setWindowSeam(KsMainWindow::WindowSeam());
        // The browser manager is a shared instance that outlives the test, so a selection left in
        // it would reach the next one.
        KsBrowserManager::instance()->setThumbSelection({});
        KsApplication::resetCaches();
        EditorFixture::TearDown();
    }

    // From now on every box is answered so, and recorded.
    void answerBoxes(int answer) { m_answer = answer; }

    // The text carries the strip's title and, for some strips, a count. Tests call tick() before
    // they read a changed count, whereas itemCount() is right without it.
    QString stripText(QWidget* strip) const { return module->tray()->stripButton(strip)->text(); }

    std::unique_ptr<KsApplication> application;
    std::unique_ptr<KsBrowserWorkPool> pool;
    std::unique_ptr<KsMainWindow> window;
    KsAppModule* browser = nullptr;
    KsEditorModule* module = nullptr;
    std::vector<SeenBox> seen;

private:
    // A test that sets no answer has its boxes cancelled.
    int m_answer = KsDialog::Cancel;
    // Members are destroyed in reverse order, so the scope goes before the answer and the list
    // that its callback uses.
    std::unique_ptr<ModalAnswerScope> m_scope;
};

TEST_F(EditorTrayTest, TrayIsThePinnedBottomPanelWithFiveStrips)
{
    KsTray* tray = module->tray();
    EXPECT_EQ(QStringLiteral("tray"), tray->objectName());
    EXPECT_EQ(tray, module->bottomPanel());
    EXPECT_TRUE(tray->isPinned());
    const std::vector<std::pair<QWidget*, QString>> strips = {
        {module->folderStrip(), QStringLiteral("Browser")}, {module->inboxStrip(), QStringLiteral("Inbox")},
        {module->openedStrip(), QStringLiteral("Open")},    {module->outboxStrip(), QStringLiteral("Rendered")},
        {module->historyStrip(), QStringLiteral("Recent")}};
    for (const auto& [strip, text] : strips) {
        // Has to stop the test on null, because stripText dereferences the button. The lists are
        // empty here, so the texts carry no count.
        ASSERT_TRUE(tray->stripButton(strip)) << text.toStdString();
        EXPECT_EQ(text, stripText(strip));
    }
    // Built on the history strip; restored settings show the folder strip.
    EXPECT_EQ(module->historyStrip(), tray->currentStrip());
    // Starts from the history strip, so the change to the folder strip can only come from
    // restoring the settings.
    module->restoreSettings();
    EXPECT_EQ(module->folderStrip(), tray->currentStrip());
    module->showHistory();
    EXPECT_EQ(module->historyStrip(), tray->currentStrip());
    EXPECT_TRUE(tray->stripButton(module->historyStrip())->isChecked());

    KsSlider* slider = module->thumbSizeSlider();
    EXPECT_EQ(0, slider->minimum());
    EXPECT_EQ(6, slider->maximum());
    EXPECT_EQ(1, slider->value());
    EXPECT_EQ(Qt::NoFocus, slider->focusPolicy());
    EXPECT_EQ(QStringLiteral("tray_btn"), module->thumbOptionsButton()->objectName());
    EXPECT_EQ(QStringLiteral("Options..."), module->thumbOptionsButton()->text());

    // Every strip is one row; the opened strip has no remove buttons.
    for (KsThumbLayoutBase* strip :
         std::initializer_list<KsThumbLayoutBase*>{module->inboxStrip(), module->openedStrip(), module->outboxStrip(),
                                                   module->historyStrip(), module->folderStrip()->thumbLayout()}) {
        EXPECT_EQ(KsThumbLayoutBase::StripForm, strip->mode());
        EXPECT_TRUE(strip->closeButtonsVisible());
    }
    // Close buttons are switched on for all five strips, but remove buttons are not: the opened
    // and the folder strip go without them.
    EXPECT_FALSE(module->openedStrip()->removeButtonsVisible());
    EXPECT_FALSE(module->folderStrip()->thumbLayout()->removeButtonsVisible());
    EXPECT_TRUE(module->inboxStrip()->removeButtonsVisible());
    EXPECT_EQ(module->folderStrip(), module->folderStrip()->folderBrowser()->parentWidget());
    EXPECT_EQ(module->folderStrip(), module->folderStrip()->thumbLayout()->parentWidget());

    // Pinning only on request.
    tray->setPinned(false);
    // Switching strips leaves the pin state alone; showFolderStrip pins the tray because it is
    // passed true.
    module->showInbox();
    EXPECT_FALSE(tray->isPinned());
    module->showFolderStrip(true);
    EXPECT_TRUE(tray->isPinned());
    EXPECT_EQ(module->folderStrip(), tray->currentStrip());

    // A locked editor puts the tray and its strips out of reach.
    module->setLocked(true);
    // In Qt a disabled parent also disables its children, so the strip reports the lock even if
    // only a widget above it was switched off.
    EXPECT_FALSE(module->inboxStrip()->isEnabled());
    module->setLocked(false);
    EXPECT_TRUE(module->inboxStrip()->isEnabled());
}

TEST_F(EditorTrayTest, InboxCountsAndClearing)
{
    EXPECT_EQ(QStringLiteral("Inbox"), stripText(module->inboxStrip()));
    EXPECT_FALSE(module->inboxClearButton()->isEnabled());
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        ASSERT_TRUE(manager()->addToInbox(0, jpegFile(QString::fromLatin1(name)), false, nullptr));
    // The tick brings the button text and the enabled state of the clear button up to date.
    module->tick();
    EXPECT_EQ(QStringLiteral("Inbox [3]"), stripText(module->inboxStrip()));
    EXPECT_TRUE(module->inboxClearButton()->isEnabled());
    EXPECT_EQ(3, module->inboxStrip()->itemCount());

    // A cancelled confirmation changes nothing.
    answerBoxes(KsDialog::Cancel);
    module->inboxClearButton()->click();
    processEvents();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(QStringLiteral("<p>This will remove all inbox items.  Proceed?</p>"), seen[0].message);
    EXPECT_EQ((QStringList{QStringLiteral("Clear all"), QStringLiteral("Cancel")}), seen[0].buttons);
    // Both the manager's list and the strip are checked, since the strip only mirrors the list.
    EXPECT_EQ(3, manager()->inbox().size());
    EXPECT_EQ(3, module->inboxStrip()->itemCount());

    answerBoxes(KsDialog::Yes);
    module->inboxClearButton()->click();
    processEvents();
    EXPECT_EQ(0, manager()->inbox().size());
    EXPECT_EQ(0, module->inboxStrip()->itemCount());
    // The strip is already empty before this tick; the title loses its count and the clear button
    // its enabled state with it.
    module->tick();
    EXPECT_EQ(QStringLiteral("Inbox"), stripText(module->inboxStrip()));
    EXPECT_FALSE(module->inboxClearButton()->isEnabled());
}

TEST_F(EditorTrayTest, OpenCountAndCloseAll)
{
    EXPECT_EQ(QStringLiteral("Open"), stripText(module->openedStrip()));
    EXPECT_FALSE(module->openedCloseAllButton()->isEnabled());
    EXPECT_FALSE(module->folderSyncButton()->isEnabled());
    // The test keeps no reference to the image, so nothing here holds it open when all images are
    // closed.
    ASSERT_TRUE(openImage(jpegFile(QStringLiteral("open.jpg"))));
    module->tick();
    EXPECT_EQ(QStringLiteral("Open [1]"), stripText(module->openedStrip()));
    EXPECT_TRUE(module->openedCloseAllButton()->isEnabled());
    // The sync button depends on an open image, so it is disabled before the open and enabled
    // after it.
    EXPECT_TRUE(module->folderSyncButton()->isEnabled());
    EXPECT_EQ(1, module->openedStrip()->itemCount());

    answerBoxes(KsDialog::Yes);
    module->openedCloseAllButton()->click();
    processEvents();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(QStringLiteral("<p>This will close all open images.  Proceed?</p>"), seen[0].message);
    EXPECT_EQ((QStringList{QStringLiteral("Close all"), QStringLiteral("Cancel")}), seen[0].buttons);
    EXPECT_EQ(0, manager()->imageCount());
    EXPECT_EQ(0, module->openedStrip()->itemCount());
    module->tick();
    EXPECT_EQ(QStringLiteral("Open"), stripText(module->openedStrip()));
}

// The outbox and history clear requests: their texts, and a cancel that
// keeps the list.
TEST_F(EditorTrayTest, OutboxAndHistoryClearRequests)
{
    manager()->addToOutbox(jpegFile(QStringLiteral("out.jpg")));
    manager()->addToHistory(jpegFile(QStringLiteral("old.jpg")));
    processEvents();
    module->tick();
    EXPECT_EQ(QStringLiteral("Rendered [1]"), stripText(module->outboxStrip()));
    // The history holds one entry as well, but its title shows no count, unlike the outbox title.
    EXPECT_EQ(QStringLiteral("Recent"), stripText(module->historyStrip()));
    EXPECT_TRUE(module->historyClearButton()->isEnabled());

    struct Case {
        KsPushButton* button;
        QString message;
        QStringList buttons;
        // A function and not a number, because the list is read again after each click and not
        // when the table is built.
        std::function<int()> count;
    };
    const std::vector<Case> cases = {
        {module->outboxClearButton(), QStringLiteral("<p>This will remove all outbox items.  Proceed?</p>"),
         {QStringLiteral("Yes"), QStringLiteral("No")}, [] { return manager()->outbox().size(); }},
        {module->historyClearButton(), QStringLiteral("<p>This will remove all history items.  Proceed?</p>"),
         {QStringLiteral("Clear all"), QStringLiteral("Cancel")}, [] { return manager()->historyList().size(); }},
    };
    for (const Case& c : cases) {
        // Without this the second round would find the boxes of the first and seen[0] would be the
        // wrong one.
        seen.clear();
        // The same answer is used for the outbox box, although its buttons read Yes and No; the
        // list must stay at one item in both cases.
        answerBoxes(KsDialog::Cancel);
        c.button->click();
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(c.message, seen[0].message);
        EXPECT_EQ(c.buttons, seen[0].buttons);
        EXPECT_EQ(1, c.count());
        answerBoxes(KsDialog::Yes);
        c.button->click();
        processEvents();
        EXPECT_EQ(0, c.count()) << c.message.toStdString();
    }
    EXPECT_EQ(0, module->outboxStrip()->itemCount());
    EXPECT_EQ(0, module->historyStrip()->itemCount());
    module->tick();
    EXPECT_FALSE(module->outboxClearButton()->isEnabled());
    EXPECT_FALSE(module->historyClearButton()->isEnabled());
    EXPECT_EQ(QStringLiteral("Rendered"), stripText(module->outboxStrip()));
}

TEST_F(EditorTrayTest, ThumbSizeFollowsTheSliderAndTheSettings)
{
    // The braces initialise the list object directly, so the array behind it lives as long as the
    // variable and can be used in each loop below.
    const std::initializer_list<KsThumbLayoutBase*> strips = {module->inboxStrip(), module->openedStrip(),
                                                              module->folderStrip()->thumbLayout(),
                                                              module->historyStrip(), module->outboxStrip()};
    // Built at the grid's default size; the stored size (default 1) comes
    // with the settings.
    EXPECT_EQ(3, module->inboxStrip()->thumbSizeIndex());
    module->restoreSettings();
    for (KsThumbLayoutBase* strip : strips)
        EXPECT_EQ(1, strip->thumbSizeIndex());
    // Taken at size index 1, to compare with the height at index 6.
    const int smallHeight = module->tray()->height();
    module->thumbSizeSlider()->setValue(6);
    for (KsThumbLayoutBase* strip : strips)
        EXPECT_EQ(6, strip->thumbSizeIndex());
    KsThumbLayoutBase* inbox = module->inboxStrip();
    // The tray is one row of cells plus a fixed part. The cell height is divided by the strip's
    // scale factor before it is added: a cell height of 300 at factor 2 would add 150.
    EXPECT_EQ(ksScaled(46) + inbox->cellHeight() / inbox->scaleFactor(), module->tray()->height());
    EXPECT_GT(module->tray()->height(), smallHeight);

    module->saveSettings();
    // A new QSettings object reads what the module saved, because objects for the same settings
    // share their values within the process.
    EXPECT_EQ(6, QSettings().value(QStringLiteral("EditorModuleID/thumb_size")).toInt());
    // Differs from the slider's present 6, so a slider at 4 afterwards proves that the stored
    // value was read.
    QSettings().setValue(QStringLiteral("EditorModuleID/thumb_size"), 4);
    // Moves away from the folder strip, so the last check shows that restoring returns to it.
    module->showInbox();
    module->restoreSettings();
    EXPECT_EQ(4, module->thumbSizeSlider()->value());
    for (KsThumbLayoutBase* strip : strips)
        EXPECT_EQ(4, strip->thumbSizeIndex());
    EXPECT_EQ(module->folderStrip(), module->tray()->currentStrip());
}

// The stored history comes in once per process, behind what arrived first.
TEST_F(EditorTrayTest, HistoryInitRunsOncePerProcess)
{
    const QString a = jpegFile(QStringLiteral("h/a.jpg"));
    const QString b = jpegFile(QStringLiteral("h/b.jpg"));
    const QString c = jpegFile(QStringLiteral("h/c.jpg"));
    manager()->addToHistory(a);
    manager()->addToHistory(b);
    // The loaded flag is shared by all history strips in the process and may already be set by the
    // module's own strip, so it is cleared for the strip created next.
    KsHistoryStrip::resetHistoryLoaded();
    KsHistoryStrip strip;
    // The strip exists but was never shown, so it holds only what arrives from now on: c, without
    // the earlier a and b.
    manager()->addToHistory(c);
    EXPECT_EQ(QStringList{c}, pathsOf(&strip));
    // Showing the strip triggers the loading of the stored history. The manager's list contains c
    // too, yet c must not appear twice: the order is c, b, a, newest first.
    strip.show();
    processEvents();
    EXPECT_TRUE(KsHistoryStrip::historyLoaded());
    EXPECT_EQ((QStringList{c, b, a}), pathsOf(&strip));

    strip.hide();
    strip.show();
    // The flag is set by now, so the second strip loads nothing and stays empty, just as showing
    // the first one again adds nothing.
    KsHistoryStrip second;
    second.show();
    processEvents();
    EXPECT_EQ((QStringList{c, b, a}), pathsOf(&strip));
    EXPECT_EQ(0, second.itemCount());
}

TEST_F(EditorTrayTest, HistoryDropsTheOldestPastTheLimit)
{
    KsHistoryStrip& strip = *module->historyStrip();
    const QString oldest = path(QStringLiteral("limit/0.jpg"));
    // Fills the history exactly to its limit, with 0.jpg as the oldest entry, so nothing has been
    // dropped yet.
    for (int i = 0; i < KsImageManager::historyLimit; ++i)
        manager()->addToHistory(path(QStringLiteral("limit/%1.jpg").arg(i)));
    processEvents();
    ASSERT_EQ(KsImageManager::historyLimit, strip.itemCount());
    EXPECT_TRUE(strip.itemForPath(oldest));
    // One entry too many: 0.jpg falls out, the count stays at the limit, and the new entry stands
    // at index 0.
    manager()->addToHistory(path(QStringLiteral("limit/new.jpg")));
    processEvents();
    EXPECT_EQ(KsImageManager::historyLimit, strip.itemCount());
    EXPECT_FALSE(strip.itemForPath(oldest));
    EXPECT_EQ(path(QStringLiteral("limit/new.jpg")), strip.itemAt(0)->path());
}

// A remove button on a selected thumb takes the whole selection, in each
// strip with remove buttons.
TEST_F(EditorTrayTest, RemoveButtonOnASelectedThumbRemovesTheSelection)
{
    const QStringList files = {jpegFile(QStringLiteral("r/a.jpg")), jpegFile(QStringLiteral("r/b.jpg")),
                               jpegFile(QStringLiteral("r/c.jpg"))};
    for (const QString& file : files) {
        manager()->addToInbox(0, file, false, nullptr);
        manager()->addToOutbox(file);
        manager()->addToHistory(file);
    }
    processEvents();
    struct Case {
        KsThumbLayoutBase* strip;
        std::function<int()> count;
    };
    const std::vector<Case> cases = {{module->inboxStrip(), [] { return manager()->inbox().size(); }},
                                     {module->outboxStrip(), [] { return manager()->outbox().size(); }},
                                     {module->historyStrip(), [] { return manager()->historyList().size(); }}};
    for (const Case& c : cases) {
        ASSERT_EQ(3, c.strip->itemCount());
        // Read from the strip, because the order differs between lists: the history shows the
        // newest first, so index 2 is not the same file everywhere.
        const QString kept = c.strip->itemAt(2)->path();
        c.strip->selectOnly(0);
        // Adds the second thumb to the selection, which is now 0 and 1. The press on 1 removes
        // both, leaving one of three.
        c.strip->toggleSelected(1);
        c.strip->removeButtonPressed(1);
        processEvents();
        EXPECT_EQ(1, c.count());
        EXPECT_EQ(QStringList{kept}, pathsOf(c.strip));
        // An unselected thumb goes alone.
        c.strip->removeButtonPressed(0);
        processEvents();
        EXPECT_EQ(0, c.count());
        EXPECT_EQ(0, c.strip->itemCount());
    }
}

// Removing an open, modified image from the inbox asks to close it; a
// cancel keeps it open, and it leaves the inbox all the same.
TEST_F(EditorTrayTest, InboxContextRemovalAsksAboutAModifiedImage)
{
    // Exists before the file is added, so it receives the item through the manager. It is a
    // separate strip because its context item can be set from here.
    ContextInboxStrip strip;
    const QString file = jpegFile(QStringLiteral("inbox/open.jpg"));
    ASSERT_TRUE(manager()->addToInbox(0, file, true, nullptr));
    ASSERT_EQ(1, strip.itemCount());
    const KsImageRef image = strip.itemAt(0)->imageProxy().image();
    // The item has an open image, which the question about closing depends on.
    ASSERT_TRUE(image);
    image->setModified(true);
    EXPECT_TRUE(strip.removeAction()->isEnabled());
    EXPECT_EQ(QStringLiteral("Remove from inbox"), strip.removeAction()->text());
    // Chooses the item the action works on and therefore comes before the trigger.
    strip.setContextItemIndex(0);
    answerBoxes(KsDialog::Cancel);
    strip.removeAction()->trigger();
    processEvents();
    EXPECT_EQ(1u, seen.size());
    // Cancel answers only the question of closing: the image stays open and modified while its
    // inbox entry goes.
    EXPECT_EQ(1, manager()->imageCount());
    EXPECT_TRUE(manager()->inbox().isEmpty());
    EXPECT_EQ(0, strip.itemCount());
    // Clears the mark, so that teardown does not close an image that still counts as modified.
    image->setModified(false);
}

// A copy shows right after its file; closing it takes only its item.
TEST_F(EditorTrayTest, OpenedStripPlacesAndRemovesCopies)
{
    KsOpenedStrip& strip = *module->openedStrip();
    const QString a = jpegFile(QStringLiteral("copy/a.jpg"));
    const QString b = jpegFile(QStringLiteral("copy/b.jpg"));
    ASSERT_TRUE(openImage(a));
    ASSERT_TRUE(openImage(b));
    manager()->openCopy(KsImageProxy::forPath(a, 0), nullptr);
    processEvents();
    ASSERT_EQ(3, strip.itemCount());
    // The copy goes in at index 1, directly after its file, and not at the end behind b, although
    // b was opened earlier.
    EXPECT_EQ((QStringList{a, a, b}), pathsOf(&strip));
    const KsImageProxy copy = strip.itemAt(1)->imageProxy();
    EXPECT_GT(copy.copyIndex(), 0);
    // Stops the test before a null image would be passed to removeImage.
    ASSERT_TRUE(copy.image());
    manager()->removeImage(copy.image());
    processEvents();
    EXPECT_EQ((QStringList{a, b}), pathsOf(&strip));
    // Paths alone cannot tell the file from its copy; index 0 shows that the original is the one
    // left.
    EXPECT_EQ(0, strip.itemAt(0)->imageProxy().copyIndex());
}

TEST_F(EditorTrayTest, OutboxRefusesAPathItHolds)
{
    const QString file = jpegFile(QStringLiteral("out/render.jpg"));
    manager()->addToOutbox(file);
    manager()->addToOutbox(file);
    processEvents();
    // The second add of the same path leaves the single item in place, so a path identifies one
    // entry in the outbox.
    EXPECT_EQ(QStringList{file}, pathsOf(module->outboxStrip()));
}

// The folder strip and the browser share one folder and one selection.
TEST_F(EditorTrayTest, FolderStripFollowsTheBrowser)
{
    const QString a = jpegFile(QStringLiteral("folder/a.jpg"));
    const QString b = jpegFile(QStringLiteral("folder/b.jpg"));
    const QString c = jpegFile(QStringLiteral("folder/c.jpg"));
    const QString folder = QFileInfo(a).absolutePath();
    KsThumbLayout* layout = module->folderStrip()->thumbLayout();
    KsBrowserManager* browserManager = KsBrowserManager::instance();
    module->showFolderStrip();

    // Names the folder and the file to bring into view, here the last of three, which must be
    // visible once the thumbs are there.
    browserManager->setCurrentFolder(folder, c);
    EXPECT_NE(folder, layout->folderPath()); // queued
    processEvents();
    EXPECT_EQ(folder, layout->folderPath());
    // Item loading can take longer than one round of events, so the test waits for the three items
    // before it compares their order.
    ASSERT_TRUE(waitFor([&] { return layout->itemCount() == 3; }));
    EXPECT_EQ((QStringList{a, b, c}), pathsOf(layout));
    EXPECT_TRUE(layout->isItemVisible(2));

    // Shown again: the browser's selection, the first one centred.
    window->selectModule(browser);
    processEvents();
    // Set while the browser is the shown module; the strip takes the selection over when the
    // editor is shown again.
    browserManager->setThumbSelection({b, c});
    window->selectModule(module);
    processEvents();
    EXPECT_EQ((QStringList{b, c}), layout->selectedPaths());
    EXPECT_TRUE(layout->isItemVisible(1));

    // Hidden: the strip's selection goes back, each path once.
    manager()->openImage(KsImageProxy::forPath(a, 0), nullptr);
    manager()->openCopy(KsImageProxy::forPath(a, 0), nullptr);
    processEvents();
    // The copy of a is an item of its own, so the strip holds a, a, b and c. Selecting all and
    // leaving the editor must hand over three paths, not four.
    ASSERT_EQ(4, layout->itemCount());
    layout->selectAll();
    window->selectModule(browser);
    processEvents();
    EXPECT_EQ((QStringList{a, b, c}), browserManager->thumbSelection());
}

// Each strip's help opens its page in the help browser (a missing page
// would show an error box instead).
TEST_F(EditorTrayTest, HelpOpensEachStripsPage)
{
    // An error box would be answered and recorded, so it shows up in the last check instead of
    // blocking the test.
    answerBoxes(KsDialog::Yes);
    for (auto help : {std::function<void()>([&] { module->historyStrip()->help(); }),
                      std::function<void()>([&] { module->inboxStrip()->help(); }),
                      std::function<void()>([&] { module->openedStrip()->help(); }),
                      std::function<void()>([&] { module->outboxStrip()->help(); })}) {
        help();
        EXPECT_TRUE(KsHelpBrowser::instance()->isVisible());
        // The help browser is one shared instance; hiding it makes the visibility check in the
        // next round meaningful.
        KsHelpBrowser::instance()->hide();
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(seen.empty()) << seen.front().message.toStdString();
}
