/*
 * Exercises spectra from evaluation through integration to serialization. Ramps, single samples
 * and the built-in illuminant and observer tables are integrated to XYZ or Lab and compared with
 * known whites, Little CMS and sums worked by hand. The helpers in the unnamed namespace supply
 * the ramp, the sample comparison and the byte copy. The record test depends on its order: one
 * spectrum is read into repeatedly, and the later reads start from what the earlier ones left.
 */
#include "pixel/KsSpectrum.h"

#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "pixel/KsWhitePoint.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Alpha is compared exactly and outside the tolerance, so even the zero result of an empty
// spectrum must carry 256.
void expectXYZ(const KsPixelXYZ& v, float x, float y, float z, float tolerance)
{
    EXPECT_NEAR(v.X, x, tolerance);
    EXPECT_NEAR(v.Y, y, tolerance);
    EXPECT_NEAR(v.Z, z, tolerance);
    EXPECT_EQ(v.alpha, 256.0f);
}

// The samples lie on a ramp of 0.001 per nanometre through 0.2 at 380 nm, so 730 nm gives 0.2 +
// 0.35 = 0.55. Whole-number steps add up exactly in float, which keeps lastNm itself as a sample;
// a fractional step could round past it.
KsSpectrum line(float firstNm, float lastNm, float stepNm)
{
    KsSpectrum s;
    for (float nm = firstNm; nm <= lastNm; nm += stepNm)
        s.addSample(nm, 0.2f + 0.001f * (nm - 380.0f));
    return s;
}

void expectSameSamples(const KsSpectrum& a, const KsSpectrum& b)
{
    // A fatal assertion leaves this helper, not the calling test. On a count mismatch the loop
    // below therefore doesn't index past the shorter spectrum, and the caller goes on.
    ASSERT_EQ(a.count(), b.count());
    for (int i = 0; i < a.count(); ++i) {
        EXPECT_EQ(a.wavelength(i), b.wavelength(i));
        EXPECT_EQ(a.value(i), b.value(i));
    }
}

QByteArray bytesOf(KsMemoryStream& stream)
{
    const int64_t size = stream.size();
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

} // namespace

