/*
 * Runs the list boxes, the text browser, the text box and the metadata dialog without a person at
 * the screen. Tests call widgetTestApp() first, because Qt widgets need a QApplication. Where a
 * modal box is shown, a ModalAnswerScope must exist before the call that shows it: its callback
 * gets the dialog, reads or clicks it and returns the result. Values the callback stores in locals
 * are checked once the call has returned.
 */
#include "WidgetTestApp.h"

#include "formats/metadata/KsMetadata.h"
#include "widgets/KsCheckListBox.h"
#include "widgets/KsListBox.h"
#include "widgets/KsMetadataDlg.h"
#include "widgets/KsTextBox.h"
#include "widgets/KsTextBrowser.h"

#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

TEST(KsListBoxes, ShowItemsRuns)
{
    widgetTestApp();
    KsListBox list;
    list.setItems({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    // Both flags start at the opposite of what is expected, so the checks below fail if the
    // callback never runs.
    bool selectable = true;
    bool cancelShown = true;
    {
        // The answer is one static setting that the scope's destructor clears, so this scope has a
        // block of its own and ends before the next one sets its answer.
        ModalAnswerScope answer([&](QDialog* d) {
            auto* box = static_cast<KsListBox*>(d);
            selectable = box->list()->selectionMode() != QAbstractItemView::NoSelection;
            // isHidden() reports the button's own hidden flag; isVisible() would also be false
            // whenever the dialog itself is not on screen.
            cancelShown = !box->cancelButton()->isHidden();
            EXPECT_TRUE(box->yesButton()->isEnabled());
            box->yesButton()->click();
            return d->result();
        });
        EXPECT_TRUE(list.showItems(nullptr, QStringLiteral("OK"), QString()));
    }
    EXPECT_FALSE(selectable);
    EXPECT_FALSE(cancelShown) << "no Cancel for an empty text";
    {
        ModalAnswerScope answer([](QDialog* d) {
            static_cast<KsListBox*>(d)->cancelButton()->click();
            return d->result();
        });
        EXPECT_FALSE(list.showItems(nullptr, QStringLiteral("Delete"), QStringLiteral("Keep")));
    }

    KsCheckListBox check;
    check.setItems({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    QStringList shown;
    ModalAnswerScope answer([&](QDialog* d) {
        auto* box = static_cast<KsCheckListBox*>(d);
        for (QPushButton* b : {box->yesButton(), box->altButton(), box->noButton(), box->cancelButton()}) {
            if (!b->isHidden())
                shown << b->text();
        }
        // Must come before the item is checked: click() on a disabled button does nothing, so the
        // box could not be accepted in this state.
        EXPECT_FALSE(box->acceptButton()->isEnabled()) << "none checked yet";
        box->list()->item(2)->setCheckState(Qt::Checked);
        box->acceptButton()->click();
        return d->result();
    });
    EXPECT_TRUE(check.showItems(nullptr, false, QStringLiteral("Install")));
    EXPECT_EQ(QStringList{QStringLiteral("Install")}, shown);
    // Indexes are zero-based rows: item(2), "z", is the one checked, which gives {2}.
    EXPECT_EQ(QList<int>{2}, check.checkedIndexes());
}

TEST(KsTextBrowser, LoadsStyleSheetsFromItsFolderAndNothingFromTheNetwork)
{
    widgetTestApp();
    QTemporaryDir dir;
    QFile css(dir.filePath(QStringLiteral("page.css")));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write(".x { color: red; }");
    css.close();
    KsTextBrowser browser;
    // The trailing slash matters when a relative URL is resolved: page.css against /tmp/a/ gives
    // /tmp/a/page.css, against /tmp/a it gives /tmp/page.css.
    browser.setStyleSheetUrl(QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    EXPECT_EQ(QStringLiteral(".x { color: red; }"),
              browser.loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("page.css"))).toString());
    // An invalid QVariant means that no resource was loaded.
    EXPECT_FALSE(browser.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://example.com/a.png"))).isValid());
    EXPECT_FALSE(browser.loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("https://example.com/a.css"))).isValid());
}

TEST(KsTextBox, ShowsTheTextWithOneButton)
{
    widgetTestApp();
    QString text;
    QString button;
    ModalAnswerScope answer([&](QDialog* d) {
        auto* box = static_cast<KsTextBox*>(d);
        // Plain text drops the markup, so the paragraph passed in below reads as "started".
        text = box->browser()->toPlainText();
        button = box->yesButton()->text();
        EXPECT_TRUE(box->cancelButton()->isHidden());
        return d->result();
    });
    KsTextBox::showText(nullptr, QStringLiteral("Log"), QStringLiteral("<p class=\"LogText\">started</p>"), QString(),
                        true, QStringLiteral("Close"));
    EXPECT_EQ(QStringLiteral("started"), text);
    EXPECT_EQ(QStringLiteral("Close"), button);
}

TEST(KsMetadataDlg, StaysTwentyPixelsInsideTheMainWindow)
{
    widgetTestApp();
    const QRect window(100, 100, 800, 600);
    const QSize size(300, 200);
    struct Case
    {
        QPoint point;
        QPoint topLeft;
    };
    // The window less its margin starts at 120, 120. The far corners follow from the size: 900 -
    // 20 - 300 = 580 and 700 - 20 - 200 = 480. QRect edges are inclusive, so the centred case
    // takes off 299 / 2 = 149 and 199 / 2 = 99: 500 - 149 = 351 and 400 - 99 = 301.
    const Case cases[] = {
        {{500, 400}, {351, 301}}, // room all round: centred on the point (QRect centre)
        {{100, 100}, {120, 120}}, // top left corner
        {{900, 100}, {580, 120}}, // top right
        {{100, 700}, {120, 480}}, // bottom left
        {{900, 700}, {580, 480}}, // bottom right
        {{0, 0}, {120, 120}},     // outside the window
    };
    for (const Case& c : cases) {
        const QRect placed = KsMetadataDlg::placement(size, c.point, window);
        EXPECT_EQ(c.topLeft, placed.topLeft()) << c.point.x() << "," << c.point.y();
        EXPECT_TRUE(window.adjusted(20, 20, -20, -20).contains(placed));
    }
    // Larger than the 760 by 560 left inside the margins, so the result is that whole area,
    // wherever the point lies.
    const QRect big = KsMetadataDlg::placement(QSize(2000, 2000), QPoint(500, 400), window);
    EXPECT_EQ(window.adjusted(20, 20, -20, -20), big) << "shrunk to the window";
}

TEST(KsMetadataDlg, ShowsTheRecordsReportOverTheParent)
{
    widgetTestApp();
    QWidget main;
    main.setGeometry(50, 50, 900, 700);
    main.show();
    KsMetadata record;
    QString title;
    QRect geometry;
    ModalAnswerScope answer([&](QDialog* d) {
        title = d->windowTitle();
        geometry = d->geometry();
        return d->result();
    });
    KsMetadataDlg* dialog = KsMetadataDlg::instance();
    EXPECT_EQ(dialog, KsMetadataDlg::instance());
    // The point is 10 pixels in from the main window's corner at 50, 50, so a dialog merely
    // centred on it would stick out.
    dialog->showMetadata(&main, QPoint(60, 60), record);
    EXPECT_EQ(QStringLiteral("Sorvane:  Metadata"), title);
    EXPECT_TRUE(main.frameGeometry().adjusted(20, 20, -20, -20).contains(geometry));
    // A QWidget deletes its children, so a dialog still parented to main would be destroyed with
    // it at the end of this test, leaving instance() with a dangling pointer.
    EXPECT_EQ(nullptr, dialog->parentWidget()) << "the shared dialog leaves the window";
}
