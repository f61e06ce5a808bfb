/*
 * Checks the parts that frame a module's window: title bars, flyout side panels, stacks of tool
 * panels and the tray. The title bar and tray tests look mostly at the order of layout items and
 * the state of buttons; the flyout tests follow a panel from pinned to hidden and back, with
 * signals counted by spies. The tool stack tests write a layout to a temporary settings file and
 * read it back, including values out of range. Small fixtures build the page or the stack that
 * several tests share.
 */
#include "WidgetTestApp.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsFlyoutPanel.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsTitleBar.h"
#include "widgets/KsToolPanel.h"
#include "widgets/KsToolStack.h"
#include "widgets/KsTray.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(KsTitleBar, ElidesToTheLabelAndKeepsTheFullTitle)
{
    widgetTestApp();
    KsTitleBar bar;
    const QString title = QStringLiteral("A rather long title of an image that cannot fit.cr2");
    bar.setTitle(title);
    bar.resize(80, 24);
    // The title is elided to the label's real width, which is known only after the bar is shown
    // and its resize events have run.
    bar.show();
    QApplication::processEvents();
    const QLabel* label = bar.titleLabel();
    EXPECT_EQ(title, bar.title());
    EXPECT_NE(title, label->text());
    // Accepts both the single ellipsis character and three dots.
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)) || label->text().endsWith(QStringLiteral("...")));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());

    bar.resize(2000, 24);
    QApplication::processEvents();
    // Shows that eliding starts from the stored title; starting from the already shortened text
    // could never bring the full one back.
    EXPECT_EQ(title, label->text()) << "widening elides again";

    EXPECT_FALSE(label->font().underline());
    bar.setActive(true);
    EXPECT_TRUE(label->font().underline());
    bar.setActive(false);
    EXPECT_FALSE(label->font().underline());

    KsSectionTitle section(QStringLiteral("File name and location"));
    EXPECT_EQ(QStringLiteral("section_title"), section.objectName());
    EXPECT_EQ(QStringLiteral("File name and location"), section.title());
}

TEST(KsTitleBar, GroupsKeepTheirInsertionOrder)
{
    widgetTestApp();
    KsTitleBar bar(QStringLiteral("t"));
    EXPECT_EQ(QMargins(), bar.boxLayout()->contentsMargins());
    EXPECT_EQ(0, bar.boxLayout()->spacing());
    EXPECT_EQ(0, bar.leftGroup()->count());
    // The right group starts with a stretch at index 0, so its widgets are simply appended and
    // begin at index 1. The left group starts empty.
    ASSERT_EQ(1, bar.rightGroup()->count());
    EXPECT_NE(nullptr, bar.rightGroup()->itemAt(0)->spacerItem());
    EXPECT_EQ(bar.titleLabel(), bar.centerGroup()->itemAt(0)->widget());

    auto* a = new QLabel;
    auto* b = new QLabel;
    bar.addLeftWidget(a);
    bar.addLeftWidget(b);
    QHBoxLayout* left = bar.leftGroup();
    // Two labels and one stretch. New widgets go in before the stretch, which holds them at the
    // left edge.
    ASSERT_EQ(3, left->count());
    EXPECT_EQ(a, left->itemAt(0)->widget());
    EXPECT_EQ(b, left->itemAt(1)->widget());
    EXPECT_NE(nullptr, left->itemAt(2)->spacerItem()) << "the trailing stretch stays last";

    auto* c = new QLabel;
    auto* r1 = new QLabel;
    auto* r2 = new QLabel;
    bar.addCenterWidget(c);
    bar.addRightWidget(r1);
    bar.addRightWidget(r2);
    EXPECT_EQ(c, bar.centerGroup()->itemAt(1)->widget());
    EXPECT_EQ(Qt::AlignVCenter, bar.centerGroup()->itemAt(1)->alignment());
    EXPECT_EQ(r1, bar.rightGroup()->itemAt(1)->widget());
    EXPECT_EQ(r2, bar.rightGroup()->itemAt(2)->widget());
    EXPECT_EQ(Qt::AlignVCenter, bar.rightGroup()->itemAt(2)->alignment());
}

