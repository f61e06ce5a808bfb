/*
 * Checks how a noise profile is copied, scaled, blended and stored, and how its reader treats
 * damaged records. Small helpers build profiles with known tables, pass them through memory
 * streams and list the tags of a record. The round trips use the profile's own writer, while the
 * damaged records are put together tag by tag so that their counts can contradict their contents.
 */
#include "processing/profiles/KsNoiseProfile.h"

#include "core/KsRefPtr.h"

#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

QByteArray bytesOf(KsMemoryStream& stream)
{
    const int64_t size = stream.size();
    // QByteArray copies the bytes here, so the result stays valid after the stream is gone.
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(size));
}

QByteArray written(const KsNoiseProfile& p, bool withSamples)
{
    KsMemoryStream out;
    p.write(out, withSamples);
    return bytesOf(out);
}

// The bytes are taken by value because the stream wants a writable pointer; the local array stays
// alive until the read is over.
void readInto(KsNoiseProfile& p, QByteArray bytes, bool withSamples)
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    p.read(in, withSamples);
}

QList<int> tagsOf(QByteArray bytes)
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    KsTaggedReader reader(in, 10028, QStringLiteral("KsNoiseProfile"));
    QList<int> tags;
    while (reader.next())
        tags.append(reader.tag());
    return tags;
}

// Values rise by 0.01 per node so that a shifted index shows up: table(1.0f) runs from 1.0 at node
// 0 to 1.63 at node 63.
KsLUT table(float value, int count = KsNoiseProfile::kTableSize)
{
    KsLUT t;
    t.init(1.0f, 256.0f, count);
    for (int i = 0; i < count; ++i)
        t.setY(i, value + 0.01f * float(i));
    return t;
}

// Channels get different contents so that a mix-up between them is noticed: filled(1.0f) has
// tables starting at 1, 2 and 3 and kurtosis 3.5, 4.5 and 5.5.
KsNoiseProfile filled(float value)
{
    KsNoiseProfile p;
    for (int c = 0; c < 3; ++c) {
        p.setLut(c, table(value + float(c)));
        p.setKurtosis(c, 3.5f + float(c));
    }
    p.setValid(true);
    return p;
}

// A record with the given items: a table for each of the first tables
// channels, and one sample list declaring count samples over the given
// number of bytes.
QByteArray craftedRecord(int tables, int32_t sampleCount, int sampleBytes)
{
    KsMemoryStream out, nested;
    {
        // The inner block ends the writer's life before the bytes are taken from the stream.
        KsTaggedWriter writer(out, 10028, 1);
        for (int c = 0; c < tables; ++c) {
            table(1.0f).write(nested, true);
            writer.putObject(1 + c, nested, false);
            // The nested stream is reused for the next item, so it has to be emptied or the next
            // object would also carry this table.
            nested.clear();
        }
        // A negative byte count leaves the sample list out altogether, while 0 writes a list that
        // holds a count and nothing after it.
        if (sampleBytes >= 0) {
            nested.putInt32(sampleCount);
            for (int i = 0; i < sampleBytes; ++i)
                nested.putUInt8(0);
            // Tag 5 is the list of channel 1: tables take tags 1 to 3, sample lists 4 to 6 and
            // kurtosis 7 to 9.
            writer.putObject(5, nested, false);
        }
    }
    return bytesOf(out);
}

} // namespace

TEST(KsNoiseProfile, NewProfileAndChannels)
{
    KsNoiseProfile p;
    EXPECT_FALSE(p.isValid());
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(p.kurtosis(c), 3.0f);
        EXPECT_EQ(p.clipLevel(c), 250.0f);
    }
    p.setClipLevels(255.933f, 255.933f, 255.933f);
    // The level that comes back is 0.93 of the one set: 0.93 * 255.933 = 238.02.
    EXPECT_NEAR(p.clipLevel(1), 238.02f, 0.01f);
    EXPECT_EQ(messageOf([&] { p.lut(3); }), "KsNoiseProfile::lut: Invalid channel index");
    EXPECT_EQ(messageOf([&] { p.kurtosis(3); }), "KsNoiseProfile: Invalid channel index");
    EXPECT_EQ(messageOf([&] { p.lut(-1); }), "KsNoiseProfile::lut: Invalid channel index");

    p.clear();
    EXPECT_EQ(p.lut(2).size(), 64);
    EXPECT_EQ(p.lut(2).firstX(), 1.0f);
    EXPECT_FLOAT_EQ(p.lut(2).lastX(), 256.0f);
    EXPECT_EQ(p.lut(2).maxY(), 0.0f);
}

