/*
 * Checks the single-pixel colour types: conversions between RGB, XYZ, Lab and LCH, colour
 * differences, quantisers, medians and the stream form of the records. Conversions are mostly
 * tested by going there and back, with fixed points such as white, black and the hue axes to pin
 * the scale. The reference white matters throughout, since a Lab value is meaningful only with the
 * white it was computed for, and both directions must use the same one. The stream tests write a
 * record to bytes and read it into a prepared record, which shows what reading changes and which
 * damaged objects raise an error.
 */
#include "pixel/KsColorDifference.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPixelFunctions.h"
#include "pixel/KsPixelLCH.h"
#include "pixel/KsPixelLab.h"
#include "pixel/KsPixelStreaming.h"
#include "pixel/KsPixelXYZ.h"
#include "pixel/KsPixelYUV.h"
#include "pixel/KsWhitePoint.h"

#include "core/KsEx.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

namespace {

::testing::AssertionResult nearRel(float expected, float actual, float tolerance)
{
    // Relative above 1 and absolute below: with 1e-5, an expected 200 may be off by 0.002 and an
    // expected 0.01 by 1e-5. A NaN fails, because the comparison is then false.
    if (std::fabs(expected - actual) <= tolerance * std::max(1.0f, std::fabs(expected)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

QByteArray bytesOf(KsMemoryStream& stream)
{
    const int64_t size = stream.size();
    // This constructor copies the bytes, so the result outlives the stream.
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

template <typename Record>
Record readBack(QByteArray bytes, Record start)
{
    // The stream reads from the memory of bytes, which is a parameter by value and so stays alive
    // for the whole read. Fields the object does not supply keep what start held.
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    in >> start;
    return start;
}

template <typename Record>
QByteArray written(const Record& record)
{
    KsMemoryStream out(256);
    out << record;
    return bytesOf(out);
}

} // namespace

// Published test data of Sharma, Wu and Dalal, "The CIEDE2000 color-
// difference formula" (2005), Table 1: L1 a1 b1, L2 a2 b2, delta E.
TEST(KsColorDifference, DeltaE2000ReproducesThePublishedPairs)
{
    // Pairs 9 to 15 lie around opposite hues. In pair 10 the two colours are exactly 180 degrees
    // apart; moving b from 0.0010 to 0.0011 takes the difference past 180, the mean hue flips to
    // the other side and the result jumps from 7.1792 to 7.2195. A wrong comparison there shows in
    // these rows first.
    const float pairs[34][7] = {
        {50.0000f, 2.6772f, -79.7751f, 50.0000f, 0.0000f, -82.7485f, 2.0425f},
        {50.0000f, 3.1571f, -77.2803f, 50.0000f, 0.0000f, -82.7485f, 2.8615f},
        {50.0000f, 2.8361f, -74.0200f, 50.0000f, 0.0000f, -82.7485f, 3.4412f},
        {50.0000f, -1.3802f, -84.2814f, 50.0000f, 0.0000f, -82.7485f, 1.0000f},
        {50.0000f, -1.1848f, -84.8006f, 50.0000f, 0.0000f, -82.7485f, 1.0000f},
        {50.0000f, -0.9009f, -85.5211f, 50.0000f, 0.0000f, -82.7485f, 1.0000f},
        {50.0000f, 0.0000f, 0.0000f, 50.0000f, -1.0000f, 2.0000f, 2.3669f},
        {50.0000f, -1.0000f, 2.0000f, 50.0000f, 0.0000f, 0.0000f, 2.3669f},
        {50.0000f, 2.4900f, -0.0010f, 50.0000f, -2.4900f, 0.0009f, 7.1792f},
        {50.0000f, 2.4900f, -0.0010f, 50.0000f, -2.4900f, 0.0010f, 7.1792f},
        {50.0000f, 2.4900f, -0.0010f, 50.0000f, -2.4900f, 0.0011f, 7.2195f},
        {50.0000f, 2.4900f, -0.0010f, 50.0000f, -2.4900f, 0.0012f, 7.2195f},
        {50.0000f, -0.0010f, 2.4900f, 50.0000f, 0.0009f, -2.4900f, 4.8045f},
        {50.0000f, -0.0010f, 2.4900f, 50.0000f, 0.0010f, -2.4900f, 4.8045f},
        {50.0000f, -0.0010f, 2.4900f, 50.0000f, 0.0011f, -2.4900f, 4.7461f},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 0.0000f, -2.5000f, 4.3065f},
        {50.0000f, 2.5000f, 0.0000f, 73.0000f, 25.0000f, -18.0000f, 27.1492f},
        {50.0000f, 2.5000f, 0.0000f, 61.0000f, -5.0000f, 29.0000f, 22.8977f},
        {50.0000f, 2.5000f, 0.0000f, 56.0000f, -27.0000f, -3.0000f, 31.9030f},
        {50.0000f, 2.5000f, 0.0000f, 58.0000f, 24.0000f, 15.0000f, 19.4535f},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 3.1736f, 0.5854f, 1.0000f},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 3.2972f, 0.0000f, 1.0000f},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 1.8634f, 0.5757f, 1.0000f},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 3.2592f, 0.3350f, 1.0000f},
        {60.2574f, -34.0099f, 36.2677f, 60.4626f, -34.1751f, 39.4387f, 1.2644f},
        {63.0109f, -31.0961f, -5.8663f, 62.8187f, -29.7946f, -4.0864f, 1.2630f},
        {61.2901f, 3.7196f, -5.3901f, 61.4292f, 2.2480f, -4.9620f, 1.8731f},
        {35.0831f, -44.1164f, 3.7933f, 35.0232f, -40.0716f, 1.5901f, 1.8645f},
        {22.7233f, 20.0904f, -46.6940f, 23.0331f, 14.9730f, -42.5619f, 2.0373f},
        {36.4612f, 47.8580f, 18.3852f, 36.2715f, 50.5065f, 21.2231f, 1.4146f},
        {90.8027f, -2.0831f, 1.4410f, 91.1528f, -1.6435f, 0.0447f, 1.4441f},
        {90.9257f, -0.5406f, -0.9208f, 88.6381f, -0.8985f, -0.7239f, 1.5381f},
        {6.7747f, -0.2908f, -2.4247f, 5.8714f, -0.0985f, -2.2286f, 0.6377f},
        {2.0776f, 0.0795f, -1.1350f, 0.9033f, -0.0636f, -0.5514f, 0.9082f},
    };
    for (int i = 0; i < 34; ++i) {
        // The formula is symmetric, so both orders must give the listed value.
        const KsPixelLab a(pairs[i][0], pairs[i][1], pairs[i][2]), b(pairs[i][3], pairs[i][4], pairs[i][5]);
        EXPECT_NEAR(ksDeltaE2000(a, b), pairs[i][6], 1e-4) << "pair " << i + 1;
        EXPECT_NEAR(ksDeltaE2000(b, a), pairs[i][6], 1e-4) << "pair " << i + 1 << " swapped";
    }
    // Equal colours must give exactly zero, with no rounding residue under the square root.
    EXPECT_EQ(ksDeltaE2000(KsPixelLab(40, 12, -7), KsPixelLab(40, 12, -7)), 0.0f);
}

