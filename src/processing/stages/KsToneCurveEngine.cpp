/*
 * Runs rows of RGB through a tone curve that is built lazily: setters mark it stale, and apply
 * calls buildCurve before touching samples. apply then normalises the rows into scratch, which is
 * why output may overwrite input, looks values up by their square root to match the curve's grid,
 * and last paints clipped pixels if asked. Scratch rows are reused within a call, so the order of
 * the row operations matters.
 */
#include "processing/stages/KsToneCurveEngine.h"

#include "numerics/KsVLUT.h"
#include "pixel/KsRowKernels.h"

#include <cmath>
#include <emmintrin.h>

namespace {

const int kCurvePoints = 128;
const float kClipLevel = 255.5f;

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// out = the curve value of the channel that holds the maximum m: the
// curve at the maximum without a further lookup.
void curveOfMax(float* const t[3], const float* m, float* const curve[3], float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 vm = _mm_loadu_ps(m + i);
        // Exact equality works here because m holds the maximum taken from these same rows. On a
        // tie the lower channel is used, which changes nothing, since equal inputs have equal
        // curve values.
        const __m128 is0 = _mm_cmpeq_ps(_mm_loadu_ps(t[0] + i), vm);
        const __m128 is1 = _mm_cmpeq_ps(_mm_loadu_ps(t[1] + i), vm);
        const __m128 c12 = _mm_or_ps(_mm_and_ps(is1, _mm_loadu_ps(curve[1] + i)),
                                     _mm_andnot_ps(is1, _mm_loadu_ps(curve[2] + i)));
        _mm_storeu_ps(out + i, _mm_or_ps(_mm_and_ps(is0, _mm_loadu_ps(curve[0] + i)), _mm_andnot_ps(is0, c12)));
    }
    for (; i < n; ++i)
        out[i] = t[0][i] == m[i] ? curve[0][i] : (t[1][i] == m[i] ? curve[1][i] : curve[2][i]);
}

} // namespace

void KsToneCurveEngine::setMode(int v)
{
    if (v != m_mode)
        m_upToDate = false;
    m_mode = v;
}

// Reads m_usedContrast, so buildCurve has to run first. With contrast 0.8 a stored
// BrightnessPreserving yields PerChannel; a stored 7 at contrast 1 yields Blended.
int KsToneCurveEngine::effectiveMode() const
{
    if (m_usedContrast < 1.0f)
        return PerChannel;
    return m_mode == PerChannel || m_mode == BrightnessPreserving ? m_mode : Blended;
}

// The grid is in square-root coding: point i stands for the normalised
// linear value t = x_i^2, and the curve holds 256 V((t^(1/3))^(2 - b))^3.
void KsToneCurveEngine::buildCurve()
{
    if (m_upToDate)
        return;
    const float white = finiteOr(m_white, 256.0f);
    const float black = finiteOr(m_black, 0.0f);
    const float brightness = finiteOr(m_brightness, 1.0f);
    m_usedContrast = finiteOr(m_contrast, 1.0f);
    // Keeps the range from collapsing or turning negative: white 256 with black 300 uses black
    // 255.9, for a factor of about 10 in m_invRange.
    m_usedBlack = std::fmin(black, white - 0.1f);
    m_invRange = 1.0f / (white - m_usedBlack);

    KsVLUT contrast;
    contrast.makeContrastCurve(m_usedContrast, 1.0f - finiteOr(m_toe, 0.5f), 1.0f - finiteOr(m_shoulder, 1.0f));
    m_curve.init(0.0f, 1.0f, kCurvePoints);
    const float exponent = 2.0f - brightness;
    for (int i = 0; i < kCurvePoints; ++i) {
        // Even steps in x put half the points below t = 0.25, giving the shadows more detail. At x
        // = 0.5 and brightness 1.5 the exponent is 0.5 and u cubed is 0.5, so a contrast curve
        // returning u unchanged would store 128, against 64 at brightness 1.
        const float x = m_curve.x(i);
        const float u = std::pow(std::cbrt(x * x), exponent);
        const float v = contrast(u);
        m_curve.setY(i, 256.0f * (v * v * v));
    }
    m_curve.setSpline(true);
    m_upToDate = true;
    ++m_curveBuilds;
}