TEST(KsNoiseProfile, CopiesAndMixtures)
{
    const KsNoiseProfile a = filled(1.0f);
    KsNoiseProfile target;
    target.setClipLevels(100.0f, 100.0f, 100.0f);
    target = a;
    EXPECT_TRUE(target.isValid());
    EXPECT_EQ(target.lut(1).y(5), a.lut(1).y(5));
    EXPECT_EQ(target.kurtosis(2), 5.5f);
    // Assignment leaves the target's own clip levels alone: 0.93 * 100 = 93, not the 250 of the
    // source. Copy construction below does carry them over.
    EXPECT_EQ(target.clipLevel(0), 93.0f);
    // Copies are new objects for the count.
    const KsRefPtr<KsNoiseProfile> held(new KsNoiseProfile(target));
    const KsNoiseProfile copy(*held.get());
    EXPECT_EQ(copy.currentRefCount(), 0);
    EXPECT_EQ(copy.clipLevel(0), 93.0f);

    KsNoiseProfile scaled;
    scaled.copyScaled(a, 2.0f);
    for (int i = 0; i < 64; i += 9) {
        EXPECT_FLOAT_EQ(scaled.lut(0).y(i), 2.0f * a.lut(0).y(i));
        EXPECT_EQ(scaled.lut(0).x(i), a.lut(0).x(i));
    }
    scaled.scale(1.0f, 4.0f);
    // The table already stood at twice the source, so this call contributed a factor of 2, the
    // square root of 4 / 1.
    EXPECT_FLOAT_EQ(scaled.lut(2).y(0), 4.0f * a.lut(2).y(0));

    const KsNoiseProfile b = filled(5.0f);
    KsNoiseProfile mixed;
    // The weight belongs to the first profile: 1 gives a alone, and 0.25 gives 0.25 * 1 + 0.75 * 5
    // = 4 at node 0.
    mixed.blend(a, b, 1.0f);
    EXPECT_TRUE(mixed.isValid());
    EXPECT_EQ(mixed.lut(1).y(10), a.lut(1).y(10));
    mixed.blend(a, b, 0.25f);
    EXPECT_FLOAT_EQ(mixed.lut(0).y(0), 0.25f * 1.0f + 0.75f * 5.0f);
    // Kurtosis takes no part in a blend: both sources hold 3.5 here, yet the result keeps its
    // initial 3.
    EXPECT_EQ(mixed.kurtosis(0), 3.0f);
    mixed.blend(a, KsNoiseProfile(), 0.5f);
    EXPECT_FALSE(mixed.isValid());

    // A table of another size is evaluated on the first one's grid.
    KsNoiseProfile coarse = filled(5.0f);
    for (int c = 0; c < 3; ++c)
        coarse.setLut(c, table(5.0f, 8));
    mixed.blend(a, coarse, 0.5f);
    EXPECT_EQ(mixed.lut(0).size(), 64);
    // Node 63 of the fine table and node 7 of the coarse one both lie at x = 256, so their values
    // can be mixed directly: 0.5 * 1.63 + 0.5 * 5.07 = 3.35.
    EXPECT_NEAR(mixed.lut(0).y(63), 0.5f * a.lut(0).y(63) + 0.5f * coarse.lut(0).y(7), 1e-5f);
}

