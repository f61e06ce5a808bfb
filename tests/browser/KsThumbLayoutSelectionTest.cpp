/*
 * Drives a thumbnail grid with synthetic mouse events and checks what they do to selection, hover,
 * previewer, context menu and drag. Each test starts from twelve items laid out on a canvas of
 * fixed size, so a cell index can be turned into a canvas point. Selections are written and read
 * as strings of '0' and '1', one character per item in grid order. The grid's recorded calls and
 * prepared items show which actions a gesture reached. The pointer has to be moved over a cell
 * before it is pressed there, and events must settle after items are added.
 */
#include "ThumbGridSupport.h"

#include "app/KsMainWindow.h"
#include "browser/KsImagePreviewer.h"
#include "browser/KsThumbItem.h"
#include "widgets/KsMenu.h"

#include <QAction>
#include <QDrag>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Twelve items in cells of 144 x 168 on a 1000 x 700 canvas, driven by
// QTest presses on the real canvas. The image area of a cell is its
// middle, (70, 80) inside the cell.
class KsThumbLayoutSelectionTest : public ThumbGridFixture
{
protected:
    // The canvas gets its size before the items arrive, and settle() lets the layout finish, so
    // the first cell point a test asks for is already right. m_list stays as the source of the
    // expected file paths.
    void SetUp() override
    {
        ThumbGridFixture::SetUp();
        m_grid = std::make_unique<ActionGrid>();
        m_grid->show();
        setCanvasSize(*m_grid, 1000, 700);
        m_list = proxies(12);
        m_grid->addMulti(m_list);
        settle();
    }
    // Runs in the reverse order of SetUp(): the grid goes while the base fixture is still set up.
    void TearDown() override
    {
        m_grid.reset();
        ThumbGridFixture::TearDown();
    }

    QPoint image(int index) const { return cellPoint(*m_grid, index, QPoint(70, 80)); }
    QWidget* canvas() const { return m_grid->canvas(); }

    // The move comes first so that the grid already hovers over the cell when the button goes
    // down. A test may leave out the release to keep the button held.
    void press(int index, Qt::KeyboardModifiers mods = {})
    {
        moveTo(*m_grid, image(index));
        QTest::mousePress(canvas(), Qt::LeftButton, mods, image(index));
    }
    void release(int index, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseRelease(canvas(), Qt::LeftButton, mods, image(index));
    }
    void click(int index, Qt::KeyboardModifiers mods = {})
    {
        press(index, mods);
        release(index, mods);
    }
    // What the window system sends for a double-click: press, release,
    // double-click, release.
    void doubleClick(int index)
    {
        click(index);
        QTest::mouseDClick(canvas(), Qt::LeftButton, {}, image(index));
        release(index);
    }
    // Sets the flags on the items directly, without the grid's own selection methods under test.
    // Items beyond the end of a short pattern are deselected.
    void select(const QString& pattern)
    {
        for (int i = 0; i < m_grid->itemCount(); ++i)
            m_grid->itemAt(i)->setSelected(i < pattern.size() && pattern[i] == '1');
    }
    // The string is as long as the grid, so it grows to 13 characters once a thirteenth item is
    // added.
    QString selection() const
    {
        QString pattern;
        for (int i = 0; i < m_grid->itemCount(); ++i)
            pattern += m_grid->itemAt(i)->isSelected() ? '1' : '0';
        return pattern;
    }

    std::unique_ptr<ActionGrid> m_grid;
    QList<KsImageProxy> m_list;
};

} // namespace

