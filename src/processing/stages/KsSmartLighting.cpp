/*
 * Tone maps a tile by splitting log brightness into a smooth illumination and the detail above it,
 * compressing the first and scaling the second. render takes the log of the largest colour
 * channel, estimates the illumination on halved planes, measures the gradient and then works row
 * by row. Each pixel is mapped twice, at the normal and at the shadow strength, and the
 * illumination decides the mix. The result becomes one gain for the three colours, which is then
 * blended with separately compressed channels. The setters have to run before render, which
 * derives its per-tile constants from their values.
 */
#include "processing/stages/KsSmartLighting.h"

#include "core/KsEx.h"
#include "numerics/KsFastLogExp.h"
#include "pixel/KsLocalMeasures.h"
#include "pixel/KsPlaneArithmetic.h"
#include "pixel/KsPlaneDecimation.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsScratchRows.h"
#include "processing/noise/KsPlaneFitFilter.h"
#include "processing/raw/KsEdgeAwareUpsampler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Plane = KsSmartLighting::Plane;

// The pivot of the compression: at level 32, (1 - sigma) * ln 32 + sigma * ln 32 gives ln 32 back.
// Below the knee, darker levels rise towards it and brighter ones fall.
const float kLn32 = std::log(32.0f);

Plane planeLike(const Plane& p)
{
    return KsPlanarData::createSinglePlane(p->width, p->height);
}

// Twofold upsampling under the guide, as the tone analysis sets it up.
void upsampleUnder(const Plane& guide, const Plane& half, Plane& out)
{
    KsEdgeAwareUpsampler up;
    up.setRangeScale(0.3f);
    up.setGuideWeight(0.1f);
    up.upsample(guide, half, out);
}

// The guided refit at step 4 with the given scale and iteration count.
void refit(const Plane& guide, const Plane& estimate, float scale, int iterations, Plane& out)
{
    KsPlaneFitFilter f;
    f.init();
    f.setStep(4);
    f.setScales(scale, 1, 1);
    f.setIterations(iterations, 3, 3);
    f.setFloor(1);
    f.refitGuided(guide, estimate, out);
}

} // namespace

void KsSmartLighting::init()
{
    m_level = 0;
    m_detail = 0;
    m_logBlack = -10;
    m_logWhite = 10;
    m_shoulder = 0;
    m_logKnee = 9;
    m_logMean = 7;
    m_toe = 0;
}

void KsSmartLighting::setLevel(int level)
{
    m_level = level;
    // Level 100 gives 0.65, so at least 0.35 of the log contrast remains in the illumination;
    // level 50 gives 0.325.
    m_strength = float(level) / 100.0f * 0.65f;
}

void KsSmartLighting::setDetail(int detail)
{
    m_detail = detail;
    // The two slopes meet at gain 1: -25 gives 0.75 and 20 gives 2. The gain has to stay above 0,
    // because split divides by it.
    m_detailGain = detail < 0 ? float(detail + 50) / 100.0f + 0.5f : float(detail) / 20.0f + 1.0f;
}

void KsSmartLighting::setLogRange(float logBlack, float logWhite)
{
    m_logBlack = logBlack;
    m_logWhite = logWhite;
}

int KsSmartLighting::tileMargin(int width, int height)
{
    // The margin aims at 2 percent of the longer side, rounded down to a power of two but at least
    // 8: 3000 pixels give 60 and so 32, 300 give 6 and so 8.
    const int n = std::max(1, (2 * std::max(width, height)) / 100);
    int m = 64;
    while (m > n && m > 8)
        m /= 2;
    return m;
}

float KsSmartLighting::knee() const
{
    // The knee is compared with values already multiplied by 1 - sigma, hence the same factor
    // here. Shoulder 1, log knee 9 and strength 0.325 give 7.5 * 0.675 = 5.0625. Without a
    // shoulder, 100 lies above the log of any float, so the highlight branch is not taken.
    return m_shoulder > 0 ? (m_logKnee - 1.5f * m_shoulder) * (1.0f - m_strength) : 100.0f;
}