TEST(KsTitleBar, LeftAlignedTitleIsIndented)
{
    widgetTestApp();
    KsTitleBar bar(QStringLiteral("Untitled"));
    bar.setLeftAligned(true);
    EXPECT_EQ(Qt::AlignLeft | Qt::AlignVCenter, bar.titleLabel()->alignment());
    EXPECT_EQ(5, bar.titleLabel()->indent());
    // Left alignment alone already adds the left group's stretch, before it has a widget.
    ASSERT_EQ(1, bar.leftGroup()->count());
    EXPECT_NE(nullptr, bar.leftGroup()->itemAt(0)->spacerItem());
    auto* zoom = new QLabel;
    bar.addLeftWidget(zoom);
    // The label goes in before the existing stretch; a count of 3 would mean that a second stretch
    // had been added.
    ASSERT_EQ(2, bar.leftGroup()->count());
    EXPECT_EQ(zoom, bar.leftGroup()->itemAt(0)->widget());
}

namespace {
// A page with a left flyout panel laid out by hand, as a module does.
struct FlyoutPage {
    // Declared before panel because members are built in this order and the panel takes the page
    // as its parent. The page also deletes the panel, so nothing else may.
    QWidget page;
    KsFlyoutPanel* panel;
    FlyoutPage()
        : panel(new KsFlyoutPanel(Qt::LeftEdge, &page))
    {
        page.resize(400, 300);
        // The panel fills the left 100 pixels over the full height; the strip and extent checks
        // below depend on these numbers.
        panel->setGeometry(0, 0, 100, 300);
        page.show();
        QApplication::processEvents();
    }
};
}

TEST(KsFlyoutPanel, PinStateAndDeactivation)
{
    widgetTestApp();
    FlyoutPage f;
    KsFlyoutPanel* panel = f.panel;
    QSignalSpy pins(panel, &KsFlyoutPanel::pinStateChanged);
    QSignalSpy gone(panel, &KsFlyoutPanel::deactivated);
    EXPECT_TRUE(panel->isPinned());
    // deactivate() returns true only when it really sends the panel away; pinned, suspended or
    // already hidden panels give false and no signal.
    EXPECT_FALSE(panel->deactivate(false)) << "a pinned panel stays";
    EXPECT_TRUE(panel->isVisible());

    panel->setPinned(false);
    ASSERT_EQ(1, pins.count());
    EXPECT_FALSE(pins.at(0).at(0).toBool());
    EXPECT_FALSE(panel->pinButton()->isChecked());
    // Setting the same state again must not signal, or listeners would react to a change that
    // never happened.
    panel->setPinned(false);
    EXPECT_EQ(1, pins.count()) << "no signal without a change";

    panel->disableDeactivation();
    EXPECT_FALSE(panel->deactivate(false)) << "suspended";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(0, gone.count());
    // Lifts the suspension, after which the same call that failed above succeeds.
    panel->enableDeactivation();
    EXPECT_TRUE(panel->deactivate(false));
    EXPECT_TRUE(panel->isHidden()) << "with the animation off the panel hides at once";
    EXPECT_EQ(1, gone.count());
    EXPECT_FALSE(panel->deactivate(false)) << "already hidden";
    EXPECT_EQ(1, gone.count());

    // The panel is hidden at this point, so one click both pins it and brings it back; the second
    // pin signal comes from here.
    panel->pinButton()->click();
    EXPECT_TRUE(panel->isPinned()) << "the pin button pins";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(2, pins.count());

    panel->setPinEnabled(false);
    EXPECT_FALSE(panel->pinButton()->isEnabled());
    // Only the pin button is disabled, and the panel's contents stay usable.
    EXPECT_TRUE(panel->isEnabled());
}

TEST(KsFlyoutPanel, AnimatedDeactivationSignalsWhenHidden)
{
    widgetTestApp();
    FlyoutPage f;
    KsFlyoutPanel* panel = f.panel;
    panel->setPinned(false);
    QSignalSpy gone(panel, &KsFlyoutPanel::deactivated);
    // True means that the slide has begun. The panel is still shown, and deactivated() follows
    // only when it is hidden.
    EXPECT_TRUE(panel->deactivate(true));
    EXPECT_EQ(0, gone.count()) << "still sliding out";
    EXPECT_FALSE(panel->isHidden());
    // Keeps the event loop running for up to two seconds, since the animation cannot advance
    // without it.
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 2000);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(QPoint(0, 0), panel->pos()) << "back in its docked place for the next reveal";
}

