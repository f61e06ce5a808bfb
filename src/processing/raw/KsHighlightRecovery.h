#pragma once

#include "core/KsRandom.h"
#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsPixel.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsRawInfo.h"
#include "processing/raw/KsClipMask.h"
#include "processing/raw/KsLogRatioTable.h"

class KsStatus;

using KsChunkyRef = KsRefPtr<KsChunkyData>;

// The state of one highlight-recovery run: clip levels on the 0 to 256
// working scale (a channel strictly above its level counts as clipped),
// white-balance gains, the colour matrix used to measure hue and chroma,
// the low-resolution reference of the tile pass, the region statistics
// and the generator of their sample draws, and the settings of the
// finishing pass (strength, overlay).
//
// The recovery works on L-values L(x) = ln(max(x, 1e-6) + 0.5), returned
// by E(y) = max(exp(y) - 0.5, 0). Set the white levels (or clip levels)
// before the gains: setGains derives the gained and logarithmic levels
// from the clip levels it finds.
//
// One object per run and thread; the passes touch only the buffers given.
class KsHighlightRecovery
{
public:
    KsHighlightRecovery();
    KsHighlightRecovery(const KsHighlightRecovery&) = delete;
    KsHighlightRecovery& operator=(const KsHighlightRecovery&) = delete;
    ~KsHighlightRecovery();

    // The fraction of the sensor white level from which on a channel
    // counts as clipped.
    static float clipFactor() { return 0.93f; }

    void setGains(const KsPixel& gains);
    // Clip levels = clipFactor() x the white levels, then setGains with the
    // current gains.
    void setWhiteLevels(float red, float green, float blue);
    void setMatrices(const KsMatrix& colour, const KsMatrix& second);
    void setReference(const KsChunkyRef& image, int scale);
    void setStrength(int percent) { m_strength = percent; }
    void setShowRecovered(bool on) { m_showRecovered = on; }

    // The finishing pass over a tile the tile pass marked: recovered pixels
    // desaturated by the strength, or painted (200, 0, 0) with the overlay.
    // True when the tile holds a marked pixel.
    bool finishRecovery(KsChunkyRef& tile) const;

    // --- the image-wide passes, in the order of a run -------------------
    // The raw rendering (per row its red, green and blue runs of W floats)
    // into interleaved pixels, red and blue moved onto the green positions.
    void recentreRedBlue(KsChunkyData& image, const KsRawInfo& info) const;
    // The same one pixel at a time, which the four-wide form equals bit for
    // bit (for its tests).
    void recentreRedBlueScalar(KsChunkyData& image, const KsRawInfo& info) const;
    // Clip bits and counts of every pixel (red and blue alone count as all
    // three); returns the rectangle around the clipped pixels. Starts the
    // run's sample draws afresh.
    KsClipRect buildRecoveryMask(const KsChunkyData& image, KsClipMask& mask);
    // Hue and chroma bytes of every pixel from its gained colour.
    void measureHueChroma(const KsChunkyData& image, KsClipMask& mask) const;
    // The same over the pixels of a rectangle (inclusive, within the
    // image) only.
    void measureHueChroma(const KsChunkyData& image, KsClipMask& mask, const KsClipRect& rect) const;
    // The same over the pixels of the rectangle within three pixels (in
    // rows and columns) of a marked one, and perhaps others beside them:
    // the only ones whose bytes the colour borrowing reads, since the two
    // dilations spread the marks by two pixels and a borrowing pixel reads
    // its eight neighbours. The other words keep their bytes.
    void measureHueChromaNearMarks(const KsChunkyData& image, KsClipMask& mask, const KsClipRect& rect) const;
    // The first region pass: single-clipped pixels well above their two
    // valid channels rebuilt from each region's boundary. The rebuilds run
    // on the band helpers in at most `parts` pieces at a time (0: as many
    // as suit the processors); the result does not depend on the split.
    void recoverSingleClipped(const KsClipRect& rect, KsChunkyData& image, KsClipMask& mask, int parts = 0);
    // Near-clipped pixels take the colour of their most saturated fitting
    // unclipped neighbour at their own mean L-value, and are measured
    // again.
    void borrowNeighbourColour(const KsClipRect& rect, KsChunkyData& image, KsClipMask& mask) const;
    // Rebuilds the region of clipped pixels connected to (row, column).
    void recoverRegion(int row, int column, KsChunkyData& image, KsClipMask& mask);
    // The last region pass: recoverRegion, row by row over the rectangle,
    // at every clipped word no region has visited, with progress (the
    // rectangle's rows done + 1) every 64 rows when given a status; the
    // rebuilds split as in recoverSingleClipped.
    void recoverRegions(const KsClipRect& rect, KsChunkyData& image, KsClipMask& mask, KsStatus* status,
                        int parts = 0);

