/*
 * Drives the filter order dialog as a user would and checks the list that chooseOrder returns.
 * Each test opens the dialog through run(), whose callback works on the live widgets and returns
 * the code of the closing button: Yes yields the arranged order, Cancel an empty list. One sorter
 * serves several openings within a test, so each opening has to start from its own arguments, not
 * from what the previous one left.
 */
#include "EditorFixture.h"

#include "editor/KsFilterSorter.h"
#include "widgets/KsPushButton.h"

#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QStringList kDefault = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
const QStringList kCurrent = {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("b")};

QHash<QString, QString> names()
{
    return {{QStringLiteral("a"), QStringLiteral("Alpha")},
            {QStringLiteral("b"), QStringLiteral("Beta")},
            {QStringLiteral("c"), QStringLiteral("Gamma")}};
}

// Runs the sorter with the person's actions and their final button.
QStringList run(KsFilterSorter& sorter, const QStringList& current, std::function<int(KsFilterSorter&)> person)
{
    // Has to be in place before chooseOrder opens the dialog. The lambda holds person and sorter
    // by reference, and both outlive the scope, which ends with this call.
    ModalAnswerScope scope([&](QDialog*) { return person(sorter); });
    return sorter.chooseOrder(nullptr, current, kDefault, names());
}

struct Buttons
{
    bool up;
    bool down;
};

Buttons buttons(KsFilterSorter& s)
{
    return {s.moveUpButton()->isEnabled(), s.moveDownButton()->isEnabled()};
}

} // namespace

TEST(KsFilterSorter, ApplyCancelAndReset)
{
    editorTestApp();
    KsFilterSorter sorter;
    EXPECT_EQ(sorter.title(), QStringLiteral("Reorder filters"));
    EXPECT_FALSE(sorter.isSizeGripEnabled());

    // Unchanged apply returns the current order; a name without a text
    // ("d") shows an empty row and keeps its place.
    EXPECT_EQ(run(sorter, kCurrent, [](KsFilterSorter& s) {
                  EXPECT_EQ(s.listWidget()->item(0)->text(), QStringLiteral("Gamma"));
                  EXPECT_EQ(s.listWidget()->item(2)->text(), QString());
                  EXPECT_EQ(s.yesButton()->text(), QStringLiteral("Apply"));
                  EXPECT_EQ(s.cancelButton()->text(), QStringLiteral("Cancel"));
                  return int(KsDialog::Yes);
              }),
              kCurrent);
    // Cancel gives the same empty list as applying an empty order below, so the result alone does
    // not tell the two apart.
    EXPECT_EQ(run(sorter, kCurrent, [](KsFilterSorter&) { return int(KsDialog::Cancel); }), QStringList());
    // Reset then Apply gives the default order exactly, with nothing
    // selected and both move buttons off.
    EXPECT_EQ(run(sorter, kCurrent, [](KsFilterSorter& s) {
                  // Gives the reset a selection to clear; without it the -1 below could simply be
                  // left over from opening.
                  s.listWidget()->setCurrentRow(2);
                  QTest::mousePress(s.resetButton(), Qt::LeftButton);
                  QTest::mouseRelease(s.resetButton(), Qt::LeftButton);
                  EXPECT_EQ(s.listWidget()->currentRow(), -1);
                  EXPECT_FALSE(buttons(s).up);
                  EXPECT_FALSE(buttons(s).down);
                  return int(KsDialog::Yes);
              }),
              kDefault);
    // An empty current order applies as an empty list.
    EXPECT_EQ(run(sorter, QStringList(), [](KsFilterSorter&) { return int(KsDialog::Yes); }), QStringList());
}

TEST(KsFilterSorter, MovingRowsAndButtonStates)
{
    editorTestApp();
    KsFilterSorter sorter;
    const QStringList result = run(sorter, kCurrent, [](KsFilterSorter& s) {
        // Right after opening nothing is selected.
        EXPECT_EQ(s.listWidget()->currentRow(), -1);
        EXPECT_FALSE(buttons(s).up);
        EXPECT_FALSE(buttons(s).down);
        s.listWidget()->setCurrentRow(0);
        EXPECT_FALSE(buttons(s).up);
        EXPECT_TRUE(buttons(s).down);
        QTest::mousePress(s.moveDownButton(), Qt::LeftButton); // moves on the press
        EXPECT_EQ(s.order(), (QStringList{"a", "c", "d", "b"}));
        EXPECT_EQ(s.listWidget()->currentRow(), 1);
        // The release must not move the row a second time: that would make the order a, d, c, b,
        // and the check after moveUp() would fail.
        QTest::mouseRelease(s.moveDownButton(), Qt::LeftButton);
        s.listWidget()->setCurrentRow(3);
        EXPECT_TRUE(buttons(s).up);
        EXPECT_FALSE(buttons(s).down);
        // Calling the slot directly bypasses the disabled button, so the method itself has to stop
        // at the last row. The moveUp() after it then swaps b with d, and the selection follows b
        // from row 3 to row 2.
        s.moveDown(); // nothing past the end
        s.moveUp();
        EXPECT_EQ(s.order(), (QStringList{"a", "c", "b", "d"}));
        EXPECT_EQ(s.listWidget()->currentRow(), 2);
        return int(KsDialog::Yes);
    });
    EXPECT_EQ(result, (QStringList{"a", "c", "b", "d"}));

    // A single row is first and last at once, so selecting it enables neither button.
    run(sorter, QStringList{QStringLiteral("a")}, [](KsFilterSorter& s) {
        s.listWidget()->setCurrentRow(0);
        EXPECT_FALSE(buttons(s).up);
        EXPECT_FALSE(buttons(s).down);
        return int(KsDialog::Cancel);
    });
}
