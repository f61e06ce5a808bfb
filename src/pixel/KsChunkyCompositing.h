#pragma once

// Per-pixel combinations of chunky images with planes.

#include "core/KsRefPtr.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPlanarData.h"

// Each row of dst := the source row blended over it with opacity x
// (ksBlendOpacity: straight alpha on the 0 to 256 scale). The source sets
// the size.
void ksCompositeChunky(const KsRefPtr<KsChunkyData>& src, float x, KsRefPtr<KsChunkyData>& dst);
// Plane 0 of dst := w0 c0 + w1 c1 + w2 c2 of each pixel (components 0 to
// 2); the chunky source sets the size.
void ksChunkyToWeightedPlane(const KsRefPtr<KsChunkyData>& src, KsRefPtr<KsPlanarData>& dst, float w0, float w1,
                             float w2);
// Per pixel with m from plane 0 of the mask: alpha := m aP + (1 - m) aQ and
// each colour := (m aP cP + (1 - m) aQ cQ) / max(alpha, 1e-8). P sets the
// size.
void ksBlendChunkyByMask(const KsRefPtr<KsChunkyData>& p, const KsRefPtr<KsChunkyData>& q,
                         const KsRefPtr<KsPlanarData>& mask, KsRefPtr<KsChunkyData>& dst);
