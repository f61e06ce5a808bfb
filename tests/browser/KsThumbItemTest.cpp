/*
 * Drives one thumbnail cell of a real grid and checks its hit testing, presses, selection,
 * painting and texts. Most tests hand mouse events straight to the first cell in cell coordinates,
 * then read the cell's state bits, the calls the test grid recorded, or pixels of the painted
 * grid. A thumbnail result delivered to the grid sets the picture, whether it is current, and the
 * cached properties; busy and open states come from the image proxy instead. The last test sends
 * its events to the canvas, so that the grid's own routing takes part.
 */
#include "ThumbGridSupport.h"

#include "browser/KsElideMiddle.h"
#include "browser/KsThumbItem.h"
#include "widgets/KsDialog.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsStyleManager.h"

#include <QFontMetrics>
#include <QMouseEvent>

#include <cmath>

namespace {

// Cells of size index 3: thumbnail 120, margin 24, cell 144 x 168; the
// first cell of a 1000-pixel grid starts at (68, 8) in the back buffer.
class KsThumbItemTest : public ThumbGridFixture
{
protected:
    // The tests start from a 12-cell grid whose cell 0 shows a current, solid blue picture. It
    // fills the 120-pixel thumbnail area, so a pixel there that is not blue was painted by
    // something else.
    void SetUp() override
    {
        ThumbGridFixture::SetUp();
        m_grid = makeGrid(KsThumbLayoutBase::GridForm, 1000, 700);
        m_list = proxies(12);
        m_grid->addMulti(m_list);
        settle();
        m_item = m_grid->itemAt(0);
        show(filled(120, 120, Qt::blue), true, valid());
    }
    void TearDown() override
    {
        // The responder may hold references to locals of the finished test, so it is dropped
        // before anything else here can run a dialog.
        KsDialog::setModalAnswer({});
        // Busy flag and open image set through a proxy are seen by the cell too, so they do not
        // belong to this list's copies alone. They are put back so that no state is carried on.
        for (const KsImageProxy& proxy : m_list) {
            proxy.setBackgroundBusy(false);
            proxy.setImage(KsImageRef());
        }
        m_grid.reset();
        ThumbGridFixture::TearDown();
    }

    static QImage filled(int width, int height, const QColor& color)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }
    static KsCachedProperties valid()
    {
        KsCachedProperties properties;
        properties.setValid(true);
        return properties;
    }
    // A fresh result for item 0: current when valid and not a proxy.
    void show(const QImage& image, bool isValid, const KsCachedProperties& properties)
    {
        m_grid->thumbnailReady(m_item->path(), 0, image, isValid, false, properties);
    }
    QPoint cell() const { return m_grid->itemRect(0).topLeft(); }
    // Takes cell coordinates and adds the cell's origin: with the first cell at (68, 8), at(12,
    // 156) reads the grid pixel (80, 164).
    QColor at(int x, int y) const { return pixel(*m_grid, cell().x() + x, cell().y() + y); }

    void move(const QPoint& pos)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(cell() + pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // The cell gets the position relative to itself, while the event carries the position in
        // the grid. This goes past the grid's own search for the cell under the pointer.
        m_item->mouseMove(pos, &event);
    }
    void press(const QPoint& pos, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {})
    {
        // The move comes first so that the part under the pointer is already recorded in the state
        // when the press arrives, as with a real mouse.
        move(pos);
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(cell() + pos), button, button, mods);
        m_item->mousePress(pos, &event);
    }
    void release(const QPoint& pos, Qt::KeyboardModifiers mods = {})
    {
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(cell() + pos), Qt::LeftButton, Qt::NoButton, mods);
        m_item->mouseRelease(pos, &event);
    }
    // Runs of dots along the middle row of the rating strip: (count of
    // runs, widest run).
    QPair<int, int> ratingDots() const
    {
        // For a margin of 24 and a width of 144 the strip spans x 25 to 118 and y 1 to 21, which
        // puts its middle row at 11.
        const int y = 11;
        const QColor text = KsStyleManager::instance()->textColor();
        // A point just inside the strip's top-left corner, away from the middle row where the dots
        // are measured, gives the background colour.
        const QColor ground = at(26, 2);
        int runs = 0;
        int widest = 0;
        int run = 0;
        for (int x = 25; x <= 118; ++x) {
            const QColor c = at(x, y);
            const auto distance = [&](const QColor& o) {
                return std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) + std::abs(c.blue() - o.blue());
            };
            // A pixel counts as part of a dot when its colour is nearer to the text than to the
            // background. Smoothed edge pixels thus fall on one side or the other, where an exact
            // comparison would drop them.
            if (distance(text) < distance(ground)) {
                ++run;
                if (run == 1)
                    ++runs;
                widest = std::max(widest, run);
            } else {
                run = 0;
            }
        }
        return {runs, widest};
    }

    std::unique_ptr<TestGrid> m_grid;
    QList<KsImageProxy> m_list;
    KsThumbItem* m_item = nullptr;
};

} // namespace

