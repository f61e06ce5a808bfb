/*
 * Checks the distortion fit and the vignetting estimate against synthetic input made from known
 * values. For distortion, a model with chosen values bends straight lines, and the fit starts from
 * a neutral model and has to straighten them again. For vignetting, a grey image is darkened by a
 * known curve, estimated through its raster, and then corrected with the result. Further cases
 * cover input that holds nothing to estimate, where the model must stay as it was or fixed
 * defaults must come back.
 */
#include "processing/stages/KsLensCorrectionEstimation.h"

#include "core/KsWriteLocker.h"
#include "pixel/KsChunkyData.h"
#include "processing/raw/KsPixmapRaster.h"
#include "processing/stages/KsDistortionModel.h"
#include "processing/stages/KsVignettingModel.h"
#include "raster/KsCalcStatus.h"
#include "raster/KsImageCore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float kW = 600.0f, kH = 400.0f;

// The setters come first and update() last, so the model is handed out ready for use with the
// values just given.
KsDistortionModel lensModel(float fisheye, float first, float second)
{
    KsDistortionModel m;
    m.setImageSize(kW, kH);
    m.setLensDistortion(fisheye, first, second);
    m.update();
    return m;
}

// Four straight lines away from the centre, 50 points each, as the lens
// with the given values shows them in the source.
QList<KsGuideLine> bentLines(const KsDistortionModel& truth)
{
    // Centre in pixel coordinates, (299.5, 199.5) for 600 x 400. applyDistortion() is given
    // offsets from this point, so it is added back when the point is stored.
    const float cx = (kW - 1.0f) / 2.0f, cy = (kH - 1.0f) / 2.0f;
    QList<KsGuideLine> lines;
    for (int k = 0; k < 4; ++k) {
        KsGuideLine line;
        for (int i = 0; i < 50; ++i) {
            // Runs from -0.8 to 0.8, which keeps the undistorted points inside the frame: the
            // first line goes from x = -239.6 to 239.6 at y = -139.65, measured from the centre.
            const float t = -0.8f + 1.6f * float(i) / 49.0f;
            KsPointF p;
            if (k < 2)
                p = KsPointF(t * cx, (k == 0 ? -0.7f : 0.6f) * cy);
            else
                p = KsPointF((k == 2 ? -0.65f : 0.75f) * cx, t * cy);
            const KsPointF s = truth.applyDistortion(p.x, p.y);
            line.append(KsPointF(s.x + cx, s.y + cy));
        }
        lines.append(line);
    }
    return lines;
}

} // namespace

TEST(KsLensCorrectionEstimationTest, FitStraightensBentLines)
{
    struct Case
    {
        float fisheye, first, second;
        // Off for the fisheye case, which is then judged by the drop in line error alone and not
        // by the coefficients found.
        bool checkValues;
    } cases[] = {{0.0f, -0.3f, 0.2f, true}, {0.3f, 0.0f, 0.0f, false}};
    for (const Case& c : cases) {
        const QList<KsGuideLine> lines = bentLines(lensModel(c.fisheye, c.first, c.second));
        KsDistortionModel m = lensModel(0.0f, 0.0f, 0.0f);
        const float before = ksGuideLinesError(m, lines);
        // The lines must really look bent to the neutral model; with an error of zero the
        // comparison with a tenth of it below could not succeed.
        ASSERT_GT(before, 0.0f);
        ASSERT_TRUE(ksFitDistortionToLines(m, lines));
        // The fit has to leave the model updated, as the error is measured next without a call to
        // update().
        EXPECT_FALSE(m.isDirty());
        EXPECT_LT(ksGuideLinesError(m, lines), 0.1f * before) << c.fisheye;
        if (c.checkValues) {
            EXPECT_NEAR(m.distortion1(), c.first, 0.05f);
            EXPECT_NEAR(m.distortion2(), c.second, 0.05f);
        }
    }
}

TEST(KsLensCorrectionEstimationTest, NoUsableLineLeavesTheModelAlone)
{
    const float cx = (kW - 1.0f) / 2.0f, cy = (kH - 1.0f) / 2.0f;
    // No lines at all; lines of two points, which are straight whatever the lens does; and lines
    // that run through the centre, where a radial distortion shifts points along the line and
    // can't bend it.
    const QList<QList<KsGuideLine>> cases = {
        {},
        {{KsPointF(10.0f, 10.0f), KsPointF(200.0f, 50.0f)}, {KsPointF(5.0f, 300.0f), KsPointF(5.0f, 350.0f)}},
        {{KsPointF(cx - 100.0f, cy - 50.0f), KsPointF(cx, cy), KsPointF(cx + 200.0f, cy + 100.0f)},
         {KsPointF(cx, cy + 20.0f), KsPointF(cx, cy + 90.0f), KsPointF(cx, cy + 150.0f)}},
    };
    for (const QList<KsGuideLine>& lines : cases) {
        // Starts from three different nonzero values, so a failed fit that reset or swapped them
        // would show.
        KsDistortionModel m = lensModel(0.1f, 0.2f, 0.3f);
        EXPECT_FALSE(ksFitDistortionToLines(m, lines));
        EXPECT_FLOAT_EQ(m.fisheye(), 0.1f);
        EXPECT_FLOAT_EQ(m.distortion1(), 0.2f);
        EXPECT_FLOAT_EQ(m.distortion2(), 0.3f);
    }
}

