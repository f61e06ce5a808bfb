/*
 * Runs KsDialog without a user and checks its results, titles, button row, placement and dragging.
 * For a modal run, answering() makes a callback that a ModalAnswerScope holds: it notes what the
 * dialog shows in a SeenRow, presses a button and hands back the dialog's result. The scope has to
 * be alive during the run, and the SeenRow has to outlive the scope because the callback refers to
 * it. The other tests call the dialog's methods directly or send it mouse events.
 */
#include "WidgetTestApp.h"

#include "widgets/KsDialog.h"
#include "widgets/KsHPane.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Which buttons a run showed and marked, and which were enabled.
struct SeenRow
{
    QStringList shown;
    QString defaultButton;
    // Covers the shown buttons. It stays false until the callback has run, so a run that never
    // reaches the callback fails its check.
    bool allEnabled = false;
    // Tells whether the "Apply to all" box was showing, not whether it was checked.
    bool applyToAll = false;
};

// The order here is the order of the texts in SeenRow::shown, so the expected lists must follow
// it: yes, alt, no, cancel.
QList<QPushButton*> rowButtons(KsDialog* d)
{
    return {d->yesButton(), d->altButton(), d->noButton(), d->cancelButton()};
}

// Looks at the ready dialog, checks "Apply to all" when asked, then
// presses the button with the text (none: closes the dialog).
KsDialog::ModalAnswer answering(const QString& press, bool applyToAll, SeenRow& seen)
{
    // The callback runs after answering() has returned, so the text and the flag are copied; seen
    // is a reference so that the caller can read what was noted.
    return [=, &seen](QDialog* dialog) {
        auto* d = static_cast<KsDialog*>(dialog);
        seen = SeenRow();
        // Starts true because each shown button is and-ed into it below.
        seen.allEnabled = true;
        for (QPushButton* b : rowButtons(d)) {
            // isHidden() tells whether the button itself was hidden, whatever the state of the
            // dialog. isVisible() would also be false for a button whose dialog is not showing
            // yet.
            if (b->isHidden())
                continue;
            seen.shown << b->text();
            seen.allEnabled = seen.allEnabled && b->isEnabled();
            if (b->isDefault())
                seen.defaultButton = b->text();
        }
        seen.applyToAll = !d->applyToAllBox()->isHidden();
        // The box has to be set before the press, because the press ends the dialog and the result
        // depends on the box.
        d->applyToAllBox()->setChecked(applyToAll);
        if (press.isEmpty())
            d->close();
        else if (QAbstractButton* b = buttonNamed(d, press))
            b->click();
        return d->result();
    };
}

} // namespace

