#pragma once

// Square root of max(x, 0) from the processor's reciprocal square-root
// estimate refined by one Newton step; NaN stays NaN.
float ksFastSqrt(float x);
