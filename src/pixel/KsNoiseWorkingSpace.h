#pragma once

// The luminance/chroma working space of the noise filters and of the
// chroma clean-up of demosaicing: a fixed luminance/chroma matrix T chosen
// by type, composed with a colour matrix M (identity until set). Pixels are
// column vectors: a matrix A maps in to out_k = sum_j A[k][j] in_j.
//
// The forward matrix is F = M x T and the backward one B = T^-1 x M^-1, so
// F applies T first and then M. (Carrying camera-space noise strictly into
// the working space would take T x M; the noise thresholds are tuned on
// this form, so it stays.)
//
// Types, row 0 the luminance and rows 1 and 2 the chroma channels:
//   0  orthonormal opponent axes
//   1  luminance weights of the internal linear RGB (0.28804, 0.711874,
//      0.000086), chroma (R - Y) and (B - Y) scaled to +-0.5
//   2  equal weights, chroma as type 1
//   3  Rec. 709 weights, chroma as type 1
//   4  Y, (X - Y) / 2 and (Y - Z) / 2 of the working RGB's XYZ
//   5  G, (R - G) / 2 and (B - G) / 2
// A plain record for one call on the caller's stack.

#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

class KsNoiseWorkingSpace
{
public:
    static constexpr int kOpponent = 0;
    static constexpr int kInternalLuminance = 1;
    static constexpr int kEqualLuminance = 2;
    static constexpr int kRec709Luminance = 3;
    static constexpr int kXYZDifferences = 4;
    static constexpr int kGreenDifferences = 5;

    // Throws KsEx for a type outside 0 to 5.
    explicit KsNoiseWorkingSpace(int type);

    // Stores M, its inverse (invertMatrix: a singular M gives its
    // pseudo-inverse), F and B. Throws KsEx when the decomposition fails.
    void setMatrix(const KsMatrix& m);

    // Planes 0 to 2 of dst := F (or B) applied to planes 0 to 2 of src, pixel
    // by pixel; dst may be src. Throws KsEx unless both have at least three
    // planes of the same size.
    void toWorking(const KsPlanarRef& src, KsPlanarRef& dst) const;
    void fromWorking(const KsPlanarRef& src, KsPlanarRef& dst) const;

    int type() const { return m_type; }
    const KsMatrix& matrix() const { return m_matrix; }
    const KsMatrix& inverseMatrix() const { return m_inverse; }
    const KsMatrix& lumaChroma() const { return m_lumaChroma; }
    const KsMatrix& inverseLumaChroma() const { return m_inverseLumaChroma; }
    const KsMatrix& forward() const { return m_forward; }
    const KsMatrix& backward() const { return m_backward; }

    // The luminance/chroma matrix T of a type.
    static KsMatrix lumaChromaMatrix(int type);

private:
    int m_type;
    KsMatrix m_matrix;
    KsMatrix m_inverse;
    KsMatrix m_lumaChroma;
    KsMatrix m_inverseLumaChroma;
    KsMatrix m_forward;
    KsMatrix m_backward;
};
