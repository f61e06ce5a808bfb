#include "processing/noise/KsDefringe.h"

#include "core/KsEx.h"
#include "numerics/KsMath.h"
#include "pixel/KsXYZTransform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

KsPlanarRef rgbImage(int w, int h)
{
    KsPlanarRef p = KsPlanarData::create(3, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = x < w / 2 ? 20.0f : 180.0f;
            p->row(0, y)[x] = v;
            p->row(1, y)[x] = v;
            p->row(2, y)[x] = v;
        }
    return p;
}

float maxDiff(const KsPlanarRef& a, const KsPlanarRef& b, int plane)
{
    float worst = 0.0f;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x)
            worst = std::max(worst, std::fabs(a->row(plane, y)[x] - b->row(plane, y)[x]));
    return worst;
}

KsPlanarRef copyOf(const KsPlanarRef& p)
{
    KsPlanarRef c = KsPlanarData::create(p->planes, p->width, p->height);
    for (int k = 0; k < p->planes; ++k)
        for (int y = 0; y < p->height; ++y)
            std::copy(p->row(k, y), p->row(k, y) + p->width, c->row(k, y));
    return c;
}

} // namespace

TEST(KsDefringeTest, SignOf)
{
    EXPECT_EQ(signOf(3.5f), 1.0f);
    EXPECT_EQ(signOf(-0.1f), -1.0f);
    EXPECT_EQ(signOf(0.0f), 0.0f);
    EXPECT_EQ(signOf(-0.0f), 0.0f);
    EXPECT_EQ(std::fabs(signOf(NAN)), 1.0f);
    EXPECT_EQ(signOf(-NAN), -1.0f);
}

TEST(KsDefringeTest, RowScanMarksRunAndClampsChroma)
{
    const int w = 24, h = 3;
    KsPlanarRef lab = KsPlanarData::create(3, w + 1, h);
    KsPlanarRef mask = KsPlanarData::createSinglePlane(w + 1, h);
    mask->fill(0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x <= w; ++x) {
            lab->row(0, y)[x] = x <= 10 ? 20.0f : 80.0f;
            lab->row(1, y)[x] = x == 10 ? 50.0f : x == 13 ? -30.0f : 1.0f;
            lab->row(2, y)[x] = 0.0f;
        }
    ksDefringeRowScan(lab, mask, KsRect(0, 0, w, h), 10.0f);
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(mask->row(0, 1)[x], x >= 9 && x <= 12 ? 1.0f : 0.0f) << x;
        EXPECT_EQ(lab->row(1, 1)[x], 1.0f) << x;  // clamped from 8 to 13 by the references at 7 and 14
    }
}

TEST(KsDefringeTest, Image)
{
    const int w = 32, h = 20;
    const KsRect rect(0, 0, w - 1, h - 1);
    // No step of the threshold: unchanged.
    KsPlanarRef flat = KsPlanarData::create(3, w, h);
    flat->fill(90.0f);
    KsPlanarRef before = copyOf(flat);
    ksDefringe(KsDefringeParams(), flat, rect);
    EXPECT_EQ(maxDiff(flat, before, 0), 0.0f);
    EXPECT_EQ(maxDiff(flat, before, 2), 0.0f);

    // A grey step edge keeps its colours.
    KsPlanarRef grey = rgbImage(w, h);
    before = copyOf(grey);
    ksDefringe(KsDefringeParams(), grey, rect);
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(maxDiff(grey, before, k), 0.05f) << k;

    // A purple fringe beside the edge loses its colour; green stays and
    // pixels away from the edge are unchanged.
    KsPlanarRef fringe = rgbImage(w, h);
    for (int y = 0; y < h; ++y) {
        fringe->row(0, y)[w / 2] = 240.0f;
        fringe->row(2, y)[w / 2] = 255.0f;
    }
    before = copyOf(fringe);
    ksDefringe(KsDefringeParams(), fringe, rect);
    EXPECT_EQ(maxDiff(fringe, before, 1), 0.0f);
    const int y = h / 2;
    const float excessBefore = before->row(2, y)[w / 2] - before->row(1, y)[w / 2];
    const float excessAfter = fringe->row(2, y)[w / 2] - fringe->row(1, y)[w / 2];
    EXPECT_LT(std::fabs(excessAfter), 0.5f * std::fabs(excessBefore));
    EXPECT_EQ(fringe->row(0, y)[2], before->row(0, y)[2]);
    EXPECT_EQ(fringe->row(2, y)[w - 3], before->row(2, y)[w - 3]);

    // The scans read one column right of the rectangle and one row below
    // it: a rectangle reaching the image's right or bottom edge is refused.
    for (const KsRect& r : {KsRect(0, 0, w + 1, h), KsRect(0, 0, w, h - 1), KsRect(0, 0, w - 1, h)})
        EXPECT_THROW(ksDefringe(KsDefringeParams(), fringe, r), KsEx) << r.right << " " << r.bottom;
}

// A step edge whose red and blue lag green by one pixel: its chroma within
// three pixels of the edge falls by at least half; green and the pixels
// outside the rectangle stay as they were.
TEST(KsDefringeTest, ShiftedRedAndBlueEdge)
{
    const int w = 40, h = 24, edge = 20;
    KsPlanarRef image = KsPlanarData::create(3, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            image->row(0, y)[x] = x <= edge ? 20.0f : 200.0f;
            image->row(1, y)[x] = x < edge ? 20.0f : 200.0f;
            image->row(2, y)[x] = x <= edge ? 20.0f : 200.0f;
        }
    const KsPlanarRef before = copyOf(image);
    const KsRect rect(2, 2, w - 4, h - 4);
    ksDefringe(KsDefringeParams(), image, rect);
    auto meanChroma = [&](const KsPlanarRef& rgb) {
        KsXYZTransform lab;
        KsPlanarRef l = KsPlanarData::create(3, w, h);
        lab.toLab(rgb, l);
        double sum = 0.0;
        int count = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = edge - 3; x <= edge + 3; ++x, ++count)
                sum += std::hypot(l->row(1, y)[x], l->row(2, y)[x]);
        return sum / count;
    };
    EXPECT_LT(meanChroma(image), 0.5 * meanChroma(before));
    EXPECT_EQ(maxDiff(image, before, 1), 0.0f);
    for (int k : {0, 2})
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!rect.contains(x, y)) {
                    EXPECT_EQ(image->row(k, y)[x], before->row(k, y)[x]) << k << " " << x << " " << y;
                }
}