TEST(KsNoiseProfile, Records)
{
    KsNoiseProfile invalid;
    invalid.setKurtosis(0, 4.0f);
    invalid.setKurtosis(2, 6.0f);
    const QByteArray small = written(invalid, false);
    // An invalid profile stores its kurtosis values but no tables. Reading it into a valid profile
    // must therefore also take the validity away.
    EXPECT_EQ(tagsOf(small), (QList<int>{7, 8, 9}));
    KsNoiseProfile back = filled(9.0f);
    readInto(back, small, true);
    EXPECT_FALSE(back.isValid());
    EXPECT_EQ(back.kurtosis(0), 4.0f);
    EXPECT_EQ(back.kurtosis(2), 6.0f);

    KsNoiseProfile full = filled(2.0f);
    full.samples(1).append({12.5f, 0.75f, 3.25f, KsRect(0, 0, 8, 8)});
    full.samples(1).append({40.0f, 1.5f, 2.5f, KsRect(8, 0, 16, 8)});
    const QByteArray bytes = written(full, true);
    EXPECT_EQ(tagsOf(bytes), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    readInto(back, bytes, true);
    EXPECT_TRUE(back.isValid());
    // Tables are stored as 16-bit floats. Near 4.63 their spacing is 1/256, about 0.0039, hence
    // the tolerance.
    EXPECT_NEAR(back.lut(2).y(63), full.lut(2).y(63), 5e-3f);
    ASSERT_EQ(back.samples(1).size(), 2);
    EXPECT_EQ(back.samples(1)[1].level, 40.0f);
    EXPECT_EQ(back.samples(1)[1].kurtosis, 2.5f);
    // The block of a sample is not stored, so it comes back as an empty rectangle.
    EXPECT_EQ(back.samples(1)[1].block, KsRect());
    readInto(back, bytes, false);
    EXPECT_TRUE(back.isValid());
    // The two samples from the previous read must go even though this read skips the lists.
    EXPECT_TRUE(back.samples(1).isEmpty());
    EXPECT_EQ(tagsOf(written(full, false)), (QList<int>{1, 2, 3, 7, 8, 9}));

    // Two tables out of three do not make a valid profile, but the ones that were present are
    // still read.
    readInto(back, craftedRecord(2, 0, -1), true);
    EXPECT_FALSE(back.isValid());
    EXPECT_NEAR(back.lut(1).y(0), 1.0f, 1e-3f);
}

TEST(KsNoiseProfile, HostileSampleCounts)
{
    struct Case
    {
        int32_t count;
        int bytes;
    } cases[] = {{-1, 0}, {std::numeric_limits<int32_t>::max(), 16}, {9, 32}, {KsNoiseProfile::kMaxSamples + 1, 0}};
    // The counts are negative, huge, too large for the bytes that follow (9 samples in 32 bytes)
    // and one above the limit. The message has to name the refused count.
    for (const Case& c : cases) {
        KsNoiseProfile p;
        EXPECT_EQ(messageOf([&] { readInto(p, craftedRecord(0, c.count, c.bytes), true); }),
                  QStringLiteral("KsNoiseProfile::read: Invalid sample count %1").arg(c.count));
        EXPECT_TRUE(p.samples(1).isEmpty());
        // Without samples the list is never looked at.
        readInto(p, craftedRecord(0, c.count, c.bytes), false);
    }
}

TEST(KsNoiseProfile, HostileTableSizes)
{
    // None of these counts matches the 64 values written below, so reading must throw and the
    // profile must stay invalid.
    const int32_t counts[] = {-1, 1, std::numeric_limits<int32_t>::max(), 1000};
    for (int32_t count : counts) {
        KsMemoryStream out, nested;
        {
            KsTaggedWriter lut(nested, 10006, 1);
            lut.putInt32(1, count);
            lut.putFloat32(2, 1.0f);
            lut.putFloat32(3, 256.0f);
            const float values[64] = {};
            lut.putFloat16Array(6, values, 64);
        }
        {
            KsTaggedWriter writer(out, 10028, 1);
            writer.putObject(1, nested, false);
        }
        KsNoiseProfile p;
        EXPECT_FALSE(messageOf([&] { readInto(p, bytesOf(out), true); }).isEmpty()) << count;
        EXPECT_FALSE(p.isValid());
    }
}
