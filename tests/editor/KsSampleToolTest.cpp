/*
 * Exercises the colour sampling tool and the parameter rows that use it. The tool turns pointer
 * positions into averaged pixels of its sample raster, refuses those over the clip limit, collects
 * the rest during a drag and reports the last sample and the median through sampleFinished(). A
 * colour row installs its tool in the viewer, takes the median from that signal and writes the
 * parameter, naming itself as the caller. The row tests emit sampleFinished() themselves instead
 * of dragging, so they do not depend on the picture. A tool needs a sample raster, and a viewer
 * showing it, before it can measure.
 */
#include "EditorFixture.h"

#include "core/KsReadLocker.h"
#include "editor/KsColorListParamControl.h"
#include "editor/KsColorMapParamControl.h"
#include "editor/KsColorParamControl.h"
#include "editor/KsRasterViewer.h"
#include "editor/KsSampleTool.h"
#include "image/viewport/KsViewport.h"
#include "params/KsColorListParam.h"
#include "params/KsColorMapParam.h"
#include "params/KsColorParam.h"
#include "processing/profiles/KsColorMap.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsRectContents.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsDialog.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSlider.h"

#include <QAction>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

namespace {

// Shows a 320 x 240 JPEG in an 800 x 600 viewer. The raster in source is a plain pointer obtained
// from the image, so image has to stay held for as long as source is used.
class KsSampleToolTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(800, 600);
        viewer->show();
        image = openImage(jpegFile(QStringLiteral("sample.jpg"), 320, 240));
        ASSERT_TRUE(image);
        viewer->setImage(image);
        source = baseRaster(image);
        processEvents();
    }
    void TearDown() override
    {
        // The viewer goes first because it still refers to the image; the test's own reference
        // follows, and the base fixture cleans up last.
        viewer.reset();
        image = KsImageRef();
        EditorFixture::TearDown();
    }

    // The widget point whose pixel centre lies over the source pixel.
    QPoint widgetOf(int x, int y) const
    {
        const KsPoint w = viewer->viewport()->mapFromImage(KsPoint(x, y), source);
        return QPoint(w.x, w.y);
    }
    // Reads one source pixel without the tool, as the reference for its averages.
    KsPixel pixel(int x, int y) const
    {
        KsRectContents contents;
        // The right and bottom edges are exclusive, so this is a single pixel, found at (0, 0) of
        // the result.
        contents.rect = KsRect(x, y, x + 1, y + 1);
        KsCalcStatus status;
        // The read lock is taken before the raster is asked, and is handed on to the calculation.
        KsReadLocker locker(image->lock());
        return *source->calcChunky(contents, status, locker)->pixelAt(0, 0);
    }
    void send(QEvent::Type type, const QPoint& at)
    {
        // Follows Qt's rules for mouse events: a move has no causing button but reports the left
        // one as held, and a release names the left button while none is held any more.
        QMouseEvent event(type, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer->displayWidget(), &event);
    }

    std::unique_ptr<KsRasterViewer> viewer;
    KsImageRef image;
    KsRaster* source = nullptr;
};

// Compares the three colours and leaves the fourth component out; the tolerance covers the
// rounding of a sum of 25 terms.
void expectPixelNear(const KsPixel& expected, const KsPixel& actual)
{
    EXPECT_NEAR(expected.r, actual.r, 1e-3f);
    EXPECT_NEAR(expected.g, actual.g, 1e-3f);
    EXPECT_NEAR(expected.b, actual.b, 1e-3f);
}

} // namespace

// A sample is the mean of the 5 x 5 pixels around the pointer; at the
// first column the two columns left of it repeat it, so it weighs 3/5.
TEST_F(KsSampleToolTest, ASampleIsTheMeanOfTwentyFivePixels)
{
    KsSampleTool tool;
    EXPECT_EQ(0.0f, tool.sampleAt(QPoint(1, 1)).r); // no viewer yet
    tool.setSampleRaster(source);
    viewer->setTool(&tool);
    struct Case {
        int x, y;
    };
    for (const Case c : {Case{100, 60}, Case{0, 60}}) {
        KsPixel mean(0, 0, 0, 0);
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                // Only the column needs the lower clamp: row 60 reads rows 58 to 62, well inside
                // the picture. For column 0 the columns read are 0, 0, 0, 1 and 2.
                const KsPixel p = pixel(std::max(c.x + dx, 0), c.y + dy);
                mean.r += p.r / 25.0f;
                mean.g += p.g / 25.0f;
                mean.b += p.b / 25.0f;
            }
        }
        SCOPED_TRACE(c.x);
        expectPixelNear(mean, tool.sampleAt(widgetOf(c.x, c.y)));
    }
    viewer->setTool(nullptr);
}

