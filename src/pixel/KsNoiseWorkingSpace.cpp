/*
 * Builds a pair of 3x3 matrices, forward and backward, and applies them to the first three planes
 * of a buffer. The constructor fixes the luminance/chroma part by type, setMatrix folds a colour
 * matrix into both directions, and toWorking and fromWorking then only read the composed results.
 * Call setMatrix before converting, and not between toWorking and its matching fromWorking, or the
 * way back no longer undoes the way there.
 */
#include "pixel/KsNoiseWorkingSpace.h"

#include "core/KsEx.h"
#include "numerics/KsMatrixInverse.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsPlaneArithmetic.h"

namespace {

// Luminance weights in row 0; chroma rows (R - Y) and (B - Y) scaled to
// reach +-0.5.
KsMatrix weightedLumaChroma(float wr, float wg, float wb)
{
    // With weights that sum to 1 both chroma rows sum to 0, so greys have no chroma. For the Rec.
    // 709 weights row 1 is 0.5, -0.454, -0.046: pure red 1 gives +0.5 and cyan gives -0.5.
    const float values[9] = {wr,
                             wg,
                             wb,
                             0.5f,
                             -0.5f * wg / (1.0f - wr),
                             -0.5f * wb / (1.0f - wr),
                             -0.5f * wr / (1.0f - wb),
                             -0.5f * wg / (1.0f - wb),
                             0.5f};
    return KsMatrix(values, 3, 3);
}

void checkPixels(const KsPlanarData& src, const KsPlanarData& dst)
{
    if (src.planes < 3 || dst.planes < 3 || src.width != dst.width || src.height != dst.height)
        throw KsEx(QString("KsNoiseWorkingSpace: Buffers of %1 x %2 x %3 and %4 x %5 x %6 do not hold the same pixels")
                       .arg(src.planes)
                       .arg(src.width)
                       .arg(src.height)
                       .arg(dst.planes)
                       .arg(dst.width)
                       .arg(dst.height));
}

} // namespace

KsMatrix KsNoiseWorkingSpace::lumaChromaMatrix(int type)
{
    switch (type) {
    case kOpponent: {
        // The rows have unit length, so a grey g has luminance of about 1.732 g here, not g as in
        // the weighted types.
        const float v[9] = {0.57735f, 0.57735f, 0.57735f, 0.707106f, 0.0f, -0.707106f, 0.408248f, -0.81649f, 0.408248f};
        return KsMatrix(v, 3, 3);
    }
    case kInternalLuminance:
        return weightedLumaChroma(0.28804f, 0.711874f, 0.000086f);
    case kEqualLuminance:
        return weightedLumaChroma(0.333333f, 0.333333f, 0.333333f);
    case kRec709Luminance:
        return weightedLumaChroma(0.2126f, 0.7152f, 0.0722f);
    case kXYZDifferences: {
        const float v[9] = {0.0f, 1.0f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, -0.5f};
        // The right factor acts first: RGB becomes XYZ, then the differences are taken.
        return KsMatrix(v, 3, 3) * ksWorkingToXYZMatrix();
    }
    case kGreenDifferences: {
        const float v[9] = {0.0f, 1.0f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, -0.5f, 0.5f};
        return KsMatrix(v, 3, 3);
    }
    default:
        throw KsEx(QString("KsNoiseWorkingSpace: Unknown working space type %1").arg(type));
    }
}

// The initialisers run in the declaration order of the members, and the last three read earlier
// ones, so that order must stay.
KsNoiseWorkingSpace::KsNoiseWorkingSpace(int type)
    : m_type(type),
      m_matrix(KsMatrix::identity(3, 3)),
      m_inverse(KsMatrix::identity(3, 3)),
      m_lumaChroma(lumaChromaMatrix(type)),
      m_inverseLumaChroma(invertMatrix(m_lumaChroma)),
      m_forward(m_lumaChroma),
      m_backward(m_inverseLumaChroma)
{
}

void KsNoiseWorkingSpace::setMatrix(const KsMatrix& m)
{
    // Inverted into a local first: if this throws, the object keeps its former matrices.
    KsMatrix inverse = invertMatrix(m);
    m_matrix = m;
    m_inverse = inverse;
    m_forward = m_matrix * m_lumaChroma;
    m_backward = m_inverseLumaChroma * m_inverse;
}

void KsNoiseWorkingSpace::toWorking(const KsPlanarRef& src, KsPlanarRef& dst) const
{
    checkPixels(*src, *dst);
    ksTransform3x3(src, dst, m_forward);
}

void KsNoiseWorkingSpace::fromWorking(const KsPlanarRef& src, KsPlanarRef& dst) const
{
    checkPixels(*src, *dst);
    ksTransform3x3(src, dst, m_backward);
}
