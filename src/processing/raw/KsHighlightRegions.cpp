#include "processing/raw/KsHighlightRecovery.h"

#include "core/KsParallelBands.h"
#include "pixel/KsPixelLCH.h"
#include "pixel/KsPixelLab.h"
#include "processing/raw/KsHighlightPasses.h"

#include <algorithm>
#include <vector>

using Pos = KsRegionFill::Pos;
using Take = KsRegionFill::Take;
namespace Bits = KsClipBits;

namespace
{
// The clipped channel of a single-clipped word (0, 1 or 2).
int clippedChannel(uint32_t word)
{
    return (word & Bits::kRed) ? 0 : (word & Bits::kGreen) ? 1 : 2;
}

void rebuildOne(KsLogRatioTable& stats, int channel, float* v, int x, int y)
{
    if (channel == 0)
        stats.rebuildRed(v, x, y);
    else if (channel == 1)
        stats.rebuildGreen(v, x, y);
    else
        stats.rebuildBlue(v, x, y);
}

// Rebuilds a two-clipped pixel from its valid channel and shifts all
// three by that channel's change (none with these rebuilds, kept for
// estimates that move it).
void rebuildTwo(KsLogRatioTable& stats, uint32_t word, KsPixel& p, int x, int y)
{
    float v[3] = {p.r, p.g, p.b};
    const float original[3] = {p.r, p.g, p.b};
    int kept;
    if (!(word & Bits::kBlue))
    {
        stats.rebuildFromBlue(v, x, y);
        kept = 2;
    }
    else if (!(word & Bits::kGreen))
    {
        stats.rebuildFromGreen(v, x, y);
        kept = 1;
    }
    else
    {
        stats.rebuildFromRed(v, x, y);
        kept = 0;
    }
    const float shift = original[kept] - v[kept];
    p.r = v[0] + shift;
    p.g = v[1] + shift;
    p.b = v[2] + shift;
}

// All three rebuilt, then raised together so that none is below its
// original value.
void rebuildThree(KsLogRatioTable& stats, KsPixel& p, int x, int y)
{
    float v[3] = {p.r, p.g, p.b};
    stats.rebuildAllClipped(v, x, y);
    const float shift = std::max({p.r - v[0], p.g - v[1], p.b - v[2]});
    p.r = v[0] + shift;
    p.g = v[1] + shift;
    p.b = v[2] + shift;
}

// How far from a marked pixel the colour borrowing reads hue and chroma:
// two dilations, then the borrowing pixel's neighbours.
constexpr int kHueReach = 3;

Take regionTake(uint32_t word)
{
    return Bits::count(word) > 0 && !(word & Bits::kRecovered) ? Take::Join : Take::Boundary;
}
} // namespace

KsClipRect KsHighlightRecovery::buildRecoveryMask(const KsChunkyData& image, KsClipMask& mask)
{
    mask.requireSize(image.width, image.height, "buildRecoveryMask");
    m_random = KsRandom();
    // Bands of rows run in parallel, each into its own rows and rectangle;
    // the rectangles are joined afterwards.
    const std::vector<int> limits = ksBandLimits(image.height, 64);
    std::vector<KsClipRect> rects(limits.size() - 1);
    ksParallelBands(limits, [&](int band, int begin, int end) {
        rects[size_t(band)] = markClippedRows(image, begin, end, mask);
    });
    KsClipRect rect;
    rect.left = image.width;
    rect.top = image.height;
    for (const KsClipRect& r : rects)
    {
        if (r.isEmpty())
            continue;
        rect.left = std::min(rect.left, r.left);
        rect.right = std::max(rect.right, r.right);
        rect.top = std::min(rect.top, r.top);
        rect.bottom = std::max(rect.bottom, r.bottom);
    }
    return rect;
}

KsClipRect KsHighlightRecovery::markClippedRows(const KsChunkyData& image, int begin, int end, KsClipMask& mask) const
{
    KsClipRect rect;
    rect.left = image.width;
    rect.top = image.height;
    for (int y = begin; y < end; ++y)
    {
        const KsPixel* p = image.pixelAt(y, 0);
        uint32_t* m = mask.row(y);
        for (int x = 0; x < image.width; ++x)
        {
            const bool r = p[x].r > m_clip[0];
            bool g = p[x].g > m_clip[1];
            const bool b = p[x].b > m_clip[2];
            // Red and blue without green count as all three.
            if (r && b)
                g = true;
            m[x] = Bits::fromFlags(r, g, b) & ~Bits::kOriginal;
            if (m[x] != 0)
            {
                rect.left = std::min(rect.left, x);
                rect.right = std::max(rect.right, x);
                rect.top = std::min(rect.top, y);
                rect.bottom = std::max(rect.bottom, y);
            }
        }
    }
    return rect;
}

