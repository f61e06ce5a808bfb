#pragma once

// The vector spans of the Bayer interpolation's green and colour
// estimates, shared by the SSE2 unit (KsBayer.cpp, KsVec4) and the AVX2
// unit (KsBayer_avx2.cpp, KsVec8). Each lane performs the scalar form's
// single-precision operations in its order: std::max(a, b) is
// V::max(b, a) and std::min(a, b) is V::min(b, a), so NaN and signed
// zeros come out as the scalar form gives them. Everything here has
// internal linkage, so neither unit's copy is ever picked for the other.

#include "pixel/KsVec.h"

#include <cstdint>

namespace {

// Green between gl and gr at colour c0 with neighbours cm, cp.
template <class V>
inline V bayerGreenEstimate(V gl, V gr, V cm, V c0, V cp, V greenThreshold, V colourThreshold)
{
    const V sum = gl + gr;
    const V h = sum / V::max(V::set1(1e-8f), cm + c0 + cp);
    const V hm = h * cm, h0 = h * c0, hp = h * cp;
    const V highGreen = V::max(gr, gl);
    const V unclipped = V::lt(highGreen, greenThreshold) & V::le(V::max(V::max(hp, h0), hm), colourThreshold);
    const V w = unclipped & V::set1(1.0f);
    const V g = sum * V::set1(0.5f) + w * (V::set1(2.0f) * h0 - hm - hp) * V::set1(0.25f);
    return V::min(highGreen, V::max(V::min(gr, gl), g));
}

// Colour between z1 and z2 corrected by x against y1, y2.
template <class V>
inline V bayerColourEstimate(V x, V y1, V y2, V z1, V z2, V greenThreshold, V colourThreshold)
{
    const V unclipped =
        V::lt(V::max(V::max(y2, y1), x), greenThreshold) & V::le(V::max(z2, z1), colourThreshold);
    const V w = unclipped & V::set1(1.414f);
    return V::max(V::set1(0.0f), (z1 + z2) * V::set1(0.5f) + w * (V::set1(2.0f) * x - y1 - y2) * V::set1(0.25f));
}

// o[i] for i = 0, 1, ... in whole vectors below n; returns the count done.
template <class V>
int32_t bayerGreenSpan(int32_t n, const float* gl, const float* gr, const float* cm, const float* c0, const float* cp,
                       float* o, float greenThreshold, float colourThreshold)
{
    const V gt = V::set1(greenThreshold), ct = V::set1(colourThreshold);
    int32_t i = 0;
    for (; i + V::width <= n; i += V::width)
        bayerGreenEstimate(V::load(gl + i), V::load(gr + i), V::load(cm + i), V::load(c0 + i), V::load(cp + i), gt, ct)
            .store(o + i);
    return i;
}

template <class V>
int32_t bayerColourSpan(int32_t n, const float* x, const float* y1, const float* y2, const float* z1, const float* z2,
                        float* o, float greenThreshold, float colourThreshold)
{
    const V gt = V::set1(greenThreshold), ct = V::set1(colourThreshold);
    int32_t i = 0;
    for (; i + V::width <= n; i += V::width)
        bayerColourEstimate(V::load(x + i), V::load(y1 + i), V::load(y2 + i), V::load(z1 + i), V::load(z2 + i), gt,
                            ct)
            .store(o + i);
    return i;
}

} // namespace
