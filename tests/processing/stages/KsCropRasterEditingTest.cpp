/*
 * Drives the crop stage through editing: its rectangle and size at each level, the canvas and
 * overlays shown while a section is edited, the fitting of lens distortion to drawn lines, and the
 * lookup of trained lens values. Sections are picked by number: 0 is vignetting, 1 geometry and 2
 * the crop. Several tests call the stage's handlers directly while holding the image's read lock.
 * Preferences are process-wide, so the tests that change them on purpose reset them at the end.
 */
#include "CropStageFixture.h"

#include "core/KsMessageLog.h"
#include "formats/metadata/KsMetadata.h"
#include "params/KsBoolParam.h"
#include "params/KsCropParam.h"
#include "params/KsDistortionParam.h"
#include "params/KsFloatParam.h"
#include "params/KsModeParam.h"
#include "processing/stages/KsLensCorrectionEstimation.h"
#include "processing/stages/KsStageDefaults.h"
#include "raster/KsEllipseOverlayItem.h"
#include "raster/KsGridOverlayItem.h"
#include "raster/KsOverlayClipRect.h"
#include "raster/KsOverlayItem.h"

#include <gtest/gtest.h>


using namespace croptest;

// Each level halves the coordinates, rounding towards zero: -10 becomes -5 and then -2, not -3,
// and the bottom edge 50 becomes 25 and then 12.
TEST(KsCropRasterEditingTest, CropRectangleAtEachLevel)
{
    CropStage stage(300, 200, false, false);
    stage.edit([](KsCropRaster::Settings& s) { s.cropRect = KsRect(-10, 0, 100, 50); });
    EXPECT_EQ(stage.crop->cropRect(0), KsRect(-10, 0, 100, 50));
    EXPECT_EQ(stage.crop->cropRect(1), KsRect(-5, 0, 50, 25));
    EXPECT_EQ(stage.crop->cropRect(2), KsRect(-2, 0, 25, 12));
}

TEST(KsCropRasterEditingTest, SizeFollowsTheCropInstance)
{
    CropStage stage(300, 200, false, false);
    // A new stage starts with the whole source.
    EXPECT_EQ(stage.crop->levelWidth(0), 300);
    EXPECT_EQ(stage.crop->levelHeight(0), 200);
    {
        KsCropRaster::Settings s(nullptr);
        s.cropRect = KsRect(10, 10, 110, 60);
        KsReadLocker lock(stage.image->lock());
        stage.crop->dimensionChanges = 0;
        // Section 0 is not the crop, so the rectangle in s has no effect and the size stays at
        // 300.
        stage.crop->setSettings(s, 0, lock);
        EXPECT_EQ(stage.crop->dimensionChanges, 0);
        EXPECT_EQ(stage.crop->levelWidth(0), 300);
        stage.crop->setSettings(s, 2, lock);
        EXPECT_EQ(stage.crop->dimensionChanges, 1);
        EXPECT_EQ(stage.crop->levelWidth(0), 100);
        EXPECT_EQ(stage.crop->levelHeight(0), 50);
        // The same rectangle arrives again, now with the whole record; the size is already right,
        // so no second change is reported.
        stage.crop->setSettings(s, -1, lock);
        EXPECT_EQ(stage.crop->dimensionChanges, 1);

        // Off: the source's size at once, the rectangle kept.
        stage.crop->paramSet(2)->setEnabled(false, nullptr);
        stage.crop->paramSetChanged(stage.crop->paramSet(2), lock);
        EXPECT_EQ(stage.crop->levelWidth(0), 300);
        EXPECT_EQ(stage.crop->levelHeight(0), 200);
    }
    KsMutexLocker locker(stage.settings().mutex());
    EXPECT_EQ(stage.settings().cropRect, KsRect(10, 10, 110, 60));
}

// The canvas of this source runs from (-100, -100) to (500, 300). Sides beyond it are cut back one
// by one, so -1000000 becomes -100 while -5 and 150 stay. A rectangle that is empty, or that lies
// wholly outside, has nothing left after the cut and falls back to the whole source.
TEST(KsCropRasterEditingTest, SettingsRectanglesAreKeptInsideTheCanvas)
{
    struct Case
    {
        KsRect given;
        KsRect stored;
    };
    // A 400 x 200 source has a canvas margin of 100.
    const std::vector<Case> cases = {
        {KsRect(-1000000, -5, 1000000000, 150), KsRect(-100, -5, 500, 150)},
        {KsRect(0, 0, 0, 0), KsRect(0, 0, 400, 200)},
        {KsRect(900, 900, 1000, 1000), KsRect(0, 0, 400, 200)},
        {KsRect(20, 30, 220, 130), KsRect(20, 30, 220, 130)},
    };
    CropStage stage(400, 200, false, false);
    for (const Case& c : cases) {
        KsCropRaster::Settings s(nullptr);
        s.cropRect = c.given;
        KsReadLocker lock(stage.image->lock());
        stage.crop->setSettings(s, 2, lock);
        EXPECT_EQ(stage.crop->cropRect(0), c.stored);
        EXPECT_EQ(stage.crop->levelWidth(0), c.stored.width());
        EXPECT_EQ(stage.crop->levelHeight(0), c.stored.height());
    }
}

