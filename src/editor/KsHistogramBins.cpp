#include "editor/KsHistogramBins.h"

#include "core/KsParallelBands.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsRowKernels.h"
#include "color/KsColorManager.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <emmintrin.h>

namespace {

constexpr float kMinWeight = 0.001f;

// The length of a bar of value v on a scale whose maximum M has length
// L. Where the inner bins are all empty (M = 0) the end bins are drawn at
// full length.
float barLength(int L, float v, float M)
{
    return M > 0.0f ? static_cast<float>(L) * v / M : static_cast<float>(L);
}

float clampLength(float l, int limit)
{
    if (!(l > 0.0f))
        return 0.0f;
    return std::min(l, static_cast<float>(limit));
}

// A one-pixel bar of length l up from row y0; returns the row it ends at.
int drawBar(QPainter& p, int x, int y0, float l)
{
    const int top = y0 - static_cast<int>(std::ceil(l));
    if (top == y0)
        return y0;
    p.drawLine(x, y0, x, top);
    return top;
}

// Bands of at least 128 rows, at most 16 of them.
std::vector<int> bandLimits(int height)
{
    const int bands = std::clamp(height / 128, 1, 16);
    std::vector<int> limits(static_cast<size_t>(bands) + 1);
    for (int band = 0; band <= bands; ++band)
        limits[static_cast<size_t>(band)] = static_cast<int>(static_cast<int64_t>(height) * band / bands);
    return limits;
}

QColor displayColour(const KsColorHistogram& h, int i)
{
    return KsColorManager::instance()->toDisplayColor(h.meanColour(i));
}

} // namespace

// The bin of an axis value x in [0, 1]: floor(cbrt(x) n), and n - 1 for
// x = 1, found without a cube root. Bin k begins at the smallest float x
// with x n^3 >= k^3 (tested exactly in long double: 24 + 36 bits), so the
// binning is exact. A table over the float's exponent and top mantissa bits
// gives the bin at the start of the value's cell; the borders inside the
// cell (at most one for up to about 380 bins) are stepped over.
class KsHistogramBins::Axis
{
public:
    explicit Axis(int n)
        : m_borders(static_cast<size_t>(n) + 1)
        , m_start(kCells)
    {
        const long double cube = static_cast<long double>(n) * n * n;
        m_borders[0] = 0;
        for (int k = 1; k < n; ++k)
            m_borders[static_cast<size_t>(k)] = firstAtOrAbove(static_cast<long double>(k) * k * k, cube);
        m_borders[static_cast<size_t>(n)] = kPastLastBorder;
        int bin = 0;
        for (uint32_t cell = 0; cell < kCells; ++cell) {
            const uint32_t first = cell == 0 ? 0u : (cell + kBaseCell) << kCellShift;
            while (first >= m_borders[static_cast<size_t>(bin) + 1])
                ++bin;
            m_start[cell] = bin;
        }
    }

    // xBits: the bits of x, and cell: its table cell.
    int binOf(uint32_t xBits, int32_t cell) const
    {
        int bin = m_start[static_cast<size_t>(cell)];
        const uint32_t* border = m_borders.data() + 1;
        bin += xBits >= border[bin];
        while (xBits >= border[bin])
            ++bin;
        return bin;
    }

    const uint32_t* borders() const { return m_borders.data(); }
    const int32_t* cellStart() const { return m_start.data(); }

private:
    static uint32_t bitsOf(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    }
    static float floatOf(uint32_t u)
    {
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    }
    // The bits of the smallest float x >= 0 with x cube >= k3.
    static uint32_t firstAtOrAbove(long double k3, long double cube)
    {
        uint32_t u = bitsOf(static_cast<float>(k3 / cube));
        while (u > 0 && static_cast<long double>(floatOf(u - 1)) * cube >= k3)
            --u;
        while (static_cast<long double>(floatOf(u)) * cube < k3)
            ++u;
        return u;
    }

    std::vector<uint32_t> m_borders;
    std::vector<int32_t> m_start;
};

