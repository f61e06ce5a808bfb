/*
 * Checks the header of a single image pane: its texts, the controls it shows in each state,
 * dragging the pane by it and dropping panes, and then the settings entries of the context menu.
 * Tests set the viewer's image, activity and lock, or send made-up mouse and drop events, and read
 * the widgets, actions and signal spies. The viewer only asks for activation or a swap by signal,
 * so the tests count the signals and do not expect the pane to change by itself.
 */
#include "ViewerFixture.h"

#include "image/manager/KsSettingsChooser.h"
#include "widgets/KsAction.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMenu.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSectionTitle.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>

namespace {

class KsViewerHeaderTest : public ViewerFixture
{
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        viewer->setHeaderVisible(true);
    }

    // Sends the event straight to the header, with the position in the header's own coordinates. A
    // move is caused by no button, so only the held buttons tell a drag from plain hovering.
    void headerMouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, viewer->header()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer->header(), &event);
    }

    // A started drag is a QDrag object below the viewer, so counting those shows it without a real
    // drag on the screen.
    int pendingDrags() const { return viewer->findChildren<QDrag*>().size(); }
};

// The visible controls of the header, as the state table has them.
struct HeaderState
{
    // Both stateOf() and the table fill this struct by position, so a change in the order of the
    // fields has to be made in all three places.
    bool zoomButtons;
    bool zoomLabel;
    bool chooser;
    bool sync;
    bool layout;
    bool close;
    bool busy;
    bool metadataEnabled;
    bool closeEnabled;
    bool rotateEnabled;
    bool titleEnabled;
};

HeaderState stateOf(const KsRasterViewer& viewer)
{
    // Stands for two buttons, zoom in and rotate left, found by their actions. One hidden button
    // of the two is enough to make it false.
    bool zoomButtons = true;
    for (KsIconButton* button : viewer.header()->findChildren<KsIconButton*>()) {
        if (button->action() == viewer.zoomInAction() || button->action() == viewer.rotateLeftAction())
            zoomButtons = zoomButtons && !button->isHidden();
    }
    // isHidden() tells whether the control itself was hidden, while isVisible() would also depend
    // on its parents being on screen.
    return HeaderState{zoomButtons,
                       !viewer.zoomLabel()->isHidden(),
                       !viewer.chooserButton()->isHidden(),
                       !viewer.syncButton()->isHidden(),
                       !viewer.layoutButton()->isHidden(),
                       !viewer.closeButton()->isHidden(),
                       !viewer.busyIndicator()->isHidden(),
                       viewer.metadataAction()->isEnabled(),
                       viewer.closeButton()->isEnabled(),
                       viewer.rotateLeftAction()->isEnabled(),
                       viewer.header()->titleLabel()->isEnabled()};
}

} // namespace

TEST_F(KsViewerHeaderTest, ZoomLabelText)
{
    struct Case
    {
        float zoom;
        const char* text;
    };
    // Three significant digits are kept: 1/64 is 1.5625 percent and becomes 1.56%, while 0.1 needs
    // its zero and becomes 10.0%.
    const Case cases[] = {{1.0f / 64.0f, "1.56%"}, {1.0f / 3.0f, "33.3%"}, {1.5f, "150%"},
                          {1.0f, "100%"},          {0.0625f, "6.25%"},     {0.1f, "10.0%"}};
    for (const Case& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.text), KsRasterViewer::zoomText(c.zoom)) << c.zoom;

    showLarge();
    // The table tests the formatting alone; this part shows that a change of zoom reaches the
    // label.
    viewer->setZoomAndOrigin(1.5f, KsPoint(0, 0));
    processEvents();
    EXPECT_EQ(QStringLiteral("150%"), viewer->zoomLabel()->text());
}

TEST_F(KsViewerHeaderTest, TitleMarksAModifiedImage)
{
    const KsImageRef image = showLarge();
    // Sets a known start, so the plain title is tested whatever state the image was opened in.
    image->setModified(false);
    processEvents();
    EXPECT_EQ(QStringLiteral("large.jpg"), viewer->header()->title());
    image->setModified(true);
    processEvents();
    EXPECT_EQ(QStringLiteral("*large.jpg"), viewer->header()->title());
}

