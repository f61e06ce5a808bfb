/*
 * Rebuilds the clipped pixels of one tile from a reference image: the colour comes from the
 * reference, the brightness from the pixel itself. recoverTile first looks for a value above the
 * clip and just copies the tile when there is none or no reference is set. Otherwise it marks
 * clipped pixels in a mask, grows it, samples the reference bilinearly under the marked pixels and
 * lets smoothSeams soften the places where the set of clipped channels changes. The rebuild runs
 * on gained values; with applyGains the gains go onto a copy first and are taken out again at the
 * end.
 */
#include "processing/raw/KsHighlightRecovery.h"

#include "numerics/KsMathMedian.h"
#include "processing/raw/KsHighlightPasses.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Bits = KsClipBits;

namespace
{
// Limit for the alpha lane, which holds values around 256 and must not count as clipped.
constexpr float kNoLimit = 999999.0f;

void copyPixels(const KsChunkyData& src, KsChunkyData& dst)
{
    // memcpy must not be given overlapping ranges, and out may be the tile itself.
    if (&src == &dst)
        return;
    for (int y = 0; y < src.height; ++y)
        std::memcpy(dst.pixelAt(y, 0), src.pixelAt(y, 0), sizeof(KsPixel) * static_cast<size_t>(src.width));
}

// out sized like the tile (it may be the tile itself).
void prepareOut(const KsChunkyRef& tile, KsChunkyRef& out)
{
    if (!out)
        out = KsChunkyData::create(tile->width, tile->height);
    else if (out.get() != tile.get())
        out->setDimensions(tile->width, tile->height);
}

// True when some lane of some pixel lies strictly above the limits.
bool anyAbove(const KsChunkyData& tile, const float* levels)
{
    const __m128 limit = _mm_setr_ps(levels[0], levels[1], levels[2], kNoLimit);
    for (int y = 0; y < tile.height; ++y)
    {
        const KsPixel* row = tile.pixelAt(y, 0);
        // The comparisons of a row are collected and tested once; a NaN compares false and does
        // not count as above.
        __m128 any = _mm_setzero_ps();
        for (int x = 0; x < tile.width; ++x)
            any = _mm_or_ps(any, _mm_cmpgt_ps(_mm_loadu_ps(&row[x].r), limit));
        if (_mm_movemask_ps(any))
            return true;
    }
    return false;
}

// Position p on an axis of n reference samples as the first sample and
// the weight of the second, both inside the reference.
void axisSample(float p, int n, int& index, float& fraction)
{
    if (n <= 1)
    {
        index = 0;
        fraction = 0.0f;
        return;
    }
    const float clamped = std::clamp(p, 0.0f, static_cast<float>(n - 1));
    // Stopping at n - 2 keeps the second sample inside: with n = 10, p = 9 gives index 8 and
    // fraction 1, which is sample 9.
    index = std::min(static_cast<int>(clamped), n - 2);
    fraction = clamped - static_cast<float>(index);
}

KsPixel lerp(const KsPixel& a, const KsPixel& b, float f)
{
    const float g = 1.0f - f;
    return KsPixel(a.r * g + b.r * f, a.g * g + b.g * f, a.b * g + b.b * f, a.a * g + b.a * f);
}

float brightness(const KsPixel& p)
{
    return 0.3f * p.r + 0.4f * p.g + 0.3f * p.b;
}

// A colour as cube roots: the weighted mean y, and red (a) and blue (c) as differences from it.
// Green is not stored, since it follows from the three.
struct Roots
{
    float a;
    float y;
    float c;
};

// Cube roots of 2, 3 and 4 give y = 1.5 + 0.5 + 1 = 3, a = -1 and c = 1.
Roots rootsOf(const KsPixel& p)
{
    const float a = ksFastCbrt(p.r);
    const float b = ksFastCbrt(p.g);
    const float c = ksFastCbrt(p.b);
    return {a - (0.5f * b + 0.25f * a + 0.25f * c), 0.5f * b + 0.25f * a + 0.25f * c,
            c - (0.5f * b + 0.25f * a + 0.25f * c)};
}

float cube(float v)
{
    v = std::max(v, 0.0f);
    return v * v * v;
}

// The pixels next to a change of clipped set, never in the outermost row
// or column.
std::vector<int> seamPixels(const KsClipMask& mask)
{
    const int w = mask.width();
    const int h = mask.height();
    std::vector<int> list;
    std::vector<uint8_t> collected(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    std::vector<uint8_t> listed(collected.size(), 0);
    auto add = [&](int y, int x) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
        // listed keeps the indices unique: smoothSeams would otherwise smooth a pixel twice, the
        // second time from its changed value.
        if (!listed[i])
        {
            listed[i] = 1;
            list.push_back(static_cast<int>(i));
        }
    };
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x)
        {
            const uint32_t set = mask.at(y, x) & Bits::kChannels;
            if (!set)
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int ny = y + dy, nx = x + dx;
                    const size_t i = static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx);
                    // A neighbour collected before does not count as a find, so whether the centre
                    // pixel is listed depends on the scan order.
                    if ((dy == 0 && dx == 0) || (mask.at(ny, nx) & Bits::kChannels) == set || collected[i])
                        continue;
                    collected[i] = 1;
                    found = true;
                    // Together with the loop bounds this gives every listed pixel a full 3 x 3
                    // surrounding, which smoothSeams reads without bounds checks.
                    if (ny >= 2 && ny <= h - 2 && nx >= 2 && nx <= w - 2)
                        add(ny, nx);
                }
            if (found)
                add(y, x);
        }
    return list;
}