TEST(KsSampleToolRules, RefusalAndMedian)
{
    // This test has no fixture, so it asks for the application itself before it creates a tool.
    editorTestApp();
    KsSampleTool tool;
    QSignalSpy cursor(&tool, &KsEditorTool::cursorChanged);
    // The largest component decides. One component that equals the limit of 200 is enough to
    // refuse a pixel, while three of 199.9 pass although their sum is far higher.
    const KsPixel hot(200, 10, 10, 256), warm(199.9f, 199.9f, 199.9f, 256);
    EXPECT_FALSE(tool.checkClipped(hot)); // -1: no limit
    // Zero also means no limit, since even 1e9 is accepted.
    tool.setClipLimit(0.0f);
    EXPECT_FALSE(tool.checkClipped(KsPixel(1e9f, 0, 0, 256)));
    tool.setClipLimit(200.0f);
    EXPECT_TRUE(tool.checkClipped(hot));
    EXPECT_EQ(Qt::ForbiddenCursor, tool.cursor().shape());
    EXPECT_TRUE(tool.checkClipped(hot));
    // The second refusal in a row leaves the cursor as it is and emits nothing; the signal comes
    // again when an accepted pixel takes the forbidden cursor away.
    EXPECT_EQ(1, cursor.count());
    EXPECT_FALSE(tool.checkClipped(warm));
    EXPECT_EQ(2, cursor.count());
    EXPECT_FALSE(tool.clipCursorShown());

    auto reds = [](std::initializer_list<float> values) {
        // Green is twice red, which shows that the components are handled separately. For an even
        // count the lower of the two middle values is taken: 10, 20, 30, 40 gives 20 and not 25.
        QList<KsPixel> samples;
        for (float v : values)
            samples << KsPixel(v, 2 * v, 0, 256);
        return KsSampleTool::medianOf(samples);
    };
    EXPECT_FLOAT_EQ(20.0f, reds({10, 30, 20}).r);
    EXPECT_FLOAT_EQ(20.0f, reds({10, 20, 30, 40}).r);
    EXPECT_FLOAT_EQ(40.0f, reds({10, 20, 30, 40}).g);
}

// Two accepted samples give the smaller one per component; a refused
// release emits nothing, and the next drag, even one that begins with a
// refused press, starts from an empty list.
TEST_F(KsSampleToolTest, DragsReportTheMedianOfTheirOwnSamples)
{
    KsSampleTool tool;
    tool.setSampleRaster(source);
    viewer->setTool(&tool);
    QSignalSpy started(&tool, &KsSampleTool::sampleStarted);
    QSignalSpy finished(&tool, &KsSampleTool::sampleFinished);
    const QPoint dark = widgetOf(20, 20), light = widgetOf(300, 200);
    // Measured before the drag, as the values the signals must report.
    const KsPixel a = tool.sampleAt(dark), b = tool.sampleAt(light);
    send(QEvent::MouseButtonPress, dark);
    send(QEvent::MouseButtonRelease, light);
    ASSERT_EQ(1, started.count());
    ASSERT_EQ(1, finished.count());
    // The first argument is the sample at the release, the second the median of the whole drag.
    expectPixelNear(b, finished.at(0).at(0).value<KsPixel>());
    expectPixelNear(KsPixel(std::min(a.r, b.r), std::min(a.g, b.g), std::min(a.b, b.b), 256),
                    finished.at(0).at(1).value<KsPixel>());

    // The light corner is refused from here on.
    const float limit = (std::max({a.r, a.g, a.b}) + std::max({b.r, b.g, b.b})) / 2.0f;
    ASSERT_LT(std::max({a.r, a.g, a.b}), limit);
    tool.setClipLimit(limit);
    send(QEvent::MouseButtonPress, dark);
    send(QEvent::MouseMove, dark);
    send(QEvent::MouseButtonRelease, light);
    EXPECT_EQ(1, finished.count());
    // The press and the move were accepted at the dark corner; the refused release adds nothing
    // and does not clear them.
    EXPECT_EQ(2, tool.samples().size());

    const QPoint middle = widgetOf(150, 20);
    const KsPixel m = tool.sampleAt(middle);
    send(QEvent::MouseButtonPress, light);
    // The list is emptied at the press even though the press itself is refused.
    EXPECT_TRUE(tool.samples().isEmpty());
    send(QEvent::MouseMove, middle);
    send(QEvent::MouseButtonRelease, middle);
    ASSERT_EQ(2, finished.count());
    // The move and the release read the same point, so the median equals that one sample. Anything
    // left from the earlier drag could pull it down.
    expectPixelNear(m, finished.at(1).at(1).value<KsPixel>());
    viewer->setTool(nullptr);
}

