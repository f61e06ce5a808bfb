// Fitting a chroma table to chromaticity samples: the moving least-squares
// fit, the damping around the neutral point, the monotonicity measure and
// the optimiser that relaxes the fit until the table is monotone enough.

#include "color/KsLut2x4.h"

#include "core/KsStatus.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsRegress.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace
{
// Where the neutral anchor sits and the point the damping is centred on.
constexpr float kAnchor = 0.33333334f;
constexpr float kDampCentre = 0.3333f;
constexpr float kDampRadius2 = 0.0025f; // 0.05^2: offsets halved there

constexpr float kFirstFactor = 0.33f;
// The factors tried by optimize() follow from these two: 0.33, 0.66, 1.32 and 2.64.
constexpr int kAttempts = 4;

QString tr(const char* text) { return QCoreApplication::translate("KsLut2x4", text); }

// Kernel bandwidth: wider when fewer coloured samples back the fit.
float bandwidth(const QList<KsChromaSample>& samples, float factor)
{
    int neutral = 0;
    for (const KsChromaSample& s : samples)
        neutral += s.neutral ? 1 : 0;
    const int coloured = samples.size() - neutral;
    // The + 1 keeps the quotient finite when every sample is neutral or the list is empty. With 7
    // coloured samples the root is sqrt(0.5 / 8) = 0.25, and a factor of 0.33 makes the bandwidth
    // 0.0825.
    return std::sqrt(0.5f / float(coloured + 1)) * factor;
}

// One observation: the inputs (u, v, 1) and three offsets. The constant third input gives the fit
// an intercept, so the query rows in fitSamples() must carry the same 1.
void addRow(KsRegress& fit, float u, float v, float d0, float d1, float d2)
{
    fit.addRow();
    *fit.x(0) = u;
    *fit.x(1) = v;
    *fit.x(2) = 1.0f;
    *fit.y(0) = d0;
    *fit.y(1) = d1;
    *fit.y(2) = d2;
}
} // namespace

void KsLut2x4::fitSamples(const QList<KsChromaSample>& samples, float factor, bool anchorNeutral, KsStatus* status)
{
    clear();
    // The + 1 counts the anchor row that may follow the samples.
    KsRegress fit(3, 3, samples.size() + 1);
    for (const KsChromaSample& s : samples)
        addRow(fit, s.u, s.v, s.d0, s.d1, s.d2);
    // The anchor is one more observation with no offset at the neutral point. It pulls the fit
    // towards zero there but does not force it, which is why dampNeutral() follows.
    if (anchorNeutral)
        addRow(fit, kAnchor, kAnchor, 0.0f, 0.0f, 0.0f);

    const float scale = float(m_n - 1);
    KsMatrix query(m_n * m_n, 3);
    for (int32_t i = 0; i < m_n; ++i)
        for (int32_t j = 0; j < m_n; ++j) {
            // Row i * m_n + j belongs to node (i, j). The loop that stores the offsets uses the
            // same formula, so the two must change together.
            float* q = query.rowData(i * m_n + j);
            q[0] = float(i) / scale;
            q[1] = float(j) / scale;
            q[2] = 1.0f;
        }
    fit.setKernel(ksRegressDefaultKernel);
    KsMatrix offsets;
    fit.localFit(query, offsets, bandwidth(samples, factor), status);

    for (int32_t i = 0; i < m_n; ++i)
        for (int32_t j = 0; j < m_n; ++j) {
            const int row = i * m_n + j;
            const float node[4] = {offsets(row, 0), offsets(row, 1), offsets(row, 2), 0.0f};
            setNode(i, j, node);
        }
    // Damping works on the stored nodes, so it has to come after they are all set.
    if (anchorNeutral)
        dampNeutral();
    fillBorder();
}

void KsLut2x4::dampNeutral()
{
    for (int32_t i = 0; i < m_n; ++i)
        for (int32_t j = 0; j < m_n; ++j) {
            float p[2];
            nodeCoord(i, j, p);
            const float du = p[0] - kDampCentre, dv = p[1] - kDampCentre;
            const float d2 = du * du + dv * dv;
            // d^2 / (d^2 + r^2), the same as 1 - r^2 / (d^2 + r^2) but
            // without the cancellation next to the centre.
            const float f = d2 / (d2 + kDampRadius2);
            KsFloat4* node = at(i, j);
            for (int k = 0; k < 3; ++k)
                node->v[k] *= f;
        }
    fillBorder();
}

