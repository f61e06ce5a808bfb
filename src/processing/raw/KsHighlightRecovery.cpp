/*
 * Holds the recovery's settings and derives its clip levels, converts to and from L-values, and
 * runs the finishing pass over a tile. White levels become clip levels, which the gains turn into
 * gained and logarithmic levels, so a change of clip levels takes effect there only once the gains
 * are set again. The finishing pass reads the marker in each pixel's fourth component and either
 * desaturates the pixel or paints it. It works on four pixels at a time and finishes each row
 * singly.
 */
#include "processing/raw/KsHighlightRecovery.h"

#include "numerics/KsFastLogExp.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

namespace
{
// A near-clipped pixel carries 256.5: it passes this threshold but not the next, so it counts as
// marked yet keeps its colour. Markers from 257 up pass both.
constexpr float kMarkerThreshold = 256.01f;
constexpr float kRebuiltThreshold = 256.6f;

struct FinishWeights
{
    float partly; // m for one or two clipped channels
    float fully;  // m for three
};

// The lower half of the strength range brings back colour where one or two channels clipped, the
// upper half where all three did. Strength 25 gives 0.5 and 0, strength 75 gives 1 and 0.5.
FinishWeights finishWeights(int strength)
{
    const float s = static_cast<float>(strength);
    return {std::clamp(s / 50.0f, 0.0f, 1.0f), std::clamp((s - 50.0f) / 50.0f, 0.0f, 1.0f)};
}

// One pixel of the finishing pass; true when it was marked.
bool finishPixel(KsPixel& p, const FinishWeights& w, bool overlay)
{
    // Written as a negated comparison so that a NaN marker counts as unmarked, as in the SSE
    // compare.
    if (!(p.a > kMarkerThreshold))
        return false;
    if (overlay)
    {
        // The fourth component drops to 256, so a painted pixel no longer counts as marked.
        // Desaturation keeps the marker, and a second pass would desaturate again.
        p = KsPixel(200.0f, 0.0f, 0.0f, 256.0f);
        return true;
    }
    if (p.a > kRebuiltThreshold)
    {
        // Three clipped channels give 259 - 256 = 3, above 2.99; one or two give 1 or 2.
        const float m = p.a - 256.0f > 2.99f ? w.fully : w.partly;
        // The weights sum to 1, so blending towards this grey leaves the weighted brightness
        // unchanged.
        const float g = 0.3f * p.r + 0.4f * p.g + 0.3f * p.b;
        const float rest = (1.0f - m) * g;
        p.r = p.r * m + rest;
        p.g = p.g * m + rest;
        p.b = p.b * m + rest;
    }
    return true;
}

// Four pixels at once, the same arithmetic as finishPixel lane by lane.
bool finishFour(KsPixel* px, const FinishWeights& w, bool overlay)
{
    __m128 r = _mm_loadu_ps(&px[0].r);
    __m128 g = _mm_loadu_ps(&px[1].r);
    __m128 b = _mm_loadu_ps(&px[2].r);
    __m128 a = _mm_loadu_ps(&px[3].r);
    // From four pixels to one register per channel; the loads rely on r, g, b, a being four
    // consecutive floats.
    _MM_TRANSPOSE4_PS(r, g, b, a);
    const __m128 marked = _mm_cmpgt_ps(a, _mm_set1_ps(kMarkerThreshold));
    const int any = _mm_movemask_ps(marked);
    if (!any)
        return false;
    __m128 nr, ng, nb, na;
    if (overlay)
    {
        nr = _mm_set1_ps(200.0f);
        ng = _mm_setzero_ps();
        nb = _mm_setzero_ps();
        na = _mm_set1_ps(256.0f);
    }
    else
    {
        const __m128 rebuilt = _mm_cmpgt_ps(a, _mm_set1_ps(kRebuiltThreshold));
        const __m128 full = _mm_cmpgt_ps(_mm_sub_ps(a, _mm_set1_ps(256.0f)), _mm_set1_ps(2.99f));
        const __m128 m = _mm_or_ps(_mm_and_ps(full, _mm_set1_ps(w.fully)), _mm_andnot_ps(full, _mm_set1_ps(w.partly)));
        const __m128 grey = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.3f), r), _mm_mul_ps(_mm_set1_ps(0.4f), g)),
                                       _mm_mul_ps(_mm_set1_ps(0.3f), b));
        const __m128 rest = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), m), grey);
        // Near-clipped lanes are marked but not rebuilt, and so keep their colour.
        const __m128 sel = _mm_and_ps(marked, rebuilt);
        nr = _mm_or_ps(_mm_and_ps(sel, _mm_add_ps(_mm_mul_ps(r, m), rest)), _mm_andnot_ps(sel, r));
        ng = _mm_or_ps(_mm_and_ps(sel, _mm_add_ps(_mm_mul_ps(g, m), rest)), _mm_andnot_ps(sel, g));
        nb = _mm_or_ps(_mm_and_ps(sel, _mm_add_ps(_mm_mul_ps(b, m), rest)), _mm_andnot_ps(sel, b));
        na = a;
    }
    r = _mm_or_ps(_mm_and_ps(marked, nr), _mm_andnot_ps(marked, r));
    g = _mm_or_ps(_mm_and_ps(marked, ng), _mm_andnot_ps(marked, g));
    b = _mm_or_ps(_mm_and_ps(marked, nb), _mm_andnot_ps(marked, b));
    a = _mm_or_ps(_mm_and_ps(marked, na), _mm_andnot_ps(marked, a));
    _MM_TRANSPOSE4_PS(r, g, b, a);
    _mm_storeu_ps(&px[0].r, r);
    _mm_storeu_ps(&px[1].r, g);
    _mm_storeu_ps(&px[2].r, b);
    _mm_storeu_ps(&px[3].r, a);
    return true;
}
} // namespace