TEST(KsSpectrum, WhitesOfTheStandardIlluminants)
{
    const KsSpectrum& flat = KsSpectrum::flat();
    expectXYZ(ksIlluminantWhite(ksDaylightD50()), 0.96421f, 1.0f, 0.82537f, 2e-5f);
    expectXYZ(ksIlluminantWhite(ksDaylightD65()), 0.95046f, 1.0f, 1.08914f, 2e-5f);
    expectXYZ(ksIlluminantWhite(KsSpectrum::illuminantA()), 1.09850f, 1.0f, 0.35585f, 2e-5f);
    EXPECT_EQ(flat.toXYZ(ksDaylight5200(), KsObserver::Cie1931).Y, 1.0f);
    // The white points keep reading the same cached objects.
    EXPECT_EQ(&ksDaylightSpectrumD50(), &ksDaylightD50());
    EXPECT_EQ(&ksDaylightSpectrum5200K(), &ksDaylight5200());
    EXPECT_EQ(&ksIlluminantASpectrum(), &KsSpectrum::illuminantA());
    EXPECT_EQ(whitePointD50(), ksIlluminantWhite(ksDaylightD50()));

    const KsPixelLab white = flat.toLabD50();
    EXPECT_NEAR(white.L, 100.0f, 1e-4f);
    EXPECT_NEAR(white.a, 0.0f, 1e-4f);
    EXPECT_NEAR(white.b, 0.0f, 1e-4f);
    // No samples must mean exact zeros, not a NaN or a remainder of the normalization, hence the
    // zero tolerance.
    expectXYZ(KsSpectrum().toXYZ(ksDaylightD50(), KsObserver::Cie1931), 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST(KsSpectrum, EvaluationOutsideTheSamples)
{
    // A patch measured from 380 to 730 nm is continued along its end
    // segments over the rest of the observer's grid.
    const KsSpectrum patch = line(380.0f, 730.0f, 10.0f);
    // The end segments keep their slope: 0.2 - 0.02 = 0.18 at 360 nm and 0.2 + 0.45 = 0.65 at 830
    // nm. Holding the end values would give 0.2 and 0.55.
    EXPECT_NEAR(patch(360.0f), 0.18f, 1e-5f);
    EXPECT_NEAR(patch(830.0f), 0.65f, 1e-5f);
    const KsPixelXYZ shortRange = patch.toXYZ(ksDaylightD65(), KsObserver::Cie1931);
    const KsPixelXYZ fullRange = line(360.0f, 830.0f, 5.0f).toXYZ(ksDaylightD65(), KsObserver::Cie1931);
    expectXYZ(shortRange, fullRange.X, fullRange.Y, fullRange.Z, 2e-6f);

    KsSpectrum one;
    one.addSample(550.0f, 0.5f);
    // A single sample has no segment to extend, so its value holds on both sides and the XYZ below
    // is half the illuminant's white.
    EXPECT_EQ(one(300.0f), 0.5f);
    EXPECT_EQ(one(900.0f), 0.5f);
    const KsPixelXYZ w = ksIlluminantWhite(ksDaylightD50());
    expectXYZ(one.toXYZ(ksDaylightD50(), KsObserver::Cie1931), 0.5f * w.X, 0.5f, 0.5f * w.Z, 1e-6f);
    EXPECT_EQ(KsSpectrum()(550.0f), 0.0f);
}

TEST(KsSpectrum, DaylightFollowsLittleCmsAndIsClamped)
{
    // cmsWhitePointFromTemp accepts 4000 to 25000 K and returns FALSE outside, so the loop keeps
    // to that range, both ends included.
    for (float t = 4000.0f; t <= 25000.0f; t += 500.0f) {
        KsSpectrum d;
        d.setDaylight(t);
        float x, y;
        ksIlluminantWhite(d).chromaticity(x, y);
        cmsCIExyY expected;
        ASSERT_TRUE(cmsWhitePointFromTemp(&expected, t));
        EXPECT_NEAR(x, expected.x, 2e-4) << t;
        EXPECT_NEAR(y, expected.y, 2e-4) << t;
    }
    KsSpectrum low, lowest, high, highest;
    low.setDaylight(3000.0f);
    lowest.setDaylight(4000.0f);
    high.setDaylight(30000.0f);
    highest.setDaylight(25000.0f);
    expectSameSamples(low, lowest);
    expectSameSamples(high, highest);
    // At exactly 7000 K the lower branch of the locus gives x. The two
    // branches differ by less than the single-precision rounding of the
    // weights, so the spectrum is only closer to the lower one.
    KsSpectrum d7000;
    d7000.setDaylight(7000.0f);
    const auto weights = [](double x) {
        const double y = -3.0 * x * x + 2.870 * x - 0.275, m = 0.0241 + 0.2562 * x - 0.7341 * y;
        return std::make_pair((-1.3515 - 1.7703 * x + 5.9114 * y) / m, (0.0300 - 31.4424 * x + 30.0717 * y) / m);
    };
    const double t = 7000.0;
    // At 7000 K the lower polynomial gives x near 0.3053574 and the upper near 0.3053570, so both
    // candidates are worked out in double to tell them apart.
    const auto lower = weights(-4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 99.11 / t + 0.244063);
    const auto upper = weights(-2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 247.48 / t + 0.23704);
    double toLower = 0.0, toUpper = 0.0;
    for (int i = 0; i < d7000.count(); ++i) {
        const double s0 = KsSpectrum::daylightS0().value(i), s1 = KsSpectrum::daylightS1().value(i),
                     s2 = KsSpectrum::daylightS2().value(i);
        const double a = s0 + lower.first * s1 + lower.second * s2, b = s0 + upper.first * s1 + upper.second * s2;
        // Largest deviation, not a sum. Index i has to mean the same wavelength in d7000 and in
        // the three tables.
        toLower = std::max(toLower, std::fabs(d7000.value(i) - a));
        toUpper = std::max(toUpper, std::fabs(d7000.value(i) - b));
    }
    EXPECT_LT(toLower, toUpper);
    EXPECT_EQ(lowest.count(), 107);
    EXPECT_EQ(lowest.wavelength(0), 300.0f);
    EXPECT_EQ(lowest.wavelength(106), 830.0f);
}

TEST(KsSpectrum, TenDegreeObserver)
{
    expectXYZ(ksIlluminantWhite(ksDaylightD65(), KsObserver::Cie1964), 0.94811f, 1.0f, 1.07304f, 5e-4f);
    // A wrongly copied 5 nm value stands out from a spline through its
    // 10 nm neighbours; the true curves keep within 0.5 % of their peak.
    for (const KsSpectrum* s : {&KsSpectrum::cie1964X(), &KsSpectrum::cie1964Y(), &KsSpectrum::cie1964Z()}) {
        ASSERT_EQ(s->count(), 95);
        KsVLUT tenNm;
        tenNm.setSpline(true);
        // Even indices become spline nodes, odd ones are tested against them. Of 95 samples the
        // first and last, 0 and 94, are both nodes, so no odd sample is judged by extrapolation.
        for (int i = 0; i < s->count(); i += 2)
            tenNm.addPoint(s->wavelength(i), s->value(i));
        const float tolerance = 6e-3f * tenNm.maxY();
        for (int i = 1; i < s->count(); i += 2)
            EXPECT_NEAR(s->value(i), tenNm(s->wavelength(i)), tolerance) << s->wavelength(i);
    }
    const KsPixelLab white = KsSpectrum::flat().toLab(ksDaylightD65(), KsObserver::Cie1964);
    EXPECT_NEAR(white.L, 100.0f, 1e-4f);
    EXPECT_NEAR(white.a, 0.0f, 1e-4f);
}

TEST(KsSpectrum, SumsAndProducts)
{
    KsSpectrum a, b;
    for (int i = 0; i < 3; ++i) {
        a.addSample(400.0f + 100.0f * float(i), float(i + 1));
        b.addSample(400.0f + 100.0f * float(i), 2.0f);
    }
    // The sums carry no wavelength step: a is 1, 2, 3 and b is 2 throughout, so dot gives 2 + 4 +
    // 6 = 12 and the three-factor sum 4 + 8 + 12 = 24.
    EXPECT_FLOAT_EQ(a.dot(b), 12.0f);
    EXPECT_FLOAT_EQ(a.weightedSum(b, b), 24.0f);
    const KsSpectrum p = KsSpectrum::product(a, b, 5, 400.0f, 600.0f);
    ASSERT_EQ(p.count(), 5);
    EXPECT_EQ(p.wavelength(1), 450.0f);
    EXPECT_FLOAT_EQ(p.value(4), 6.0f);
}

TEST(KsSpectrum, RecordRoundTripAndErrors)
{
    const KsSpectrum s = line(380.0f, 730.0f, 10.0f);
    KsSpectrum linear;
    linear.addSample(400.0f, 1.0f);
    linear.addSample(500.0f, 3.0f);
    KsVLUT table = linear.table();
    table.setSpline(false);
    KsMemoryStream out, nested;
    s.write(out);
    table.write(nested);
    {
        // A second record, put together by hand to carry a table with its spline flag off. The
        // writer leaves scope before the bytes are taken, so whatever its destructor writes is
        // among them.
        KsTaggedWriter writer(out, 10021, 1);
        writer.putObject(1, nested, false);
    }
    QByteArray bytes = bytesOf(out);
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    KsSpectrum back;
    // The dummy sample shows that read replaces the contents instead of appending to them.
    back.addSample(1.0f, 1.0f);
    back.read(in);
    expectSameSamples(back, s);
    EXPECT_TRUE(back.table().spline());
    back.read(in);
    EXPECT_FALSE(back.table().spline());
    EXPECT_EQ(back(450.0f), 2.0f);

    KsMemoryStream bad, badTable;
    {
        KsTaggedWriter t(badTable, 10007, 1);
        t.putBool(1, true);
        const float x[] = {400.0f, 500.0f, 600.0f}, y[] = {1.0f, 2.0f};
        t.putFloat32Array(3, x, 3);
        t.putFloat32Array(4, y, 2);
    }
    {
        KsTaggedWriter writer(bad, 10021, 1);
        writer.putObject(1, badTable, false);
    }
    bytes = bytesOf(bad);
    KsMemoryStream badIn(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(messageOf([&] { back.read(badIn); }), "KsVLUT::readFromStream: X and Y arrays have different sizes.");
    // A failed read leaves the spectrum empty; the two samples from the previous read don't
    // survive it.
    EXPECT_EQ(back.count(), 0);

    bytes = bytesOf(badTable);
    KsMemoryStream wrongType(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(messageOf([&] { back.read(wrongType); }),
              "KsTaggedReader: Wrong type ID for object of type KsSpectrum");
}