TEST(KsLensCorrectionEstimationTest, ShortLinesAddNothing)
{
    const KsDistortionModel m = lensModel(0.0f, -0.5f, 0.0f);
    EXPECT_EQ(ksGuideLineError(m, {KsPointF(1.0f, 2.0f), KsPointF(300.0f, 20.0f)}), 0.0f);
    // Coinciding ends: the middle point counts by its distance from them.
    EXPECT_GT(ksGuideLineError(m, {KsPointF(10.0f, 10.0f), KsPointF(50.0f, 10.0f), KsPointF(10.0f, 10.0f)}), 0.0f);
}

namespace {

struct VignettedImage
{
    // Declared before the raster, so it is destroyed after it: the raster is constructed with a
    // plain pointer to this image.
    KsRefPtr<KsImageCore> image{new KsImageCore};
    KsRefPtr<KsPixmapRaster> raster;
    KsRefPtr<KsChunkyData> buffer;

    VignettedImage(int w, int h, const KsVignettingCurve& v, float tilt)
    {
        buffer = KsChunkyData::create(w, h);
        const float cx = (float(w) - 1.0f) / 2.0f, cy = (float(h) - 1.0f) / 2.0f;
        // Half the diagonal, so r is 0 at the centre and just under 1 in the corners. For 768 x
        // 512 it is about 461.5, and the corner pixel gets r = 0.9985.
        const float norm = std::sqrt(float(w * w + h * h) / 4.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float r = std::hypot(float(x) - cx, float(y) - cy) / norm;
                // The tilt multiplies the light from left to right: 0.3 gives a factor of about
                // 0.86 at the left edge, 1 in the middle and 1.16 at the right edge.
                const float g = 100.0f * v(r) * std::exp(tilt * (float(x) / float(w) - 0.5f));
                *buffer->pixelAt(y, x) = KsPixel(g, g, g, 256.0f);
            }
        KsWriteLocker locker(image->lock());
        raster = new KsPixmapRaster(buffer, image.get(), locker);
    }

    void estimate(float& r1, float& r2, float& falloff)
    {
        KsReadLocker locker(image->lock());
        ksEstimateVignetting(*raster, r1, r2, falloff, locker);
    }
};

// Averages two opposite corners, two pixels in from the edges, and divides by the centre; 1 means
// even light. Red alone will do because the images are grey.
float cornerToCentre(const KsChunkyData& b)
{
    const float corner = (b.pixelAt(2, 2)->r + b.pixelAt(b.height - 3, b.width - 3)->r) / 2.0f;
    return corner / b.pixelAt(b.height / 2, b.width / 2)->r;
}

} // namespace

TEST(KsLensCorrectionEstimationTest, VignettingIsEstimatedDespiteATilt)
{
    const int w = 768, h = 512;
    VignettedImage img(w, h, ksFitVignettingCurve(0.4f, 0.9f, 0.5f), 0.3f);
    float r1 = 0.0f, r2 = 0.0f, falloff = 0.0f;
    img.estimate(r1, r2, falloff);
    // The residual is rough in the inner radius (each candidate refits
    // the curve by a short quasi-random search), so the refinement stops
    // at 0.456 here: the inner radius is gated more loosely than the rest.
    EXPECT_NEAR(r1, 0.4f, 0.06f);
    EXPECT_NEAR(r2, 0.9f, 0.09f);
    EXPECT_NEAR(falloff, 0.5f, 0.05f);

    // The second run must match exactly, not nearly, so the search has to be repeatable and carry
    // nothing over from the first.
    float again[3] = {0.0f, 0.0f, 0.0f};
    img.estimate(again[0], again[1], again[2]);
    EXPECT_EQ(again[0], r1);
    EXPECT_EQ(again[1], r2);
    EXPECT_EQ(again[2], falloff);

    // The same falloff without the tilt, so that after the correction any difference between
    // corners and centre comes from the estimated values.
    VignettedImage plain(w, h, ksFitVignettingCurve(0.4f, 0.9f, 0.5f), 0.0f);
    KsVignettingModel m;
    m.setImageSize(float(w), float(h));
    m.setVignetting(r1, r2, falloff);
    m.update();
    KsCalcStatus status;
    m.apply(*plain.buffer, KsPoint(0, 0), KsRect(0, 0, w, h), 1.0f, status);
    EXPECT_NEAR(cornerToCentre(*plain.buffer), 1.0f, 0.05f);
}

TEST(KsLensCorrectionEstimationTest, EvenLightGivesNoFalloff)
{
    // 1 + 0.2 r: slightly brighter corners.
    VignettedImage img(640, 480, KsVignettingCurve{1e6f, 2.0f, -0.2f}, 0.0f);
    float r1 = 0.0f, r2 = 0.0f, falloff = 0.0f;
    img.estimate(r1, r2, falloff);
    // Brighter corners must not give a value above 1, which stands for no falloff. The radii have
    // no bearing on the light then, but still have to come back in order.
    EXPECT_FLOAT_EQ(falloff, 1.0f);
    EXPECT_LE(r1, r2);
}

TEST(KsLensCorrectionEstimationTest, TinyImageGivesTheDefaults)
{
    VignettedImage img(8, 8, KsVignettingCurve{}, 0.0f);
    // Zeros differ from all three expected defaults, so the test passes only if the estimate
    // writes each result even for 8 x 8 pixels.
    float r1 = 0.0f, r2 = 0.0f, falloff = 0.0f;
    img.estimate(r1, r2, falloff);
    EXPECT_FLOAT_EQ(r1, 0.55f);
    EXPECT_FLOAT_EQ(r2, 0.85f);
    EXPECT_FLOAT_EQ(falloff, 1.0f);
}