TEST_F(KsThumbItemTest, HitTestingFindsThePart)
{
    struct Case
    {
        int x;
        int y;
        bool hovered;
        bool removeButtons;
        uint32_t bit;
        int slot;
    };
    // The rating and tag areas reach below the 24-pixel margin, so (70, 30) and (5, 33) still hit
    // them although the picture starts at y 24. Rating slots are 14 pixels wide here: slot 5 ends
    // at 107 and the colour label begins at 108. The rotate buttons exist only on a hovered cell,
    // and without hover the same points count as the image. The button in the bottom-right corner
    // needs both hover and the grid option; otherwise that corner is the link mark.
    const Case cases[] = {
        {5, 5, false, false, KsThumbItem::OverTagBox, 0},
        {5, 33, false, false, KsThumbItem::OverTagBox, 0},
        {30, 5, false, false, KsThumbItem::OverRating, 0},
        {40, 5, false, false, KsThumbItem::OverRating, 0}, // slot 0 reaches e / 4 into slot 1
        {41, 5, false, false, KsThumbItem::OverRating, 1},
        {70, 30, false, false, KsThumbItem::OverRating, 3},
        {107, 5, false, false, KsThumbItem::OverRating, 5},
        {108, 5, false, false, KsThumbItem::OverColorLabel, 0},
        {119, 5, false, false, KsThumbItem::OverColorLabel, 0},
        {125, 5, false, false, KsThumbItem::OverInfo, 0},
        {70, 80, false, false, KsThumbItem::OverImage, 0},
        {5, 60, false, false, KsThumbItem::OverCell, 0},
        {20, 120, false, false, KsThumbItem::OverImage, 0},
        {20, 120, true, false, KsThumbItem::OverRotateLeft, 0},
        {125, 120, false, false, KsThumbItem::OverImage, 0},
        {125, 120, true, false, KsThumbItem::OverRotateRight, 0},
        {5, 150, false, false, KsThumbItem::OverSettingsDot, 0},
        {130, 150, false, false, KsThumbItem::OverLinkMark, 0},
        {130, 150, true, false, KsThumbItem::OverLinkMark, 0},
        {130, 150, false, true, KsThumbItem::OverLinkMark, 0},
        {130, 150, true, true, KsThumbItem::OverCloseButton, 0},
    };
    for (const Case& c : cases) {
        // Starts from an unhovered cell, so that hover left by the case before cannot decide this
        // one.
        m_item->leave();
        if (c.hovered)
            m_item->enter();
        m_grid->setThumbRemoveButtonsVisible(c.removeButtons);
        move(QPoint(c.x, c.y));
        // The mask keeps the part bits and leaves out the hover bit, which lets one expected value
        // serve hovered and unhovered cases alike.
        EXPECT_EQ(m_item->state() & KsThumbItem::PartBits, c.bit) << c.x << "," << c.y << " hovered " << c.hovered;
        // The slot means something only over the rating area; the zeros in the other rows are
        // filler.
        if (c.bit == KsThumbItem::OverRating) {
            EXPECT_EQ(m_item->hoveredStarSlot(), c.slot) << c.x;
        }
    }
}