uint32_t KsHighlightRecovery::withMeasuredHue(uint32_t word, float r, float g, float b) const
{
    const KsPixel scaled = KsPixel(r, g, b, 256.0f).scaledToMean(40.0f);
    float in[3] = {scaled.r, scaled.g, scaled.b};
    float out[3];
    m_colourMatrix.map3(in, out);
    const KsPixelLCH lch = KsPixel(out[0], out[1], out[2], 256.0f).toLCH();
    return Bits::withHueChroma(word, lch.H, lch.C);
}

void KsHighlightRecovery::measureHueChroma(const KsChunkyData& image, KsClipMask& mask) const
{
    measureHueChroma(image, mask, KsClipRect{0, 0, image.width - 1, image.height - 1});
}

void KsHighlightRecovery::measureHueChroma(const KsChunkyData& image, KsClipMask& mask, const KsClipRect& rect) const
{
    mask.requireSize(image.width, image.height, "measureHueChroma");
    if (rect.isEmpty())
        return;
    // Every word on its own: bands of rows in parallel.
    ksParallelBands(rect.bottom - rect.top + 1, 16, [&](int begin, int end) {
        for (int y = rect.top + begin; y < rect.top + end; ++y)
        {
            const KsPixel* p = image.pixelAt(y, 0);
            uint32_t* m = mask.row(y);
            for (int x = rect.left; x <= rect.right; ++x)
                m[x] = withMeasuredHue(m[x], p[x].r * m_gain.r, p[x].g * m_gain.g, p[x].b * m_gain.b);
        }
    });
}

void KsHighlightRecovery::measureHueChromaNearMarks(const KsChunkyData& image, KsClipMask& mask,
                                                    const KsClipRect& rect) const
{
    mask.requireSize(image.width, image.height, "measureHueChroma");
    if (rect.isEmpty())
        return;
    // The first and last marked column of every row, read before any word
    // is written; then per row the columns from the first to the last
    // marked one of the rows within the reach, grown by the reach.
    std::vector<int> first(size_t(image.height), image.width), last(size_t(image.height), -1);
    ksParallelBands(image.height, 64, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
        {
            const uint32_t* m = mask.row(y);
            int x = 0;
            while (x < image.width && !Bits::isMarked(m[x]))
                ++x;
            if (x == image.width)
                continue;
            first[size_t(y)] = x;
            int z = image.width - 1;
            while (!Bits::isMarked(m[z]))
                --z;
            last[size_t(y)] = z;
        }
    });
    ksParallelBands(rect.bottom - rect.top + 1, 16, [&](int begin, int end) {
        for (int y = rect.top + begin; y < rect.top + end; ++y)
        {
            int from = image.width, to = -1;
            for (int r = std::max(0, y - kHueReach); r <= std::min(image.height - 1, y + kHueReach); ++r)
            {
                from = std::min(from, first[size_t(r)]);
                to = std::max(to, last[size_t(r)]);
            }
            from = std::max(rect.left, from - kHueReach);
            to = std::min(rect.right, to + kHueReach);
            const KsPixel* p = image.pixelAt(y, 0);
            uint32_t* m = mask.row(y);
            for (int x = from; x <= to; ++x)
                m[x] = withMeasuredHue(m[x], p[x].r * m_gain.r, p[x].g * m_gain.g, p[x].b * m_gain.b);
        }
    });
}

void KsHighlightRecovery::sampleBoundary(const KsChunkyData& image, const std::vector<Pos>& boundary,
                                         KsLogRatioTable& table)
{
    for (const Pos& q : boundary)
    {
        const KsPixel& p = *image.pixelAt(q.row, q.column);
        table.addSample(p.r, p.g, p.b, q.column, q.row, 1.0f);
    }
}