// --- The colour rows ---------------------------------------------------------------

TEST_F(KsSampleToolTest, ColourButtonInstallsTheToolAndTakesTheMedian)
{
    KsColorParam param;
    param.setLabel(QStringLiteral("Sample"));
    // Given to the tool as its clip limit when the row is activated.
    param.setSampleLimit(150.0f);
    KsColorParamControl control(&param);
    control.setSampleContext(source, viewer.get());
    EXPECT_EQ(QStringLiteral("button_param"), control.objectName());
    EXPECT_TRUE(control.button()->isCheckable());
    QSignalSpy activated(&control, &KsColorParamControl::toolActivated);
    QSignalSpy deactivated(&control, &KsColorParamControl::toolDeactivated);

    // Activation asked for by the parameter has the same effect as the button: it is checked, and
    // the tool gets its raster and is installed.
    emit param.activateRequested();
    EXPECT_FLOAT_EQ(150.0f, control.tool()->clipLimit());
    EXPECT_TRUE(control.button()->isChecked());
    EXPECT_EQ(control.tool(), viewer->activeTool());
    EXPECT_EQ(source, control.tool()->sampleRaster());
    EXPECT_EQ(1, activated.count());

    QSignalSpy changed(&param, &KsParamSpec::paramChanged);
    emit control.tool()->sampleFinished(KsPixel(1, 2, 3, 256), KsPixel(4, 5, 6, 256));
    ASSERT_EQ(1, changed.count());
    // The second argument of the signal is the caller, by which a row can recognise its own
    // writes.
    EXPECT_EQ(&control, changed.at(0).at(1).value<void*>());
    EXPECT_FLOAT_EQ(5.0f, param.value().g);

    // Another tool replaces it: the button unchecks without a signal, and
    // unchecking later leaves the other tool in place.
    KsSampleTool other;
    viewer->setTool(&other);
    EXPECT_FALSE(control.button()->isChecked());
    // setChecked() emits no clicked(), so the tool is not installed again; the click after it then
    // unchecks the button while the other tool is active.
    control.button()->setChecked(true);
    control.button()->click();
    EXPECT_EQ(&other, viewer->activeTool());
    EXPECT_EQ(0, deactivated.count());
    EXPECT_EQ(nullptr, control.tool()->sampleRaster());
    viewer->setTool(nullptr);
}

