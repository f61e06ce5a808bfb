#pragma once

// Interpolation kernels as free routines: the support s, the value at a
// distance x, and the weights for a fractional position t in [0, 1) on the
// samples -s + 1 ... s (weights returns their count, 2s).

namespace ksTentKernel {
int support();
float value(float x);
int weights(float t, float* out);
} // namespace ksTentKernel

namespace ksSpline36Kernel {
int support();
float value(float x);
int weights(float t, float* out);
} // namespace ksSpline36Kernel

namespace ksSpline64Kernel {
int support();
float value(float x);
int weights(float t, float* out);
} // namespace ksSpline64Kernel
