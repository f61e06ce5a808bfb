/*
 * Tests one colour sample on its own: the defaults of a fresh KsColorSample, its tagged record,
 * the link between reference and target colour, and the state flags. Helpers build records in
 * memory, whole through write() or with chosen fields only, and readBack() reads them over a
 * starting sample, so a test sees both what a record sets and what it leaves alone. Setters have
 * side effects that the tests pin down, so the order of calls within a test matters.
 */
#include "processing/profiles/KsColorSample.h"

#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"
#include "pixel/KsPixelStreaming.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

namespace {

// The QByteArray takes a deep copy, so the result outlives the stream; partialRecord() relies on
// that when it returns the bytes of a local stream.
QByteArray bytesOf(KsMemoryStream& stream)
{
    const int64_t size = stream.size();
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

// Both arguments are copies: the caller's sample stays as it was, and the stream's buffer lives
// until the read is done. Whatever the record lacks shows through from start.
KsColorSample readBack(QByteArray bytes, KsColorSample start = KsColorSample())
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    start.read(in);
    return start;
}

// A record with only the given flags and rectangle.
QByteArray partialRecord(uint32_t flags, const KsRectF* rect)
{
    KsMemoryStream out, nested;
    {
        // The inner scope destroys the writer before bytesOf() copies the stream, so nothing it
        // still does on destruction is missed.
        KsTaggedWriter writer(out, 10016, 1);
        writer.putUInt32(7, flags);
        if (rect) {
            nested << *rect;
            writer.putObject(8, nested, false);
        }
    }
    return bytesOf(out);
}

// Compares exactly, with no tolerance, so a round trip must keep the float values unchanged.
void expectPixel(const KsPixel& p, const KsPixel& q)
{
    EXPECT_EQ(p.r, q.r);
    EXPECT_EQ(p.g, q.g);
    EXPECT_EQ(p.b, q.b);
    EXPECT_EQ(p.a, q.a);
}

} // namespace

TEST(KsColorSample, DefaultsAndRecordRoundTrip)
{
    const KsColorSample fresh;
    EXPECT_TRUE(fresh.isEnabled());
    EXPECT_TRUE(fresh.isNeutral());
    EXPECT_TRUE(fresh.inSensorSet());
    EXPECT_FALSE(fresh.isExcluded() || fresh.isClipped() || fresh.isGloss() || fresh.isFlatField());
    EXPECT_EQ(fresh.similarCount(), 1);
    EXPECT_TRUE(fresh.spectrum().table().spline());
    expectPixel(fresh.measured(), KsPixel(0, 0, 0, 0));

    KsColorSample s;
    s.setName(QStringLiteral("A1"));
    s.setReferenceLab(KsPixelLab(52.0f, 20.0f, -14.0f));
    s.setMeasured(KsPixel(40.0f, 30.0f, 50.0f, 0.0f));
    s.setLinearized(KsPixel(41.0f, 31.0f, 51.0f, 0.0f));
    // Setting the reference also set the target, so the mean is changed here to make the two
    // differ; a record that mixed them up would then fail.
    s.setTargetMean(80.0f);
    s.setSimilarCount(3);
    s.setGloss(true);
    s.setExcluded(true);
    s.setInSensorSet(false);
    s.setRect(KsRectF(0.1f, 0.2f, 0.3f, 0.4f));
    s.setPolygon(KsPolygon(KsPointF(10, 10), KsPointF(30, 12), KsPointF(28, 40), KsPointF(8, 36)));
    s.setOffset(-120.5f, 64.0f);
    s.spectrum().addSample(400.0f, 0.2f);

    KsMemoryStream out;
    s.write(out);
    KsColorSample start;
    // Seeds the starting sample with a spectrum, so the count of 0 after reading shows that the
    // record carries no spectrum samples and that reading drops those already there.
    start.spectrum().addSample(500.0f, 0.7f);
    const KsColorSample back = readBack(bytesOf(out), start);
    EXPECT_EQ(back.name(), s.name());
    expectPixel(back.measured(), s.measured());
    expectPixel(back.linearized(), s.linearized());
    expectPixel(back.referenceRgb(), s.referenceRgb());
    EXPECT_EQ(back.referenceLab(), s.referenceLab());
    expectPixel(back.target(), s.target());
    EXPECT_EQ(back.targetLab(), s.targetLab());
    EXPECT_EQ(back.similarCount(), 3);
    EXPECT_EQ(back.flags(), s.flags());
    EXPECT_EQ(back.rect(), s.rect());
    EXPECT_EQ(back.polygon(), s.polygon());
    EXPECT_EQ(back.centroid(), s.centroid());
    EXPECT_EQ(back.bounds(), s.bounds());
    EXPECT_EQ(back.offsetX(), -120.5f);
    EXPECT_EQ(back.offsetY(), 64.0f);
    EXPECT_EQ(back.spectrum().count(), 0);

    // A well-formed object of another type must be refused by its type ID, not read as a sample.
    KsMemoryStream other;
    other << KsPixel(1, 2, 3, 4);
    EXPECT_EQ(messageOf([&] { readBack(bytesOf(other)); }),
              "KsTaggedReader: Wrong type ID for object of type KsColorSample");
}

