#pragma once

// Orthonormal discrete cosine transforms on 4, 8, 16 and 32 points: the
// forward DCT-II, X_k = c_k sqrt(2/N) sum x_n cos(pi (2n + 1) k / 2N) with
// c_0 = 1/sqrt(2) and c_k = 1 otherwise, and its inverse, the DCT-III.
// The one-column kernels read N samples src[k * srcStride] and write
// dst[k * dstStride]; the four-column kernels treat src + k * srcStride as
// four adjacent floats (four columns at once) and give the same numbers
// as four one-column calls. The block forms transform an N x N block whose
// rows start srcStride (dstStride) floats apart. Strides count floats;
// source and destination must not overlap; nothing needs alignment.
// Every kernel is reentrant; its constants are built once, thread-safely,
// before its first result.

void ksDct4(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct4(const float* src, int srcStride, float* dst, int dstStride);
void ksDct4Quad(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct4Quad(const float* src, int srcStride, float* dst, int dstStride);
void ksDct4x4(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct4x4(const float* src, int srcStride, float* dst, int dstStride);

void ksDct8(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct8(const float* src, int srcStride, float* dst, int dstStride);
void ksDct8Quad(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct8Quad(const float* src, int srcStride, float* dst, int dstStride);
void ksDct8x8(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct8x8(const float* src, int srcStride, float* dst, int dstStride);

void ksDct16(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct16(const float* src, int srcStride, float* dst, int dstStride);
void ksDct16Quad(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct16Quad(const float* src, int srcStride, float* dst, int dstStride);
void ksDct16x16(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct16x16(const float* src, int srcStride, float* dst, int dstStride);

void ksDct32(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct32(const float* src, int srcStride, float* dst, int dstStride);
void ksDct32x32(const float* src, int srcStride, float* dst, int dstStride);
void ksIdct32x32(const float* src, int srcStride, float* dst, int dstStride);

// The eight-point scale table: s_k = 2 sqrt(2) a_k (a_0 = 1, a_k =
// sqrt(2) cos(k pi / 16)), then the reciprocals 1 / s_k.
extern const float ksDct8Scale[16];
