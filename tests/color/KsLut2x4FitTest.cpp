#include "color/KsLut2x4.h"

#include "core/KsStatus.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
class RecordingStatus : public KsStatus
{
public:
    void begin(int min, int max, bool canCancel) override
    {
        KsStatus::begin(min, max, canCancel);
        calls.append(QStringLiteral("begin %1 %2 %3").arg(min).arg(max).arg(canCancel));
    }
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { calls.append(msg); }
    void showProgress(int, const QString&) override { ++progress; }
    void end() override { calls.append(QStringLiteral("end")); }

    QStringList messages() const { return calls.filter(QStringLiteral("Optimizing")); }

    QStringList calls;
    int progress = 0;
};

using Field = std::function<void(float u, float v, float d[3])>;

// Samples on a grid of the triangle u + v <= 1 whose offsets follow a field.
QList<KsChromaSample> samplesOf(const Field& field, int steps = 8)
{
    QList<KsChromaSample> samples;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; i + j <= steps; ++j) {
            KsChromaSample s;
            s.name = QStringLiteral("P%1_%2").arg(i).arg(j);
            s.u = 0.05f + 0.9f * float(i) / float(steps);
            s.v = 0.05f + 0.9f * float(j) / float(steps);
            float d[3];
            field(s.u, s.v, d);
            s.d0 = d[0];
            s.d1 = d[1];
            s.d2 = d[2];
            s.count = 1;
            samples.append(s);
        }
    return samples;
}

float largestValue(const KsLut2x4& t)
{
    float m = 0.0f;
    for (int i = 0; i < t.size(); ++i)
        for (int j = 0; j < t.size(); ++j)
            for (int k = 0; k < 4; ++k)
                m = std::max(m, std::fabs(t.node(i, j)[k]));
    return m;
}

// Offsets linear in (u, v) that vanish at the neutral point.
void linearField(float u, float v, float d[3])
{
    d[0] = 0.03f * (u - 1.0f / 3.0f) - 0.01f * (v - 1.0f / 3.0f);
    d[1] = -0.02f * (v - 1.0f / 3.0f);
    d[2] = -d[0] - d[1];
}
} // namespace

TEST(KsLut2x4FitTest, SamplesOnTargetGiveAZeroTableInOneAttempt)
{
    KsLut2x4 table(25);
    QList<KsChromaSample> samples = samplesOf([](float, float, float d[3]) { d[0] = d[1] = d[2] = 0.0f; });
    samples[3].neutral = true;
    RecordingStatus status;
    table.optimize(samples, true, &status);
    EXPECT_EQ(largestValue(table), 0.0f);
    float s[3];
    table.monotonicity(&s[0], &s[1], &s[2]);
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], 1.0f);
    EXPECT_EQ(s[2], 1.0f);
    EXPECT_EQ(status.messages(), QStringList{QStringLiteral("Optimizing colors...")});
    // One run over the 625 nodes with a step every 12 of them.
    EXPECT_EQ(status.calls.first(), QStringLiteral("Optimizing colors..."));
    EXPECT_EQ(status.calls.at(1), QStringLiteral("begin 0 625 0"));
    EXPECT_EQ(status.calls.last(), QStringLiteral("end"));
    EXPECT_EQ(status.progress, 53);

    // No samples: only the anchor, or nothing at all, still no offsets.
    for (bool anchor : {true, false}) {
        table.fitSamples({}, 0.33f, anchor, nullptr);
        EXPECT_EQ(largestValue(table), 0.0f) << anchor;
    }
}

TEST(KsLut2x4FitTest, FitReproducesALinearField)
{
    // A local linear model reproduces a linear field at every node; the
    // table's rows follow u and its columns v.
    const QList<KsChromaSample> samples = samplesOf(linearField);
    KsLut2x4 table(25);
    table.fitSamples(samples, 0.33f, false, nullptr);
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 25; ++j) {
            float d[3];
            linearField(float(i) / 24.0f, float(j) / 24.0f, d);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(table.node(i, j)[k], d[k], 2e-5f) << i << " " << j << " " << k;
            EXPECT_EQ(table.node(i, j)[3], 0.0f);
        }
    // The ring extends the grid.
    const KsFloat4* ring = table.array().at(0 * table.stride() + 5);
    EXPECT_NEAR(ring->v[0], 2.0f * table.node(0, 4)[0] - table.node(1, 4)[0], 1e-6f);

    // The anchor agrees with this field; the damping takes the offsets
    // away next to the neutral point only.
    table.fitSamples(samples, 0.33f, true, nullptr);
    EXPECT_LT(std::fabs(table.node(8, 8)[0]), 1e-7f);
    float far[3];
    linearField(1.0f, 0.0f, far);
    EXPECT_NEAR(table.node(24, 0)[0], far[0], 1e-3f);
}

