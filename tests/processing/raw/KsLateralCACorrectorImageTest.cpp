#include "processing/raw/KsLateralCACorrector.h"

#include "processing/raw/KsPlaneInterpolation.h"
#include "processing/raw/RawTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

// A 1600 x 1200 image (half diagonal 1000) of rings around two points, so
// that it has edges at every angle, whose red and blue planes are the green
// plane magnified about the centre by known cubic radial maps.
namespace {

using Plane = KsRefPtr<KsPlanarData>;

const float kWidth = 1600.0f;
const float kHeight = 1200.0f;
const float kRadius = 1000.0f;

float rings(float x, float y)
{
    const float d1 = std::hypot(x - 523.0f, y - 411.0f);
    const float d2 = std::hypot(x - 1210.0f, y - 830.0f);
    return 128.0f + 50.0f * std::tanh(2.0f * std::sin(0.09f * d1)) + 40.0f * std::tanh(2.0f * std::sin(0.07f * d2));
}

// Relative displacement of a colour at radius r: its content lies at
// radius r (1 + a(r)) in the green plane's terms of r, so the content the
// colour shows at r is green's content at r (1 - a(r)).
float redDisplacement(float r) { return 0.0008f + 0.0025f * (r / kRadius) * (r / kRadius); }
float blueDisplacement(float r) { return -0.001f - 0.001f * (r / kRadius); }

float colourAt(int plane, float x, float y)
{
    if (plane == 1)
        return rings(x, y);
    const float cx = (kWidth - 1.0f) * 0.5f;
    const float cy = (kHeight - 1.0f) * 0.5f;
    const float r = std::hypot(x - cx, y - cy);
    const float a = plane == 0 ? redDisplacement(r) : blueDisplacement(r);
    return rings(cx + (x - cx) * (1.0f - a), cy + (y - cy) * (1.0f - a));
}

// The image at a pyramid scale: buffer pixel (x, y) at image (x s, y s).
Plane imageAt(int scale)
{
    return planesOf(3, int(kWidth) / scale, int(kHeight) / scale,
                    [scale](int p, int x, int y) { return colourAt(p, float(x * scale), float(y * scale)); });
}

// The shifts that bring a colour onto green: the negated displacements
// r a(r) at one, two and three thirds of the half diagonal.
KsLateralCACorrector correctorForImage()
{
    float red[3];
    float blue[3];
    for (int k = 0; k < 3; ++k) {
        const float r = kRadius * float(k + 1) / 3.0f;
        red[k] = -r * redDisplacement(r);
        blue[k] = -r * blueDisplacement(r);
    }
    KsLateralCACorrector c = KsLateralCACorrector::create();
    c.setSize(kWidth, kHeight);
    c.setShifts(red, blue);
    return c;
}

// RMS difference of a plane to green, margin pixels from the border.
float rmsToGreen(const Plane& b, int plane, int margin)
{
    double sum = 0.0;
    long count = 0;
    for (int y = margin; y < b->height - margin; ++y)
        for (int x = margin; x < b->width - margin; ++x) {
            const double d = double(b->row(plane, y)[x]) - double(b->row(1, y)[x]);
            sum += d * d;
            ++count;
        }
    return float(std::sqrt(sum / double(count)));
}

void expectAligned(const Plane& before, const Plane& after, int margin, const char* what)
{
    for (int plane : {0, 2}) {
        const float was = rmsToGreen(before, plane, margin);
        const float now = rmsToGreen(after, plane, margin);
        EXPECT_GT(was, 1.0f) << what << " plane " << plane;
        EXPECT_LT(now * 5.0f, was) << what << " plane " << plane << ": " << was << " -> " << now;
    }
}

TEST(KsLateralCACorrectorImageTest, CorrectBringsRedAndBlueOntoGreen)
{
    for (int scale : {1, 4}) {
        const Plane src = imageAt(scale);
        Plane dst = KsPlanarData::create(3, src->width, src->height);
        KsLateralCACorrector c = correctorForImage();
        c.correct(src, KsPoint(), dst, KsPoint(), KsRect(0, 0, src->width, src->height), scale);
        EXPECT_GT(c.greenForwardScale(), 1.0f);
        expectAligned(src, dst, 20 / scale, scale == 1 ? "full size" : "scale 4");
    }
}

TEST(KsLateralCACorrectorImageTest, CorrectRawAlignsTheMosaicInEveryPhase)
{
    const Plane image = imageAt(1);
    for (int phase = 0; phase < 4; ++phase) {
        const KsRawInfo info = bayerPhase(phase);
        Plane before = KsPlanarData::create(3, image->width, image->height);
        ksInterpolateRGBGuided(mosaicOf(image, info), info, before);
        Plane scratch = mosaicOf(image, info);
        Plane corrected = KsPlanarData::create(4, scratch->width, scratch->height);
        KsLateralCACorrector c = correctorForImage();
        c.correctRaw(scratch, KsPoint(), info, corrected, KsPoint(), KsRect(0, 0, scratch->width, scratch->height));
        Plane after = KsPlanarData::create(3, image->width, image->height);
        ksInterpolateRGBGuided(corrected, info, after);
        expectAligned(before, after, 20, phase == 0 ? "phase 0" : phase == 1 ? "phase 1" : phase == 2 ? "phase 2" : "phase 3");
    }
}

} // namespace
