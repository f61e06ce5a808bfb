/*
 * Greys out pixels near the clip, or paints clipped ones red, in place: ksRollOffHighlights
 * derives one threshold for the whole image and hands each brighter pixel to rollOff with a blend
 * weight.
 */
#include "processing/raw/KsHighlightRollOff.h"

#include "numerics/KsMathMedian.h"

#include <xmmintrin.h>

#include <algorithm>

namespace
{
constexpr float kInverseStart = 1.4925373f; // 1 / 0.67

// The pixel desaturated by t in cube-root space.
void rollOff(KsPixel& p, float t)
{
    __m128 v = _mm_loadu_ps(&p.r);
    float c[4];
    _mm_storeu_ps(c, ksFastCbrt4(v));
    const float y = 0.5f * c[1] + 0.25f * c[0] + 0.25f * c[2];
    const float r = (1.0f - t) * (c[0] - y) + y;
    const float b = (1.0f - t) * (c[2] - y) + y;
    // Solved from y = 0.5 g + 0.25 r + 0.25 b, so the weighted mean survives any t; at t = 1 all
    // three become y.
    const float g = 2.0f * (y - 0.25f * r - 0.25f * b);
    p.r = r * r * r;
    p.g = g * g * g;
    p.b = b * b * b;
}
} // namespace

float ksClipLevelFactor()
{
    return 0.97f;
}

void ksRollOffHighlights(KsChunkyData& image, float strength, const KsPixel& clip, float level)
{
    const float g = std::min({clip.r, clip.g, clip.b});
    // With a clip of 200 and a level of 190, strength 1 gives 134, grey from 200 on; strength 0
    // gives the level itself, 190.
    const float t0 = 0.67f * (g + (level * kInverseStart - g) * (1.0f - strength));
    const float span = t0 * kInverseStart - t0;
    const float h = span > 0.0f ? 1.0f / span : 0.0f;
    for (int y = 0; y < image.height; ++y)
    {
        KsPixel* row = image.pixelAt(y, 0);
        for (int x = 0; x < image.width; ++x)
        {
            KsPixel& p = row[x];
            const float m = 0.5f * p.g + 0.25f * p.r + 0.25f * p.b;
            // Written as a negation so that a NaN mean leaves the pixel alone.
            if (!(m > t0))
                continue;
            // A threshold of 0 or below has no span: grey at once.
            const float t = h > 0.0f ? std::min(1.0f, std::max(0.0f, (m - t0) * h)) : 1.0f;
            rollOff(p, t);
        }
    }
}

void ksMarkClippedPixels(KsChunkyData& image, const KsPixel& clip)
{
    for (int y = 0; y < image.height; ++y)
    {
        KsPixel* row = image.pixelAt(y, 0);
        for (int x = 0; x < image.width; ++x)
        {
            KsPixel& p = row[x];
            if (p.r >= clip.r || p.g >= clip.g || p.b >= clip.b)
                p = KsPixel(200.0f, 0.0f, 0.0f, 256.0f);
        }
    }
}
