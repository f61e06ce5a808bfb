#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsPointF.h"
#include "numerics/KsRect.h"
#include "pixel/KsCFAPattern.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsRawInfo.h"

#include <cstdint>
#include <vector>

// The first Bayer demosaicing engine. It works on a raw mosaic held as
// four half-size planes (R, G1, G2, B, see KsRawPlanes.h) with the
// colour-filter-array pattern of the raw data. The colour channel of a
// photosite is channelOfPlane(plane at the photosite).
//
// Every missing colour of every photosite is interpolated on its own in
// the half-size domain, once along rows and once along columns, on the
// square-root scale 16 sqrt(v): twenty working planes, 0 to 3 the raw
// samples and 4 to 19 the interpolated ones (see planeColumn). The two
// full-size candidates are blended by their roughness in a Lab-like space;
// from mode 2 on, artefact regions are re-decided by region costs and by a
// patch-similarity vote. One engine serves one demosaic on one thread.
class KsRGGBEngine
{
public:
    using Plane = KsRefPtr<KsPlanarData>;

    // Working planes of the interpolation.
    enum WorkPlane {
        kGreenAtRedRows = 4, kGreenAtRedColumns, kGreenAtBlueRows, kGreenAtBlueColumns,
        kRedAtG1Rows, kRedAtG1Columns, kRedAtG2Rows, kRedAtG2Columns, kRedAtBlueRows, kRedAtBlueColumns,
        kBlueAtG1Rows, kBlueAtG1Columns, kBlueAtG2Rows, kBlueAtG2Columns, kBlueAtRedRows, kBlueAtRedColumns,
        kWorkPlanes
    };

    // Direction 0, quality 1, the default pattern, the colour matrix the
    // 3 x 3 identity divided by 256, plane channels R red, G1 and G2
    // green, B blue, and square pixels.
    KsRGGBEngine();
    ~KsRGGBEngine();

    // Throws KsEx for raw data that is no Bayer mosaic or does not have 4
    // planes; otherwise takes the pattern, the plane channels and the site
    // of every working plane.
    void init(const KsRawInfo& info);

    // How the engine blends its two interpolation directions: 0 chooses
    // per pixel, 1 and 2 fix the blend weight at 1 and 0, any other value
    // at 0.5.
    int32_t direction() const { return m_direction; }
    void setDirection(int32_t direction) { m_direction = direction; }
    // 0: soft blend only; 1 (and 3 or more): soft blend and final filter;
    // 2: hard choice, artefact repair and final filter.
    int32_t quality() const { return m_quality; }
    void setQuality(int32_t quality) { m_quality = quality; }

    KsMatrix colorMatrix() const { return m_colorMatrix; }
    // Copies the matrix; nothing else of the engine changes.
    void setColorMatrix(const KsMatrix& matrix) { m_colorMatrix = matrix; }

    float pixelAspectRatio() const { return m_pixelAspectRatio; }
    // Stores the ratio limited to 0.25 .. 4; NaN stores 4.
    void setPixelAspectRatio(float ratio);

    // The colour channel of a raw plane (plane indices 0 to 3).
    int32_t channelOfPlane(int32_t plane) const { return m_channelOfPlane[plane]; }
    // R -> red, G1 -> green, G2 -> green, B -> blue.
    void initPlaneChannels();
    // Column and row parity of the photosites of a working plane (0 .. 19).
    int32_t planeColumn(int32_t plane) const { return m_planeColumn[plane]; }
    int32_t planeRow(int32_t plane) const { return m_planeRow[plane]; }

    // The half-size raw rectangle to read for a full-size tile rectangle
    // (aligned to even coordinates), with a margin of 4 samples below
    // quality 2 and 12 from 2 on; inner receives the part that covers the
    // aligned wanted area, relative to the returned one.
    KsRect sourceRect(const KsRect& wanted, KsRect* inner) const;
    int32_t margin() const { return m_quality < 2 ? 4 : 12; }

    // Four raw planes of w x h (0..256) to three colour planes of 2w x 2h.
    // KsEx for fewer than four or empty planes.
    Plane demosaic(const Plane& raw) const;
    // The final filter of demosaic on its own: intensity limited to its
    // neighbours' range (0.9 .. 1.25), 3 x 3 medians of both chroma planes.
    void postFilter(Plane& image) const;