// Per-bin colour sums of the eight histograms while binning, each bin's
// sums and weight together as four doubles (weights are whole, so a double
// holds them exactly). Every pixel adds to one bin per channel, of the
// channel's dominant or other part, and to its luminance bin: the counts,
// "RGB sum" and the dominant histograms are put together from those parts
// at the end. A pure red pixel (not counted in "RGB sum" at its G and B)
// only counts at its G and B.
struct KsHistogramBins::Accumulator
{
    explicit Accumulator(int n)
        : bins(n)
        , countedOnly(static_cast<size_t>(2 * n), 0)
        , colours(static_cast<size_t>(4 * kParts * n), 0.0)
    {
    }

    // Bins a row four pixels at a time: R, G, B and the luminance of each
    // to the axis and to their bins, and the pixel's conditions (bit 0: red
    // dominant, 1: green, 2: blue, 3: pure red, which "RGB sum" counts in
    // its R bin only).
    void addRow(const KsPixel* row, int width, const Axis& axis, float lo, float scale)
    {
        alignas(16) KsPixel quad[4];
        for (int x = 0; x < width; x += 4) {
            const int count = std::min(4, width - x);
            const KsPixel* p = row + x;
            if (count < 4) { // the row's last pixels, padded with black
                std::fill(quad, quad + 4, KsPixel(0.0f, 0.0f, 0.0f, 0.0f));
                std::copy(p, p + count, quad);
                p = quad;
            }
            addQuad(p, count, axis, lo, scale);
        }
    }

