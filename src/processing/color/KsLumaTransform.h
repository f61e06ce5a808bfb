#pragma once

// Luma and colour differences of internal linear RGB, and back. Y carries
// the luma weights of the internal space (the Y row of its RGB-to-XYZ
// matrix); Cr and Cb are the red and blue differences scaled to +-0.5 for
// the primaries, without offsets or range scaling.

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

unsigned short ksSwapBytes16(unsigned short value);
