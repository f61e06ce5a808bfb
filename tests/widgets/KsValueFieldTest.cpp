#include "WidgetTestApp.h"

#include "widgets/KsStyleManager.h"
#include "widgets/KsValueField.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

// A field between two line edits, in a window of its own.
struct FieldWindow
{
    explicit FieldWindow(const QString& text)
    {
        auto* layout = new QHBoxLayout(&window);
        before = new QLineEdit(QStringLiteral("before"), &window);
        field = new KsValueField(text, &window);
        after = new QLineEdit(QStringLiteral("after"), &window);
        layout->addWidget(before);
        layout->addWidget(field);
        layout->addWidget(after);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    QLineEdit* before;
    KsValueField* field;
    QLineEdit* after;
};

} // namespace

// Unfocused, the field is drawn and sized as a line edit with its text, with
// and without the theme's style sheet, enabled or not, and with a text too
// long for it (whose end shows).
TEST(KsValueField, LooksAndSizesAsALineEditWithItsTextUntilUsed)
{
    widgetTestApp();
    KsStyleManager theme;
    theme.loadStyleSheet(QString());
    const struct
    {
        const char* name;
        bool themed;
        bool enabled;
        bool readOnly;
        const char* text;
    } cases[] = {
        {"plain", false, true, false, "1.50"},
        {"plain disabled", false, false, false, "-12"},
        {"plain read-only", false, true, true, "abc"},
        {"plain, text too long", false, true, false, "123456789.987654321"},
        {"themed", true, true, false, "1.50"},
        {"themed disabled", true, false, false, "0.00"},
        {"themed read-only", true, true, true, "abc"},
        {"themed, text too long", true, true, false, "123456789.987654321"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        if (c.themed)
            window.setStyleSheet(theme.appStyleSheet());
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(new QLineEdit(&window)); // takes the window's first focus
        auto* field = new KsValueField(QString::fromLatin1(c.text), &window);
        auto* edit = new QLineEdit(QString::fromLatin1(c.text), &window);
        field->setReadOnly(c.readOnly);
        edit->setReadOnly(c.readOnly);
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(edit)}) {
            w->setFixedWidth(48);
            w->setEnabled(c.enabled);
            layout->addWidget(w);
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        EXPECT_EQ(edit->sizeHint(), field->sizeHint());
        EXPECT_EQ(edit->minimumSizeHint(), field->minimumSizeHint());
        EXPECT_EQ(edit->sizePolicy(), field->sizePolicy());
        ASSERT_EQ(edit->size(), field->size());
        EXPECT_EQ(edit->grab().toImage(), field->grab().toImage());
        EXPECT_EQ(edit->cursor().shape(), field->cursor().shape());
        EXPECT_FALSE(field->hasLineEdit());
        EXPECT_EQ(c.readOnly, field->lineEdit()->isReadOnly());
    }
}

// Tab and Backtab pass through the field at its place in the tab order; the
// line edit made on the way takes the focus with the text selected, as a
// line edit reached by the tab key has it.
TEST(KsValueField, TabOrderFocusAndSelectionAreALineEdits)
{
    widgetTestApp();
    FieldWindow w(QStringLiteral("2.50"));
    w.before->setFocus();
    ASSERT_TRUE(w.before->hasFocus());

    QTest::keyClick(w.before, Qt::Key_Tab);
    ASSERT_TRUE(w.field->hasLineEdit());
    QLineEdit* edit = w.field->lineEdit();
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(w.field->hasFocus());
    EXPECT_EQ(QStringLiteral("2.50"), edit->selectedText());

    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(w.after->hasFocus());
    QTest::keyClick(w.after, Qt::Key_Backtab);
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Backtab);
    EXPECT_TRUE(w.before->hasFocus());
    QTest::keyClick(w.before, Qt::Key_Tab);
    EXPECT_TRUE(edit->hasFocus());
}

// A click on the field gives the new line edit the focus and the press: the
// cursor stands where the click was; typing and Return finish the edit once.
// The field's tool tip shows over the line edit.
TEST(KsValueField, ClickTypeAndReturnReachTheLineEditMadeByTheClick)
{
    widgetTestApp();
    FieldWindow w(QStringLiteral("7.25"));
    w.field->setToolTip(QStringLiteral("Default: 1.00"));
    w.before->setFocus();
    QSignalSpy finished(w.field, &KsValueField::editingFinished);

    QTest::mouseClick(w.field, Qt::LeftButton, Qt::NoModifier, QPoint(2, w.field->height() / 2));
    ASSERT_TRUE(w.field->hasLineEdit());
    QLineEdit* edit = w.field->lineEdit();
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(0, edit->cursorPosition());
    EXPECT_TRUE(edit->selectedText().isEmpty());
    EXPECT_FALSE(w.field->isModified());

    QTest::keyClicks(edit, QStringLiteral("1"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(QStringLiteral("17.25"), w.field->text());
    EXPECT_TRUE(w.field->isModified());
    EXPECT_EQ(1, finished.count());
    w.field->setText(QStringLiteral("3.00"));
    EXPECT_EQ(QStringLiteral("3.00"), edit->text());
    EXPECT_FALSE(w.field->isModified());

    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), edit->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(edit, &help);
    EXPECT_EQ(QStringLiteral("Default: 1.00"), QToolTip::text());
    QToolTip::hideText();
}

// Assistive tools see an editable text whose value is the field's text,
// before the line edit is made.
TEST(KsValueField, IsAnEditableTextToAssistiveTools)
{
    widgetTestApp();
    KsValueField field(QStringLiteral("0.40"));
    field.setAccessibleName(QStringLiteral("Exposure"));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&field);
    ASSERT_NE(nullptr, face);
    EXPECT_EQ(QAccessible::EditableText, face->role());
    EXPECT_EQ(QStringLiteral("Exposure"), face->text(QAccessible::Name));
    EXPECT_EQ(QStringLiteral("0.40"), face->text(QAccessible::Value));
    EXPECT_TRUE(face->state().editable);
    EXPECT_TRUE(face->state().focusable);
    field.setText(QStringLiteral("0.50"));
    EXPECT_EQ(QStringLiteral("0.50"), face->text(QAccessible::Value));
    EXPECT_FALSE(field.hasLineEdit());
    EXPECT_EQ(QStringLiteral("Exposure"), field.lineEdit()->accessibleName());
}
