#include "processing/raw/KsHighlightPasses.h"

#include "core/KsParallelBands.h"
#include "numerics/KsFastLogExp.h"
#include "pixel/KsNoiseMultiScaleFilter.h"
#include "pixel/KsNoiseWorkingSpace.h"
#include "pixel/KsPlaneFilters.h"
#include "pixel/KsScratchRows.h"

#include <xmmintrin.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace Bits = KsClipBits;

namespace
{
// Whole-image passes run in bands of rows on the band helpers; every
// pixel below is computed on its own, so a band split changes nothing.
constexpr int kBandRows = 16;

bool hasChannel(const KsClipMask& mask, int row, int column)
{
    return (mask.at(row, column) & Bits::kChannels) != 0;
}

bool isSingle(const KsClipMask& mask, int row, int column)
{
    return Bits::count(mask.at(row, column)) == 1;
}

// Every pixel of the 5 x 5 window (rows and columns held to the mask) is
// clipped or near clipped.
bool windowMarked(const KsClipMask& mask, int row, int column)
{
    for (int dy = -2; dy <= 2; ++dy)
    {
        const int y = std::clamp(row + dy, 0, mask.height() - 1);
        for (int dx = -2; dx <= 2; ++dx)
        {
            const int x = std::clamp(column + dx, 0, mask.width() - 1);
            if (!Bits::isMarked(mask.at(y, x)))
                return false;
        }
    }
    return true;
}
} // namespace

void toWorkingLog(KsChunkyData& image, const KsPixel& gains)
{
    const __m128 gain = _mm_setr_ps(gains.r, gains.g, gains.b, 1.0f);
    const __m128 floor = _mm_set1_ps(0.000001f);
    const __m128 half = _mm_set1_ps(0.5f);
    ksParallelBands(image.height, kBandRows, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
        {
            float* p = &image.pixelAt(y, 0)->r;
            for (int x = 0; x < image.width; ++x, p += 4)
            {
                const __m128 v = _mm_mul_ps(_mm_loadu_ps(p), gain);
                _mm_storeu_ps(p, ksFastLog(_mm_add_ps(_mm_max_ps(v, floor), half)));
            }
        }
    });
}

namespace
{
// One pixel out of the L-domain, as fromWorkingLog: the fourth component
// becomes 256.
inline void pixelFromWorkingLog(KsPixel& pixel, __m128 value, __m128 gain)
{
    const __m128 v = _mm_max_ps(_mm_sub_ps(ksFastExp(value), _mm_set1_ps(0.5f)), _mm_setzero_ps());
    _mm_storeu_ps(&pixel.r, _mm_mul_ps(v, gain));
    pixel.a = 256.0f;
}

__m128 fromLogGain(const KsPixel& inverseGains)
{
    return _mm_setr_ps(inverseGains.r, inverseGains.g, inverseGains.b, 1.0f);
}

// Rows begin .. end - 1 out of the L-domain, as fromWorkingLog.
void rowsFromWorkingLog(KsChunkyData& image, const KsPixel& inverseGains, int begin, int end)
{
    const __m128 gain = fromLogGain(inverseGains);
    for (int y = begin; y < end; ++y)
    {
        KsPixel* row = image.pixelAt(y, 0);
        for (int x = 0; x < image.width; ++x)
            pixelFromWorkingLog(row[x], _mm_loadu_ps(&row[x].r), gain);
    }
}
} // namespace

void fromWorkingLog(KsChunkyData& image, const KsPixel& inverseGains)
{
    ksParallelBands(image.height, kBandRows,
                    [&](int begin, int end) { rowsFromWorkingLog(image, inverseGains, begin, end); });
}

