/*
 * Mixes two lookup tables entry by entry through KsLUT::blend, resampling b first unless both
 * tables already share one grid.
 */
#include "processing/profiles/KsTableBlend.h"

#include "numerics/KsLUT.h"

void ksBlendTables(KsLUT& out, const KsLUT& a, const KsLUT& b, float w)
{
    // An empty table (a profile never filled) has nothing to mix in.
    if (a.size() < 2 || b.size() < 2) {
        out = a.size() >= 2 ? a : b;
        return;
    }
    // Equal size and end points are taken as one grid, so b needs no resampling.
    if (b.size() == a.size() && b.firstX() == a.firstX() && b.lastX() == a.lastX()) {
        out.blend(a, b, w);
        return;
    }
    KsLUT resampled;
    resampled.init(a.firstX(), a.lastX(), a.size());
    resampled.setSpline(b.spline());
    for (int i = 0; i < a.size(); ++i)
        resampled.setY(i, b.evalExtrapolated(a.x(i)));
    out.blend(a, resampled, w);
}
