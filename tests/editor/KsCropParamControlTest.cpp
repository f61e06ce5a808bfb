/*
 * Tests the crop row of the editor together with a real image, crop stage, crop tool and viewer.
 * Two coordinate systems meet here: the tool works on the 600 x 500 canvas, while the parameter
 * and the text fields count from the original's corner at (100, 100). Edits in the row go to the
 * tool at once and reach the parameter when the tool leaves the viewer. A change made to the
 * parameter itself comes back to the tool through the event queue.
 */
#include "EditorFixture.h"

#include "editor/KsCropParamControl.h"
#include "editor/KsCropTool.h"
#include "editor/KsRasterViewer.h"
#include "image/viewport/KsViewport.h"
#include "params/KsCropParam.h"
#include "processing/stages/KsCropRaster.h"
#include "widgets/KsButtonControl.h"
#include "widgets/KsCheckboxControl.h"
#include "widgets/KsComboBox.h"
#include "widgets/KsComboControl.h"
#include "widgets/KsLineEditControl.h"

#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

// A 400 x 300 image with the crop stage switched on and in its editing
// form: a canvas of 600 x 500 with the original at (100, 100). The
// control edits the stage's crop parameter with its tool in a viewer.
class CropParamControlTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        viewer = std::make_unique<KsRasterViewer>();
        viewer->displayWidget()->setFixedSize(700, 600);
        viewer->show();
        image = openImage(jpegFile(QStringLiteral("control.jpg"), 400, 300));
        ASSERT_TRUE(image);
        viewer->setImage(image);
        {
            // The inner scope gives the write lock back before events are processed and before the
            // read lock for attach() is taken.
            KsWriteLocker locker(image->lock());
            image->activateStage(QStringLiteral("KsCropRaster"), 2, locker);
            crop = image->activeLayer()->findRaster(QStringLiteral("KsCropRaster"));
            ASSERT_NE(crop, nullptr);
            image->setActiveRaster(image->activeLayer()->topRaster(), locker);
            crop->beginEditing(2, locker);
        }
        // A null result stays null through the cast, so the assertion below still catches a
        // missing parameter; the cast does not check the type.
        param = static_cast<KsCropParam*>(crop->paramSet(2)->findParam(QStringLiteral("Crop")));
        ASSERT_NE(param, nullptr);
        processEvents();
        control = std::make_unique<KsCropParamControl>(param);
        control->show();
        {
            KsReadLocker locker(image->lock());
            control->attach(crop, viewer.get(), locker);
        }
        // This request makes the control put its tool into the viewer; the tests rely on that tool
        // being the active one.
        emit param->activateRequested();
        ASSERT_EQ(viewer->activeTool(), control->tool());
    }
    void TearDown() override
    {
        // The control was given the stage and the viewer, so it goes before either of them.
        control.reset();
        // GoogleTest runs TearDown() even after a fatal failure in SetUp(), so the image or the
        // stage may be missing here.
        if (image && crop) {
            KsWriteLocker locker(image->lock());
            crop->endEditing(true, locker);
        }
        viewer.reset();
        image = KsImageRef();
        EditorFixture::TearDown();
    }

    KsCropTool* tool() const { return control->tool(); }
    void chooseMode(const QString& caption)
    {
        const int index = control->modeRow()->comboBox()->findText(caption);
        // A fatal failure leaves only this helper: the calling test goes on with the old mode.
        ASSERT_GE(index, 0) << caption.toStdString();
        control->modeRow()->setCurrentIndex(index);
    }
    // Types the number into the row's field and presses Return.
    static void type(KsLineEditControl* row, const QString& number)
    {
        // Without this the typed digits would be added to the number already in the field.
        row->lineEdit()->clear();
        QTest::keyClicks(row->lineEdit(), number);
        QTest::keyClick(row->lineEdit(), Qt::Key_Return);
    }
    // The order is left, top, width, height, aspect width, aspect height. The first two count from
    // the original's corner, so a rectangle that starts left of the original shows a negative
    // left.
    QStringList fields() const
    {
        return {control->cropLeftRow()->text(), control->cropTopRow()->text(), control->cropWidthRow()->text(),
                control->cropHeightRow()->text(), control->aspectWidthRow()->text(),
                control->aspectHeightRow()->text()};
    }

    std::unique_ptr<KsRasterViewer> viewer;
    std::unique_ptr<KsCropParamControl> control;
    KsImageRef image;
    // Found through the image's active layer and not owned here; the fixture holds the image for
    // as long as it uses this pointer.
    KsRaster* crop = nullptr;
    KsCropParam* param = nullptr;
};

} // namespace