TEST_F(KsThumbItemTest, PressesReachTheGridOperations)
{
    struct Case
    {
        int x;
        int y;
        bool hovered;
        Qt::MouseButton button;
        QString call;
    };
    // The left button acts on the part under the pointer. The right button asks for the context
    // menu even over the tag box, and the middle button reaches no grid operation.
    const Case cases[] = {
        {5, 5, false, Qt::LeftButton, "tag 0"},        {110, 5, false, Qt::LeftButton, "label 0"},
        {70, 5, false, Qt::LeftButton, "rating 0 3"},  {125, 5, false, Qt::LeftButton, "info 0"},
        {20, 120, true, Qt::LeftButton, "left 0"},     {125, 120, true, Qt::LeftButton, "right 0"},
        {130, 150, true, Qt::LeftButton, "remove 0"},  {70, 80, false, Qt::LeftButton, "pressed 0"},
        {5, 5, false, Qt::RightButton, "context 0"},   {70, 80, false, Qt::MiddleButton, ""},
    };
    // Stays on for the whole table, so hover alone decides whether the bottom-right corner removes
    // the image.
    m_grid->setThumbRemoveButtonsVisible(true);
    for (const Case& c : cases) {
        m_grid->calls.clear();
        m_item->leave();
        if (c.hovered)
            m_item->enter();
        press(QPoint(c.x, c.y), c.button);
        EXPECT_EQ(m_grid->calls.join(";"), c.call) << c.x << "," << c.y;
    }
    // A rating press clears the slot's bit.
    press(QPoint(70, 5));
    // press() moves onto the slot first, which sets the bit, so a zero here comes from the press.
    EXPECT_EQ(m_item->state() & KsThumbItem::OverRating, 0u);
}

TEST_F(KsThumbItemTest, CloseButtonOnlyForAnOpenImage)
{
    // The option and hover together are not enough: as long as the proxy has no open image, the
    // corner remains the link mark.
    m_grid->setThumbCloseButtonsVisible(true);
    m_item->enter();
    move(QPoint(130, 150));
    EXPECT_EQ(m_item->state() & KsThumbItem::PartBits, uint32_t(KsThumbItem::OverLinkMark));

    m_list[0].setImage(KsImageRef(new KsImage));
    // Leaving and entering starts the hover anew now that the image is open.
    m_item->leave();
    m_item->enter();
    press(QPoint(130, 150));
    EXPECT_TRUE(m_grid->calls.isEmpty()); // delivered after the handler
    // The close call is recorded only once pending events have run, so code that follows a press
    // on this button must not expect the image to be closed yet.
    settle();
    EXPECT_EQ(m_grid->calls, QStringList({"close 0"}));
}

TEST_F(KsThumbItemTest, ClicksChangeTheSelection)
{
    const QPoint image(70, 80);
    press(image);
    release(image);
    EXPECT_TRUE(m_item->isSelected());
    // A plain click on a selected item leaves nothing selected.
    press(image);
    release(image);
    EXPECT_FALSE(m_item->isSelected());

    // Shift extends toward the nearest selected item, the lower on a tie.
    m_grid->itemAt(2)->setSelected(true);
    m_grid->itemAt(9)->setSelected(true);
    // Item 2 is three cells away from 5 and item 9 is four, so the range runs from 2 to 5. Item 9
    // keeps its selection, which gives the second lone 1 in the pattern.
    m_grid->extendSelection(5);
    QString selected;
    for (int i = 0; i < m_grid->itemCount(); ++i)
        selected += m_grid->itemAt(i)->isSelected() ? '1' : '0';
    EXPECT_EQ(selected, "001111000100");
    m_grid->deselectAll();
    m_grid->itemAt(4)->setSelected(true);
    m_grid->itemAt(8)->setSelected(true);
    // Items 4 and 8 are both two cells away from 6. The lower one wins, so 5 is filled in and 7 is
    // not.
    m_grid->extendSelection(6);
    EXPECT_TRUE(m_grid->itemAt(5)->isSelected());
    EXPECT_FALSE(m_grid->itemAt(7)->isSelected());

    // A double-click clears the selection and its release selects nothing.
    m_grid->calls.clear();
    press(image);
    release(image);
    // Qt delivers a double-click as press, release, double-click, release. The sequence is
    // replayed by hand because the last release would otherwise act like a plain click and select
    // the cell again.
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(cell() + image), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    m_item->mouseDoubleClick(image, &twice);
    release(image);
    EXPECT_TRUE(m_grid->calls.contains("double 0"));
    for (int i = 0; i < m_grid->itemCount(); ++i)
        EXPECT_FALSE(m_grid->itemAt(i)->isSelected()) << i;
}

