#pragma once

#include <cstdint>
#include <vector>

// Colour-ratio samples of the raw-side highlight recovery: per sample the
// base-2 logarithms of its three channels (ksFastLog2) and their
// differences R - G, G - B and B - R. A rebuild weighs the samples by
// distance to the pixel and by how well their ratios fit the pixel's valid
// channels, and adds the weighted mean differences to a valid channel.
// One thread uses a table at a time.
class KsRatioTable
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
        int32_t x;
        int32_t y;
        float baseWeight;
        float d2;
        float weight;
    };

    struct Means
    {
        float mRG;
        float mGB;
        float mBR;
    };

    KsRatioTable() = default;

    // 0 switches the spatial weighting off.
    void setDistanceWeighting(int on) { m_distanceWeighting = on; }
    int distanceWeighting() const { return m_distanceWeighting; }

    void addSample(float r, float g, float b, int x, int y, float baseWeight);
    const std::vector<Record>& samples() const { return m_samples; }

    // Working weights of an estimate at (x, y): the base weights, with
    // distance weighting falling to a quarter at the distance whose square
    // is a quarter of the mean squared distance.
    void prepareWeights(int x, int y);
    Means weightedMeans() const;

    // One channel clipped: the mean of its two predictions, never lowered.
    // pixel is R, G, B, alpha; alpha is never changed.
    void rebuildRed(float* pixel, int x, int y);
    void rebuildGreen(float* pixel, int x, int y);
    void rebuildBlue(float* pixel, int x, int y);
    // Two channels clipped, the named one valid.
    void rebuildFromRed(float* pixel, int x, int y);
    void rebuildFromGreen(float* pixel, int x, int y);
    void rebuildFromBlue(float* pixel, int x, int y);
    // All three clipped: red's ratios, raised so that none falls below it.
    void rebuildAllClipped(float* pixel, int x, int y);

private:
    // Multiplies each record's working weight by the fit factor of a
    // two-clipped rebuild: e(record) is the shortfall of its prediction.
    template <typename Shortfall>
    void weighTwoClipped(Shortfall shortfall);
    template <typename Fit>
    void weighOneClipped(Fit fit);

    std::vector<Record> m_samples;
    int32_t m_distanceWeighting = 1;
};
