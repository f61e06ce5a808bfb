/*
 * Estimates clipped channels of a pixel from log-ratio samples, so that ratios become differences
 * and predictions become sums. Each rebuild takes the logarithms of the pixel, resets the working
 * weights through prepareWeights, usually multiplies in a fit factor, and turns the weighted mean
 * differences back into linear values. The working weights live in the shared records and are
 * overwritten by the next rebuild, so the order within a rebuild matters and two must not run at
 * once on one table.
 */
#include "processing/raw/KsRatioTable.h"

#include "processing/raw/KsFastLog2.h"

#include <algorithm>
#include <cmath>

namespace
{
float logOf(float v)
{
    return ksFastLog2(v);
}

// 1 / (2 e^2 + 1)^2: the falloff of a misfit e.
float falloff(float e)
{
    // A misfit of 0 keeps the full weight, 0.5 leaves 1 / 2.25 and 1 leaves 1 / 9. The square
    // hides the sign, so callers clamp one-sided misfits beforehand.
    const float q = 2.0f * e * e + 1.0f;
    return 1.0f / (q * q);
}
} // namespace

void KsRatioTable::addSample(float r, float g, float b, int x, int y, float baseWeight)
{
    Record rec;
    rec.lR = logOf(r);
    rec.lG = logOf(g);
    rec.lB = logOf(b);
    rec.dRG = rec.lR - rec.lG;
    rec.dGB = rec.lG - rec.lB;
    rec.dBR = rec.lB - rec.lR;
    rec.x = x;
    rec.y = y;
    rec.baseWeight = baseWeight;
    rec.d2 = 0.0f;
    rec.weight = 0.0f;
    m_samples.push_back(rec);
}

void KsRatioTable::prepareWeights(int x, int y)
{
    // Later steps multiply into weight, so it has to restart from the base weight or the factors
    // of the previous pixel would pile up.
    for (Record& rec : m_samples)
        rec.weight = rec.baseWeight;
    if (m_distanceWeighting == 0 || m_samples.empty())
        return;
    // The small start value keeps k finite when every sample lies on the pixel itself.
    float sum = 1e-6f;
    for (Record& rec : m_samples)
    {
        const float dy = static_cast<float>(rec.y - y);
        const float dx = static_cast<float>(rec.x - x);
        rec.d2 = dy * dy + dx * dx;
        sum += rec.d2;
    }
    // k is 4 divided by the mean squared distance. Squared distances 4 and 12 have mean 8, so k is
    // 0.5 and the factors are 1 / 9 and 1 / 49.
    const float k = static_cast<float>(m_samples.size()) / (sum * 0.25f);
    for (Record& rec : m_samples)
    {
        const float q = k * rec.d2 + 1.0f;
        rec.weight *= 1.0f / (q * q);
    }
}

KsRatioTable::Means KsRatioTable::weightedMeans() const
{
    // Starting above zero avoids a division by zero; without samples all means are 0, which stands
    // for equal channels.
    float w = 1e-8f;
    float sRG = 0.0f;
    float sGB = 0.0f;
    float sBR = 0.0f;
    for (const Record& rec : m_samples)
    {
        w += rec.weight;
        sRG += rec.weight * rec.dRG;
        sGB += rec.weight * rec.dGB;
        sBR += rec.weight * rec.dBR;
    }
    const float inv = 1.0f / w;
    return {sRG * inv, sGB * inv, sBR * inv};
}

template <typename Shortfall>
void KsRatioTable::weighTwoClipped(Shortfall shortfall)
{
    // Only a prediction below the recorded clipped value costs weight. That value is a lower bound
    // for the true one, so predicting more is no misfit.
    for (Record& rec : m_samples)
        rec.weight *= falloff(std::max(0.0f, shortfall(rec)));
}

template <typename Fit>
void KsRatioTable::weighOneClipped(Fit fit)
{
    for (Record& rec : m_samples)
    {
        // The fit has to set both values: s is the distance between the valid channels, u the
        // disagreement in ratio.
        float s;
        float u;
        fit(rec, s, u);
        rec.weight *= falloff(u) * falloff(s);
    }
}

void KsRatioTable::rebuildFromRed(float* p, int x, int y)
{
    const float lR = logOf(p[0]), lG = logOf(p[1]), lB = logOf(p[2]);
    prepareWeights(x, y);
    // lR - dRG is the green a sample predicts and lR + dBR the blue; the larger shortfall counts.
    weighTwoClipped([&](const Record& r) { return std::max(lG - (lR - r.dRG), lB - (lR + r.dBR)); });
    const Means m = weightedMeans();
    p[1] = std::max(p[1], ksFastExp2(lR - m.mRG));
    p[2] = std::max(p[2], ksFastExp2(lR + m.mBR));
}

