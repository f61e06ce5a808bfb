#include "editor/KsHistogramBins.h"
#include "pixel/KsChunkyData.h"
#include "pixel/KsRowKernels.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include <gtest/gtest.h>

namespace {

KsRefPtr<KsChunkyData> pixelsOf(const std::vector<KsPixel>& pixels)
{
    KsRefPtr<KsChunkyData> data = KsChunkyData::create(static_cast<int32_t>(pixels.size()), 1);
    for (size_t i = 0; i < pixels.size(); ++i)
        *data->pixelAt(0, static_cast<int32_t>(i)) = pixels[i];
    return data;
}

const QColor kBackground(60, 60, 60);

// Draws one mode on a W x H image and returns it.
QImage drawn(const KsHistogramBins& bins, int mode, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    bins.draw(painter, mode, width, height, kBackground);
    return image;
}

// The rows of column x, counted from the bottom, whose colour is c.
int barHeight(const QImage& image, int x, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixelColor(x, y) == c ? 1 : 0;
    return n;
}

} // namespace

// A 200 pixel wide area has 192 bins in columns 4 to 195; a bar of full
// length in an area 90 high is 89 rows, drawn from the bottom row up.
TEST(KsHistogramBins, BinsFillTheColumnsBetweenTheMarginsAndBarsTheHeight)
{
    EXPECT_EQ(192, KsHistogramBins::binCountFor(200));
    EXPECT_EQ(1, KsHistogramBins::binCountFor(8));
    EXPECT_EQ(1, KsHistogramBins::binCountFor(3));
    // Values 0 and 256 land in the end bins, 32 (an eighth, cube root a
    // half) in bin 96; the inner maximum is bin 96's.
    KsHistogramBins bins;
    bins.bin(*pixelsOf({{0, 0, 0, 256}, {256, 256, 256, 256}, {32, 32, 32, 256}}), 192, 0.0f, 256.0f);
    EXPECT_EQ(1, bins.red.count(0));
    EXPECT_EQ(1, bins.red.count(191));
    const int mid = bins.red.binIndex(bins.axisPosition(32.0f));
    EXPECT_NEAR(96, mid, 1);
    EXPECT_EQ(1, bins.red.count(mid));
    const QImage image = drawn(bins, KsHistogramBins::RedChannel, 200, 90);
    const QColor red(220, 0, 0);
    EXPECT_EQ(89, barHeight(image, 4, red));
    EXPECT_EQ(89, barHeight(image, 195, red));
    EXPECT_EQ(89, barHeight(image, mid + 4, red));
    EXPECT_EQ(red, image.pixelColor(mid + 4, 89));
    EXPECT_NE(red, image.pixelColor(mid + 4, 0));
    EXPECT_EQ(0, barHeight(image, mid + 5, red));
    EXPECT_EQ(0, barHeight(image, 3, red));
    // The band spans columns 4 to 196 (inclusive corners), in a lighter
    // shade of the dark background.
    EXPECT_EQ(kBackground.lighter(150), image.pixelColor(196, 0));
    EXPECT_EQ(kBackground, image.pixelColor(3, 0));
    EXPECT_EQ(kBackground, image.pixelColor(197, 0));
}

// "Color strips" in an area 90 high: three strips of 29 rows, bars of at
// most 28, the red-dominant strip at the bottom.
TEST(KsHistogramBins, ColorStripsAreTwentyNineRowsHigh)
{
    KsHistogramBins bins;
    bins.bin(*pixelsOf({{128, 10, 10, 256}, {10, 128, 10, 256}, {10, 10, 128, 256}}), 192, 0.0f, 256.0f);
    const QImage image = drawn(bins, KsHistogramBins::ColorStrips, 200, 90);
    const int x = bins.red.binIndex(bins.axisPosition(128.0f)) + 4;
    // Each strip's bar runs from its base row up by at most 28: red from
    // row 90 (below the area) to 62, green from 61 to 33, blue from 32 to 4.
    auto runOf = [&](int from, int to) {
        const QColor c = image.pixelColor(x, from);
        for (int y = from; y >= to; --y) {
            if (image.pixelColor(x, y) != c)
                return QColor();
        }
        return c;
    };
    const QColor red = runOf(89, 62), green = runOf(61, 33), blue = runOf(32, 4);
    ASSERT_TRUE(red.isValid());
    ASSERT_TRUE(green.isValid());
    ASSERT_TRUE(blue.isValid());
    EXPECT_GT(red.red(), red.green());
    EXPECT_GT(green.green(), green.red());
    EXPECT_GT(blue.blue(), blue.green());
    EXPECT_EQ(kBackground.lighter(150), image.pixelColor(x, 3));
}

