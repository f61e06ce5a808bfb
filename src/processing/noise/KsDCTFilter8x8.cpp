/*
 * Plugs the 8-point transforms into the base class's strip loop and owns the two 64-float tables
 * that loop reads. Blocks are two quads wide, while strips may leave up to three columns for the
 * single kernels.
 */
#include "processing/noise/KsDCTFilter8x8.h"

#include "core/KsAlignedMemory.h"
#include "pixel/KsDct.h"
#include "pixel/KsTransposeFloats.h"

// The base is built first, so allocateTables already knows the count of 64.
KsDCTFilter8x8::KsDCTFilter8x8() : KsDCTFilter(8) { allocateTables(m_activity, m_threshold); }

KsDCTFilter8x8::~KsDCTFilter8x8()
{
    ksAlignedFree(m_activity);
    ksAlignedFree(m_threshold);
}

void KsDCTFilter8x8::forwardColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const
{
    runColumns(ksDct8Quad, ksDct8, src, srcStride, dst, dstStride, count);
}

void KsDCTFilter8x8::inverseColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const
{
    runColumns(ksIdct8Quad, ksIdct8, src, srcStride, dst, dstStride, count);
}

// The first pass yields vertical frequencies in the rows of a; after the transpose the second pass
// adds the horizontal ones, giving u * 8 + v.
void KsDCTFilter8x8::forwardBlock(const float* src, int srcStride, float* dst, int dstStride) const
{
    alignas(16) float a[8 * 8];
    alignas(16) float b[8 * 8];
    forwardColumns(src, srcStride, a, 8, 8);
    ksTransposeFloats(a, b, 8, 8);
    forwardColumns(b, 8, dst, dstStride, 8);
}

// Runs the same pass, transpose, pass sequence with the inverse kernels, which restores the
// original orientation.
void KsDCTFilter8x8::inverseBlock(const float* src, int srcStride, float* dst, int dstStride) const
{
    alignas(16) float a[8 * 8];
    alignas(16) float b[8 * 8];
    inverseColumns(src, srcStride, a, 8, 8);
    ksTransposeFloats(a, b, 8, 8);
    inverseColumns(b, 8, dst, dstStride, 8);
}