    // A whole recovery run on an image in place: mask and rectangle
    // (nothing more when no pixel is clipped), lateral CA correction, hue
    // and chroma, log domain, the region passes, chroma smoothing, blend,
    // back to linear. With a status: begin (0, H, false), the message,
    // the range over the rectangle's rows and progress every 64 rows.
    void recover(const KsChunkyRef& image, KsStatus* status);

    // The tile pass: clipped and near-clipped pixels of a demosaiced tile
    // at pyramid level `level` whose top-left pixel has the level
    // coordinates origin (x, y) take the reference's colour at their own
    // brightness and a marker in their fourth component (256 + clipped
    // count, 256.5 near clipped); the seams are then smoothed. `out` may be
    // the tile; without a reference the tile is copied.
    void recoverTile(const KsChunkyRef& tile, int level, const int origin[2], bool applyGains, KsChunkyRef& out);
    // True when a sample of the first three planes lies strictly above its
    // colour's gained clip level (NaN never does): a tile of these samples
    // that recoverTile takes without applying the gains is otherwise only
    // copied.
    bool anyAboveGainedClip(const KsPlanarData& rgb) const;

    const float* clipLevels() const { return m_clip; }
    const float* gainedClipLevels() const { return m_gainedClip; }
    const float* logClipLevels() const { return m_logClip; }
    const float* statsClipLevels() const { return m_statsClip; }
    const KsPixel& gains() const { return m_gain; }
    const KsPixel& inverseGains() const { return m_inverseGain; }
    int strength() const { return m_strength; }
    bool showRecovered() const { return m_showRecovered; }
    const KsChunkyRef& reference() const { return m_reference; }
    int referenceScale() const { return m_referenceScale; }
    const KsMatrix& colourMatrix() const { return m_colourMatrix; }
    const KsMatrix& secondMatrix() const { return m_secondMatrix; }
    KsLogRatioTable& regionStats() { return m_regionStats; }
    // The generator of the region statistics as the passes so far left it.
    const KsRandom& regionRandom() const { return m_random; }

    // Clip levels as given (no factor); the derived levels follow at the
    // next setGains.
    void setClipLevels(float red, float green, float blue);

    // Tile pass fields, set by the tile pass.
    int tileLevel = 0;
    int tileOriginX = 0;
    int tileOriginY = 0;
    // The image-side driver's sensor record (not owned).
    const void* imageSensorRecord = nullptr;

private:
    // Clip bits of rows begin .. end - 1 and the rectangle around their
    // clipped pixels (empty when none is).
    KsClipRect markClippedRows(const KsChunkyData& image, int begin, int end, KsClipMask& mask) const;
    // The mask word with the hue and chroma bytes of a linear colour.
    uint32_t withMeasuredHue(uint32_t word, float r, float g, float b) const;

    float m_clip[3];
    float m_clipLimit = 999999.0f;
    float m_gainedClip[3];
    float m_gainedClipLimit = 999999.0f;
    float m_logClip[3];
    float m_logFourth = 0.0f;
    float m_statsClip[3];
    KsPixel m_gain{1.0f, 1.0f, 1.0f, 1.0f};
    KsPixel m_inverseGain{1.0f, 1.0f, 1.0f, 1.0f};
    int m_strength = 100;
    KsChunkyRef m_reference;
    int m_referenceScale = 1;
    KsLogRatioTable m_regionStats;
    bool m_showRecovered = false;
    KsMatrix m_colourMatrix;
    KsMatrix m_secondMatrix;
    // The draws of the region statistics: per run, so that a recovery does
    // not depend on the ones before it and two at once do not share one.
    KsRandom m_random;
};

// L-value of the recovery passes and its inverse.
float ksHighlightLog(float x);
float ksHighlightExp(float y);