void KsRatioTable::rebuildFromGreen(float* p, int x, int y)
{
    const float lR = logOf(p[0]), lG = logOf(p[1]), lB = logOf(p[2]);
    prepareWeights(x, y);
    weighTwoClipped([&](const Record& r) { return std::max(lR - (lG + r.dRG), lB - (lG - r.dGB)); });
    const Means m = weightedMeans();
    p[0] = std::max(p[0], ksFastExp2(lG + m.mRG));
    p[2] = std::max(p[2], ksFastExp2(lG - m.mGB));
}

void KsRatioTable::rebuildFromBlue(float* p, int x, int y)
{
    const float lR = logOf(p[0]), lG = logOf(p[1]), lB = logOf(p[2]);
    prepareWeights(x, y);
    weighTwoClipped([&](const Record& r) { return std::max(lR - (lB - r.dBR), lG - (lB + r.dGB)); });
    const Means m = weightedMeans();
    p[0] = std::max(p[0], ksFastExp2(lB - m.mBR));
    p[1] = std::max(p[1], ksFastExp2(lB + m.mGB));
}

void KsRatioTable::rebuildAllClipped(float* p, int x, int y)
{
    const float lR = logOf(p[0]), lG = logOf(p[1]), lB = logOf(p[2]);
    prepareWeights(x, y);
    const Means m = weightedMeans();
    const float pG = lR - m.mRG;
    const float pB = lR + m.mBR;
    // One common shift keeps the predicted ratios. Logarithms 3, 4, 2 with zero means predict 3,
    // 3, 3; green falls short by 1, so all become 4, or 16 in linear terms.
    const float s = std::max({0.0f, lG - pG, lB - pB});
    p[0] = ksFastExp2(lR + s);
    p[1] = ksFastExp2(pG + s);
    p[2] = ksFastExp2(pB + s);
}

void KsRatioTable::rebuildRed(float* p, int x, int y)
{
    const float lR = logOf(p[0]), lG = logOf(p[1]), lB = logOf(p[2]);
    prepareWeights(x, y);
    weighOneClipped([&](const Record& r, float& s, float& u) {
        s = (lB - r.lB) * (lB - r.lB) + (lG - r.lG) * (lG - r.lG);
        // e is positive when either valid channel predicts a red below the recorded one.
        const float e = std::max(lR - (lG + r.dRG), lR - (lB - r.dBR));
        u = std::fabs((lG - lB) - r.dGB) + std::max(0.0f, e);
    });
    const Means m = weightedMeans();
    // Averages the predictions lG + mRG and lB - mBR in log space. With lG = 3, lB = 5, mRG = 1
    // and mBR = -1 they are 4 and 6, giving 5, or about 32.
    p[0] = std::max(p[0], ksFastExp2((m.mRG - m.mBR) / 2.0f + (lG + lB) / 2.0f));
}

void KsRatioTable::rebuildGreen(float* p, int x, int y)
{
    const float lR = logOf(p[0]), lG = logOf(p[1]), lB = logOf(p[2]);
    prepareWeights(x, y);
    weighOneClipped([&](const Record& r, float& s, float& u) {
        s = (lB - r.lB) * (lB - r.lB) + (lR - r.lR) * (lR - r.lR);
        const float e = std::max(lG - (lR - r.dRG), lG - (lB + r.dGB));
        u = std::fabs((lB - lR) - r.dBR) + std::max(0.0f, e);
    });
    const Means m = weightedMeans();
    // The two predictions averaged here are lR - mRG and lB + mGB.
    p[1] = std::max(p[1], ksFastExp2((m.mGB - m.mRG) / 2.0f + (lR + lB) / 2.0f));
}

void KsRatioTable::rebuildBlue(float* p, int x, int y)
{
    const float lR = logOf(p[0]), lG = logOf(p[1]), lB = logOf(p[2]);
    prepareWeights(x, y);
    weighOneClipped([&](const Record& r, float& s, float& u) {
        s = (lG - r.lG) * (lG - r.lG) + (lR - r.lR) * (lR - r.lR);
        const float e = std::max(lB - (lR + r.dBR), lB - (lG - r.dGB));
        u = std::fabs((lR - lG) - r.dRG) + std::max(0.0f, e);
    });
    const Means m = weightedMeans();
    // Here they are lR + mBR and lG - mGB.
    p[2] = std::max(p[2], ksFastExp2((m.mBR - m.mGB) / 2.0f + (lR + lG) / 2.0f));
}