    void addQuad(const KsPixel* p, int count, const Axis& axis, float lo, float scale)
    {
        __m128 r = _mm_loadu_ps(&p[0].r);
        __m128 g = _mm_loadu_ps(&p[1].r);
        __m128 b = _mm_loadu_ps(&p[2].r);
        __m128 a = _mm_loadu_ps(&p[3].r);
        _MM_TRANSPOSE4_PS(r, g, b, a);
        // As KsPixel::luminance: (wR r + wG g) + wB b.
        const __m128 lum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(kKsLumaR), r), _mm_mul_ps(_mm_set1_ps(kKsLumaG), g)),
                                      _mm_mul_ps(_mm_set1_ps(kKsLumaB), b));
        alignas(16) uint32_t bits[16];
        alignas(16) int32_t cells[16];
        const __m128 channels[4] = {r, g, b, lum};
        for (int c = 0; c < 4; ++c)
            toAxis(channels[c], lo, scale, bits + 4 * c, cells + 4 * c);
        // max(g, b) as std::max(g, b), which keeps g unless g < b.
        const int redDominant = _mm_movemask_ps(_mm_cmpge_ps(r, _mm_max_ps(b, g)));
        const int greenDominant = _mm_movemask_ps(_mm_cmpge_ps(g, _mm_max_ps(b, r)));
        const int blueDominant = _mm_movemask_ps(_mm_cmpge_ps(b, _mm_max_ps(g, r)));
        const __m128 zero = _mm_setzero_ps();
        const int pureRed = _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(r, _mm_set1_ps(254.0f)),
                                                       _mm_and_ps(_mm_cmpeq_ps(g, zero), _mm_cmpeq_ps(b, zero))));
        for (int i = 0; i < count; ++i) {
            const int32_t index[4] = {axis.binOf(bits[i], cells[i]), axis.binOf(bits[4 + i], cells[4 + i]),
                                      axis.binOf(bits[8 + i], cells[8 + i]), axis.binOf(bits[12 + i], cells[12 + i])};
            const int flags = ((redDominant >> i) & 1) | ((greenDominant >> i) & 1) << 1 | ((blueDominant >> i) & 1) << 2
                | ((pureRed >> i) & 1) << 3;
            add(p[i], index, flags);
        }
    }

    // (v - lo) scale clamped to 0 .. 1 (NaN to 0: max returns its second
    // operand), as bits and table cells.
    static void toAxis(__m128 v, float lo, float scale, uint32_t* bits, int32_t* cells)
    {
        const __m128 t = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_sub_ps(v, _mm_set1_ps(lo)), _mm_set1_ps(scale)),
                                               _mm_setzero_ps()),
                                    _mm_set1_ps(1.0f));
        const __m128i u = _mm_castps_si128(t);
        __m128i cell = _mm_sub_epi32(_mm_srli_epi32(u, kCellShift), _mm_set1_epi32(static_cast<int>(kBaseCell)));
        cell = _mm_max_epi16(cell, _mm_setzero_si128()); // the cells fit 16 bits
        _mm_store_si128(reinterpret_cast<__m128i*>(bits), u);
        _mm_store_si128(reinterpret_cast<__m128i*>(cells), cell);
    }

    // index: the bins of R, G, B and the luminance; flags as addQuad's.
    void add(const KsPixel& p, const int32_t* index, int flags)
    {
        const __m128d rg = _mm_cvtps_pd(_mm_setr_ps(p.r, p.g, 0.0f, 0.0f));
        const __m128d b1 = _mm_setr_pd(static_cast<double>(p.b), 1.0);
        addColour(((flags & 1) ^ 1), index[0], rg, b1);
        for (int c = 1; c < 3; ++c) {
            if (flags & kPureRed)
                ++countedOnly[static_cast<size_t>((c - 1) * bins + index[c])];
            else
                addColour(2 * c + (((flags >> c) & 1) ^ 1), index[c], rg, b1);
        }
        addColour(kLuminancePart, index[3], rg, b1);
    }

    // Adds r, g | b, 1 to the bin's sums and weight.
    void addColour(int part, int bin, __m128d rg, __m128d b1)
    {
        double* c = &colours[4 * static_cast<size_t>(part * bins + bin)];
        _mm_storeu_pd(c, _mm_add_pd(_mm_loadu_pd(c), rg));
        _mm_storeu_pd(c + 2, _mm_add_pd(_mm_loadu_pd(c + 2), b1));
    }

    void merge(const Accumulator& other)
    {
        for (size_t i = 0; i < countedOnly.size(); ++i)
            countedOnly[i] += other.countedOnly[i];
        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] += other.colours[i];
    }

    const double* part(int p, int bin) const { return &colours[4 * static_cast<size_t>(p * bins + bin)]; }

    static void addMean(KsColorHistogram* h, float key, const double* c)
    {
        if (const double w = c[3]) {
            const KsPixel mean(static_cast<float>(c[0] / w), static_cast<float>(c[1] / w), static_cast<float>(c[2] / w),
                               256.0f);
            h->add(key, mean, static_cast<float>(w));
        }
    }

    void store(KsHistogramBins& out) const
    {
        KsHistogram* counted[3] = {&out.red, &out.green, &out.blue};
        KsColorHistogram* dominant[3] = {&out.redDominant, &out.greenDominant, &out.blueDominant};
        const float n = static_cast<float>(bins);
        for (KsHistogram* h : counted)
            h->setRange(bins, 0.0f, 1.0f);
        for (KsColorHistogram* h : {&out.sum, &out.luminance, &out.redDominant, &out.greenDominant, &out.blueDominant})
            h->setRange(bins, 0.0f, 1.0f);
        for (int b = 0; b < bins; ++b) {
            // The centre of a bin lies safely inside it.
            const float key = (static_cast<float>(b) + 0.5f) / n;
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            for (int c = 0; c < 3; ++c) {
                const double* own = part(2 * c, b);
                const double* other = part(2 * c + 1, b);
                for (int k = 0; k < 4; ++k)
                    sum[k] += own[k] + other[k];
                const int only = c > 0 ? countedOnly[static_cast<size_t>((c - 1) * bins + b)] : 0;
                if (const int count = static_cast<int>(own[3] + other[3]) + only)
                    counted[c]->add(key, count);
                addMean(dominant[c], key, own);
            }
            addMean(&out.sum, key, sum);
            addMean(&out.luminance, key, part(kLuminancePart, b));
        }
    }

    // The parts: R dominant, R other, G dominant, G other, B dominant, B
    // other, the luminance.
    static constexpr int kParts = 7;
    static constexpr int kLuminancePart = 6;
    static constexpr int kPureRed = 8;
    int bins;
    std::vector<int> countedOnly; // G, then B
    std::vector<double> colours;
};

