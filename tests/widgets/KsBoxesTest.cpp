/*
 * Checks the message, input and progress dialogs: how they treat text, what their blocking calls
 * return for a given button, and when progress becomes visible. The message and input boxes are
 * answered by a ModalAnswerScope callback that reads the box and clicks inside the static call.
 * The progress dialog is instead driven by begin(), showProgress() and end(), once from a worker
 * thread and once from the GUI thread, while the test watches its widgets.
 */
#include "WidgetTestApp.h"

#include "core/KsEx.h"
#include "widgets/KsInputBox.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStatusDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(KsMessageBox, WrapsMessagesInAParagraphUnlessTheyStartWithOne)
{
    widgetTestApp();
    struct Case
    {
        const char* given;
        const char* shown;
    };
    // Only a leading paragraph tag prevents the wrapping. Other markup such as "<b>bold</b>" is
    // still wrapped, and an empty message becomes an empty paragraph.
    for (const Case c : {Case{"Done", "<p>Done</p>"}, Case{"<p>Kept</p>", "<p>Kept</p>"},
                         Case{"<b>bold</b>", "<p><b>bold</b></p>"}, Case{"", "<p></p>"}}) {
        KsMessageBox box;
        box.setMessage(QString::fromLatin1(c.given));
        EXPECT_EQ(QString::fromLatin1(c.shown), box.message()) << c.given;
    }
}

TEST(KsMessageBox, EscapedFileNamesShowLiterally)
{
    widgetTestApp();
    QString shown;
    ModalAnswerScope answer([&](QDialog* d) {
        // Grabbing the label makes it render. The message is then parsed as HTML and turned back
        // into plain text, so "&lt;b&gt;" in the source compares as the "<b>" a reader would see.
        shown = static_cast<KsMessageBox*>(d)->messageLabel()->grab().isNull()
            ? QString()
            : QTextDocumentFragment::fromHtml(static_cast<KsMessageBox*>(d)->message()).toPlainText();
        return d->result();
    });
    const QString name = QStringLiteral("<b>x&y.jpg");
    // With the string overload the caller escapes the name. The exception overload below takes the
    // raw text, and escaping it beforehand would make the entities themselves visible.
    KsMessageBox::showError(nullptr, QStringLiteral("Cannot open %1").arg(name.toHtmlEscaped()), KsMessageBox::tr("Error"));
    EXPECT_EQ(QStringLiteral("Cannot open <b>x&y.jpg"), shown);
    KsMessageBox::showError(nullptr, KsEx(QStringLiteral("Bad file ") + name), KsMessageBox::tr("Error"));
    EXPECT_EQ(QStringLiteral("Bad file <b>x&y.jpg"), shown) << "the exception box escapes itself";
}

TEST(KsMessageBox, ConfirmAndQuestionBoxes)
{
    widgetTestApp();
    QString title;
    QString defaultButton;
    ModalAnswerScope answer([&](QDialog* dialog) {
        auto* box = static_cast<KsMessageBox*>(dialog);
        title = box->title();
        for (QPushButton* b : {box->yesButton(), box->noButton(), box->cancelButton()}) {
            if (b->isDefault())
                defaultButton = b->text();
        }
        // The boxes with two choices hide the no button, so yes is clicked and the call gives
        // true. The box with three choices shows it, so no is clicked, which is the answer 1.
        box->noButton()->isHidden() ? box->yesButton()->click() : box->noButton()->click();
        return dialog->result();
    });
    EXPECT_TRUE(KsMessageBox::confirm(nullptr, QStringLiteral("Go?"), QStringLiteral("Go"), QStringLiteral("Stay")));
    EXPECT_EQ(QStringLiteral("Confirmation required"), title);
    EXPECT_EQ(QStringLiteral("Go"), defaultButton);
    EXPECT_TRUE(KsMessageBox::okCancel(nullptr, QStringLiteral("Sure?"), QStringLiteral("Check")));
    EXPECT_EQ(QStringLiteral("Check"), title);
    EXPECT_EQ(1, KsMessageBox::askYesNoCancel(nullptr, QStringLiteral("Save?"), QStringLiteral("Yes"),
                                              QStringLiteral("No"), QStringLiteral("Cancel")));
    // This scope is opened while the first is still alive and takes over for the next box. It
    // closes the box without pressing a button, which has to count as cancel.
    ModalAnswerScope closing([](QDialog* dialog) {
        dialog->close();
        return dialog->result();
    });
    EXPECT_EQ(2, KsMessageBox::askYesNoCancel(nullptr, QStringLiteral("Save?"), QStringLiteral("Yes"),
                                              QStringLiteral("No"), QStringLiteral("Cancel")))
        << "closing gives 2";
}

