#pragma once

#include "core/KsRefPtr.h"

class KsPlanarData;

// Separable multi-level discrete wavelet transform computed by lifting,
// in place on rows of floats and on one-plane buffers. A transformed row
// of length n holds its n / 2 low-band values first, then the n / 2
// high-band values; an odd last sample (or row, in two dimensions) is
// left as it is. After one 2-D level the region holds low-low top left,
// horizontal detail top right, vertical detail bottom left and diagonal
// detail bottom right; the next level works on the low-low quadrant.
//
// The multi-level inverses retrace the sizes the forward drivers used
// (halving by integer division), so a round trip is exact up to float
// rounding for any size, odd ones included.
class KsLiftingWavelet
{
public:
    virtual ~KsLiftingWavelet() = default;

    // Each scratch array holds n / 2 floats plus one element before
    // index 0 and one after the last.
    virtual void forward1D(float* row, int n, float* s0, float* s1, float* s2, float* s3) = 0;
    virtual void inverse1D(float* row, int n, float* s0, float* s1, float* s2, float* s3) = 0;
    // The top-left w by h region of a one-plane buffer; regions lower
    // than 8 rows are left unchanged.
    virtual void forward2D(KsPlanarData* plane, int w, int h) = 0;
    virtual void inverse2D(KsPlanarData* plane, int w, int h) = 0;

    void forwardLevels1D(float* row, int n, int levels);
    void inverseLevels1D(float* row, int n, int levels);
    void forwardLevels(KsPlanarData* plane, int levels);
    void inverseLevels(KsPlanarData* plane, int levels);
    void forwardPlanes(const KsRefPtr<KsPlanarData>& data, int levels);
    void inversePlanes(const KsRefPtr<KsPlanarData>& data, int levels);
    void forwardPlanesOnce(const KsRefPtr<KsPlanarData>& data, int w, int h);
    void inversePlanesOnce(const KsRefPtr<KsPlanarData>& data, int w, int h);
};

// The Cohen-Daubechies-Feauveau 9/7 biorthogonal wavelet.
class KsCdf97Wavelet : public KsLiftingWavelet
{
public:
    static constexpr float Alpha = -1.5861343f;
    static constexpr float Beta = -0.052980117f;
    static constexpr float Gamma = 0.8829111f;
    static constexpr float Delta = 0.44350687f;
    static constexpr float InvK = 0.8128931f;
    static constexpr float K = 1.2301741f;

    void forward1D(float* row, int n, float* s0, float* s1, float* s2, float* s3) override;
    void inverse1D(float* row, int n, float* s0, float* s1, float* s2, float* s3) override;
    void forward2D(KsPlanarData* plane, int w, int h) override;
    void inverse2D(KsPlanarData* plane, int w, int h) override;
};

// Row kernels of the transform: any length, any alignment.
// out = (a + b) c + d
void ksLiftRow(float* out, const float* a, const float* b, float c, const float* d, int n);
// out = (a + b) c + d s
void ksLiftScaleRow(float* out, const float* a, const float* b, float c, const float* d, float s, int n);
// out = s in
void ksScaleRow(float* out, const float* in, float s, int n);
