/*
 * Drives the list dialogs through their modal calls without a user. A ModalAnswerScope holds a
 * function that receives the dialog, works its list and buttons, and returns the dialog's result,
 * after which the test compares what the modal call returned and what the box recorded. Where a
 * test needs several answers in turn, each scope sits in its own block, so that one ends before
 * the next begins.
 */
#include "WidgetTestApp.h"

#include "widgets/KsCheckListBox.h"
#include "widgets/KsListBox.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <gtest/gtest.h>

TEST(KsCheckListBox, AcceptNeedsACheckedEntryAndRecordsRows)
{
    widgetTestApp();
    KsCheckListBox box;
    EXPECT_EQ(QStringLiteral("Select items"), box.windowTitle());
    box.setTitle(QStringLiteral("Export"));
    EXPECT_EQ(QStringLiteral("Export"), box.windowTitle());
    box.setItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});

    bool disabledAtFirst = false;
    ModalAnswerScope answer([&](QDialog* dialog) {
        auto* check = static_cast<KsCheckListBox*>(dialog);
        // Kept for the check after exec(), because ticking the entries below enables the button.
        disabledAtFirst = !check->acceptButton()->isEnabled();
        // Row 3 is ticked before row 1, yet checkedIndexes() must give {1, 3}: row order, not the
        // order of ticking.
        check->list()->item(3)->setCheckState(Qt::Checked);
        check->list()->item(1)->setCheckState(Qt::Checked);
        EXPECT_TRUE(check->acceptButton()->isEnabled());
        check->acceptButton()->click();
        return dialog->result();
    });
    ASSERT_TRUE(box.exec(nullptr, false, QStringLiteral("Export"), QStringLiteral("Cancel")));
    EXPECT_TRUE(disabledAtFirst);
    EXPECT_EQ((QList<int>{1, 3}), box.checkedIndexes());
}

TEST(KsCheckListBox, CancelSelectAllAndMessage)
{
    widgetTestApp();
    KsCheckListBox box;
    box.setItems({QStringLiteral("a"), QStringLiteral("b")});
    auto* label = box.findChild<QLabel*>("message_label");
    ASSERT_NE(nullptr, label);
    EXPECT_TRUE(label->isHidden());
    box.setMessage(QStringLiteral("Pick some"));
    // Plain text is wrapped in a paragraph; text that already has the tag, as in the next case, is
    // not wrapped twice, and an empty message hides the label.
    EXPECT_EQ(QStringLiteral("<p>Pick some</p>"), label->text());
    EXPECT_FALSE(label->isHidden());
    box.setMessage(QStringLiteral("<p>Kept</p>"));
    EXPECT_EQ(QStringLiteral("<p>Kept</p>"), label->text());
    box.setMessage(QString());
    EXPECT_TRUE(label->isHidden());

    ModalAnswerScope answer([](QDialog* dialog) {
        // The second argument of exec() is true here, so accepting needs no checked entry; in the
        // test above it is false and the button starts disabled.
        EXPECT_TRUE(static_cast<KsCheckListBox*>(dialog)->acceptButton()->isEnabled()) << "flag 1 allows none";
        buttonNamed(dialog, QStringLiteral("Select all"))->click();
        // Cancelling after everything was ticked shows that the recorded rows come from accepting,
        // not from the ticks.
        buttonNamed(dialog, QStringLiteral("Keep none"))->click();
        return dialog->result();
    });
    EXPECT_FALSE(box.exec(nullptr, true, QStringLiteral("Go"), QStringLiteral("Keep none")));
    EXPECT_TRUE(box.checkedIndexes().isEmpty());
    // The ticks themselves survive the cancel, so the list and checkedIndexes() differ until the
    // box is accepted or cleared.
    EXPECT_EQ(Qt::Checked, box.list()->item(1)->checkState());
    box.selectNone();
    EXPECT_EQ(Qt::Unchecked, box.list()->item(0)->checkState());
}

