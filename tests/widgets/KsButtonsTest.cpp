/*
 * Tests actions and buttons whose look depends on a state, and a push button that opens a menu.
 * KsIconButton follows a KsAction: a click triggers the action, and the action's new check state
 * comes back to the button as image and tool tip. Signal spies count the emissions, since a wrong
 * connection between the two would show as a doubled or missing trigger. The push button tests
 * send mouse and enter events and watch the menu's show and hide signals.
 */
#include "WidgetTestApp.h"

#include "widgets/KsAction.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMenu.h"
#include "widgets/KsPushButton.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

TEST(KsAction, IconTextAndToolTipFollowTheCheckState)
{
    widgetTestApp();
    KsAction action(QStringLiteral(":/images/plus.png"), QStringLiteral("Add"), QStringLiteral("Add one"), nullptr);
    EXPECT_FALSE(action.isCheckable());
    EXPECT_EQ(QStringLiteral("Add"), action.text());
    EXPECT_FALSE(action.icon().isNull());

    QSignalSpy changed(&action, &QAction::changed);
    action.setUncheckedState(QString(), QStringLiteral("Show"), QStringLiteral("Show it"));
    // The count is a lower bound, because icon, text and tool tip may each emit changed.
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(action.icon().isNull()) << "an empty path gives no icon";
    // Giving a checked state is what makes the action checkable. It has to come before
    // setChecked(), which has no effect on an action that is not checkable.
    action.setCheckedState(QStringLiteral(":/images/minus.png"), QStringLiteral("Hide"), QStringLiteral("Hide it"));
    EXPECT_TRUE(action.isCheckable());

    action.setChecked(true);
    EXPECT_EQ(QStringLiteral("Hide"), action.text());
    EXPECT_EQ(QStringLiteral("Hide it"), action.toolTip());
    EXPECT_FALSE(action.icon().isNull());
    action.setChecked(false);
    EXPECT_EQ(QStringLiteral("Show"), action.text());
    EXPECT_EQ(QStringLiteral("Show it"), action.toolTip());
}

