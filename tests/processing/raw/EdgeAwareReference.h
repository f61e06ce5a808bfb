#pragma once

#include "pixel/KsPlanarData.h"

#include <algorithm>
#include <vector>

// The edge-aware upsampling written out plainly in double precision, every
// neighbour looked up with clamped indices: the reference of the upsampler's
// tests and benchmark. Returns the w x h output row by row.
inline std::vector<double> edgeAwareReference(const KsPlanarData& guide, const KsPlanarData& half,
                                              double scale, double floor, double guideWeight)
{
    const int w = guide.width, h = guide.height, wc = half.width;
    auto g = [&](int y, int x) { return double(guide.rowClamped(0, y)[std::clamp(x, 0, w - 1)]); };
    // Half-size row k doubled to w samples, extended by its end values.
    auto u = [&](int k, int x) {
        const float* s = half.rowClamped(0, k);
        const int c = std::clamp(x, 0, w - 1);
        if (c >= 2 * (wc - 1))
            return double(s[wc - 1]);
        return c % 2 == 0 ? double(s[c / 2]) : (double(s[c / 2]) + s[c / 2 + 1]) / 2;
    };
    auto mean = [&](int k, int x) { return (u(k - 1, x) + u(k, x)) / 2; };
    auto weight = [&](double m, double v) {
        const double d = (m - v) / scale;
        const double t = std::max(d * d, floor * floor) + 1;
        return 1 / (t * t * t);
    };
    std::vector<double> out(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const int k = y / 2;
        for (int x = 0; x < w; ++x) {
            const double m = g(y, x);
            double sum = 0, total = 1e-8;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const double v = g(y + dy, x + dx);
                    const double wt = guideWeight * weight(m, v);
                    sum += wt * v;
                    total += wt;
                }
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -2; dx <= 2; dx += 2) {
                    const double v = y % 2 == 0 ? mean(k + dy, x + dx) : u(k + dy, x + dx);
                    const double wt = weight(m, v);
                    sum += wt * v;
                    total += wt;
                }
            out[size_t(y) * w + x] = sum / total;
        }
    }
    return out;
}
