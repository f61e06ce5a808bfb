/*
 * Checks the sensor profile as a converter and as a container: raw values to linear light through
 * one response curve per channel and back, the balancing of the two greens, blending between two
 * ISO values, copying, and storage as a binary record or as settings text. The helpers build
 * profiles whose curves are simple powers, so expected values can be calculated by hand. The
 * curves take the square root of raw / 256 as their input, so a power of 2 gives a straight
 * response. The linear clip and white levels follow from the curves and the raw levels together.
 */
#include "processing/profiles/KsSensorProfile.h"

#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "pixel/KsPlanarData.h"
#include "processing/profiles/KsProfileText.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

QByteArray bytesOf(KsMemoryStream& stream)
{
    const int64_t size = stream.size();
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

QByteArray written(const KsSensorProfile& p, bool withDataSets)
{
    KsMemoryStream out;
    p.write(out, withDataSets);
    return bytesOf(out);
}

void readInto(KsSensorProfile& p, QByteArray bytes, bool withDataSets)
{
    // The array comes in by value and data() detaches it, so the stream works on a private buffer
    // that lives until the read is done.
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    p.read(in, withDataSets);
}

// y = factor * 256 x^power on the curve grid.
KsLUT curve(float factor, float power, bool spline)
{
    KsLUT t;
    t.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
    // With factor 1 and power 2, raw 64 has x = 0.5 and y = 64, the identity. Power 2.3 amounts to
    // an exponent of 1.15 on raw / 256.
    for (int i = 0; i < t.size(); ++i)
        t.setY(i, factor * 256.0f * std::pow(t.x(i), power));
    t.setSpline(spline);
    return t;
}

KsNoiseProfile flatNoise(float sigma)
{
    KsNoiseProfile n;
    n.clear();
    KsLUT t = n.lut(0);
    for (int i = 0; i < t.size(); ++i)
        t.setY(i, sigma);
    for (int c = 0; c < 3; ++c)
        n.setLut(c, t);
    n.setValid(true);
    return n;
}

KsSensorProfile profileAt(int iso, float factor, float clip, float noise)
{
    KsSensorProfile p;
    p.setIso(iso);
    p.setMegapixels(24);
    for (int c = 0; c < 3; ++c)
        p.setResponseCurve(c, curve(factor, 2.0f, false));
    p.setClipLevels(clip, clip, clip);
    // Noise 0 leaves the noise profile invalid, which Blending uses for a side without noise data.
    if (noise > 0.0f)
        p.noiseProfile() = flatNoise(noise);
    return p;
}

KsProfileDataSet* dataSet(const QString& source, float measured)
{
    auto* set = new KsProfileDataSet;
    set->setSourceName(source);
    QVector<KsColorSample> patches(2);
    patches[0].setMeasured(KsPixel(measured, measured, measured, 0.0f));
    patches[1].setFlatField(true);
    set->setPatches(patches);
    // Not 1, so that CopiesAndDataSets can tell that addDataSet puts the exposure back to 1.
    set->setExposure(2.0f);
    return set;
}

} // namespace

TEST(KsSensorProfile, ResetIsIdentity)
{
    KsSensorProfile p;
    EXPECT_TRUE(p.id().isNull());
    EXPECT_FALSE(p.curvesValid());
    EXPECT_TRUE(p.isEnabled());
    EXPECT_TRUE(p.equaliseGreens());
    for (float v : {0.0f, 0.5f, 10.0f, 100.0f, 255.0f, 256.0f})
        EXPECT_NEAR(p.linearise(1, v), v, 2e-3f * std::max(v, 1.0f)) << v;
    // Beyond full scale the last segment goes on.
    const KsLUT& g = p.responseCurve(1);
    // The slope of the last segment is (256 - 253.996) * 255, about 511, and x is 1.0825, so raw
    // 300 gives about 298.2, a little less than the identity would.
    const float x = std::sqrt(300.0f / 256.0f);
    EXPECT_NEAR(p.linearise(1, 300.0f), 256.0f + (x - 1.0f) * (g.y(255) - g.y(254)) * 255.0f, 1e-3f);
    EXPECT_EQ(p.linearise(0, -5.0f), 0.0f);
    p.setClipLevels(200.0f, 220.0f, 240.0f);
    p.setWhiteLevel(180.0f);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(p.linearClipLevel(c), p.clipLevel(c), 0.05f);
    EXPECT_NEAR(p.linearWhiteLevel(), 180.0f, 0.05f);

    p.reset();
    EXPECT_FALSE(p.id().isNull());
    EXPECT_EQ(p.clipLevel(1), 256.0f);
    p.resetWithFixedId();
    EXPECT_EQ(p.id(), KsGUID(0, 0, 0, 1));

    KsSensorProfile::Info a, b;
    a.iso = b.iso = 400;
    a.megapixels = b.megapixels = 20;
    // The ids and the restored flags now differ, yet the two compare equal: ISO and megapixels
    // decide.
    b.id.generate();
    b.restored = true;
    EXPECT_EQ(a, b);
    b.megapixels = 21;
    EXPECT_NE(a, b);
}

