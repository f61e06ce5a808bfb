/*
 * Drives the row widgets (combo, line edit, text, checkbox and button) as code and a user would,
 * and checks what they report through their signals. Every test calls widgetTestApp() before it
 * builds a widget. The spies are attached after the setup, so that what the setup emits is not
 * counted. The KsControlBase tests use a combo row to look at the shared parts: the popup menu,
 * the menu button and the order of items in the row's layout.
 */
#include "WidgetTestApp.h"

#include "widgets/KsButtonControl.h"
#include "widgets/KsCheckboxControl.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsLineEditControl.h"
#include "widgets/KsMenu.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsTextControl.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each text carries its index, so fill(combo, 4) gives "Item 0" to "Item 3" at indexes 0 to 3.
void fill(KsComboControl& combo, int n)
{
    for (int i = 0; i < n; ++i)
        combo.addItem(QStringLiteral("Item %1").arg(i));
}

} // namespace

TEST(KsComboControl, CodeChangesAreReportedOnceAndResetSelectsTheResetIndex)
{
    widgetTestApp();
    KsComboControl combo(QStringLiteral("Mode"), QStringLiteral("The mode"));
    fill(combo, 4);
    EXPECT_EQ(QStringLiteral("The mode"), combo.labelWidget()->toolTip());
    EXPECT_EQ(QStringLiteral("The mode"), combo.comboBox()->toolTip());
    QSignalSpy spy(&combo, &KsComboControl::valueChanged);

    combo.setCurrentIndex(2);
    // Setting the index it already has must not emit, so the two calls leave a count of 1.
    combo.setCurrentIndex(2);
    ASSERT_EQ(1, spy.count());
    // The signal carries the sending row first and the new index second, so a slot shared by
    // several rows can tell them apart.
    EXPECT_EQ(&combo, spy.at(0).at(0).value<KsComboControl*>());
    EXPECT_EQ(2, spy.at(0).at(1).toInt());

    combo.setResetIndex(1);
    // The reset goes from index 2 to 1, a real change, so it is reported like any other and the
    // count rises to 2.
    combo.resetAction()->trigger();
    EXPECT_EQ(1, combo.currentIndex());
    EXPECT_EQ(2, spy.count());

    // In Qt -1 means no selection. Clearing is a change too, and gives the third signal.
    combo.setCurrentIndex(-1);
    EXPECT_EQ(-1, combo.currentIndex());
    EXPECT_EQ(3, spy.count());
}

TEST(KsComboControl, HighlightTrackingReportsEachEntryOfTheOpenList)
{
    widgetTestApp();
    KsComboControl combo;
    fill(combo, 4);
    // Starting at 0 makes the two Down presses below land on 1 and then 2.
    combo.setCurrentIndex(0);
    combo.setTrackHighlight(true);
    combo.show();
    QSignalSpy spy(&combo, &KsComboControl::valueChanged);
    combo.comboBox()->showPopup();
    QAbstractItemView* view = combo.comboBox()->view();
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    // Opening the list may report as well, so the count is a lower bound and the checks below
    // count back from the end: the last signal but one carries 1, the last carries 2.
    ASSERT_GE(spy.count(), 2);
    EXPECT_EQ(1, spy.at(spy.count() - 2).at(1).toInt());
    EXPECT_EQ(2, spy.at(spy.count() - 1).at(1).toInt());
    combo.comboBox()->hidePopup();
}

TEST(KsComboControl, EmptyBoxItemIsTheDisabledSeparator)
{
    widgetTestApp();
    KsComboControl combo;
    combo.addBoxItem(QStringLiteral("One"));
    // An empty text gives the separator line, which still takes up an index: the count is 2 and
    // the separator is entry 1.
    combo.addBoxItem(QString());
    EXPECT_EQ(2, combo.count());
    EXPECT_EQ(QStringLiteral("------------------"), combo.comboBox()->itemText(1));
    EXPECT_FALSE(combo.comboBox()->isItemEnabled(1));
    EXPECT_TRUE(combo.comboBox()->isItemEnabled(0));
}

TEST(KsControlBase, PopupMenuOrderHelpSeparatorAndMenuButton)
{
    widgetTestApp();
    KsComboControl row;
    row.setHelpPage(QStringLiteral("tone.html"));
    // A second page must not bring a second help entry with its own separator, hence the separator
    // count of 1 below.
    row.setHelpPage(QStringLiteral("tone2.html"));
    QAction* extra = row.addPopupAction(QStringLiteral("Extra"), nullptr, nullptr);

    const QList<QAction*> actions = row.popupMenu()->actions();
    QStringList texts;
    int separators = 0;
    for (QAction* a : actions) {
        texts << a->text();
        separators += a->isSeparator() ? 1 : 0;
    }
    EXPECT_EQ(1, separators) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(row.resetAction(), actions.first());
    EXPECT_EQ(QStringLiteral("Reset"), row.resetAction()->text());
    EXPECT_EQ(QStringLiteral("Show help..."), actions.last()->text());
    // The help separator and the help entry come last, so size - 2 is the separator's index. With
    // Reset, Extra, separator and help the size is 4, and Extra at 1 is below 2.
    EXPECT_LT(actions.indexOf(extra), actions.size() - 2) << "ahead of the help separator";

    // isVisible() is true only when the parents are showing too, so the row has to be shown before
    // the button is checked.
    row.show();
    row.setMenuButtonVisible(false);
    EXPECT_FALSE(row.menuButton()->isVisible());
    EXPECT_FALSE(row.menuButton()->isEnabled());
    row.setMenuButtonVisible(true);
    EXPECT_TRUE(row.menuButton()->isVisible());
    EXPECT_TRUE(row.menuButton()->isEnabled());
    EXPECT_EQ(KsControlBase::rowHeight(), row.height());
}