TEST(KsLut2x4FitTest, DampNeutral)
{
    const float ones[4] = {1.0f, -1.0f, 1.0f, 5.0f};
    KsLut2x4 table(25);
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 25; ++j)
            table.setNode(i, j, ones);
    table.dampNeutral();
    // (8, 8) lies about 0.00005 from (0.3333, 0.3333).
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(std::fabs(table.node(8, 8)[k]), 1e-6f) << k;
    EXPECT_EQ(table.node(8, 8)[3], 5.0f);
    EXPECT_NEAR(table.node(0, 24)[0], 1.0f, 0.01f);

    // Node (23, 20) of 61 lies 0.05 from it: offsets halved.
    KsLut2x4 fine(61);
    for (int i = 0; i < 61; ++i)
        for (int j = 0; j < 61; ++j)
            fine.setNode(i, j, ones);
    fine.dampNeutral();
    EXPECT_NEAR(fine.node(23, 20)[0], 0.5f, 1e-3f);
    EXPECT_NEAR(fine.node(23, 20)[1], -0.5f, 1e-3f);
    EXPECT_EQ(fine.node(23, 20)[3], 5.0f);
}

TEST(KsLut2x4FitTest, MonotonicityCountsAgainstAllSevenSteps)
{
    // Offset -0.9 of channel 0 everywhere: each of the four steps that
    // move channel 0 shrinks to less than half; the other channels keep
    // their steps.
    KsLut2x4 table(25);
    const float node[4] = {-0.9f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 25; ++j)
            table.setNode(i, j, node);
    float s[3];
    table.monotonicity(&s[0], &s[1], &s[2]);
    EXPECT_NEAR(s[0], 1.0f - 4.0f / 7.0f, 1e-6f);
    EXPECT_EQ(s[1], 1.0f);
    EXPECT_EQ(s[2], 1.0f);
}

TEST(KsLut2x4FitTest, OptimizerRelaxesAtMostThreeTimes)
{
    // A steep linear field stays steep at every bandwidth: four attempts,
    // and the last one's table stays.
    const Field steep = [](float u, float, float d[3]) {
        d[0] = -2.0f * (u - 1.0f / 3.0f);
        d[1] = 0.0f;
        d[2] = -d[0];
    };
    const QList<KsChromaSample> samples = samplesOf(steep);
    KsLut2x4 table(25);
    RecordingStatus status;
    table.optimize(samples, false, &status);
    const QStringList expected = {QStringLiteral("Optimizing colors..."),
                                  QStringLiteral("Optimizing colors more conservatively..."),
                                  QStringLiteral("Optimizing colors more conservatively..."),
                                  QStringLiteral("Optimizing colors more conservatively...")};
    EXPECT_EQ(status.messages(), expected);
    float s[3];
    table.monotonicity(&s[0], &s[1], &s[2]);
    EXPECT_LT(s[0], 0.999f);
    KsLut2x4 last(25);
    last.fitSamples(samples, 0.33f * 8.0f, false, nullptr);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(table.node(i, 24 - i)[0], last.node(i, 24 - i)[0]) << i;

    // A wider kernel smooths a single bump.
    QList<KsChromaSample> bump = samplesOf([](float, float, float d[3]) { d[0] = d[1] = d[2] = 0.0f; });
    bump[10].d0 = 0.05f;
    float peak[2];
    for (int f = 0; f < 2; ++f) {
        table.fitSamples(bump, f == 0 ? 0.33f : 2.64f, false, nullptr);
        peak[f] = largestValue(table);
    }
    EXPECT_LT(peak[1], 0.5f * peak[0]);
}

TEST(KsLut2x4FitTest, SamplesCsv)
{
    QList<KsChromaSample> samples;
    for (int i = 0; i < 2; ++i) {
        KsChromaSample s;
        s.u = 0.25f * float(i + 1);
        s.v = 0.125f;
        s.d0 = 0.5f;
        s.d1 = 0.25f - 0.5f * float(i);
        s.d2 = 2.0f;
        samples.append(s);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("samples.csv"));
    KsLut2x4::dumpSamplesCsv(samples, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("0.25, 0.125, 0.5\n0.5, 0.125, 0.5\n\n\n"
                             "0.25, 0.125, 0.25\n0.5, 0.125, -0.25\n\n\n"
                             "0.25, 0.125, 2\n0.5, 0.125, 2\n"));
    // A folder that does not exist: nothing is written, nothing thrown.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/samples.csv"));
    KsLut2x4::dumpSamplesCsv(samples, missing);
    EXPECT_FALSE(QFile::exists(missing));
}