const char* KsHistogramBins::modeText(int mode)
{
    static const char* const texts[ModeCount] = {"RGB sum", "Luminance", "Color stack", "Color strips",
                                                 "RGB overlay", "Reds", "Greens", "Blues",
                                                 "Red channel", "Green channel", "Blue channel"};
    return mode >= 0 && mode < ModeCount ? texts[mode] : "";
}

namespace {

// The smallest and largest finite R, G or B (the largest at least 0) four
// lanes at a time; min and max take the same operands as std::min(mn, v)
// and std::max(mx, v), non-finite values standing in as values that never
// win. Returns whether any value was finite.
bool finiteMinMax(const KsChunkyData& pixels, int begin, int end, float& mn, float& mx)
{
    const __m128i rgb = _mm_setr_epi32(-1, -1, -1, 0);
    const __m128i absMask = _mm_set1_epi32(0x7fffffff);
    const __m128i infinity = _mm_set1_epi32(0x7f800000);
    const __m128 none = _mm_set1_ps(1e30f);
    __m128 lo = none;
    __m128 hi = _mm_setzero_ps();
    __m128i any = _mm_setzero_si128();
    for (int y = begin; y < end; ++y) {
        const KsPixel* row = pixels.pixelAt(y, 0);
        for (int x = 0; x < pixels.width; ++x) {
            const __m128 v = _mm_loadu_ps(&row[x].r);
            const __m128i finite
                = _mm_and_si128(_mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(v), absMask), infinity), rgb);
            const __m128 keep = _mm_castsi128_ps(finite);
            lo = _mm_min_ps(_mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, none)), lo);
            hi = _mm_max_ps(_mm_and_ps(keep, v), hi);
            any = _mm_or_si128(any, finite);
        }
    }
    alignas(16) float los[4];
    alignas(16) float his[4];
    _mm_store_ps(los, lo);
    _mm_store_ps(his, hi);
    mn = std::min({los[0], los[1], los[2]});
    mx = std::max({his[0], his[1], his[2]});
    return _mm_movemask_epi8(any) != 0;
}

// Where the smallest value is a zero, the first zero met in pixel order,
// as a running std::min keeps it (its sign included).
float firstZero(const KsChunkyData& pixels)
{
    for (int y = 0; y < pixels.height; ++y) {
        const KsPixel* row = pixels.pixelAt(y, 0);
        for (int x = 0; x < pixels.width; ++x) {
            for (const float v : {row[x].r, row[x].g, row[x].b}) {
                if (v == 0.0f)
                    return v;
            }
        }
    }
    return 0.0f;
}

} // namespace

void KsHistogramBins::dataRange(const KsChunkyData& pixels, float& lo, float& hi)
{
    // Bands side by side; min and max come out the same in any order but
    // for the sign of a zero, which firstZero settles.
    const std::vector<int> limits = bandLimits(pixels.height);
    const size_t bands = limits.size() - 1;
    std::vector<float> mins(bands, 1e30f);
    std::vector<float> maxs(bands, 0.0f);
    std::vector<char> found(bands, 0);
    ksParallelBands(limits, [&](int band, int begin, int end) {
        const size_t i = static_cast<size_t>(band);
        found[i] = finiteMinMax(pixels, begin, end, mins[i], maxs[i]) ? 1 : 0;
    });
    float mn = 1e30f;
    float mx = 0.0f;
    bool any = false;
    for (size_t i = 0; i < bands; ++i) {
        if (!found[i])
            continue;
        any = true;
        mn = std::min(mn, mins[i]);
        mx = std::max(mx, maxs[i]);
    }
    if (!any) {
        lo = 0.0f;
        hi = 1.0f;
        return;
    }
    if (mn == 0.0f)
        mn = firstZero(pixels);
    lo = mn >= 0.0f ? mn / 1.02f : mn * 1.02f;
    hi = mx * 1.02f;
    if (!(hi - lo > 0.0f)) {
        const float centre = lo;
        lo = centre - 0.5f;
        hi = centre + 0.5f;
    }
}

