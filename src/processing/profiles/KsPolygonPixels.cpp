/*
 * Gathers the buffer pixels under a polygon and takes a median of each colour component over such
 * a set.
 */
#include "processing/profiles/KsPolygonPixels.h"

#include "numerics/KsMath.h"
#include "pixel/KsChunkyData.h"

#include <algorithm>
#include <vector>

KsAlignedArray<KsPixel> ksPolygonPixels(const KsPolygon& polygon, const KsChunkyData& buffer, const KsPoint& origin)
{
    // The array size acts as capacity while count tracks the filled part: 20 pixels grow it from
    // 16 to 32, and the last resize trims it to 20.
    KsAlignedArray<KsPixel> pixels(16);
    int32_t count = 0;
    for (const KsPolygonSpan& span : polygon.rowSpans()) {
        const int32_t y = span.y - origin.y;
        if (y < 0 || y >= buffer.height)
            continue;
        const int32_t x0 = std::max(span.x0 - origin.x, 0);
        // Spans include both ends. With origin 10, a span 5 to 12 becomes columns 0 to 2; one
        // wholly outside gives x1 < x0 and adds nothing.
        const int32_t x1 = std::min(span.x1 - origin.x, buffer.width - 1);
        for (int32_t x = x0; x <= x1; ++x) {
            if (count == pixels.size())
                pixels.resize(2 * count, true);
            *pixels.at(count++) = *buffer.pixelAt(y, x);
        }
    }
    pixels.resize(count, true);
    return pixels;
}

bool ksPolygonMedian(const KsAlignedArray<KsPixel>& pixels, KsPixel& median)
{
    const int n = pixels.size();
    if (n == 0)
        return false;
    std::vector<float> plane(static_cast<size_t>(n));
    float m[3];
    for (int c = 0; c < 3; ++c) {
        // The plane is refilled for each component, as selection works in place on it.
        for (int i = 0; i < n; ++i) {
            const KsPixel& p = *pixels.at(i);
            plane[static_cast<size_t>(i)] = c == 0 ? p.r : (c == 1 ? p.g : p.b);
        }
        m[c] = ksSelectArray(plane.data(), n, (n - 1) / 2);
    }
    median = KsPixel(m[0], m[1], m[2], 0.0f);
    return true;
}
