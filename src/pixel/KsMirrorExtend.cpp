/*
 * Reflects the samples of a rectangle into the margins around it, with one template that reaches
 * rows through a callable so that float planes and chunky pixels share the same vertical and
 * horizontal passes.
 */
#include "pixel/KsMirrorExtend.h"

#include <cstring>

namespace {

// Rows are reached through rowAt(y); T is a float or a pixel.
template <class T, class RowAt>
void mirrorExtend(RowAt rowAt, int w, int h, const KsRect& rect)
{
    const int L = rect.left, T0 = rect.top, R = rect.right, B = rect.bottom;
    // With right <= left this gives zero bytes instead of a negative width wrapping to a huge
    // size_t.
    const size_t bytes = sizeof(T) * size_t(R > L ? R - L : 0);
    for (int k = 0; k < T0; ++k)
        std::memcpy(rowAt(T0 - 1 - k) + L, rowAt(T0 + k) + L, bytes);
    for (int k = 0; k < h - B; ++k)
        std::memcpy(rowAt(B + k) + L, rowAt(B - 1 - k) + L, bytes);
    // Runs after the row copies and over all h rows, so the corners come from margin rows already
    // filled. With L = 2, column 1 takes column 2 and column 0 takes column 3.
    for (int y = 0; y < h; ++y) {
        T* row = rowAt(y);
        for (int k = 0; k < L; ++k)
            row[L - 1 - k] = row[L + k];
        for (int k = 0; k < w - R; ++k)
            row[R + k] = row[R - 1 - k];
    }
}

} // namespace

void ksMirrorExtendRect(KsPlanarRef& planar, int plane, const KsRect& rect)
{
    KsPlanarData& p = *planar;
    mirrorExtend<float>([&p, plane](int y) { return p.row(plane, y); }, p.width, p.height, rect);
}

void ksMirrorExtendRect(KsPlanarRef& planar, const KsRect& rect) { ksMirrorExtendRect(planar, 0, rect); }

void ksMirrorExtendRectAllPlanes(KsPlanarRef& planar, const KsRect& rect)
{
    for (int p = 0; p < planar->planes; ++p)
        ksMirrorExtendRect(planar, p, rect);
}

void ksMirrorExtendChunkyRect(KsChunkyRef& chunky, const KsRect& rect)
{
    KsChunkyData& c = *chunky;
    mirrorExtend<KsPixel>([&c](int y) { return c.data + int64_t(y) * c.rowStride; }, c.width, c.height, rect);
}