TEST_F(KsThumbItemTest, StateMarksUseTheFixedColours)
{
    const QColor green(0, 180, 0);
    const QColor yellow(180, 180, 0);
    const QColor red(180, 0, 0);
    KsCachedProperties settings = valid();
    settings.setOwnSettings(true);
    show(filled(120, 120, Qt::blue), true, settings);
    // The marks sit in the 24-pixel band below the picture, from y 144 to 167. Its middle is y
    // 156; the settings dot is centred at x 12 and the link mark at x 132.
    EXPECT_EQ(at(12, 156), green);
    // The same settings with a thumbnail that is not valid: the dot turns yellow because the
    // picture no longer matches them.
    show(filled(120, 120, Qt::blue), false, settings);
    EXPECT_EQ(at(12, 156), yellow);

    KsCachedProperties linked = valid();
    linked.setLinkedRender(true);
    // A leading "!" in the stored path marks an original that was not located. It is a flag and
    // not a part of the file name.
    linked.setOriginalPath("!IMG_1.CR2");
    show(filled(120, 120, Qt::blue), true, linked);
    EXPECT_EQ(at(132, 156), red);
    EXPECT_FALSE(m_item->hasLocatedOriginal());
    linked.setOriginalPath("IMG_1.CR2");
    show(filled(120, 120, Qt::blue), true, linked);
    EXPECT_EQ(at(132, 156), green);
    EXPECT_TRUE(m_item->hasLocatedOriginal());

    // The editing frame on the image's edge: busy red, open and saved green,
    // open with changes yellow.
    m_list[0].setBackgroundBusy(true);
    // The frame follows the proxy and not the cached properties, so the same picture is delivered
    // again after each change to have the cell painted with the new state.
    show(filled(120, 120, Qt::blue), true, valid());
    // The picture's left edge is x 12 and its vertical middle is 24 + 60 = 84, so this point lies
    // on the frame when there is one and on plain blue when there is none.
    EXPECT_EQ(at(13, 84), red);
    m_list[0].setBackgroundBusy(false);
    show(filled(120, 120, Qt::blue), true, valid());
    EXPECT_EQ(at(13, 84), QColor(Qt::blue));
    m_list[0].setImage(KsImageRef(new KsImage));
    show(filled(120, 120, Qt::blue), true, valid());
    EXPECT_EQ(at(13, 84), green);
}

TEST_F(KsThumbItemTest, ImageIsFittedAndNeverEnlargedWhenCurrent)
{
    show(filled(100, 50, Qt::blue), true, valid());
    // The thumbnail area is 120 x 120 at (12, 24). A current 100 x 50 picture keeps its size and
    // is centred: (120 - 100) / 2 = 10 gives x 22, and (120 - 50) / 2 = 35 gives y 59.
    EXPECT_EQ(m_item->imageRect(), QRect(22, 24 + 35, 100, 50));
    show(filled(100, 50, Qt::blue), false, valid());
    // A picture that is not current is scaled up to fill the area: 100 x 50 grows by 1.2 to 120 x
    // 60, leaving 30 pixels above it.
    EXPECT_EQ(m_item->imageRect(), QRect(12, 24 + 30, 120, 60));
    show(filled(50, 200, Qt::blue), true, valid());
    // Shrinking applies to current pictures too: the height of 200 must fit into 120, a factor of
    // 0.6, which turns the width of 50 into 30.
    EXPECT_EQ(m_item->imageRect().size(), QSize(30, 120));
    // A null picture leaves the rectangle and shows the placeholder text.
    show(QImage(), true, valid());
    EXPECT_EQ(m_item->imageRect().size(), QSize(30, 120));
    // The area's top-left pixel serves as the background; one pixel that differs from it is enough
    // to show that text was drawn.
    EXPECT_FALSE(allOf(*m_grid, QRect(cell() + QPoint(12, 24), QSize(120, 120)), at(12, 24)));
}