TEST(KsSensorProfile, PixelsAndTheirInverse)
{
    KsSensorProfile p;
    for (int c = 0; c < 3; ++c)
        p.setResponseCurve(c, curve(1.0f + 0.1f * float(c), 2.3f, true));
    const KsPixel raw(12.0f, 80.0f, 200.0f, 77.0f);
    const KsPixel lin = p.linearisePixel(raw);
    EXPECT_EQ(lin.a, 77.0f);
    EXPECT_NEAR(lin.b, 1.2f * 256.0f * std::pow(200.0f / 256.0f, 1.15f), 0.05f);
    const KsPixel back = p.delinearisePixel(lin);
    EXPECT_NEAR(back.r, raw.r, 1e-3f);
    EXPECT_NEAR(back.g, raw.g, 1e-3f);
    EXPECT_NEAR(back.b, raw.b, 1e-3f);
    EXPECT_EQ(back.a, 0.0f);

    KsPixel many[2] = {raw, raw};
    // Source and destination are the same buffer, so the conversion has to work in place.
    p.linearisePixels(many, many, 2);
    EXPECT_EQ(many[1].g, lin.g);

    KsProfileDataSet set;
    set.setPatches(QVector<KsColorSample>(1));
    set.patches()[0].setMeasured(raw);
    p.lineariseSamples(set);
    EXPECT_EQ(set.patches()[0].linearized().g, lin.g);
    p.setEnabled(false);
    EXPECT_EQ(p.linearisePixel(raw).g, raw.g);
    // A disabled profile leaves the buffer alone, and it still holds the linear values from
    // before. Samples are treated differently: their linearized value is overwritten with the raw
    // one.
    p.linearisePixels(many, many, 2);
    EXPECT_EQ(many[0].g, lin.g);
    p.lineariseDataSets({&set});
    EXPECT_EQ(set.patches()[0].linearized().g, raw.g);
}

