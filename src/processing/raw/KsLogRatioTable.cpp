/*
 * Estimates channels of a pixel from the channel differences of stored samples. Once addSample has
 * filled the table, a rebuild picks samples through selectSamples, may scale down the weights of
 * those that disagree with the pixel, averages their differences in weightedMeans and applies the
 * means to the channels it starts from. The picks and weights sit in members that each rebuild
 * overwrites, so one table cannot serve two rebuilds at the same time.
 */
#include "processing/raw/KsLogRatioTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// 1 / (v^2 / scale + 1)^2.
float falloff(float v, float scale)
{
    // Even in v and 1 at v = 0. For v = 0.1 the result is 0.25 at scale 0.01 but about 0.83 at
    // scale 0.1, so the smaller scale is the stricter one.
    const float q = v * v / scale + 1.0f;
    return 1.0f / (q * q);
}

// The draw u in [1, 2): mantissa bits from bits 8 to 30 of the word.
float unitDraw(uint32_t word)
{
    // 0x3f800000 is the bit pattern of 1.0f; filling only its mantissa keeps the value below 2.
    // The word 0x40000000 gives 1.5.
    const uint32_t bits = 0x3f800000u | ((word >> 8) & 0x007fffffu);
    float u;
    std::memcpy(&u, &bits, sizeof u);
    return u;
}
} // namespace

KsLogRatioTable::KsLogRatioTable() = default;

KsLogRatioTable::KsLogRatioTable(float clipR, float clipG, float clipB)
{
    m_clip[0] = clipR;
    m_clip[1] = clipG;
    m_clip[2] = clipB;
}

void KsLogRatioTable::reset(float clipR, float clipG, float clipB)
{
    // Only samples and clip levels change; the weighting switches and the generator stay as they
    // are.
    m_samples.clear();
    m_clip[0] = clipR;
    m_clip[1] = clipG;
    m_clip[2] = clipB;
}

void KsLogRatioTable::addSample(float lR, float lG, float lB, int x, int y, float weight)
{
    Record rec;
    // Flooring comes before the differences, so dRG + dGB + dBR stays 0 up to rounding.
    rec.lR = std::max(lR, kFloor);
    rec.lG = std::max(lG, kFloor);
    rec.lB = std::max(lB, kFloor);
    rec.dRG = rec.lR - rec.lG;
    rec.dGB = rec.lG - rec.lB;
    rec.dBR = rec.lB - rec.lR;
    rec.x = static_cast<float>(x);
    rec.y = static_cast<float>(y);
    rec.weight = weight;
    m_samples.push_back(rec);
}

// Fills m_selected and m_weights and returns how many entries are valid. The entries point into
// m_samples, so they must not be used after the table changes.
int KsLogRatioTable::selectSamples(int x, int y, int maximum)
{
    const int n = static_cast<int>(m_samples.size());
    const int cap = n / 8 <= kMaxSelected ? kMaxSelected : n / 8;
    const int count = std::max(0, std::min({n, maximum, cap, kMaxSelected}));
    if (count == n)
    {
        for (int i = 0; i < n; ++i)
            m_selected[i] = &m_samples[i];
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            const float u = unitDraw(m_random->next());
            // Draws with replacement, so a sample can be picked twice. With n = 1000, u = 1.5
            // gives index 500; the min guards against rounding up to n.
            const int index = std::min(n - 1, static_cast<int>((u - 1.0f) * static_cast<float>(n)));
            m_selected[i] = &m_samples[index];
        }
    }
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    float dmin = 1e38f;
    for (int i = 0; i < count; ++i)
    {
        const float dy = m_selected[i]->y - fy;
        const float dx = m_selected[i]->x - fx;
        const float d = std::sqrt(dy * dy + dx * dx);
        m_weights[i] = d; // the distance until the weights are known
        dmin = std::min(dmin, d);
    }
    // Distances count relative to the nearest pick. With dmin = 2 the scale is about 1/64, so a
    // sample at distance 2 keeps about 0.91 of its weight and one at 8 about 0.35. The small term
    // avoids a division by zero when dmin is 0.
    const float scale = 1.0f / (16.0f * dmin * dmin + 1e-6f);
    for (int i = 0; i < count; ++i)
    {
        float w = m_selected[i]->weight;
        if (m_distanceWeighting)
        {
            const float a = m_weights[i] * m_weights[i] * scale + 1.0f;
            w *= std::max(0.0f, std::sqrt(1.0f / (a * a * a)));
        }
        m_weights[i] = w;
    }
    return count;
}

KsLogRatioTable::Means KsLogRatioTable::weightedMeans(int count) const
{
    // Starting above zero makes the means 0, not NaN, when nothing was selected or all weights
    // vanished.
    float w = 1e-8f;
    float sRG = 0.0f;
    float sGB = 0.0f;
    float sBR = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float wi = m_weights[i];
        w += wi;
        sRG += wi * m_selected[i]->dRG;
        sGB += wi * m_selected[i]->dGB;
        sBR += wi * m_selected[i]->dBR;
    }
    const float inv = 1.0f / w;
    return {sRG * inv, sGB * inv, sBR * inv};
}

