/*
 * Collects noise samples in bins by level, thins them out and reduces each bin to one typical
 * sample. A caller finds the bin with ksNoiseBinIndex and passes it to add, which keeps the quiet
 * samples. Once the bins are filled, rejectOutliers fits one line across all of them and drops
 * what lies too far above it, and representatives reads out the survivors. The smallest noise per
 * bin is tracked apart from the lists, so later removals do not change it.
 */
#include "processing/profiles/KsNoiseBins.h"

#include "core/KsParallelBands.h"
#include "core/KsRandom.h"
#include "numerics/KsMathLists.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kTrials = 200;
// Measured in natural logarithm, so 0.25 above the line means about 1.28 times its noise.
constexpr float kBand = 0.25f;

// Trials scored by one helper at a time.
constexpr int kTrialsPerBand = 8;

// One random line: its slope and offset, and its score once computed.
struct Trial
{
    // Stays false for a pair that gives no usable line; scoring and the final pick both pass over
    // such trials.
    bool valid = false;
    float s = 0.0f;
    float c = 0.0f;
    float score = 0.0f;
};

// Natural logarithms: x of the level, y of the noise.
struct LogPoint
{
    float x;
    float y;
};

// Count of points within the band of the line, less four times how far
// each point below the band lies under it.
float lineScore(const QVector<LogPoint>& points, float s, float c)
{
    // Points far above the line cost nothing while points below it do, which favours lines along
    // the lower edge. Three points inside the band and one 0.5 below the line score 3 - 2 = 1.
    float score = 0.0f;
    for (const LogPoint& p : points) {
        const float line = s * p.x + c;
        if (std::fabs(p.y - line) < kBand)
            score += 1.0f;
        else if (line - p.y > kBand)
            score -= 4.0f * (line - p.y);
    }
    return score;
}

} // namespace

// The huge starting minimum lets the first sample in, and 1.5 times it still fits a float. With
// 128 bins there are 8 bins per stop.
KsNoiseBins::KsNoiseBins(int binCount)
    : m_bins(binCount)
    , m_minimumNoise(binCount, 1e38f)
    , m_binsPerStop(float(binCount) * 0.0625f)
{
}

int KsNoiseBins::sampleCount() const
{
    int n = 0;
    for (const QList<KsNoiseProfileSample>& b : m_bins)
        n += b.size();
    return n;
}

// The bin must lie in 0 to binCount - 1. With a minimum of 2.0, noise up to 3.0 is accepted; a
// sample of 1.6 then lowers the limit to 2.4 and drops a member at 2.5.
void KsNoiseBins::add(const KsNoiseProfileSample& sample, int bin)
{
    float& minimum = m_minimumNoise[bin];
    if (sample.noise > 1.5f * minimum)
        return;
    QList<KsNoiseProfileSample>& list = m_bins[bin];
    if (sample.noise < minimum) {
        minimum = sample.noise;
        const float limit = 1.5f * minimum;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [limit](const KsNoiseProfileSample& s) { return s.noise > limit; }),
                   list.end());
    }
    list.append(sample);
}

void KsNoiseBins::rejectOutliers()
{
    QVector<LogPoint> points;
    // The floor of 1e-8 keeps the logarithm finite for a zero level or noise.
    for (const QList<KsNoiseProfileSample>& b : m_bins)
        for (const KsNoiseProfileSample& s : b)
            points.append({std::log(std::max(s.level, 1e-8f)), std::log(std::max(s.noise, 1e-8f))});
    const int n = points.size();
    if (n < 10)
        return;
    // The pairs are drawn in trial order first; the trials' scores are
    // then computed in parallel, each over the points in order, and the
    // best is picked in trial order, so the fit is the one a single pass
    // finds.
    KsRandom random;
    std::vector<Trial> trials(kTrials);
    for (Trial& trial : trials) {
        const int i = int(random.nextFloat() * float(n));
        const int j = int(random.nextFloat() * float(n));
        const LogPoint& lo = points.at(std::min(i, j));
        const LogPoint& hi = points.at(std::max(i, j));
        // This also drops a point paired with itself, so the division below never has a zero
        // divisor.
        if (std::fabs(lo.x - hi.x) < 0.5f)
            continue;
        const float s = (hi.y - lo.y) / (hi.x - lo.x);
        // Lines on which noise falls as the level rises are not considered.
        if (s < 0.0f)
            continue;
        trial = {true, s, hi.y - s * hi.x, 0.0f};
    }
    // Each trial is written by one band only and the points are only read, so no locking is
    // needed.
    ksParallelBands(kTrials, kTrialsPerBand, [&](int begin, int end) {
        for (int t = begin; t < end; ++t)
            if (trials[size_t(t)].valid)
                trials[size_t(t)].score = lineScore(points, trials[size_t(t)].s, trials[size_t(t)].c);
    });
    float bestScore = 0.0f, bestS = 0.0f, bestC = 0.0f;
    for (const Trial& trial : trials) {
        // The strict comparison keeps the earliest of equal trials. If no line scores above zero,
        // nothing is removed.
        if (trial.valid && trial.score > bestScore) {
            bestScore = trial.score;
            bestS = trial.s;
            bestC = trial.c;
        }
    }
    if (bestScore == 0.0f)
        return;
    removeIf([bestS, bestC](const KsNoiseProfileSample& s) {
        const float x = std::log(std::max(s.level, 1e-8f)), y = std::log(std::max(s.noise, 1e-8f));
        return y - (bestS * x + bestC) > kBand;
    });
}

// The bins' recorded minimum noise is left as it was, and a bin may end up empty.
void KsNoiseBins::removeIf(const std::function<bool(const KsNoiseProfileSample&)>& predicate)
{
    for (QList<KsNoiseProfileSample>& b : m_bins)
        b.erase(std::remove_if(b.begin(), b.end(), predicate), b.end());
}

QVector<KsNoiseProfileSample> KsNoiseBins::representatives() const
{
    QVector<KsNoiseProfileSample> result;
    for (const QList<KsNoiseProfileSample>& b : m_bins) {
        if (b.isEmpty())
            continue;
        QList<float> noise;
        for (const KsNoiseProfileSample& s : b)
            noise.append(s.noise);
        const float m = ksSelect(noise, b.size() / 2);
        int best = 0;
        for (int i = 1; i < b.size(); ++i)
            if (std::fabs(b.at(i).noise - m) < std::fabs(b.at(best).noise - m))
                best = i;
        result.append(b.at(best));
    }
    return result;
}

// With 128 bins and 8 per stop, level 256 gives bin 127 and level 128 gives 119. Level 0 is
// clamped to bin 0, and levels above 256 share the top bin.
int ksNoiseBinIndex(float level, int binCount, float binsPerStop)
{
    const float t = std::log2(std::max(level / 256.0f, 1e-8f)) * binsPerStop + float(binCount - 1);
    return int(std::floor(std::min(std::max(t, 0.0f), float(binCount - 1)) + 0.5f));
}

void ksScaleSampleBlocks(QVector<KsNoiseProfileSample>& samples, int factor)
{
    for (KsNoiseProfileSample& s : samples)
        s.block *= factor;
}