TEST_F(KsViewerHeaderTest, ControlsFollowTheStateTable)
{
    struct Case
    {
        const char* name;
        bool image;
        bool active;
        bool locked;
        HeaderState expected;
    };
    // An inactive pane keeps only the busy indicator and the metadata button in view. A lock hides
    // the sync button and disables closing, rotating and the title, but leaves the metadata action
    // enabled.
    const Case cases[] = {
        {"inactive", true, false, false, {false, false, false, false, false, false, true, false, false, false, true}},
        {"active", true, true, false, {true, true, true, true, true, true, true, true, true, true, true}},
        {"locked", true, true, true, {true, true, true, false, true, true, true, true, false, false, false}},
        {"no image", false, true, false, {true, true, true, true, true, true, false, false, false, false, true}},
    };
    const KsImageRef image = openImage(jpegFile(QStringLiteral("t.jpg")));
    for (const Case& c : cases) {
        // Each row sets image, activity and lock, so nothing carries over from the row before.
        viewer->setImage(c.image ? image : KsImageRef());
        viewer->setActive(c.active);
        viewer->setLocked(c.locked);
        processEvents();
        const HeaderState s = stateOf(*viewer);
        const HeaderState& e = c.expected;
        EXPECT_EQ(e.zoomButtons, s.zoomButtons) << c.name;
        EXPECT_EQ(e.zoomLabel, s.zoomLabel) << c.name;
        EXPECT_EQ(e.chooser, s.chooser) << c.name;
        EXPECT_EQ(e.sync, s.sync) << c.name;
        EXPECT_EQ(e.layout, s.layout) << c.name;
        EXPECT_EQ(e.close, s.close) << c.name;
        EXPECT_EQ(e.busy, s.busy) << c.name;
        EXPECT_EQ(e.metadataEnabled, s.metadataEnabled) << c.name;
        EXPECT_EQ(e.closeEnabled, s.closeEnabled) << c.name;
        EXPECT_EQ(e.rotateEnabled, s.rotateEnabled) << c.name;
        EXPECT_EQ(e.titleEnabled, s.titleEnabled) << c.name;
        // The metadata button stays in view in every state.
        EXPECT_FALSE(viewer->metadataButton()->isHidden()) << c.name;
        // The lock plays no part here: fitting stays enabled in the locked row, unlike rotating.
        EXPECT_EQ(c.image && c.active, viewer->zoomFitAction()->isEnabled()) << c.name;
        // An inactive pane with an image shows the indicator, but disabled.
        EXPECT_FALSE(viewer->busyIndicator()->isEnabled() && !c.active) << c.name;
    }
    viewer->setLocked(false);
}

TEST_F(KsViewerHeaderTest, ScrollActionOnlyWhenTheImageIsLargerThanThePane)
{
    showLarge();
    // The image starts fitted to the pane, so there is nothing to scroll until it is shown at its
    // actual size.
    EXPECT_FALSE(viewer->scrollAction()->isEnabled());
    viewer->zoomActual();
    processEvents();
    EXPECT_TRUE(viewer->scrollAction()->isEnabled());
}

TEST_F(KsViewerHeaderTest, HeaderDragStartsBeyondTheStartDistanceOnly)
{
    showLarge();
    // An active pane has no reason to ask for activation, so the pane is made inactive before the
    // press is counted.
    viewer->setActive(false);
    QSignalSpy activation(viewer.get(), &KsRasterViewer::activateRequested);
    const QPoint start(200, 10);
    headerMouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    EXPECT_EQ(1, activation.count());
    const int distance = QApplication::startDragDistance();
    // Exactly the start distance is not enough. With a distance of 10, (10, 0) starts nothing, and
    // (10, 1) below does, although neither coordinate is above 10.
    headerMouse(QEvent::MouseMove, start + QPoint(distance, 0), Qt::LeftButton);
    EXPECT_EQ(0, pendingDrags());
    // Far enough, but with no button held, so no drag may start.
    headerMouse(QEvent::MouseMove, start + QPoint(distance + 1, 0), Qt::NoButton);
    EXPECT_EQ(0, pendingDrags());
    headerMouse(QEvent::MouseMove, start + QPoint(distance, 1), Qt::LeftButton);
    EXPECT_EQ(1, pendingDrags());
    processEvents();
    // The drag object exists as soon as the move is handled and is gone once the event loop has
    // run, so it has to be counted before processEvents().
    EXPECT_EQ(0, pendingDrags());

    // A locked pane does not ask to be activated.
    viewer->setLocked(true);
    headerMouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Still the one request from the first press.
    EXPECT_EQ(1, activation.count());
    viewer->setLocked(false);
}