float KsHistogramBins::axisPosition(float v) const
{
    const float x = (v - m_lo) * m_scale;
    if (!(x > 0.0f)) // NaN too
        return 0.0f;
    if (x >= 1.0f)
        return 1.0f;
    // The cube root the binning's borders follow, rounded once.
    return static_cast<float>(std::cbrt(static_cast<double>(x)));
}

void KsHistogramBins::bin(const KsChunkyData& pixels, int n, float lo, float hi)
{
    m_n = std::max(n, 1);
    m_lo = lo;
    m_hi = hi;
    // The caller's range is used as given; one that is empty or not finite
    // becomes one unit around lo, so that no value divides by zero.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi - lo > 0.0f)) {
        const float centre = std::isfinite(lo) ? lo : 0.0f;
        m_lo = centre - 0.5f;
        m_hi = centre + 0.5f;
    }
    m_scale = 1.0f / (m_hi - m_lo);

    // Counted per bin first, then handed to the histograms once per bin.
    // Bands of rows are binned side by side and added up in band order; the
    // bands depend on the height only, so every machine adds the same sums.
    const Axis axis(m_n);
    const std::vector<int> limits = bandLimits(pixels.height);
    std::vector<Accumulator> parts(limits.size() - 1, Accumulator(m_n));
    const bool avx2 = ksKernelPath() == KsKernelPath::Avx2;
    ksParallelBands(limits, [&](int band, int begin, int end) {
        Accumulator& acc = parts[static_cast<size_t>(band)];
        const RowTarget target{m_n, m_lo, m_scale, axis.borders(), axis.cellStart(), acc.countedOnly.data(),
                               acc.colours.data()};
        for (int y = begin; y < end; ++y) {
            if (avx2)
                binRowAvx2(target, pixels.pixelAt(y, 0), pixels.width);
            else
                acc.addRow(pixels.pixelAt(y, 0), pixels.width, axis, m_lo, m_scale);
        }
    });
    for (size_t i = 1; i < parts.size(); ++i)
        parts[0].merge(parts[i]);
    parts[0].store(*this);
}

void KsHistogramBins::draw(QPainter& painter, int mode, int width, int height, const QColor& background) const
{
    drawBand(painter, width, height, background);
    switch (mode) {
    case RgbSum: drawColorBars(painter, sum, height); break;
    case Luminance: drawColorBars(painter, luminance, height); break;
    case ColorStack: drawColorStack(painter, height); break;
    case ColorStrips: drawColorStrips(painter, height); break;
    case RgbOverlay: drawOverlay(painter, height); break;
    case Reds: drawColorBars(painter, redDominant, height); break;
    case Greens: drawColorBars(painter, greenDominant, height); break;
    case Blues: drawColorBars(painter, blueDominant, height); break;
    case RedChannel: drawChannel(painter, red, QColor(220, 0, 0), height); break;
    case GreenChannel: drawChannel(painter, green, QColor(0, 220, 0), height); break;
    case BlueChannel: drawChannel(painter, blue, QColor(0, 0, 220), height); break;
    default: break;
    }
}

void KsHistogramBins::drawBand(QPainter& p, int width, int height, const QColor& background) const
{
    const QColor band = background.lightness() > 128 ? background.darker(120) : background.lighter(150);
    p.fillRect(QRect(QPoint(kMargin, 0), QPoint(width - kMargin, height)), band);
}

void KsHistogramBins::drawColorBars(QPainter& p, const KsColorHistogram& h, int height) const
{
    const int L = std::max(height - 1, 1);
    const float M = h.maxInnerWeight();
    for (int i = 0; i < m_n; ++i) {
        const float w = h.weight(i);
        if (!(w >= kMinWeight))
            continue;
        p.setPen(displayColour(h, i));
        drawBar(p, i + kMargin, height, clampLength(barLength(L, w, M), L));
    }
}