namespace
{
const int8_t kEight[8][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

// A word that spreads in this step: marked before it began (a word marked
// during the step carries the newly-near bit).
bool spreads(uint32_t w)
{
    return Bits::isMarked(w) && !(w & Bits::kNewlyNear);
}

// The dilation without propagation, in bands of rows: a word not marked
// becomes near clipped when a neighbour inside the area spreads, whatever
// the order, so each band spreads the words of its rows and of the rows
// next to it into its own rows only. The rows next to a band are read from
// copies taken before any band starts.
void dilateInBands(const KsClipRect& area, const KsClipRect& done, KsClipMask& mask, int n)
{
    const int w = mask.width();
    const std::vector<int> limits = ksBandLimits(done.bottom - done.top + 1, kBandRows);
    const size_t bands = limits.size() - 1;
    std::vector<std::vector<uint32_t>> above(bands), below(bands);
    for (size_t b = 0; b < bands; ++b)
    {
        const int first = done.top + limits[b];
        const int last = done.top + limits[b + 1] - 1;
        if (first - 1 >= 0)
            above[b].assign(mask.row(first - 1), mask.row(first - 1) + w);
        if (last + 1 < mask.height())
            below[b].assign(mask.row(last + 1), mask.row(last + 1) + w);
    }
    ksParallelBands(limits, [&](int band, int begin, int end) {
        const int first = done.top + begin;
        const int last = done.top + end - 1;
        const int top = std::max(first - 1, area.top);
        const int bottom = std::min(last + 1, area.bottom);
        for (int y = top; y <= bottom; ++y)
        {
            const uint32_t* centres = y < first ? above[size_t(band)].data()
                                      : y > last ? below[size_t(band)].data()
                                                 : mask.row(y);
            for (int x = area.left; x <= area.right; ++x)
            {
                if (!spreads(centres[x]))
                    continue;
                for (int k = 0; k < n; ++k)
                {
                    const int ny = y + kEight[k][0];
                    if (ny < first || ny > last)
                        continue;
                    uint32_t& word = mask.at(ny, x + kEight[k][1]);
                    word = Bits::markedNear(word, 0, false);
                }
            }
        }
    });
}
} // namespace

void dilateMask(const KsClipRect& rect, KsClipMask& mask, bool eightNeighbours, bool propagate)
{
    const KsClipRect area = rect.inner(mask.width(), mask.height());
    if (area.isEmpty())
        return;
    const int n = eightNeighbours ? 8 : 4;
    const KsClipRect done = area.grown(1, mask.width(), mask.height());
    if (!propagate)
    {
        dilateInBands(area, done, mask, n);
        ksParallelBands(done.bottom - done.top + 1, kBandRows, [&](int begin, int end) {
            for (int y = done.top + begin; y < done.top + end; ++y)
                for (int x = done.left; x <= done.right; ++x)
                    mask.at(y, x) &= ~Bits::kNewlyNear;
        });
        return;
    }
    // With propagation the first spreading neighbour gives its channels:
    // the order counts, so this form stays one pass.
    for (int y = area.top; y <= area.bottom; ++y)
    {
        for (int x = area.left; x <= area.right; ++x)
        {
            const uint32_t centre = mask.at(y, x);
            if (!Bits::isMarked(centre) || (centre & Bits::kNewlyNear))
                continue;
            for (int k = 0; k < n; ++k)
            {
                uint32_t& w = mask.at(y + kEight[k][0], x + kEight[k][1]);
                w = Bits::markedNear(w, centre, propagate);
            }
        }
    }
    for (int y = done.top; y <= done.bottom; ++y)
        for (int x = done.left; x <= done.right; ++x)
            mask.at(y, x) &= ~Bits::kNewlyNear;
}

std::vector<KsMarkedSpan> ksMarkedSpans(const KsClipMask& mask, const KsClipRect& area)
{
    std::vector<KsMarkedSpan> spans(size_t(std::max(0, area.bottom - area.top + 1)));
    if (area.isEmpty())
        return spans;
    ksParallelBands(area.bottom - area.top + 1, kBandRows, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
        {
            const uint32_t* m = mask.row(area.top + i);
            int x = area.left;
            while (x <= area.right && !Bits::isMarked(m[x]))
                ++x;
            if (x > area.right)
                continue;
            int z = area.right;
            while (!Bits::isMarked(m[z]))
                --z;
            spans[size_t(i)] = KsMarkedSpan{x, z};
        }
    });
    return spans;
}

void closeMaskGaps(const KsClipRect& rect, KsClipMask& mask)
{
    const KsClipRect area = rect.inner(mask.width(), mask.height());
    // Only near-clipped words change, and none becomes marked.
    const std::vector<KsMarkedSpan> spans = ksMarkedSpans(mask, area);
    for (int y = area.top; y <= area.bottom; ++y)
    {
        const KsMarkedSpan& span = spans[size_t(y - area.top)];
        for (int x = span.first; x <= span.last; ++x)
        {
            uint32_t& w = mask.at(y, x);
            if (!(w & Bits::kNearClipped))
                continue;
            if ((hasChannel(mask, y, x - 1) && hasChannel(mask, y, x + 1)) ||
                (hasChannel(mask, y - 1, x) && hasChannel(mask, y + 1, x)) || windowMarked(mask, y, x))
                w = (w & ~Bits::kNearClipped) | Bits::kAllClipped;
        }
    }
}