TEST_F(CropParamControlTest, OpensOnTheParameterWithOriginalOffset)
{
    EXPECT_EQ(control->objectName(), QStringLiteral("crop_param_ctrl"));
    EXPECT_TRUE(control->toolButtonRow()->isHidden()) << "the stage shows no tool button";
    EXPECT_EQ(control->modeRow()->count(), 11);
    EXPECT_EQ(control->originalOffset(), KsPoint(100, 100));
    EXPECT_EQ(control->fullRect(), KsRect(0, 0, 600, 500));
    EXPECT_EQ(control->originalRect(), KsRect(100, 100, 500, 400));
    EXPECT_EQ(param->cropRect(), KsRect(0, 0, 400, 300));
    // The same rectangle as the parameter's (0, 0, 400, 300), moved by the offset of 100 both
    // ways.
    EXPECT_EQ(tool()->cropRect(), KsRect(100, 100, 500, 400));
    EXPECT_EQ(tool()->limitRect(), KsRect(0, 0, 600, 500)) << "the limit box is off";
    EXPECT_EQ(control->modeRow()->currentIndex(), 0);
    EXPECT_EQ(control->orientationRow()->currentIndex(), 1) << "wider than high";
    EXPECT_EQ(fields(), (QStringList{"0", "0", "400", "300", "", ""}));
    EXPECT_FALSE(control->orientationRow()->isEnabled());
    EXPECT_FALSE(control->aspectWidthRow()->isEnabled());
    EXPECT_TRUE(control->cropWidthRow()->isEnabled());

    // The box limits the tool to the original image.
    control->limitRow()->setChecked(true);
    EXPECT_EQ(tool()->limitRect(), KsRect(100, 100, 500, 400));
}

TEST_F(CropParamControlTest, PresetsOrientationAndFixedSize)
{
    // "2x3" with Horizontal: 3 : 2, fitted about the old centre line.
    chooseMode(QStringLiteral("2x3 (4x6, 6x9)"));
    EXPECT_EQ(tool()->mode(), KsCropTool::FixedRatio);
    EXPECT_EQ(tool()->aspectWidth(), 3);
    EXPECT_EQ(tool()->aspectHeight(), 2);
    // The height of 300 is kept and the width becomes 300 * 3 / 2 = 450, half of it on each side
    // of x = 300. That reaches past the original, which is allowed while the limit box is off; the
    // left field therefore reads 75 - 100 = -25.
    EXPECT_EQ(tool()->cropRect(), KsRect(75, 100, 525, 400));
    EXPECT_EQ(fields(), (QStringList{"-25", "0", "450", "300", "3", "2"}));
    EXPECT_TRUE(control->orientationRow()->isEnabled());
    EXPECT_TRUE(control->aspectWidthRow()->isEnabled());
    EXPECT_FALSE(control->cropWidthRow()->isEnabled());

    // Vertical turns the rectangle about its centre (300, 250).
    control->orientationRow()->setCurrentIndex(0);
    EXPECT_EQ(tool()->aspectWidth(), 2);
    EXPECT_EQ(tool()->aspectHeight(), 3);
    // 450 x 300 becomes 300 x 450: 300 - 150 = 150 on the left and 250 - 225 = 25 at the top.
    EXPECT_EQ(tool()->cropRect(), KsRect(150, 25, 450, 475));
    // On 2 : 3 Vertical does nothing.
    control->orientationChanged(control->orientationRow(), 0);
    // The row already stands at index 0, so the slot is called directly instead of through a
    // change of index.
    EXPECT_EQ(tool()->cropRect(), KsRect(150, 25, 450, 475));
    // The preset again, now Vertical: 2 : 3 as written.
    chooseMode(QStringLiteral("4x5 (8x10, 16x20)"));
    // The 4x5 preset in between makes this a real change of index, so the preset is applied
    // afresh.
    chooseMode(QStringLiteral("2x3 (4x6, 6x9)"));
    EXPECT_EQ(tool()->aspectWidth(), 2);
    EXPECT_EQ(tool()->aspectHeight(), 3);

    // Fixed size: the last size (the original's 400 x 300), turned to the
    // vertical orientation.
    chooseMode(QStringLiteral("Fixed size"));
    EXPECT_EQ(tool()->mode(), KsCropTool::FixedSize);
    EXPECT_EQ(tool()->aspectWidth(), 300);
    EXPECT_EQ(tool()->aspectHeight(), 400);
    EXPECT_EQ(tool()->cropRect().width(), 300);
    EXPECT_EQ(tool()->cropRect().height(), 400);

    // Unconstrained keeps the rectangle, and the orientation does nothing.
    const KsRect kept = tool()->cropRect();
    chooseMode(QStringLiteral("Unconstrained"));
    EXPECT_EQ(tool()->cropRect(), kept);
    control->orientationChanged(control->orientationRow(), 1);
    EXPECT_EQ(tool()->cropRect(), kept);
    EXPECT_FALSE(control->orientationRow()->isEnabled());
}