    // KsEx "KsRGGBEngine: CFA values differ" where a and b differ (or
    // either is not a number) in the channel the photosite at origin +
    // position samples; KsEx for images of unequal size or fewer than
    // three planes.
    void checkCfaValues(const Plane& a, const Plane& b, int x0, int y0) const;
    // The raw-sampled channel of every position of source into destination.
    void restoreCfaValues(const Plane& source, Plane& destination, int x0, int y0) const;

    // The steps of demosaic, callable on their own.
    // The twenty half-size working planes of clamped, encoded raw planes.
    Plane interpolatePlanes(const Plane& raw) const;
    // The full-size linear candidate of the row (or column) interpolation.
    Plane assemble(const Plane& work, bool rows) const;
    // Roughness of a three-plane Lab image along rows (or columns),
    // smoothed with 0.275, 0.45, 0.275 both ways.
    static Plane rowCost(const Plane& lab);
    static Plane columnCost(const Plane& lab);

    // Further routines of the engine.
    // Even samples from one half-size row, odd from the other.
    static void interleaveRows(const float* even, const float* odd, float* out, int width);
    // Four-direction estimate of a colour channel of a full-size image at
    // the sites of the rows of one parity that do not sample it: of the
    // row, column and two diagonal pairs it takes the one with the smallest
    // sum of absolute differences to the site in the site's colour k, and
    // writes (pair + centre k) / 2 - (pair's k) / 4.
    void interpolateFourDirections(Plane& image, int channel, int rowParity) const;
    static float squaredDifference(float a, float b) { return (a - b) * (a - b); }
    static float squaredDistance(float x0, float y0, float x1, float y1);
    static float squaredDistance(float x0, float y0, float z0, float x1, float y1, float z1);
    static bool anyWithin(const std::vector<KsPointF>& points, const KsPointF& p, float squaredRadius);
    // t / (s^3 + t) with s scaled by 1 / 256 and t = 0.075^2.
    static float voteWeight(float s);
    // Every masked site takes the row or column result, whichever lies
    // nearer to the vote-weighted mean colour of the result in its 23 x 23
    // window; the choice (1 rows, 0 columns) goes into choice.
    static void voteColours(const Plane& hi, const Plane& vi, const Plane& mask, Plane& result, Plane& choice);
    // Red (192, 0, 0) at every masked site.
    static void markMask(const Plane& mask, Plane& result);
    // The 3 x 3 neighbourhoods of three planes around (x, y), clamped at
    // the borders, into 27 values plane by plane.
    static void gatherNeighbourhood(const Plane& image, int x, int y, float* out);
    // Distinct a*b* values among the nine neighbours (pairs closer than 7
    // squared counted once) times the smaller of the horizontal and
    // vertical absolute second-difference sums of the three planes.
    static Plane textureMap(const Plane& lab);
    // Per pixel, how many of the row and column differences of the 3 x 3
    // neighbourhood of a exceed the smallest of b's, into votesA, and the
    // other way round into votesB.
    static void directionVote(const Plane& a, const Plane& b, Plane& votesA, Plane& votesB);
    static bool isClass(const Plane& plane, int x, int y, float value);
    static bool isZero(const Plane& plane, int x, int y);
    // Sites with (x + y) & 1 == parity take the mean of their four
    // neighbours, in place.
    static void latticeMean(Plane& plane, int parity);
    static void copyAt(const Plane& src, const std::vector<KsPoint>& positions, Plane& dst);
    static void setAt(Plane& plane, const std::vector<KsPoint>& positions, float value);

private:
    // The CFA plane (0 .. 3) at a full-size photosite.
    int planeAtSite(int x, int y) const { return m_siteTable[y & 1][x & 1]; }
    void repair(const Plane& raw, const Plane& hi, const Plane& vi, const Plane& labH, const Plane& labV,
                Plane& weight, Plane& result) const;

    int32_t m_direction = 0;
    int32_t m_quality = 1;
    KsCFAPattern m_pattern;
    KsMatrix m_colorMatrix;
    int32_t m_channelOfPlane[4];
    int32_t m_planeColumn[kWorkPlanes];
    int32_t m_planeRow[kWorkPlanes];
    float m_pixelAspectRatio = 1.0f;
    int m_siteTable[2][2] = {{0, 1}, {2, 3}};
};