float KsSmartLighting::shadowStrength() const
{
    // Toe adds to the strength, less so as the level rises: 0.18 * toe at level 0, 0.03 * toe at
    // level 100. With toe 0 both passes of renderRow use the same strength.
    return ((1.0f - float(m_level) * 0.01f) * 0.15f + 0.03f) * m_toe + m_strength;
}

float KsSmartLighting::logMapping(float v, float sigma) const
{
    const float t = knee();
    float c = (1.0f - sigma) * v;
    if (c > t) {
        // h runs from 0 at the knee to 1 at the white level, and the curve glides from the
        // unchanged value to half the slope, without a jump at the knee. With sigma 0, knee 8 and
        // log white 10, c = 9 gives h = 0.5 and f * f = 0.25, so the result is 0.75 * 8.5 + 0.25 *
        // 9 = 8.625.
        const float h = (c - t) / ((1.0f - sigma) * m_logWhite - t + 1e-6f);
        const float f = 1.0f - std::min(1.0f, h);
        c = ((c - t) * 0.5f + t) * (1.0f - f * f) + f * f * c;
    }
    return c + sigma * kLn32;
}

float KsSmartLighting::globalCurve(float x) const
{
    const float v = ksFastLog(std::max(1e-6f, x + 1e-6f));
    return std::max(0.0f, ksFastExp(logMapping(v, m_strength)) - 1e-6f);
}

// Each recursion solves the problem on a plane of half the size and radius, upsamples the answer
// along the edges of p and refits it to p. The smallest plane is filtered directly with growing
// steps, so a wide radius costs little at full size.
void KsSmartLighting::estimateIllumination(const Plane& p, int a, int depth, Plane& q) const
{
    // Halving stops at planes of one row or column, which cannot be halved.
    if ((depth < 3 || a > 8) && p->width >= 2 && p->height >= 2) {
        Plane p2 = KsPlanarData::createSinglePlane(p->width / 2, p->height / 2);
        ksMean2x2Decimate(p, KsRect(0, 0, p->width, p->height), p2, KsPoint(0, 0));
        Plane q2 = planeLike(p2);
        estimateIllumination(p2, a / 2, depth + 1, q2);
        Plane u = planeLike(p);
        upsampleUnder(p, q2, u);
        refit(p, u, 0.1f, 3, q);
        return;
    }
    Plane r = planeLike(p);
    // r later receives a filter pass, so it has to be a copy: p is still needed as the guide of
    // the last refit.
    std::memcpy(r->data, p->data, sizeof(float) * size_t(p->planeStride));
    Plane ones = planeLike(p);
    ones->fill(1.0f);
    Plane s = planeLike(p), mean = planeLike(p);
    KsPlaneFitFilter f;
    f.init();
    f.setRobust(1);
    f.setFloor(1);
    f.setIterations(5, 3, 3);
    f.setScales(0.05f, 1, 1);
    f.setStep(1);
    f.filterPlane(r, ones, s, mean);
    Plane latest = s;
    Plane other = r;
    // The radius decides how many wider passes follow the one at step 1: a = 2 adds step 2, a = 4
    // adds 2 and 4, a = 8 adds 2, 4 and 8. Each pass reads the previous result, and the swap
    // exchanges only the handles.
    const bool more[3] = {a >= 2, a > 3, a > 7};
    for (int i = 0; i < 3 && more[i]; ++i) {
        f.setStep(2 << i);
        f.filterPlane(latest, ones, other, mean);
        std::swap(latest, other);
    }
    f.setScales(0.025f, 1, 1);
    f.setStep(4);
    f.refitGuided(p, latest, q);
}

