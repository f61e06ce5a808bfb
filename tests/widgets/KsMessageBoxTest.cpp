/*
 * Checks the ready-made message boxes by recording what a user would see and pressing one button.
 * pressing() builds the answer that a ModalAnswerScope runs on the open box; it fills a SeenBox
 * with title, text and buttons, and the test compares these after the modal call returns. The last
 * test also follows the path from the message log to the box through the installed function.
 */
#include "WidgetTestApp.h"

#include "core/KsMessageLog.h"
#include "widgets/KsMessageBox.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// What one box showed, copied out so that it can be compared after the box has closed.
struct SeenBox
{
    QString title;
    QString text;
    QStringList buttons;
};

// Records the box and presses the button with the given text.
KsSmallDialog::ModalAnswer pressing(const QString& buttonText, SeenBox& seen)
{
    // The button text is copied but seen is held by reference, so the SeenBox must outlive the
    // scope that runs this answer.
    return [buttonText, &seen](QDialog* dialog) {
        auto* box = qobject_cast<KsMessageBox*>(dialog);
        EXPECT_NE(nullptr, box);
        seen.title = box->windowTitle();
        seen.text = box->message();
        // This order fixes the order of seen.buttons, which the tests compare as a list.
        for (QPushButton* button : {box->yesButton(), box->altButton(), box->noButton(), box->cancelButton()}) {
            // isHidden() and not isVisible(), because a child of a window that is not on screen is
            // never visible, even if nobody hid it.
            if (!button->isHidden())
                seen.buttons << button->text();
        }
        // Without a matching button nothing is pressed, and the dialog's result is returned as it
        // stands.
        if (QAbstractButton* button = buttonNamed(dialog, buttonText))
            button->click();
        return dialog->result();
    };
}

} // namespace

TEST(KsMessageBox, ConfirmIsTrueOnlyForTheFirstButton)
{
    widgetTestApp();
    SeenBox seen;
    {
        ModalAnswerScope answer(pressing(QStringLiteral("Delete"), seen));
        EXPECT_TRUE(KsMessageBox::confirm(nullptr, QStringLiteral("Delete 3 files?"), QStringLiteral("Delete"),
                                          QStringLiteral("Keep")));
    }
    EXPECT_EQ(QStringLiteral("Sorvane - Confirmation required"), seen.title);
    EXPECT_EQ(QStringLiteral("<p>Delete 3 files?</p>"), seen.text);
    EXPECT_EQ((QStringList{QStringLiteral("Delete"), QStringLiteral("Keep")}), seen.buttons);

    for (const QString& press : {QStringLiteral("Keep"), QString()}) {
        SeenBox other;
        ModalAnswerScope answer(pressing(press, other));
        EXPECT_FALSE(KsMessageBox::confirm(nullptr, QStringLiteral("?"), QStringLiteral("Delete"),
                                           QStringLiteral("Keep")))
            << "pressed: " << press.toStdString();
    }
}

TEST(KsMessageBox, InformationAndErrorBoxes)
{
    widgetTestApp();
    SeenBox info;
    {
        ModalAnswerScope answer(pressing(QStringLiteral("OK"), info));
        KsMessageBox::showInformation(nullptr, QStringLiteral("Done"), KsMessageBox::tr("Information"));
    }
    // The box puts the program name before the caption it was given: "Information" becomes
    // "Sorvane - Information".
    EXPECT_EQ(QStringLiteral("Sorvane - Information"), info.title);
    EXPECT_EQ(QStringLiteral("<p>Done</p>"), info.text);
    EXPECT_EQ(QStringList{QStringLiteral("OK")}, info.buttons);

    SeenBox error;
    {
        ModalAnswerScope answer(pressing(QStringLiteral("OK"), error));
        KsMessageBox::showError(nullptr, QStringLiteral("Failed"), KsMessageBox::tr("Error"));
    }
    EXPECT_EQ(QStringLiteral("Sorvane - Error"), error.title);
    EXPECT_EQ(QStringList{QStringLiteral("OK")}, error.buttons);
}

TEST(KsMessageBox, FatalQtMessagesGetAnErrorBox)
{
    widgetTestApp();
    // Relies on no box being installed yet, which the reset at the end keeps true for a repeated
    // run.
    EXPECT_EQ(nullptr, KsMessageLog::fatalErrorBox());
    KsMessageBox::installFatalErrorBox();
    KsMessageLog::FatalErrorBox box = KsMessageLog::fatalErrorBox();
    ASSERT_NE(nullptr, box);
    SeenBox seen;
    ModalAnswerScope answer(pressing(QStringLiteral("OK"), seen));
    box(QStringLiteral("out of <memory>"));
    EXPECT_EQ(QStringLiteral("Sorvane - Fatal error"), seen.title);
    // The message is plain text, so its angle brackets are escaped; otherwise the label would take
    // <memory> for a tag and not show it.
    EXPECT_EQ(QStringLiteral("<p>out of &lt;memory&gt;</p>"), seen.text);
    // The function is shared static state of KsMessageLog, so it is removed again for the tests
    // that follow.
    KsMessageLog::setFatalErrorBox(nullptr);
}