TEST_F(CropParamControlTest, FieldsDriveTheToolAndTheParameterWaitsForTheEnd)
{
    // A left beyond the image puts the rectangle against the right side.
    type(control->cropLeftRow(), QStringLiteral("9999"));
    // The width of 400 is kept and the canvas ends at 600, so the left stops at 200, which the
    // field shows as 200 - 100 = 100.
    EXPECT_EQ(tool()->cropRect(), KsRect(200, 100, 600, 400));
    EXPECT_EQ(control->cropLeftRow()->text(), QStringLiteral("100"));
    type(control->cropTopRow(), QStringLiteral("20"));
    // The typed 20 is 120 on the canvas; the height of 300 stays, so the bottom moves to 420.
    EXPECT_EQ(tool()->cropRect(), KsRect(200, 120, 600, 420));
    type(control->cropWidthRow(), QStringLiteral("250"));
    // A new width keeps the left edge and moves the right one: 200 + 250 = 450.
    EXPECT_EQ(tool()->cropRect(), KsRect(200, 120, 450, 420));
    EXPECT_EQ(control->orientationRow()->currentIndex(), 0) << "narrower than high";
    // The validator refuses 0; a number below the minimum reaching the
    // slot is raised to it.
    type(control->cropHeightRow(), QStringLiteral("0"));
    EXPECT_EQ(tool()->cropRect().height(), 300);
    // setText() on a line edit bypasses its validator, which is how a 0 can get as far as the
    // slot.
    control->cropHeightRow()->setText(QStringLiteral("0"));
    control->heightEditChanged();
    // The minimum height is 1, hence a bottom of 120 + 1.
    EXPECT_EQ(tool()->cropRect(), KsRect(200, 120, 450, 121));

    // Fixed ratio takes typed aspects.
    chooseMode(QStringLiteral("Fixed ratio"));
    type(control->aspectWidthRow(), QStringLiteral("16"));
    type(control->aspectHeightRow(), QStringLiteral("9"));
    EXPECT_EQ(tool()->aspectWidth(), 16);
    EXPECT_EQ(tool()->aspectHeight(), 9);
    // 16 is larger than 9, so the typed ratio itself turns the orientation to horizontal.
    EXPECT_EQ(control->orientationRow()->currentIndex(), 1);

    // Nothing of this reached the parameter; the tool's end writes it.
    EXPECT_EQ(param->cropRect(), KsRect(0, 0, 400, 300));
    EXPECT_EQ(param->aspectMode(), 0);
    control->limitRow()->setChecked(true);
    // With the stored value removed, the check further down can pass only if ending the tool
    // writes it again.
    QSettings().remove(QStringLiteral("editor/crop_limiting"));
    // Copied while the tool is still active, as the reference for what its end has to store.
    const KsRect shown = tool()->cropRect();
    viewer->setTool(nullptr);
    // The parameter gets the canvas rectangle moved back by the original's offset.
    EXPECT_EQ(param->cropRect(), KsRect(shown.left - 100, shown.top - 100, shown.right - 100, shown.bottom - 100));
    EXPECT_EQ(param->aspectMode(), 2);
    EXPECT_EQ(param->aspectWidth(), 16);
    EXPECT_EQ(param->aspectHeight(), 9);
    EXPECT_TRUE(QSettings().value(QStringLiteral("editor/crop_limiting")).toBool());

    // A change made by someone else reloads the tool through the queue.
    param->setCropRect(KsRect(10, 20, 110, 220), nullptr);
    param->setAspect(0, 1, 1, nullptr);
    // The reload is queued; until events are processed the tool still has the old rectangle.
    processEvents();
    // (10, 20, 110, 220) moved by 100 both ways; the fields show its size as 100 x 200, and the
    // aspect fields are empty again in mode 0.
    EXPECT_EQ(tool()->cropRect(), KsRect(110, 120, 210, 320));
    EXPECT_EQ(control->modeRow()->currentIndex(), 0);
    EXPECT_EQ(fields(), (QStringList{"10", "20", "100", "200", "", ""}));
}
