#include "EditorFixture.h"

#include "editor/KsDistortionParamControl.h"
#include "editor/KsDistortionTool.h"
#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "params/KsDistortionParam.h"
#include "params/KsFloatParam.h"
#include "processing/stages/KsCropRaster.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsPushButton.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

float lengthOf(const KsPointF& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The distance of p from the chord point at fraction t of the line.
float deviation(const KsDistortionTool::Line& line, int i)
{
    const KsPointF a = line.viewPoints.first();
    const KsPointF b = line.viewPoints.last();
    const float t = float(i) / float(line.viewPoints.size() - 1);
    return lengthOf(line.viewPoints[i] - (a + (b - a) * t));
}

class KsDistortionToolTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(800, 600);
        viewer->show();
        file = jpegFile(QStringLiteral("lines.jpg"), 320, 240);
        image = openImage(file);
        ASSERT_TRUE(image);
        shift = addShiftStage(image);
        ASSERT_TRUE(shift);
        viewer->setImage(image);
        processEvents();
    }
    void TearDown() override
    {
        viewer.reset();
        image = KsImageRef();
        EditorFixture::TearDown();
    }

    // The tool over the shift stage: view points are source points moved
    // by (-10, -20), widget points the view points at zoom 1.
    std::unique_ptr<KsDistortionTool> installedTool()
    {
        auto tool = std::make_unique<KsDistortionTool>();
        tool->setRaster(shift);
        viewer->setTool(tool.get());
        return tool;
    }
    QPoint widgetOf(const KsDistortionTool& tool, int line, int point) const
    {
        const KsPointF w = viewer->viewport()->mapFromImage(tool.lines()[line].viewPoints[point], shift);
        return QPoint(int(std::lround(w.x)), int(std::lround(w.y)));
    }
    void send(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewer->displayWidget(), &event);
    }
    // Hovers, presses, drags and releases the point.
    void drag(KsDistortionTool& tool, int line, int point, const QPoint& by)
    {
        const QPoint from = widgetOf(tool, line, point);
        send(QEvent::MouseMove, from, Qt::NoButton);
        ASSERT_EQ(point, tool.hoveredPoint());
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, from + by, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
    }

    std::unique_ptr<KsRasterViewer> viewer;
    QString file;
    KsImageRef image;
    EditorShiftStage* shift = nullptr;
};

} // namespace

// Every default line lies inside the source: from a third of the height
// down in tenths, wrapping after seven lines; the points span an eighth to
// seven eighths of the width.
TEST_F(KsDistortionToolTest, DefaultLinesStayInsideTheSource)
{
    KsDistortionTool tool;
    tool.setRaster(shift);
    EXPECT_EQ(320, tool.sourceWidth());
    EXPECT_EQ(240, tool.sourceHeight());
    ASSERT_EQ(1, tool.lines().size());
    EXPECT_EQ(0, tool.selectedLine());
    const KsDistortionTool::Line first = tool.lines()[0];
    ASSERT_EQ(7, first.sourcePoints.size());
    for (int k = 0; k < 7; ++k) {
        EXPECT_FLOAT_EQ(40.0f * float(k + 1), first.sourcePoints[k].x);
        EXPECT_FLOAT_EQ(80.0f, first.sourcePoints[k].y);
        EXPECT_FLOAT_EQ(40.0f * float(k + 1) - 10.0f, first.viewPoints[k].x);
        EXPECT_FLOAT_EQ(60.0f, first.viewPoints[k].y);
    }
    for (int i = 1; i < 9; ++i)
        tool.addLine();
    const QList<KsDistortionTool::Line> lines = tool.lines();
    EXPECT_FLOAT_EQ(80.0f + 24.0f * 6.0f, lines[6].sourcePoints[0].y);
    EXPECT_FLOAT_EQ(80.0f, lines[7].sourcePoints[0].y);
    EXPECT_FLOAT_EQ(104.0f, lines[8].sourcePoints[0].y);
    for (const KsDistortionTool::Line& line : lines)
        EXPECT_LT(line.sourcePoints[0].y, 240.0f);

    // Deleting removes the selected line, else the last.
    EXPECT_EQ(8, tool.selectedLine());
    tool.deleteLine();
    EXPECT_EQ(8, tool.lines().size());
    EXPECT_EQ(-1, tool.selectedLine());
    tool.deleteLine();
    EXPECT_EQ(7, tool.lines().size());
}

