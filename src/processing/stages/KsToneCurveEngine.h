#pragma once

#include "numerics/KsLUT.h"

#include <cstdint>

// Maps rows of linear RGB samples between a black and a white level onto
// a 128-point tone curve (a midtone exponent and a contrast curve with toe
// and shoulder, acting in the cube-root domain), applied per channel, as a
// brightness-preserving gain, or as the mean of the two. Outputs are on
// the pipeline scale, 256 = white. The tone stage takes one engine from
// its pool per tile: one thread at a time, no locking. The curve is
// rebuilt only when a setter changed a value.
class KsToneCurveEngine
{
public:
    // How the curve is applied.
    enum Mode { Blended = 0, PerChannel = 1, BrightnessPreserving = 2 };

    KsToneCurveEngine() = default;

    // Each marks the curve stale when the value differs from the stored one
    // (a NaN always differs).
    void setWhite(float v) { store(m_white, v); }
    void setBlack(float v) { store(m_black, v); }
    void setBrightness(float v) { store(m_brightness, v); }
    void setContrast(float v) { store(m_contrast, v); }
    void setToe(float v) { store(m_toe, v); }
    void setShoulder(float v) { store(m_shoulder, v); }
    void setMode(int v);
    // Kept for the tone stage; the curve does not depend on it.
    void setReference(float v) { m_reference = v; }
    void setClipIndicator(int on) { m_clipIndicator = on; }

    float white() const { return m_white; }
    float black() const { return m_black; }
    float brightness() const { return m_brightness; }
    float contrast() const { return m_contrast; }
    float toe() const { return m_toe; }
    float shoulder() const { return m_shoulder; }
    int mode() const { return m_mode; }
    float reference() const { return m_reference; }
    int clipIndicator() const { return m_clipIndicator; }
    bool upToDate() const { return m_upToDate; }
    // How many times the curve has been rebuilt.
    int curveBuilds() const { return m_curveBuilds; }

    // Rebuilds the curve when a parameter changed; nothing otherwise. A
    // non-finite white or black is taken as 256 or 0, other non-finite
    // parameters as their defaults, so the curve is always finite.
    void buildCurve();
    // src and dst: three rows (R, G, B) of count samples; dst may be src.
    // scratch: six rows of at least count floats. A mode outside 0..2 is
    // applied as Blended; a contrast below 1 always works per channel.
    void apply(const float* const src[3], float* const dst[3], float* const scratch[6], int count);

    // Every pixel with an output channel at or above 255.5 becomes the
    // marker (255, 0, 0).
    static void markClipped(float* const rows[3], int count);

private:
    void store(float& field, float v)
    {
        if (!(v == field))
            m_upToDate = false;
        field = v;
    }
    int effectiveMode() const;

    float m_white = 256.0f;
    float m_black = 0.0f;
    int32_t m_mode = Blended;
    float m_brightness = 1.0f;
    float m_contrast = 1.0f;
    float m_toe = 0.5f;
    float m_shoulder = 1.0f;
    bool m_upToDate = false;
    float m_usedBlack = 0.0f; // min(black, white - 0.1)
    float m_invRange = 1.0f / 256.0f;
    float m_usedContrast = 1.0f;
    KsLUT m_curve;
    int32_t m_clipIndicator = 0;
    float m_reference = 256.0f;
    int m_curveBuilds = 0;
};
