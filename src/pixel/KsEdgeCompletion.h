#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPlanarData.h"

class QImage;

// Completion of the part of a buffer rectangle `whole` that lies outside
// the rectangle `inner` of valid samples, in buffer coordinates. Both are
// first clipped to the buffer, and inner to whole, so no routine writes
// outside the buffer. With an empty inner the fill forms fill all of whole
// and the others do nothing (they have nothing to copy from).

// Every plane p with fill component p; a buffer of more than four planes
// throws KsEx.
void ksFillOutsideRect(KsRefPtr<KsPlanarData>& buffer, const KsRect& inner, const KsRect& whole, const KsPixel& fill);
void ksFillOutsideRect(KsRefPtr<KsChunkyData>& buffer, const KsRect& inner, const KsRect& whole, const KsPixel& fill);
// Plane 0 only.
void ksFillOutsideRect(KsRefPtr<KsPlanarData>& buffer, const KsRect& inner, const KsRect& whole, float fill);
// A 32-bit image; the fill is converted with ksPixelsToArgb32.
void ksFillOutsideRect(QImage& image, const KsRect& inner, const KsRect& whole, const KsPixel& fill);

// The nearest edge sample of the same row; rows above and below copy the
// first and last completed rows.
void ksReplicateOutsideRect(KsRefPtr<KsPlanarData>& buffer, const KsRect& inner, const KsRect& whole);
void ksReplicateOutsideRect(KsRefPtr<KsChunkyData>& buffer, const KsRect& inner, const KsRect& whole);
void ksReplicateOutsideRectFirstPlane(KsRefPtr<KsPlanarData>& buffer, const KsRect& inner, const KsRect& whole);
void ksReplicateOutsideRect(QImage& image, const KsRect& inner, const KsRect& whole);

// Reflection of the valid samples, every plane: left and top about the
// edge sample (..., x2, x1 | x0, x1, x2), right and bottom about the edge
// line (x2, x1, x0 | x0, x1, ...). A margin wider than the valid part
// less one sample keeps reflecting back and forth across it.
void ksMirrorOutsideRect(KsRefPtr<KsPlanarData>& buffer, const KsRect& inner, const KsRect& whole);

// Index maps of the edge modes for a valid range 0..n-1 (n >= 1).
inline int32_t ksReplicateIndex(int32_t i, int32_t n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }
int32_t ksEdgeMirrorIndex(int32_t i, int32_t n);