void KsHighlightRecovery::recoverSingleClipped(const KsClipRect& rect, KsChunkyData& image, KsClipMask& mask)
{
    mask.requireSize(image.width, image.height, "recoverSingleClipped");
    const KsClipRect area = rect.grown(0, image.width, image.height);
    // Fills start at clipped words; none becomes marked.
    const std::vector<KsMarkedSpan> spans = ksMarkedSpans(mask, area);
    KsRegionFill fill;
    for (int y = area.top; y <= area.bottom; ++y)
    {
        const KsMarkedSpan& span = spans[size_t(y - area.top)];
        for (int x = span.first; x <= span.last; ++x)
        {
            const uint32_t word = mask.at(y, x);
            if (Bits::count(word) == 0 || (word & Bits::kRegionVisited))
                continue;
            fill.fill(y, x, mask, Bits::kRegionVisited, true, true, regionTake);
            m_regionStats.reset(m_statsClip[0], m_statsClip[1], m_statsClip[2]);
            sampleBoundary(image, fill.boundary, m_regionStats);
            for (const Pos& q : fill.region)
            {
                uint32_t& w = mask.at(q.row, q.column);
                if (Bits::count(w) != 1)
                    continue;
                KsPixel& p = *image.pixelAt(q.row, q.column);
                float v[3] = {p.r, p.g, p.b};
                const int c = clippedChannel(w);
                const float floor = std::max(v[(c + 1) % 3], v[(c + 2) % 3]) + 0.25f;
                if (v[c] < floor)
                    continue;
                rebuildOne(m_regionStats, c, v, q.column, q.row);
                (&p.r)[c] = std::max(v[c], floor);
                w = (w & ~(Bits::kChannels | Bits::kCount)) | Bits::kRecovered;
            }
            fill.releaseBoundary(mask);
        }
    }
    // The fills also mark the words around their regions visited; every
    // word loses the mark on its own, so the rows go in bands.
    ksParallelBands(area.bottom - area.top + 1, 16, [&](int begin, int end) {
        for (int y = area.top + begin; y < area.top + end; ++y)
            for (int x = area.left; x <= area.right; ++x)
                mask.at(y, x) &= ~Bits::kRegionVisited;
    });
}

void KsHighlightRecovery::recoverRegion(int row, int column, KsChunkyData& image, KsClipMask& mask)
{
    mask.requireSize(image.width, image.height, "recoverRegion");
    if (!mask.contains(row, column))
        return;
    KsRegionFill fill;
    fill.fill(row, column, mask, Bits::kRegionVisited, true, true, regionTake);
    m_regionStats.reset(m_statsClip[0], m_statsClip[1], m_statsClip[2]);
    sampleBoundary(image, fill.boundary, m_regionStats);
    for (const Pos& q : fill.region)
    {
        uint32_t& w = mask.at(q.row, q.column);
        if (Bits::count(w) != 1)
            continue;
        KsPixel& p = *image.pixelAt(q.row, q.column);
        float v[3] = {p.r, p.g, p.b};
        const int c = clippedChannel(w);
        rebuildOne(m_regionStats, c, v, q.column, q.row);
        (&p.r)[c] = v[c];
        w |= Bits::kRecovered;
    }
    fill.releaseBoundary(mask);
    rebuildPairs(image, mask, fill.region);
    rebuildRest(image, mask, fill.region);
}

void KsHighlightRecovery::rebuildPairs(KsChunkyData& image, KsClipMask& mask, const std::vector<Pos>& region)
{
    KsRegionFill pair;
    KsLogRatioTable stats(m_statsClip[0], m_statsClip[1], m_statsClip[2]);
    stats.setRandom(&m_random);
    for (const Pos& start : region)
    {
        const uint32_t w0 = mask.at(start.row, start.column);
        if (Bits::count(w0) != 2 || (w0 & Bits::kPairVisited))
            continue;
        int n = 0;
        pair.fill(start.row, start.column, mask, Bits::kPairVisited, true, false, [&n](uint32_t w) {
            const int c = Bits::count(w);
            if (c == 0 || c == 3)
                ++n;
            if (c == 3)
                return Take::Skip;
            return c == 0 || (w & Bits::kRecovered) ? Take::Boundary : Take::Join;
        });
        const size_t size = pair.boundary.size();
        if (size > 4 || static_cast<size_t>(n / 4) < size)
        {
            stats.reset(m_statsClip[0], m_statsClip[1], m_statsClip[2]);
            sampleBoundary(image, pair.boundary, stats);
            for (const Pos& q : pair.region)
            {
                uint32_t& w = mask.at(q.row, q.column);
                if (Bits::count(w) != 2)
                    continue;
                rebuildTwo(stats, w, *image.pixelAt(q.row, q.column), q.column, q.row);
                w |= Bits::kRecovered;
            }
        }
        pair.releaseBoundary(mask);
    }
}

