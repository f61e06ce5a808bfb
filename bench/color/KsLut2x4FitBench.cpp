// The table fit of a light-source build on one core: one moving
// least-squares fit of the 25 x 25 table to the 19 samples of a 24-patch
// chart (18 colours and the neutral one), the optimiser's full run of four
// attempts, and for reference the same weighted fits solved directly
// through their 3 x 3 normal equations.

#include "color/KsLut2x4.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
QList<KsChromaSample> chartSamples()
{
    // Chromaticities spread like a ColorChecker's, with offsets of a few
    // hundredths that turn with hue.
    QList<KsChromaSample> samples;
    for (int i = 0; i < 18; ++i) {
        const float hue = 6.2831853f * float(i) / 18.0f;
        const float radius = 0.08f + 0.04f * float(i % 3);
        KsChromaSample s;
        s.u = 1.0f / 3.0f + radius * std::cos(hue);
        s.v = 1.0f / 3.0f + radius * std::sin(hue);
        s.d0 = 0.02f * std::sin(2.0f * hue);
        s.d1 = -0.015f * std::cos(hue);
        s.d2 = -s.d0 - s.d1;
        s.count = 3;
        samples.append(s);
    }
    KsChromaSample neutral;
    neutral.u = neutral.v = 1.0f / 3.0f;
    neutral.neutral = true;
    neutral.count = 18;
    samples.append(neutral);
    return samples;
}

void BM_Lut2x4FitSamples(benchmark::State& state)
{
    const QList<KsChromaSample> samples = chartSamples();
    KsLut2x4 table(25);
    for (auto _ : state) {
        table.fitSamples(samples, 0.33f, true, nullptr);
        benchmark::DoNotOptimize(table.node(12, 12));
    }
}
BENCHMARK(BM_Lut2x4FitSamples)->Unit(benchmark::kMillisecond);

void BM_Lut2x4OptimizeFourAttempts(benchmark::State& state)
{
    // A steep field keeps the optimiser going to its last attempt.
    QList<KsChromaSample> samples = chartSamples();
    for (KsChromaSample& s : samples)
        s.d0 = -2.0f * (s.u - 1.0f / 3.0f);
    KsLut2x4 table(25);
    for (auto _ : state) {
        table.optimize(samples, true, nullptr);
        benchmark::DoNotOptimize(table.node(12, 12));
    }
}
BENCHMARK(BM_Lut2x4OptimizeFourAttempts)->Unit(benchmark::kMillisecond);

// Reference: per node, the weighted normal equations of (u, v, 1) solved by
// Cramer's rule in double precision.
void BM_NormalEquationsReference(benchmark::State& state)
{
    const QList<KsChromaSample> samples = chartSamples();
    const float h = std::sqrt(0.5f / 19.0f) * 0.33f;
    float out[25][25][3];
    for (auto _ : state) {
        for (int i = 0; i < 25; ++i)
            for (int j = 0; j < 25; ++j) {
                const double q[3] = {i / 24.0, j / 24.0, 1.0};
                double a[3][3] = {}, b[3][3] = {};
                for (const KsChromaSample& s : samples) {
                    const double x[3] = {s.u, s.v, 1.0};
                    const double d = std::hypot(x[0] - q[0], x[1] - q[1]);
                    const double w = h / std::sqrt(double(h) * h + d * d);
                    const double y[3] = {s.d0, s.d1, s.d2};
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) {
                            a[r][c] += w * w * x[r] * x[c];
                            b[r][c] += w * w * x[r] * y[c];
                        }
                }
                const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
                                   - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                                   + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
                for (int k = 0; k < 3; ++k) {
                    double c[3];
                    for (int r = 0; r < 3; ++r) {
                        double m[3][3];
                        for (int rr = 0; rr < 3; ++rr)
                            for (int cc = 0; cc < 3; ++cc)
                                m[rr][cc] = cc == r ? b[rr][k] : a[rr][cc];
                        c[r] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
                                - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                                + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
                               / det;
                    }
                    out[i][j][k] = float(c[0] * q[0] + c[1] * q[1] + c[2]);
                }
            }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NormalEquationsReference)->Unit(benchmark::kMillisecond);
} // namespace
