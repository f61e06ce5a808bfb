#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsRawInfo.h"
#include "pixel/KsXYZTransform.h"

#include <cstdint>
#include <vector>

// The second Bayer demosaicing engine, over the same four half-size raw
// planes as KsRGGBEngine. It blends a row-interpolated and a
// column-interpolated candidate (KsBayer) in L*a*b* by their roughness
// along their own direction, finds maze artefacts (photosites where the
// two disagree in a way the local structure does not explain) and, from
// mode 2 on, re-decides the direction inside them by a coarse-to-fine
// refinement over four halvings. One engine serves one tile on one thread.
//
// Images are W x H = twice the raw planes' size; masks are single planes
// whose set samples hold 1 (set: at least 0.01 unless said otherwise).
class KsRGGBEngine2
{
public:
    using Plane = KsRefPtr<KsPlanarData>;

    // Mode 1, the default pattern, the colour matrix the 3 x 3 identity
    // divided by 256, clip levels 256, pixel aspect ratio 1.
    KsRGGBEngine2();

    // Throws KsEx for raw data that is no Bayer mosaic or does not have 4
    // planes; otherwise takes the pattern and each plane's site.
    void init(const KsRawInfo& info);
    // Camera colour to XYZ; the Lab conversion maps through it.
    void setMatrix(const KsMatrix& matrix);
    KsMatrix matrix() const { return m_matrix; }
    // 1 or lower: blend only; 2: refined inside mask A; 3 or higher:
    // refined inside mask B.
    void setMode(int32_t mode) { m_mode = mode; }
    int32_t mode() const { return m_mode; }
    void setClipLevels(float red, float green, float blue);
    // Stored only.
    void setColourEstimate(float c0, float c1, float c2);
    const float* colourEstimate() const { return m_colourEstimate; }
    // Stored limited to 0.25 .. 4 (NaN stores 4); nothing reads it.
    void setPixelAspectRatio(float ratio);
    float pixelAspectRatio() const { return m_pixelAspectRatio; }
    int32_t channelOfPlane(int plane) const { return m_channelOfPlane[plane]; }
    int32_t planeColumn(int plane) const { return m_planeSite[plane][0]; }
    int32_t planeRow(int plane) const { return m_planeSite[plane][1]; }

    // The half-size raw rectangle to read for a full-size tile rectangle,
    // 8 samples of margin on every side; inner receives the part that
    // covers the (aligned) wanted area, relative to the returned one.
    KsRect sourceRect(const KsRect& wanted, KsRect* inner) const;
    // Odd left / top coordinates one lower, odd right / bottom one higher.
    static KsRect alignRect(const KsRect& rect);

    // Four raw planes of w x h (0..256) to three colour planes of
    // 2w x 2h. KsEx for fewer than four planes; the planes share one size.
    Plane demosaic(const Plane& raw);

    // The steps of demosaic, callable on their own.
    // Chroma medians and the lightness limit of a three-plane Lab image.
    void postFilter(Plane& lab) const;
    // Smoothed and every second sample of every second row, per plane.
    static void halvePlanes(const Plane& src, Plane& dst);
    // Bicubic (shape -0.5) to the destination's size, per plane.
    static void resizePlanes(const Plane& src, Plane& dst);
    // Clears the mask where one direction's cost clearly dominates.
    static void relaxMask(Plane& mask, const Plane& ch, const Plane& cv);
    // Lab (50, 60, 40) wherever the mask exceeds 0.01.
    static void paintMask(const Plane& mask, Plane& lab);
    void detectGreenOrder(const Plane& m, Plane& mask) const;
    void keepSupported(const Plane& mask, Plane& dst) const;
    static void dilate3x3(const Plane& src, Plane& dst);
    static void copyMasked(const Plane& src, const Plane& mask, Plane& dst);
    void fillNonGreen(Plane& mask) const;
    static void setMaskAt(Plane& mask, const std::vector<KsPoint>& positions, float value);
    static bool isSetAt(const Plane& mask, int x, int y);

    // Roughness of a three-plane image along rows (or columns): the
    // weighted squared differences of three neighbours, 0 in the outer two
    // rows and columns.
    static Plane horizontalCost(const Plane& image);
    static Plane verticalCost(const Plane& image);
    // (1 - w) vi + w hi into out, w from the costs: hard picks the
    // smoother direction; soft weighs by the inverse costs, their cube
    // roots where the mask (may be null) is set. out may be hi or vi.
    static void blend(const Plane& hi, const Plane& vi, const Plane& ch, const Plane& cv, const Plane& mask,
                      bool hard, Plane& out);
    // The same mix with a given weight plane: every one of the first three
    // planes of out is (1 - w) vi + w hi.
    static void mixByWeight(const Plane& hi, const Plane& vi, const Plane& weight, Plane& out);
    // Maze masks: variant A (test A, chain pruning) or B (test B, tip
    // pruning and the small-region filter).
    Plane buildMask(const Plane& m, const Plane& hi, const Plane& vi, bool variantB) const;
    // Pruning of a detection mask into a new mask, then the isolation
    // step: the sites of the result that keep diagonal support.
    Plane cleanMask(const Plane& k, bool variantB) const;
    // Coarse-to-fine direction decision over levels halvings into out.
    void refine(int levels, const Plane& hi, const Plane& vi, const Plane& mask, bool hard, Plane& out) const;
    // Half the smoothed chroma distance to the guide, added into cost.
    static void addGuideTerm(const Plane& image, const Plane& guide, Plane& cost);
    // Each eight-connected region of the mask takes one blend of hi and vi
    // by its cost along rows and columns against the guide.
    static void decideRegions(const Plane& mask, const Plane& hi, const Plane& vi, const Plane& guide, Plane& d);
    void smoothGreenSites(Plane& lab, const Plane& mask) const;
    // Column parity of the non-green sites of the even rows.
    int nonGreenColumn() const;

private:
    // refine with the finest level's costs given (they take the guide term).
    void refineWithCosts(int levels, const Plane& hi, const Plane& vi, Plane& ch, Plane& cv, const Plane& mask,
                         bool hard, Plane& out) const;
    void prune(const Plane& k, Plane& p, bool variantB) const;

    int32_t m_mode = 1;
    KsRawInfo m_cfaPattern;
    KsMatrix m_matrix;
    int32_t m_channelOfPlane[4] = {0, 1, 1, 2};
    float m_pixelAspectRatio = 1.0f;
    KsXYZTransform m_transform;
    int32_t m_planeSite[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    float m_clipLevels[3] = {256.0f, 256.0f, 256.0f};
    float m_colourEstimate[3] = {1.8f, 1.0f, 1.8f};
};