TEST(KsFlyoutPanel, UnpinnedPanelSlidesInAtItsEdgeStrip)
{
    widgetTestApp();
    FlyoutPage f;
    KsFlyoutPanel* panel = f.panel;
    // Without the animation the panel is in place as soon as it is visible, so its position can be
    // compared directly.
    panel->setAnimated(false);
    panel->setPinned(false);
    ASSERT_TRUE(panel->deactivate(false));
    const QRect strip = panel->revealStrip();
    // The strip lies along the panel's edge of the page: x from 0, a scaled 4 pixels wide, and as
    // tall as the page.
    EXPECT_EQ(QRect(0, 0, ksScaled(4), 300), strip);
    EXPECT_EQ(100, panel->extent());

    QCursor::setPos(f.page.mapToGlobal(QPoint(200, 150)));
    // x = 200 is far outside the strip, so the check reveals nothing and the panel stays hidden.
    EXPECT_FALSE(panel->checkReveal()) << "the pointer is away from the edge";
    EXPECT_TRUE(panel->isHidden());

    QCursor::setPos(f.page.mapToGlobal(QPoint(1, 150)));
    // x = 1 lies inside the strip. checkReveal() is not called here: the panel has to notice the
    // pointer by itself, so the test waits.
    QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), 2000);
    EXPECT_EQ(QPoint(0, 0), panel->pos());

    // Pinned before the pointer moves off, so that the panel does not react to it; the pointer
    // itself is shared with later tests.
    panel->setPinned(true);
    QCursor::setPos(f.page.mapToGlobal(QPoint(200, 150)));
}

namespace {
// A stack holding count panels, numbered by the order in which they were added; panels keeps the
// same order for direct access.
struct Stack {
    KsToolStack stack;
    QList<KsToolPanel*> panels;
    explicit Stack(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* p = new KsToolPanel;
            p->setTitle(QStringLiteral("Panel %1").arg(i));
            panels.append(p);
            stack.addPanel(p);
        }
    }
};
}

TEST(KsToolStack, SavesAndRestoresItsLayout)
{
    widgetTestApp();
    QTemporaryDir dir;
    // dir is declared first, so settings is destroyed, and writes its file, before the directory
    // is removed.
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    Stack a(3);
    a.stack.addPanel(a.panels.at(0));
    EXPECT_EQ(3, a.stack.panelCount()) << "a panel added twice is ignored";
    EXPECT_TRUE(a.panels.at(0)->isHidden()) << "hidden until a pane shows it";
    // Pane 2 is opened but given no panel, so that an empty pane is stored too, as -1.
    a.stack.setPaneCount(3);
    a.stack.setPanelIndex(0, 2);
    a.stack.setPanelIndex(1, 0);
    a.stack.saveState(settings, QStringLiteral("EditorModuleID/left_panel"));
    EXPECT_EQ(3, settings.value(QStringLiteral("EditorModuleID/left_panel/npanes")).toInt());
    EXPECT_EQ(2, settings.value(QStringLiteral("EditorModuleID/left_panel/pane0_panel")).toInt());
    EXPECT_EQ(-1, settings.value(QStringLiteral("EditorModuleID/left_panel/pane2_panel")).toInt());

    // A second stack with as many panels, because the stored numbers refer to positions in the
    // order of adding.
    Stack b(3);
    b.stack.restoreState(settings, QStringLiteral("EditorModuleID/left_panel"));
    EXPECT_EQ(3, b.stack.paneCount());
    EXPECT_EQ(2, b.stack.panelIndex(0));
    EXPECT_EQ(0, b.stack.panelIndex(1));
    EXPECT_EQ(-1, b.stack.panelIndex(2));
    // Selector items are shifted by one against panel numbers: panel 2 is item 3, and item 0
    // stands for no panel.
    EXPECT_EQ(3, b.stack.panelSelector(0)->currentIndex()) << "the selector follows (item 0 is none)";
    EXPECT_FALSE(b.panels.at(2)->isHidden());

    // A panel shows in one pane at a time.
    b.stack.setPanelIndex(2, 2);
    // Pane 0 showed panel 2 until pane 2 took it, and is left empty rather than given another
    // panel.
    EXPECT_EQ(-1, b.stack.panelIndex(0));
    EXPECT_EQ(2, b.stack.panelIndex(2));
    // Emitted by hand because QComboBox sends activated() only for a user's choice, not for
    // setCurrentIndex(). Item 2 is panel 1.
    b.stack.panelSelector(1)->activated(2);
    EXPECT_EQ(1, b.stack.panelIndex(1)) << "choosing in the selector shows the panel";
}

