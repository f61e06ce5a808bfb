#pragma once

// Luma and colour differences of internal linear RGB, and back. Y carries
// the luma weights of the internal space (the Y row of its RGB-to-XYZ
// matrix); Cr and Cb are the red and blue differences scaled to +-0.5 for
// the primaries, without offsets or range scaling.

class KsPlanarData;

float ksRGBToCr(float r, float g, float b);
float ksRGBToCb(float r, float g, float b);
float ksYCrCbToR(float y, float cr, float cb);
float ksYCrCbToG(float y, float cr, float cb);
float ksYCrCbToB(float y, float cr, float cb);

// 3x3 matrices, row by row, for luma weights kr and kb (kg = 1 - kr - kb).
void ksYCrCbMatrix(float kr, float kb, float out[9]);
void ksYCrCbInverseMatrix(float kr, float kb, float out[9]);

// Rows: the vectorised variant when the processor has SSE2, else scalar.
void ksRGBToYCrCbRow(const float* r, const float* g, const float* b, float* y, float* cr,
                     float* cb, int count);
void ksYCrCbToRGBRow(const float* y, const float* cr, const float* cb, float* r, float* g,
                     float* b, int count);
void ksRGBToLumaRow(const float* r, const float* g, const float* b, float* y, int count);

// The two variants of the vectorised rows, for callers that choose.
void ksRGBToYCrCbRowScalar(const float* r, const float* g, const float* b, float* y, float* cr,
                           float* cb, int count);
void ksRGBToYCrCbRowSSE2(const float* r, const float* g, const float* b, float* y, float* cr,
                         float* cb, int count);
void ksRGBToLumaRowScalar(const float* r, const float* g, const float* b, float* y, int count);
void ksRGBToLumaRowSSE2(const float* r, const float* g, const float* b, float* y, int count);

// Whole images: planes 0, 1, 2 of each source row into planes 0, 1, 2 of
// the same destination row, over the source's width and height. Source and
// destination may be the same buffer. Throws KsEx, before anything is
// written, when either has fewer than three planes or the destination is
// narrower or shorter than the source.
void ksRGBToYCrCbPlanes(const KsPlanarData& source, KsPlanarData& destination);
void ksYCrCbToRGBPlanes(const KsPlanarData& source, KsPlanarData& destination);

unsigned short ksSwapBytes16(unsigned short value);