TEST_F(KsThumbItemTest, RatingDots)
{
    struct Case
    {
        float rating;
        bool hovered;
        int dots;
        bool large;
    };
    // Ratings are rounded to whole dots: 2.5 gives three and 0.4 gives none. Hover adds the five
    // small empty dots only when the rating is zero, so a hovered rating of 1 still shows a single
    // large dot.
    const Case cases[] = {{2.5f, false, 3, true}, {0.4f, false, 0, false}, {0.0f, true, 5, false},
                          {5.0f, false, 5, true}, {1.0f, true, 1, true}};
    for (const Case& c : cases) {
        m_item->leave();
        if (c.hovered)
            m_item->enter();
        KsCachedProperties properties = valid();
        properties.setRating(c.rating);
        show(filled(120, 120, Qt::blue), true, properties);
        const QPair<int, int> dots = ratingDots();
        EXPECT_EQ(dots.first, c.dots) << c.rating;
        if (c.dots > 0) {
            // Six pixels is the dividing line between the large dots of a rating and the small
            // empty ones.
            EXPECT_EQ(dots.second >= 6, c.large) << c.rating << " widest " << dots.second;
        }
    }
}

TEST_F(KsThumbItemTest, LabelTextFollowsTheShowOptions)
{
    const KsImageProxy raw = KsImageProxy::forPath(imagePath("IMG_1.CR2"), 0);
    // This cell is never added to the grid's list; it only takes the display options and the cell
    // size from the grid.
    KsThumbItem item(m_grid.get(), raw);
    item.setHasThm(true);
    struct Case
    {
        bool names;
        bool extensions;
        bool hovered;
        int sizeIndex;
        bool jpeg;
        QString text;
    };
    // Name and extension have separate options, and hover shows both whatever the options say. At
    // size indexes 0 and 1 the name is dropped even when it is asked for or hovered, which leaves
    // the extension part. "+THM" and "+JPG" belong to the extension part, so they vanish with it,
    // as in the plain "IMG_1".
    const Case cases[] = {
        {false, true, false, 3, false, ".CR2+THM"},  {true, true, false, 3, false, "IMG_1.CR2+THM"},
        {true, false, false, 3, false, "IMG_1"},     {false, false, false, 3, false, ""},
        {false, false, true, 3, false, "IMG_1.CR2+THM"}, {true, true, false, 0, false, ".CR2+THM"},
        {false, false, true, 1, false, ".CR2+THM"},  {true, true, false, 3, true, "IMG_1.CR2+THM+JPG"},
    };
    for (const Case& c : cases) {
        m_grid->setFileNamesVisible(c.names);
        m_grid->setFileExtensionsVisible(c.extensions);
        m_grid->setThumbSize(c.sizeIndex);
        item.setHasJpeg(c.jpeg);
        item.leave();
        if (c.hovered)
            item.enter();
        EXPECT_EQ(item.labelText(), c.text) << c.names << c.extensions << c.hovered << c.sizeIndex;
    }
    // Lets the work started by the option and size changes finish while the local cell still
    // exists.
    settle();
}

