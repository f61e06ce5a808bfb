/*
 * Plugs the 32-point transforms into the base class's strip loop and owns the two 1024-float
 * tables that loop reads. Columns are transformed one by one here, in the strips as well as in the
 * block methods.
 */
#include "processing/noise/KsDCTFilter32x32.h"

#include "core/KsAlignedMemory.h"
#include "pixel/KsDct.h"
#include "pixel/KsTransposeFloats.h"

KsDCTFilter32x32::KsDCTFilter32x32() : KsDCTFilter(32) { allocateTables(m_activity, m_threshold); }

KsDCTFilter32x32::~KsDCTFilter32x32()
{
    ksAlignedFree(m_activity);
    ksAlignedFree(m_threshold);
}

void KsDCTFilter32x32::forwardColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const
{
    // The null quad makes runColumns skip its four-column loop, so ksDct32 handles every column.
    runColumns(nullptr, ksDct32, src, srcStride, dst, dstStride, count);
}

void KsDCTFilter32x32::inverseColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const
{
    runColumns(nullptr, ksIdct32, src, srcStride, dst, dstStride, count);
}

// The two buffers take 4096 bytes of stack each. dst is written only in the last pass, after src
// has been read completely.
void KsDCTFilter32x32::forwardBlock(const float* src, int srcStride, float* dst, int dstStride) const
{
    alignas(16) float a[32 * 32];
    alignas(16) float b[32 * 32];
    forwardColumns(src, srcStride, a, 32, 32);
    ksTransposeFloats(a, b, 32, 32);
    forwardColumns(b, 32, dst, dstStride, 32);
}

// Undoes the horizontal frequencies first, then after the transpose the vertical ones.
void KsDCTFilter32x32::inverseBlock(const float* src, int srcStride, float* dst, int dstStride) const
{
    alignas(16) float a[32 * 32];
    alignas(16) float b[32 * 32];
    inverseColumns(src, srcStride, a, 32, 32);
    ksTransposeFloats(a, b, 32, 32);
    inverseColumns(b, 32, dst, dstStride, 32);
}
