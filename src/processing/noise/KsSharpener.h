#pragma once

// Luminance sharpening by five Richardson-Lucy iterations under a Gaussian
// blur, limited so that it cannot create halos beyond +-10 % of the input
// nor new extremes beyond each sample's 3 x 3 neighbourhood. Strength 50
// gives the limited estimate U itself, 0 the input, 100 2U - in. Planes
// are on the 0 to 256 scale; every call works on plane 0 unless stated.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

int ksDefaultSharpenStrength();
float ksDefaultSharpenRadius();

class KsSharpener
{
public:
    KsSharpener();

    void setStrength(int strength) { m_strength = strength; }
    int strength() const { return m_strength; }
    // Stores the radius clamped into 0.5 to 3.
    void setRadius(float radius);
    float radius() const { return m_radius; }
    // The blur's sigma at pyramid level L: max(0.3, radius / 2^L).
    float sigmaAt(int level) const;

    // in and out may be the same buffer. Throws KsEx when out is smaller
    // than in.
    void sharpen(const KsPlanarRef& in, int level, KsPlanarRef& out) const;
    // The mean of planes 0 to 2 is sharpened and every colour plane scaled
    // by the ratio of the sharpened to the unsharpened mean.
    void sharpenColor(const KsPlanarRef& in, int level, KsPlanarRef& out) const;
    // The same, plane 3 copied when both buffers have four planes.
    void sharpenColorKeepAlpha(const KsPlanarRef& in, int level, KsPlanarRef& out) const;
    // High-pass form: (in - blur) scaled by strength 0.15 / radius / 2^L
    // and offset by 128, soft-light blended over 2.56 in and scaled back.
    void sharpenHighPass(const KsPlanarRef& in, int level, KsPlanarRef& out) const;

private:
    static void sharpenByPlanes(const KsPlanarRef& in, float sigma, float x, KsPlanarRef& out);

    int m_strength;
    float m_radius;
};
