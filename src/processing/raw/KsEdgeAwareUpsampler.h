#pragma once

// Twofold upsampling of a half-size plane under the full-size plane it was
// derived from (the guide). Every output pixel is a weighted mean of nine
// guide samples (the 3 x 3 neighbourhood, offsets -1, 0, +1) and nine
// candidates of the linearly doubled half-size plane (offsets -2, 0, +2 on
// the rows above, at and below), with the weight
//     1 / (max(((m - v) / rangeScale)^2, rangeFloor^2) + 1)^3
// of the difference between the neighbour v and the guide pixel m; the
// guide's own samples carry the extra factor guideWeight. There is no
// spatial weighting, so edges of the guide stay sharp. The tone analysis
// calls it at every level of its pyramid with range scale 0.3 and guide
// weight 0.1.
//
// Single planes (plane 0). The half-size plane has floor(w/2) x
// floor(h/2) pixels for a w x h guide, the output the guide's size; rows
// and columns outside a plane read the nearest inside. The output may be
// the guide itself. The working rows come from the heap, so the call is
// safe on small thread stacks. Const calls may run on several threads.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>

class KsEdgeAwareUpsampler
{
public:
    KsEdgeAwareUpsampler() = default;

    // Throws KsEx unless the scale is finite and positive.
    void setRangeScale(float scale);
    // Throws KsEx when the weight is negative or not finite.
    void setGuideWeight(float weight);

    float rangeScale() const { return m_rangeScale; }
    float rangeFloor() const { return m_rangeFloor; }
    float guideWeight() const { return m_guideWeight; }

    // Writes every pixel of out. Throws KsEx before writing anything for a
    // missing buffer, a guide smaller than 2 x 2, a half-size plane of
    // another size than floor(w/2) x floor(h/2) or an output of another
    // size than the guide.
    void upsample(const KsRefPtr<KsPlanarData>& guide, const KsRefPtr<KsPlanarData>& half,
                  KsRefPtr<KsPlanarData>& out) const;

private:
    float m_rangeScale = 1.0f;
    float m_rangeFloor = 1.0f;
    float m_guideWeight = 0.125f;
};

// Doubles row y of plane 0 (y clamped into the plane), of width wc, into n
// outputs: out[2j] = s[j] and out[2j + 1] = (s[j] + s[j + 1]) / 2 for
// j < wc - 1, then s[wc - 1] up to out[n - 1]. Then two margin values on
// each side: out[-2] = out[-1] = out[0] and out[n] = out[n + 1] =
// out[n - 1], so out must have room for them. Throws KsEx before writing
// when n < 2 wc - 1 or the plane is empty.
void ksUpsampleRow2x(const KsPlanarData& plane, int32_t y, float* out, int32_t n);