TEST_F(KsThumbLayoutSelectionTest, ClicksChangeTheSelection)
{
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    enum Gesture { Click, Twice, Double };
    struct Case
    {
        // Printed with a failing check, since all cases share the same two expectations.
        const char* name;
        QString before;
        int index;
        Qt::KeyboardModifiers mods;
        Gesture gesture;
        QString after;
    };
    // In the first case the press on 5 lies 3 cells from item 2 and 4 from item 9, so 2 to 5 are
    // selected and 9 stays as it was. In the tie, 4 and 8 are both two cells from 6, and the range
    // runs from 4.
    const Case cases[] = {
        {"shift toward the nearer of 2 and 9", "001000000100", 5, shift, Click, "001111000100"},
        {"shift on a tie goes to the lower", "000010001000", 6, shift, Click, "000011101000"},
        {"shift alone selects the item", "000000000000", 5, shift, Click, "000001000000"},
        {"shift and ctrl act as shift", "001000000100", 5, shift | ctrl, Click, "001111000100"},
        {"ctrl toggles on", "001000000000", 5, ctrl, Click, "001001000000"},
        {"ctrl toggles off", "001001000000", 5, ctrl, Click, "001000000000"},
        {"plain click: only that one", "010000000000", 3, {}, Click, "000100000000"},
        {"plain click on a selected one clears", "010100000000", 3, {}, Click, "000000000000"},
        {"a second click selects it alone", "010100000000", 3, {}, Twice, "000100000000"},
        {"double-click clears and selects nothing", "010100000000", 4, {}, Double, "000000000000"},
    };
    for (const Case& c : cases) {
        select(c.before);
        // Without this, a double-click recorded by an earlier case could satisfy the check of a
        // later one.
        m_grid->calls.clear();
        if (c.gesture == Double) {
            doubleClick(c.index);
        } else {
            click(c.index, c.mods);
            // Two separate clicks: the first clears the selection because item 3 is part of it,
            // the second then selects item 3 alone.
            if (c.gesture == Twice)
                click(c.index, c.mods);
        }
        EXPECT_EQ(selection(), c.after) << c.name;
        // Checked in both directions: a real double-click must be recorded, and two single clicks
        // must not.
        EXPECT_EQ(m_grid->calls.contains(QString("double %1").arg(c.index)), c.gesture == Double) << c.name;
    }
    // A double-click with a modifier does nothing.
    select("010000000000");
    m_grid->calls.clear();
    // Sent without the press and release before it, so that a ctrl click does not toggle item 4
    // and blur the result.
    QTest::mouseDClick(canvas(), Qt::LeftButton, ctrl, image(4));
    EXPECT_TRUE(m_grid->calls.isEmpty());
    EXPECT_EQ(selection(), "010000000000");
}

TEST_F(KsThumbLayoutSelectionTest, SelectionOperations)
{
    m_grid->selectAll();
    EXPECT_EQ(selection(), "111111111111");
    // An index beyond the last item still clears the selection, as nothing is left to be selected.
    m_grid->selectOnly(99);
    EXPECT_EQ(selection(), "000000000000");
    // Extending or toggling just outside the range, at -1 and at 12 with twelve items, changes
    // nothing.
    m_grid->extendSelection(-1);
    m_grid->toggleSelected(12);
    EXPECT_EQ(selection(), "000000000000");

    // The same file twice: listed once, in list order.
    m_grid->addMulti({m_list[3]});
    settle();
    // The duplicate is item 12, so one path selects both 3 and 12. The request names item 7 first,
    // yet the result follows the grid, and the unknown path is passed over.
    m_grid->selectPaths({m_list[7].filePath(), m_list[3].filePath(), "/nowhere/IMG_1.JPG"});
    EXPECT_EQ(selection(), "0001000100001");
    EXPECT_EQ(m_grid->selectedPaths(), QStringList({m_list[3].filePath(), m_list[7].filePath()}));
    // Paths compare with their letter case.
    m_grid->selectPaths({m_list[7].filePath().toLower()});
    EXPECT_TRUE(m_grid->selectedPaths().isEmpty());
}