void promoteIsolatedSingles(const KsClipRect& rect, KsClipMask& mask)
{
    const KsClipRect area = rect.inner(mask.width(), mask.height());
    // Only single-clipped words change, and they stay marked.
    const std::vector<KsMarkedSpan> spans = ksMarkedSpans(mask, area);
    for (int y = area.top; y <= area.bottom; ++y)
    {
        const KsMarkedSpan& span = spans[size_t(y - area.top)];
        for (int x = span.first; x <= span.last; ++x)
        {
            uint32_t& w = mask.at(y, x);
            if (Bits::count(w) != 1)
                continue;
            const bool vertical = !isSingle(mask, y - 1, x) && !isSingle(mask, y + 1, x);
            const bool horizontal = !isSingle(mask, y, x - 1) && !isSingle(mask, y, x + 1);
            if (vertical || horizontal)
                w |= Bits::kAllClipped;
        }
    }
}

namespace
{
// The smoothing of smoothChroma into planes (three of the image's size);
// then, row by row, the planes' row back in RGB and `write` run on it,
// which writes the image's row and may reuse the planes' row.
void smoothChromaThen(KsChunkyData& image, KsPlanarData& planes, const std::function<void(int, int)>& write)
{
    const int w = image.width;
    const KsNoiseWorkingSpace space(KsNoiseWorkingSpace::kGreenDifferences);
    const auto rowsOf = [&planes, w](int begin, int end) {
        return KsPlanarRef(new KsPlanarData(&planes, KsRect(0, begin, w, end)));
    };
    // Each row goes through the working space's transform (a row at a
    // time in any case) as soon as it is copied, while it is in the cache.
    ksParallelBands(image.height, kBandRows, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
        {
            const KsPixel* p = image.pixelAt(y, 0);
            float* d[3] = {planes.row(0, y), planes.row(1, y), planes.row(2, y)};
            for (int x = 0; x < w; ++x)
            {
                d[0][x] = p[x].r;
                d[1][x] = p[x].g;
                d[2][x] = p[x].b;
            }
            KsPlanarRef row = rowsOf(y, y + 1);
            space.toWorking(row, row);
        }
    });
    // The chroma planes one after the other (the filter's pyramid is as
    // large again as its plane), each in bands, the second on the first
    // one's pyramid planes.
    ksNoiseMultiScaleFilterPlanes(planes, 1, 2, 0.05f, true);
    ksParallelBands(image.height, kBandRows, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
        {
            KsPlanarRef row = rowsOf(y, y + 1);
            space.fromWorking(row, row);
            write(y, y + 1);
        }
    });
}

// Rows begin .. end - 1 of the image take the planes' pixels.
void writeSmoothedRows(KsChunkyData& image, const KsPlanarData& planes, int begin, int end)
{
    for (int y = begin; y < end; ++y)
    {
        KsPixel* p = image.pixelAt(y, 0);
        const float* s[3] = {planes.row(0, y), planes.row(1, y), planes.row(2, y)};
        for (int x = 0; x < image.width; ++x)
            p[x] = KsPixel(s[0][x], s[1][x], s[2][x], 256.0f);
    }
}

// Rows begin .. end - 1 of the smoothed planes in one pass: into the
// blend's planes (R - G, B - G and G, in place) and out of the L-domain
// into the image. The blend then overwrites the marked pixels only, and
// takes those out of the L-domain itself: every pixel gets what the
// smoothing, the blend and fromWorkingLog one after the other give it.
void writeBlendSourceAndLinearRows(KsChunkyData& image, KsPlanarData& planes, const KsPixel& inverseGains,
                                   int begin, int end)
{
    const __m128 gain = fromLogGain(inverseGains);
    for (int y = begin; y < end; ++y)
    {
        KsPixel* p = image.pixelAt(y, 0);
        float* s[3] = {planes.row(0, y), planes.row(1, y), planes.row(2, y)};
        for (int x = 0; x < image.width; ++x)
        {
            const float r = s[0][x], g = s[1][x], b = s[2][x];
            s[0][x] = r - g;
            s[1][x] = b - g;
            s[2][x] = g;
            pixelFromWorkingLog(p[x], _mm_setr_ps(r, g, b, 256.0f), gain);
        }
    }
}

// Rows begin .. end - 1 of the blend's planes: R - G, B - G and G.
void blendSourceRows(const KsChunkyData& image, KsPlanarData& planes, int begin, int end)
{
    for (int y = begin; y < end; ++y)
    {
        const KsPixel* p = image.pixelAt(y, 0);
        float* d0 = planes.row(0, y);
        float* d1 = planes.row(1, y);
        float* d2 = planes.row(2, y);
        for (int x = 0; x < image.width; ++x)
        {
            d0[x] = p[x].r - p[x].g;
            d1[x] = p[x].b - p[x].g;
            d2[x] = p[x].g;
        }
    }
}