TEST_F(KsThumbItemTest, DisplayNames)
{
    const QString path = imagePath("IMG_9.CR2");
    const KsImageProxy first = KsImageProxy::forPath(path, 0);
    EXPECT_EQ(KsThumbItem(m_grid.get(), first).displayName(), "IMG_9.CR2");
    const KsImageProxy photoshop = KsImageProxy::forPath(path, 2);
    // The second argument of the proxy alone makes the difference here: 2 puts "[PS] " in front of
    // the same file name.
    EXPECT_EQ(KsThumbItem(m_grid.get(), photoshop).displayName(), "[PS] IMG_9.CR2");
    const KsImageProxy copy = KsImageProxy::newCopy(path, 0);
    EXPECT_EQ(KsThumbItem(m_grid.get(), copy).displayName(), "IMG_9.CR2(2)");
    KsThumbItem renamed(m_grid.get(), photoshop);
    // The prefix comes from construction only. Handing the same proxy over again leaves the bare
    // file name.
    renamed.setImageProxy(photoshop);
    EXPECT_EQ(renamed.displayName(), "IMG_9.CR2");
    // An empty proxy is accepted, and path and name are then empty rather than a prefix or a
    // number on their own.
    KsThumbItem none(m_grid.get(), KsImageProxy());
    EXPECT_TRUE(none.path().isEmpty());
    EXPECT_TRUE(none.displayName().isEmpty());
}

TEST_F(KsThumbItemTest, MiddleElision)
{
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(10);
    const QFontMetrics metrics(font);
    const QString text = QStringLiteral("IMG_20231231_123456_final_version.CR2");
    const int width = metrics.horizontalAdvance(text);
    // One pixel more than the text needs, so it must come back unchanged.
    EXPECT_EQ(ksElideMiddle(text, width + 1, metrics), text);
    for (int target : {width - 2, width / 2, 30}) {
        const QString shown = ksElideMiddle(text, target, metrics);
        const int dots = shown.indexOf("...");
        ASSERT_GE(dots, 0) << target;
        // The position of the dots equals the number of characters kept on the left, and the same
        // number must be kept on the right. With n = 4 the result would be "IMG_....CR2". The text
        // itself has a single dot, so the search cannot stop inside the name.
        const int n = dots;
        EXPECT_EQ(shown, text.left(n) + "..." + text.right(n)) << target;
        // With nothing left to drop, the bare "..." is returned even if it is wider than the
        // target.
        EXPECT_TRUE(n == 0 || metrics.horizontalAdvance(shown) <= target) << target;
        EXPECT_LT(n, text.length() / 2);
    }
    EXPECT_EQ(ksElideMiddle(QString(), 0, metrics), QString());
}

TEST_F(KsThumbItemTest, StatusBoxesTellTheState)
{
    EXPECT_EQ(m_item->settingsStatusText(), "This image does not have any saved editor settings.");
    EXPECT_EQ(m_item->linkStatusText(), "This image does not have any linked editor settings.");
    KsCachedProperties properties = valid();
    properties.setOwnSettings(true);
    properties.setLinkedRender(true);
    // The "!" must not appear in the box, and the angle brackets must arrive as entities, since
    // the message is rich text and would take them for a tag.
    properties.setOriginalPath("!<IMG_1>.CR2");
    show(filled(120, 120, Qt::blue), false, properties);
    EXPECT_EQ(m_item->settingsStatusText(), "This image has saved editor settings.  However, previews and thumbs are stale.");
    EXPECT_EQ(m_item->linkStatusText(),
              "This rendered image has editor settings linked to original image '&lt;IMG_1&gt;.CR2'.  However, the "
              "original image cannot be located in the same folder.");
    show(filled(120, 120, Qt::blue), true, properties);
    EXPECT_EQ(m_item->settingsStatusText(), "This image has saved editor settings.  Previews and thumbs are up-to-date.");
    // An open image takes over the settings text at once, without a new thumbnail result, and
    // hides what was said about saved settings.
    m_list[0].setImage(KsImageRef(new KsImage));
    EXPECT_EQ(m_item->settingsStatusText(), "This image is currently being edited.  ");

    // A press on the settings dot runs the box through the responder.
    QString shown;
    // The responder runs in place of the modal dialog, so the press returns with the message
    // captured and nobody has to close a box.
    KsDialog::setModalAnswer([&](QDialog* dialog) {
        if (auto* box = qobject_cast<KsMessageBox*>(dialog))
            shown = box->message();
        return 0;
    });
    press(QPoint(5, 150));
    EXPECT_TRUE(shown.contains("This image is currently being edited.")) << shown.toStdString();
}

