/*
 * Mixes a noise-dependent share of a residual plane back into an output plane, within one
 * rectangle. The rectangle is checked against the four planes before anything is written; then
 * each row passes through KsResidualGain into a scratch row and is blended with the untouched
 * residual.
 */
#include "processing/noise/KsResidualBlend.h"

#include "core/KsEx.h"
#include "pixel/KsRowKernels.h"
#include "pixel/KsScratchRows.h"
#include "processing/noise/KsResidualGain.h"

#include <algorithm>

namespace {

// Right and bottom are exclusive. An empty rectangle inside the plane passes and ends in the early
// return, while an inverted one fails and throws.
bool holds(const KsPlanarData& p, const KsRect& r)
{
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= p.width &&
           r.bottom <= p.height;
}

} // namespace

void ksBlendResidual(const KsPlanarRef& residual, const KsPlanarRef& energy, const KsPlanarRef& noise, float strength,
                     const KsRect& rect, KsPlanarRef& out)
{
    if (!holds(*residual, rect) || !holds(*energy, rect) || !holds(*noise, rect) || !holds(*out, rect))
        throw KsEx(QString("ksBlendResidual: Rectangle (%1, %2, %3, %4) outside the planes")
                       .arg(rect.left)
                       .arg(rect.top)
                       .arg(rect.right)
                       .arg(rect.bottom));
    const int w = rect.width();
    if (w <= 0 || rect.height() <= 0)
        return;
    KsResidualGain gain;
    gain.setStrength(0.75f);
    gain.setNoiseFactor(2.5f);
    // A strength of 20 gives t = 0.4 and o = 0, a plain 0.4 of the gained residual; 75 gives t = 1
    // and o = 0.5, halfway between the gained and the full residual.
    const float t = ksMinf(strength, 50.0f) * 0.02f;
    const float o = ksMaxf(strength - 50.0f, 0.0f) * 0.02f;
    KsScratchRows rows(1, w);
    float* gained = rows.row(0);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const float* r = residual->row(0, y) + rect.left;
        // The gained row goes to scratch because the blend still needs the original r[x]
        // afterwards, which would be lost if out is the residual plane.
        gain.applyRow(r, energy->row(0, y) + rect.left, noise->row(0, y) + rect.left, gained, w);
        float* d = out->row(0, y) + rect.left;
        for (int x = 0; x < w; ++x) {
            const float tg = t * gained[x];
            d[x] = tg + o * (r[x] - tg);
        }
    }
}
