#pragma once

#include <cstdint>

// The vector bodies of the row kernels for one instruction set. Each entry
// processes the longest prefix of the row that its vector step covers and
// returns how many elements it did; the caller finishes the rest with the
// scalar form. The table holds plain function pointers only, so the AVX2
// unit and the SSE2 unit share no inline code.
struct KsRowKernelTable
{
    int (*copyWords)(const uint32_t* src, uint32_t* dst, int n);
    int (*reverseFloats)(const float* src, float* dst, int n);
    int (*fillWords)(uint32_t* dst, uint32_t value, int n);
    int (*fillShorts)(uint16_t* dst, uint16_t value, int n);
    // Returns the elements checked; clears `equal` when one differs from ref.
    int (*allShortsEqual)(const uint16_t* src, uint16_t ref, bool& equal, int n);
    int (*average2x2Floats)(const float* a, const float* b, float* dst, int n);
    int (*unpack8ToFloats)(const uint8_t* src, float* dst, int n, float factor);
    int (*unpack16ToFloats)(const uint16_t* src, float* dst, int n, float factor);
    int (*packFloatsTo16)(const float* src, uint16_t* dst, int n, float factor);
    // Runs the four hash lanes over whole groups of four words.
    int (*hashWords)(const uint32_t* words, uint32_t lanes[4], int n, bool swapped);
    int (*averageFloats)(const float* a, const float* b, float* dst, int n);
    int (*addFloats)(const float* a, const float* b, float* dst, int n);
    int (*add3Floats)(const float* a, const float* b, const float* c, float* dst, int n);
    int (*subtractFloats)(const float* a, const float* b, float* dst, int n);
    int (*multiplyFloats)(const float* a, const float* b, float* dst, int n);
    int (*multiplyAddFloats)(const float* a, const float* b, float* dst, int n);
    int (*scaleFloats)(const float* src, float x, float* dst, int n);
    int (*offsetFloats)(const float* src, float x, float* dst, int n);
    int (*scaleOffsetFloats)(const float* src, float scale, float offset, float* dst, int n);
    int (*lerpFloats)(const float* a, const float* b, float x, float* dst, int n);
    int (*weightedSum3Floats)(const float* a, const float* b, const float* c, float* dst, int n, const float* w);
    int (*weightedSum4Floats)(const float* a, const float* b, const float* c, const float* d, float* dst, int n, const float* w);
    int (*maxFloats)(const float* a, const float* b, float* dst, int n);
    int (*minFloats)(const float* a, const float* b, float* dst, int n);
    int (*clampFloats)(const float* src, float lo, float hi, float* dst, int n);
    int (*selectFloats)(const float* a, const float* b, float x, float* dst, int n);
    int (*thresholdFloats)(const float* src, float x, float* dst, int n);
    int (*absFloats)(const float* src, float* dst, int n);
    int (*squareFloats)(const float* src, float* dst, int n);
    int (*cubeFloats)(const float* src, float* dst, int n);
    int (*sqrtFloats)(const float* src, float* dst, int n, float factor);
    int (*sqrtFloatsEstimate)(const float* src, float* dst, int n, float factor);
    int (*sqrtDecodeFloats)(const float* src, float* dst, int n);
    int (*cbrtDecodeFloats)(const float* src, float* dst, int n);
    // outScale ksFastCbrt(v inScale), lane for lane the same as ksFastCbrt4;
    // the whole row, its tail through one padded vector.
    int (*cbrtFloats)(const float* src, float* dst, int n, float inScale, float outScale);
    int (*divideFloatsEstimate)(const float* a, const float* b, float* dst, int n);
    int (*divideFloats)(const float* a, const float* b, float floor, float* dst, int n);
    int (*reciprocalFloatsEstimate)(const float* src, float x, float* dst, int n);
    int (*logFloorFloats)(const float* src, float x, float* dst, int n);
    int (*logOffsetFloats)(const float* src, float x, float* dst, int n);
    int (*expFloats)(const float* src, float* dst, int n);
    int (*expOffsetFloats)(const float* src, float x, float* dst, int n);
    // m: 3 rows of `columns` coefficients; columns 3 (linear), 4 with four
    // inputs, or 4 with three inputs and an offset column (affine).
    int (*transformPlanes)(const float* const* in, float* const* out, int n, const float* m, int inputs, bool affine);
    int (*forwardDifferences)(const float* a, const float* b, float* dx, float* dy, int n);
    int (*gradientMagnitudeRow)(const float* a, const float* b, float* dst, int n);
    // Half floats: decode and encode rows (the fast codec).
    int (*halfToFloats)(const uint16_t* src, float* dst, int n);
    int (*floatsToHalf)(const float* src, uint16_t* dst, int n);
    int (*half4PlanarToChunky)(const uint16_t* const* planes, int planeCount, uint16_t alpha, float* dst, int n);
    int (*chunkyToHalf4Planar)(const float* src, uint16_t* const* planes, int planeCount, int n);
    // Four-half pixels to opaque 8-bit words (see ksHalfPixelsToRgb32);
    // n counts pixels.
    int (*halfPixelsToRgb32)(const uint16_t* src, uint32_t* dst, int n);
    // Four-half pixels to planeCount (3 or 4) float planes, the values of
    // halfToFloats; n counts pixels. Null where the set has none.
    int (*halfPixelsToPlanes)(const uint16_t* src, float* const* planes, int planeCount, int n);
    // planeCount (3 or 4) float planes to four-float pixels, the fourth
    // float 256 with three planes; n counts pixels. Null where the set has
    // none.
    int (*planesToPixels)(const float* const* planes, int planeCount, float* dst, int n);
    // floatsToHalf with non-temporal stores, for tiles that nobody reads
    // soon; dst must start on a 16-byte boundary. The caller issues the
    // store fence before the codes are read on another thread. Null where
    // the set has none.
    int (*floatsToHalfStreaming)(const float* src, uint16_t* dst, int n);
};

// The SSE2 bodies; always available on x86-64.
const KsRowKernelTable& ksSse2RowKernels();
// The AVX2 bodies (8 floats per register) where they pay; the other entries
// are the SSE2 ones. Call only when the processor reports AVX2.
const KsRowKernelTable& ksAvx2RowKernels();