void smoothSeams(KsChunkyData& out, const KsClipMask& mask)
{
    const std::vector<int> list = seamPixels(mask);
    const int w = out.width;
    // All means are taken before a pixel is written, so that no smoothed pixel feeds into its
    // neighbour's mean.
    std::vector<Roots> means(list.size());
    for (size_t k = 0; k < list.size(); ++k)
    {
        const int y = list[k] / w, x = list[k] % w;
        float sw = 0.0f, mR = 0.0f, mY = 0.0f, mB = 0.0f;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const float wt = 1.0f / static_cast<float>(dx * dx + dy * dy + 1);
                const Roots r = rootsOf(*out.pixelAt(y + dy, x + dx));
                sw += wt;
                mR += wt * r.a;
                mY += wt * r.y;
                mB += wt * r.c;
            }
        means[k] = {mR / sw, mY / sw, mB / sw};
    }
    for (size_t k = 0; k < list.size(); ++k)
    {
        KsPixel& p = *out.pixelAt(list[k] / w, list[k] % w);
        const float y0 = rootsOf(p).y;
        // Brightness keeps 40 % of the pixel's own value, while the colour differences are
        // replaced by the mean.
        const float yy = 0.6f * means[k].y + 0.4f * y0;
        const float r = yy + means[k].a;
        const float b = yy + means[k].c;
        const float g = 2.0f * (yy - 0.25f * r - 0.25f * b);
        // Strong chroma can push a channel below 0: no negative light.
        p.r = cube(r);
        p.g = cube(g);
        p.b = cube(b);
    }
}
} // namespace

bool KsHighlightRecovery::anyAboveGainedClip(const KsPlanarData& rgb) const
{
    // A fourth plane has no clip level here and is not looked at.
    const int planes = std::min(rgb.planes, 3);
    for (int p = 0; p < planes; ++p)
    {
        const __m128 limit = _mm_set1_ps(m_gainedClip[p]);
        for (int y = 0; y < rgb.height; ++y)
        {
            const float* row = rgb.row(p, y);
            __m128 any = _mm_setzero_ps();
            int x = 0;
            for (; x + 4 <= rgb.width; x += 4)
                any = _mm_or_ps(any, _mm_cmpgt_ps(_mm_loadu_ps(row + x), limit));
            bool above = _mm_movemask_ps(any) != 0;
            for (; x < rgb.width; ++x)
                above = above || row[x] > m_gainedClip[p];
            if (above)
                return true;
        }
    }
    return false;
}