// Editing replaces the crop with a canvas that reaches past the source by a quarter of its width
// on each side: 6000 / 4 = 1500, hence 9000 x 7000. Overlay coordinates count from the canvas
// corner, not from the source, so the source's own corner (0, 0) appears at (1500, 1500).
TEST(KsCropRasterEditingTest, EditingShowsTheCanvasWithOverlaysUntilItEnds)
{
    CropStage stage(6000, 4000, true, true);
    KsReadLocker lock(stage.image->lock());
    stage.crop->beginEditing(0, lock);
    EXPECT_EQ(stage.crop->editingRect(0), KsRect(-1500, -1500, 7500, 5500));
    EXPECT_EQ(stage.crop->cropRect(0), KsRect(-1500, -1500, 7500, 5500));
    EXPECT_EQ(stage.crop->levelWidth(0), 9000);
    EXPECT_EQ(stage.crop->levelHeight(0), 7000);
    EXPECT_EQ(stage.crop->editingRect(1), KsRect(-750, -750, 3750, 2750));
    // Resetting the crop during the edit gives the whole image.
    EXPECT_EQ(stage.crop->cropParam()->defaultRect(), KsRect(0, 0, 6000, 4000));
    EXPECT_TRUE(stage.crop->overlaysVisible());

    // Vignetting: the clip rectangle first, then the two guide circles.
    const QList<KsOverlayItem*> items = stage.crop->overlayItems();
    ASSERT_EQ(items.size(), 3);
    ASSERT_EQ(items[0], stage.crop->clipOverlay());
    EXPECT_EQ(stage.crop->clipOverlay()->rect(), KsRect(1500, 1500, 7500, 5500));
    const KsEllipseOverlayItem* inner = stage.crop->ellipseOverlay(0);
    ASSERT_TRUE(inner);
    // 0.55 of the half diagonal 3605.55, around the centre (4500, 3500).
    EXPECT_EQ(inner->rect(), KsRect(4500 - 1983, 3500 - 1983, 4500 + 1983, 3500 + 1983));
    EXPECT_EQ(inner->color(), QColor(0, 230, 0, 255));
    EXPECT_TRUE(inner->isVisible());
    stage.crop->showVigGuidesParam()->setValue(false, nullptr);
    stage.crop->updateGuideOverlays(false, 0.55f, 0.85f);
    EXPECT_FALSE(inner->isVisible());
    EXPECT_FALSE(stage.crop->gridOverlay());

    stage.crop->endEditing(false, lock);
    // The overlays go away with the edit and their getters return null, so inner is not touched
    // after this point.
    EXPECT_TRUE(stage.crop->overlayItems().isEmpty());
    EXPECT_FALSE(stage.crop->clipOverlay());
    EXPECT_FALSE(stage.crop->overlaysVisible());
    EXPECT_EQ(stage.crop->levelWidth(0), 6000);
    EXPECT_EQ(stage.crop->levelHeight(0), 4000);
    // The edit ended without cancelling, so the guides switched off above are remembered in the
    // stage defaults.
    EXPECT_FALSE(ksStageDefaults().showVignettingGuides);

    // Geometry: the grid alone, over the whole canvas.
    stage.crop->beginEditing(1, lock);
    ASSERT_EQ(stage.crop->overlayItems().size(), 1);
    const KsGridOverlayItem* grid = stage.crop->gridOverlay();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->rect(), KsRect(0, 0, 9000, 7000));
    EXPECT_EQ(grid->spacing(), 64);
    EXPECT_EQ(grid->color(), QColor(0, 0, 0, 255));
    EXPECT_EQ(grid->isVisible(), stage.crop->showGuidesParam()->value());
    stage.crop->endEditing(true, lock);
    EXPECT_TRUE(stage.crop->overlayItems().isEmpty());
    ksSetStageDefaults(KsStageDefaults());
}

