#pragma once

// Edge-aware smoothing of float planes by local plane fits. For every
// sample a weighted least-squares plane (value plus horizontal and vertical
// slope) is fitted to the nine samples (x + dx s, y + dy s), dx, dy in
// {-1, 0, +1}, of a neighbourhood dilated by the step s, and the plane's
// value at the centre is the output. Weights fall with the difference from
// a reference value, so regions flatten and steps between them stay.
//
// A plain record: build it on the stack, call init and the setters, then
// hand it to one pass at a time (the row windows of a running pass live in
// it). Passes use plane 0 of their buffers; every plane of a pass has the
// size of its first input (the blended refit's estimate half of it), and
// rows of output planes have room for the width rounded up to four
// samples, as KsPlanarData rows do. Neighbours outside a plane take the
// nearest edge row and sample. A step below 1 or a plane without samples
// leaves the outputs as they were. A missing buffer, a plane of another
// size, or an output that shares memory with an input (its rows would be
// read after being written) gives a KsEx before anything is written.
//
// Every division in the kernels is the processor's approximate reciprocal
// followed by a multiplication, in the four-lane and in the one-sample
// kernels alike; the four-lane kernels run unless the scalar kernel path
// is forced (ksSetKernelPath).

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>
#include <xmmintrin.h>

class KsPlaneFitFilter
{
public:
    using Plane = KsRefPtr<KsPlanarData>;

    // Step 1, iterations 3, 3, 3, scales 1, 1, 1, robust off, floor 1; the
    // blend is left as it is.
    void init();
    void setStep(int s) { step = s; }
    void setIterations(int a, int b, int c);
    void setScales(float a, float b, float c);
    void setRobust(int on) { robust = on; }
    void setFloor(float f) { floor = f; }
    void setBlend(float b) { blend = b; }

    // Fit of the values, each sample's tolerance scales[0] times the
    // tolerance plane's sample, into fitOut; the weighted mean of the
    // tolerance plane into meanOut. Uses step, iterations[0], scales[0],
    // robust and floor.
    void filterPlane(const Plane& values, const Plane& tolerance, Plane& fitOut, Plane& meanOut);
    // Fit of the estimate around the guide's values, weights
    // 1 / (((Q - G) / sigma)^2 + 1)^3 with sigma = scales[0].
    void refitGuided(const Plane& guide, const Plane& estimate, Plane& out);

    // Passes whose weights 1 / max(1, sum over channels |d| / e) come from
    // two or three channels.
    void filterTwoChannels(const Plane& a, const Plane& b, const Plane& sa, const Plane& sb, Plane& fitA,
                           Plane& fitB, Plane& meanSa, Plane& meanSb);
    void filterTwoChannelsFitFirst(const Plane& a, const Plane& b, const Plane& sa, const Plane& sb, Plane& fitA,
                                   Plane& meanSa);
    void filterThreeChannels(const Plane& a, const Plane& b, const Plane& c, const Plane& sa, const Plane& sb,
                             const Plane& sc, Plane& fitA, Plane& fitB, Plane& fitC, Plane& meanSa, Plane& meanSb,
                             Plane& meanSc);
    void filterThreeChannelsFitTwo(const Plane& a, const Plane& b, const Plane& c, const Plane& sa, const Plane& sb,
                                   const Plane& sc, Plane& fitA, Plane& fitB, Plane& meanSa, Plane& meanSb);
    // Step 1, one-sample kernel only: the half-size estimate (floor or
    // ceiling of half the guide's size) doubled on the fly by linear
    // interpolation; out = (1 - blend) x the estimate's fit + blend x the
    // guide's own fit, both around the guide's value with the guided
    // weights.
    void refitGuidedBlend(const Plane& guide, const Plane& halfEstimate, Plane& out);

    // Kernels of the passes: the four-lane forms write the samples x to
    // x + 3 of each output row, the one-sample forms sample x. out holds
    // the output rows in the order of the pass's output arguments.
    void filterPlaneX4(int x, float* const* out) const;
    void filterPlanePixel(int x, float* const* out) const;
    void refitGuidedX4(int x, float* const* out) const;
    void refitGuidedPixel(int x, float* const* out) const;
    void filterTwoChannelsX4(int x, float* const* out) const;
    void filterTwoChannelsPixel(int x, float* const* out) const;
    void filterTwoChannelsFitFirstX4(int x, float* const* out) const;
    void filterTwoChannelsFitFirstPixel(int x, float* const* out) const;
    void filterThreeChannelsX4(int x, float* const* out) const;
    void filterThreeChannelsPixel(int x, float* const* out) const;
    void filterThreeChannelsFitTwoX4(int x, float* const* out) const;
    void filterThreeChannelsFitTwoPixel(int x, float* const* out) const;
    void refitGuidedBlendPixel(int x, float* const* out) const;

    int32_t step = 1;
    int32_t iterations[3] = {3, 3, 3};
    float scales[3] = {1, 1, 1};
    int32_t robust = 0;
    float floor = 1;
    float blend = 0;
    // Rows y - s, y and y + s of the value channels A, B, C and of their
    // tolerance planes during a pass (the guided refits keep the guide's
    // row y in the first tolerance window's middle slot).
    const float* rows[6][3] = {};

private:
    template <class Kernel>
    void run(const Plane* inputs, int inputCount, Plane* const* outputs, int outputCount, Kernel vector,
             Kernel scalar, int guideIndex);
};

// The fitted centre value of one sample (ksPlaneFit) or of four
// (ksPlaneFitX4, lane by lane): reference r, nine values and weights
// numbered row by row from (-1, -1), the weight sum W (1e-8 plus the nine
// weights) and n relaxed refinement rounds.
float ksPlaneFit(float r, const float* v, const float* w, float sum, int n);
__m128 ksPlaneFitX4(__m128 r, const __m128* v, const __m128* w, __m128 sum, int n);

// Row y of plane 0 (clamped into the plane) copied to out, with its first
// and last sample repeated into pad positions on each side.
void ksCopyRowPadded(const KsPlanarData& plane, int32_t y, float* out, int32_t pad);
void ksCopyRowPad2(const KsPlanarData& plane, int32_t y, float* out);