TEST_F(KsThumbLayoutSelectionTest, ActionItemsAreTheSelectionOrTheItemAlone)
{
    select("010101000000");
    // Item 3 is part of the selection, so the action covers all of it; item 4 is not, so it stands
    // alone and the selection is ignored.
    EXPECT_EQ(m_grid->actionItemsAt(3), QList<KsThumbItem*>({m_grid->itemAt(1), m_grid->itemAt(3), m_grid->itemAt(5)}));
    EXPECT_EQ(m_grid->actionItemsAt(4), QList<KsThumbItem*>({m_grid->itemAt(4)}));
    EXPECT_EQ(m_grid->actionItems(nullptr).size(), 3);
    EXPECT_TRUE(m_grid->actionItemsAt(12).isEmpty());
    EXPECT_TRUE(m_grid->actionItemsAt(-1).isEmpty());
    // A context index outside the grid gives no items, although three are selected.
    m_grid->setContextItemIndex(40);
    EXPECT_TRUE(m_grid->currentActionItems().isEmpty());
}

TEST_F(KsThumbLayoutSelectionTest, HoverFollowsThePointer)
{
    moveTo(*m_grid, image(2));
    EXPECT_EQ(m_grid->hoveredIndex(), 2);
    EXPECT_TRUE(m_grid->itemAt(2)->state() & KsThumbItem::Hovered);
    moveTo(*m_grid, image(3));
    EXPECT_EQ(m_grid->hoveredIndex(), 3);
    EXPECT_FALSE(m_grid->itemAt(2)->state() & KsThumbItem::Hovered);
    // Below the last row: no item.
    moveTo(*m_grid, QPoint(500, 690));
    EXPECT_EQ(m_grid->hoveredIndex(), -1);
    EXPECT_FALSE(m_grid->itemAt(3)->state() & KsThumbItem::Hovered);

    moveTo(*m_grid, image(4));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(canvas(), &leave);
    // Leaving the canvas must clear the part bits together with the hover bit, or a part of the
    // cell would stay highlighted.
    EXPECT_EQ(m_grid->itemAt(4)->state() & (KsThumbItem::Hovered | KsThumbItem::PartBits), 0u);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(canvas(), &enter);
    // No move is sent in between; entering alone marks the item again.
    EXPECT_TRUE(m_grid->itemAt(4)->state() & KsThumbItem::Hovered);
}

