/*
 * Builds planar float images from a function of x and y and adds 1000 * c in plane c, so f = 5
 * reads 2005 in plane 2.
 */
#pragma once

#include "pixel/KsPlanarData.h"

#include <functional>

// Small plane fixtures for the plane tests.
inline KsRefPtr<KsPlanarData> makePlane(int w, int h, const std::function<float(int, int)>& f, int planes = 1)
{
    KsRefPtr<KsPlanarData> p = KsPlanarData::create(planes, w, h);
    for (int c = 0; c < planes; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p->row(c, y)[x] = f(x, y) + 1000.0f * c;
    return p;
}

inline float at(const KsRefPtr<KsPlanarData>& p, int x, int y, int plane = 0) { return p->row(plane, y)[x]; }
