/*
 * Checks a square table of four-component nodes that corrects a colour by its chromaticity: the
 * correction itself, blending, storage, smoothing and the CSV dump. The helpers move the data: one
 * fills a table with a pattern, ring included, others turn a table or hand-picked items into
 * bytes, and one feeds such bytes back to a table. The rule for one colour is first tested against
 * plain lookups, and the run forms are then held to that rule exactly. Several target tables start
 * at another size than their source, so a result that kept the old size shows.
 */
#include "color/KsLut2x4.h"

#include "core/KsHalfFloat.h"
#include "core/KsMessageLog.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedWriter.h"

#include "support/ExceptionMessage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Every node, ring included, a different value.
KsLut2x4 patterned(int n, float seed = 1.0f)
{
    KsLut2x4 t(n);
    KsAlignedArray<KsFloat4>& cells = t.array();
    for (int i = 0; i < cells.size(); ++i)
        for (int k = 0; k < 4; ++k)
            cells.at(i)->v[k] = seed * (0.001f * float(i) - 0.01f * float(k) + 0.003f * float((i * 7 + k) % 5));
    return t;
}

// A tolerance of 0 demands equal values. The two size assertions come first because the loop
// indexes b by a's cell count; when one fails it leaves this helper, not the calling test.
void expectSameCells(const KsLut2x4& a, const KsLut2x4& b, float tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.array().size(), b.array().size());
    for (int i = 0; i < a.array().size(); ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(a.array().at(i)->v[k], b.array().at(i)->v[k], tolerance) << i << " " << k;
}

// The QByteArray holds its own copy, which the callers need because their stream ends when they
// return.
QByteArray bytesOf(KsMemoryStream& stream)
{
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(stream.size()));
}

QByteArray record(const std::function<void(KsTaggedWriter&)>& items)
{
    KsMemoryStream stream(1024);
    {
        // The inner block ends the writer's life before the bytes are taken, so whatever its
        // destructor adds to the stream is included.
        KsTaggedWriter writer(stream, 10010, 1);
        items(writer);
    }
    return bytesOf(stream);
}

QByteArray written(const KsLut2x4& t, bool quantise)
{
    KsMemoryStream stream(1024);
    t.write(stream, quantise);
    return bytesOf(stream);
}

// Taking the bytes by value lets a temporary be passed and keeps the buffer alive until the read
// is over; the non-const data() leaves the caller's array untouched.
void readInto(QByteArray bytes, KsLut2x4& t)
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    t.read(in);
}

int warningsDuring(const std::function<void()>& action)
{
    int count = 0;
    const QMetaObject::Connection connection =
        QObject::connect(KsMessageLog::instance(), &KsMessageLog::haveWarning, [&](const QString&) { ++count; });
    action();
    // The lambda refers to the local count, so the connection has to be cut before this function
    // returns.
    QObject::disconnect(connection);
    return count;
}
} // namespace