void KsToneCurveEngine::apply(const float* const src[3], float* const dst[3], float* const scratch[6], int count)
{
    if (count <= 0)
        return;
    buildCurve();
    float* const* t = scratch; // rows 0..2: the normalised channels
    float* const measure = scratch[3];
    float* const measureCurve = scratch[4];
    float* const gain = scratch[5];
    for (int c = 0; c < 3; ++c) {
        ksOffsetFloats(src[c], -m_usedBlack, t[c], count);
        ksScaleFloats(t[c], m_invRange, t[c], count);
        // Clamping keeps the later square root real and its result inside the curve's 0 to 1
        // domain.
        ksClampFloats(t[c], 0.0f, 1.0f, t[c], count);
    }
    const int mode = effectiveMode();
    if (mode == BrightnessPreserving) {
        // One gain for all three channels keeps their ratios. The gain row first holds the square
        // root of the mean, then the quotient: a mean of 0.25 with curve value 128 gives 512, so a
        // channel at 0.6 comes out near 307, above white.
        ksAdd3Floats(t[0], t[1], t[2], measure, count);
        ksScaleFloats(measure, 1.0f / 3.0f, measure, count);
        ksSqrtFloats(measure, gain, count);
        m_curve.apply(gain, measureCurve, count);
        ksDivideFloats(measureCurve, measure, 1e-10f, gain, count);
        for (int c = 0; c < 3; ++c)
            ksMultiplyFloats(t[c], gain, dst[c], count);
    } else {
        for (int c = 0; c < 3; ++c) {
            ksSqrtFloats(t[c], measure, count);
            m_curve.apply(measure, dst[c], count);
        }
        if (mode == Blended) {
            // The gain of the largest channel, whose curve value is in dst.
            ksMaxFloats(t[0], t[1], measure, count);
            ksMaxFloats(measure, t[2], measure, count);
            // Needs the per-channel results still in dst, so it has to come before the averaging
            // loop overwrites them.
            curveOfMax(t, measure, dst, measureCurve, count);
            ksDivideFloats(measureCurve, measure, 1e-10f, gain, count);
            for (int c = 0; c < 3; ++c) {
                ksMultiplyFloats(t[c], gain, measureCurve, count);
                ksAverageFloats(measureCurve, dst[c], dst[c], count);
            }
        }
    }
    if (m_clipIndicator)
        markClipped(dst, count);
}

void KsToneCurveEngine::markClipped(float* const rows[3], int count)
{
    float* const r = rows[0];
    float* const g = rows[1];
    float* const b = rows[2];
    const __m128 level = _mm_set1_ps(kClipLevel), red = _mm_set1_ps(255.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 vr = _mm_loadu_ps(r + i), vg = _mm_loadu_ps(g + i), vb = _mm_loadu_ps(b + i);
        // One channel at or above the level marks the whole pixel. The marker's red of 255 lies
        // below 255.5, so marking a row twice changes nothing more.
        const __m128 clipped = _mm_or_ps(_mm_or_ps(_mm_cmpge_ps(vr, level), _mm_cmpge_ps(vg, level)),
                                         _mm_cmpge_ps(vb, level));
        _mm_storeu_ps(r + i, _mm_or_ps(_mm_and_ps(clipped, red), _mm_andnot_ps(clipped, vr)));
        _mm_storeu_ps(g + i, _mm_andnot_ps(clipped, vg));
        _mm_storeu_ps(b + i, _mm_andnot_ps(clipped, vb));
    }
    for (; i < count; ++i) {
        if (r[i] >= kClipLevel || g[i] >= kClipLevel || b[i] >= kClipLevel) {
            r[i] = 255.0f;
            g[i] = 0.0f;
            b[i] = 0.0f;
        }
    }
}
