#pragma once

// Fixtures of the lateral CA measurement and correction tests: a 1600 x
// 1200 image of rings about two points (edges at every angle) whose red
// plane is green enlarged by 0.2 percent about the centre and whose blue
// plane is green shrunk by 0.1 percent, and pixel rasters held in memory.

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixelRaster.h"
#include "pixel/KsPlanarData.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace catest {

using Plane = KsRefPtr<KsPlanarData>;

const int kWidth = 1600;
const int kHeight = 1200;

inline float rings(float x, float y)
{
    const float d1 = std::hypot(x - 523.0f, y - 411.0f);
    const float d2 = std::hypot(x - 1210.0f, y - 830.0f);
    return 128.0f + 50.0f * std::tanh(2.0f * std::sin(0.09f * d1)) + 40.0f * std::tanh(2.0f * std::sin(0.07f * d2));
}

// Plane p at (x, y) of an image of w x h whose red is magnified by
// redScale and blue by blueScale about the centre.
inline float colourAt(int p, float x, float y, int w, int h, float redScale, float blueScale)
{
    if (p == 1)
        return rings(x, y);
    if (p == 3)
        return 256.0f;
    const float cx = (float(w) - 1.0f) * 0.5f;
    const float cy = (float(h) - 1.0f) * 0.5f;
    const float s = p == 0 ? redScale : blueScale;
    return rings(cx + (x - cx) / s, cy + (y - cy) / s);
}

// Four planes (RGB and alpha 256).
inline Plane aberrated(int w = kWidth, int h = kHeight, float redScale = 1.002f, float blueScale = 0.999f)
{
    Plane b = KsPlanarData::create(4, w, h);
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b->row(p, y)[x] = colourAt(p, float(x), float(y), w, h, redScale, blueScale);
    return b;
}

inline KsRefPtr<KsChunkyData> chunkyOf(const Plane& planes)
{
    KsRefPtr<KsChunkyData> c = KsChunkyData::create(planes->width, planes->height);
    for (int y = 0; y < planes->height; ++y)
        for (int x = 0; x < planes->width; ++x) {
            float v[4] = {0.0f, 0.0f, 0.0f, 256.0f};
            for (int p = 0; p < std::min(4, planes->planes); ++p)
                v[p] = planes->row(p, y)[x];
            *c->pixelAt(y, x) = KsPixel(v[0], v[1], v[2], v[3]);
        }
    return c;
}

inline Plane planesOfChunky(const KsRefPtr<KsChunkyData>& c)
{
    Plane b = KsPlanarData::create(4, c->width, c->height);
    for (int y = 0; y < c->height; ++y)
        for (int x = 0; x < c->width; ++x) {
            const KsPixel& px = *c->pixelAt(y, x);
            b->row(0, y)[x] = px.r;
            b->row(1, y)[x] = px.g;
            b->row(2, y)[x] = px.b;
            b->row(3, y)[x] = px.a;
        }
    return b;
}

// A four-plane pixel raster over one planar buffer; it writes only the
// inside part of a request and can be told to fail.
class PlanesRaster : public KsPixelRaster
{
public:
    PlanesRaster(KsReadWriteLock* lock, const Plane& planes) : KsPixelRaster(lock), data(planes) {}

    int32_t planes(const KsReadLocker&) const override { return data->planes; }
    int32_t width(const KsReadLocker&) const override { return data->width; }
    int32_t height(const KsReadLocker&) const override { return data->height; }

    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsPlanarData>& d, const KsReadLocker&) const override
    {
        if (failing)
            throw KsEx("PlanesRaster: read failed");
        const KsRect in = KsRect::intersected(request.rect, KsRect(0, 0, data->width, data->height));
        for (int32_t p = 0; p < std::min(d->planes, data->planes); ++p)
            for (int32_t y = in.top; y < in.bottom; ++y)
                for (int32_t x = in.left; x < in.right; ++x)
                    d->row(p, y - request.rect.top)[x - request.rect.left] = data->row(p, y)[x];
    }
    void getPixelsImpl(const KsPixelRequest& request, KsRefPtr<KsChunkyData>& d, const KsReadLocker&) const override
    {
        if (failing)
            throw KsEx("PlanesRaster: read failed");
        const KsRect in = KsRect::intersected(request.rect, KsRect(0, 0, data->width, data->height));
        for (int32_t y = in.top; y < in.bottom; ++y)
            for (int32_t x = in.left; x < in.right; ++x)
                *d->pixelAt(y - request.rect.top, x - request.rect.left) = KsPixel(
                    data->row(0, y)[x], data->row(1, y)[x], data->row(2, y)[x], data->row(3, y)[x]);
    }
    void putPixelsImpl(const KsPixelRequest& request, const KsRefPtr<KsPlanarData>& s, const KsReadLocker&) override
    {
        const KsRect in = KsRect::intersected(request.rect, KsRect(0, 0, data->width, data->height));
        for (int32_t p = 0; p < std::min(s->planes, data->planes); ++p)
            for (int32_t y = in.top; y < in.bottom; ++y)
                for (int32_t x = in.left; x < in.right; ++x)
                    data->row(p, y)[x] = s->row(p, y - request.rect.top)[x - request.rect.left];
    }

    Plane data;
    bool failing = false;
};

} // namespace catest