void KsHighlightRecovery::recoverTile(const KsChunkyRef& tile, int level, const int origin[2], bool applyGains,
                                      KsChunkyRef& out)
{
    tileLevel = level;
    tileOriginX = origin[0];
    tileOriginY = origin[1];
    if (!tile)
        return;
    const int w = tile->width;
    const int h = tile->height;
    // Without gains still to apply the tile is already gained, hence the other limits. This path
    // also keeps the tile's alpha, where the rebuild writes markers.
    if (!m_reference || m_reference->width <= 0 || m_reference->height <= 0 ||
        !anyAbove(*tile, applyGains ? m_clip : m_gainedClip) || w <= 0 || h <= 0)
    {
        prepareOut(tile, out);
        copyPixels(*tile, *out);
        return;
    }
    const KsPixel gain(m_gain.r, m_gain.g, m_gain.b, 1.0f);
    const KsChunkyData& ref = *m_reference;
    // Tile pixels to reference pixels: level 3 with a reference scale of 16 gives 8 / 16, so
    // column 10 of the level falls on reference column 5.
    const float s = std::ldexp(1.0f, level) / static_cast<float>(std::max(m_referenceScale, 1));

    // The working pixels: the tile itself, or a copy with the gains.
    KsChunkyRef gained;
    if (applyGains)
    {
        gained = KsChunkyData::create(w, h);
        for (int i = 0; i < h; ++i)
        {
            const KsPixel* src = tile->pixelAt(i, 0);
            KsPixel* wk = gained->pixelAt(i, 0);
            for (int j = 0; j < w; ++j)
                wk[j] = KsPixel(src[j].r * gain.r, src[j].g * gain.g, src[j].b * gain.b, src[j].a);
        }
    }
    const KsChunkyData& work = applyGains ? *gained : *tile;

    // The mask, grown by two propagating dilations.
    KsClipMask mask(w, h);
    // Inverted bounds mean empty; the first marked pixel replaces all four. The right and bottom
    // edges are inclusive.
    KsClipRect rect{w, h, -1, -1};
    for (int i = 0; i < h; ++i)
    {
        const KsPixel* p = work.pixelAt(i, 0);
        for (int j = 0; j < w; ++j)
        {
            mask.at(i, j) = Bits::fromFlags(p[j].r > m_gainedClip[0], p[j].g > m_gainedClip[1],
                                            p[j].b > m_gainedClip[2]);
            if (mask.at(i, j))
            {
                rect.left = std::min(rect.left, j);
                rect.right = std::max(rect.right, j);
                rect.top = std::min(rect.top, i);
                rect.bottom = std::max(rect.bottom, i);
            }
        }
    }
    if (!rect.isEmpty())
    {
        rect = rect.grown(2, w, h);
        dilateMask(rect, mask, true, true);
        dilateMask(rect, mask, false, true);
    }

    // The reference's place under each column; its sample is taken only
    // where a pixel is rebuilt.
    std::vector<int> cx(static_cast<size_t>(w));
    std::vector<float> fx(static_cast<size_t>(w));
    for (int j = 0; j < w; ++j)
        axisSample(static_cast<float>(origin[0] + j) * s, ref.width, cx[j], fx[j]);

    // The rebuild: the reference colour at the pixel's own brightness.
    // Each output pixel reads only the working pixel at its own place, so
    // the rebuild goes straight into out, also when out is the tile.
    prepareOut(tile, out);
    for (int i = 0; i < h; ++i)
    {
        int cy;
        float fy;
        axisSample(static_cast<float>(origin[1] + i) * s, ref.height, cy, fy);
        const KsPixel* r0 = ref.pixelAt(cy, 0);
        // A reference of one row has no second one; the first then serves twice.
        const KsPixel* r1 = ref.pixelAt(std::min(cy + 1, ref.height - 1), 0);
        const KsPixel* p = work.pixelAt(i, 0);
        KsPixel* o = out->pixelAt(i, 0);
        for (int j = 0; j < w; ++j)
        {
            const uint32_t word = mask.at(i, j);
            const int count = Bits::count(word);
            if (count == 0)
            {
                o[j] = KsPixel(p[j].r, p[j].g, p[j].b, 256.0f);
                continue;
            }
            // Columns 2 .. W - 3, held inside tiles narrower than 5.
            const int c = w >= 5 ? std::clamp(j, 2, w - 3) : j;
            const int c1 = std::min(cx[c] + 1, ref.width - 1);
            const KsPixel top = lerp(r0[cx[c]], r0[c1], fx[c]);
            const KsPixel bottom = lerp(r1[cx[c]], r1[c1], fx[c]);
            const KsPixel sampled = lerp(top, bottom, fy);
            // The reference is multiplied by the gains in either case, to match the gained working
            // pixels.
            const KsPixel r(sampled.r * gain.r, sampled.g * gain.g, sampled.b * gain.b, sampled.a);
            // A pixel of brightness 240 over a reference of 120 doubles the reference colour. The
            // lower bound avoids a division by zero for a black reference, which then yields
            // black.
            const float v = brightness(p[j]) / std::max(brightness(r), 1e-10f);
            // Alpha carries the kind of pixel: 256 unclipped, 256.5 near clipped, otherwise 256
            // plus the count, such as 257 for one.
            const float marker = (word & Bits::kNearClipped) ? 256.5f : 256.0f + static_cast<float>(count);
            o[j] = KsPixel(r.r * v, r.g * v, r.b * v, marker);
        }
    }
    // Needs the finished rebuild, since it averages over neighbours, and works on gained values,
    // so the gains come off afterwards.
    smoothSeams(*out, mask);
    if (applyGains)
    {
        for (int i = 0; i < h; ++i)
        {
            KsPixel* o = out->pixelAt(i, 0);
            for (int j = 0; j < w; ++j)
                o[j] = KsPixel(o[j].r * m_inverseGain.r, o[j].g * m_inverseGain.g, o[j].b * m_inverseGain.b, o[j].a);
        }
    }
}
