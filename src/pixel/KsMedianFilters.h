#pragma once

// Median filters of float planes. Every filter reads plane 0 of the source
// and writes plane 0 of the destination (usually plane views); both have
// the same width and height (else KsEx) and may be the same plane.
//
// The two-dimensional filters (3 x 3 and 5 x 5 windows, samples and rows
// replicated beyond the edges) copy each source row into row buffers of
// their own before the destination row of the same index is written, so
// filtering in place gives the same result as filtering into another
// plane; the 3 x 3 filters into a plane apart from the source read its
// rows where they are. The shrink forms keep the centre sample v unless |v| > |median|:
// on signed data such as colour differences they never raise a magnitude.
//
// The separable forms read the source rows directly: in place, the two
// rows above the current one already hold output when its vertical
// medians are taken. Planes narrower than 5 samples or with fewer than 5
// rows are copied unchanged, as are the top two and bottom two rows.
//
// Row buffers come from KsScratchRows (never large stack arrays), so the
// filters also run on threads with small stacks.

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

void ksMedian3x3(const KsPlanarRef& src, KsPlanarRef& dst);
void ksMedian5x5(const KsPlanarRef& src, KsPlanarRef& dst);
void ksMedianShrink3x3(const KsPlanarRef& src, KsPlanarRef& dst);
void ksMedianShrink5x5(const KsPlanarRef& src, KsPlanarRef& dst);
// Median of 5 down each column (rows y - 2 .. y + 2), then median of 5
// along the row of those medians, the row extended by two replicated
// samples at each end.
void ksMedianSeparable5(const KsPlanarRef& src, KsPlanarRef& dst);
// The same, except that each written sample is whichever of the separable
// median and the sample already in the destination has the smaller
// magnitude (the destination's on a tie).
void ksMedianSeparable5Shrink(const KsPlanarRef& src, KsPlanarRef& dst);

// Plane wrappers. Plane a of src into plane b of dst; plane a in place
// (plane 0 by default); every plane in place; every plane index present in
// both buffers into the same plane of dst.
void ksMedian3x3Planes(const KsPlanarRef& src, int a, KsPlanarRef& dst, int b);
void ksMedian5x5Planes(const KsPlanarRef& src, int a, KsPlanarRef& dst, int b);
void ksMedian3x3InPlace(KsPlanarRef& buffer, int plane = 0);
void ksMedian5x5InPlace(KsPlanarRef& buffer, int plane = 0);
void ksMedian3x3AllInPlace(KsPlanarRef& buffer);
void ksMedian5x5AllInPlace(KsPlanarRef& buffer);
void ksMedian3x3AllPlanes(const KsPlanarRef& src, KsPlanarRef& dst);
void ksMedian5x5AllPlanes(const KsPlanarRef& src, KsPlanarRef& dst);