void KsHistogramBins::drawColorStack(QPainter& p, int height) const
{
    const int L = std::max(height - 1, 1);
    const KsColorHistogram* parts[3] = {&redDominant, &greenDominant, &blueDominant};
    float M = 0.0f;
    for (int i = 1; i <= m_n - 2; ++i)
        M = std::max(M, redDominant.weight(i) + greenDominant.weight(i) + blueDominant.weight(i));
    for (int i = 0; i < m_n; ++i) {
        if (!(redDominant.weight(i) + greenDominant.weight(i) + blueDominant.weight(i) >= kMinWeight))
            continue;
        int y = height;
        for (const KsColorHistogram* h : parts) {
            const float w = h->weight(i);
            if (!(w > kMinWeight))
                continue;
            // The stack as a whole stays within the full length.
            const float l = clampLength(barLength(L, w, M), L - (height - y));
            p.setPen(displayColour(*h, i));
            y = drawBar(p, i + kMargin, y, l);
        }
    }
}

void KsHistogramBins::drawColorStrips(QPainter& p, int height) const
{
    const int L = std::max(height - 1, 1);
    const int S = L / 3 >= 2 ? L / 3 : 1;
    const int limit = S - 1;
    const KsColorHistogram* parts[3] = {&redDominant, &greenDominant, &blueDominant};
    const float M = std::max({redDominant.maxInnerWeight(), greenDominant.maxInnerWeight(), blueDominant.maxInnerWeight()});
    for (int i = 0; i < m_n; ++i) {
        if (!(redDominant.weight(i) + greenDominant.weight(i) + blueDominant.weight(i) >= kMinWeight))
            continue;
        for (int k = 0; k < 3; ++k) {
            const float w = parts[k]->weight(i);
            if (!(w > kMinWeight))
                continue;
            p.setPen(displayColour(*parts[k], i));
            drawBar(p, i + kMargin, height - k * S, clampLength(barLength(limit, w, M), limit));
        }
    }
}

void KsHistogramBins::drawOverlay(QPainter& p, int height) const
{
    const int L = std::max(height - 1, 1);
    const int inner = m_n - 2;
    const float M = static_cast<float>(
        std::max({red.maxCount(1, inner), green.maxCount(1, inner), blue.maxCount(1, inner)}));
    for (int i = 0; i < m_n; ++i) {
        const float c[3] = {static_cast<float>(red.count(i)), static_cast<float>(green.count(i)),
                            static_cast<float>(blue.count(i))};
        float sorted[3] = {c[0], c[1], c[2]};
        std::sort(sorted, sorted + 3);
        const float thresholds[3] = {0.0f, sorted[0], sorted[1]};
        const float lengths[3] = {sorted[0], sorted[1] - sorted[0], sorted[2] - sorted[1]};
        int y = height;
        for (int k = 0; k < 3; ++k) {
            if (!(lengths[k] > kMinWeight))
                continue;
            const bool lit[3] = {c[0] > thresholds[k], c[1] > thresholds[k], c[2] > thresholds[k]};
            const QColor colour = lit[0] && lit[1] && lit[2]
                ? QColor(200, 200, 200)
                : QColor(lit[0] ? 220 : 0, lit[1] ? 220 : 0, lit[2] ? 220 : 0);
            p.setPen(colour);
            y = drawBar(p, i + kMargin, y, clampLength(barLength(L, lengths[k], M), L - (height - y)));
        }
    }
}

void KsHistogramBins::drawChannel(QPainter& p, const KsHistogram& h, const QColor& pen, int height) const
{
    const int L = std::max(height - 1, 1);
    const float M = static_cast<float>(h.maxCount(1, m_n - 2));
    p.setPen(pen);
    for (int i = 0; i < m_n; ++i) {
        const int c = h.count(i);
        if (c != 0)
            drawBar(p, i + kMargin, height, clampLength(barLength(L, static_cast<float>(c), M), L));
    }
}
