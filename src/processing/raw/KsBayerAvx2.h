#pragma once

#include <cstdint>

// The AVX2 spans of KsBayer's estimates: o[i] for i = 0, 1, ... in steps
// of eight below n, each with the scalar form's operations per lane;
// each returns the count done. Only for a processor with AVX2.
int32_t ksBayerGreenSpanAvx2(int32_t n, const float* gl, const float* gr, const float* cm, const float* c0,
                             const float* cp, float* o, float greenThreshold, float colourThreshold);
int32_t ksBayerColourSpanAvx2(int32_t n, const float* x, const float* y1, const float* y2, const float* z1,
                              const float* z2, float* o, float greenThreshold, float colourThreshold);