TEST(KsIconButton, MirrorsAKsAction)
{
    widgetTestApp();
    QWidget window;
    // The action is a stack object with the window as its parent, so it is declared after the
    // window. It is then destroyed first and leaves the window's children; in the other order the
    // window would delete an object it did not allocate.
    KsAction action(QStringLiteral(":/images/pin.png"), QStringLiteral("Pin"), QStringLiteral("Pin the panel"), &window);
    action.setCheckedState(QStringLiteral(":/images/pinned.png"), QStringLiteral("Unpin"), QStringLiteral("Unpin the panel"));
    auto* button = new KsIconButton(&action, 20, &window);
    window.show();
    QSignalSpy triggered(&action, &QAction::triggered);

    EXPECT_TRUE(button->isCheckable());
    EXPECT_EQ(QStringLiteral(":/images/pin.png"), button->currentImagePath());
    EXPECT_EQ(QStringLiteral("Pin the panel"), button->toolTip());

    // One click has to toggle the shared state exactly once. If button and action both toggled it,
    // the two changes would cancel out and the action would end up unchecked.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(1, triggered.count()) << "one trigger per click";
    EXPECT_TRUE(action.isChecked());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(QStringLiteral(":/images/pinned.png"), button->currentImagePath());
    EXPECT_EQ(QStringLiteral("Unpin the panel"), button->toolTip());

    // setChecked() emits toggled but not triggered, so the spy still stands at 1 for the checks
    // that follow.
    action.setChecked(false); // a change from elsewhere
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(QStringLiteral("Pin the panel"), button->toolTip());

    action.setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(1, triggered.count()) << "a disabled button triggers nothing";
    // Enabled again so that the last click below is ignored because the action is detached, not
    // because the button is disabled.
    action.setEnabled(true);

    action.setVisible(false);
    EXPECT_TRUE(button->isVisible()) << "visibility is the button's own";

    button->setAction(nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(1, triggered.count()) << "a detached action is not triggered";
}

TEST(KsIconButton, ConstructorsSizesAndToolTips)
{
    widgetTestApp();
    KsIconButton plain(QStringLiteral(":/images/plus.png"), 24);
    EXPECT_EQ(QSize(24, 24), plain.size());
    EXPECT_EQ(QSize(24, 24), plain.minimumSize());
    EXPECT_FALSE(plain.isCheckable());

    KsIconButton free(-1);
    EXPECT_EQ(QSize(0, 0), free.minimumSize()) << "-1 keeps the default size";
    EXPECT_TRUE(free.currentImagePath().isEmpty());

    KsIconButton twoState(QStringLiteral(":/images/pin.png"), QStringLiteral(":/images/pinned.png"), 20);
    EXPECT_TRUE(twoState.isCheckable());
    twoState.setUncheckedToolTip(QStringLiteral("off"));
    twoState.setCheckedToolTip(QStringLiteral("on"));
    EXPECT_EQ(QStringLiteral("off"), twoState.toolTip());
    twoState.setChecked(true);
    EXPECT_EQ(QStringLiteral("on"), twoState.toolTip());
    EXPECT_EQ(QStringLiteral(":/images/pinned.png"), twoState.currentImagePath());
    // Clearing the plain image does not touch the checked one, so the empty path shows only after
    // the button is unchecked on the next line.
    twoState.setImagePath(QString());
    twoState.setChecked(false);
    EXPECT_TRUE(twoState.currentImagePath().isEmpty());
    twoState.grab(); // paints without an image
}

TEST(KsIconButton, PressedAndDoubleClicked)
{
    widgetTestApp();
    KsIconButton button(QStringLiteral(":/images/reset.png"), 20);
    button.show();
    QSignalSpy pressed(&button, &KsIconButton::pressed);
    QSignalSpy doubleClicked(&button, &KsIconButton::doubleClicked);
    QTest::mousePress(&button, Qt::LeftButton);
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(1, pressed.count());
    EXPECT_EQ(0, doubleClicked.count());
    // mouseDClick() sends the presses and releases around the double click too, so the pressed spy
    // is not compared again after it.
    QTest::mouseDClick(&button, Qt::LeftButton);
    EXPECT_EQ(1, doubleClicked.count());
}

TEST(KsPushButton, OpensItsMenuOnPressOrOnHover)
{
    widgetTestApp();
    QWidget window;
    auto* button = new KsPushButton(QStringLiteral("Sort"), &window);
    button->move(10, 10);
    auto* menu = new KsMenu(&window);
    menu->addAction(QStringLiteral("By name"));
    button->setPopupMenu(menu);
    EXPECT_EQ(menu, button->popupMenu());
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy shown(menu, &QMenu::aboutToShow);
    QSignalSpy hidden(menu, &QMenu::aboutToHide);
    QSignalSpy clicked(button, &QPushButton::clicked);

    // The press alone opens the menu, before any release. It also has to open without blocking,
    // since the test goes on to look at the visible menu and hides it itself.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(1, shown.count());
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    EXPECT_EQ(1, hidden.count());
    QTest::mouseRelease(button, Qt::LeftButton);

    button->setMenuOnHover(true);
    // The event is sent by hand so that the result does not depend on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(2, shown.count()) << "hover opens the menu";
    menu->hide();
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(2, shown.count()) << "the press is swallowed";
    // The spy has been counting since before the first press, so zero covers the full press and
    // release that opened the menu as well as the press in hover mode.
    EXPECT_EQ(0, clicked.count());
    QTest::mouseRelease(button, Qt::LeftButton);
}

// An open menu destroyed before its button: the button sees the dying
// menu's hide event (checked for a bad downcast under UBSan), comes up
// again and no longer has a menu.
TEST(KsPushButton, OutlivesItsOpenMenu)
{
    widgetTestApp();
    QWidget window;
    auto* button = new KsPushButton(QStringLiteral("Sort"), &window);
    auto* menu = new KsMenu(&window);
    menu->addAction(QStringLiteral("By name"));
    button->setPopupMenu(menu);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The button stays down for as long as its menu is open. That is the state the deletion below
    // has to undo, since no ordinary close of the menu comes first.
    button->showPopupMenu();
    ASSERT_TRUE(button->isDown());
    delete menu;
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(nullptr, button->popupMenu());
    // A press would normally open the menu, so this goes through the same path with none left and
    // must not reach the deleted object.
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
}

TEST(KsButtons, NeitherKindTakesTheFocus)
{
    widgetTestApp();
    QWidget window;
    auto* icon = new KsIconButton(QStringLiteral(":/images/plus.png"), 20, &window);
    auto* push = new KsPushButton(QStringLiteral("OK"), &window);
    push->move(0, 30);
    window.show();
    EXPECT_EQ(Qt::NoFocus, icon->focusPolicy());
    EXPECT_EQ(Qt::NoFocus, push->focusPolicy());
    // Without autoDefault the button does not become a dialog's default button by itself, so the
    // Enter key does not press it unasked.
    EXPECT_FALSE(push->autoDefault());
    QTest::mouseClick(icon, Qt::LeftButton);
    QTest::mouseClick(push, Qt::LeftButton);
    EXPECT_FALSE(icon->hasFocus());
    EXPECT_FALSE(push->hasFocus());
}