void KsSmartLighting::checkRender(const Plane& src, const KsRect& rect, const Plane& dst) const
{
    // The row loops index without further checks, so everything they rely on is tested here, the
    // null pointers first because the later tests read through them.
    if (!src || !dst)
        throw KsEx("KsSmartLighting::render: missing buffer");
    if (src->planes < 4 || dst->planes < 4)
        throw KsEx("KsSmartLighting::render: source and destination need four planes");
    if (rect.isEmpty() || rect.left < 0 || rect.top < 0 || rect.right > src->width || rect.bottom > src->height)
        throw KsEx(QString("KsSmartLighting::render: rectangle (%1, %2)-(%3, %4) outside a source of %5 x %6")
                       .arg(rect.left).arg(rect.top).arg(rect.right).arg(rect.bottom)
                       .arg(src->width).arg(src->height));
    if (dst->width != rect.width() || dst->height != rect.height())
        throw KsEx(QString("KsSmartLighting::render: destination of %1 x %2 for a rectangle of %3 x %4")
                       .arg(dst->width).arg(dst->height).arg(rect.width()).arg(rect.height()));
}

void KsSmartLighting::deriveTileValues()
{
    // The scale maps the shadow pass's range from black to one above the log mean onto that of the
    // normal pass, so that the two can be blended. With level 0, toe 1 and log mean 7, p is 0.18
    // and the scale is about e^8 / e^6.56 = 4.22.
    const float p = shadowStrength();
    const float q = 1.0f + m_logMean;
    m_black1 = std::max(0.0f, std::exp((1.0f - m_strength) * m_logBlack));
    m_black2 = std::max(0.0f, std::exp((1.0f - p) * m_logBlack));
    const float q1 = std::max(0.0f, std::exp((1.0f - m_strength) * q));
    const float q2 = std::max(0.0f, std::exp((1.0f - p) * q));
    m_blendScale = (q1 - m_black1) / (q2 - m_black2 + 1e-6f);
    m_meanWeight = 1.0f / ((m_logMean + 1e-6f) * (m_logMean + 1e-6f));
}

void KsSmartLighting::render(const Plane& src, const KsRect& rect, int, Plane& dst)
{
    checkRender(src, rect, dst);
    const int w = src->width, h = src->height;
    Plane lum = KsPlanarData::createSinglePlane(w, h);
    ksMaxOf3Planes(src, lum);
    Plane logLum = planeLike(lum);
    // A pixel with a channel that is not finite counts as black here: its
    // log would otherwise spread through the whole illumination pyramid.
    for (int y = 0; y < h; ++y) {
        const float* l = lum->row(0, y);
        const float *r = src->row(0, y), *g = src->row(1, y), *b = src->row(2, y);
        float* out = logLum->row(0, y);
        for (int x = 0; x < w; ++x) {
            const bool finite = std::isfinite(r[x]) && std::isfinite(g[x]) && std::isfinite(b[x]);
            const float v = finite ? l[x] : 0.0f;
            // The offset keeps the log of 0 finite, about -13.8, and the maximum does so for
            // negative samples. renderRow subtracts the same 1e-6 after the exponential.
            out[x] = ksFastLog(std::max(1e-6f, v + 1e-6f));
        }
    }
    if (aborted())
        return;
    // Illumination: the half-size pyramid, one upsampling and one refit at
    // full size, lightly smoothed.
    Plane illum = planeLike(logLum);
    {
        Plane up;
        if (w >= 2 && h >= 2) {
            Plane half = KsPlanarData::createSinglePlane(w / 2, h / 2);
            ksMean2x2Decimate(logLum, KsRect(0, 0, w, h), half, KsPoint(0, 0));
            Plane halfIllum = planeLike(half);
            // The left offset is the margin, halved here like the plane. A margin of 64 starts
            // with radius 32 at depth 2 and halves to 16 and 8 before the direct filtering; a
            // margin of 8 starts with 4 and halves once.
            estimateIllumination(half, rect.left / 2, 2, halfIllum);
            if (aborted())
                return;
            up = planeLike(logLum);
            upsampleUnder(logLum, halfIllum, up);
        } else {
            // A tile of one row or column cannot be halved, so its own log plane goes into the
            // refit.
            up = planeLike(logLum);
            std::memcpy(up->data, logLum->data, sizeof(float) * size_t(logLum->planeStride));
        }
        refit(logLum, up, 0.1f, 3, illum);
        if (aborted())
            return;
        ksSmoothPlanes(illum, illum, 0.65f);
    }
    // In the log domain a gradient measures a ratio of brightness, so an edge counts the same in
    // shadow and in light.
    Plane grad = planeLike(logLum);
    ksGradientMagnitude(logLum, grad);
    ksSmoothPlanes(grad, grad, 1.0f);

    // Has to precede the rows, which read these members. They are rewritten on each call, so one
    // record cannot render two tiles at once.
    deriveTileValues();
    for (int y = 0; y < rect.height(); ++y) {
        if (y % 16 == 0 && aborted())
            return;
        renderRow(src, lum, logLum, illum, grad, rect, y, dst);
    }
}