TEST(KsInputBox, SelectsTheInitialTextAndGivesNullOnCancel)
{
    widgetTestApp();
    bool selected = false;
    {
        // The scope lives in its own block, so its answer is gone before the next block sets up a
        // different one.
        ModalAnswerScope answer([&](QDialog* dialog) {
            auto* box = static_cast<KsInputBox*>(dialog);
            // The selection has to be read before setText(), which replaces the text and drops the
            // selection.
            selected = box->lineEdit()->selectedText() == QStringLiteral("Untitled");
            box->lineEdit()->setText(QStringLiteral("Coast"));
            box->yesButton()->click();
            return dialog->result();
        });
        EXPECT_EQ(QStringLiteral("Coast"), KsInputBox::getText(nullptr, QStringLiteral("Name:"), QStringLiteral("Untitled"),
                                                               QStringLiteral("OK"), QStringLiteral("Cancel")));
        EXPECT_TRUE(selected);
    }
    {
        ModalAnswerScope answer([](QDialog* dialog) {
            static_cast<KsInputBox*>(dialog)->cancelButton()->click();
            return dialog->result();
        });
        const QString text = KsInputBox::getText(nullptr, QStringLiteral("Name:"), QStringLiteral("Untitled"),
                                                 QStringLiteral("OK"), QStringLiteral("Cancel"));
        // isEmpty() is true for a null string as well, so a caller needs isNull() to tell a cancel
        // from an accepted empty text.
        EXPECT_TRUE(text.isNull());
    }
    {
        ModalAnswerScope answer([](QDialog* dialog) {
            auto* box = static_cast<KsInputBox*>(dialog);
            box->lineEdit()->clear();
            box->yesButton()->click();
            return dialog->result();
        });
        const QString text = KsInputBox::getText(nullptr, QStringLiteral("Name:"), QStringLiteral("x"),
                                                 QStringLiteral("OK"), QStringLiteral("Cancel"));
        EXPECT_FALSE(text.isNull()) << "an accepted empty text is empty, not null";
        EXPECT_TRUE(text.isEmpty());
    }
}

TEST(KsStatusDlg, WorkerThreadProgressAndCancel)
{
    widgetTestApp();
    KsStatusDlg dialog;
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> done{false};
    // The worker makes all its calls on the dialog from outside the GUI thread, while the main
    // thread keeps handling events in the QTRY macros. The 10000 updates come without a pause, so
    // this also covers a flood of progress calls.
    std::thread worker([&] {
        dialog.begin(0, 10000, true);
        for (int i = 0; i < 10000; ++i)
            dialog.showProgress(i, QStringLiteral("Image %1").arg(i));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The wait ends after 20 seconds even without a cancel, so a lost click shows up as
        // sawCancel being false and not as a thread that runs for ever.
        while (!dialog.isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sawCancel = dialog.isCancelled();
        dialog.end();
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), 10000);
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(10000, dialog.progressBar()->maximum());
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    // join() blocks without handling events. Waiting for done first keeps the event loop turning
    // until the worker has made its last call on the dialog.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    worker.join();
    EXPECT_TRUE(sawCancel.load());
    // The dialog may still be visible when end() returns on the worker, so its disappearance is
    // polled for.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);
}

TEST(KsStatusDlg, ShowsNothingWhileSilentAndThrottlesOnTheGuiThread)
{
    widgetTestApp();
    KsStatusDlg dialog;
    // This flag is global. It has to be set before begin() to suppress the dialog, and is reset
    // below so that the second run is shown.
    ksPhotoshopSilent = true;
    dialog.begin(0, 100, true);
    dialog.showProgress(50, QStringLiteral("half"));
    EXPECT_FALSE(dialog.isVisible());
    dialog.end();
    ksPhotoshopSilent = false;

    dialog.begin(0, 100, false);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.cancelButton()->isHidden()) << "not cancellable";
    dialog.showProgress(10, QStringLiteral("<b>a.jpg"));
    EXPECT_EQ(10, dialog.progressBar()->value()) << "the first update of a run shows";
    EXPECT_EQ(QStringLiteral("<b>a.jpg"), dialog.messageLabel()->text());
    // Plain text format keeps the label from reading a file name such as "<b>a.jpg" as markup, so
    // the name needs no escaping here.
    EXPECT_EQ(Qt::PlainText, dialog.messageLabel()->textFormat());
    // 10 was shown at once as the first update. 20 follows within the 50 ms interval and is
    // dropped, so the bar stays at 10. After the 60 ms wait 30 gets through, and 20 is never
    // displayed.
    dialog.showProgress(20, QString());
    EXPECT_EQ(10, dialog.progressBar()->value()) << "within 50 ms nothing more";
    QTest::qWait(60);
    dialog.showProgress(30, QString());
    EXPECT_EQ(30, dialog.progressBar()->value());
    dialog.end();
    EXPECT_FALSE(dialog.isVisible());
}