TEST(KsListBox, ChoosesOneRow)
{
    widgetTestApp();
    KsListBox box;
    EXPECT_EQ(QStringLiteral("Select item"), box.windowTitle());
    box.setMessage(QStringLiteral("Which one?"));
    EXPECT_EQ(QStringLiteral("<p>Which one?</p>"), box.findChild<QLabel*>("message_label")->text());
    box.setItems({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});

    {
        ModalAnswerScope answer([](QDialog* dialog) {
            auto* list = static_cast<KsListBox*>(dialog);
            EXPECT_FALSE(list->acceptButton()->isEnabled());
            list->list()->setCurrentRow(2);
            EXPECT_TRUE(list->acceptButton()->isEnabled());
            list->acceptButton()->click();
            return dialog->result();
        });
        EXPECT_EQ(2, box.selectRow(nullptr, QStringLiteral("Use"), QStringLiteral("Cancel")));
    }
    {
        ModalAnswerScope answer([](QDialog* dialog) {
            buttonNamed(dialog, QStringLiteral("Cancel"))->click();
            return dialog->result();
        });
        // The box is reused after row 2 was chosen, so a cancel must give -1 and not the earlier
        // row.
        EXPECT_EQ(-1, box.selectRow(nullptr, QStringLiteral("Use"), QStringLiteral("Cancel")));
    }
    {
        ModalAnswerScope answer([](QDialog* dialog) {
            auto* list = static_cast<KsListBox*>(dialog);
            // Emits the list's signal directly in place of a real double click. No button is
            // pressed, so the result is an accepting one only if the box reacts to the signal.
            emit list->list()->itemDoubleClicked(list->list()->item(0));
            return dialog->result();
        });
        EXPECT_EQ(0, box.selectRow(nullptr, QStringLiteral("Use"), QStringLiteral("Cancel")));
    }
    {
        int buttons = 0;
        ModalAnswerScope answer([&](QDialog* dialog) {
            // An empty reject text must leave a single button, so those not hidden are counted.
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                buttons += button->isHidden() ? 0 : 1;
            static_cast<KsListBox*>(dialog)->list()->setCurrentRow(1);
            // Even with a rejecting result the current row comes back, since a box without a
            // reject button offers no way to cancel.
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(1, box.selectRow(nullptr, QStringLiteral("OK"), QString())) << "the current row";
        EXPECT_EQ(1, buttons);
    }
}

// The entries' box grows to its longest line, so that no line needs the
// horizontal scroll bar, up to the screen's available width; its minimum
// width holds, and it is placed on its parent's window inside the screen.
TEST(KsListBox, ShownItemsFitTheLongestLineWithinTheScreen)
{
    widgetTestApp();
    QWidget window;
    window.setGeometry(QRect(150, 100, 500, 400));
    window.show();
    const QRect available = window.screen()->availableGeometry();
    const QString medium =
        QStringLiteral("EOS_Kiss_X4.dng: Save failed: Unable to create a temporary folder in /tmp/ro");
    // Six copies of the medium line, meant to be wider than the available screen, so that the
    // width limit takes effect.
    const QString huge = medium.repeated(6);
    struct Case
    {
        QString line;
        bool clipped; // wider than the screen can show
    };
    for (const Case& c : {Case{QStringLiteral("a.jpg: short"), false}, Case{medium, false}, Case{huge, true}}) {
        KsListBox box;
        box.setTitle(QStringLiteral("Batch processing errors"));
        box.setMinimumWidth(450);
        box.setMessage(QStringLiteral("There were errors for the following images: "));
        box.setItems({QStringLiteral("b.jpg: Open failed"), c.line});
        QRect frame;
        // Stays -1 if the answer never runs, which the comparison with 0 below would then catch.
        int hiddenWidth = -1;
        ModalAnswerScope answer([&](QDialog* dialog) {
            // The answer shows the dialog itself and lets events run, because its final size and
            // place exist only once it is laid out on screen.
            dialog->show();
            QCoreApplication::processEvents();
            // Measured before hide(), and with the window frame included, since the frame too must
            // fit on the screen.
            frame = dialog->frameGeometry();
            // A scroll bar's maximum is the width that does not fit; 0 means the longest line is
            // shown in full.
            hiddenWidth = box.list()->horizontalScrollBar()->maximum();
            dialog->hide();
            return int(KsDialog::Yes);
        });
        ASSERT_TRUE(box.showItems(&window, QStringLiteral("OK"), QString()));
        const std::string what = c.line.left(20).toStdString();
        EXPECT_GE(frame.width(), 450) << what;
        EXPECT_TRUE(available.contains(frame)) << what;
        if (c.clipped) {
            // The line cannot fit, so the box takes the full available width; its centre is not
            // compared, as it can no longer follow the parent.
            EXPECT_EQ(frame.width(), available.width()) << what;
        } else {
            EXPECT_EQ(hiddenWidth, 0) << what << ": the line is cut";
            // Two pixels of tolerance, x and y together, for the integer rounding of the two
            // centres.
            EXPECT_LE((frame.center() - window.frameGeometry().center()).manhattanLength(), 2)
                << what << " " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        }
    }
}
