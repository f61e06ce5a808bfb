#pragma once

// The block-DCT noise engine of the noise-reduction stage ("NRQuality" 1,
// its turbo form, and 2). A plain record built on the stage's stack for
// one tile: it converts the tile to the luminance/chroma working space,
// estimates the noise variance of every pixel and channel from a blurred
// pilot and the noise profile, filters the luminance over a three-level
// pyramid by block-DCT shrinkage (a quarter-resolution low band, then a
// two-pass full-resolution filter whose second pass keeps or zeroes each
// coefficient by a pilot), gives back part of the removed residual,
// sharpens, filters the chroma with three to five chroma-filter passes at
// growing spacings and a 3 x 3 median, and converts back.
//
// The buffers cover the tile grown by 64 samples on every side; only the
// tile, (64, 64, width - 64, height - 64), is valid on return. The residual
// blend receives the noise variance map as its noise term (the other
// engine passes a standard deviation); the trained slider values are
// tuned on this.

#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsRect.h"
#include "pixel/KsNoiseWorkingSpace.h"
#include "pixel/KsPlanarData.h"

using KsPlanarRef = KsRefPtr<KsPlanarData>;

class KsNoiseProfile;
struct KsCalcStatus;

class KsDCTNoiseEngine
{
public:
    // The luminance/chroma space that run filters in: the orthonormal
    // opponent axes. Noise that is independent between the RGB channels
    // stays independent between these axes, so what the luminance filter
    // leaves and what the chroma passes leave add up in RGB as they do in
    // the filters. Under the internal RGB's luminance weights, whose blue
    // weight is almost 0, blue is carried by the second chroma channel
    // alone and the luminance and chroma noises are strongly correlated
    // (about -0.6): filtering one and not the other as far moved the noise
    // of the brighter channels into blue, and textured photos came out
    // with a lower PSNR than they went in with. The sharpen-only path,
    // which leaves the chroma alone, keeps the internal luminance.
    static constexpr int kWorkingSpace = KsNoiseWorkingSpace::kOpponent;

    KsDCTNoiseEngine();
    ~KsDCTNoiseEngine();
    KsDCTNoiseEngine(const KsDCTNoiseEngine&) = delete;
    KsDCTNoiseEngine& operator=(const KsDCTNoiseEngine&) = delete;

    void setProfile(const KsNoiseProfile* profile) { m_profile = profile; }
    const KsNoiseProfile* profile() const { return m_profile; }
    void setColorMatrix(const KsMatrix& m) { m_matrix = m; }
    const KsMatrix& colorMatrix() const { return m_matrix; }
    // Also sets the level factor 0.33^L.
    void setLevel(int level);
    int level() const { return m_level; }
    float levelFactor() const { return m_levelFactor; }
    void setTurbo(int turbo) { m_turbo = turbo; }
    int turbo() const { return m_turbo; }
    void setPilotPass(int pass) { m_pilotPass = pass; }
    int pilotPass() const { return m_pilotPass; }
    void setLumEnabled(bool on) { m_lumEnabled = on; }
    bool lumEnabled() const { return m_lumEnabled; }
    // s from 0 to 100: T = 8 s / 50 below 50, else 8 + 12 (s - 50) / 50.
    void setSmoothing(int s);
    float threshold() const { return m_threshold; }
    void setChromaStrength(int c) { m_chroma = float(c); }
    float chromaStrength() const { return m_chroma; }
    void setSharpenStrength(int s) { m_sharpenStrength = s; }
    int sharpenStrength() const { return m_sharpenStrength; }
    // Stored unchanged; the sharpener clamps it.
    void setSharpenRadius(float r) { m_sharpenRadius = r; }
    float sharpenRadius() const { return m_sharpenRadius; }
    void setSharpenMasking(int m) { m_sharpenMasking = m; }
    int sharpenMasking() const { return m_sharpenMasking; }
    void setResidualStrength(int r) { m_residual = r; }
    int residualStrength() const { return m_residual; }
    // The part of out that the caller reads; the chroma passes then compute
    // only what it needs, and the other pixels of out are undefined. Empty
    // (the default): all of out.
    void setOutputRect(const KsRect& rect) { m_outputRect = rect; }

    // source, pilot and out have the same size, at least three planes and
    // at least 129 samples each way (the valid rectangle must hold a
    // sample). Non-finite samples of source's first three planes, the only
    // ones read, are replaced first: NaN and -inf by 1e-5, +inf by the
    // largest finite sample of its plane; further planes stay as they are.
    // The
    // pilot is read only; its blur starts from a copy cleaned the same way.
    // The status's abort flag is polled between passes; an aborted call
    // returns early with out incomplete. Throws KsEx for other buffers.
    // The engine lets go of source and pilot once it has read them, so a
    // caller that moves its own references in frees them early.
    void run(KsPlanarRef source, KsPlanarRef pilot, KsPlanarRef& out, const KsCalcStatus& status);
    // The luminance sharpened alone, in the working space of the engine.
    void sharpenOnly(const KsPlanarRef& source, KsPlanarRef& out, const KsCalcStatus& status);

    void filterLuminance(KsPlanarRef& y, const KsRect& rect, const KsPlanarRef& noise);
    void filterCoarse(KsPlanarRef& quarter, const KsRect& rect, const KsPlanarRef& noise);
    void filterFine(KsPlanarRef& plane, const KsRect& rect, const KsPlanarRef& noise);
    void blendResidual(const KsPlanarRef& residual, const KsPlanarRef& energy, const KsPlanarRef& noise,
                       KsPlanarRef& out, const KsRect& rect) const;
    void filterChroma(KsPlanarRef& working, const KsPlanarRef& noise);

    // Not called by the stage: the chroma passes at half resolution, and
    // the mean absolute 16 x 16 DCT coefficients of a plane with their log.
    void filterChromaHalf(KsPlanarRef& working, const KsPlanarRef& noise);
    // table receives 256 means (coefficient u 16 + v) over every block at
    // least 8 samples from the top and left and 32 from the bottom and
    // right edges; returns the mean of the table (0 without blocks).
    static float dctStatistics(const KsPlanarRef& plane, float table[256]);
    static void logDctTable(const float table[256]);

private:
    bool aborted() const;
    int chromaPasses() const;
    void chromaRegions(int w, int h, int passes, KsRect* regions) const;

    const KsNoiseProfile* m_profile = nullptr;
    KsMatrix m_matrix;
    int m_level = 0;
    float m_levelFactor = 1.0f;
    int m_turbo = 1;
    int m_pilotPass = 1;
    bool m_lumEnabled = true;
    float m_threshold = 4.0f;
    float m_chroma = 2.0f;
    int m_sharpenStrength = 50;
    float m_sharpenRadius = 0.6f;
    int m_sharpenMasking = 100;
    int m_residual = 25;
    KsRect m_outputRect;
    const KsCalcStatus* m_status = nullptr;
};