float KsSmartLighting::split(float lambda, float i, float e, float sigma, float beta) const
{
    // In flat areas e is 0, edge is 1 and the base f is the illumination itself. Near strong edges
    // f follows the pixel instead, so that the detail beta * (lambda - f) tends to stay between
    // -0.85 and 0.35, which limits halos. With lambda 6, i 5, beta 1 and e 0.4, edge is 0.25 and f
    // = 0.75 * 5.65 + 0.25 * 5 = 5.4875.
    const float g = 1.0f + (2.5f * e) * (2.5f * e);
    const float edge = 1.0f / (g * g);
    float f;
    if (lambda > i)
        f = (1.0f - edge) * std::max(i, lambda - 0.35f / beta) + edge * i;
    else
        f = (1.0f - edge) * std::min(i, lambda + 0.85f / beta) + edge * i;
    return beta * (lambda - f) + logMapping(f, sigma);
}

namespace {

// exp of n values in place, four at a time (the rows have room for whole
// groups of four).
void expInPlace(float* v, int n)
{
    for (int x = 0; x < n; x += 4)
        _mm_storeu_ps(v + x, ksFastExp(_mm_loadu_ps(v + x)));
}

} // namespace

void KsSmartLighting::renderRow(const Plane& src, const Plane& lum, const Plane& logLum, const Plane& illum,
                                const Plane& grad, const KsRect& rect, int y, Plane& dst) const
{
    // y counts rows of dst, which has no margin; sy and x0 find the same pixel in the enlarged
    // source planes.
    const int sy = rect.top + y, x0 = rect.left, n = rect.width();
    const float* lRow = lum->row(0, sy) + x0;
    const float* lamRow = logLum->row(0, sy) + x0;
    const float* iRow = illum->row(0, sy) + x0;
    const float* eRow = grad->row(0, sy) + x0;
    const float* in[4];
    float* out[4];
    for (int c = 0; c < 4; ++c) {
        in[c] = src->row(c, sy) + x0;
        out[c] = dst->row(c, y);
    }
    const float p = shadowStrength();
    const float bP = 1.5f * std::sqrt(m_toe) + m_detailGain;
    const float s = m_strength;
    // The share of the separately compressed channels in the result: 0.2 up to strength 0.25, then
    // rising to about 0.63 at 0.65.
    const float sat = s <= 0.25f ? 0.2f : 0.2f + (s - 0.25f) * 0.35f / 0.375f + (s - 0.25f) * (s - 0.25f) / 3.0f;
    // The log-domain values first, then their exponentials four at a time.
    const int whole = (n + 3) & ~3;
    KsScratchRows scratch(5, whole);
    float* u1 = scratch.row(0);
    float* u2 = scratch.row(1);
    float* compressed[3] = {scratch.row(2), scratch.row(3), scratch.row(4)};
    for (int x = 0; x < whole; ++x) {
        // A width of 10 is worked as 12, and the extra places repeat the last pixel, so the vector
        // steps get valid input without reading beyond the tile.
        const int k = std::min(x, n - 1);
        u1[x] = split(lamRow[k], iRow[k], eRow[k], s, m_detailGain);
        u2[x] = split(lamRow[k], iRow[k], eRow[k], p, bP);
    }
    expInPlace(u1, whole);
    expInPlace(u2, whole);
    // Raises each channel to the power 1 - s through its log; the floor keeps that log finite for
    // zero and negative samples.
    const __m128 floor8 = _mm_set1_ps(1e-8f), keep = _mm_set1_ps(1.0f - s);
    for (int c = 0; c < 3; ++c) {
        float* e = compressed[c];
        for (int x = 0; x < whole; ++x)
            e[x] = in[c][std::min(x, n - 1)];
        for (int x = 0; x < whole; x += 4) {
            const __m128 v = _mm_max_ps(floor8, _mm_loadu_ps(e + x));
            _mm_storeu_ps(e + x, ksFastExp(_mm_mul_ps(keep, ksFastLog(v))));
        }
    }
    for (int x = 0; x < n; ++x) {
        const float bright = std::max(0.0f, u1[x] - 1e-6f);
        const float lifted = std::max(0.0f, u2[x] - 1e-6f);
        const float i = iRow[x];
        // At or above the log mean k is 0 and wt is 1, so only the normal pass counts. Darker
        // surroundings bring in the shadow pass: at illumination 0, t is 2 and wt is 0.25.
        const float k = i < m_logMean ? m_logMean - i : 0.0f;
        const float t = 1.0f + m_meanWeight * k * k;
        const float wt = 1.0f / (t * t);
        const float u =
            (1.0f - wt) * std::max(1e-6f, (lifted - m_black2) * m_blendScale + m_black1) + wt * bright;
        // u is the new brightness of the largest channel, so one gain for all three keeps their
        // proportions. The cap of 16 limits how far near-black pixels and their noise are lifted.
        const float gain = std::min(16.0f, u / std::max(lRow[x], 1e-10f));
        float mapped[3];
        float meanMapped = 0, meanCompressed = 0;
        for (int c = 0; c < 3; ++c) {
            mapped[c] = std::max(1e-8f, gain * in[c][x]);
            meanMapped += mapped[c];
            meanCompressed += compressed[c][x];
        }
        // Both are sums of three, so their ratio equals that of the means. It gives the compressed
        // channels the brightness of the mapped ones, and the blend changes the saturation only:
        // at s = 0.5, channels of 100 and 25 become 10 and 5, a ratio of 2 instead of 4.
        const float ratio = meanMapped / meanCompressed;
        for (int c = 0; c < 3; ++c)
            out[c][x] = sat * ratio * compressed[c][x] + (1.0f - sat) * mapped[c];
        out[3][x] = in[3][x];
    }
}