float ksHighlightLog(float x)
{
    // The floor also bounds negative input: anything up to 1e-6 gives about ln(0.5) = -0.693.
    return ksFastLog(std::max(x, 0.000001f) + 0.5f);
}

float ksHighlightExp(float y)
{
    return std::max(ksFastExp(y) - 0.5f, 0.0f);
}

KsHighlightRecovery::KsHighlightRecovery()
    : m_colourMatrix(KsMatrix::identity(3, 3)), m_secondMatrix(KsMatrix::identity(3, 3))
{
    for (int c = 0; c < 3; ++c)
    {
        m_clip[c] = 256.0f;
        m_gainedClip[c] = 256.0f;
        m_logClip[c] = 0.0f;
        m_statsClip[c] = 0.0f;
    }
    // The generator's address is handed over, so a new run must reset it by assignment in place,
    // as buildRecoveryMask does.
    m_regionStats.setRandom(&m_random);
}

KsHighlightRecovery::~KsHighlightRecovery() = default;

void KsHighlightRecovery::setClipLevels(float red, float green, float blue)
{
    m_clip[0] = red;
    m_clip[1] = green;
    m_clip[2] = blue;
}

void KsHighlightRecovery::setGains(const KsPixel& gains)
{
    m_gain = KsPixel(gains.r, gains.g, gains.b, 1.0f);
    // The gains must be nonzero, since they are divided by here.
    m_inverseGain = KsPixel(1.0f / gains.r, 1.0f / gains.g, 1.0f / gains.b, 256.0f);
    const float g[3] = {gains.r, gains.g, gains.b};
    for (int c = 0; c < 3; ++c)
    {
        m_gainedClip[c] = m_clip[c] * g[c];
        m_logClip[c] = ksHighlightLog(m_gainedClip[c]);
        m_statsClip[c] = m_logClip[c];
    }
    m_gainedClipLimit = 999999.0f;
    m_logFourth = 0.0f;
}

void KsHighlightRecovery::setWhiteLevels(float red, float green, float blue)
{
    setClipLevels(clipFactor() * red, clipFactor() * green, clipFactor() * blue);
    // The argument is m_gain itself; setGains builds the new pixel before assigning it, so the
    // three gains survive.
    setGains(m_gain);
}

void KsHighlightRecovery::setMatrices(const KsMatrix& colour, const KsMatrix& second)
{
    m_colourMatrix = colour;
    m_secondMatrix = second;
}

void KsHighlightRecovery::setReference(const KsChunkyRef& image, int scale)
{
    m_reference = image;
    m_referenceScale = scale;
}

bool KsHighlightRecovery::finishRecovery(KsChunkyRef& tile) const
{
    if (!tile)
        return false;
    const FinishWeights w = finishWeights(m_strength);
    bool any = false;
    for (int y = 0; y < tile->height; ++y)
    {
        KsPixel* row = tile->pixelAt(y, 0);
        int x = 0;
        // The call stands before the `||`: the other way round, the first marked group would stop
        // the rest from being processed.
        for (; x + 4 <= tile->width; x += 4)
            any = finishFour(row + x, w, m_showRecovered) || any;
        // The last width % 4 pixels: a width of 10 takes two groups of four, then two single
        // pixels.
        for (; x < tile->width; ++x)
            any = finishPixel(row[x], w, m_showRecovered) || any;
    }
    return any;
}
