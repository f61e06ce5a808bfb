/*
 * Exercises a record of xy points, one for white and one for each of red, green and blue, through
 * its presets, setters, clearing and copying. The two table-driven tests call each preset through
 * a member-function pointer on a fresh record and compare the points with expectXy. The other
 * tests look at state: when a record counts as defined, and whether a change to one record leaves
 * a copy as it was. Where closeness is not enough, the last test compares floats with EXPECT_EQ
 * instead.
 */
#include "color/KsRGBPrimaries.h"

#include <gtest/gtest.h>

namespace {

// EXPECT_FLOAT_EQ allows four units in the last place and does not stop the test, so a wrong x
// still lets y be reported. A failure is located in this helper and not at the call, which is why
// the loops below add a trace.
void expectXy(const KsPointF& xy, float x, float y)
{
    EXPECT_FLOAT_EQ(x, xy.x);
    EXPECT_FLOAT_EQ(y, xy.y);
}

} // namespace

TEST(KsRGBPrimaries, NewAndClearedRecordsAreZeroAndUndefined)
{
    KsRGBPrimaries p;
    EXPECT_FALSE(p.defined());
    expectXy(p.white(), 0, 0);
    // The record is filled first so that clear() has something to undo. On a fresh record the
    // checks after it would hold even if clear() did nothing.
    p.setSRGB();
    EXPECT_TRUE(p.defined());
    p.clear();
    EXPECT_FALSE(p.defined());
    expectXy(p.red(), 0, 0);
}

TEST(KsRGBPrimaries, ColourSpacePresets)
{
    struct Case
    {
        void (KsRGBPrimaries::*preset)();
        // Each pair is {x, y}, in the order in which expectXy takes its last two arguments.
        float w[2], r[2], g[2], b[2];
    };
    const Case cases[] = {
        {&KsRGBPrimaries::setSRGB, {0.312713f, 0.329016f}, {0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}},
        {&KsRGBPrimaries::setAdobeRGB, {0.312713f, 0.329016f}, {0.64f, 0.33f}, {0.21f, 0.71f}, {0.15f, 0.06f}},
        {&KsRGBPrimaries::setBruceRGB, {0.312713f, 0.329016f}, {0.64f, 0.33f}, {0.28f, 0.65f}, {0.15f, 0.06f}},
        {&KsRGBPrimaries::setCIERGB, {1 / 3.0f, 1 / 3.0f}, {0.735f, 0.265f}, {0.274f, 0.717f}, {0.167f, 0.009f}},
        {&KsRGBPrimaries::setColorMatchRGB, {0.3457f, 0.3585f}, {0.63f, 0.34f}, {0.295f, 0.605f}, {0.15f, 0.075f}},
        {&KsRGBPrimaries::setProPhotoRGB, {0.3457f, 0.3585f}, {0.7347f, 0.2653f}, {0.1596f, 0.8404f}, {0.0366f, 0.0001f}},
        {&KsRGBPrimaries::setInternal, {0.3457f, 0.3585f}, {0.7347f, 0.2653f}, {0.1596f, 0.8404f}, {0.0366f, 0.0001f}},
        {&KsRGBPrimaries::setWideGamutRGB, {0.3457f, 0.3585f}, {0.735f, 0.265f}, {0.115f, 0.826f}, {0.157f, 0.018f}},
        // NTSC (1953) is defined with illuminant C.
        {&KsRGBPrimaries::setNTSC, {0.31006f, 0.31616f}, {0.67f, 0.33f}, {0.21f, 0.71f}, {0.14f, 0.08f}},
    };
    for (const Case& c : cases) {
        KsRGBPrimaries p;
        (p.*c.preset)();
        // The rows carry no name, so red x marks the row in a failure. Several rows share one
        // (0.64 stands in the first three), and the expected values in the message then tell them
        // apart.
        SCOPED_TRACE(c.r[0]);
        expectXy(p.white(), c.w[0], c.w[1]);
        expectXy(p.red(), c.r[0], c.r[1]);
        expectXy(p.green(), c.g[0], c.g[1]);
        expectXy(p.blue(), c.b[0], c.b[1]);
    }
}