// Large cells with the indicators shown: a pointer that moves onto an
// unrated, unlabelled image through the grid shows the five empty rating
// dots; over the top of the picture, where the rating and colour-label
// areas reach, the strip gets a red rim around the dots, never a red bar.
TEST_F(KsThumbItemTest, HoveredUnratedImageShowsEmptyDotsAndNoRedBar)
{
    // The new grid destroys the old one together with its cells, so m_item is not valid until it
    // is fetched again below.
    m_grid = makeGrid(KsThumbLayoutBase::GridForm, 1600, 1000);
    m_grid->addMulti(proxies(4));
    m_grid->setIndicatorsVisible(true);
    m_grid->setThumbSize(6);
    settle();
    m_item = m_grid->itemAt(0);
    show(filled(320, 320, Qt::blue), true, valid());
    // Measures are taken from the grid, because the margin and width known for size index 3 do not
    // hold at index 6.
    const int m = m_grid->margin();
    const int w = m_grid->cellWidth();
    const QRect strip = QRect(m, 0, w - 2 * m, m).adjusted(1, 1, -1, -2);
    // Cuts off an eighth of the margin on each side, for example 3 pixels for a margin of 24. The
    // red rim lies in that border and is allowed; red further in would be the bar.
    const QRect inside = strip.adjusted(m / 8, m / 8, -m / 8, -m / 8);
    const QColor red(180, 0, 0);
    auto redInside = [&] {
        int count = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x)
                count += at(x, y) == red ? 1 : 0;
        }
        return count;
    };
    // Runs of the text colour along the strip's middle row.
    auto dots = [&] {
        const QColor text = KsStyleManager::instance()->textColor();
        const QColor ground = at(inside.left() + 1, inside.top() + 1);
        int runs = 0;
        bool inRun = false;
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = at(x, strip.top() + strip.height() / 2);
            const auto distance = [&](const QColor& o) {
                return std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) + std::abs(c.blue() - o.blue());
            };
            const bool dot = distance(text) < distance(ground);
            runs += dot && !inRun ? 1 : 0;
            inRun = dot;
        }
        return runs;
    };
    EXPECT_EQ(redInside(), 0);
    EXPECT_EQ(dots(), 0) << "not hovered";
    struct Case
    {
        const char* what;
        QPoint pos;
        uint32_t part;
    };
    const QRect image = m_item->imageRect();
    // The second and third points lie on the picture as well as in an area reaching over it. The
    // area wins the hit test, yet the dots must look the same as over the plain picture.
    const Case cases[] = {
        {"image centre", image.center(), KsThumbItem::OverImage},
        {"image's top-right corner, the colour-label area", QPoint(w - m - 4, image.top() + 4),
         KsThumbItem::OverColorLabel},
        {"image's top, a rating slot", QPoint(w / 2, image.top() + 4), KsThumbItem::OverRating},
        {"image's lower part", QPoint(image.center().x(), image.bottom() - 10), KsThumbItem::OverImage},
    };
    for (const Case& c : cases) {
        QMouseEvent event(QEvent::MouseMove, QPointF(cell() + c.pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Goes through the canvas, so the grid itself has to find the cell and make it hovered;
        // move() would skip that step.
        QCoreApplication::sendEvent(m_grid->canvas(), &event);
        settle();
        ASSERT_TRUE(m_item->state() & KsThumbItem::Hovered) << c.what;
        EXPECT_EQ(m_item->state() & KsThumbItem::PartBits, c.part) << c.what;
        EXPECT_EQ(redInside(), 0) << c.what;
        EXPECT_EQ(dots(), 5) << c.what;
    }
}