// Each of the blend's planes smoothed in place, in bands of rows.
void blurBlendPlanes(KsPlanarRef& planes)
{
    for (int p = 0; p < 3; ++p)
        ksBlurPlane5InBands(planes, p, 0.34f);
}

// Columns x0 .. x1 - 1 of a row: the marked pixels take the smoothed
// planes' values.
void blendRow(KsPixel* p, const uint32_t* m, const float* s0, const float* s1, const float* s2, int x0, int x1)
{
    for (int x = x0; x < x1; ++x)
    {
        if (!Bits::isMarked(m[x]))
            continue;
        p[x].r = s2[x] + s0[x];
        p[x].g = s2[x];
        p[x].b = s2[x] + s1[x];
    }
}

// Rows begin .. end - 1: the marked pixels take the smoothed planes.
void blendRows(KsChunkyData& image, const KsClipMask& mask, const KsPlanarData& smooth, int begin, int end)
{
    for (int y = begin; y < end; ++y)
        blendRow(image.pixelAt(y, 0), mask.row(y), smooth.row(0, y), smooth.row(1, y), smooth.row(2, y), 0,
                 image.width);
}
} // namespace

void smoothChroma(KsChunkyData& image)
{
    if (image.width <= 0 || image.height <= 0)
        return;
    KsPlanarRef planes = KsPlanarData::create(3, image.width, image.height);
    smoothChromaThen(image, *planes, [&](int begin, int end) { writeSmoothedRows(image, *planes, begin, end); });
}

void blendMaskedArea(KsChunkyData& image, const KsClipMask& mask)
{
    mask.requireSize(image.width, image.height, "blendMaskedArea");
    if (image.width <= 0 || image.height <= 0)
        return;
    KsPlanarRef planes = KsPlanarData::create(3, image.width, image.height);
    ksParallelBands(image.height, kBandRows,
                    [&](int begin, int end) { blendSourceRows(image, *planes, begin, end); });
    blurBlendPlanes(planes);
    ksParallelBands(image.height, kBandRows, [&](int begin, int end) { blendRows(image, mask, *planes, begin, end); });
}

void smoothBlendFromWorkingLog(KsChunkyData& image, const KsClipMask& mask, const KsPixel& inverseGains)
{
    mask.requireSize(image.width, image.height, "blendMaskedArea");
    if (image.width <= 0 || image.height <= 0)
        return;
    // The blend's planes are the smoothing's, each band's rows taken over
    // as the smoothed pixels leave them for the image, out of the L-domain
    // at once; only the marked pixels are blended and taken out of it
    // afterwards.
    // The smoothed planes are needed at marked pixels only: each row with
    // marks is smoothed on its own, as the whole planes would give it.
    KsPlanarRef planes = KsPlanarData::create(3, image.width, image.height);
    smoothChromaThen(image, *planes, [&](int begin, int end) {
        writeBlendSourceAndLinearRows(image, *planes, inverseGains, begin, end);
    });
    const std::vector<KsMarkedSpan> spans =
        ksMarkedSpans(mask, KsClipRect{0, 0, image.width - 1, image.height - 1});
    const __m128 gain = fromLogGain(inverseGains);
    ksParallelBands(image.height, kBandRows, [&](int begin, int end) {
        KsScratchRows smooth(3, image.width);
        for (int y = begin; y < end; ++y)
        {
            const KsMarkedSpan& span = spans[size_t(y)];
            if (span.first > span.last)
                continue;
            for (int p = 0; p < 3; ++p)
                ksBlurPlane5Row(*planes, p, y, 0.34f, smooth.row(p));
            KsPixel* row = image.pixelAt(y, 0);
            const uint32_t* m = mask.row(y);
            blendRow(row, m, smooth.row(0), smooth.row(1), smooth.row(2), span.first, span.last + 1);
            for (int x = span.first; x <= span.last; ++x)
                if (Bits::isMarked(m[x]))
                    pixelFromWorkingLog(row[x], _mm_loadu_ps(&row[x].r), gain);
        }
    });
}

float ksHueRank(float h)
{
    if (h <= 85.0f)
        return (h + 30.0f) / 115.0f;
    if (h <= 125.0f)
        return 1.0f - (h - 85.0f) / 40.0f;
    if (h <= 185.0f)
        return (h - 125.0f) / 60.0f;
    if (h <= 330.0f)
        return 1.0f - (h - 185.0f) / 145.0f;
    return (h - 330.0f) / 115.0f;
}