TEST(KsColorDifference, DeltaE94WeightsByTheReference)
{
    // The chroma weight comes from the first colour, so the order matters: 1 + 0.045 * 10 = 1.45
    // for chroma 10, but 1.9 for chroma 20. The same distance of 10 gives about 6.90 and 5.26.
    EXPECT_NEAR(ksDeltaE94(KsPixelLab(50, 10, 0), KsPixelLab(50, 20, 0)), 10.0f / 1.45f, 1e-4);
    EXPECT_NEAR(ksDeltaE94(KsPixelLab(50, 20, 0), KsPixelLab(50, 10, 0)), 10.0f / 1.9f, 1e-4);
}

TEST(KsColorDifference, DeltaE94LightnessWeight)
{
    // The optional third argument divides the lightness difference: 8 becomes 4. In the last check
    // 6 becomes 3, which adds the 9 under the root.
    EXPECT_NEAR(ksDeltaE94(KsPixelLab(50, 0, 0), KsPixelLab(58, 0, 0)), 8.0f, 1e-5);
    EXPECT_NEAR(ksDeltaE94(KsPixelLab(50, 0, 0), KsPixelLab(58, 0, 0), 2.0f), 4.0f, 1e-5);
    // Chroma and hue terms are not weighted by kL.
    EXPECT_NEAR(ksDeltaE94(KsPixelLab(50, 10, 0), KsPixelLab(56, 20, 0), 2.0f),
                std::sqrt(9.0f + (10.0f / 1.45f) * (10.0f / 1.45f)), 1e-4);
}