// A first start has no stored layout: the panes keep the panels they show.
TEST(KsToolStack, WithoutAStoredLayoutThePanesKeepTheirPanels)
{
    widgetTestApp();
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    Stack s(2);
    s.stack.setPaneCount(2);
    s.stack.setPanelIndex(0, 0);
    s.stack.setPanelIndex(1, 1);
    // The file is empty, so missing keys must leave the layout alone and not be read as zero panes
    // or empty ones.
    s.stack.restoreState(settings, QStringLiteral("g"));
    EXPECT_EQ(2, s.stack.paneCount());
    EXPECT_EQ(0, s.stack.panelIndex(0));
    EXPECT_EQ(1, s.stack.panelIndex(1));
    EXPECT_EQ(2, s.stack.panelSelector(1)->currentIndex());
}

TEST(KsToolStack, ClampsAStoredLayout)
{
    widgetTestApp();
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    // Nine panes exceed the limit of four. With two panels only the numbers 0 and 1 are valid, so
    // 12 and -5 leave their panes empty.
    settings.setValue(QStringLiteral("g/npanes"), 9);
    settings.setValue(QStringLiteral("g/pane0_panel"), 12);
    settings.setValue(QStringLiteral("g/pane1_panel"), -5);
    // Must be told apart from a number: a plain toInt() would give 0, which is a valid panel.
    settings.setValue(QStringLiteral("g/pane2_panel"), QStringLiteral("junk"));
    settings.setValue(QStringLiteral("g/pane3_panel"), 1);
    Stack s(2);
    s.stack.restoreState(settings, QStringLiteral("g"));
    EXPECT_EQ(4, s.stack.paneCount());
    EXPECT_EQ(-1, s.stack.panelIndex(0));
    EXPECT_EQ(-1, s.stack.panelIndex(1));
    EXPECT_EQ(-1, s.stack.panelIndex(2));
    EXPECT_EQ(1, s.stack.panelIndex(3));
    EXPECT_EQ(-1, s.stack.panelIndex(7)) << "no such pane";

    settings.setValue(QStringLiteral("g/npanes"), -3);
    s.stack.restoreState(settings, QStringLiteral("g"));
    // Too small a count is raised to one pane, so the stack always has a pane left after a
    // restore.
    EXPECT_EQ(1, s.stack.paneCount());

    s.stack.setPaneCount(6);
    // setPaneCount() keeps the same upper limit as a restored layout.
    EXPECT_EQ(4, s.stack.paneCount());
}

TEST(KsToolStack, PinEnableTouchesOnlyTheFirstPanesPin)
{
    widgetTestApp();
    Stack s(2);
    s.stack.setPaneCount(2);
    // Shown because isVisible() is false for the children of a window that is not on screen.
    s.stack.show();
    s.stack.setPinEnabled(false);
    EXPECT_FALSE(s.stack.pinButton()->isEnabled());
    EXPECT_TRUE(s.stack.isEnabled());
    EXPECT_TRUE(s.stack.panelSelector(0)->isVisible());
    EXPECT_TRUE(s.stack.panelSelector(0)->isEnabled());
    EXPECT_TRUE(s.stack.panelSelector(1)->isEnabled());
    EXPECT_TRUE(s.stack.pinButton()->isVisible()) << "the pin sits in the first pane";
    s.stack.setPinEnabled(true);
    EXPECT_TRUE(s.stack.pinButton()->isEnabled());
}

