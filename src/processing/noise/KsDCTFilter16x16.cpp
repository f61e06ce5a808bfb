/*
 * Plugs the 16-point transforms into the base class's strip loop and owns the two 256-float tables
 * that loop reads. The block methods build a full 2-D transform from two column passes with a
 * transpose between them.
 */
#include "processing/noise/KsDCTFilter16x16.h"

#include "core/KsAlignedMemory.h"
#include "pixel/KsDct.h"
#include "pixel/KsTransposeFloats.h"

KsDCTFilter16x16::KsDCTFilter16x16() : KsDCTFilter(16) { allocateTables(m_activity, m_threshold); }

KsDCTFilter16x16::~KsDCTFilter16x16()
{
    ksAlignedFree(m_activity);
    ksAlignedFree(m_threshold);
}

// The quad kernel takes four columns at a time, and ksDct16 finishes a width that is not a
// multiple of 4.
void KsDCTFilter16x16::forwardColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const
{
    runColumns(ksDct16Quad, ksDct16, src, srcStride, dst, dstStride, count);
}

void KsDCTFilter16x16::inverseColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const
{
    runColumns(ksIdct16Quad, ksIdct16, src, srcStride, dst, dstStride, count);
}

// Output row u holds horizontal frequency u, since the result is not transposed back.
void KsDCTFilter16x16::forwardBlock(const float* src, int srcStride, float* dst, int dstStride) const
{
    alignas(16) float a[16 * 16];
    alignas(16) float b[16 * 16];
    forwardColumns(src, srcStride, a, 16, 16);
    ksTransposeFloats(a, b, 16, 16);
    forwardColumns(b, 16, dst, dstStride, 16);
}

// Expects the layout forwardBlock writes; the single transpose brings the samples back upright.
void KsDCTFilter16x16::inverseBlock(const float* src, int srcStride, float* dst, int dstStride) const
{
    alignas(16) float a[16 * 16];
    alignas(16) float b[16 * 16];
    inverseColumns(src, srcStride, a, 16, 16);
    ksTransposeFloats(a, b, 16, 16);
    inverseColumns(b, 16, dst, dstStride, 16);
}