// Raises one, two or all three channels by half a grid step from each base colour and counts, per
// channel, the raised outputs that grow by less than half of that. With 5 nodes per side g is
// 0.125 and an output must rise by at least 0.0625.
void KsLut2x4::monotonicity(float* score0, float* score1, float* score2) const
{
    static const int kSteps[7][3] = {{0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    const float scale = float(m_n - 1);
    const float g = 0.5f / scale;
    int violations[3] = {0, 0, 0};
    int bases = 0;
    // The bound leaves the third component at least one grid step, and the base components add up
    // to 1. For n nodes per side that makes n (n - 1) / 2 bases.
    for (int32_t i = 0; i < m_n; ++i)
        for (int32_t j = 0; i + j <= m_n - 2; ++j) {
            ++bases;
            const float x = float(i) / scale, y = float(j) / scale;
            const float base[3] = {x, y, 1.0f - x - y};
            for (const int* e : kSteps) {
                const KsPixel in[2] = {KsPixel(base[0], base[1], base[2], 256.0f),
                                       KsPixel(base[0] + g * float(e[0]), base[1] + g * float(e[1]),
                                               base[2] + g * float(e[2]), 256.0f)};
                KsPixel out[2];
                applyToPixels(in, out, 2);
                const float steps[3] = {out[1].r - out[0].r, out[1].g - out[0].g, out[1].b - out[0].b};
                // A channel is judged only in the steps that raise it, four of the seven. As the
                // divisor below counts all seven, a score lies between 3/7 and 1.
                for (int k = 0; k < 3; ++k)
                    if (e[k] == 1 && steps[k] < g * 0.5f)
                        ++violations[k];
            }
        }
    const float tested = 7.0f * float(std::max(bases, 1));
    *score0 = 1.0f - float(violations[0]) / tested;
    *score1 = 1.0f - float(violations[1]) / tested;
    *score2 = 1.0f - float(violations[2]) / tested;
}

// Each attempt refits from the samples with twice the bandwidth, trading detail for smoothness,
// and the first table that passes is kept. If none passes, the table of the last and smoothest
// attempt stays.
void KsLut2x4::optimize(const QList<KsChromaSample>& samples, bool anchorNeutral, KsStatus* status)
{
    float factor = kFirstFactor;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (status)
            status->showMessage(attempt == 0 ? tr("Optimizing colors...")
                                             : tr("Optimizing colors more conservatively..."));
        fitSamples(samples, factor, anchorNeutral, status);
        float s0, s1, s2;
        monotonicity(&s0, &s1, &s2);
        // The third channel has a looser limit. A table of 17 by 17 nodes tests 952 steps, so a
        // single violation in either of the first two channels fails the attempt, while the third
        // may have four.
        if (s0 > 0.999f && s1 > 0.999f && s2 > 0.995f)
            return;
        factor *= 2.0f;
    }
}

void KsLut2x4::dumpSamplesCsv(const QList<KsChromaSample>& samples, const QString& path)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so an existing
    // file keeps its content until then.
    QSaveFile file(path.isEmpty() ? QDir::temp().filePath(QStringLiteral("clut_samples.csv")) : path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    // One block of u, v, offset lines per channel, with two blank lines between blocks.
    for (int k = 0; k < 3; ++k) {
        for (const KsChromaSample& s : samples) {
            const float d = k == 0 ? s.d0 : k == 1 ? s.d1 : s.d2;
            out << QStringLiteral("%1, %2, %3")
                       .arg(double(s.u), 0, 'g')
                       .arg(double(s.v), 0, 'g')
                       .arg(double(d), 0, 'g')
                << '\n';
        }
        if (k < 2)
            out << "\n\n";
    }
    // The stream buffers its text, which must reach the file before commit() closes it.
    out.flush();
    file.commit();
}