TEST(KsRGBPrimaries, WhitePresetsKeepThePrimaries)
{
    struct Case
    {
        void (KsRGBPrimaries::*preset)();
        float x, y;
    };
    const Case cases[] = {
        {&KsRGBPrimaries::setWhiteA, 0.44757f, 0.40745f},   {&KsRGBPrimaries::setWhiteB, 0.34842f, 0.35161f},
        {&KsRGBPrimaries::setWhiteC, 0.31006f, 0.31616f},   {&KsRGBPrimaries::setWhiteE, 1 / 3.0f, 1 / 3.0f},
        {&KsRGBPrimaries::setWhiteD50, 0.3457f, 0.3585f},   {&KsRGBPrimaries::setWhiteD55, 0.3324f, 0.3474f},
        {&KsRGBPrimaries::setWhiteD65, 0.312713f, 0.329016f}, {&KsRGBPrimaries::setWhiteD75, 0.299f, 0.3149f},
        {&KsRGBPrimaries::setWhiteF1, 0.3131f, 0.3371f},    {&KsRGBPrimaries::setWhiteF2, 0.3721f, 0.3751f},
        {&KsRGBPrimaries::setWhiteF3, 0.4091f, 0.3941f},    {&KsRGBPrimaries::setWhiteF4, 0.4402f, 0.4031f},
        {&KsRGBPrimaries::setWhiteF5, 0.3138f, 0.3452f},    {&KsRGBPrimaries::setWhiteF6, 0.3779f, 0.3882f},
        {&KsRGBPrimaries::setWhiteF7, 0.3129f, 0.3292f},    {&KsRGBPrimaries::setWhiteF8, 0.3458f, 0.3586f},
        {&KsRGBPrimaries::setWhiteF9, 0.3741f, 0.3727f},    {&KsRGBPrimaries::setWhiteF10, 0.3458f, 0.3588f},
        {&KsRGBPrimaries::setWhiteF11, 0.3805f, 0.3769f},   {&KsRGBPrimaries::setWhiteF12, 0.437f, 0.4042f},
    };
    for (const Case& c : cases) {
        KsRGBPrimaries p;
        // Primaries must be in place before the white preset runs, or the three checks on them
        // would have only zeros to compare.
        p.setAdobeRGB();
        (p.*c.preset)();
        // White x marks the row. F8 and F10 share x = 0.3458 and differ by 0.0002 in y, which is
        // still far more than expectXy tolerates.
        SCOPED_TRACE(c.x);
        expectXy(p.white(), c.x, c.y);
        expectXy(p.red(), 0.64f, 0.33f);
        expectXy(p.green(), 0.21f, 0.71f);
        expectXy(p.blue(), 0.15f, 0.06f);
    }
}

TEST(KsRGBPrimaries, CopiesDetachOnChange)
{
    KsRGBPrimaries p;
    p.setSRGB();
    // The copy is taken before the change and is const, so a different value in it later can only
    // have come through p.
    const KsRGBPrimaries before = p;
    p.setWhiteD50();
    expectXy(before.white(), 0.312713f, 0.329016f);
    expectXy(p.white(), 0.3457f, 0.3585f);
    p.clear();
    EXPECT_TRUE(before.defined());
}

// The point forms store each pair in its own slot and detach like the
// two-float forms.
TEST(KsRGBPrimaries, PointSettersStoreTheirPair)
{
    KsRGBPrimaries p;
    // This copy is of a record that was never set, so it must stay undefined and zero while p is
    // filled. Setting white alone is enough to make p defined.
    const KsRGBPrimaries before = p;
    p.setWhite(KsPointF(0.31f, 0.32f));
    EXPECT_TRUE(p.defined());
    EXPECT_FALSE(before.defined());
    p.setRed(KsPointF(0.6f, 0.3f));
    p.setGreen(KsPointF(0.2f, 0.7f));
    p.setBlue(KsPointF(0.1f, 0.05f));
    // The points are read back only after all four setters have run, and no two coordinates here
    // are equal except red's and white's neighbours in size. A setter that wrote into another
    // slot, or swapped x and y, would therefore show up.
    expectXy(p.white(), 0.31f, 0.32f);
    expectXy(p.red(), 0.6f, 0.3f);
    expectXy(p.green(), 0.2f, 0.7f);
    expectXy(p.blue(), 0.1f, 0.05f);
    expectXy(before.white(), 0, 0);
}

TEST(KsRGBPrimaries, ZeroPointsDefineAndPresetsAgreeExactly)
{
    KsRGBPrimaries p;
    // The coordinates equal those of a fresh record, so defined() has to follow from the setter
    // having been called and not from a nonzero value.
    p.setRed(KsPointF(0.0f, 0.0f));
    EXPECT_TRUE(p.defined());

    KsRGBPrimaries source;
    source.setAdobeRGB();
    // Here the copy is changed and the source must hold, the reverse of CopiesDetachOnChange.
    KsRGBPrimaries copy = source;
    copy.setRed(KsPointF(0.7f, 0.29f));
    expectXy(copy.red(), 0.7f, 0.29f);
    expectXy(source.red(), 0.64f, 0.33f);
    EXPECT_TRUE(source.defined());

    KsRGBPrimaries cie;
    cie.setCIERGB();
    // 0.33333334f is the float nearest to one third. EXPECT_EQ demands exactly that value, where
    // expectXy would also accept its neighbours.
    EXPECT_EQ(cie.white().x, 0.33333334f);
    EXPECT_EQ(cie.white().y, 0.33333334f);

    KsRGBPrimaries internal;
    internal.setInternal();
    KsRGBPrimaries proPhoto;
    proPhoto.setProPhotoRGB();
    // Walking the four getters by pointer compares every point without tolerance. Matching the
    // same table numbers through expectXy would still let the two presets differ in their last
    // bits.
    for (KsPointF (KsRGBPrimaries::*point)() const :
         {&KsRGBPrimaries::white, &KsRGBPrimaries::red, &KsRGBPrimaries::green, &KsRGBPrimaries::blue}) {
        EXPECT_EQ((internal.*point)().x, (proPhoto.*point)().x);
        EXPECT_EQ((internal.*point)().y, (proPhoto.*point)().y);
    }
    EXPECT_EQ(internal.defined(), proPhoto.defined());
}