// Which histograms a pixel adds to.
TEST(KsHistogramBins, PixelsCountInTheirHistograms)
{
    struct Case {
        KsPixel pixel;
        float sum, redDominant, greenDominant, blueDominant;
    };
    const Case cases[] = {
        {{255, 0, 0, 256}, 1, 1, 0, 0},    // a clipped pure red adds only R to the sum
        {{255, 0, 0.5f, 256}, 3, 1, 0, 0}, // not pure: all three
        {{254, 0, 0, 256}, 3, 1, 0, 0},    // not above 254
        {{80, 80, 80, 256}, 3, 1, 1, 1},   // grey: all three dominant histograms
        {{10, 90, 90, 256}, 3, 0, 1, 1},   // a tie counts in each tied histogram
        {{10, 20, 90, 256}, 3, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixel.r << " " << c.pixel.g << " " << c.pixel.b);
        KsHistogramBins bins;
        bins.bin(*pixelsOf({c.pixel}), 192, 0.0f, 256.0f);
        EXPECT_FLOAT_EQ(c.sum, bins.sum.totalWeight());
        EXPECT_FLOAT_EQ(c.redDominant, bins.redDominant.totalWeight());
        EXPECT_FLOAT_EQ(c.greenDominant, bins.greenDominant.totalWeight());
        EXPECT_FLOAT_EQ(c.blueDominant, bins.blueDominant.totalWeight());
        EXPECT_FLOAT_EQ(1.0f, bins.luminance.totalWeight());
        EXPECT_EQ(1, bins.red.total());
    }
}

// A bin with counts R 30, G 20, B 10: grey for the first 10, yellow for
// the next 10, red for the last 10.
TEST(KsHistogramBins, RgbOverlayMixesTheOverlappingChannels)
{
    std::vector<KsPixel> pixels;
    // Red 30 times, green 20, blue 10 at 32; the other channels at 0.
    for (int i = 0; i < 30; ++i)
        pixels.push_back({32, i < 20 ? 32.0f : 0.0f, i < 10 ? 32.0f : 0.0f, 256});
    KsHistogramBins bins;
    bins.bin(*pixelsOf(pixels), 192, 0.0f, 256.0f);
    const QImage image = drawn(bins, KsHistogramBins::RgbOverlay, 200, 91);
    const int x = bins.red.binIndex(bins.axisPosition(32.0f)) + 4;
    // L = 90, M = 30: segments of 30 rows each from row 91 (below the
    // area) up to row 1, each next one starting on the row where the one
    // before ended.
    EXPECT_EQ(29, barHeight(image, x, QColor(200, 200, 200)));
    EXPECT_EQ(30, barHeight(image, x, QColor(220, 220, 0)));
    EXPECT_EQ(31, barHeight(image, x, QColor(220, 0, 0)));
    EXPECT_EQ(QColor(200, 200, 200), image.pixelColor(x, 90));
    EXPECT_EQ(QColor(220, 220, 0), image.pixelColor(x, 32));
    EXPECT_EQ(QColor(220, 0, 0), image.pixelColor(x, 1));
    EXPECT_EQ(kBackground.lighter(150), image.pixelColor(x, 0));
}

// The axis without a tone stage follows the data; degenerate and hostile
// buffers give a usable range and bin without undefined behaviour.
TEST(KsHistogramBins, TheDataRangeIsUsableForAnyBuffer)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<KsPixel> pixels;
        float lo, hi;
    };
    const Case cases[] = {
        {"10 to 200", {{10, 50, 60, 256}, {200, 20, 30, 256}}, 10.0f / 1.02f, 200.0f * 1.02f},
        {"all black", {{0, 0, 0, 256}, {0, 0, 0, 256}}, -0.5f, 0.5f},
        {"all equal", {{50, 50, 50, 256}}, 50.0f / 1.02f, 50.0f * 1.02f},
        {"negative", {{-10, 5, 20, 256}}, -10.0f * 1.02f, 20.0f * 1.02f},
        {"all negative", {{-10, -5, -20, 256}}, -20.0f * 1.02f, 0.0f},
        {"not finite", {{nan, inf, -inf, 256}, {10, 20, 30, 256}}, 10.0f / 1.02f, 30.0f * 1.02f},
        {"nothing finite", {{nan, inf, -inf, 256}}, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float lo = 0, hi = 0;
        KsHistogramBins::dataRange(*pixelsOf(c.pixels), lo, hi);
        EXPECT_FLOAT_EQ(c.lo, lo);
        EXPECT_FLOAT_EQ(c.hi, hi);
        EXPECT_LT(lo, hi);
        KsHistogramBins bins;
        bins.bin(*pixelsOf(c.pixels), 192, lo, hi);
        EXPECT_EQ(static_cast<int>(c.pixels.size()), bins.red.total());
        for (int mode = 0; mode < KsHistogramBins::ModeCount; ++mode)
            drawn(bins, mode, 200, 90);
    }
    // Non-finite values go to the end bins: NaN and -inf first, +inf last.
    KsHistogramBins bins;
    bins.bin(*pixelsOf({{nan, inf, -inf, 256}}), 192, 0.0f, 256.0f);
    EXPECT_EQ(1, bins.red.count(0));
    EXPECT_EQ(1, bins.green.count(191));
    EXPECT_EQ(1, bins.blue.count(0));
    // A range given empty is widened instead of dividing by zero.
    bins.bin(*pixelsOf({{0, 0, 0, 256}}), 192, 0.0f, 0.0f);
    EXPECT_LT(bins.lo(), bins.hi());
}