TEST(KsPixel, LabAndXYZRoundTrips)
{
    // Includes a channel above 256, a pixel dark enough for the straight part of the Lab curve,
    // and several alpha values.
    const KsPixel samples[] = {{256, 256, 256, 256}, {10, 200, 30, 100}, {1, 0.5f, 300, 256},
                               {0.01f, 0.02f, 0.005f, 256}, {128, 64, 32, 0}, {180, 181, 179, 256}};
    for (const KsPixel& p : samples) {
        const KsPixel viaXYZ = KsPixelXYZ(p).toPixel();
        const KsPixel viaLab = p.toLab().toPixel();
        const KsPixel viaLCH = p.toLCH().toPixel();
        // Relative to the pixel's largest component: small components of a
        // saturated colour come out of differences of large ones.
        const float scale = std::max({1.0f, std::fabs(p.r), std::fabs(p.g), std::fabs(p.b)});
        for (const KsPixel& q : {viaXYZ, viaLab, viaLCH}) {
            EXPECT_NEAR(p.r, q.r, 1e-5f * scale);
            EXPECT_NEAR(p.g, q.g, 1e-5f * scale);
            EXPECT_NEAR(p.b, q.b, 1e-5f * scale);
        }
        // XYZ carries alpha along; Lab has no field for it, so the way back yields the opaque 256.
        EXPECT_EQ(viaXYZ.a, p.a);
        EXPECT_EQ(viaLab.a, 256.0f);
        const KsPixelXYZ xyz(p);
        // The white is divided out and multiplied in again, so the trip works with D65 even though
        // these XYZ values are relative to D50.
        const KsPixelXYZ back = ksXYZToLab(xyz, whitePointD65()).toXYZ(whitePointD65());
        EXPECT_TRUE(nearRel(xyz.X, back.X, 1e-5f));
        EXPECT_TRUE(nearRel(xyz.Y, back.Y, 1e-5f));
        EXPECT_TRUE(nearRel(xyz.Z, back.Z, 1e-5f));
    }
}

