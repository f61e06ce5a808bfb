/*
 * Plugs the 4-point transforms into the base class's strip loop and owns the two 16-float tables
 * that loop reads. A block is exactly one quad wide, so its column passes need one kernel call
 * each.
 */
#include "processing/noise/KsDCTFilter4x4.h"

#include "core/KsAlignedMemory.h"
#include "pixel/KsDct.h"
#include "pixel/KsTransposeFloats.h"

KsDCTFilter4x4::KsDCTFilter4x4() : KsDCTFilter(4) { allocateTables(m_activity, m_threshold); }

KsDCTFilter4x4::~KsDCTFilter4x4()
{
    ksAlignedFree(m_activity);
    ksAlignedFree(m_threshold);
}

// The single kernel is needed for strips: a width of 10 leaves two columns over.
void KsDCTFilter4x4::forwardColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const
{
    runColumns(ksDct4Quad, ksDct4, src, srcStride, dst, dstStride, count);
}

void KsDCTFilter4x4::inverseColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const
{
    runColumns(ksIdct4Quad, ksIdct4, src, srcStride, dst, dstStride, count);
}

// Sample rows become columns at the transpose, so the second pass runs along the original rows and
// element u * 4 + v results.
void KsDCTFilter4x4::forwardBlock(const float* src, int srcStride, float* dst, int dstStride) const
{
    alignas(16) float a[4 * 4];
    alignas(16) float b[4 * 4];
    forwardColumns(src, srcStride, a, 4, 4);
    ksTransposeFloats(a, b, 4, 4);
    forwardColumns(b, 4, dst, dstStride, 4);
}

// Takes coefficients in that same order and returns samples with rows as rows.
void KsDCTFilter4x4::inverseBlock(const float* src, int srcStride, float* dst, int dstStride) const
{
    alignas(16) float a[4 * 4];
    alignas(16) float b[4 * 4];
    inverseColumns(src, srcStride, a, 4, 4);
    ksTransposeFloats(a, b, 4, 4);
    inverseColumns(b, 4, dst, dstStride, 4);
}
