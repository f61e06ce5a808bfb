#pragma once

// Block-DCT shrinkage: overlapping n x n blocks slide over a rectangle of
// one plane; each block's orthonormal 2-D DCT is shrunk against the noise
// variance read at the block's top-left sample, transformed back and added
// with one weight h per block into an accumulator, while h goes into a
// weight plane over the same footprint. The caller clears the accumulator
// to 0 and the weights to 1e-10 and divides afterwards.
//
// The vertical half of the transform is shared by all blocks of a strip of
// n rows: the strip is transformed down its columns once, transposed, and
// each block then needs only its horizontal half. Half-inverted blocks are
// summed in the transposed strip, which is inverted down its columns once.
//
// Coefficient (u, v) of a block, u the horizontal and v the vertical
// frequency, is element u n + v; element 0 is the DC term.
//
// Shrink modes: 0 spectral subtraction, 1 Wiener, 2 hard threshold (any
// other value acts as 0). Weight modes: 0 block activity of the noisy
// coefficients, 1 block activity of the shrunk ones, 2 count of the
// significant shrunk ones. Any rectangle width is handled. All planes of
// one call are single planes addressed in one frame (element y rowStride +
// x of each plane's data).

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

class KsDCTFilter
{
public:
    virtual ~KsDCTFilter();

    virtual void forwardColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const = 0;
    virtual void inverseColumns(const float* src, int srcStride, float* dst, int dstStride, int count) const = 0;
    virtual void forwardBlock(const float* src, int srcStride, float* dst, int dstStride) const = 0;
    virtual void inverseBlock(const float* src, int srcStride, float* dst, int dstStride) const = 0;
    virtual const float* activityWeights() const = 0;
    virtual const float* thresholdWeights() const = 0;

    void setStep(int step) { m_step = step < 1 ? 1 : step; }
    int step() const { return m_step; }
    void setShrinkMode(int mode) { m_shrinkMode = mode; }
    int shrinkMode() const { return m_shrinkMode; }
    // Throws KsEx for a mode outside 0 to 2.
    void setWeightMode(int mode);
    int weightMode() const { return m_weightMode; }
    void setThresholdScale(float scale) { m_thresholdScale = scale; }
    float thresholdScale() const { return m_thresholdScale; }
    void setWeightScale(float scale) { m_weightScale = scale; }
    float weightScale() const { return m_weightScale; }
    int blockSize() const { return m_n; }

    // Throws KsEx when the rectangle does not lie inside every plane, or
    // when the scratch cannot be had.
    void filter(const KsPlanarRef& source, const KsRect& rect, const KsPlanarRef& noise, KsPlanarRef& accumulator,
                KsPlanarRef& weights) const;
    // The shrinkage is decided on the pilot's coefficients and applied to
    // the source's; the block weight is always taken on the source's.
    void filterWithPilot(const KsPlanarRef& source, const KsPlanarRef& pilot, const KsRect& rect,
                         const KsPlanarRef& noise, KsPlanarRef& accumulator, KsPlanarRef& weights) const;

protected:
    explicit KsDCTFilter(int n);
    // Allocates both tables (n x n floats each) and fills them: 0 at DC,
    // 1 elsewhere. Throws KsEx when the memory cannot be had.
    void allocateTables(float*& activity, float*& threshold) const;
    // n-point column transforms of count adjacent columns: four at a time
    // with the quad kernel (when there is one), the rest one by one.
    using ColumnKernel = void (*)(const float*, int, float*, int);
    static void runColumns(ColumnKernel quad, ColumnKernel single, const float* src, int srcStride, float* dst,
                           int dstStride, int count);

private:
    void run(const KsPlanarRef& source, const KsPlanarRef* pilot, const KsRect& rect, const KsPlanarRef& noise,
             KsPlanarRef& accumulator, KsPlanarRef& weights) const;

    int m_n;
    int m_count;
    int m_step = 1;
    float m_thresholdScale = 1.0f;
    float m_weightScale = 1.0f;
    int m_weightMode = 2;
    int m_shrinkMode = 0;
};

// 0.01 + m sum w(i) |c(i)|^3 over count coefficients.
float ksBlockActivity(const float* coefficients, const float* activityWeights, float m, int count);
// 0.004 + the number of coefficients with |c(i)| > 1e-4.
float ksSignificantCount(const float* coefficients, int count);
// The shrink rules on count coefficients c with threshold weights w and
// block threshold t; the decision reads e = p(i)^2 + 1e-8 from the pilot p
// (which may be c itself).
void ksShrinkCoefficients(float* c, const float* p, const float* w, float t, int mode, int count);