TEST(KsCropRasterEditingTest, CancellingKeepsTheAspectPreferences)
{
    CropStage stage(300, 200, false, false);
    ksUpdateStageDefaults([](KsStageDefaults& d) {
        d.cropMode = 1;
        d.cropModeWidth = 4;
        d.cropModeHeight = 3;
    });
    KsReadLocker lock(stage.image->lock());
    // The cancelled round has to come first: an accepted one stores mode 2 with 16:9, after which
    // the expected mode 1 with 4:3 would be gone.
    for (const bool cancelled : {true, false}) {
        stage.crop->beginEditing(2, lock);
        stage.crop->cropParam()->setAspect(2, 16, 9, nullptr);
        stage.crop->cropParam()->setCropRect(KsRect(0, 0, 160, 90), nullptr);
        stage.crop->endEditing(cancelled, lock);
        const KsStageDefaults d = ksStageDefaults();
        EXPECT_EQ(d.cropMode, cancelled ? 1 : 2);
        EXPECT_EQ(d.cropModeWidth, cancelled ? 4 : 16);
        EXPECT_EQ(d.cropModeHeight, cancelled ? 3 : 9);
        // Cancelling holds back the preferences alone. The rectangle set during the edit stays in
        // both rounds, 160 wide.
        EXPECT_EQ(stage.crop->levelWidth(0), 160);
    }
    ksSetStageDefaults(KsStageDefaults());
}

namespace {

// Straight lines of the corrected image as a lens with the first
// distortion d shows them in a w x h source.
QList<KsDistortionParam::Line> bentLines(float d, int w, int h)
{
    KsDistortionModel truth;
    truth.setImageSize(float(w), float(h));
    truth.setLensDistortion(0.0f, d, 0.0f);
    truth.update();
    // The model works around the image centre, so points are made relative to it and the centre is
    // added back below. For 600 x 400 it is (299.5, 199.5), and the first point goes in as
    // (-239.6, -139.65).
    const float cx = (float(w) - 1.0f) / 2.0f, cy = (float(h) - 1.0f) / 2.0f;
    QList<KsDistortionParam::Line> lines;
    for (int k = 0; k < 4; ++k) {
        KsDistortionParam::Line line;
        for (int i = 0; i < 50; ++i) {
            const float t = -0.8f + 1.6f * float(i) / 49.0f;
            const KsPointF p = k < 2 ? KsPointF(t * cx, (k == 0 ? -0.7f : 0.6f) * cy)
                                     : KsPointF((k == 2 ? -0.65f : 0.75f) * cx, t * cy);
            const KsPointF s = truth.applyDistortion(p.x, p.y);
            line.append(KsPointF(s.x + cx, s.y + cy));
        }
        lines.append(line);
    }
    return lines;
}

// Counts over the whole log, which may already hold the line, so a caller compares with a count
// taken before.
int logCount(const QString& line)
{
    return KsMessageLog::instance()->text().count(line);
}

} // namespace

// The fit runs inside paramChanged: it takes the lines, switches the section to manual mode 1 and
// stores the coefficient. The wide tolerance of 0.05 is for the fit; the model must match the
// stored value whatever the fit gave.
TEST(KsCropRasterEditingTest, GuideLinesFitTheLensDistortion)
{
    CropStage stage(600, 400, false, true);
    stage.crop->distortionParam()->setLines(bentLines(0.4f, 600, 400), nullptr);
    KsReadLocker lock(stage.image->lock());
    stage.crop->paramChanged(stage.crop->distortionParam(), lock);
    const KsDistortionModel model = stage.crop->distortionModel();
    KsMutexLocker locker(stage.settings().mutex());
    EXPECT_EQ(stage.settings().distortionMode, 1);
    EXPECT_NEAR(stage.settings().distortion1, 0.4f, 0.05f);
    EXPECT_FLOAT_EQ(model.distortion1(), stage.settings().distortion1);
}

