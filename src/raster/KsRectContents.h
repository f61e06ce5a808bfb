#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>

// The description and destination of one rectangle computation. The top
// left of rect lands at the buffer's (0, 0); the buffer may be larger than
// rect, never smaller.
struct KsRectContents
{
    enum Kind : int32_t { Chunky = 0, Planar = 1 };

    int32_t kind = Chunky;
    KsRefPtr<KsChunkyData> chunky;
    // Four planes R, G, B, A.
    KsRefPtr<KsPlanarData> planar;
    // May exceed the raster's last level.
    int32_t level = 0;
    KsRect rect;
    // How the part of rect outside the level is completed: 0 fill,
    // 1 replicate, 2 mirror (planar only), anything else leaves it.
    int32_t edgeMode = 3;
    KsPixel fill{0.0f, 0.0f, 0.0f, 0.0f};

    // Width and height of the destination buffer.
    int32_t bufferWidth() const;
    int32_t bufferHeight() const;
};

// Every sample of the destination grey: the pixel 64, 64, 64, 256 in a
// chunky buffer, 64 in every plane of a planar one.
void ksFillContentsGrey(KsRectContents& contents);
// Applies the contents' edge mode to the part of whole outside inner, both
// in buffer coordinates.
void ksCompleteContents(KsRectContents& contents, const KsRect& inner, const KsRect& whole);