TEST_F(KsSampleToolTest, ColourListAddsRemovesAndRestores)
{
    KsColorListParam param;
    param.setArrayName(QStringLiteral("TestColors"));
    param.addColor(KsPixel(100, 100, 100, 256), QStringLiteral("Neutrals"));
    // With the colour added above this makes three entries, so two of them are defaults.
    param.addDefaultColors();
    KsColorListParamControl control(&param);
    control.setSampleContext(source, viewer.get());
    ASSERT_EQ(3, control.count());
    // The first entry is selected, and that one cannot be removed.
    EXPECT_FALSE(control.removeAction()->isEnabled());

    // "Add color..": the tool for one measurement, then the name prompt.
    QStringList prompts;
    // Captured by reference, so the test can change the reply between prompts. A null string means
    // Cancel.
    QString answer = QStringLiteral("Skin");
    ModalAnswerScope answers([&](QDialog* dialog) {
        // Message boxes come through the same handler as the name prompt and have to be sorted out
        // first, as they have no name to fill in.
        if (auto* box = qobject_cast<KsMessageBox*>(dialog)) {
            boxes << box->message();
            return int(QDialog::Rejected);
        }
        auto* edit = dialog->findChild<QLineEdit*>();
        prompts << (edit ? edit->text() : QString());
        if (answer.isNull())
            return int(KsDialog::Cancel);
        if (edit)
            edit->setText(answer);
        return int(KsDialog::Yes);
    });
    QSignalSpy activated(&control, &KsColorListParamControl::toolActivated);
    QSignalSpy deactivated(&control, &KsColorListParamControl::toolDeactivated);
    QMetaObject::invokeMethod(&control, "onAddButtonClicked");
    EXPECT_EQ(control.tool(), viewer->activeTool());
    EXPECT_EQ(1, activated.count());
    // Changed after the tool has started, which is in time because the prompt opens when the
    // measurement arrives.
    answer = QString();
    emit control.tool()->sampleFinished(KsPixel(1, 2, 3, 256), KsPixel(50, 40, 30, 256));
    EXPECT_EQ(QStringList{QStringLiteral("Color 3")}, prompts);
    // One measurement ends the tool, whether the name is then accepted or not.
    EXPECT_EQ(nullptr, viewer->activeTool());
    EXPECT_EQ(1, deactivated.count());
    EXPECT_EQ(3, param.count()); // cancelled: nothing added

    QMetaObject::invokeMethod(&control, "onAddButtonClicked");
    answer = QStringLiteral("Skin");
    emit control.tool()->sampleFinished(KsPixel(1, 2, 3, 256), KsPixel(50, 40, 30, 256));
    ASSERT_EQ(4, param.count());
    EXPECT_EQ(QStringLiteral("Skin"), param.name(3));
    // The new colour goes to the end and becomes the selection, in the parameter and in the row.
    EXPECT_EQ(3, param.currentIndex());
    EXPECT_EQ(3, control.currentIndex());
    EXPECT_TRUE(control.removeAction()->isEnabled());

    // A change by another caller moves the selection without valueChanged.
    QSignalSpy values(&control, &KsComboControl::valueChanged);
    param.setCurrentIndex(1, nullptr);
    // The row follows a change from outside once events have run.
    processEvents();
    EXPECT_EQ(1, control.currentIndex());
    EXPECT_EQ(0, values.count());

    // Removes the entry at index 1, so "Skin" stays and three are left.
    control.removeAction()->trigger();
    EXPECT_EQ(3, param.count());
    param.setCurrentIndex(0, nullptr);
    processEvents();
    EXPECT_FALSE(control.removeAction()->isEnabled());
    // Calls the slot directly and so gets past the disabled action: the slot checks for itself,
    // shows a message and removes nothing.
    QMetaObject::invokeMethod(&control, "onRemoveButtonClicked");
    EXPECT_EQ(3, param.count());
    ASSERT_EQ(1, boxes.size());
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("The Neutrals sample can't be removed"))) << boxes[0].toStdString();

    QMetaObject::invokeMethod(&control, "clearColors");
    EXPECT_EQ(0, param.count());
    EXPECT_FALSE(control.removeAction()->isEnabled());
    QMetaObject::invokeMethod(&control, "restoreDefaultColors");
    // Clearing took the "Neutrals" entry too, and restoring brings back the two defaults alone, so
    // "Warm white" is now first.
    ASSERT_EQ(2, param.count());
    EXPECT_EQ(QStringLiteral("Warm white"), control.comboBox()->itemText(0));
}

// The colour-map row writes the edited map with itself as caller and
// follows changes made by others without writing back.
TEST_F(KsSampleToolTest, ColourMapRowWritesTheEditedMap)
{
    KsColorMapParam param;
    KsColorMap map;
    map.setDefaultColors();
    // Set before the control is built, so the row starts with these patches, and before the spy,
    // so this write is not counted.
    param.setValue(map, nullptr);
    KsColorMapParamControl control(&param);
    ASSERT_EQ(map.count(), control.patchCount());
    QSignalSpy changed(&param, &KsParamSpec::paramChanged);
    control.slider(KsColorMapControl::Lightness)->setValue(900);
    ASSERT_EQ(1, changed.count());
    EXPECT_EQ(&control, changed.at(0).at(1).value<void*>());
    // Equal ids show that the parameter now holds the map as the row edited it.
    EXPECT_EQ(control.colorMap().id(), param.value()->id());

    KsColorMap other;
    other.setDefaultColors();
    other.record(2).setLightness(7.0f);
    param.setValue(other, nullptr);
    processEvents();
    EXPECT_EQ(other.id(), control.colorMap().id());
    // One signal from the slider and one from the outside change. A row that wrote the new map
    // back would make it three.
    EXPECT_EQ(2, changed.count());
}