TEST_F(KsThumbLayoutSelectionTest, PressAndHoldShowsThePreviewer)
{
    // Inside a main window the previewer moves there to float over it.
    KsMainWindow window;
    m_app->addMainWindow(&window);
    // As a child the grid would also be deleted by the window, while m_grid owns it. The test
    // therefore detaches and destroys the grid before the window goes out of scope.
    m_grid->setParent(&window);
    window.setCentralWidget(m_grid.get());
    window.show();
    setCanvasSize(*m_grid, 1000, 700);
    select("010000000000");

    press(3);
    EXPECT_EQ(m_grid->previewer()->parent(), &window);
    // The press only starts the wait; the previewer appears after the button has been held for a
    // while.
    EXPECT_FALSE(m_grid->previewer()->isVisible());
    EXPECT_TRUE(waitFor([&] { return m_grid->previewer()->isVisible(); }));
    release(3);
    EXPECT_FALSE(m_grid->previewer()->isVisible());
    // A press held long enough for the previewer is not a click, so item 3 is not selected.
    EXPECT_EQ(selection(), "010000000000");
    EXPECT_EQ(m_grid->hoveredIndex(), 3);
    settle();

    // A quick click selects and never shows the previewer.
    click(3);
    EXPECT_EQ(selection(), "000100000000");
    // Waits until the timer started by the press is no longer running, so a preview still due
    // would have shown up by now.
    EXPECT_TRUE(waitFor([&] { return !m_grid->previewTimer()->isActive(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_grid->previewer()->isVisible());

    // The grid takes its previewer along when it goes.
    const QPointer<KsImagePreviewer> previewer = m_grid->previewer();
    m_grid->setParent(nullptr);
    m_grid.reset();
    EXPECT_TRUE(previewer.isNull());
}

TEST_F(KsThumbLayoutSelectionTest, CameraPreviewNeedsExactlyOneActionItem)
{
    select("001100000000");
    // Item 2 belongs to the selection of two, so there are two action items and no preview starts.
    // Item 5 below lies outside it and counts as one.
    m_grid->setContextItemIndex(2);
    m_grid->showCameraPreview();
    EXPECT_FALSE(m_grid->previewTimer()->isActive());
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_grid->previewer()->isVisible());

    m_grid->setContextItemIndex(5);
    m_grid->showCameraPreview();
    EXPECT_TRUE(m_grid->previewTimer()->isActive());
    EXPECT_EQ(m_grid->previewTimer()->interval(), 50);
    EXPECT_TRUE(waitFor([&] { return m_grid->previewer()->isVisible(); }));
    m_grid->previewer()->hide();
}

TEST_F(KsThumbLayoutSelectionTest, RightPressOpensTheContextMenuOverAnyPart)
{
    KsMenu menu;
    menu.addAction("Open");
    select("011100000000");
    // Neither an item nor the -1 for no context item, so a value left at -2 means that the menu
    // never opened.
    int shownFor = -2;
    // Reads the context item while the menu is still open, then closes it. It has to be armed
    // before each press, as it answers one menu.
    const auto closeMenu = [&](QMenu* shown) {
        shownFor = m_grid->contextItemIndex();
        shown->close();
    };

    // The base has no menu: nothing runs and the context item stays.
    const QPoint tagBox = cellPoint(*m_grid, 2, QPoint(5, 5));
    moveTo(*m_grid, tagBox);
    QTest::mousePress(canvas(), Qt::RightButton, {}, tagBox);
    EXPECT_EQ(m_grid->contextItemIndex(), -1);
    // The action items are worked out even when no menu follows: item 2 stands for the whole
    // selection of three.
    EXPECT_EQ(m_grid->prepared.size(), 3);

    m_grid->menu = &menu;
    answerNextMenu(closeMenu);
    QTest::mousePress(canvas(), Qt::RightButton, {}, tagBox);
    EXPECT_EQ(shownFor, 2);
    EXPECT_EQ(m_grid->prepared.size(), 3);
    EXPECT_EQ(selection(), "011100000000"); // the tag box was not pressed

    answerNextMenu(closeMenu);
    moveTo(*m_grid, image(7));
    QTest::mousePress(canvas(), Qt::RightButton, {}, image(7));
    EXPECT_EQ(shownFor, 7);
    // Item 7 is outside the selection, so the menu is prepared for it alone.
    EXPECT_EQ(m_grid->prepared, QList<KsThumbItem*>({m_grid->itemAt(7)}));
}

TEST_F(KsThumbLayoutSelectionTest, DragCarriesTheCellsFileOnly)
{
    // The selected items 0 and 1 are there to show that dragging the unselected item 4 does not
    // take them along.
    select("110000000000");
    press(4);
    // Four pixels beyond the distance at which the application starts a drag.
    const QPoint away = image(4) + QPoint(QApplication::startDragDistance() + 4, 0);
    moveTo(*m_grid, away, Qt::LeftButton);
    // Offscreen drags end at once; the drag object waits for deletion.
    const QList<QDrag*> drags = m_grid->findChildren<QDrag*>();
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags[0]->mimeData()->urls(), QList<QUrl>({QUrl::fromLocalFile(m_list[4].filePath())}));
    EXPECT_EQ(drags[0]->supportedActions(), Qt::CopyAction);
    // The drag also ends the wait for the previewer, which would otherwise open although the
    // pointer has moved away.
    EXPECT_FALSE(m_grid->previewTimer()->isActive());
    QTest::mouseRelease(canvas(), Qt::LeftButton, {}, away);
    settle();
}
