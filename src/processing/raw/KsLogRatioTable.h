#pragma once

#include "core/KsRandom.h"

#include <cstdint>
#include <vector>

// Colour-ratio samples of the image-side highlight recovery, given in the
// recovery's logarithmic domain: per sample the three channel values
// (each raised to at least -5), their differences R - G, G - B and B - R,
// the position and a weight. An estimate takes at most 64 samples (all of
// them in order when there are no more, else a draw with replacement),
// weighs them by distance and by how well they fit the pixel, and adds the
// weighted mean differences to a valid channel.
//
// The draw uses a generator given by the owner of the run (so that a
// recovery does not depend on the ones before it); without one the table
// uses its own, seeded with the standard xorshift words at construction.
// One thread uses a table at a time.
class KsLogRatioTable
{
public:
    struct Record
    {
        float lR;
        float lG;
        float lB;
        float dRG;
        float dGB;
        float dBR;
        float x;
        float y;
        float weight;
    };

    static constexpr int kMaxSelected = 64;
    static constexpr float kFloor = -5.0f;

    KsLogRatioTable();
    KsLogRatioTable(float clipR, float clipG, float clipB);
    KsLogRatioTable(const KsLogRatioTable&) = delete;
    KsLogRatioTable& operator=(const KsLogRatioTable&) = delete;

    // Removes every sample and stores the clip levels.
    void reset(float clipR, float clipG, float clipB);
    void setPenaltyWeighting(bool on) { m_penaltyWeighting = on; }
    void setDistanceWeighting(bool on) { m_distanceWeighting = on; }
    void setFlag(uint8_t value) { m_flag = value; }
    bool penaltyWeighting() const { return m_penaltyWeighting; }
    bool distanceWeighting() const { return m_distanceWeighting; }
    // The generator of the draws; null returns to the table's own one. The
    // generator must outlive the table's use of it.
    void setRandom(KsRandom* random) { m_random = random ? random : &m_ownRandom; }

    void addSample(float lR, float lG, float lB, int x, int y, float weight);
    const std::vector<Record>& samples() const { return m_samples; }
    const float* clipLevels() const { return m_clip; }

    // Fills the selection for an estimate at (x, y) and returns its size.
    int selectSamples(int x, int y, int maximum);
    const Record* selected(int i) const { return m_selected[i]; }
    float selectedWeight(int i) const { return m_weights[i]; }

    // Each takes the pixel's three log values and writes the rebuilt ones;
    // the caller decides whether to keep the old values where higher.
    void rebuildRed(float* pixel, int x, int y);
    void rebuildGreen(float* pixel, int x, int y);
    void rebuildBlue(float* pixel, int x, int y);
    void rebuildFromRed(float* pixel, int x, int y);
    void rebuildFromGreen(float* pixel, int x, int y);
    void rebuildFromBlue(float* pixel, int x, int y);
    void rebuildAllClipped(float* pixel, int x, int y);

private:
    struct Means
    {
        float mRG;
        float mGB;
        float mBR;
    };

    Means weightedMeans(int count) const;
    // The weights of a two-clipped rebuild: e is the shortfall of a
    // sample's prediction of the clipped channels.
    template <typename Shortfall>
    Means twoClippedMeans(int x, int y, Shortfall shortfall);
    // The weights of a one-clipped rebuild: q the misfit of the valid
    // channels' ratio, u that of the penalty term.
    template <typename Fit>
    Means oneClippedMeans(int x, int y, Fit fit);

    std::vector<Record> m_samples;
    float m_clip[3] = {0.0f, 0.0f, 0.0f};
    uint8_t m_flag = 0;
    bool m_penaltyWeighting = true;
    bool m_distanceWeighting = true;
    const Record* m_selected[kMaxSelected] = {};
    float m_weights[kMaxSelected] = {};
    KsRandom m_ownRandom;
    KsRandom* m_random = &m_ownRandom;
};