TEST(KsSensorProfile, RawPlanesAndTheGreens)
{
    struct Case
    {
        bool equalise;
        // Gain and offset map the first green: 100 * 1.1 + 0.5 = 110.5. With a gain below 1 the
        // second green gets the inverse instead: (100 - 0.5) / 0.9 = 110.5556. A fallback offset
        // without a gain has no effect.
        float gain, offset, fallbackGain, fallbackOffset;
        float green1, green2; // expected for raw greens of 100
    } cases[] = {
        {false, 1.1f, 0.5f, 1.0f, 0.0f, 100.0f, 100.0f},     // greens only limited
        {true, 1.1f, 0.5f, 1.0f, 0.0f, 110.5f, 100.0f},      // gain above 1 lifts the first
        {true, 0.9f, 0.5f, 1.0f, 0.0f, 100.0f, 110.5556f},   // below 1 the second is divided
        {true, 0.0f, 0.0f, 1.05f, 0.0f, 105.0f, 100.0f},     // no stored pair: the fallback
        {true, 0.0f, 0.0f, 0.0f, 3.0f, 100.0f, 100.0f},      // nor a fallback gain
    };
    const int width = 301, height = 2; // a pixel past the last group of four
    for (const Case& c : cases) {
        KsSensorProfile p;
        for (int ch = 0; ch < 3; ++ch)
            p.setResponseCurve(ch, curve(1.0f, 2.0f, false));
        p.setEqualiseGreens(c.equalise);
        p.setG0Adjust(c.gain, c.offset);
        p.setWhiteLevel(200.0f);
        KsRefPtr<KsPlanarData> raw = KsPlanarData::create(4, width, height);
        std::vector<uint16_t> packed;
        for (int x = 0; x < width; ++x) {
            const float values[4] = {float(x % 256), 100.0f, 100.0f, x == 0 ? -4.0f : 250.0f};
            for (int plane = 0; plane < 4; ++plane) {
                for (int y = 0; y < height; ++y)
                    raw->row(plane, y)[x] = values[plane];
                // The packed row interleaves the four planes and stores value * 256 in 16 bits.
                // 255 * 256 = 65280 still fits, and a negative value has no unsigned form, so it
                // goes in as 0.
                packed.push_back(uint16_t(std::max(values[plane], 0.0f) * 256.0f));
            }
        }
        p.lineariseRaw(*raw, c.fallbackGain, c.fallbackOffset);
        for (int x : {0, 1, 7, 255, 299}) {
            EXPECT_NEAR(raw->row(1, 1)[x], c.green1, 0.05f) << x;
            EXPECT_NEAR(raw->row(2, 1)[x], c.green2, 0.05f) << x;
            EXPECT_NEAR(raw->row(0, 0)[x], float(x % 256), 0.05f) << x;
        }
        EXPECT_EQ(raw->row(3, 0)[0], 0.0f);
        EXPECT_NEAR(raw->row(3, 0)[1], 250.0f, 0.05f); // red and blue are not limited

        std::vector<float> rows(4 * width);
        float* const out[4] = {&rows[0], &rows[width], &rows[2 * width], &rows[3 * width]};
        p.lineariseRawRow(packed.data(), width, c.fallbackGain, c.fallbackOffset, out);
        // Both paths must agree exactly. The test values are whole numbers, so packing loses
        // nothing except the negative one, which ends at 0 either way. The comparison runs to the
        // end of the row, including the pixel left over from the groups of four.
        for (int plane = 0; plane < 4; ++plane)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(out[plane][x], raw->row(plane, 0)[x]) << plane << " " << x;
    }
    // The greens never leave 0..linearWhite.
    KsSensorProfile p;
    p.setWhiteLevel(90.0f);
    KsRefPtr<KsPlanarData> raw = KsPlanarData::create(4, 5, 1);
    raw->fill(100.0f);
    p.lineariseRaw(*raw, 1.0f, 0.0f);
    EXPECT_EQ(raw->row(1, 0)[4], p.linearWhiteLevel());
    EXPECT_EQ(raw->row(2, 0)[0], p.linearWhiteLevel());

    KsRefPtr<KsPlanarData> rgb = KsPlanarData::create(3, 5, 1);
    rgb->fill(64.0f);
    p.setResponseCurve(2, curve(2.0f, 2.0f, false));
    p.lineariseRgb(*rgb);
    EXPECT_NEAR(rgb->row(2, 0)[4], 128.0f, 0.05f);
    EXPECT_NEAR(rgb->row(1, 0)[4], 64.0f, 0.05f);
}

