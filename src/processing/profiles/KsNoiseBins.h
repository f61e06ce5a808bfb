#pragma once

#include "processing/profiles/KsNoiseProfileSample.h"

#include <QList>
#include <QVector>

#include <functional>

// The samples of one channel during one noise measurement, sorted into
// bins of their level on a log scale (an eighth of a stop each with 128
// bins, the top bin at level 256). Each bin keeps only the quietest
// blocks: none more than 1.5 times the smallest noise it has seen.
class KsNoiseBins
{
public:
    static constexpr int kBinCount = 128;

    explicit KsNoiseBins(int binCount = kBinCount);

    int binCount() const { return m_bins.size(); }
    float binsPerStop() const { return m_binsPerStop; }
    const QList<KsNoiseProfileSample>& bin(int i) const { return m_bins.at(i); }
    float minimumNoise(int i) const { return m_minimumNoise.at(i); }
    int sampleCount() const;

    // Drops a sample more than 1.5 times the bin's smallest noise; one
    // below the smallest becomes it and removes the members above 1.5
    // times it. Then appends a copy.
    void add(const KsNoiseProfileSample& sample, int bin);
    // Fits a line to ln noise over ln level by 200 random pairs from a
    // fixed start and removes the samples more than 0.25 above the best
    // one. Fewer than 10 samples are left alone.
    void rejectOutliers();
    // Removes the samples for which the predicate holds.
    void removeIf(const std::function<bool(const KsNoiseProfileSample&)>& predicate);
    // Per bin with samples, the first sample nearest the bin's
    // (count / 2)-th smallest noise, in bin order.
    QVector<KsNoiseProfileSample> representatives() const;

private:
    QVector<QList<KsNoiseProfileSample>> m_bins;
    QVector<float> m_minimumNoise;
    float m_binsPerStop;
};

// The bin of a level: log2(max(level / 256, 1e-8)) binsPerStop +
// binCount - 1, clamped to the bins and rounded.
int ksNoiseBinIndex(float level, int binCount, float binsPerStop);
// Every sample's block rectangle multiplied by the factor.
void ksScaleSampleBlocks(QVector<KsNoiseProfileSample>& samples, int factor);
