#pragma once

#include "pixel/KsPlanarData.h"
#include "pixel/KsRawInfo.h"

#include <cmath>
#include <functional>

// Fixtures of the raw plane tests: Bayer descriptors in the four phases
// and mosaics sampled from full-size images.

// The descriptor with red at (redRow, redColumn) of the 2 x 2 cell.
inline KsRawInfo bayerInfo(int redRow, int redColumn)
{
    return ksBayerRawInfo(redRow, redColumn);
}

// The four phases: red at (0, 0), (0, 1), (1, 0), (1, 1).
inline KsRawInfo bayerPhase(int phase) { return bayerInfo(phase / 2, phase % 2); }

// Raw planes (R, G of even rows, G of odd rows, B) of a three-plane image
// of even size.
inline KsRefPtr<KsPlanarData> mosaicOf(const KsRefPtr<KsPlanarData>& image, const KsRawInfo& info)
{
    KsRefPtr<KsPlanarData> raw = KsPlanarData::create(4, image->width / 2, image->height / 2);
    const int channel[4] = {0, 1, 1, 2};
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < raw->height; ++i)
            for (int k = 0; k < raw->width; ++k)
                raw->row(p, i)[k] = image->row(channel[p], 2 * i + info.rowParity[p])[2 * k + info.columns[4 * p]];
    return raw;
}

inline KsRefPtr<KsPlanarData> planesOf(int planes, int w, int h, const std::function<float(int, int, int)>& f)
{
    KsRefPtr<KsPlanarData> b = KsPlanarData::create(planes, w, h);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b->row(p, y)[x] = f(p, x, y);
    return b;
}

// A deterministic pseudo-random value in [0, 256).
inline float noiseAt(int p, int x, int y)
{
    unsigned v = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(p + 1) * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return float(v % 25600u) / 100.0f;
}