TEST(KsTray, StripsButtonsAndRows)
{
    widgetTestApp();
    KsTray tray;
    auto* inbox = new QLabel(QStringLiteral("inbox"));
    auto* opened = new QLabel(QStringLiteral("opened"));
    tray.addStrip(QStringLiteral("Inbox"), inbox, QStringLiteral("Images received"));
    tray.addStrip(QStringLiteral("Opened"), opened, QStringLiteral("Open images"));
    // The same widget under another name: the first entry, with its text "Opened", must stay.
    tray.addStrip(QStringLiteral("Again"), opened, QString());
    ASSERT_NE(nullptr, tray.stripButton(inbox));
    EXPECT_EQ(QStringLiteral("tray_btn"), tray.stripButton(inbox)->objectName());
    EXPECT_EQ(QStringLiteral("Opened"), tray.stripButton(opened)->text()) << "a strip added twice is ignored";
    EXPECT_TRUE(tray.stripButton(inbox)->isChecked()) << "the first strip is checked";
    EXPECT_EQ(inbox, tray.currentStrip());

    tray.showStrip(opened);
    EXPECT_TRUE(tray.stripButton(opened)->isChecked());
    // The strip buttons form an exclusive group, so checking one releases the other.
    EXPECT_FALSE(tray.stripButton(inbox)->isChecked()) << "exclusive";
    EXPECT_EQ(opened, tray.currentStrip());
    // The opposite direction: clicking the button switches the strip, just as showStrip() switched
    // the button.
    tray.stripButton(inbox)->click();
    EXPECT_EQ(inbox, tray.currentStrip());

    auto* first = new QLabel;
    auto* second = new QLabel;
    tray.addStripWidget(opened, first);
    tray.addStripWidget(opened, second);
    // The widgets 20 pixels apart, then the stretch that keeps them at
    // their own size.
    QBoxLayout* row = tray.stripButtonRow(opened)->boxLayout();
    // The first widget, the gap, the second widget and the stretch. The gap appears only between
    // widgets, so n widgets give 2n items.
    ASSERT_EQ(4, row->count());
    EXPECT_EQ(first, row->itemAt(0)->widget());
    ASSERT_NE(nullptr, row->itemAt(1)->spacerItem());
    EXPECT_EQ(ksScaled(20), row->itemAt(1)->spacerItem()->sizeHint().width());
    EXPECT_EQ(second, row->itemAt(2)->widget());
    ASSERT_NE(nullptr, row->itemAt(3)->spacerItem());
    // Only a spacer that expands sideways takes up the spare width; a fixed gap would let the
    // widgets be stretched.
    EXPECT_TRUE(row->itemAt(3)->spacerItem()->expandingDirections() & Qt::Horizontal);

    QBoxLayout* bar = tray.buttonRow()->boxLayout();
    // Held by address, to show that the very same item is still last after the insertion and was
    // not replaced.
    QLayoutItem* last = bar->itemAt(bar->count() - 1);
    auto* extra = new QLabel;
    tray.addWidget(extra);
    EXPECT_EQ(extra, bar->itemAt(bar->count() - 2)->widget());
    EXPECT_EQ(last, bar->itemAt(bar->count() - 1)) << "the last item stays last";
}

TEST(KsTray, ExpandControlsAndPin)
{
    widgetTestApp();
    KsTray tray;
    QSignalSpy left(&tray, &KsTray::leftExpanded);
    QSignalSpy right(&tray, &KsTray::rightExpanded);
    // Changing the state from code sends the signal as well, just as the click on the right button
    // does below.
    tray.setLeftExpandChecked(true);
    ASSERT_EQ(1, left.count());
    EXPECT_TRUE(left.at(0).at(0).toBool());
    tray.rightExpandButton()->click();
    ASSERT_EQ(1, right.count());
    EXPECT_TRUE(right.at(0).at(0).toBool());
    tray.setRightExpandChecked(false);
    ASSERT_EQ(2, right.count());
    // The second entry of the spy is the change back to unchecked; the first one stays recorded
    // from the click.
    EXPECT_FALSE(right.at(1).at(0).toBool());
    tray.setLeftExpandEnabled(false);
    EXPECT_FALSE(tray.leftExpandButton()->isEnabled());
    tray.setRightExpandEnabled(false);
    EXPECT_FALSE(tray.rightExpandButton()->isEnabled());

    // The tray starts with a state this test does not assume, so both values are set and read back
    // in turn.
    tray.setPinned(false);
    EXPECT_FALSE(tray.pinButton()->isChecked());
    tray.setPinned(true);
    EXPECT_TRUE(tray.pinButton()->isChecked());
}
