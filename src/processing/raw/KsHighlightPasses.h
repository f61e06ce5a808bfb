#pragma once

#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"
#include "processing/raw/KsClipMask.h"

#include <vector>

// The image-wide highlight-recovery passes that need no recovery state.
// The mask passes work over the rectangle held inside rows 1 .. H - 2 and
// columns 1 .. W - 2, so the outermost rows and columns are never changed
// by them (dilation may still mark them).

// Every component v becomes L(v x gain), gains (R, G, B, 1).
void toWorkingLog(KsChunkyData& image, const KsPixel& gains);
// Every colour component becomes E(v) x inverse gain; the fourth becomes
// 256 (in the L-domain it carries no meaning).
void fromWorkingLog(KsChunkyData& image, const KsPixel& inverseGains);

// The first and last column of a row's marked (clipped or near-clipped)
// words inside an area; first > last when the row has none there.
struct KsMarkedSpan
{
    int32_t first = 0;
    int32_t last = -1;
};
// The marked spans of the area's rows, top to bottom, measured in bands of
// rows at once. The passes whose rows act on marked words alone visit only
// these columns, in the same order: the words they pass over are those
// they leave alone.
std::vector<KsMarkedSpan> ksMarkedSpans(const KsClipMask& mask, const KsClipRect& area);

// Grows the clipped or near-clipped area by one pixel: four neighbours, or
// eight; with propagate the new pixels take the clipped channels of the
// pixel that reached them.
void dilateMask(const KsClipRect& rect, KsClipMask& mask, bool eightNeighbours, bool propagate);
// Near-clipped pixels between two clipped ones (left and right, or above
// and below) or inside a fully marked 5 x 5 window become fully clipped.
void closeMaskGaps(const KsClipRect& rect, KsClipMask& mask);
// A single-clipped pixel without a single-clipped neighbour above or below
// (or left or right) becomes fully clipped.
void promoteIsolatedSingles(const KsClipRect& rect, KsClipMask& mask);

// The two chroma planes of the noise working space of type 5 smoothed by
// the multi-scale plane filter; the fourth component becomes 256.
void smoothChroma(KsChunkyData& image);
// Clipped and near-clipped pixels take R - G, B - G and G smoothed by the
// five-tap kernel 0.08, 0.25, 0.34, 0.25, 0.08. Throws KsEx when the mask
// is not the image's size.
void blendMaskedArea(KsChunkyData& image, const KsClipMask& mask);
// smoothChroma, blendMaskedArea and fromWorkingLog one after the other,
// with the same result, in fewer passes over the image and with one set of
// planes for both smoothings.
void smoothBlendFromWorkingLog(KsChunkyData& image, const KsClipMask& mask, const KsPixel& inverseGains);

// The rank of a hue angle (degrees) in the colour borrowing: 0 at 125 and
// 330 degrees, 1 at 85 and 185.
float ksHueRank(float hueDegrees);
