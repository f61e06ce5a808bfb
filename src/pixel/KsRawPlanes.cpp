/*
 * Copies one plane row by row, each side stepping by its own row stride, so the two buffers'
 * padding may differ.
 */
#include "pixel/KsRawPlanes.h"

#include <cstring>

void ksExtractPlane(const KsRefPtr<KsPlanarData>& src, int32_t p, KsRefPtr<KsPlanarData>& dst)
{
    const int32_t n = dst->width;
    if (n <= 0)
        return;
    for (int32_t y = 0; y < dst->height; ++y)
        std::memcpy(dst->data + int64_t(y) * dst->rowStride,
                    src->data + int64_t(p) * src->planeStride + int64_t(y) * src->rowStride, sizeof(float) * size_t(n));
}
