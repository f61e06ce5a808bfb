// Small routines of the first Bayer engine: distances, the vote weight,
// neighbourhoods and position lists.

#include "processing/raw/KsRGGBEngine.h"

#include <algorithm>

namespace {

inline int clampIndex(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

inline bool inside(const KsRGGBEngine::Plane& p, int x, int y)
{
    return p && x >= 0 && y >= 0 && x < p->width && y < p->height;
}

} // namespace

void KsRGGBEngine::interleaveRows(const float* even, const float* odd, float* out, int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = (x & 1) ? odd[x / 2] : even[x / 2];
}

float KsRGGBEngine::squaredDistance(float x0, float y0, float x1, float y1)
{
    return squaredDifference(x0, x1) + squaredDifference(y0, y1);
}

float KsRGGBEngine::squaredDistance(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return squaredDifference(x0, x1) + squaredDifference(y0, y1) + squaredDifference(z0, z1);
}

bool KsRGGBEngine::anyWithin(const std::vector<KsPointF>& points, const KsPointF& p, float squaredRadius)
{
    for (const KsPointF& q : points)
        if (squaredDistance(q.x, q.y, p.x, p.y) < squaredRadius)
            return true;
    return false;
}

float KsRGGBEngine::voteWeight(float s)
{
    const float t = 0.075f * 0.075f;
    const float scaled = s * (1.0f / 256.0f);
    return t / (scaled * scaled * scaled + t);
}

void KsRGGBEngine::markMask(const Plane& mask, Plane& result)
{
    const float red[3] = {192.0f, 0.0f, 0.0f};
    for (int y = 0; y < std::min(mask->height, result->height); ++y)
        for (int x = 0; x < std::min(mask->width, result->width); ++x)
            if (mask->row(0, y)[x] >= 0.5f)
                for (int p = 0; p < 3; ++p)
                    result->row(p, y)[x] = red[p];
}

void KsRGGBEngine::gatherNeighbourhood(const Plane& image, int x, int y, float* out)
{
    for (int p = 0; p < 3; ++p)
        for (int dy = -1; dy <= 1; ++dy) {
            const float* r = image->row(p, clampIndex(y + dy, image->height));
            for (int dx = -1; dx <= 1; ++dx)
                *out++ = r[clampIndex(x + dx, image->width)];
        }
}

bool KsRGGBEngine::isClass(const Plane& plane, int x, int y, float value)
{
    return inside(plane, x, y) && plane->row(0, y)[x] == value;
}

bool KsRGGBEngine::isZero(const Plane& plane, int x, int y) { return isClass(plane, x, y, 0.0f); }

void KsRGGBEngine::latticeMean(Plane& plane, int parity)
{
    const int w = plane->width, h = plane->height;
    for (int y = 0; y < h; ++y)
        for (int x = (y + parity) & 1; x < w; x += 2) {
            // The four neighbours are of the other lattice, so the order of
            // the updates does not matter.
            const float s = plane->row(0, clampIndex(y - 1, h))[x] + plane->row(0, clampIndex(y + 1, h))[x] +
                            plane->row(0, y)[clampIndex(x - 1, w)] + plane->row(0, y)[clampIndex(x + 1, w)];
            plane->row(0, y)[x] = s * 0.25f;
        }
}

void KsRGGBEngine::copyAt(const Plane& src, const std::vector<KsPoint>& positions, Plane& dst)
{
    const int planes = std::min(3, std::min(src->planes, dst->planes));
    for (const KsPoint& q : positions)
        if (inside(src, q.x, q.y) && inside(dst, q.x, q.y))
            for (int p = 0; p < planes; ++p)
                dst->row(p, q.y)[q.x] = src->row(p, q.y)[q.x];
}

void KsRGGBEngine::setAt(Plane& plane, const std::vector<KsPoint>& positions, float value)
{
    for (const KsPoint& q : positions)
        if (inside(plane, q.x, q.y))
            plane->row(0, q.y)[q.x] = value;
}
