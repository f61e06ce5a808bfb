#pragma once

// Loops over runs of four-float pixels (KsPixel, 0 to 256 scale) and the
// planes that pair with them. Where a vector form exists, it runs when the
// kernel path is not the scalar one (see ksSetKernelPath) on the largest
// whole number of its groups, and the scalar form finishes the run; both
// give the same results except where a comment says otherwise. No run
// needs any alignment. A count of zero or less does nothing.
//
// Rounding to 16 bits, "round(v x 256)": the scalar forms add 0.5 and
// truncate, the vector forms round halves to even; they differ only where
// v x 256 lies exactly halfway between two integers. A NaN sample clamps
// to the top of the range in every form.

#include "pixel/KsPixel.h"
#include "pixel/KsRGBA16.h"

#include <cstdint>

class KsMatrix;
class QColor;

// Copies, reversal and fills (pixels moved whole, values untouched).
void ksCopyChunkyPixels(const KsPixel* src, KsPixel* dst, int count);
// dst[count - 1 - i] = src[i]; distinct runs. With streaming, aligned
// output is written with non-temporal stores.
void ksCopyPixelsReversed(const KsPixel* src, KsPixel* dst, int count, bool streaming = false);
void ksReversePixels(KsPixel* run, int count);
void ksFillPixels(KsPixel* dst, const KsPixel* pixel, int count);
void ksFillPixelsUnaligned(KsPixel* dst, const KsPixel* pixel, int count);
void ksFillRGBA16(KsRGBA16* dst, const KsRGBA16* pixel, int count);

// Conversions to integer pixels.
void ksPixelsToRGBA16(const KsPixel* src, KsRGBA16* dst, int count);
// R = G = B = round(component channel x 256), A = round(alpha x 256); a
// channel outside 0..3 writes nothing.
void ksPixelChannelToGrayRGBA16(int channel, const KsPixel* src, KsRGBA16* dst, int count);
void ksPlaneToGrayRGBA16(const float* src, KsRGBA16* dst, int count); // A = 65535
// Words A << 24 | R << 16 | G << 8 | B of trunc(clamp(v x 255/256 + 0.5)).
void ksPixelsToArgb32(const KsPixel* src, uint32_t* dst, int count);
// Pixels of four half-float samples (the tile format, see
// KsPixelConverters.h) straight to words 0xff << 24 | R << 16 | G << 8 | B:
// the words of decoding the run and converting it with ksPixelsToArgb32,
// bit for bit, with the alpha byte 255. The scalar form reads a table of
// the 8-bit value of every half code.
void ksHalfPixelsToRgb32(const uint16_t* src, uint32_t* dst, int count);
// Pixels of four half-float samples to the first planeCount (3 or 4)
// float planes: the values of decoding the run through the row decoder
// slot and splitting it with ksPixelsToPlanes4, bit for bit. With the
// built-in decoder the vector form decodes straight into the planes.
void ksHalfPixelsToPlanes(const uint16_t* src, float* const* planes, int planeCount, int count);
// Pixels of four floats to the tile format through the row encoder slot,
// the codes of px_convert32To16. With streaming, the built-in encoder and
// a destination on a 16-byte boundary, the vector form writes the codes
// with non-temporal stores, for rows that nobody reads soon: the caller
// then issues a store fence (_mm_sfence) before another thread may read
// them.
void ksFloatsToHalfPixels(const float* src, uint16_t* dst, int count, bool streaming);
void ksRgb24ToArgb32(const uint8_t* src, uint32_t* dst, int count);
void ksArgb32ToRgb24(const uint32_t* src, uint8_t* dst, int count);
// Over a background of three floats on the 0 to 256 scale.
void ksFlattenToRgb8(const KsPixel* src, uint8_t* dst, int count, const float background[3]);
// 8-bit RGBA over a background colour: (v A + bg (255 - A)) / 255, rounded,
// so that an opaque 255 stays 255.
void ksFlattenRgba8(const uint8_t* src, uint8_t* dst, int count, const QColor& background);

// Planes and runs.
void ksPixelsToPlanes4(const KsPixel* src, float* p0, float* p1, float* p2, float* p3, int count);
void ksPixelsToPlanes3(const KsPixel* src, float* p0, float* p1, float* p2, int count);
void ksPlanes4ToPixels(const float* p0, const float* p1, const float* p2, const float* p3, KsPixel* dst,
                       int count);
void ksPlanes3ToPixels(const float* p0, const float* p1, const float* p2, KsPixel* dst, int count); // alpha 256
// (a + b + c) / 3; the vector form multiplies by 0.33333334 instead.
void ksMeanOfPlanes(const float* a, const float* b, const float* c, float* dst, int count);
void ksMaxOfPlanes(const float* a, const float* b, const float* c, float* dst, int count);

// Compositing and arithmetic.
// Over a background pixel, with the pixel's alpha / 256 as coverage; alpha 256.
void ksFlattenPixels(const KsPixel* src, KsPixel* dst, int count, const KsPixel& background);
// Every component of dst := (1 - x src.alpha / 256) dst + x src.
void ksCompositeOver(const KsPixel* src, KsPixel* dst, float opacity, int count);
// Mask-weighted mix of two straight-alpha runs; each colour weighted by its
// own alpha, the result alpha the mask-weighted mean of the alphas.
void ksBlendMasked(const KsPixel* a, const KsPixel* b, const float* mask, KsPixel* dst, int count,
                   bool streaming = false);
// A straight-alpha run over another with an opacity x: alpha := x sa +
// (1 - x sa / 256) da; colours := (x sa src + (1 - x sa / 256) da dst) /
// max(alpha, 1e-8).
void ksBlendOpacity(const KsPixel* src, KsPixel* dst, float opacity, int count);
bool ksAllOpaque(const KsPixel* run, int count); // alpha >= 256 everywhere
void ksScaleAlpha(KsPixel* run, float factor, int count);
void ksSetAlpha(KsPixel* run, float value, int count);
void ksTransformPixels(const KsPixel* src, KsPixel* dst, int count, const KsMatrix& matrix);
void ksScalePixels(const KsPixel* src, const float gains[3], KsPixel* dst, int count);
// r, g, b := min(v, limit); alpha passes through.
void ksClampPixelsMax(const KsPixel* src, const float limits[3], KsPixel* dst, int count);
void ksClampPixelsNonNegative(const KsPixel* src, KsPixel* dst, int count);
// dst[i] = sum over k = -r..r of weights[r + k] src[i + k]; src is read from
// index -r to count - 1 + r.
void ksConvolvePixels(const KsPixel* src, KsPixel* dst, int count, const float* weights, int radius);
// dst[j] = 0.25 (a[2j] + a[2j+1] + b[2j] + b[2j+1]) for j < (count + 1) / 2;
// with an odd count the last output repeats each run's last pixel.
void ksAveragePixels2x2(const KsPixel* a, const KsPixel* b, KsPixel* dst, int count, bool streaming = false);
// Completes a row around its valid pixels first..last by reflection that
// repeats the edge pixel (pixel first - 1 = pixel first), up to end;
// margins wider than the valid part keep reflecting.
void ksReflectPad(KsPixel* row, int first, int last, int end);