// The menu is made when the button is first pressed: the press opens it
// with the row's actions (an action added before then included), and
// choosing "Reset" resets the row.
TEST(KsControlBase, FirstPressOnTheMenuButtonOpensTheMenu)
{
    widgetTestApp();
    KsComboControl row;
    row.addBoxItem(QStringLiteral("One"));
    row.addBoxItem(QStringLiteral("Two"));
    row.setResetIndex(0);
    row.setCurrentIndex(1);
    QAction* extra = row.addPopupAction(QStringLiteral("Extra"), nullptr, nullptr);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    EXPECT_EQ(nullptr, row.menuButton()->menu());

    QStringList shown;
    // The click may not return while the menu is open, so the look at the menu is queued first and
    // runs from the menu's event loop. Without an active popup nothing is recorded, and the
    // comparison with shown fails.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                shown << a->text();
            menu->actions().first()->trigger();
            // Triggering an action from code does not close the menu, so it is closed here to let
            // the click return.
            menu->close();
        }
    });
    QTest::mouseClick(row.menuButton(), Qt::LeftButton);
    EXPECT_EQ(QStringList({QStringLiteral("Reset"), QStringLiteral("Extra")}), shown);
    EXPECT_EQ(row.popupMenu(), row.menuButton()->menu());
    EXPECT_TRUE(row.popupMenu()->actions().contains(extra));
    EXPECT_EQ(0, row.currentIndex()) << "Reset chosen from the menu";
}

TEST(KsControlBase, InsertedWidgetsLandBeforeTheTrailingItems)
{
    widgetTestApp();
    KsComboControl row;
    auto* widget = new QLabel(QStringLiteral("x"));
    row.insertRowWidget(widget);
    row.insertRowStretch(1);
    QHBoxLayout* layout = row.rowLayout();
    const int n = layout->count();
    // Both insertions go ahead of the same trailing items, so the second lands after the first.
    // With n = 8 the widget is at 3, the stretch at 4, the status icon at 5 and the menu button at
    // 6.
    EXPECT_EQ(n - 5, layout->indexOf(widget));
    EXPECT_NE(nullptr, layout->itemAt(n - 4)->spacerItem()) << "the stretch follows the widget";
    EXPECT_EQ(n - 3, layout->indexOf(row.statusIcon()));
    EXPECT_EQ(n - 2, layout->indexOf(row.menuButton()));
}

TEST(KsControlRows, LineEditSetTextIsSilentAndTextReadOnlyDisablesReset)
{
    widgetTestApp();
    KsLineEditControl edit(QStringLiteral("Name"));
    // The spy watches the inner QLineEdit, so a count of 0 means that even the first setText(),
    // which does change the text, emits no textChanged.
    QSignalSpy spy(edit.lineEdit(), &QLineEdit::textChanged);
    edit.setText(QStringLiteral("abc"));
    edit.setText(QStringLiteral("abc"));
    EXPECT_EQ(QStringLiteral("abc"), edit.text());
    EXPECT_EQ(0, spy.count());

    KsTextControl text(QStringLiteral("Notes"));
    // A reset would change the text, so it has to be unavailable while the row is read-only and
    // come back afterwards.
    text.setReadOnly(true);
    EXPECT_FALSE(text.resetAction()->isEnabled());
    text.setReadOnly(false);
    EXPECT_TRUE(text.resetAction()->isEnabled());
}

TEST(KsControlRows, CheckboxAndButtonRowsReportTheirRow)
{
    widgetTestApp();
    KsCheckboxControl check(QStringLiteral("Enabled"));
    QSignalSpy checkSpy(&check, &KsCheckboxControl::valueChanged);
    check.show();
    QTest::mouseClick(check.checkBox(), Qt::LeftButton);
    ASSERT_EQ(1, checkSpy.count());
    EXPECT_TRUE(check.isChecked());
    EXPECT_EQ(&check, checkSpy.at(0).at(0).value<KsCheckboxControl*>());

    KsButtonControl button;
    button.setButtonText(QStringLiteral("Apply"));
    button.setToolTip(QStringLiteral("Apply it"));
    // The tool tip is set on the row but must reach the inner button, which is the widget under
    // the mouse.
    EXPECT_EQ(QStringLiteral("Apply it"), button.button()->toolTip());
    QSignalSpy clickSpy(&button, &KsButtonControl::clicked);
    button.show();
    QTest::mouseClick(button.button(), Qt::LeftButton);
    ASSERT_EQ(1, clickSpy.count());
    EXPECT_EQ(&button, clickSpy.at(0).at(0).value<KsButtonControl*>());
}