TEST(KsDialog, RunFormsThroughTheResponder)
{
    widgetTestApp();
    using Run = std::function<int(KsDialog&)>;
    struct Case
    {
        const char* name;
        Run run;
        const char* press;
        bool applyToAll;
        // The codes in the table are 0 for yes or OK, 1 for no, 2 for cancel or closing, 3 for
        // alt, 4 for yes to all and 5 for no to all.
        int result;
        QStringList shown;
        const char* defaultButton;
        bool applyToAllShown;
    };
    const Run ok = [](KsDialog& d) { return d.execOk(nullptr, QStringLiteral("Close")); };
    // execOkCancel() answers true or false; mapping that to 0 and 2 lets it share the result
    // column with the forms that return a code.
    const Run okCancel = [](KsDialog& d) {
        return d.execOkCancel(nullptr, QStringLiteral("OK"), QStringLiteral("Cancel")) ? 0 : 2;
    };
    // Naming Cancel as the default moves the default mark and nothing else: pressing OK still
    // gives 0.
    const Run okCancelDefault2 = [](KsDialog& d) {
        return d.execOkCancel(nullptr, QStringLiteral("OK"), QStringLiteral("Cancel"), KsDialog::Cancel) ? 0 : 2;
    };
    // The last argument asks for the "Apply to all" box, which the other forms here do not show.
    const Run yesNoCancel = [](KsDialog& d) {
        return d.execYesNoCancel(nullptr, QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"),
                                 KsDialog::No, true);
    };
    const Run four = [](KsDialog& d) {
        return d.execYesAltNoCancel(nullptr, QStringLiteral("Save"), QStringLiteral("Save as"),
                                    QStringLiteral("Discard"), QStringLiteral("Cancel"), KsDialog::Alt);
    };
    const QStringList okc = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    const QStringList ync = {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")};
    const QStringList all4 = {QStringLiteral("Save"), QStringLiteral("Save as"), QStringLiteral("Discard"),
                              QStringLiteral("Cancel")};
    // A checked "Apply to all" turns yes from 0 into 4 and no from 1 into 5, while cancel stays 2.
    // An empty press text closes the dialog, which must give the same 2 as Cancel, even for the
    // form with a single button.
    const Case cases[] = {
        {"ok", ok, "Close", false, 0, {QStringLiteral("Close")}, "Close", false},
        {"ok closed", ok, "", false, 2, {QStringLiteral("Close")}, "Close", false},
        {"okCancel ok", okCancel, "OK", false, 0, okc, "OK", false},
        {"okCancel cancel", okCancel, "Cancel", false, 2, okc, "OK", false},
        {"okCancel closed", okCancel, "", false, 2, okc, "OK", false},
        {"okCancel default 2", okCancelDefault2, "OK", false, 0, okc, "Cancel", false},
        {"yes", yesNoCancel, "Yes", false, 0, ync, "No", true},
        {"no", yesNoCancel, "No", false, 1, ync, "No", true},
        {"cancel", yesNoCancel, "Cancel", false, 2, ync, "No", true},
        {"yes to all", yesNoCancel, "Yes", true, 4, ync, "No", true},
        {"no to all", yesNoCancel, "No", true, 5, ync, "No", true},
        {"cancel with apply to all", yesNoCancel, "Cancel", true, 2, ync, "No", true},
        {"closed", yesNoCancel, "", false, 2, ync, "No", true},
        {"save", four, "Save", false, 0, all4, "Save as", false},
        {"alt", four, "Save as", false, 3, all4, "Save as", false},
        {"discard", four, "Discard", false, 1, all4, "Save as", false},
        {"four cancel", four, "Cancel", false, 2, all4, "Save as", false},
    };
    for (const Case& c : cases) {
        KsDialog dialog;
        // A button left disabled by the last run is enabled again.
        dialog.yesButton()->setEnabled(false);
        dialog.noButton()->setEnabled(false);
        SeenRow seen;
        // Declared after seen, so the scope with its reference to seen is destroyed first.
        ModalAnswerScope answer(answering(QString::fromLatin1(c.press), c.applyToAll, seen));
        EXPECT_EQ(c.result, c.run(dialog)) << c.name;
        EXPECT_EQ(c.shown, seen.shown) << c.name;
        EXPECT_EQ(QString::fromLatin1(c.defaultButton), seen.defaultButton) << c.name;
        EXPECT_TRUE(seen.allEnabled) << c.name;
        EXPECT_EQ(c.applyToAllShown, seen.applyToAll) << c.name;
    }
}

TEST(KsDialog, TitlesContentHelpAndButtonRow)
{
    widgetTestApp();
    KsDialog dialog;
    dialog.setTitle(QStringLiteral("Export"));
    dialog.setSubtitle(QStringLiteral("3 images"));
    dialog.setAppTitle(QStringLiteral("Export"));
    EXPECT_EQ(QStringLiteral("Export"), dialog.titleLabel()->text());
    // The window title is made from the app title, with the program's name, a colon and two spaces
    // in front.
    EXPECT_EQ(QStringLiteral("Sorvane:  Export"), dialog.windowTitle());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);

    auto* content = new QLabel(QStringLiteral("body"));
    dialog.setContentWidget(content);
    EXPECT_EQ(content, dialog.contentWidget());
    // The dialog is never shown in this test, so isVisible() would be false for every button;
    // isHidden() still tells them apart.
    EXPECT_TRUE(dialog.helpButton()->isHidden()) << "no page, no Help button";
    dialog.setHelpPage(QStringLiteral("editor/export.htm"), QStringLiteral("Help..."));
    EXPECT_FALSE(dialog.helpButton()->isHidden());
    EXPECT_EQ(QStringLiteral("Help..."), dialog.helpButton()->text());
    QString opened;
    // The viewer is set on the class, not on this dialog, and the callback refers to a local
    // string. It is therefore taken away right after the click, before the string goes out of
    // scope.
    KsDialog::setHelpViewer([&](const QString& page) { opened = page; });
    dialog.helpButton()->click();
    KsDialog::setHelpViewer(nullptr);
    EXPECT_EQ(QStringLiteral("editor/export.htm"), opened);

    auto* extra = new QCheckBox(QStringLiteral("Open after"));
    dialog.addButtonRowWidget(extra, true);
    // The widget sits just left of Yes, with a stretch between them.
    QHBoxLayout* row = nullptr;
    // The button row is found as the layout that directly holds Yes; indexOf() gives -1 for a
    // widget that sits in a nested layout.
    for (QHBoxLayout* layout : dialog.findChildren<QHBoxLayout*>()) {
        if (layout->indexOf(dialog.yesButton()) >= 0)
            row = layout;
    }
    ASSERT_NE(nullptr, row);
    const int yes = row->indexOf(dialog.yesButton());
    // With Yes at index 4, for example, the checkbox is at 2 and the stretch at 3.
    EXPECT_EQ(yes - 2, row->indexOf(extra));
    EXPECT_NE(nullptr, row->itemAt(yes - 1)->spacerItem());
    EXPECT_EQ(dialog.helpButton(), row->itemAt(0)->widget()) << "Help first";

    EXPECT_TRUE(dialog.isSizeGripEnabled());
    dialog.setSizeGripEnabled(false);
    EXPECT_FALSE(dialog.isSizeGripEnabled());
}

