#pragma once

// Smart lighting: the local tone mapping of the tone stage. For every pixel
// it estimates the illumination of the surroundings as a smooth,
// edge-preserving surface of log brightness (a pyramid of plane-fit
// filters and edge-aware upsampling), compresses that illumination by the
// strength (shadows lifted, highlights held back) and keeps the local
// detail on top of it, boosted or softened by the detail gain. globalCurve
// maps single levels with the same compression, so the stage can carry
// its white and black levels through it.
//
// A plain record for one tile: the stage fills it, asks tileMargin for the
// margin its source tile needs and calls render. Brightness inside is the
// natural logarithm of linear levels on the pipeline scale (256 = white).
// Several records may render on several threads at once; they share only
// the read-only source tile.

#include "core/KsRefPtr.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"

#include <atomic>
#include <cstdint>

class KsSmartLighting
{
public:
    using Plane = KsRefPtr<KsPlanarData>;

    // Level and detail 0, log range -10 to 10, shoulder 0, knee 9, mean 7,
    // toe 0; strength and detail gain are set by their setters.
    void init();
    // Stores the level (0 to 100) and the strength level / 100 x 0.65.
    void setLevel(int level);
    // Stores the setting (-50 to 50) and the detail gain: 0.5 to 1 for
    // negative settings, 1 to 3.5 for positive ones.
    void setDetail(int detail);
    void setLogRange(float logBlack, float logWhite);
    void setLogKnee(float logKnee) { m_logKnee = logKnee; }
    void setLogMean(float logMean) { m_logMean = logMean; }
    void setShoulder(float shoulder) { m_shoulder = shoulder; }
    void setToe(float toe) { m_toe = toe; }
    // A flag that ends render early once it is set (between its passes
    // and every 16 rows): a tile whose result is no longer wanted stops
    // taking a thread from newer work. Null (the default) for none.
    void setAbortFlag(const std::atomic<bool>* flag) { m_abort = flag; }

    int level() const { return m_level; }
    int detail() const { return m_detail; }
    float shoulder() const { return m_shoulder; }
    float toe() const { return m_toe; }
    float strength() const { return m_strength; }
    float detailGain() const { return m_detailGain; }

    // The margin by which a tile of an image of this size (at the pyramid
    // level computed) is enlarged on every side: 64, 32, 16 or 8.
    static int tileMargin(int width, int height);

    // Writes the four planes (R, G, B, alpha) of dst, rect's size, from
    // the region rect of src, which carries the margin around it (rect's
    // left offset is the margin). The level index is not used. Throws KsEx
    // for a missing buffer, fewer than four planes, a rectangle outside the
    // source or a destination of another size. A sample that is not finite
    // counts as black in the illumination, so it touches only its own pixel.
    // When the abort flag is set, dst is left unfinished.
    void render(const Plane& src, const KsRect& rect, int levelIndex, Plane& dst);

    // The mapping of one linear level.
    float globalCurve(float x) const;

    // Edge-preserving illumination Q of the log-brightness plane P at a
    // radius of a pixels, by recursion on halved planes while depth < 3 or
    // a > 8; Q has P's size.
    void estimateIllumination(const Plane& p, int a, int depth, Plane& q) const;

    // The compression of a log value v at strength sigma.
    float logMapping(float v, float sigma) const;
    // The knee of the highlight compression (100: none).
    float knee() const;
    // The stronger strength of the shadow pass.
    float shadowStrength() const;

    // Facilities the tone stage does not call: a level suggested by a log
    // range (0 when disabled), a detail setting of 15 or 0, the weight of a
    // level (1 up to 50, falling above), and luminance weights (normalised
    // to sum 1) beside the working space's defaults. The maximum of three
    // rows is ksMaxOfPlanes (pixel/KsPixelSpans.h).
    static int suggestedLevel(float logLow, float logHigh, bool enabled);
    static int suggestedDetail(bool enabled) { return enabled ? 15 : 0; }
    static float levelWeight(float x);
    void setLuminanceWeights(float r, float g, float b);
    const float* luminanceWeights() const { return m_luminance; }

private:
    bool aborted() const { return m_abort && m_abort->load(std::memory_order_acquire); }
    void checkRender(const Plane& src, const KsRect& rect, const Plane& dst) const;
    void deriveTileValues();
    // The base/detail split of a pixel with log value lambda, illumination
    // i and smoothed gradient e, for strength sigma and detail gain beta.
    float split(float lambda, float i, float e, float sigma, float beta) const;
    void renderRow(const Plane& src, const Plane& lum, const Plane& logLum, const Plane& illum,
                   const Plane& grad, const KsRect& rect, int y, Plane& dst) const;

    int32_t m_level = 0;
    int32_t m_detail = 0;
    float m_strength = 0;
    float m_detailGain = 1;
    float m_logBlack = -10;
    float m_logWhite = 10;
    float m_shoulder = 0;
    float m_logKnee = 9;
    float m_logMean = 7;
    float m_toe = 0;
    float m_black1 = 0;
    float m_black2 = 0;
    float m_blendScale = 1;
    float m_meanWeight = 0;
    float m_luminance[3] = {0.28804f, 0.711874f, 0.000086f};
    const std::atomic<bool>* m_abort = nullptr;
};
