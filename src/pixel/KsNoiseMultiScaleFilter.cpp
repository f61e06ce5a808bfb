#include "pixel/KsNoiseMultiScaleFilter.h"

#include "core/KsEx.h"
#include "core/KsParallelBands.h"
#include "pixel/KsPyramid.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
constexpr float kKernel = 0.375f;
constexpr int kLevels = 3;
constexpr int kSmallestSide = 5;

// Rows 0 .. count - 1 in one run, or in parallel bands: every row below
// is computed on its own, so the bands give the same result.
void forRows(int count, bool inBands, const std::function<void(int, int)>& body)
{
    if (inBands)
        ksParallelBands(count, 16, body);
    else if (count > 0)
        body(0, count);
}

void copyPlane(const KsPlanarData& src, KsPlanarData& dst, bool inBands)
{
    forRows(src.height, inBands, [&](int first, int end) {
        for (int y = first; y < end; ++y)
            std::copy(src.row(0, y), src.row(0, y) + src.width, dst.row(0, y));
    });
}

// detail := cored(fine - expanded), then fine := expanded + detail, for
// one row.
void coreDetailRow(const float* e, float* f, int width, float t2)
{
    for (int x = 0; x < width; ++x)
    {
        const float d = f[x] - e[x];
        f[x] = e[x] + d * d * d / (d * d + t2);
    }
}

// The coarse and the expanded plane of each level. Every step writes the
// whole of its plane, so planes of one filtering serve the next one of a
// plane of the same size as they stand: whole-image planes are then not
// mapped and faulted in again for each plane.
struct LevelPlanes
{
    KsPlanarRef coarse[kLevels];
    KsPlanarRef expanded[kLevels];
};

KsPlanarRef& planeOfSize(KsPlanarRef& plane, int width, int height)
{
    if (!plane || plane->width != width || plane->height != height)
        plane = KsPlanarData::create(1, width, height);
    return plane;
}

// Cores the finest band of level, after the coarser ones, recursively.
void filterLevel(KsPlanarRef& level, int depth, float t2, bool inBands, LevelPlanes& planes)
{
    const int w = level->width;
    const int h = level->height;
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    if (depth >= kLevels || cw < kSmallestSide || ch < kSmallestSide)
        return;
    KsPlanarRef& coarse = planeOfSize(planes.coarse[depth], cw, ch);
    ksPyramidReduce(level, coarse, kKernel, inBands);
    // The band of this level against the coarse plane as it was, each row
    // cored as soon as its expansion is made; the coarse plane is then
    // filtered itself and expanded again, each row of that expansion
    // taking the place of the first one at once.
    KsPlanarRef& expanded = planeOfSize(planes.expanded[depth], w, h);
    ksPyramidExpandEach(*coarse, expanded.get(), w, h, kKernel, inBands,
                        [&](int y, const float* e) { coreDetailRow(e, level->row(0, y), w, t2); });
    filterLevel(coarse, depth + 1, t2, inBands, planes);
    const KsPlanarData& expandedBefore = *expanded;
    ksPyramidExpandEach(*coarse, nullptr, w, h, kKernel, inBands, [&](int y, const float* a) {
        float* f = level->row(0, y);
        const float* b = expandedBefore.row(0, y);
        for (int x = 0; x < w; ++x)
            f[x] += a[x] - b[x];
    });
}
} // namespace

void ksNoiseMultiScaleFilter(const KsPlanarRef& src, KsPlanarRef& dst, float threshold, bool inBands)
{
    if (!src || !dst || src->width != dst->width || src->height != dst->height || src->planes < 1 ||
        dst->planes < 1)
        throw KsEx("ksNoiseMultiScaleFilter: source and destination planes differ in size");
    if (src->width <= 0 || src->height <= 0)
        return;
    LevelPlanes planes;
    // In place the destination is worked on directly; otherwise on a copy,
    // so that a source that is also read elsewhere stays as it is.
    if (src->row(0, 0) == dst->row(0, 0))
    {
        filterLevel(dst, 0, threshold * threshold, inBands, planes);
        return;
    }
    KsPlanarRef work = KsPlanarData::create(1, src->width, src->height);
    copyPlane(*src, *work, inBands);
    filterLevel(work, 0, threshold * threshold, inBands, planes);
    copyPlane(*work, *dst, inBands);
}

void ksNoiseMultiScaleFilterPlanes(KsPlanarData& data, int first, int last, float threshold, bool inBands)
{
    if (first < 0 || last >= data.planes || first > last)
        throw KsEx(QStringLiteral("ksNoiseMultiScaleFilterPlanes: planes %1 to %2 of %3").arg(first).arg(last).arg(data.planes));
    if (data.width <= 0 || data.height <= 0)
        return;
    LevelPlanes planes;
    for (int p = first; p <= last; ++p)
    {
        KsPlanarRef plane = data.planeView(p);
        filterLevel(plane, 0, threshold * threshold, inBands, planes);
    }
}