TEST(KsPixel, WhiteAndBlack)
{
    const KsPixel white(256, 256, 256, 256);
    const KsPixelXYZ xyz(white);
    EXPECT_NEAR(xyz.X, 0.96422f, 1e-5);
    EXPECT_NEAR(xyz.Y, 1.0f, 1e-6);
    EXPECT_NEAR(xyz.Z, 0.82521f, 1e-5);
    EXPECT_EQ(xyz.alpha, 256.0f);
    const KsPixelLab lab = white.toLab();
    EXPECT_NEAR(lab.L, 100.0f, 1e-4);
    // Only as far from neutral as the matrix white is from the computed D50.
    EXPECT_NEAR(lab.a, 0.0f, 0.02);
    EXPECT_NEAR(lab.b, 0.0f, 0.02);
    // The tolerance is just above one float step at 256, which is 2^-15 or about 3.05e-5.
    EXPECT_NEAR(white.luminance(), 256.0f, 256.0f * 1.2e-7f);
    EXPECT_EQ(kKsLumaG, 0.71187395f);

    const KsPixel black(0, 0, 0, 256);
    // Compared exactly: black must not pick up a small offset, and its undefined hue is 0.
    EXPECT_EQ(black.toLab(), KsPixelLab(0, 0, 0));
    EXPECT_EQ(black.toLCH(), KsPixelLCH(0, 0, 0));
    // The mean of black is zero, so no factor can reach 128; the channels must stay 0 rather than
    // become NaN. Alpha is not scaled.
    const KsPixel scaled = KsPixel(0, 0, 0, 200).scaledToMean(128);
    EXPECT_EQ(scaled.r, 0.0f);
    EXPECT_EQ(scaled.a, 200.0f);
    // The mean of 10, 20, 30 is 20, so the factor is 6.4 and the channels become 64, 128 and 192.
    EXPECT_NEAR(KsPixel(10, 20, 30, 7).scaledToMean(128).average(), 128.0f, 1e-3);
    EXPECT_NEAR(KsPixel(10, 20, 30, 7).scaledToLuminance(50).luminance(), 50.0f, 1e-4);
}

TEST(KsPixel, OutOfRangeValuesAreNotClamped)
{
    const KsPixelXYZ white = whitePointD50();
    const KsPixelLab lab = ksXYZToLab(KsPixelXYZ(-0.1f, 0.5f, 0.4f), white);
    const float fy = std::cbrt(0.5f);
    // A negative ratio falls on the straight part of the Lab curve, not on the cube root, so fx is
    // computed with the linear formula while fy uses the root.
    const float fx = (kKsLabKappa * (-0.1f / white.X) + 16.0f) / 116.0f;
    EXPECT_NEAR(lab.a, 500.0f * (fx - fy), 1e-3);
    EXPECT_NEAR(KsPixelLab(-5, 0, 0).toXYZ(white).Y, -5.0f / kKsLabKappa, 1e-7);
}

TEST(KsPixelLCH, HueQuadrants)
{
    // Hue is in degrees from 0 up to 360, so the quadrants with negative b must come out as 270
    // and 315, not as -90 and -45.
    struct Case
    {
        float a, b, hue;
    } cases[] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}, {1, -1, 315}};
    for (const Case& c : cases) {
        const KsPixelLCH lch(KsPixelLab(50, c.a, c.b));
        EXPECT_NEAR(lch.H, c.hue, 1e-4) << c.a << " " << c.b;
        EXPECT_NEAR(ksHueAngle(c.a, c.b), c.hue, 1e-4);
        const KsPixelLab back = lch.toLab();
        EXPECT_NEAR(back.a, c.a, 1e-5);
        EXPECT_NEAR(back.b, c.b, 1e-5);
    }
    // With a and b both zero there is no direction; the hue is defined as 0.
    EXPECT_EQ(ksHueAngle(0, 0), 0.0f);
}