// The middle point leaves the chord by at most 15 % of its length, the
// points next to the ends by sqrt(1/3) of that; nothing moves without a
// hovered point, and only the release emits changed().
TEST_F(KsDistortionToolTest, InteriorPointsStayNearTheChord)
{
    auto tool = installedTool();
    QSignalSpy changed(tool.get(), &KsDistortionTool::changed);
    const float chord = 240.0f;
    drag(*tool, 0, 3, QPoint(0, 200));
    EXPECT_NEAR(0.15f * chord, deviation(tool->lines()[0], 3), 0.01f);
    EXPECT_EQ(1, changed.count());
    drag(*tool, 0, 1, QPoint(0, -200));
    EXPECT_NEAR(std::sqrt(1.0f / 3.0f) * 0.15f * chord, deviation(tool->lines()[0], 1), 0.01f);
    // A move along the chord is projected away: the point keeps its x.
    EXPECT_NEAR(70.0f, tool->lines()[0].viewPoints[1].x, 0.01f);
    // Source points follow the view points through the stage.
    EXPECT_NEAR(tool->lines()[0].viewPoints[1].y + 20.0f, tool->lines()[0].sourcePoints[1].y, 0.01f);

    // Far from every point: no hover, and a drag there changes nothing.
    const QList<KsDistortionTool::Line> before = tool->lines();
    const QPoint away = widgetOf(*tool, 0, 3) + QPoint(0, 250);
    send(QEvent::MouseMove, away, Qt::NoButton);
    EXPECT_EQ(-1, tool->hoveredPoint());
    send(QEvent::MouseButtonPress, away, Qt::LeftButton);
    EXPECT_EQ(-1, tool->selectedLine());
    send(QEvent::MouseMove, away + QPoint(30, 30), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, away + QPoint(30, 30), Qt::NoButton);
    EXPECT_EQ(before[0].viewPoints, tool->lines()[0].viewPoints);
    viewer->setTool(nullptr);
}

// An endpoint keeps the shortest chord (here a quarter of the smaller
// side, 60); a drag of more than about 31.6 pixels straightens the line,
// a shorter one moves only the endpoint; dropped exactly onto the other
// endpoint it stays where it was.
TEST_F(KsDistortionToolTest, EndpointsKeepTheShortestChordAndStraighten)
{
    auto tool = installedTool();
    drag(*tool, 0, 3, QPoint(0, 30));
    const QList<KsPointF> bent = tool->lines()[0].viewPoints;

    drag(*tool, 0, 6, QPoint(10, 20)); // 22.4 pixels: no straightening
    QList<KsPointF> points = tool->lines()[0].viewPoints;
    EXPECT_EQ(bent[3], points[3]);
    EXPECT_NEAR(bent[6].x + 10.0f, points[6].x, 0.01f);

    drag(*tool, 0, 6, QPoint(0, 40)); // beyond 31.6: every interior point on the chord
    points = tool->lines()[0].viewPoints;
    for (int j = 1; j <= 5; ++j) {
        const KsPointF even = points[0] + (points[6] - points[0]) * (float(j) / 6.0f);
        EXPECT_NEAR(even.x, points[j].x, 0.01f) << j;
        EXPECT_NEAR(even.y, points[j].y, 0.01f) << j;
    }

    // Towards the other endpoint: pushed back to a chord of 60.
    const QPoint other = widgetOf(*tool, 0, 0);
    drag(*tool, 0, 6, other + QPoint(20, 0) - widgetOf(*tool, 0, 6));
    points = tool->lines()[0].viewPoints;
    EXPECT_NEAR(60.0f, lengthOf(points[6] - points[0]), 0.05f);

    const KsPointF kept = points[6];
    drag(*tool, 0, 6, other - widgetOf(*tool, 0, 6));
    points = tool->lines()[0].viewPoints;
    EXPECT_EQ(kept, points[6]);
    EXPECT_GT(lengthOf(points[6] - points[0]), 0.0f);
    viewer->setTool(nullptr);
}

// A double-click away from the points leaves one default line, selected;
// on a point it does nothing.
TEST_F(KsDistortionToolTest, DoubleClickAwayLeavesOneDefaultLine)
{
    auto tool = installedTool();
    tool->addLine();
    tool->addLine();
    send(QEvent::MouseMove, widgetOf(*tool, 0, 2), Qt::NoButton);
    tool->mouseDoubleClick(widgetOf(*tool, 0, 2));
    EXPECT_EQ(3, tool->lines().size());
    send(QEvent::MouseMove, QPoint(5, 5), Qt::NoButton);
    ASSERT_EQ(-1, tool->hoveredPoint());
    tool->mouseDoubleClick(QPoint(5, 5));
    ASSERT_EQ(1, tool->lines().size());
    EXPECT_EQ(0, tool->selectedLine());
    EXPECT_FLOAT_EQ(80.0f, tool->lines()[0].sourcePoints[0].y);
    viewer->setTool(nullptr);
}

// --- The distortion row over the geometry stage -------------------------------------

class KsDistortionParamControlTest : public KsDistortionToolTest
{
protected:
    KsCropRaster* geometryStage(const KsImageRef& of)
    {
        KsWriteLocker locker(of->lock());
        of->activeLayer()->activateRaster(QStringLiteral("KsCropRaster"), 1, nullptr, locker);
        return static_cast<KsCropRaster*>(of->activeLayer()->findRaster(QStringLiteral("KsCropRaster")));
    }
};

