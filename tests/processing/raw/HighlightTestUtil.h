#pragma once

#include "processing/raw/KsHighlightPasses.h"
#include "processing/raw/KsHighlightRecovery.h"

#include <functional>

// Fixtures of the highlight-recovery tests: chunky images from a function
// and the image-wide passes called in the order of a recovery run.

inline KsChunkyRef chunkyOf(int w, int h, const std::function<KsPixel(int, int)>& f)
{
    KsChunkyRef image = KsChunkyData::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *image->pixelAt(y, x) = f(x, y);
    return image;
}

// The mask passes between the two region passes, on the clipped
// rectangle grown by two; returns the grown rectangle.
inline KsClipRect runMaskPassesBetweenRegions(const KsHighlightRecovery& state, const KsClipRect& rect,
                                              KsChunkyData& image, KsClipMask& mask)
{
    const KsClipRect grown = rect.grown(2, image.width, image.height);
    dilateMask(grown, mask, true, false);
    dilateMask(grown, mask, true, false);
    closeMaskGaps(grown, mask);
    promoteIsolatedSingles(grown, mask);
    state.borrowNeighbourColour(grown, image, mask);
    state.borrowNeighbourColour(grown, image, mask);
    return grown;
}

// The passes from the mask to the return to linear values; returns the
// clipped rectangle (empty: nothing after the mask ran). nearMarksOnly
// measures hue and chroma as the image-wide run does, near the marks only.
inline KsClipRect runHighlightPasses(KsHighlightRecovery& state, KsChunkyData& image, KsClipMask& mask,
                                     bool nearMarksOnly = false)
{
    mask.resize(image.width, image.height);
    KsClipRect rect = state.buildRecoveryMask(image, mask);
    if (rect.isEmpty())
        return rect;
    if (nearMarksOnly)
        state.measureHueChromaNearMarks(image, mask, rect.grown(3, image.width, image.height));
    else
        state.measureHueChroma(image, mask);
    toWorkingLog(image, state.gains());
    state.recoverSingleClipped(rect, image, mask);
    const KsClipRect grown = runMaskPassesBetweenRegions(state, rect, image, mask);
    for (int y = grown.top; y <= grown.bottom; ++y)
        for (int x = grown.left; x <= grown.right; ++x) {
            const uint32_t w = mask.at(y, x);
            if (KsClipBits::count(w) != 0 && !(w & KsClipBits::kRegionVisited))
                state.recoverRegion(y, x, image, mask);
        }
    smoothChroma(image);
    blendMaskedArea(image, mask);
    fromWorkingLog(image, state.inverseGains());
    return grown;
}
