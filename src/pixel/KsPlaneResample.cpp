#include "pixel/KsPlaneResample.h"

#include "pixel/KsBicubicFilter.h"
#include "pixel/KsScratchRows.h"

#include <algorithm>
#include <vector>

namespace {

// Four taps of one output position: the first source index (before
// clamping) and the weights.
struct Taps
{
    int first;
    float w[4];
};

std::vector<Taps> tapsFor(int sourceLength, int destinationLength, const KsBicubicFilter& filter)
{
    std::vector<Taps> taps(static_cast<size_t>(destinationLength));
    for (int i = 0; i < destinationLength; ++i) {
        const double s = double(i) * sourceLength / destinationLength;
        const int base = int(s);
        filter.weights(float(s - base), taps[size_t(i)].w);
        taps[size_t(i)].first = base - 1;
    }
    return taps;
}

inline int clampIndex(int i, int n) { return std::min(std::max(i, 0), n - 1); }

} // namespace

void ksResamplePlanes(const KsRefPtr<KsPlanarData>& source, KsRefPtr<KsPlanarData>& destination, float shape)
{
    const KsPlanarData& src = *source;
    KsPlanarData& dst = *destination;
    const int ws = src.width, hs = src.height, wd = dst.width, hd = dst.height;
    if (ws <= 0 || hs <= 0 || wd <= 0 || hd <= 0)
        return;
    const KsBicubicFilter filter(shape);
    const std::vector<Taps> across = tapsFor(ws, wd, filter);
    const std::vector<Taps> down = tapsFor(hs, hd, filter);
    // Every source row resized along x once, then columns combined.
    KsRefPtr<KsPlanarData> rows = KsPlanarData::createSinglePlane(wd, hs);
    for (int y = 0; y < hs; ++y) {
        const float* s = src.row(0, y);
        float* o = rows->row(0, y);
        for (int x = 0; x < wd; ++x) {
            const Taps& t = across[size_t(x)];
            float v = 0.0f;
            for (int k = 0; k < 4; ++k)
                v += t.w[k] * s[clampIndex(t.first + k, ws)];
            o[x] = v;
        }
    }
    for (int y = 0; y < hd; ++y) {
        const Taps& t = down[size_t(y)];
        const float* r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = rows->row(0, clampIndex(t.first + k, hs));
        float* o = dst.row(0, y);
        for (int x = 0; x < wd; ++x)
            o[x] = t.w[0] * r[0][x] + t.w[1] * r[1][x] + t.w[2] * r[2][x] + t.w[3] * r[3][x];
    }
}