TEST(KsDialog, PlacedOverTheParentOrTheScreenAndFitted)
{
    widgetTestApp();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget parent;
    parent.setGeometry(screen.left() + 50, screen.top() + 60, 400, 300);
    // The parent has to be showing, because a hidden one is not used for placing, as the second
    // case below checks.
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    KsDialog over;
    over.setContentWidget(new QLabel(QStringLiteral("centred")));
    KsDialog::placeOver(&over, &parent);
    const QPoint parentCentre = parent.mapToGlobal(parent.rect().center());
    // Centres are rounded to whole pixels, so each axis may be off by one; that makes 2 for the
    // sum of both.
    EXPECT_LE((over.geometry().center() - parentCentre).manhattanLength(), 2);

    QWidget hidden;
    KsDialog onScreen;
    // This parent was never shown, so the dialog goes to the centre of the screen instead.
    KsDialog::placeOver(&onScreen, &hidden);
    EXPECT_LE((onScreen.geometry().center() - screen.center()).manhattanLength(), 2);

    KsDialog tall;
    auto* big = new QLabel(QStringLiteral("tall"));
    // The content is 500 pixels taller than the screen, so the dialog cannot keep its wanted
    // height and still fit.
    big->setMinimumSize(200, screen.height() + 500);
    tall.setContentWidget(big);
    // Clears the dialog's own minimum, so that it does not stand in the way of shrinking.
    tall.setMinimumSize(0, 0);
    KsDialog::placeOver(&tall, &parent);
    EXPECT_TRUE(screen.contains(tall.geometry()) || tall.height() <= screen.height())
        << "fitted into the screen";
    EXPECT_GE(tall.geometry().top(), screen.top());
}

TEST(KsDialog, DraggedByItsTitlePane)
{
    widgetTestApp();
    KsDialog dialog;
    dialog.setTitle(QStringLiteral("Drag me"));
    dialog.setContentWidget(new QLabel(QStringLiteral("body")));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Moved after the window is exposed, so that placing it on show cannot override the position.
    // The start is then read back rather than taken to be (100, 100).
    dialog.move(100, 100);
    const QPoint start = dialog.pos();
    QWidget* pane = dialog.titlePane();
    const QPoint grip(5, 5);
    QTest::mousePress(pane, Qt::LeftButton, Qt::NoModifier, grip);
    // QTest's move carries no button on the offscreen platform; a person's
    // drag does.
    QMouseEvent move(QEvent::MouseMove, grip + QPoint(30, 20), pane->mapToGlobal(grip + QPoint(30, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers at once, so the drag has been handled before the release is sent.
    QApplication::sendEvent(pane, &move);
    QTest::mouseRelease(pane, Qt::LeftButton, Qt::NoModifier, grip + QPoint(30, 20));
    // The pointer goes from (5, 5) to (35, 25) in the pane, and the dialog must move by that same
    // difference of (30, 20).
    EXPECT_EQ(start + QPoint(30, 20), dialog.pos());
}