TEST(KsLut2x4Test, CorrectionOfOneColour)
{
    // The expected u and v are red and green divided by the sum of the three channels, not below
    // 0; s is that sum, not below 0.000001. For "negative red" the sum is -10 + 30 + 20 = 40, so u
    // = -0.25 becomes 0 and v = 30 / 40 = 0.75. For "above 1" the sum is 200 and u stays at 1.5,
    // which leaves the upper limit to the lookup.
    const KsLut2x4 t = patterned(5);
    float upper[4];
    t.lookup(1.0f, 1.0f, upper);
    struct Case
    {
        const char* what;
        float color[3];
        float u;
        float v;
        float s;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"black", {0, 0, 0}, 0.0f, 0.0f, 0.000001f},
        {"negative red", {-10, 30, 20}, 0.0f, 0.75f, 40.0f},
        {"negative green", {30, -10, 20}, 0.75f, 0.0f, 40.0f},
        {"above 1", {300, 150, -250}, 1.5f, 0.75f, 200.0f},
        {"ordinary", {64, 128, 64}, 0.25f, 0.5f, 256.0f},
    };
    for (const Case& c : cases) {
        float d[4];
        t.lookup(c.u, c.v, d);
        const KsPixel p = t.applyToColor(c.color);
        // The table stores offsets relative to the sum, so each one is multiplied by s before it
        // is added. The fourth component of the looked-up node plays no part, and alpha comes out
        // as 256.
        EXPECT_NEAR(p.r, c.color[0] + c.s * d[0], 1e-4f) << c.what;
        EXPECT_NEAR(p.g, c.color[1] + c.s * d[1], 1e-4f) << c.what;
        EXPECT_NEAR(p.b, c.color[2] + c.s * d[2], 1e-4f) << c.what;
        EXPECT_EQ(p.a, 256.0f) << c.what;
    }
    // Chromaticities above 1 and NaN ones read the upper edge.
    float edge[4];
    t.lookup(1.5f, 0.75f, edge);
    float clamped[4];
    t.lookup(1.0f, 0.75f, clamped);
    EXPECT_EQ(edge[0], clamped[0]);
    float atNaN[4];
    t.lookup(nan, nan, atNaN);
    EXPECT_EQ(atNaN[1], upper[1]);
    const float black[3] = {0, 0, 0};
    // The floor on the sum keeps black from dividing 0 by 0: u and v become 0, node (0, 0) is
    // read, and its offset is scaled down to almost nothing.
    EXPECT_FLOAT_EQ(t.applyToColor(black).r, 0.000001f * t.node(0, 0)[0]);

    // A colour and twice it stay in ratio 2; a zero table changes nothing.
    const float once[3] = {40, 90, 20};
    // Both colours have u = 40 / 150 = 80 / 300 and the same v, so they read the same offsets;
    // only the sum doubles.
    const float twice[3] = {80, 180, 40};
    const KsPixel a = t.applyToColor(once);
    const KsPixel b = t.applyToColor(twice);
    EXPECT_NEAR(b.r, 2 * a.r, 1e-4f);
    EXPECT_NEAR(b.g, 2 * a.g, 1e-4f);
    EXPECT_NEAR(b.b, 2 * a.b, 1e-4f);
    const KsLut2x4 zero(25);
    const KsPixel same = zero.applyToColor(once);
    EXPECT_EQ(same.r, 40.0f);
    EXPECT_EQ(same.g, 90.0f);
    EXPECT_EQ(same.b, 20.0f);
}