TEST(KsColorSample, PartialRecords)
{
    const KsRectF rect(0.1f, 0.2f, 0.5f, 0.6f);
    KsColorSample start;
    start.setName(QStringLiteral("kept"));
    const KsColorSample fromRect = readBack(partialRecord(0, &rect), start);
    EXPECT_EQ(fromRect.name(), "kept");
    EXPECT_EQ(fromRect.rect(), rect);
    // Without a polygon in the record, the rectangle supplies one, going round from the (x, y)
    // minimum. The last two rectangle values are the far edges, not a width and height.
    const KsPolygon corners = fromRect.polygon();
    ASSERT_EQ(corners.size(), 4);
    EXPECT_EQ(corners.at(0), KsPointF(0.1f, 0.2f));
    EXPECT_EQ(corners.at(1), KsPointF(0.5f, 0.2f));
    EXPECT_EQ(corners.at(2), KsPointF(0.5f, 0.6f));
    EXPECT_EQ(corners.at(3), KsPointF(0.1f, 0.6f));
    EXPECT_NEAR(fromRect.centroid().x, 0.3f, 1e-6f);
    EXPECT_NEAR(fromRect.centroid().y, 0.4f, 1e-6f);
    // The inner polygon lies halfway between corner and centroid: x goes from 0.1 towards 0.3 and
    // stops at 0.2, y from 0.6 towards 0.4 and stops at 0.5.
    EXPECT_NEAR(fromRect.innerPolygon().at(0).x, 0.2f, 1e-6f);
    EXPECT_NEAR(fromRect.innerPolygon().at(2).y, 0.5f, 1e-6f);
    EXPECT_EQ(fromRect.bounds(), rect);

    // Flags 0: disabled and not neutral, but in the sensor set (bit 7 is
    // stored inverted).
    EXPECT_FALSE(fromRect.isFlatField() || fromRect.isGloss() || fromRect.isEnabled() || fromRect.isExcluded()
                 || fromRect.isNeutral() || fromRect.isClipped() || fromRect.glareRejected());
    EXPECT_TRUE(fromRect.inSensorSet());
    EXPECT_FALSE(readBack(partialRecord(0x80, nullptr)).inSensorSet());
    // Each of the eight bits is read alone and must come back alone, so reading may not switch
    // other flags as a setter can.
    for (uint32_t bit = 1; bit < 0x100; bit <<= 1)
        EXPECT_EQ(readBack(partialRecord(bit, nullptr)).flags(), bit);
}

