#include "pixel/KsNoiseMultiScaleFilter.h"

#include "core/KsEx.h"
#include "pixel/KsPyramid.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace
{
constexpr float kKernel = 0.375f;
constexpr int kLevels = 3;
constexpr int kSmallestSide = 5;

void copyPlane(const KsPlanarData& src, KsPlanarData& dst)
{
    for (int y = 0; y < src.height; ++y)
        std::copy(src.row(0, y), src.row(0, y) + src.width, dst.row(0, y));
}

// detail := cored(fine - expanded), then fine := expanded + detail.
void coreDetail(const KsPlanarData& expanded, KsPlanarData& fine, float t2)
{
    for (int y = 0; y < fine.height; ++y)
    {
        float* f = fine.row(0, y);
        const float* e = expanded.row(0, y);
        for (int x = 0; x < fine.width; ++x)
        {
            const float d = f[x] - e[x];
            f[x] = e[x] + d * d * d / (d * d + t2);
        }
    }
}

// Cores the finest band of level, after the coarser ones, recursively.
void filterLevel(KsPlanarRef& level, int depth, float t2)
{
    const int w = level->width;
    const int h = level->height;
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    if (depth >= kLevels || cw < kSmallestSide || ch < kSmallestSide)
        return;
    KsPlanarRef coarse = KsPlanarData::create(1, cw, ch);
    ksPyramidReduce(level, coarse, kKernel);
    KsPlanarRef expanded = KsPlanarData::create(1, w, h);
    ksPyramidExpand(coarse, expanded, kKernel);
    // The band of this level against the coarse plane as it was; the
    // coarse plane is then filtered itself and expanded again.
    coreDetail(*expanded, *level, t2);
    filterLevel(coarse, depth + 1, t2);
    KsPlanarRef expandedBefore = expanded;
    KsPlanarRef expandedAfter = KsPlanarData::create(1, w, h);
    ksPyramidExpand(coarse, expandedAfter, kKernel);
    for (int y = 0; y < h; ++y)
    {
        float* f = level->row(0, y);
        const float* a = expandedAfter->row(0, y);
        const float* b = expandedBefore->row(0, y);
        for (int x = 0; x < w; ++x)
            f[x] += a[x] - b[x];
    }
}
} // namespace

void ksNoiseMultiScaleFilter(const KsPlanarRef& src, KsPlanarRef& dst, float threshold)
{
    if (!src || !dst || src->width != dst->width || src->height != dst->height || src->planes < 1 ||
        dst->planes < 1)
        throw KsEx("ksNoiseMultiScaleFilter: source and destination planes differ in size");
    if (src->width <= 0 || src->height <= 0)
        return;
    KsPlanarRef work = KsPlanarData::create(1, src->width, src->height);
    copyPlane(*src, *work);
    filterLevel(work, 0, threshold * threshold);
    copyPlane(*work, *dst);
}
