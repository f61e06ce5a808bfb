#pragma once

// Smooths the two chroma planes of an image in one pass, guided by the
// luminance and two noise-variance maps. Each pixel weighs 13 neighbours
// (a 3 x 3 grid of spacing s2 and four cross samples at s1) by how likely
// their chroma difference is noise, given the local variances and the
// correlation r of the two chroma noises, and by how alike their guide
// samples are; it then fits a local plane to each chroma plane by K
// damped least-squares steps and keeps the fitted centre value.
//
// Rows and columns beyond the image repeat the edge ones. Four pixels are
// filtered at once with vector operations; the remaining columns of a row
// one by one. Each source row is copied into a padded ring row once per
// pass, not once for every output row that reads it; a pass over a region
// whose reads all lie inside the rows reads the source rows in place, and
// a wide one whose reads leave them only near their ends reads them in
// place between the ends and copies only the ends' columns.

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>

using KsPlanarRef = KsRefPtr<KsPlanarData>;
class KsScratchRows;

// What the vector body reads: the five rows of each of the three planes
// around the current row, and the filter's settings.
struct KsChromaSetup
{
    const float* const* rings[3];
    // The guide rows' samples g as 1 / max(g, 1e-16), row for row; not
    // read over a zero guide.
    const float* const* inverseGuide;
    int inner;
    int outer;
    int iterations;
    float noiseScale1;
    float noiseScale2;
    float correlation;
    float luminanceScale;
    float crossWeight;
    // The guide plane is zero everywhere: every guide weight is 1 and the
    // plane is not read.
    bool zeroGuide;
};

// Eight pixels at a time from x0 to the last whole group before x1 (the
// AVX2 unit); returns the first column left over.
int ksChromaFilterSpanAvx2(const KsChromaSetup& setup, int x0, int x1, const float* na, const float* nb,
                           float* out1, float* out2);
// ksFlooredReciprocals eight floats at a time up to the last whole group;
// returns the first index left over.
int ksFlooredReciprocalsAvx2(const float* src, float* dst, int count);

class KsChromaFilter
{
public:
    KsChromaFilter();
    ~KsChromaFilter();
    KsChromaFilter(const KsChromaFilter&) = delete;
    KsChromaFilter& operator=(const KsChromaFilter&) = delete;

    // Spacings below 1 are taken as 1.
    void setSpacing(int inner, int outer);
    void setNoiseScales(float scale1, float scale2);
    void setLuminanceScale(float scale);
    void setCorrelation(float r);
    void setIterations(int k);
    void setCrossWeight(float weight);
    // Tells the filter that the source's guide plane holds only zeros, so
    // that it skips the guide weights, which are then all 1. The results
    // are those of reading the zero plane.
    void setZeroGuide(bool zero) { m_zeroGuide = zero; }
    // A plane of the source's size holding ksFlooredReciprocals of its
    // guide plane, which the passes then read instead of computing their
    // own; passes over one guide share it. Null (the default): each pass
    // computes them.
    void setInverseGuide(const KsPlanarRef& plane) { m_inverseGuidePlane = plane; }
    float correlation() const { return m_correlation; }

    // source: plane 0 the guide, planes 1 and 2 the chroma planes; noise1
    // and noise2 the variances of the two chroma planes; every pixel of
    // out1 and out2 is written. Throws KsEx when a plane has another size
    // than the source, when the source has fewer than three planes, or
    // when an output shares memory with the source.
    void filterPass(const KsPlanarRef& source, const KsPlanarRef& noise1, const KsPlanarRef& noise2,
                    KsPlanarRef& out1, KsPlanarRef& out2);
    // The same for the pixels inside region alone (cut to the planes); the
    // other pixels of out1 and out2 are not written. Each pixel inside
    // comes out as the whole pass computes it.
    void filterPass(const KsPlanarRef& source, const KsPlanarRef& noise1, const KsPlanarRef& noise2,
                    KsPlanarRef& out1, KsPlanarRef& out2, const KsRect& region);
    // The same with every pixel through the one-pixel form.
    void filterPassScalar(const KsPlanarRef& source, const KsPlanarRef& noise1, const KsPlanarRef& noise2,
                          KsPlanarRef& out1, KsPlanarRef& out2);

private:
    void pass(const KsPlanarRef& source, const KsPlanarRef& noise1, const KsPlanarRef& noise2, KsPlanarRef& out1,
              KsPlanarRef& out2, bool vector, const KsRect& region);
    void pointRings(const KsPlanarData& src, const KsPlanarData* inverse, const KsScratchRows& rows, int span, int y,
                    bool direct);
    void loadEdges(const KsPlanarData& src, const KsPlanarData* inverse, KsScratchRows& rows, int span, int r,
                   int pad, int edgeLeft, int edgeRight) const;
    void filterPixel(int x, float a, float b, float& out1, float& out2) const;
    KsChromaSetup setup() const;
    void filterRow(bool vector, int w, int x0, int x1, const float* a, const float* b, float* out1,
                   float* out2) const;

    int m_inner = 1;
    int m_outer = 2;
    float m_luminanceScale = 0.1f;
    float m_noiseScale1 = 1.0f;
    float m_noiseScale2 = 1.0f;
    float m_correlation = 0.0f;
    int m_iterations = 2;
    float m_crossWeight = 0.5f;
    bool m_zeroGuide = false;
    // Rows at vertical offsets -s2, -s1, 0, +s1, +s2 of the guide and the
    // two chroma planes; they point into a pass's scratch rows.
    const float** m_rings[3] = {nullptr, nullptr, nullptr};
    const float** m_inverseGuide = nullptr;
    KsPlanarRef m_inverseGuidePlane;
};

// Small routines beside the filter.
// Row y of a plane, clamped into the plane.
const float* ksChromaRow(const KsPlanarRef& plane, int index, int y);
// Copies width floats to dst and repeats the end samples pad times outward
// (dst has pad spare floats on both sides).
void ksCopyPaddedRow(const float* src, float* dst, int pad, int width);
// dst[i] = 1 / max(src[i], 1e-16) for count floats (a NaN gives 1e16).
void ksFlooredReciprocals(const float* src, float* dst, int count);
// 1 / (1 + (a b)^2)^2 and 1 / (1 + (a b)^4)^2.
float ksChromaWeight2(float a, float b);
float ksChromaWeight4(float a, float b);
// b - a in degrees, 360 added when negative.
float ksHueDifference(float a, float b);
void ksSetThreeFloats(float* p, float a, float b, float c);
void ksClearThreeWords(uint32_t* p);
// Four-float pixels equal in every component (a NaN makes them unequal).
bool ksPixelsEqual(const float* a, const float* b);
bool ksPixelsDiffer(const float* a, const float* b);