// The run forms give what the one-colour rule gives, for short runs, for
// the tail after groups of four and across the chunks of a long run.
TEST(KsLut2x4Test, RunsEqualTheOneColourRule)
{
    const KsLut2x4 t = patterned(25);
    // The fixed seed repeats the same input on each run, and the range from -20 brings in negative
    // channels, which exercise the lower limit on u and v.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-20.0f, 300.0f);
    // 0 to 9 cover each remainder of a division by four after no, one and two full groups.
    std::vector<int> counts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1000};
    for (int count : counts) {
        std::vector<float> planes[3];
        // The extra element past the run is a guard that must keep its value; it also gives a run
        // of 0 a real buffer to point to.
        std::vector<KsPixel> pixels(size_t(count) + 1);
        for (auto& plane : planes)
            plane.resize(size_t(count) + 1);
        for (int i = 0; i < count; ++i) {
            for (auto& plane : planes)
                plane[size_t(i)] = value(random);
            // Alpha carries the index, so the check below sees that a run of pixels passes each
            // alpha through, whereas the one-colour form sets 256.
            pixels[size_t(i)] = KsPixel(planes[0][size_t(i)], planes[1][size_t(i)], planes[2][size_t(i)], float(i));
        }
        std::vector<float> outs[3];
        std::vector<float> scratch[3];
        for (int k = 0; k < 3; ++k) {
            outs[k].assign(size_t(count) + 1, -1.0f);
            scratch[k].assign(size_t(count) + 1, -1.0f);
        }
        const float* in[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        float* out[3] = {outs[0].data(), outs[1].data(), outs[2].data()};
        float* work[3] = {scratch[0].data(), scratch[1].data(), scratch[2].data()};
        t.applyToPlanes(in, out, work, count);
        std::vector<KsPixel> corrected(size_t(count) + 1, KsPixel(-1, -1, -1, -1));
        t.applyToPixels(pixels.data(), corrected.data(), count);
        for (int i = 0; i < count; ++i) {
            const float color[3] = {planes[0][size_t(i)], planes[1][size_t(i)], planes[2][size_t(i)]};
            const KsPixel expected = t.applyToColor(color);
            EXPECT_EQ(outs[0][size_t(i)], expected.r) << count << " " << i;
            EXPECT_EQ(outs[1][size_t(i)], expected.g) << count << " " << i;
            EXPECT_EQ(outs[2][size_t(i)], expected.b) << count << " " << i;
            EXPECT_EQ(corrected[size_t(i)].r, expected.r);
            EXPECT_EQ(corrected[size_t(i)].b, expected.b);
            EXPECT_EQ(corrected[size_t(i)].a, float(i));
            // The work planes are part of the checked result: after the call plane 2 holds the
            // limited sum, which must match exactly, and plane 0 holds u, which may differ by
            // rounding.
            const float s = std::max(color[0] + color[1] + color[2], 0.000001f);
            EXPECT_EQ(scratch[2][size_t(i)], s);
            EXPECT_NEAR(scratch[0][size_t(i)], std::max(0.0f, color[0] / s), 1e-5f);
        }
        // Nothing is written past the run.
        EXPECT_EQ(outs[0][size_t(count)], -1.0f);
        EXPECT_EQ(corrected[size_t(count)].r, -1.0f);

        // In place.
        float* same[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        // Input and output are now the same planes. This has to come last in the loop, since it
        // overwrites the input from which the expected colours above are computed.
        t.applyToPlanes(in, same, work, count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(planes[1][size_t(i)], outs[1][size_t(i)]);
    }
}

TEST(KsLut2x4Test, BlendOfTwoTables)
{
    const KsLut2x4 a = patterned(25, 1.0f);
    const KsLut2x4 b = patterned(25, -3.0f);
    KsLut2x4 blend(3);
    // The factor is the weight of the first table: 1 gives a, 0 gives b. The target starts with 3
    // x 3 nodes and must take over the size of its sources.
    blend.interpCLUTs(a, b, 1.0f);
    expectSameCells(blend, a, 0.0f);
    blend.interpCLUTs(a, b, 0.0f);
    expectSameCells(blend, b, 0.0f);
    blend.interpCLUTs(a, b, 0.25f);
    EXPECT_FLOAT_EQ(blend.array().at(0)->v[0], 0.25f * a.array().at(0)->v[0] + 0.75f * b.array().at(0)->v[0]);
    const int last = blend.array().size() - 1;
    // The last cell is a ring corner, so the ring is blended too. Component 3 there is about 0.71
    // in a and -2.13 in b: 0.25 * 0.71 - 0.75 * 2.13 = -1.42.
    EXPECT_FLOAT_EQ(blend.array().at(last)->v[3], 0.25f * a.array().at(last)->v[3] + 0.75f * b.array().at(last)->v[3]);

    const KsLut2x4 other = patterned(61, 2.0f);
    KsLut2x4 mixed(25);
    // Tables of 25 and 61 nodes a side cannot be blended cell by cell. The first one is then taken
    // whole, whatever the factor and whichever is larger, with one warning.
    EXPECT_EQ(warningsDuring([&] { mixed.interpCLUTs(a, other, 0.5f); }), 1);
    expectSameCells(mixed, a, 0.0f);
    EXPECT_EQ(warningsDuring([&] { mixed.interpCLUTs(other, a, 0.5f); }), 1);
    expectSameCells(mixed, other, 0.0f);
}

TEST(KsLut2x4Test, RecordRoundTrips)
{
    const KsLut2x4 t = patterned(25);
    KsLut2x4 exact(3);
    readInto(written(t, false), exact);
    expectSameCells(exact, t, 0.0f);

    KsLut2x4 quantised(3);
    readInto(written(t, true), quantised);
    ASSERT_EQ(quantised.size(), 25);
    float largest = 0.0f;
    for (int i = 0; i < t.array().size(); ++i)
        for (int k = 0; k < 4; ++k)
            largest = std::max(largest, std::fabs(t.array().at(i)->v[k]));
    // Half floats keep 11 significant bits of values scaled to the largest.
    expectSameCells(quantised, t, largest / 1024.0f);

    // The same values interleaved under tag 2.
    const int cells = 27 * 27;
    // A record stores the ring as well, hence 27 cells a side for 25 nodes and 4 * 27 * 27 = 2916
    // values. Component k of cell i sits at 4 * i + k, so component 1 of cell 2 is value 9.
    std::vector<float> interleaved(size_t(4 * cells));
    for (int i = 0; i < cells; ++i)
        for (int k = 0; k < 4; ++k)
            interleaved[size_t(4 * i + k)] = t.array().at(i)->v[k];
    KsLut2x4 fromInterleaved(3);
    readInto(record([&](KsTaggedWriter& w) {
                 w.putInt32(1, 25);
                 w.putFloat32Array(2, interleaved.data(), int(interleaved.size()));
             }),
             fromInterleaved);
    expectSameCells(fromInterleaved, t, 0.0f);
}

TEST(KsLut2x4Test, HostileRecords)
{
    // 2916 values, the right count for size 25. The cases below pair this array, or part of it,
    // with a missing, invalid or different size.
    std::vector<float> values(size_t(4 * 27 * 27), 0.5f);
    struct Case
    {
        const char* what;
        std::function<void(KsTaggedWriter&)> items;
        const char* message;
    };
    const Case cases[] = {
        {"no size", [&](KsTaggedWriter& w) { w.putFloat32Array(3, values.data(), int(values.size())); },
         "KsLut2x4: Missing size tag"},
        {"size 1",
         [&](KsTaggedWriter& w) {
             w.putInt32(1, 1);
             // 36 = 4 * 3 * 3 is the count that would fit size 1 with its ring, so it has to be
             // the size itself that is refused.
             w.putFloat32Array(3, values.data(), 36);
         },
         "KsLut2x4: Invalid size 1"},
        {"size 0", [&](KsTaggedWriter& w) { w.putInt32(1, 0); }, "KsLut2x4: Invalid size 0"},
        {"huge size", [&](KsTaggedWriter& w) { w.putInt32(1, 2000000000); }, "KsLut2x4: Invalid size 2000000000"},
        {"too few values",
         [&](KsTaggedWriter& w) {
             w.putInt32(1, 25);
             w.putFloat32Array(3, values.data(), int(values.size()) - 1);
         },
         "KsLut2x4: 2915 values stored for a table of 25 x 25 nodes"},
        {"too many values",
         [&](KsTaggedWriter& w) {
             // Size 24 calls for 4 * 26 * 26 = 2704 values. This case stores half floats under tag
             // 4, so the count is checked for that form too.
             w.putInt32(1, 24);
             w.putFloat16Array(4, values.data(), int(values.size()));
         },
         "KsLut2x4: 2916 values stored for a table of 24 x 24 nodes"},
    };
    for (const Case& c : cases) {
        KsLut2x4 t = patterned(4);
        const QByteArray bytes = record(c.items);
        EXPECT_EQ(messageOf([&] { readInto(bytes, t); }).toStdString(), c.message) << c.what;
        // A refused record must leave the table at the size it had before the read.
        EXPECT_EQ(t.size(), 4) << c.what;
    }
    // A wrong item type is the reader's error.
    KsLut2x4 t(4);
    const QByteArray wrongType = record([](KsTaggedWriter& w) {
        // Size 4 is valid, so the read gets as far as tag 3, which holds an integer instead of an
        // array of floats. Just the presence of a message is checked, as its text belongs to the
        // reader.
        w.putInt32(1, 4);
        w.putInt32(3, 7);
    });
    EXPECT_FALSE(messageOf([&] { readInto(wrongType, t); }).isEmpty());
}

TEST(KsLut2x4Test, ClearAndSmooth)
{
    KsLut2x4 t = patterned(5);
    // Copied by value because clear() follows: it must zero the grid and leave the ring as it was.
    const KsFloat4 ring = *t.array().at(0);
    t.clear();
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ(t.node(i, j)[2], 0.0f);
    EXPECT_EQ(t.array().at(0)->v[1], ring.v[1]);

    // One spike of 9 in component 1 spreads as 1 over its neighbours; the
    // other components stay, the ring follows the grid.
    const float spike[4] = {5, 9, 0, 0};
    t.setNode(2, 2, spike);
    t.smoothComponent(1);
    EXPECT_FLOAT_EQ(t.node(2, 2)[1], 1.0f);
    EXPECT_FLOAT_EQ(t.node(1, 3)[1], 1.0f);
    // Node (0, 0) is two steps from the spike. The ring beside it still held the old pattern
    // before the call, so a result of 0 also shows that those values are not averaged in.
    EXPECT_FLOAT_EQ(t.node(0, 0)[1], 0.0f);
    EXPECT_EQ(t.node(2, 2)[0], 5.0f);
    // With a stride of 7 this is element 14, the ring cell left of node (1, 0). The extrapolation
    // gives 2 * 0 - 1 = -1.
    EXPECT_FLOAT_EQ(t.array().at(t.stride() * 2)->v[1], 2.0f * t.node(1, 0)[1] - t.node(1, 1)[1]);
}

TEST(KsLut2x4Test, SlowStepsAndCsv)
{
    KsLut2x4 flat(5);
    int counters[3] = {0, 0, 0};
    const float a[4] = {50, 100, 100, 0};
    const float b[4] = {100, 100, 100, 0};
    flat.countSlowSteps(a, b, counters);
    EXPECT_EQ(counters[0], 0);

    // A table that pulls red toward the neutral point halves red steps.
    KsLut2x4 pull(25);
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 25; ++j) {
            const float u = float(i) / 24.0f;
            const float value[4] = {-0.9f * (u - 1.0f / 3.0f), 0.45f * (u - 1.0f / 3.0f), 0.45f * (u - 1.0f / 3.0f), 0};
            pull.setNode(i, j, value);
        }
    // The sum of a is 250 and its u is 0.2, so red gains 0.12 * 250 = 30 and becomes 80. For b, u
    // is 1/3 and the offset vanishes, so red stays 100. The red step of 50 shrinks to 20 and is
    // counted.
    pull.countSlowSteps(a, b, counters);
    EXPECT_EQ(counters[0], 1);
    EXPECT_EQ(counters[1], 0); // no input step in green
    EXPECT_EQ(counters[2], 0);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clut.csv"));
    KsLut2x4 t(3);
    const float node[4] = {0.5f, -2, 1e-7f, 0};
    t.setNode(0, 1, node);
    t.dumpCsv(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One block each for components 0 to 2, the fourth being left out; rows follow the first index
    // and columns the second. Two blank lines part the blocks, and the last one ends with a single
    // newline.
    EXPECT_EQ(QString::fromLatin1(file.readAll()),
              QStringLiteral("0, 0.5, 0\n0, 0, 0\n0, 0, 0\n\n\n0, -2, 0\n0, 0, 0\n0, 0, 0\n\n\n0, 1e-07, 0\n0, 0, 0\n0, 0, 0\n"));
    t.dumpCsv(folder.filePath(QStringLiteral("missing/clut.csv")));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("missing/clut.csv"))));
}
