#pragma once

// Symmetric extension of the content of a rectangle (left, top, right,
// bottom; right and bottom exclusive) into the rest of the buffer: rows
// above and below reflect about the rectangle's top and bottom border
// lines (the edge row repeated), then every row reflects its columns the
// same way. A margin wider than the rectangle reads samples outside it;
// callers keep each margin no wider than the rectangle.

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;
using KsChunkyRef = KsRefPtr<KsChunkyData>;

void ksMirrorExtendRect(KsPlanarRef& planar, const KsRect& rect);
void ksMirrorExtendRect(KsPlanarRef& planar, int plane, const KsRect& rect);
void ksMirrorExtendRectAllPlanes(KsPlanarRef& planar, const KsRect& rect);
void ksMirrorExtendChunkyRect(KsChunkyRef& chunky, const KsRect& rect);