namespace {

// floor(cbrt(x) n) by its definition: the largest k < n with x n^3 >= k^3
// (exact in long double).
int exactBin(float x, int n)
{
    const long double cube = static_cast<long double>(n) * n * n;
    int k = std::min(static_cast<int>(std::cbrt(static_cast<double>(x)) * n), n - 1);
    while (k > 0 && static_cast<long double>(x) * cube < static_cast<long double>(k) * k * k)
        --k;
    while (k + 1 < n && static_cast<long double>(x) * cube >= static_cast<long double>(k + 1) * (k + 1) * (k + 1))
        ++k;
    return std::max(k, 0);
}

// A buffer of the given width holding the values in order, as grey pixels,
// the last row filled up with zeros.
KsRefPtr<KsChunkyData> greyRows(const std::vector<float>& values, int width)
{
    const int height = static_cast<int>((values.size() + static_cast<size_t>(width) - 1) / static_cast<size_t>(width));
    KsRefPtr<KsChunkyData> data = KsChunkyData::create(width, height);
    for (int i = 0; i < width * height; ++i) {
        const float v = static_cast<size_t>(i) < values.size() ? values[static_cast<size_t>(i)] : 0.0f;
        *data->pixelAt(i / width, i % width) = KsPixel(v, v, v, 256.0f);
    }
    return data;
}

// A tall buffer of mixed colours (several bands of rows), with ties,
// pure red, zeros and values outside the range.
KsRefPtr<KsChunkyData> mixedPixels(int width, int height)
{
    KsRefPtr<KsChunkyData> data = KsChunkyData::create(width, height);
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 270.0f - 5.0f;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            KsPixel p(next(), next(), next(), 256.0f);
            switch ((x + y) % 7) {
            case 0: p.g = p.r; break;
            case 1: p = KsPixel(255.0f, 0.0f, 0.0f, 256.0f); break;
            case 2: p.b = 0.0f; break;
            default: break;
            }
            *data->pixelAt(y, x) = p;
        }
    }
    return data;
}

void expectSameHistograms(const KsHistogramBins& a, const KsHistogramBins& b)
{
    ASSERT_EQ(a.binCount(), b.binCount());
    const KsHistogram* counted[][2] = {{&a.red, &b.red}, {&a.green, &b.green}, {&a.blue, &b.blue}};
    const KsColorHistogram* coloured[][2] = {{&a.sum, &b.sum},
                                             {&a.luminance, &b.luminance},
                                             {&a.redDominant, &b.redDominant},
                                             {&a.greenDominant, &b.greenDominant},
                                             {&a.blueDominant, &b.blueDominant}};
    for (int i = 0; i < a.binCount(); ++i) {
        for (const auto& h : counted)
            EXPECT_EQ(h[0]->count(i), h[1]->count(i)) << "bin " << i;
        for (const auto& h : coloured) {
            EXPECT_EQ(h[0]->weight(i), h[1]->weight(i)) << "bin " << i;
            const KsPixel m0 = h[0]->meanColour(i);
            const KsPixel m1 = h[1]->meanColour(i);
            EXPECT_EQ(m0.r, m1.r) << "bin " << i;
            EXPECT_EQ(m0.g, m1.g) << "bin " << i;
            EXPECT_EQ(m0.b, m1.b) << "bin " << i;
        }
    }
}

} // namespace