TEST_F(KsDistortionParamControlTest, ButtonsFollowTheShowBoxAndTheLineCount)
{
    KsCropRaster* stage = geometryStage(image);
    ASSERT_TRUE(stage);
    KsDistortionParam* param = stage->distortionParam();
    KsDistortionParamControl control(param);
    control.attach(stage, viewer.get());
    QSignalSpy activated(&control, &KsDistortionParamControl::toolActivated);
    QSignalSpy paramSignals(param, &KsParamSpec::paramChanged);
    for (QWidget* button : {(QWidget*)control.alignButton(), (QWidget*)control.addButton(),
                            (QWidget*)control.deleteButton(), (QWidget*)control.resetButton()})
        EXPECT_FALSE(button->isEnabled());

    // Shown: a parameter without lines gets one default line, silently.
    control.showBox()->click();
    EXPECT_EQ(1, activated.count());
    EXPECT_EQ(control.tool(), viewer->activeTool());
    EXPECT_TRUE(control.alignButton()->isEnabled());
    EXPECT_TRUE(control.addButton()->isEnabled());
    EXPECT_FALSE(control.deleteButton()->isEnabled());
    ASSERT_EQ(1, param->lines().size());
    EXPECT_EQ(7, param->lines()[0].size());
    processEvents();
    EXPECT_EQ(0, paramSignals.count());

    // Two lines: delete removes the selected one, else the last.
    control.addButton()->click();
    EXPECT_EQ(2, param->lines().size());
    EXPECT_TRUE(control.deleteButton()->isEnabled());
    control.deleteButton()->click();
    EXPECT_EQ(1, param->lines().size());
    EXPECT_FALSE(control.deleteButton()->isEnabled());
    control.deleteButton()->click();
    EXPECT_EQ(1, control.tool()->lines().size());

    // The reset button shows and works only while the pointer is over the
    // row.
    EXPECT_TRUE(control.resetButton()->imagePath().isEmpty());
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(&control, &enter);
    EXPECT_TRUE(control.resetButton()->isEnabled());
    EXPECT_TRUE(control.resetButton()->imagePath().endsWith(QStringLiteral("reset.png")));
    control.addButton()->click();
    control.resetButton()->click();
    EXPECT_EQ(1, param->lines().size());
    QCoreApplication::sendEvent(&control, &leave);
    EXPECT_FALSE(control.resetButton()->isEnabled());
    EXPECT_TRUE(control.resetButton()->imagePath().isEmpty());

    // Unchecked: the tool leaves, the buttons are disabled.
    QSignalSpy deactivated(&control, &KsDistortionParamControl::toolDeactivated);
    control.showBox()->click();
    EXPECT_EQ(1, deactivated.count());
    EXPECT_EQ(nullptr, viewer->activeTool());
    EXPECT_FALSE(control.alignButton()->isEnabled());
    EXPECT_FALSE(control.addButton()->isEnabled());
    EXPECT_FALSE(control.deleteButton()->isEnabled());
}

// A drag stores the lines in the parameter without a change signal and in
// the stage's settings, so they survive saving and reopening; "Auto align"
// signals with the row as caller.
TEST_F(KsDistortionParamControlTest, DraggedLinesAreStoredSilentlyAndSurviveSaving)
{
    KsCropRaster* stage = geometryStage(image);
    ASSERT_TRUE(stage);
    KsDistortionParam* param = stage->distortionParam();
    auto control = std::make_unique<KsDistortionParamControl>(param);
    control->attach(stage, viewer.get());
    control->showBox()->click();
    processEvents();
    QSignalSpy paramSignals(param, &KsParamSpec::paramChanged);
    const uint64_t generation = stage->generation();

    KsDistortionTool* tool = control->tool();
    const KsPointF before = tool->lines()[0].sourcePoints[3];
    const QPoint from = widgetOf(*tool, 0, 3);
    send(QEvent::MouseMove, from, Qt::NoButton);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(0, 15), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPoint(0, 15), Qt::NoButton);
    processEvents();
    ASSERT_EQ(1, param->lines().size());
    const QList<KsPointF> dragged = param->lines()[0];
    EXPECT_GT(dragged[3].y, before.y + 10.0f);
    EXPECT_EQ(0, paramSignals.count());
    EXPECT_EQ(generation, stage->generation());

    // After a change of the correction the view points move, the source
    // points stay.
    const QList<KsPointF> viewBefore = tool->lines()[0].viewPoints;
    stage->distortion1Param()->setValue(-30.0f, nullptr);
    processEvents(50);
    emit param->transformChanged();
    processEvents();
    EXPECT_EQ(dragged, tool->lines()[0].sourcePoints);
    EXPECT_NE(viewBefore, tool->lines()[0].viewPoints);

    control->alignButton()->click();
    processEvents();
    ASSERT_GE(paramSignals.count(), 1);
    EXPECT_EQ(control.get(), paramSignals.at(0).at(1).value<void*>());
    control->showBox()->click();
    control.reset();

    // Saved, closed and opened again: the lines are back.
    image->saveSettingsToFile();
    viewer->setImage(KsImageRef());
    image = KsImageRef();
    closeAllImages();
    image = openImage(file);
    ASSERT_TRUE(image);
    KsCropRaster* reopened = geometryStage(image);
    ASSERT_TRUE(reopened);
    processEvents();
    ASSERT_EQ(1, reopened->distortionParam()->lines().size());
    EXPECT_EQ(dragged, reopened->distortionParam()->lines()[0]);
}