namespace {

// Reaches the drop rules with a chosen source: an event made by a test has
// no drag in progress behind it.
class DropTestViewer : public KsRasterViewer
{
public:
    using KsRasterViewer::dragEnterFrom;
    using KsRasterViewer::dropFrom;
};

} // namespace

// Only another pane of this process may be dropped: the data carries no
// address, the dragged pane comes from the event's source.
TEST_F(KsViewerHeaderTest, PaneDropsNeedThePaneFormatAndAnotherViewer)
{
    DropTestViewer target;
    KsRasterViewer other;
    QObject stranger;
    QMimeData pane;
    // The data is empty on purpose: the presence of the format is what counts.
    pane.setData(KsRasterViewer::paneMimeType(), QByteArray());
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QSignalSpy swaps(&target, &KsRasterViewer::dragRequested);
    struct Case
    {
        const char* name;
        const QMimeData* data;
        QObject* source;
        bool enters;
        bool drops;
    };
    // Entering looks at the format and turns away the pane itself; a source that is no viewer, or
    // none at all, is refused only at the drop. That is why the last two rows enter and do not
    // drop.
    const Case cases[] = {
        {"other pane", &pane, &other, true, true},
        {"itself", &pane, &target, false, false},
        {"other format", &text, &other, false, false},
        {"not a viewer", &pane, &stranger, true, false},
        {"no source", &pane, nullptr, true, false},
    };
    for (const Case& c : cases) {
        swaps.clear();
        QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, c.data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that an accepted event can only be the viewer's doing.
        enter.setAccepted(false);
        target.dragEnterFrom(c.source, &enter);
        EXPECT_EQ(c.enters, enter.isAccepted()) << c.name;
        QDropEvent drop(QPointF(10, 10), Qt::MoveAction, c.data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        target.dropFrom(c.source, &drop);
        EXPECT_EQ(c.drops, drop.isAccepted()) << c.name;
        // Has to stop the test on a mismatch, because swaps.at(0) below needs an entry.
        ASSERT_EQ(c.drops ? 1 : 0, swaps.count()) << c.name;
        if (c.drops) {
            // The pane dropped on comes first, the dragged one second.
            EXPECT_EQ(&target, swaps.at(0).at(0).value<KsRasterViewer*>());
            EXPECT_EQ(&other, swaps.at(0).at(1).value<KsRasterViewer*>());
        }
    }

    // Events sent to the display and the header are consumed; without a
    // drag in progress they have no source and nothing is swapped.
    for (QWidget* widget : {target.displayWidget(), static_cast<QWidget*>(target.header())}) {
        QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &pane, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &drop);
    }
    EXPECT_EQ(0, swaps.count());
}

TEST_F(KsViewerHeaderTest, PasteIsOfferedOnlyWithCopiedSettings)
{
    showLarge();
    const QPoint at(300, 200);
    // The right button opens the menu, and the entries are checked while it is open.
    mouse(QEvent::MouseButtonPress, at, Qt::RightButton);
    EXPECT_TRUE(viewer->copySettingsAction()->isEnabled());
    EXPECT_FALSE(viewer->pasteSettingsAction()->isEnabled());
    viewer->contextMenu()->hide();

    // Answers with every bit set in place of a dialog, so that triggering the copy does not wait
    // for a person.
    KsSettingsChooser everything;
    everything.forImage = [](const QString&, const KsImageRef&, const QString&) { return 0xffffffffu; };
    everything.forFile = [](const QString&, const KsMetadata&, const QString&) { return 0xffffffffu; };
    ksSetSettingsChooser(everything);
    viewer->copySettingsAction()->trigger();
    ksSetSettingsChooser(KsSettingsChooser());
    // The menu is opened again so that the paste entry is seen as it is offered after the copy.
    mouse(QEvent::MouseButtonPress, at, Qt::RightButton);
    EXPECT_TRUE(viewer->pasteSettingsAction()->isEnabled());
    viewer->contextMenu()->hide();
    const QList<QAction*> entries = viewer->contextMenu()->actions();
    // QMenu counts separators as actions too, so adding an entry or a separator shifts the
    // positions checked here.
    ASSERT_EQ(9, entries.size());
    EXPECT_EQ(viewer->copySettingsAction(), entries[0]);
    EXPECT_EQ(viewer->zoomActualAction(), entries[3]);
    EXPECT_EQ(viewer->scrollAction(), entries[8]);
}