// Two points lie on a straight line whatever the lens does, so these lines say nothing about
// bending. The stage must then log one message and leave mode, coefficients, parameters and
// generation as they were.
TEST(KsCropRasterEditingTest, UnusableGuideLinesChangeNothing)
{
    CropStage stage(600, 400, false, true);
    stage.edit([](KsCropRaster::Settings& s) {
        s.distortionMode = 0;
        s.distortion1 = 0.1f;
    });
    const KsDistortionModel before = stage.crop->distortionModel();
    QList<KsParamSpec*> params;
    stage.crop->paramSet(1)->collectParams(params);
    int changes = 0;
    for (KsParamSpec* p : params)
        QObject::connect(p, &KsParamSpec::paramChanged, [&changes](KsParamSpec*, void*) { ++changes; });
    const QString message = QStringLiteral("No guide line could be used to fit the lens distortion");
    const int logged = logCount(message);
    const uint64_t generation = stage.crop->generation();

    stage.crop->distortionParam()->setLines(
        {{KsPointF(10.0f, 10.0f), KsPointF(200.0f, 50.0f)}, {KsPointF(5.0f, 300.0f), KsPointF(5.0f, 350.0f)}},
        nullptr);
    // Handing over the lines may itself emit paramChanged; clearing the count here leaves the
    // handler's own signals to be counted.
    changes = 0;
    {
        KsReadLocker lock(stage.image->lock());
        stage.crop->paramChanged(stage.crop->distortionParam(), lock);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(logCount(message), logged + 1);
    EXPECT_EQ(stage.crop->generation(), generation);
    const KsDistortionModel after = stage.crop->distortionModel();
    EXPECT_FLOAT_EQ(after.distortion1(), before.distortion1());
    EXPECT_FLOAT_EQ(after.k1(), before.k1());
    KsMutexLocker locker(stage.settings().mutex());
    EXPECT_EQ(stage.settings().distortionMode, 0);
    EXPECT_FLOAT_EQ(stage.settings().distortion1, 0.1f);
}

// Training leaves the stage's caches invalid; the values come back when a tile is rendered in
// trained mode 0. The distortion parameters are in percent while the lens values are fractions, so
// 10, -20 and 30 return as 0.1, -0.2 and 0.3. The falloff does not follow that rule: 50 returns as
// 0.53125.
TEST(KsCropRasterEditingTest, TrainedValuesAreFoundByTheNextTile)
{
    CropStage stage(300, 200, true, true);
    KsMetadata& m = stage.image->record;
    m.output.formatKey = "NEF";
    m.tiff.Make.set("NIKON CORPORATION", 0);
    m.tiff.Model.set("NIKON D800", 0);
    m.aux.LensCandidates.set({"AF-S Nikkor 35mm f/1.8G"}, 0);
    m.exif.FocalLength.set(35.0f, 0);
    m.exif.FNumber.set(4.0f, 0);
    m.aux.ApproximateFocusDistance.set(3.0f, 0);

    stage.crop->fisheyeParam()->setValue(10.0f, nullptr);
    stage.crop->distortion1Param()->setValue(-20.0f, nullptr);
    stage.crop->distortion2Param()->setValue(30.0f, nullptr);
    stage.crop->distTrainPreset();
    stage.crop->vigR1Param()->setValue(40.0f, nullptr);
    stage.crop->vigR2Param()->setValue(70.0f, nullptr);
    stage.crop->vigFalloffParam()->setValue(50.0f, nullptr);
    stage.crop->vigTrainPreset();
    EXPECT_FALSE(stage.crop->distortionCache().valid);
    EXPECT_FALSE(stage.crop->vignettingCache().valid);

    // Both sections in trained mode: the first tile looks the values up.
    stage.edit([](KsCropRaster::Settings& s) {
        s.distortionMode = 0;
        s.vigMode = 0;
        s.cropRect = KsRect(0, 0, 300, 200);
    });
    stage.tile(0, KsRect(0, 0, 32, 32));
    const KsCropRaster::LensValues lens = stage.crop->distortionCache();
    ASSERT_TRUE(lens.valid);
    // A result of 2 would mean that the lookup had found no fitting record and answered with
    // defaults.
    EXPECT_LT(lens.result, 2);
    EXPECT_NEAR(lens.a, 0.1f, 1e-3f);
    EXPECT_NEAR(lens.b, -0.2f, 1e-3f);
    EXPECT_NEAR(lens.c, 0.3f, 1e-3f);
    const KsCropRaster::LensValues vig = stage.crop->vignettingCache();
    ASSERT_TRUE(vig.valid);
    EXPECT_NEAR(vig.a, 0.4f, 1e-3f);
    EXPECT_NEAR(vig.b, 0.7f, 1e-3f);
    EXPECT_NEAR(vig.c, 0.53125f, 1e-3f);
    // The parameters and the models show the trained values.
    EXPECT_NEAR(stage.crop->distortion1Param()->value(), -20.0f, 0.1f);
    EXPECT_EQ(stage.crop->distortionModeParam()->status(), lens.result);
    EXPECT_NEAR(stage.crop->distortionModel().distortion1(), -0.2f, 1e-3f);
    EXPECT_NEAR(stage.crop->vignettingModel().innerRadius(), 0.4f, 1e-3f);
}
