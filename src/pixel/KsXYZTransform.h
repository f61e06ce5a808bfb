#pragma once

#include "core/KsAlignedArray.h"
#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsPixelXYZ.h"
#include "pixel/KsPlanarData.h"

class KsLUT;

// Row functions of the Lab conversion (n samples; a count of zero or less
// does nothing). f(t) = cbrt(t) above 0.008856452, else 7.7870374 t +
// 0.13793103, with the fast cube root.
void ksLabCurve(const float* src, float* dst, int n);
// v^3 from 0.2068998 up, else (v - 0.13793103) x 0.12841855.
void ksLabCurveInverse(const float* src, float* dst, int n);
// L = 116 fy - 16, a = 500 (fx - fy), b = 200 (fy - fz).
void ksLabFromCurves(const float* fx, const float* fy, const float* fz, float* L, float* a, float* b, int n);
// fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200 (each as a
// multiplication by the reciprocal).
void ksCurvesFromLab(const float* L, const float* a, const float* b, float* fx, float* fy, float* fz, int n);
// Variance of f(t) for a value of variance v: slope(max(t, 1e-6))^2 x
// max(v, 1e-6).
void ksLabCurveNoise(const float* t, const float* variance, float* dst, int n);
// Variance of a channel from its noise curve (standard deviation against
// 16 sqrt(signal)); the signal is raised to twice the noise first.
void ksChannelVariance(const float* signal, const KsLUT& curve, float* dst, int n);
// dst = min(src, limit).
void ksClampRowAbove(const float* src, float limit, float* dst, int n);
// Plane 0 of the source through the inverse curve into plane 0 of the
// destination (of the same size).
void ksLabCurveInversePlane(const KsRefPtr<KsPlanarData>& src, KsRefPtr<KsPlanarData>& dst);
// Standard deviation of f(Y) from a plane of Y and a plane of its standard
// deviation.
void ksLabCurveNoisePlane(const KsRefPtr<KsPlanarData>& y, const KsRefPtr<KsPlanarData>& sigma,
                          KsRefPtr<KsPlanarData>& dst);
// The whole groups of eight of KsXYZTransform::toLabRow (inputs clamped to
// limit, m the 3 x 3 forward matrix) and fromLabRow (m the inverse), each
// sample in one pass with the values of the row functions above; return
// the samples done. Call only when the processor reports AVX2.
int ksToLabRowAvx2(const float* c0, const float* c1, const float* c2, float limit, const float* m, float* L,
                   float* a, float* b, int n);
// The whole groups of eight of KsXYZTransform::toLabRowSqrt16Pairs: n
// even and n odd samples per channel, 2 x the count done written to L, a
// and b.
int ksToLabSqrt16PairsAvx2(const float* const even[3], const float* const odd[3], float limit, const float* m,
                           float* L, float* a, float* b, int n);
int ksFromLabRowAvx2(const float* L, const float* a, const float* b, const float* m, float* c0, float* c1, float* c2,
                     int n);

// Converts rows and planes of three channels to CIE L*a*b* relative to a
// white and back, and carries per-channel sensor noise into standard
// deviations of L, a and b. One thread uses an instance at a time (its
// scratch rows serve all its operations); a copy starts without scratch.
class KsXYZTransform
{
public:
    KsXYZTransform();
    // matrix: the caller's channels to the internal working RGB.
    explicit KsXYZTransform(const KsMatrix& matrix);
    KsXYZTransform(const KsXYZTransform& other);
    KsXYZTransform& operator=(const KsXYZTransform& other);
    ~KsXYZTransform() = default;

    void setMatrix(const KsMatrix& matrix);
    KsPixelXYZ whitePoint() const { return m_white; }
    // With adapt, colours are adapted from D50 to the white (Bradford).
    void setWhitePoint(const KsPixelXYZ& white, bool adapt);
    float limit() const { return m_limit; }
    void setLimit(float limit) { m_limit = limit; }
    // Noise standard deviation per channel against 16 sqrt(signal); the
    // tables are the caller's and must outlive their use here.
    void setNoiseCurves(const KsLUT* c0, const KsLUT* c1, const KsLUT* c2);
    void reserveRows(int n);

    const KsMatrix& forwardMatrix() const { return m_forward; }
    const KsMatrix& inverseMatrix() const { return m_inverse; }

    // Input samples above the limit count as the limit. Inputs and outputs
    // may be the same rows.
    void toLabRow(const float* c0, const float* c1, const float* c2, float* L, float* a, float* b, int n);
    // toLabRow of the row of 2n samples whose even columns come from
    // even[c] and odd columns from odd[c] (channel c), each sample first
    // decoded from the 16 sqrt(v) scale as ksSqrtDecodeFloats does: the bits
    // of decoding, interleaving and converting the rows one after another,
    // without the rows in between. Outputs differ from the inputs.
    void toLabRowSqrt16Pairs(const float* const even[3], const float* const odd[3], float* L, float* a, float* b,
                             int n);
    // Nothing is clamped on the way back.
    void fromLabRow(const float* L, const float* a, const float* b, float* c0, float* c1, float* c2, int n);
    void toLab(const KsRefPtr<KsPlanarData>& src, KsRefPtr<KsPlanarData>& dst);
    void fromLab(const KsRefPtr<KsPlanarData>& src, KsRefPtr<KsPlanarData>& dst);
    // a and b multiplied by the factor.
    void scaleChromaRow(const float* c0, const float* c1, const float* c2, float factor, float* o0, float* o1,
                        float* o2, int n);
    // Standard deviations of L, a and b for the signal; the noise curves
    // must be set (else KsEx).
    void labNoiseRow(const float* s0, const float* s1, const float* s2, float* sL, float* sa, float* sb, int n);
    void labNoise(const KsRefPtr<KsPlanarData>& signal, KsRefPtr<KsPlanarData>& dst);
    void lightnessNoiseRow(const float* s0, const float* s1, const float* s2, float* sL, int n);
    void lightnessNoise(const KsRefPtr<KsPlanarData>& signal, KsRefPtr<KsPlanarData>& dst);

private:
    void recompute();
    float* scratchRow(int i) { return m_scratch.data() + size_t(i) * m_rowLength; }
    void channelVariances(const float* s0, const float* s1, const float* s2, int count, int n);
    void requireNoiseCurves() const;

    KsMatrix m_input;
    KsMatrix m_forward;
    KsMatrix m_inverse;
    KsMatrix m_squared;
    KsPixelXYZ m_white;
    bool m_adapt = false;
    float m_limit = 1e38f;
    KsAlignedArray<float> m_scratch;
    int m_reserved = 0;
    int m_rowLength = 0;
    const KsLUT* m_noise[3] = {nullptr, nullptr, nullptr};
};