// Values are binned by the exact cube root: the floats on both sides of
// every bin border land in their own bins, for bin counts small and large,
// in buffers whose rows end in part of a block of pixels, in one band of
// rows and in several.
TEST(KsHistogramBins, BinningIsExactAtEveryBinBorder)
{
    for (const int n : {192, 57, 1, 2, 1000}) {
        SCOPED_TRACE(n);
        std::vector<float> values = {0.0f, 1.0f, -0.0f, 1e-30f, 0.999999f};
        for (int k = 1; k < n; ++k) {
            float border = static_cast<float>(std::pow(static_cast<double>(k) / n, 3.0));
            for (int step = 0; step < 3; ++step)
                border = std::nextafter(border, 0.0f);
            for (int step = 0; step < 7; ++step) {
                values.push_back(border);
                border = std::nextafter(border, 2.0f);
            }
        }
        for (int i = 0; i < 3000; ++i)
            values.push_back(static_cast<float>(i) / 3000.0f);
        for (const int width : {37, 64}) {
            std::vector<float> rows = values;
            while (rows.size() < static_cast<size_t>(width) * 300) // more than one band
                rows.insert(rows.end(), values.begin(), values.end());
            const KsRefPtr<KsChunkyData> pixels = greyRows(rows, width);
            std::vector<int> expected(static_cast<size_t>(n), 0);
            for (int i = 0; i < pixels->width * pixels->height; ++i)
                ++expected[static_cast<size_t>(exactBin(pixels->pixelAt(i / width, i % width)->r, n))];
            KsHistogramBins bins;
            bins.bin(*pixels, n, 0.0f, 1.0f);
            for (int k = 0; k < n; ++k) {
                EXPECT_EQ(expected[static_cast<size_t>(k)], bins.red.count(k)) << "bin " << k << ", width " << width;
                EXPECT_EQ(expected[static_cast<size_t>(k)], bins.blue.count(k)) << "bin " << k << ", width " << width;
            }
        }
    }
}

// The processor's wide form bins as the four-lane form: the same counts,
// weights and mean colours in all eight histograms.
TEST(KsHistogramBins, WideAndFourLaneFormsGiveTheSameHistograms)
{
    if (ksBestKernelPath() != KsKernelPath::Avx2)
        GTEST_SKIP() << "no AVX2";
    const KsRefPtr<KsChunkyData> pixels = mixedPixels(203, 517);
    float lo = 0.0f, hi = 0.0f;
    KsHistogramBins::dataRange(*pixels, lo, hi);
    KsHistogramBins wide, fourLanes;
    const KsKernelPath before = ksKernelPath();
    ksSetKernelPath(KsKernelPath::Avx2);
    wide.bin(*pixels, 192, lo, hi);
    ksSetKernelPath(KsKernelPath::Sse2);
    fourLanes.bin(*pixels, 192, lo, hi);
    ksSetKernelPath(before);
    expectSameHistograms(wide, fourLanes);
    EXPECT_EQ(203 * 517, wide.red.total());
}

// Binned in bands of rows or as one band (the rows one at a time, each its
// own buffer), every histogram holds the same counts and weights, and the
// same mean colours up to the rounding of their sums.
TEST(KsHistogramBins, BandsOfRowsAddUpToTheWholeBuffer)
{
    const int width = 131;
    const int height = 600;
    const KsRefPtr<KsChunkyData> pixels = mixedPixels(width, height);
    KsHistogramBins whole;
    whole.bin(*pixels, 192, 0.0f, 256.0f);

    std::vector<int> counts[3];
    for (auto& c : counts)
        c.assign(192, 0);
    KsHistogramBins row;
    double lumWeight = 0.0;
    for (int y = 0; y < height; ++y) {
        KsRefPtr<KsChunkyData> one = KsChunkyData::create(width, 1);
        std::copy(pixels->pixelAt(y, 0), pixels->pixelAt(y, 0) + width, one->pixelAt(0, 0));
        row.bin(*one, 192, 0.0f, 256.0f);
        for (int i = 0; i < 192; ++i) {
            counts[0][static_cast<size_t>(i)] += row.red.count(i);
            counts[1][static_cast<size_t>(i)] += row.green.count(i);
            counts[2][static_cast<size_t>(i)] += row.blue.count(i);
            lumWeight += row.luminance.weight(i);
        }
    }
    for (int i = 0; i < 192; ++i) {
        EXPECT_EQ(counts[0][static_cast<size_t>(i)], whole.red.count(i));
        EXPECT_EQ(counts[1][static_cast<size_t>(i)], whole.green.count(i));
        EXPECT_EQ(counts[2][static_cast<size_t>(i)], whole.blue.count(i));
    }
    EXPECT_EQ(static_cast<double>(width * height), lumWeight);

    // The same buffer again gives the same histograms exactly.
    KsHistogramBins again;
    again.bin(*pixels, 192, 0.0f, 256.0f);
    expectSameHistograms(whole, again);
}
