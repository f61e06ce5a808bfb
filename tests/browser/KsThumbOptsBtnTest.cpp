/*
 * Checks the thumbnail options button against the browser manager, which holds the display options
 * that the buttons share. A menu pick must change the manager, a change in the manager must reach
 * the other buttons, and a button's own setter must leave the manager alone. The fixture first
 * turns the options off, because the manager is reached through one shared instance. Check marks
 * are read only after turnEventLoop().
 */
#include "BrowserFoldersFixture.h"

#include "browser/KsBrowserManager.h"
#include "browser/KsThumbOptsBtn.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

class KsThumbOptsBtnTest : public BrowserFoldersFixture
{
protected:
    void SetUp() override
    {
        BrowserFoldersFixture::SetUp();
        KsBrowserManager* m = KsBrowserManager::instance();
        m->setShowRawPlusJPEG(false);
        m->setShowSidecars(false);
        m->setShowIndicators(false);
        m->setShowFileNames(false);
        m->setShowFileExtensions(false);
        m->setShowUnsupportedImages(false);
        m->setShowFrames(false);
        turnEventLoop();
    }
};

// Presses the button as a person does and picks the entry of the menu
// that opens.
void chooseFromMenu(KsThumbOptsBtn& button, const QString& text)
{
    QTest::mouseClick(&button, Qt::LeftButton);
    QMenu* menu = button.popupMenu();
    // The click has to return with the menu still open. A failure here leaves only this helper,
    // and the calling test goes on.
    ASSERT_TRUE(menu && menu->isVisible());
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    // An open popup would go on taking the input meant for the rest of the test.
    menu->close();
    FAIL() << "no entry " << text.toStdString();
}

} // namespace

TEST_F(KsThumbOptsBtnTest, MenuOffersSixOptionsAndOpensOnPress)
{
    KsThumbOptsBtn button(QStringLiteral("Options..."));
    QStringList texts;
    for (QAction* action : button.popupMenu()->actions()) {
        texts.append(action->text());
        EXPECT_TRUE(action->isCheckable());
    }
    // Order counts as well as text; the sidecars entry is not in the menu, though its action
    // exists.
    EXPECT_EQ(texts, QStringList({"Show RAW+JPEG shot pair as one thumbnail", "Show frames", "Show indicators",
                                  "Show file names if they fit", "Show file extensions", "Show unsupported images"}));
    EXPECT_FALSE(button.menuOnHover());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Change thumbnail viewing options"));
    EXPECT_EQ(button.sidecarsAction()->text(), QStringLiteral("Show sidecars"));
    EXPECT_EQ(button.popupMenu()->parent(), &button);
}

TEST_F(KsThumbOptsBtnTest, ToggleInOneWindowChecksTheOtherThroughTheManager)
{
    KsBrowserManager* manager = KsBrowserManager::instance();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // Made without a parent: the layout hands both buttons to the window, which deletes them.
    auto* first = new KsThumbOptsBtn(QStringLiteral("Options..."));
    auto* second = new KsThumbOptsBtn(QStringLiteral("Options..."));
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QSignalSpy frames(manager, &KsBrowserManager::showFramesChanged);
    chooseFromMenu(*first, QStringLiteral("Show frames"));
    // Read before the event loop turns, so the pick must reach the manager at once; the count of
    // one shows that updating the buttons sends no second change.
    EXPECT_TRUE(manager->showFrames());
    EXPECT_EQ(frames.count(), 1);
    turnEventLoop();
    EXPECT_TRUE(second->framesAction()->isChecked());
    EXPECT_TRUE(first->framesAction()->isChecked());

    // Ends at false only if the second button had really taken over the check mark; from a stale
    // unchecked state this pick would ask for true again.
    chooseFromMenu(*second, QStringLiteral("Show frames"));
    turnEventLoop();
    EXPECT_FALSE(manager->showFrames());
    EXPECT_FALSE(first->framesAction()->isChecked());
}

TEST_F(KsThumbOptsBtnTest, SettersFollowTheManagerWithoutSendingBack)
{
    KsBrowserManager* manager = KsBrowserManager::instance();
    KsThumbOptsBtn button(QStringLiteral("Options..."));
    manager->setShowSidecars(true);
    manager->setShowFileExtensions(true);
    turnEventLoop();
    EXPECT_TRUE(button.sidecarsAction()->isChecked());
    EXPECT_TRUE(button.fileExtensionsAction()->isChecked());
    EXPECT_FALSE(button.fileNamesAction()->isChecked());

    QSignalSpy names(manager, &KsBrowserManager::showFileNamesChanged);
    button.setShowFileNames(true);
    turnEventLoop();
    EXPECT_TRUE(button.fileNamesAction()->isChecked());
    // Counted after the event loop has turned, so a late signal would show too.
    EXPECT_EQ(names.count(), 0);
    EXPECT_FALSE(manager->showFileNames());
}
