#include "pixel/KsResampleKernels.h"

#include <algorithm>
#include <cmath>

namespace {

// The weight of sample offset s is the cubic ((c3 t + c2) t + c1) t + c0
// of the fractional position t; row s + support - 1 of the table.
struct Cubic
{
    double c3, c2, c1, c0;
    float at(float t) const { return float(((c3 * t + c2) * t + c1) * t + c0); }
};

const Cubic kSpline36[6] = {
    {1.0 / 11, -45.0 / 209, 26.0 / 209, 0},      // -2
    {-6.0 / 11, 270.0 / 209, -156.0 / 209, 0},   // -1
    {13.0 / 11, -453.0 / 209, -3.0 / 209, 1},    // 0
    {-13.0 / 11, 288.0 / 209, 168.0 / 209, 0},   // +1
    {6.0 / 11, -72.0 / 209, -42.0 / 209, 0},     // +2
    {-1.0 / 11, 12.0 / 209, 7.0 / 209, 0},       // +3
};

const Cubic kSpline64[8] = {
    {-1.0 / 41, 168.0 / 2911, -97.0 / 2911, 0},     // -3
    {6.0 / 41, -1008.0 / 2911, 582.0 / 2911, 0},    // -2
    {-24.0 / 41, 4032.0 / 2911, -2328.0 / 2911, 0}, // -1
    {49.0 / 41, -6387.0 / 2911, -3.0 / 2911, 1},    // 0
    {-49.0 / 41, 4050.0 / 2911, 2340.0 / 2911, 0},  // +1
    {24.0 / 41, -1080.0 / 2911, -624.0 / 2911, 0},  // +2
    {-6.0 / 41, 270.0 / 2911, 156.0 / 2911, 0},     // +3
    {1.0 / 41, -45.0 / 2911, -26.0 / 2911, 0},      // +4
};

// A sample at offset s from the base lies at distance x = s - t, so the
// value at x is the cubic of offset ceil(x) at t = ceil(x) - x.
float tableValue(const Cubic* table, int support, float x)
{
    const float xc = std::clamp(x, -float(support), float(support));
    const int s = std::clamp(int(std::ceil(xc)), 1 - support, support);
    return table[s + support - 1].at(float(s) - xc);
}

int tableWeights(const Cubic* table, int support, float t, float* out)
{
    for (int k = 0; k < 2 * support; ++k)
        out[k] = table[k].at(t);
    return 2 * support;
}

} // namespace

namespace ksTentKernel {
int support() { return 1; }
float value(float x) { return 1.0f - std::fabs(std::clamp(x, -1.0f, 1.0f)); }
int weights(float t, float* out)
{
    out[0] = 1.0f - t;
    out[1] = t;
    return 2;
}
} // namespace ksTentKernel

namespace ksSpline36Kernel {
int support() { return 3; }
float value(float x) { return tableValue(kSpline36, 3, x); }
int weights(float t, float* out) { return tableWeights(kSpline36, 3, t, out); }
} // namespace ksSpline36Kernel

namespace ksSpline64Kernel {
int support() { return 4; }
float value(float x) { return tableValue(kSpline64, 4, x); }
int weights(float t, float* out) { return tableWeights(kSpline64, 4, t, out); }
} // namespace ksSpline64Kernel
