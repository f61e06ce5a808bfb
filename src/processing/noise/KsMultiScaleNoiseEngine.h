#pragma once

// The multi-scale noise engine of the noise-reduction stage ("NRQuality"
// 0, the fastest setting). A plain record built on the stage's stack for
// one tile: it converts the tile to CIE Lab, smooths the two chroma planes
// at half resolution with the luminance-guided fit filter in two to four
// passes of growing spacing, and filters the luminance over a three-level
// pyramid with the randomised patch filter (the quarter level's smooth
// part and detail band, then the detail bands of the half and full
// levels). The noise of every pixel comes from the noise profile on a
// smoothed pilot, carried into Lab. Part of the removed luminance residual
// is given back and the result is sharpened.
//
// The buffers cover the tile grown by 32 samples on every side; only the
// tile, (32, 32, width - 32, height - 32), is valid on return. The patch
// filter's random patterns come from a generator seeded by the tile's
// place (setTilePosition), so a tile comes out the same whenever and on
// whichever thread it is computed.

#include "core/KsRandom.h"
#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsRect.h"
#include "pixel/KsPlanarData.h"

#include <cstdint>
#include <functional>

using KsPlanarRef = KsRefPtr<KsPlanarData>;

class KsNoiseProfile;
struct KsCalcStatus;

class KsMultiScaleNoiseEngine
{
public:
    // The smallest width and height of the engine's buffers: twice the
    // margin plus one sample.
    static constexpr int kMinimumSize = 2 * 32 + 1;

    KsMultiScaleNoiseEngine();
    ~KsMultiScaleNoiseEngine();
    KsMultiScaleNoiseEngine(const KsMultiScaleNoiseEngine&) = delete;
    KsMultiScaleNoiseEngine& operator=(const KsMultiScaleNoiseEngine&) = delete;

    void setProfile(const KsNoiseProfile* profile) { m_profile = profile; }
    const KsNoiseProfile* profile() const { return m_profile; }
    // The camera-to-working matrix C and its inverse; only C is used.
    void setColorMatrices(const KsMatrix& matrix, const KsMatrix& inverse);
    const KsMatrix& colorMatrix() const { return m_matrix; }
    const KsMatrix& inverseColorMatrix() const { return m_inverse; }
    // Also sets the level factor H: 1 for L <= 0, 0.75 / 2^(L - 1) above.
    void setLevel(int level);
    int level() const { return m_level; }
    float levelFactor() const { return m_levelFactor; }
    void setLumEnabled(bool on) { m_lumEnabled = on; }
    bool lumEnabled() const { return m_lumEnabled; }
    void setDetailSmoothing(int s4) { m_detailSmoothing = s4; }
    int detailSmoothing() const { return m_detailSmoothing; }
    void setSmoothing(int s) { m_smoothing = s; }
    int smoothing() const { return m_smoothing; }
    void setResidualStrength(int r) { m_residual = r; }
    int residualStrength() const { return m_residual; }
    void setSharpenStrength(int s) { m_sharpenStrength = s; }
    int sharpenStrength() const { return m_sharpenStrength; }
    // Stored unchanged; the sharpener clamps it.
    void setSharpenRadius(float r) { m_sharpenRadius = r; }
    float sharpenRadius() const { return m_sharpenRadius; }
    void setSharpenMasking(int m) { m_sharpenMasking = m; }
    int sharpenMasking() const { return m_sharpenMasking; }
    void setChromaStrength(int c) { m_chroma = c; }
    int chromaStrength() const { return m_chroma; }
    void setChromaComplement(int c) { m_chromaComplement = c; }
    int chromaComplement() const { return m_chromaComplement; }

    // The tile's place: its pyramid level and the origin of the grown
    // rectangle in level pixels. Seeds the patch filter's generator; an
    // engine without a place uses the generator's default start.
    void setTilePosition(int level, int x, int y);
    bool hasTilePosition() const { return m_positionSet; }
    // The generator the patch passes of one call start from: the default
    // start without a place, else one derived from the place.
    KsRandom tileRandom() const;
    // Called after each pass with its number (1 and 2 the chroma planes,
    // 3 to 6 the patch passes, 7 the luminance blend); the abort flag is
    // tested right after it.
    void setPassObserver(std::function<void(int)> observer) { m_observer = std::move(observer); }

    // source, pilot and out have the same size of at least kMinimumSize in
    // both directions and at least three planes (else KsEx). Non-finite
    // samples of source and pilot are replaced in copies (NaN and -inf by
    // 1e-5, +inf by the plane's largest finite sample). Without a profile
    // planes 0 to 2 are copied. The status's abort flag is polled between
    // passes; an aborted call returns early with out incomplete.
    void run(const KsPlanarRef& source, const KsPlanarRef& pilot, KsPlanarRef& out, const KsCalcStatus& status);
    // The luminance alone sharpened, in Lab, with the sharpening values.
    void sharpenOnly(const KsPlanarRef& source, KsPlanarRef& out, const KsCalcStatus& status);

    // The passes of run. lab and noise are three-plane Lab and Lab noise
    // (standard deviation) buffers; channel 1 is a, 2 is b. Each returns
    // false when the call was aborted.
    bool filterChroma(KsPlanarRef& lab, const KsPlanarRef& noise, int channel);
    bool filterLuminance(KsPlanarRef& lab, const KsPlanarRef& noise);
    bool filterPyramid(const KsPlanarRef& y, const KsPlanarRef& sigma, KsPlanarRef& filtered, KsPlanarRef& detail);
    void blendResidual(const KsPlanarRef& filtered, const KsPlanarRef& unfiltered, const KsPlanarRef& energy,
                       const KsPlanarRef& noise, KsPlanarRef& out, const KsRect& rect) const;

    // The number of chroma passes at the engine's level, the guide's
    // minimum tolerance and the starting fitted-tolerance scale f of a
    // channel.
    int chromaPasses() const;
    float chromaMinTolerance() const;
    float chromaScale(int channel) const;

private:
    bool passDone(int pass);

    const KsNoiseProfile* m_profile = nullptr;
    KsMatrix m_matrix;
    KsMatrix m_inverse;
    int m_level = 0;
    float m_levelFactor = 1.0f;
    bool m_lumEnabled = true;
    int m_detailSmoothing = 23;
    int m_smoothing = 23;
    int m_residual = 65;
    int m_sharpenStrength = 50;
    float m_sharpenRadius = 0.6f;
    int m_sharpenMasking = 100;
    int m_chroma = 50;
    int m_chromaComplement = 50;

    bool m_positionSet = false;
    int m_positionLevel = 0;
    int m_positionX = 0;
    int m_positionY = 0;
    KsRandom* m_random = nullptr;
    const KsCalcStatus* m_status = nullptr;
    std::function<void(int)> m_observer;
};