int KsSmartLighting::suggestedLevel(float logLow, float logHigh, bool enabled)
{
    if (!enabled)
        return 0;
    // Log ranges up to about 5 suggest 0 and those from about 9.8 on suggest 100; 6.67 gives 0.33
    // and, truncated, level 50.
    const float v = std::clamp(1.33f - 6.67f / std::max(4.0f, logHigh - logLow), 0.0f, 0.65f);
    return int(v * 100.0f / 0.65f);
}

float KsSmartLighting::levelWeight(float x)
{
    if (x <= 50.0f)
        return 1.0f;
    // Starts at 1, so there is no jump at 50, and reaches 0.75 at 100.
    const float d = (x - 50.0f) * 0.01f;
    return 1.0f - d * d;
}

void KsSmartLighting::setLuminanceWeights(float r, float g, float b)
{
    const float sum = r + g + b;
    // The negated comparison also catches NaN. The test comes before the first assignment, so a
    // rejected call leaves the old weights in place.
    if (!(std::abs(sum) > 0.0f) || !std::isfinite(sum))
        throw KsEx("KsSmartLighting::setLuminanceWeights: weights without a finite, non-zero sum");
    m_luminance[0] = r / sum;
    m_luminance[1] = g / sum;
    m_luminance[2] = b / sum;
}