TEST(KsPixelXYZ, ChromaticityAndSRGB16)
{
    // Starting from 1 proves that zeros are really written when X + Y + Z is 0.
    float x = 1, y = 1;
    KsPixelXYZ(0, 0, 0).chromaticity(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    const KsPixelXYZ d50ish = ksXYZFromChromaticity(0.3457f, 0.3585f);
    EXPECT_EQ(d50ish.Y, 1.0f);
    EXPECT_EQ(d50ish.alpha, 256.0f);
    // A chromaticity with y = 0 would mean a division by zero; black with opaque alpha comes back
    // instead.
    EXPECT_EQ(ksXYZFromChromaticity(0.3f, 0.0f), KsPixelXYZ(0, 0, 0, 256));

    KsPixelXYZ white = whitePointD65();
    const KsRGBA16 rgba = white.toSRGB16();
    // The computed D65 white has X 7e-6 below the sRGB matrices' white.
    EXPECT_NEAR(rgba.R, 65535, 4);
    EXPECT_EQ(rgba.G, 65535);
    EXPECT_EQ(rgba.B, 65535);
    EXPECT_EQ(rgba.A, 65535);
    // Alpha follows the pixel scale, 256 for opaque, and is converted apart from the colour.
    white.alpha = 0;
    EXPECT_EQ(white.toSRGB16().A, 0);

    // A mixed colour, a fully saturated one and one dark enough for the linear part of the sRGB
    // curve.
    const KsRGBA16 colours[] = {{1000, 30000, 60000, 256}, {65535, 0, 0, 65535}, {20, 20, 20, 0}};
    for (const KsRGBA16& c : colours)
        for (bool d50 : {false, true}) {
            // The flag selects the white and has to match on both calls, or the colour would come
            // back tinted.
            const KsRGBA16 back = KsPixelLab::fromSRGB16(c, d50).toSRGB16(d50);
            EXPECT_NEAR(back.R, c.R, 2);
            EXPECT_NEAR(back.G, c.G, 2);
            EXPECT_NEAR(back.B, c.B, 2);
        }
    // Reading divides alpha by 256, so 512 gives exactly 2 and is not clamped; the tolerance is 0.
    EXPECT_NEAR(KsPixelXYZ::fromSRGB16(KsRGBA16(0, 0, 0, 512)).alpha, 2.0f, 0);
}

TEST(KsPixelLab, WhitePointChangesInvertEachOther)
{
    KsPixelLab lab(55, 20, -30);
    // Both calls change the object in place, so the second works on the result of the first.
    lab.d65ToD50();
    EXPECT_NE(lab, KsPixelLab(55, 20, -30));
    lab.d50ToD65();
    EXPECT_NEAR(lab.L, 55.0f, 1e-3);
    EXPECT_NEAR(lab.a, 20.0f, 1e-3);
    EXPECT_NEAR(lab.b, -30.0f, 1e-3);
    // White is 100, 0, 0 under any reference, so adapting D65 white to D50 must give the D50 white
    // itself.
    const KsPixelXYZ white = KsPixelLab(100, 0, 0).d65ToXYZD50();
    EXPECT_NEAR(white.X, whitePointD50().X, 1e-5);
    EXPECT_NEAR(white.Z, whitePointD50().Z, 1e-5);
}

TEST(KsPixelFunctions, QuantisersAndMedians)
{
    // 256 is full scale: times 256 it would be 65536, one more than fits, and is limited to 65535.
    // The 8-bit version keeps the number as it is and limits 256 to 255.
    EXPECT_EQ(ksFloatToU16(256), 65535);
    EXPECT_EQ(ksFloatToU16(1), 256);
    EXPECT_EQ(ksFloatToU16(-3), 0);
    EXPECT_EQ(ksFloatToU8(256), 255);
    EXPECT_EQ(ksFloatToU8(128), 128);
    EXPECT_EQ(ksFloatToU8(-1), 0);
    EXPECT_NEAR(ksRadToDeg(kKsPi), 180.0f, 1e-4);

    // Channels are sorted independently, so the median 2, 20, 7, 50 is a mixture that matches none
    // of the four pixels.
    const QList<KsPixel> pixels = {{1, 50, 9, 256}, {3, 10, 8, 0}, {2, 30, 7, 100}, {4, 20, 6, 50}};
    const KsPixel m = ksMedianPixel(pixels);
    EXPECT_EQ(m.r, 2.0f); // lower median of an even count
    EXPECT_EQ(m.g, 20.0f);
    EXPECT_EQ(m.b, 7.0f);
    EXPECT_EQ(m.a, 50.0f);
    EXPECT_EQ(ksMedianLab({{1, 2, 3}, {5, -1, 0}, {3, 9, 1}}), KsPixelLab(3, 2, 1));
}

TEST(KsPixelStreaming, RecordsRoundTripBitExactly)
{
    const KsPixel pixel(1.5f, -0.25f, 3e-20f, 256.0f);
    // Starts from zeros, so a read that stored nothing would fail. memcmp compares bits, which is
    // stricter than ==.
    const KsPixel p = readBack(written(pixel), KsPixel(0, 0, 0, 0));
    EXPECT_EQ(std::memcmp(&p, &pixel, sizeof p), 0);
    EXPECT_EQ(readBack(written(KsPixelXYZ(0.1f, 0.2f, 0.3f, 7)), KsPixelXYZ()), KsPixelXYZ(0.1f, 0.2f, 0.3f, 7));
    EXPECT_EQ(readBack(written(KsPixelLab(50, -3, 4)), KsPixelLab()), KsPixelLab(50, -3, 4));
    EXPECT_EQ(readBack(written(KsPixelYUV(0.5f, 0.1f, -0.1f)), KsPixelYUV()), KsPixelYUV(0.5f, 0.1f, -0.1f));
    EXPECT_EQ(readBack(written(KsPixelLCH(70, 20, 359)), KsPixelLCH()), KsPixelLCH(70, 20, 359));

    const QByteArray bytes = written(pixel);
    EXPECT_EQ(uint8_t(bytes[0]), 1); // version 1 in the low byte of the header
    // The type number follows in the next two bytes, low byte first.
    EXPECT_EQ(uint32_t(uint8_t(bytes[1])) | uint32_t(uint8_t(bytes[2])) << 8, 10017u);
}

TEST(KsPixelStreaming, BadObjectsAreErrorsAndLeaveTheRecord)
{
    // Takes the record by value, so a failed read cannot affect later checks. An accepted object
    // gives "no error", which fails the comparison readably.
    auto message = [](const QByteArray& bytes, auto record) {
        try {
            readBack(bytes, record);
        } catch (const KsEx& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(message(written(KsPixelLab(1, 2, 3)), KsPixel()),
              QStringLiteral("KsTaggedReader: Wrong type ID for object of type KsPixel"));

    const QByteArray whole = written(KsPixel(1, 2, 3, 4));
    const QByteArray truncated = whole.left(whole.size() - 2); // no end tag
    EXPECT_TRUE(message(truncated, KsPixel()).contains("ends before the end of the object of type KsPixel"));
    KsPixel kept(9, 9, 9, 9);
    EXPECT_THROW(readBack(truncated, KsPixel()), KsEx);
    EXPECT_EQ(readBack(whole, kept).r, 1.0f);

    // The inner braces end each writer's lifetime before its stream is read, so whatever it does
    // on destruction is already done.
    KsMemoryStream shortArray(256), wrongType(256), otherTags(256);
    {
        // A KsPixel number with two floats where four channels are needed, so reading runs past
        // the end of the array.
        KsTaggedWriter w(shortArray, 10017, 1);
        const float two[2] = {1, 2};
        w.putFloat32Array(1, two, 2);
    }
    {
        KsTaggedWriter w(wrongType, 10019, 1);
        w.putInt32(1, 5);
    }
    {
        // Tag 7 means nothing to this record: it is passed over without an error, and the record
        // keeps 4, 5, 6.
        KsTaggedWriter w(otherTags, 10019, 1);
        w.putInt32(7, 5);
    }
    EXPECT_EQ(message(bytesOf(shortArray), KsPixel()),
              QStringLiteral("KsTaggedReader::getFloat32ArrayVal: Invalid index"));
    EXPECT_EQ(message(bytesOf(wrongType), KsPixelLab()), QStringLiteral("KsTaggedReader: Wrong type for tag 1"));
    EXPECT_EQ(readBack(bytesOf(otherTags), KsPixelLab(4, 5, 6)), KsPixelLab(4, 5, 6));
}
