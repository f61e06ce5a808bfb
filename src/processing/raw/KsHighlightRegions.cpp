#include "processing/raw/KsHighlightRecovery.h"

#include "core/KsParallelBands.h"
#include "core/KsStatus.h"
#include "pixel/KsPixelLCH.h"
#include "pixel/KsPixelLab.h"
#include "processing/raw/KsHighlightPasses.h"
#include "processing/raw/KsRegionPlan.h"

#include <algorithm>
#include <vector>

namespace Bits = KsClipBits;

namespace
{
// The boundary pixels and pixels a region pass plans before it runs
// them: a few megabytes, and enough for the work to spread well.
constexpr size_t kPlannedEntries = size_t(1) << 18;

constexpr int kProgressRows = 64;

// How far from a marked pixel the colour borrowing reads hue and chroma:
// two dilations, then the borrowing pixel's neighbours.
constexpr int kHueReach = 3;

// The neighbour whose colour a near-clipped pixel borrows, by the hue and
// chroma bytes alone: 0 to 8 (row by row from up-left, 4 the pixel
// itself).
uint8_t chosenNeighbour(const KsClipMask& mask, int y, int x)
{
    int choice = 4;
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
                choice = (dy + 1) * 3 + dx + 1;
                q = q2;
                k = k2;
            }
        }
    }
    return uint8_t(choice);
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

void KsHighlightRecovery::recoverSingleClipped(const KsClipRect& rect, KsChunkyData& image, KsClipMask& mask,
                                               int parts)
{
    mask.requireSize(image.width, image.height, "recoverSingleClipped");
    const KsClipRect area = rect.grown(0, image.width, image.height);
    // Fills start at clipped words; none becomes marked.
    const std::vector<KsMarkedSpan> spans = ksMarkedSpans(mask, area);
    KsRegionPlan plan(m_statsClip, m_regionStats);
    for (int y = area.top; y <= area.bottom; ++y)
    {
        const KsMarkedSpan& span = spans[size_t(y - area.top)];
        for (int x = span.first; x <= span.last; ++x)
        {
            const uint32_t word = mask.at(y, x);
            if (Bits::count(word) == 0 || (word & Bits::kRegionVisited))
                continue;
            plan.planSingleClipped(y, x, image, mask);
            if (plan.plannedEntries() >= kPlannedEntries)
                plan.run(image, m_random, parts);
        }
    }
    plan.run(image, m_random, parts);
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
    KsRegionPlan plan(m_statsClip, m_regionStats);
    plan.planRegion(row, column, mask);
    plan.run(image, m_random);
}

void KsHighlightRecovery::recoverRegions(const KsClipRect& rect, KsChunkyData& image, KsClipMask& mask,
                                         KsStatus* status, int parts)
{
    mask.requireSize(image.width, image.height, "recoverRegions");
    // Regions start at clipped words; none becomes marked.
    const std::vector<KsMarkedSpan> spans = ksMarkedSpans(mask, rect);
    KsRegionPlan plan(m_statsClip, m_regionStats);
    for (int y = rect.top; y <= rect.bottom; ++y)
    {
        const int done = y - rect.top;
        if (status && done % kProgressRows == 0)
            status->showProgress(done + 1, QString());
        const KsMarkedSpan& span = spans[size_t(done)];
        for (int x = span.first; x <= span.last; ++x)
        {
            const uint32_t w = mask.at(y, x);
            if (Bits::count(w) == 0 || (w & Bits::kRegionVisited))
                continue;
            plan.planRegion(y, x, mask);
            if (plan.plannedEntries() >= kPlannedEntries)
                plan.run(image, m_random, parts);
        }
    }
    plan.run(image, m_random, parts);
}

void KsHighlightRecovery::borrowNeighbourColour(const KsClipRect& rect, KsChunkyData& image, KsClipMask& mask) const
{
    mask.requireSize(image.width, image.height, "borrowNeighbourColour");
    const KsClipRect area = rect.inner(image.width, image.height);
    // The near-clipped words lie in the marked spans; the mask does not
    // change here. The choices read only the mask: they are made first,
    // in bands of rows in parallel. The colours then go in row order, a
    // pixel taking its chosen neighbour's current colour (changed already
    // when that neighbour came earlier).
    const std::vector<KsMarkedSpan> spans = ksMarkedSpans(mask, area);
    std::vector<std::vector<uint8_t>> choices(spans.size());
    ksParallelBands(int(spans.size()), 16, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
        {
            const int y = area.top + i;
            for (int x = spans[size_t(i)].first; x <= spans[size_t(i)].last; ++x)
                if (mask.at(y, x) & Bits::kNearClipped)
                    choices[size_t(i)].push_back(chosenNeighbour(mask, y, x));
        }
    });
    for (int y = area.top; y <= area.bottom; ++y)
    {
        const KsMarkedSpan& span = spans[size_t(y - area.top)];
        const uint8_t* chosen = choices[size_t(y - area.top)].data();
        for (int x = span.first; x <= span.last; ++x)
        {
            if (!(mask.at(y, x) & Bits::kNearClipped))
                continue;
            const int c = *chosen++;
            const KsPixel* choice = image.pixelAt(y + c / 3 - 1, x + c % 3 - 1);
            KsPixel& p = *image.pixelAt(y, x);
            const float shift = p.average() - choice->average();
            const KsPixel chosenColour = *choice;
            p.r = chosenColour.r + shift;
            p.g = chosenColour.g + shift;
            p.b = chosenColour.b + shift;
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