// For pixels with one channel to start from: a sample loses weight only where its prediction falls
// below the pixel's own reading.
template <typename Shortfall>
KsLogRatioTable::Means KsLogRatioTable::twoClippedMeans(int x, int y, Shortfall shortfall)
{
    const int count = selectSamples(x, y, kMaxSelected);
    if (m_penaltyWeighting)
    {
        for (int i = 0; i < count; ++i)
            m_weights[i] *= falloff(std::max(0.0f, shortfall(*m_selected[i])), 0.1f);
    }
    return weightedMeans(count);
}

// For pixels with two channels to start from: q, their mismatch with the sample, always counts;
// the softer penalty u is optional.
template <typename Fit>
KsLogRatioTable::Means KsLogRatioTable::oneClippedMeans(int x, int y, Fit fit)
{
    const int count = selectSamples(x, y, kMaxSelected);
    for (int i = 0; i < count; ++i)
    {
        float q;
        float u;
        fit(*m_selected[i], q, u);
        m_weights[i] *= falloff(q, 0.01f);
        if (m_penaltyWeighting)
            m_weights[i] *= falloff(u, 0.1f);
    }
    return weightedMeans(count);
}

void KsLogRatioTable::rebuildFromRed(float* p, int x, int y)
{
    const float lR = p[0], lG = p[1], lB = p[2];
    // With lR = 2.0 and dRG = 0.5 a sample predicts green 1.5; a reading of 1.8 leaves a shortfall
    // of 0.3 and a factor of about 0.28.
    const Means m =
        twoClippedMeans(x, y, [&](const Record& r) { return std::max(lG - (lR - r.dRG), lB - (lR + r.dBR)); });
    p[2] = lR + m.mBR;
    p[1] = lR - m.mRG;
}

void KsLogRatioTable::rebuildFromGreen(float* p, int x, int y)
{
    const float lR = p[0], lG = p[1], lB = p[2];
    const Means m =
        twoClippedMeans(x, y, [&](const Record& r) { return std::max(lR - (lG + r.dRG), lB - (lG - r.dGB)); });
    p[2] = lG - m.mGB;
    p[0] = lG + m.mRG;
}

void KsLogRatioTable::rebuildFromBlue(float* p, int x, int y)
{
    const float lR = p[0], lG = p[1], lB = p[2];
    const Means m =
        twoClippedMeans(x, y, [&](const Record& r) { return std::max(lR - (lB - r.dBR), lG - (lB + r.dGB)); });
    p[1] = lB + m.mGB;
    p[0] = lB - m.mBR;
}

void KsLogRatioTable::rebuildAllClipped(float* p, int x, int y)
{
    const float lR = p[0], lG = p[1], lB = p[2];
    const Means m = weightedMeans(selectSamples(x, y, kMaxSelected));
    const float pB = lR + m.mBR;
    const float pG = lR - m.mRG;
    // One common shift lifts all three until none is below its reading, which preserves the
    // predicted differences. Readings (1.0, 1.2, 0.9) with mRG = 0.1 and mBR = -0.3 predict (1.0,
    // 0.9, 0.7); s = 0.3 gives (1.3, 1.2, 1.0).
    const float s = std::max({0.0f, lG - pG, lB - pB});
    p[0] = lR + s;
    p[1] = pG + s;
    p[2] = pB + s;
}

void KsLogRatioTable::rebuildRed(float* p, int x, int y)
{
    const float lR = p[0], lG = p[1], lB = p[2];
    const Means m = oneClippedMeans(x, y, [&](const Record& r, float& q, float& u) {
        q = (lG - lB) - (r.lG - r.lB);
        // The larger excess is the one over the lower of the two red predictions.
        const float e = std::max(lR - (lG + r.dRG), lR - (lB - r.dBR));
        u = std::fabs(lG - lB - r.dGB) + std::max(0.0f, e);
    });
    // The average of two predictions, lG + mRG and lB - mBR. With lG = 1.0, lB = 0.6, mRG = 0.2
    // and mBR = -0.5 these are 1.2 and 1.1, giving 1.15.
    p[0] = (lB + lG) / 2.0f + (m.mRG - m.mBR) / 2.0f;
}

void KsLogRatioTable::rebuildGreen(float* p, int x, int y)
{
    const float lR = p[0], lG = p[1], lB = p[2];
    const Means m = oneClippedMeans(x, y, [&](const Record& r, float& q, float& u) {
        q = (lR - lB) - (r.lR - r.lB);
        const float e = std::max(lG - (lR - r.dRG), lG - (lB + r.dGB));
        u = std::fabs(lB - lR - r.dBR) + std::max(0.0f, e);
    });
    // Averages lR - mRG and lB + mGB.
    p[1] = (lB + lR) / 2.0f + (m.mGB - m.mRG) / 2.0f;
}

void KsLogRatioTable::rebuildBlue(float* p, int x, int y)
{
    const float lR = p[0], lG = p[1], lB = p[2];
    const Means m = oneClippedMeans(x, y, [&](const Record& r, float& q, float& u) {
        q = (lR - lG) - (r.lR - r.lG);
        const float e = std::max(lB - (lR + r.dBR), lB - (lG - r.dGB));
        u = std::fabs(lR - lG - r.dRG) + std::max(0.0f, e);
    });
    // Averages lR + mBR and lG - mGB; without samples this is the plain mean of red and green.
    p[2] = (lG + lR) / 2.0f + (m.mBR - m.mGB) / 2.0f;
}
