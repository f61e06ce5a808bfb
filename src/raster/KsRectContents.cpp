/*
 * Gives a rectangle's destination its buffer size, a grey fill and completed edges, choosing the
 * planar or the chunky buffer by the contents' kind; a missing buffer has size 0 and is left
 * alone.
 */
#include "raster/KsRectContents.h"

#include "pixel/KsBufferOps.h"
#include "pixel/KsEdgeCompletion.h"

int32_t KsRectContents::bufferWidth() const
{
    if (kind == Planar)
        return planar ? planar->width : 0;
    return chunky ? chunky->width : 0;
}

int32_t KsRectContents::bufferHeight() const
{
    if (kind == Planar)
        return planar ? planar->height : 0;
    return chunky ? chunky->height : 0;
}

void ksFillContentsGrey(KsRectContents& contents)
{
    if (contents.kind == KsRectContents::Planar) {
        if (contents.planar)
            ksFillPlanar(contents.planar, 64.0f);
    } else if (contents.chunky) {
        ksFillChunky(contents.chunky, KsPixel(64.0f, 64.0f, 64.0f, 256.0f));
    }
}

// With inner covering columns 0 to 6 of a whole 0 to 8, right ends exclusive, columns 6 and 7 are
// the ones to complete.
void ksCompleteContents(KsRectContents& contents, const KsRect& inner, const KsRect& whole)
{
    const bool planar = contents.kind == KsRectContents::Planar;
    // Only the buffer that kind selects is tested; a pointer held for the other kind does not
    // count.
    if (planar ? !contents.planar : !contents.chunky)
        return;
    switch (contents.edgeMode) {
    case 0:
        if (planar)
            ksFillOutsideRect(contents.planar, inner, whole, contents.fill);
        else
            ksFillOutsideRect(contents.chunky, inner, whole, contents.fill);
        break;
    case 1:
        if (planar)
            ksReplicateOutsideRect(contents.planar, inner, whole);
        else
            ksReplicateOutsideRect(contents.chunky, inner, whole);
        break;
    case 2:
        if (planar)
            ksMirrorOutsideRect(contents.planar, inner, whole);
        break;
    default:
        break;
    }
}
