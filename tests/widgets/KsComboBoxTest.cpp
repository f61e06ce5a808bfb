/*
 * Checks what KsComboBox adds to a plain combo box: separators made from empty texts, rows that
 * can be disabled, searching from a given row, editing without completion, and its own row
 * delegate in the popup. The keyboard tests move the current index by real key events, so they
 * show that rows without a choice are stepped over.
 */
#include "WidgetTestApp.h"

#include "widgets/KsComboBox.h"
#include "widgets/KsListItemDelegate.h"

#include <QAbstractItemView>

#include <QTest>
#include <gtest/gtest.h>

TEST(KsComboBox, EmptyTextGivesTheDisabledSeparatorAndKeysSkipDisabledRows)
{
    widgetTestApp();
    KsComboBox combo;
    combo.addItem(QStringLiteral("All"));
    // An empty text still takes up a row, so the texts added after it start at row 2.
    combo.addItem(QString());
    combo.addItem(QStringLiteral("Tone"));
    combo.addItem(QStringLiteral("Color"));
    combo.addItem(QStringLiteral("Detail"));
    combo.setItemEnabled(3, false);
    EXPECT_EQ(25, combo.maxVisibleItems());
    EXPECT_EQ(QStringLiteral("------------------"), combo.itemText(1));
    EXPECT_FALSE(combo.isItemEnabled(1));
    EXPECT_TRUE(combo.isItemEnabled(2));
    EXPECT_FALSE(combo.isItemEnabled(3));

    combo.show();
    combo.setCurrentIndex(0);
    // From row 0, Down passes the separator at 1 and lands on 2, and the next Down passes the
    // disabled row 3 and lands on 4. Up takes the same path back.
    QTest::keyClick(&combo, Qt::Key_Down);
    EXPECT_EQ(2, combo.currentIndex()) << "the separator is skipped";
    QTest::keyClick(&combo, Qt::Key_Down);
    EXPECT_EQ(4, combo.currentIndex()) << "the disabled row is skipped";
    QTest::keyClick(&combo, Qt::Key_Up);
    EXPECT_EQ(2, combo.currentIndex());
    QTest::keyClick(&combo, Qt::Key_Up);
    EXPECT_EQ(0, combo.currentIndex());

    combo.setItemEnabled(3, true);
    // End goes to the last row, 4, so Up from there reaches row 3 only if enabling it again took
    // effect.
    QTest::keyClick(&combo, Qt::Key_End);
    QTest::keyClick(&combo, Qt::Key_Up);
    EXPECT_EQ(3, combo.currentIndex()) << "enabled again";
}

TEST(KsComboBox, FindTextAndContainsOverCaseAndStartRow)
{
    widgetTestApp();
    KsComboBox combo;
    // Rows 0 and 2 differ only in case, which lets the cases below tell apart case handling and
    // the start row.
    for (const char* text : {"Daylight", "Shade", "daylight", "Tungsten"})
        combo.addItem(QString::fromLatin1(text));
    struct Case
    {
        const char* text;
        bool caseSensitive;
        int start;
        int expected;
    };
    // The start row is included in the search: "Tungsten" is found from 3 but not from 4. Without
    // case, "DAYLIGHT" from row 1 skips row 0 and gives 2. A negative start searches from the top,
    // one past the end finds nothing, and the search does not wrap round to earlier rows.
    const Case cases[] = {
        {"Daylight", true, 0, 0},  {"daylight", true, 0, 2},  {"daylight", false, 0, 0},
        {"DAYLIGHT", true, 0, -1}, {"DAYLIGHT", false, 1, 2}, {"Daylight", true, 1, -1},
        {"Tungsten", true, 3, 3},  {"Tungsten", true, 4, -1}, {"Tungsten", true, 99, -1},
        {"Shade", true, -5, 1},    {"Flash", false, 0, -1},   {"", true, 0, -1},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(c.expected, combo.findText(text, c.caseSensitive, c.start))
            << c.text << " " << c.caseSensitive << " " << c.start;
        EXPECT_EQ(c.expected >= 0, combo.contains(text, c.caseSensitive, c.start)) << c.text;
    }
}

TEST(KsComboBox, EditableWithoutCompleter)
{
    widgetTestApp();
    KsComboBox combo;
    combo.addItem(QStringLiteral("Alpha"));
    combo.setEditable(true);
    EXPECT_TRUE(combo.isEditable());
    // Qt gives an editable combo box a completer by default, so a null one shows that it has been
    // taken away.
    EXPECT_EQ(nullptr, combo.completer());
}

// The popup list gets the program's row delegate when it first opens.
TEST(KsComboBox, TheOpenListHasTheProgramsRows)
{
    widgetTestApp();
    KsComboBox combo;
    combo.addItem(QStringLiteral("Daylight"));
    combo.addItem(QStringLiteral("Shade"));
    combo.show();
    combo.showPopup();
    // The delegate is looked up only after showPopup(), because opening the list is what installs
    // it.
    auto* delegate = qobject_cast<KsListItemDelegate*>(combo.view()->itemDelegate());
    ASSERT_NE(nullptr, delegate);
    EXPECT_GE(combo.view()->sizeHintForRow(0), KsListItemDelegate::rowHeight());
    combo.hidePopup();
    combo.showPopup();
    // Opening the list a second time has to keep the same delegate object and not create another.
    EXPECT_EQ(delegate, combo.view()->itemDelegate()) << "set once";
    combo.hidePopup();
}
