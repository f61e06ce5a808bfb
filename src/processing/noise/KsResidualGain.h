#pragma once

// The gain that gives back part of a filter's residual by local energy and
// noise: per sample, with residual r, energy e and noise n,
//   g = max(1 - a, (e' - (b n)^2) / e'),  e' = max(e, 1e-10),
// and the output is g r. With the engines' a = 0.75 and b = 2.5 the gain
// never falls below 0.25. The division uses the processor's reciprocal
// estimate (about 12 bits) in the four-sample body and in the tail alike.
// A plain record for one call.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

class KsResidualGain
{
public:
    KsResidualGain() = default;

    // Clamped into 0 to 1.
    void setStrength(float a);
    float strength() const { return m_strength; }
    void setNoiseFactor(float b) { m_noiseFactor = b; }
    float noiseFactor() const { return m_noiseFactor; }

    // out = g r over count samples; out may be any of the inputs.
    void applyRow(const float* residual, const float* energy, const float* noise, float* out, int count) const;
    // applyRow over every row of plane 0 of whole planes of the residual's
    // size.
    void applyPlane(const KsPlanarRef& residual, const KsPlanarRef& energy, const KsPlanarRef& noise,
                    KsPlanarRef& out) const;

    // out = 256 where r^2 >= (b n)^2, else 0.
    void maskRow(const float* residual, const float* noise, float* out, int count) const;
    void maskPlane(const KsPlanarRef& residual, const KsPlanarRef& noise, KsPlanarRef& out) const;
    // out = max(0, (r^2 - (b n)^2) / (r^2 + 1e-10)).
    void subtractionGainRow(const float* residual, const float* noise, float* out, int count) const;
    void subtractionGainPlane(const KsPlanarRef& residual, const KsPlanarRef& noise, KsPlanarRef& out) const;

private:
    float m_strength = 1.0f;
    float m_noiseFactor = 1.0f;
};
