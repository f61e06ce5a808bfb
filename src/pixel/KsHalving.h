#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPlanarData.h"

#include <QImage>

// Whole images, buffers and rectangles halved with the half-band filter of
// the decimator (KsHalfBand.h): output size floor(size / 2); rows and
// columns beyond the edges repeat the edge rows and odd columns, exactly as
// in the scanline-fed KsDecimator.

// m = the larger side when limit >= 1, else the smaller; c = |limit|:
// 1 when m >= 2c, 0 when c <= m < 2c, -1 when m < c.
int ksHalvingNeeded(int width, int height, int limit);

// Halves a copy of the image while ksHalvingNeeded is positive, stopping
// as soon as a side is under 8 pixels.
QImage reduceImageByHalves(const QImage& image, int limit);

// One halving of the four bytes of every 32-bit pixel, in the 16-bit form.
// An image with a side under 8 comes back as a copy. Other formats are
// converted to 32 bits first.
QImage ksHalveQImage(const QImage& image);

// Resizes the destination to half the source (four floats a pixel, float
// form, clamped at 0). A source with a side under 8 leaves it unchanged.
// inBands runs bands of rows on threads of their own beside the calling
// one (for a whole-image pass that others wait for), with the same result.
void ksHalveChunky(const KsRefPtr<KsChunkyData>& source, const KsRefPtr<KsChunkyData>& destination,
                   bool inBands = false);

// Plane 0 into plane 0 of a destination of half size (a view cannot be
// resized: any other size throws KsEx). clampAtZero 0 keeps the negative
// results of signed data. A source with a side under 8 does nothing.
void ksHalvePlane(const KsRefPtr<KsPlanarData>& source, const KsRefPtr<KsPlanarData>& destination,
                  bool clampAtZero = true);
// Every plane of the source into the same plane of the destination.
void ksHalvePlanes(const KsRefPtr<KsPlanarData>& source, const KsRefPtr<KsPlanarData>& destination,
                   bool clampAtZero = true);

// Halves rect of a source that holds valid pixels around it (three columns
// left of it, two right of its last even column, three rows above, and the
// rows below that the output needs) into the destination's top-left
// corner. Output pixel (i, j) is centred on (left + 2i, top + 2j); at most
// the destination's size and as many rows as the source holds. A rectangle
// under 8 pixels on a side does nothing; missing side margins throw KsEx.
void decimateChunkyRect(const KsRefPtr<KsChunkyData>& source, const KsRect& rect,
                        const KsRefPtr<KsChunkyData>& destination);
void decimatePlanarRect(const KsRefPtr<KsPlanarData>& source, const KsRect& rect,
                        const KsRefPtr<KsPlanarData>& destination, bool clampAtZero = true);