TEST(KsSensorProfile, Blending)
{
    const KsSensorProfile a = profileAt(200, 1.0f, 200.0f, 1.0f);
    KsSensorProfile b = profileAt(800, 2.0f, 240.0f, 4.0f);
    b.setG0Adjust(1.02f, 0.5f);
    struct Case
    {
        int iso;
        float e;      // weight of a
        // Between the two ISO values the tables are mixed by weight: 0.5 * 1 + 0.5 * 4 = 2.5.
        // Outside them the nearer table is scaled by the square root of the ISO ratio: 4 *
        // sqrt(1600 / 800).
        float noise;  // the blended noise table's value
    } cases[] = {
        {400, 0.5f, 2.5f},
        {100, 1.125f, std::sqrt(0.5f)},
        {1600, -0.125f, 4.0f * std::sqrt(2.0f)},
        {200, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // The weight runs with the logarithm of the ISO, so 400 lies halfway between 200 and 800.
        // Outside the range only a quarter of the excess counts: ISO 100 gets 1 + 0.5 / 4 = 1.125
        // where a straight line would give 1.5.
        EXPECT_NEAR(KsSensorProfile::blendWeight(200, 800, c.iso), c.e, 1e-5f) << c.iso;
        KsSensorProfile p;
        p.addDataSet(dataSet(QStringLiteral("left over"), 10.0f));
        p.blend(a, b, c.iso, 30);
        EXPECT_EQ(p.iso(), c.iso);
        EXPECT_EQ(p.megapixels(), 30);
        EXPECT_TRUE(p.curvesValid());
        EXPECT_EQ(p.dataSetCount(), 0);
        const float lastY = c.e * a.responseCurve(1).y(255) + (1.0f - c.e) * b.responseCurve(1).y(255);
        EXPECT_NEAR(p.responseCurve(1).y(255), lastY, 1e-3f) << c.iso;
        EXPECT_NEAR(p.clipLevel(0), c.e * 200.0f + (1.0f - c.e) * 240.0f, 1e-3f);
        // The linear clip level is worked out anew from the blended curve and not mixed itself. At
        // ISO 400 the curve has factor 1.5 and 220 * 1.5 = 330, whereas the mean of the two linear
        // levels, 200 and 480, would be 340.
        EXPECT_NEAR(p.linearClipLevel(0), p.linearise(0, p.clipLevel(0)), 1e-4f);
        EXPECT_EQ(p.g0Gain(), 1.02f); // a has none
        EXPECT_TRUE(p.noiseProfile().isValid());
        EXPECT_NEAR(p.noiseProfile().lut(2).y(30), c.noise, 1e-5f) << c.iso;
    }
    // Equal ISO values have no distance to divide by, and an ISO of 0 has no logarithm; in both
    // cases the first profile gets the full weight.
    EXPECT_FLOAT_EQ(KsSensorProfile::blendWeight(200, 200, 5000), 1.0f);
    EXPECT_FLOAT_EQ(KsSensorProfile::blendWeight(0, 800, 400), 1.0f);

    // The noise rules with one or no valid side, and both G0 pairs.
    KsSensorProfile p, noNoise = profileAt(800, 2.0f, 240.0f, 0.0f);
    KsSensorProfile withG0 = a;
    withG0.setG0Adjust(1.0f, 1.5f);
    // One valid side is enough: its table is scaled from its own ISO, here 1 * sqrt(400 / 200).
    p.blend(withG0, noNoise, 400, 24);
    EXPECT_NEAR(p.noiseProfile().lut(0).y(0), std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(p.g0Offset(), 1.5f);
    p.blend(noNoise, b, 1600, 24);
    EXPECT_NEAR(p.noiseProfile().lut(0).y(0), 4.0f * std::sqrt(2.0f), 1e-5f);
    p.blend(noNoise, noNoise, 400, 24);
    EXPECT_FALSE(p.noiseProfile().isValid());
    p.blend(withG0, b, 400, 24);
    EXPECT_NEAR(p.g0Gain(), 1.01f, 1e-6f);
    EXPECT_NEAR(p.g0Offset(), 1.0f, 1e-6f);
    // Blending into one of the two works on copies.
    KsSensorProfile self = a;
    self.blend(self, b, 400, 24);
    EXPECT_NEAR(self.clipLevel(2), 220.0f, 1e-3f);
}

TEST(KsSensorProfile, CopiesAndDataSets)
{
    KsSensorProfile p = profileAt(400, 1.5f, 230.0f, 2.0f);
    p.setEnabled(false);
    p.setEqualiseGreens(false);
    p.errors().append(QStringLiteral("an error"));
    p.addDataSet(dataSet(QStringLiteral("a.raw"), 10.0f));
    p.addDataSet(dataSet(QStringLiteral("b.raw"), 20.0f));
    // A set with the same source name replaces the earlier one and goes to the end, so b.raw now
    // comes first.
    p.addDataSet(dataSet(QStringLiteral("a.raw"), 30.0f));
    ASSERT_EQ(p.dataSetCount(), 2);
    EXPECT_EQ(p.dataSet(1)->sourceName(), "a.raw");
    EXPECT_EQ(p.dataSet(1)->patches()[0].measured().r, 30.0f);
    EXPECT_EQ(p.dataSet(1)->exposure(), 1.0f);

    KsSensorProfile copy;
    copy.noiseProfile().setClipLevels(100.0f, 100.0f, 100.0f);
    copy = p;
    // The switches and the error list of p are not taken over: both switches are off in p, yet on
    // in the copy.
    EXPECT_TRUE(copy.isEnabled());
    EXPECT_TRUE(copy.equaliseGreens());
    EXPECT_TRUE(copy.errors().isEmpty());
    EXPECT_EQ(copy.iso(), 400);
    EXPECT_EQ(copy.id(), p.id());
    ASSERT_EQ(copy.dataSetCount(), 2);
    EXPECT_NE(copy.dataSet(0), p.dataSet(0));
    EXPECT_EQ(copy.dataSet(0)->sourceName(), "b.raw");
    EXPECT_EQ(copy.noiseProfile().lut(1).y(3), 2.0f);
    EXPECT_EQ(copy.noiseProfile().clipLevel(1), 93.0f);
    EXPECT_EQ(copy.linearClipLevel(2), p.linearClipLevel(2));
    const KsSensorProfile constructed(p);
    EXPECT_TRUE(constructed.isEnabled());
    EXPECT_EQ(constructed.dataSetCount(), 2);
}

TEST(KsSensorProfile, Records)
{
    KsSensorProfile p = profileAt(640, 1.25f, 230.0f, 2.0f);
    p.setResponseCurve(0, curve(1.0f, 2.2f, true));
    p.setCurvesValid(true);
    p.setG0Adjust(1.01f, -0.25f);
    p.setId(KsGUID(1, 2, 3, 4));
    // Noise samples travel with the data sets: they come back from the full record and are missing
    // when either the writing or the reading leaves the data sets out.
    p.noiseProfile().samples(0).append({5.0f, 0.5f, 3.0f, KsRect()});
    p.addDataSet(dataSet(QStringLiteral("a.raw"), 10.0f));
    p.addDataSet(dataSet(QStringLiteral("b.raw"), 20.0f));

    const QByteArray full = written(p, true);
    KsSensorProfile back;
    readInto(back, full, true);
    EXPECT_EQ(back.iso(), 640);
    EXPECT_EQ(back.megapixels(), 24);
    EXPECT_EQ(back.id(), KsGUID(1, 2, 3, 4));
    EXPECT_TRUE(back.curvesValid());
    EXPECT_TRUE(back.responseCurve(0).spline());
    EXPECT_NEAR(back.responseCurve(0).y(128), p.responseCurve(0).y(128), 0.1f);
    EXPECT_EQ(back.clipLevel(2), 230.0f);
    EXPECT_NEAR(back.linearClipLevel(1), p.linearClipLevel(1), 0.1f);
    EXPECT_EQ(back.g0Gain(), 1.01f);
    EXPECT_EQ(back.g0Offset(), -0.25f);
    EXPECT_TRUE(back.noiseProfile().isValid());
    EXPECT_EQ(back.noiseProfile().samples(0).size(), 1);
    ASSERT_EQ(back.dataSetCount(), 2);
    EXPECT_EQ(back.dataSet(1)->patches()[0].measured().g, 20.0f);

    // Tag 7 items read without data sets, and a record written without.
    readInto(back, full, false);
    EXPECT_EQ(back.dataSetCount(), 0);
    EXPECT_TRUE(back.noiseProfile().samples(0).isEmpty());
    EXPECT_EQ(back.iso(), 640);
    readInto(back, written(p, false), true);
    EXPECT_EQ(back.dataSetCount(), 0);
    EXPECT_TRUE(back.noiseProfile().isValid());
    EXPECT_TRUE(back.noiseProfile().samples(0).isEmpty());

    KsMemoryStream other;
    // A noise profile record is well-formed but carries another type, so reading it throws.
    // Afterwards the id is null and no longer the one read before.
    p.noiseProfile().write(other, false);
    EXPECT_EQ(messageOf([&] { readInto(back, bytesOf(other), true); }),
              "KsTaggedReader: Wrong type ID for object of type KsSensorProfile");
    EXPECT_TRUE(back.id().isNull());
}

TEST(KsSensorProfile, SettingsText)
{
    KsSensorProfile p = profileAt(800, 1.5f, 240.0f, 3.0f);
    p.addDataSet(dataSet(QStringLiteral("a.raw"), 10.0f));
    const QString text = ksProfileToText(p);
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    KsSensorProfile back;
    ksProfileFromText(text, QStringLiteral("SensorProfile"), back);
    EXPECT_EQ(back.iso(), 800);
    EXPECT_EQ(back.clipLevel(0), 240.0f);
    EXPECT_EQ(back.dataSetCount(), 0);
    EXPECT_TRUE(back.noiseProfile().isValid());

    // A packet claiming 2 GiB of inflated data, text that is not Base64
    // and damaged compressed data.
    QByteArray bomb("\x80\x00\x00\x00", 4);
    bomb.append(QByteArray(64, 'x'));
    QByteArray damaged = QByteArray::fromBase64(text.toLatin1());
    // Cutting off the second half keeps the size at the front intact, so the error shows up only
    // when inflating.
    damaged.truncate(damaged.size() / 2);
    struct Case
    {
        QString text;
        const char* reason;
    } cases[] = {
        {QString::fromLatin1(bomb.toBase64()), "the declared size is too large"},
        {QStringLiteral("not*base64"), "the text is not Base64"},
        {QString::fromLatin1(damaged.toBase64()), "the compressed data are damaged"},
        {QStringLiteral("AAA="), "the data are too short"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { ksProfileFromText(c.text, QStringLiteral("SensorProfile"), back); }),
                  QStringLiteral("Cannot read SensorProfile from the image settings: %1").arg(c.reason));
}