TEST(KsColorSample, ReferenceAndTarget)
{
    // The limits are exclusive: an a of 1.5 or a b of 2.5 already makes the sample coloured, while
    // 1.49 and 2.49 together are still neutral.
    struct Case
    {
        float a, b;
        bool neutral;
    } cases[] = {{1.5f, 0.0f, false}, {0.0f, 2.5f, false}, {-1.5f, 0.0f, false},
                 {1.49f, 2.49f, true}, {-1.49f, -2.49f, true}};
    for (const Case& c : cases) {
        KsColorSample s;
        const float l = s.setReferenceLab(KsPixelLab(60.0f, c.a, c.b));
        EXPECT_EQ(s.isNeutral(), c.neutral) << c.a << " " << c.b;
        EXPECT_NEAR(l, 60.0f, 1e-3f);
        EXPECT_EQ(s.referenceRgb().a, 256.0f);
        expectPixel(s.target(), s.referenceRgb());
    }

    KsColorSample s;
    s.setReferenceLab(KsPixelLab(60.0f, 10.0f, 20.0f));
    s.setTarget(KsPixel(30.0f, 40.0f, 50.0f, 7.0f));
    // The mean of 30, 40 and 50 is 40, so a mean of 80 doubles the three channels. The fourth
    // stays at 7, and the new target's L is returned.
    const float l = s.setTargetMean(80.0f);
    EXPECT_FLOAT_EQ(s.target().r, 60.0f);
    EXPECT_FLOAT_EQ(s.target().g, 80.0f);
    EXPECT_FLOAT_EQ(s.target().b, 100.0f);
    EXPECT_EQ(s.target().a, 7.0f);
    EXPECT_EQ(l, s.targetLab().L);
    EXPECT_EQ(s.targetLab(), s.target().toLab());
    s.resetTarget();
    expectPixel(s.target(), s.referenceRgb());

    KsColorSample x;
    // With Y = 0.5 and white at 1, L is 116 * cbrt(0.5) - 16 = 76.07.
    x.setReferenceXYZ(KsPixel(0.5f, 0.5f, 0.5f, 0.0f));
    EXPECT_NEAR(x.referenceLab().L, 76.07f, 0.01f);
}

TEST(KsColorSample, StateFlags)
{
    KsColorSample s;
    s.setMeasured(KsPixel(10.0f, -0.001f, 10.0f, 0.0f));
    EXPECT_TRUE(s.isClipped());
    EXPECT_FALSE(s.isUsable());
    // Zero is not clipped, only a negative channel is. This call also clears the flag the previous
    // one set.
    s.setMeasured(KsPixel(10.0f, 0.0f, 10.0f, 0.0f));
    EXPECT_FALSE(s.isClipped());
    EXPECT_TRUE(s.isUsable());

    s.setGlareRejected(true);
    EXPECT_FALSE(s.isEnabled());
    // Taking back the glare rejection does not enable the sample again; that needs resetState().
    s.setGlareRejected(false);
    EXPECT_FALSE(s.isEnabled());
    s.resetState();
    EXPECT_TRUE(s.isEnabled());
    EXPECT_FALSE(s.glareRejected());

    QVector<KsColorSample> samples(3);
    samples[0].setMeasured(KsPixel(200.0f, 10.0f, 10.0f, 0.0f));
    samples[1].setMeasured(KsPixel(10.0f, 10.0f, 10.0f, 0.0f));
    samples[2].setMeasured(KsPixel(10.0f, 10.0f, 10.0f, 0.0f));
    // Set after setMeasured(), which works out the flag anew and would clear it.
    samples[2].setClipped(true);
    const float levels[3] = {200.0f, 250.0f, 250.0f};
    // Reaching the level counts as clipped: 200 against 200 marks the first sample. Marks are only
    // added, so the third keeps its own although its values are low.
    ksMarkClippedSamples(samples, levels);
    EXPECT_TRUE(samples[0].isClipped());
    EXPECT_FALSE(samples[1].isClipped());
    EXPECT_TRUE(samples[2].isClipped());
}