void KsHighlightRecovery::rebuildRest(KsChunkyData& image, KsClipMask& mask, const std::vector<Pos>& region)
{
    KsRegionFill rest;
    KsLogRatioTable stats(m_statsClip[0], m_statsClip[1], m_statsClip[2]);
    stats.setRandom(&m_random);
    for (const Pos& start : region)
    {
        const uint32_t w0 = mask.at(start.row, start.column);
        if (!(w0 & Bits::kChannels) || (w0 & Bits::kRecovered))
            continue;
        rest.fill(start.row, start.column, mask, Bits::kFinalVisited, false, false, regionTake);
        stats.reset(m_statsClip[0], m_statsClip[1], m_statsClip[2]);
        sampleBoundary(image, rest.boundary, stats);
        for (const Pos& q : rest.region)
        {
            uint32_t& w = mask.at(q.row, q.column);
            const int c = Bits::count(w);
            KsPixel& p = *image.pixelAt(q.row, q.column);
            if (c == 2)
                rebuildTwo(stats, w, p, q.column, q.row);
            else if (c == 3)
                rebuildThree(stats, p, q.column, q.row);
            if (c == 2 || c == 3)
                w |= Bits::kRecovered;
        }
        rest.releaseBoundary(mask);
    }
}

void KsHighlightRecovery::borrowNeighbourColour(const KsClipRect& rect, KsChunkyData& image, KsClipMask& mask) const
{
    mask.requireSize(image.width, image.height, "borrowNeighbourColour");
    const KsClipRect area = rect.inner(image.width, image.height);
    // The near-clipped words lie in the marked spans; the mask does not
    // change here.
    const std::vector<KsMarkedSpan> spans = ksMarkedSpans(mask, area);
    for (int y = area.top; y <= area.bottom; ++y)
    {
        const KsMarkedSpan& span = spans[size_t(y - area.top)];
        for (int x = span.first; x <= span.last; ++x)
        {
            if (!(mask.at(y, x) & Bits::kNearClipped))
                continue;
            const KsPixel* choice = image.pixelAt(y, x);
            float q = ksHueRank(Bits::hueOf(mask.at(y, x)));
            float k = Bits::chromaOf(mask.at(y, x));
            for (int dy = -1; dy <= 1; ++dy)
            {
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const uint32_t nw = mask.at(y + dy, x + dx);
                    if ((dy == 0 && dx == 0) || (nw & Bits::kChannels))
                        continue;
                    const float q2 = ksHueRank(Bits::hueOf(nw));
                    const float k2 = Bits::chromaOf(nw);
                    if ((q <= q2 && k >= k2) || (q2 > 1.5f * q && k > 10.0f) || (k2 < 10.0f && k >= k2) ||
                        (k > 10.0f && k2 < 0.5f * k))
                    {
                        choice = image.pixelAt(y + dy, x + dx);
                        q = q2;
                        k = k2;
                    }
                }
            }
            KsPixel& p = *image.pixelAt(y, x);
            const float shift = p.average() - choice->average();
            const KsPixel c = *choice;
            p.r = c.r + shift;
            p.g = c.g + shift;
            p.b = c.b + shift;
        }
    }
    // The new colours measured, every word on its own: bands in parallel.
    if (area.isEmpty())
        return;
    ksParallelBands(area.bottom - area.top + 1, 16, [&](int begin, int end) {
        for (int y = area.top + begin; y < area.top + end; ++y)
        {
            for (int x = area.left; x <= area.right; ++x)
            {
                uint32_t& w = mask.at(y, x);
                if (!(w & Bits::kNearClipped))
                    continue;
                const KsPixel& p = *image.pixelAt(y, x);
                w = withMeasuredHue(w, ksHighlightExp(p.r), ksHighlightExp(p.g), ksHighlightExp(p.b));
            }
        }
    });
}
