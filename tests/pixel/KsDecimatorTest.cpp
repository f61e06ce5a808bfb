/*
 * Checks the scanline decimator, which halves an image repeatedly as rows are pushed in, and the
 * whole-buffer halving functions that must agree with it. runChain drives a KsDecimator from a
 * packed block of rows into a RecordingAdapter, which stores the output rows by depth for the
 * tests to decode. Expected values come from referenceHalve, a plain version of the filter, from
 * constants and ramps that the filter has to preserve, or from the chain itself when whole buffers
 * are compared with it. Depth 0 is the first halved level, not the input.
 */
#include "core/KsEx.h"
#include "pixel/KsDecimator.h"
#include "pixel/KsHalving.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Keeps every row it receives, per depth, as the raw bytes.
class RecordingAdapter : public KsDecimator::OutputAdapter
{
public:
    explicit RecordingAdapter(int bytesPerPixel) : m_bytesPerPixel(bytesPerPixel) {}
    void putScanline(int depth, const void* row, int width) override
    {
        // Width counts pixels, so the byte length needs the pixel size given at construction. The
        // bytes are copied straight away, which makes the record independent of how long the
        // caller keeps its row buffer.
        const uint8_t* p = static_cast<const uint8_t*>(row);
        rows[depth].emplace_back(p, p + size_t(width) * m_bytesPerPixel);
        widths[depth] = width;
    }
    void end(int depth) override { ended.push_back(depth); }

    // Indexing creates a depth's entry when its first row arrives, so count(depth) is 0 for a
    // level that delivered nothing. Indexing from a test creates an empty entry as well.
    std::map<int, std::vector<std::vector<uint8_t>>> rows;
    std::map<int, int> widths;
    std::vector<int> ended;

private:
    int m_bytesPerPixel;
};

int bytesOf(int sampleType) { return sampleType == 0 ? 1 : sampleType == 1 ? 2 : 4; }

// Runs a chain over an image held as one block of rows.
KsRefPtr<RecordingAdapter> runChain(const std::vector<uint8_t>& image, int width, int height, int channels,
                                    int sampleType, int levels, int everyLevel = 1, int clampAtZero = 1)
{
    // The chain gets a raw pointer, and this reference keeps the adapter alive while rows are
    // pushed. The calls come in a fixed order: initTop with the full description, pushRow once for
    // each input row from the top, then finish, after which the record is complete.
    KsRefPtr<RecordingAdapter> adapter(new RecordingAdapter(channels * bytesOf(sampleType)));
    KsDecimator::Description d;
    d.levelCount = levels;
    d.everyLevel = everyLevel;
    d.adapter = adapter.get();
    d.width = width;
    d.height = height;
    d.channels = channels;
    d.sampleType = sampleType;
    d.clampAtZero = clampAtZero;
    KsDecimator chain;
    chain.initTop(d);
    const size_t rowBytes = size_t(width) * channels * bytesOf(sampleType);
    for (int y = 0; y < height; ++y)
        chain.pushRow(image.data() + y * rowBytes);
    chain.finish();
    return adapter;
}

template <typename T>
std::vector<uint8_t> toBytes(const std::vector<T>& v)
{
    std::vector<uint8_t> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

template <typename T>
std::vector<T> fromRows(const std::vector<std::vector<uint8_t>>& rows)
{
    std::vector<T> out;
    for (const auto& r : rows) {
        const size_t n = r.size() / sizeof(T);
        const size_t at = out.size();
        out.resize(at + n);
        std::memcpy(out.data() + at, r.data(), r.size());
    }
    return out;
}

// The half-band filter written out directly: taps at -3, -1, 0, +1, +3
// with edge samples repeated, horizontally (odd columns) and vertically.
double tapSum(double c, double m1, double p1, double m3, double p3)
{
    // The weights add up to 0.5 + 0.5625 - 0.0625 = 1, so flat areas keep their value. The
    // negative outer taps can push a result below or above the input range beside a sharp edge,
    // which is why callers clamp.
    return 0.5 * c + 0.28125 * (m1 + p1) - 0.03125 * (m3 + p3);
}

template <typename T, typename Round>
std::vector<T> referenceHalve(const std::vector<T>& in, int w, int h, int ch, Round round)
{
    const int ow = w / 2, oh = h / 2;
    // x is even, so the side taps fall on odd columns only, and the edges repeat the nearest odd
    // one: column 1 on the left, lastOdd on the right. With w = 7, lastOdd is 5, so column 6 is
    // never read; output 2 sits on column 4 and its tap at 7 reads column 5.
    const int lastOdd = 2 * (w / 2) - 1;
    auto col = [&](int x) { return x < 0 ? 1 : (x > lastOdd ? lastOdd : x); };
    std::vector<T> horizontal(size_t(ow) * h * ch);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < ow; ++i)
            for (int c = 0; c < ch; ++c) {
                auto s = [&](int x) { return double(in[(size_t(y) * w + col(x)) * ch + c]); };
                const int x = 2 * i;
                // The horizontal result is rounded and clamped before the vertical pass uses it;
                // the exact 16-bit comparisons depend on this intermediate step.
                horizontal[(size_t(y) * ow + i) * ch + c] =
                    round(tapSum(double(in[(size_t(y) * w + x) * ch + c]), s(x - 1), s(x + 1), s(x - 3), s(x + 3)));
            }
    std::vector<T> out(size_t(ow) * oh * ch);
    for (int j = 0; j < oh; ++j)
        for (int i = 0; i < ow; ++i)
            for (int c = 0; c < ch; ++c) {
                auto s = [&](int y) {
                    // Rows clamp to the true first and last row, unlike columns: the taps at -1
                    // and -3 read row 0, not row 1.
                    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
                    return double(horizontal[(size_t(y) * ow + i) * ch + c]);
                };
                const int y = 2 * j;
                out[(size_t(j) * ow + i) * ch + c] = round(tapSum(s(y), s(y - 1), s(y + 1), s(y - 3), s(y + 3)));
            }
    return out;
}

// Rounds halves up, then limits to 0..65535, since an overshoot or a negative result would not fit
// the type.
uint16_t round16(double v) { return uint16_t(std::min(65535.0, std::max(0.0, std::floor(v + 0.5)))); }

} // namespace

// Levels of a 1600 x 1200 image have half the size of the level above and
// each is the filter applied to the level above, in both forms.
TEST(KsDecimator, LevelsAreTheFilterOfTheLevelAbove)
{
    const int w = 1600, h = 1200, ch = 3, levels = 4;
    std::vector<uint16_t> img16(size_t(w) * h * ch);
    std::vector<float> imgF(img16.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                // The sum stays within 10000 to 55000 and so fits 16 bits. In the float copy this
                // becomes about -21 to 155, so the negative part also tests the clamp at zero.
                const double v = 30000 + 20000 * std::sin(x * 0.05 + c) * std::cos(y * 0.031) + ((x * 7 + y * 13) % 101) * 50;
                img16[(size_t(y) * w + x) * ch + c] = uint16_t(v);
                imgF[(size_t(y) * w + x) * ch + c] = float(v / 256.0 - 60.0);
            }

    auto r16 = runChain(toBytes(img16), w, h, ch, 1, levels);
    auto rF = runChain(toBytes(imgF), w, h, ch, 2, levels);
    std::vector<uint16_t> above16 = img16;
    std::vector<float> aboveF = imgF;
    int lw = w, lh = h;
    for (int depth = 0; depth < levels; ++depth) {
        SCOPED_TRACE(depth);
        const int ow = lw / 2, oh = lh / 2;
        ASSERT_EQ(int(r16->rows[depth].size()), oh);
        ASSERT_EQ(r16->widths[depth], ow);
        ASSERT_EQ(int(rF->rows[depth].size()), oh);
        const std::vector<uint16_t> got16 = fromRows<uint16_t>(r16->rows[depth]);
        EXPECT_EQ(got16, referenceHalve(above16, lw, lh, ch, round16));
        const std::vector<float> gotF = fromRows<float>(rF->rows[depth]);
        const std::vector<float> refF =
            referenceHalve(aboveF, lw, lh, ch, [](double v) { return float(std::max(0.0, v)); });
        ASSERT_EQ(gotF.size(), refF.size());
        for (size_t i = 0; i < gotF.size(); ++i)
            ASSERT_NEAR(gotF[i], refF[i], 1e-3f) << i;
        // The next reference starts from the level just checked, not from the reference, so a
        // tolerated float difference does not build up and each depth is judged alone.
        above16 = got16;
        aboveF = gotF;
        lw = ow;
        lh = oh;
    }
    EXPECT_EQ(lw, 100);
    EXPECT_EQ(lh, 75);
}

TEST(KsDecimator, ConstantsStayConstantAtEveryLevel)
{
    struct Case { int type; double value; int channels; };
    // Unit gain must hold at the ends of the integer ranges as well. An 8-bit 255 works as 65280,
    // whose high byte is 255 again.
    const Case cases[] = {{0, 255, 1}, {0, 128, 3}, {0, 1, 4}, {0, 0, 2}, {1, 65535, 1}, {1, 1, 3},
                          {1, 40000, 4}, {2, 0.75, 1}, {2, 256, 4}, {2, 1e6, 3}};
    const int w = 97, h = 61, levels = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value << " ch " << c.channels);
        const size_t n = size_t(w) * h * c.channels;
        std::vector<uint8_t> img;
        if (c.type == 0)
            img.assign(n, uint8_t(c.value));
        else if (c.type == 1)
            img = toBytes(std::vector<uint16_t>(n, uint16_t(c.value)));
        else
            img = toBytes(std::vector<float>(n, float(c.value)));
        auto r = runChain(img, w, h, c.channels, c.type, levels);
        for (int depth = 0; depth < levels; ++depth) {
            ASSERT_FALSE(r->rows[depth].empty());
            for (const auto& row : r->rows[depth]) {
                ASSERT_EQ(row.size(), size_t(r->widths[depth]) * c.channels * bytesOf(c.type));
                for (size_t i = 0; i < row.size() / bytesOf(c.type); ++i) {
                    double v;
                    if (c.type == 0)
                        v = row[i];
                    else if (c.type == 1)
                        v = reinterpret_cast<const uint16_t*>(row.data())[i];
                    else
                        v = reinterpret_cast<const float*>(row.data())[i];
                    // Equality can be exact even for floats, because the weights are multiples of
                    // 1/32 and their products with these values need no rounding: 1e6 gives 500000
                    // + 562500 - 62500.
                    ASSERT_EQ(v, c.value) << "depth " << depth;
                }
            }
        }
    }
}

// Lab a* and b* are negative; only data that cannot be negative is clamped.
TEST(KsDecimator, FloatClampOnlyWhereDataCannotBeNegative)
{
    const int w = 16, h = 16;
    std::vector<float> img(size_t(w) * h, -20.0f);
    // The trailing arguments are one level, every level delivered, and the clamp off; the second
    // run differs only in the clamp, which turns -20 into 0.
    auto signedRows = runChain(toBytes(img), w, h, 1, 2, 1, 1, 0);
    for (float v : fromRows<float>(signedRows->rows[0]))
        ASSERT_EQ(v, -20.0f);
    auto clamped = runChain(toBytes(img), w, h, 1, 2, 1, 1, 1);
    for (float v : fromRows<float>(clamped->rows[0]))
        ASSERT_EQ(v, 0.0f);
}

TEST(KsDecimator, RowsEmittedPerInputHeight)
{
    struct Case { int width, height, rows; };
    // The row count is height / 2 rounded down, so a single row gives none. The 1-wide image still
    // delivers 3 rows although its halved width is 0.
    const Case cases[] = {{8, 1, 0}, {8, 2, 1}, {8, 3, 1}, {8, 4, 2}, {8, 5, 2}, {1, 6, 3}, {3, 9, 4}};
    for (const Case& c : cases) {
        auto r = runChain(std::vector<uint8_t>(size_t(c.width) * c.height * 2, 100), c.width, c.height, 1, 1, 1);
        EXPECT_EQ(int(r->rows[0].size()), c.rows) << c.width << " x " << c.height;
    }
    // Height 2 emits one row centred on row 0: rows -3 and -1 repeat row 0
    // and row +3 repeats row 1, so row 1 weighs 0.28125 - 0.03125.
    std::vector<uint16_t> twoRows(16, 0);
    std::fill(twoRows.begin() + 8, twoRows.end(), 3200);
    auto r = runChain(toBytes(twoRows), 8, 2, 1, 1, 1);
    ASSERT_EQ(r->rows[0].size(), 1u);
    EXPECT_EQ(fromRows<uint16_t>(r->rows[0])[0], 800);
}

TEST(KsDecimator, OnlyTheLastLevelReachesTheAdapterWithoutEveryLevel)
{
    const int w = 64, h = 64;
    // 64 rows halve to 32, 16 and 8, so depth 2 holds 8 rows. With everyLevel at 0 the two upper
    // levels still feed the next one but must call neither putScanline nor end.
    auto r = runChain(std::vector<uint8_t>(size_t(w) * h, 200), w, h, 1, 0, 3, 0);
    EXPECT_EQ(r->rows.count(0), 0u);
    EXPECT_EQ(r->rows.count(1), 0u);
    EXPECT_EQ(r->rows[2].size(), 8u);
    EXPECT_EQ(r->ended, std::vector<int>{2});
    auto all = runChain(std::vector<uint8_t>(size_t(w) * h, 200), w, h, 1, 0, 3, 1);
    EXPECT_EQ(all->ended, (std::vector<int>{0, 1, 2}));
    // 8-bit rows at every depth.
    EXPECT_EQ(all->rows[1][0].size(), 16u);
    EXPECT_EQ(all->rows[2][0].size(), 8u);
}

TEST(KsDecimator, RefusesChannelCountsOutsideOneToFour)
{
    for (int channels : {0, 5}) {
        KsDecimator::Description d;
        d.width = d.height = 16;
        d.channels = channels;
        KsDecimator chain;
        try {
            chain.initTop(d);
            ADD_FAILURE() << channels;
        } catch (const KsEx& e) {
            EXPECT_EQ(e.message(), "KsDecimator: Unsupported number of channels");
        }
    }
}

TEST(KsHalving, SizeTestAndRepeatedHalving)
{
    EXPECT_EQ(ksHalvingNeeded(1000, 500, 160), 1);
    EXPECT_EQ(ksHalvingNeeded(300, 200, 160), 0);
    EXPECT_EQ(ksHalvingNeeded(1000, 100, -160), -1);
    EXPECT_EQ(ksHalvingNeeded(1000, 400, -160), 1);

    QImage big(1600, 1200, QImage::Format_RGB32);
    big.fill(0xff336699);
    // Three halvings lead through 800 x 600 and 400 x 300 to 200 x 150; a fourth would make 100 x
    // 75, with both sides under 160.
    const QImage reduced = reduceImageByHalves(big, 160);
    EXPECT_EQ(reduced.size(), QSize(200, 150));
    EXPECT_EQ(reduced.pixel(100, 75), 0xff336699u);

    QImage narrow(7, 100, QImage::Format_RGB32);
    narrow.fill(0xff102030);
    EXPECT_EQ(ksHalveQImage(narrow), narrow);
}

// The whole-buffer forms give what the scanline chain gives for the same
// data.
TEST(KsHalving, WholeBuffersMatchTheChain)
{
    const int w = 37, h = 23;
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba((x * 53 + y * 7) & 255, (x * y) & 255, (x * 3 + y * 90) & 255, (y * 11) & 255));
    std::vector<uint8_t> bytes;
    for (int y = 0; y < h; ++y)
        bytes.insert(bytes.end(), image.constScanLine(y), image.constScanLine(y) + w * 4);
    auto chain8 = runChain(bytes, w, h, 4, 0, 1);
    const QImage halved = ksHalveQImage(image);
    ASSERT_EQ(halved.size(), QSize(w / 2, h / 2));
    for (int y = 0; y < h / 2; ++y)
        ASSERT_EQ(0, std::memcmp(halved.constScanLine(y), chain8->rows[0][y].data(), size_t(w / 2) * 4)) << y;

    KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(w, h);
    KsRefPtr<KsPlanarData> plane = KsPlanarData::create(2, w, h);
    std::vector<float> interleaved, planeValues;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v[4] = {float(x * x % 31), float(y * 3), float((x + y) % 5) * 40.0f, 256.0f - x};
            std::memcpy(chunky->pixelAt(y, x), v, sizeof v);
            interleaved.insert(interleaved.end(), v, v + 4);
            // Subtracting 10 makes some plane values negative, so the chain below runs with the
            // clamp off and ksHalvePlanes gets false to match.
            plane->row(0, y)[x] = plane->row(1, y)[x] = v[0] - 10.0f;
            planeValues.push_back(v[0] - 10.0f);
        }
    auto chainF = runChain(toBytes(interleaved), w, h, 4, 2, 1);
    // ksHalveChunky sizes its destination itself, here from 1 x 1 to 18 x 11. ksHalvePlanes is
    // given planes that already have that size, and ksHalvePlane must throw when offered 19 x 11.
    KsRefPtr<KsChunkyData> half = KsChunkyData::create(1, 1);
    ksHalveChunky(chunky, half);
    ASSERT_EQ(half->width, w / 2);
    ASSERT_EQ(half->height, h / 2);
    for (int y = 0; y < h / 2; ++y)
        ASSERT_EQ(0, std::memcmp(half->pixelAt(y, 0), chainF->rows[0][y].data(), size_t(w / 2) * 16)) << y;

    auto chainP = runChain(toBytes(planeValues), w, h, 1, 2, 1, 1, 0);
    KsRefPtr<KsPlanarData> halfPlanes = KsPlanarData::create(2, w / 2, h / 2);
    ksHalvePlanes(plane, halfPlanes, false);
    for (int p = 0; p < 2; ++p)
        for (int y = 0; y < h / 2; ++y)
            ASSERT_EQ(0, std::memcmp(halfPlanes->row(p, y), chainP->rows[0][y].data(), size_t(w / 2) * 4)) << y;

    KsRefPtr<KsPlanarData> wrong = KsPlanarData::create(1, w / 2 + 1, h / 2);
    EXPECT_THROW(ksHalvePlane(plane, wrong), KsEx);
}

// Halved in bands of rows, an odd-sized buffer gives the one-thread pass's
// floats bit for bit, the rows at the bands' seams included.
TEST(KsHalving, BandsOfRowsHalveAsOneThreadDoes)
{
    const int w = 523, h = 391;
    KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(w, h);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float v[4];
            for (float& f : v) {
                // The unsigned product wraps modulo 2^32, which keeps the sequence defined and
                // repeatable. Dropping the low 8 bits leaves 24, which a float holds exactly, and
                // the result runs from -8 to just under 248.
                seed = seed * 1664525u + 1013904223u;
                f = float(seed >> 8) / float(1 << 16) - 8.0f;
            }
            chunky->pixelAt(y, 0)[x] = KsPixel(v[0], v[1], v[2], v[3]);
        }
    KsRefPtr<KsChunkyData> one = KsChunkyData::create(1, 1);
    KsRefPtr<KsChunkyData> bands = KsChunkyData::create(1, 1);
    ksHalveChunky(chunky, one);
    // The third argument selects the banded pass. Taps reach 3 rows past a band's ends, so a seam
    // row computed from repeated edge rows instead of the neighbouring band's rows would differ
    // from the single pass.
    ksHalveChunky(chunky, bands, true);
    ASSERT_EQ(bands->width, w / 2);
    ASSERT_EQ(bands->height, h / 2);
    for (int y = 0; y < h / 2; ++y)
        ASSERT_EQ(0, std::memcmp(bands->pixelAt(y, 0), one->pixelAt(y, 0), size_t(w / 2) * 16)) << y;
}

// With real pixels around the rectangle, a linear ramp halves to the ramp
// at the even positions of the rectangle.
TEST(KsHalving, RectanglesWithMarginsKeepARamp)
{
    const int w = 40, h = 30;
    // Symmetric taps with a sum of 1 return the centre value on a linear function, so a deviation
    // points to a wrong position or a repeated edge.
    auto ramp = [](int x, int y) { return 10.0f + 2.0f * x + 0.5f * y; };
    KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(w, h);
    KsRefPtr<KsPlanarData> planar = KsPlanarData::create(1, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = ramp(x, y);
            *chunky->pixelAt(y, x) = KsPixel{v, v, v, 256.0f};
            planar->row(0, y)[x] = v;
        }
    // Sides of 20 x 16 give 10 x 8 outputs. The taps reach from column 1 (4 - 3) to column 25 (22
    // + 3), inside the image, so no edge sample is repeated.
    const KsRect rect(4, 4, 24, 20);
    KsRefPtr<KsChunkyData> dc = KsChunkyData::create(10, 8);
    KsRefPtr<KsPlanarData> dp = KsPlanarData::create(1, 10, 8);
    decimateChunkyRect(chunky, rect, dc);
    decimatePlanarRect(planar, rect, dp);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 10; ++i) {
            const float expected = ramp(4 + 2 * i, 4 + 2 * j);
            ASSERT_FLOAT_EQ(dc->pixelAt(j, i)->r, expected);
            ASSERT_FLOAT_EQ(dc->pixelAt(j, i)->a, 256.0f);
            ASSERT_FLOAT_EQ(dp->row(0, j)[i], expected);
        }
    // Too small: nothing happens; no margin on the left: refused.
    dp->fill(-1.0f);
    decimatePlanarRect(planar, KsRect(4, 4, 11, 20), dp);
    EXPECT_EQ(dp->row(0, 0)[0], -1.0f);
    // With the left edge at 1, the outermost tap would fall on column 1 - 3 = -2, outside the
    // buffer.
    EXPECT_THROW(decimatePlanarRect(planar, KsRect(1, 4, 20, 20), dp), KsEx);
}

// Float RGBA with a different pattern in every channel, so that a sample
// taken from the wrong channel or pixel shows: each level is the filter
// applied directly to the reference level above.
TEST(KsDecimator, FloatRgbaLevelsAreTheFilterAppliedDirectly)
{
    const int w = 301, h = 203, ch = 4, levels = 4;
    std::vector<float> img(size_t(w) * h * ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = &img[(size_t(y) * w + x) * ch];
            p[0] = 0.5f * x;
            p[1] = 0.5f * y;
            p[2] = 128.0f + 100.0f * float(std::sin(x * 0.07) * std::cos(y * 0.05));
            p[3] = 256.0f - float((x * 3 + y * 5) % 17);
        }
    auto r = runChain(toBytes(img), w, h, ch, 2, levels);
    std::vector<float> reference = img;
    int lw = w, lh = h;
    for (int depth = 0; depth < levels; ++depth) {
        SCOPED_TRACE(depth);
        // The reference is fed its own output here, not the chain's, so float differences may add
        // up over the four levels; the tolerance below is 2e-3 for that reason.
        reference = referenceHalve(reference, lw, lh, ch, [](double v) { return float(std::max(0.0, v)); });
        lw /= 2;
        lh /= 2;
        ASSERT_EQ(r->widths[depth], lw);
        ASSERT_EQ(int(r->rows[depth].size()), lh);
        const std::vector<float> got = fromRows<float>(r->rows[depth]);
        ASSERT_EQ(got.size(), reference.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], reference[i], 2e-3f) << "pixel " << i / ch << " channel " << i % ch;
        // Away from the edges the ramps survive every halving.
        const std::vector<float>& row = fromRows<float>({r->rows[depth][size_t(lh / 2)]});
        // Output i at this depth lies on input column i * 2^(depth + 1). At depth 0 the row is 150
        // wide, i = 75 stands for column 150, and red there is 0.5 * 150 = 75.
        const float scale = float(2 << depth);
        EXPECT_NEAR(row[size_t(lw / 2) * ch], 0.5f * scale * float(lw / 2), 1e-3f);
        EXPECT_NEAR(row[size_t(lw / 2) * ch + 1], 0.5f * scale * float(lh / 2), 1e-3f);
    }
}

// 8-bit samples enter the 16-bit form as v << 8 and leave as its high
// byte; deeper levels filter the 16-bit rows, not the truncated bytes.
TEST(KsDecimator, IntegerLevelsHaveTheFilteredValues)
{
    // A step at column 8: output 3 (centred on column 6) reaches the step
    // only through its -1/32 tap (clamped to 0), output 4 sits on it (3/4
    // of the high side), output 5 loses only its dark -1/32 tap and
    // overshoots to 33/32 (clamped at the top of the range).
    struct Case { int type; int high; int at3, at4, at5; };
    // For 200 the working value is 51200: 3/4 of it is 38400, high byte 150, and 33/32 of it is
    // 52800, high byte 206. For 65535, 3/4 is 49151.25, rounded to 49151.
    const Case steps[] = {{0, 255, 0, 191, 255}, {0, 200, 0, 150, 206}, {1, 40000, 0, 30000, 41250},
                          {1, 65535, 0, 49151, 65535}};
    const int sw = 24, sh = 10;
    for (const Case& c : steps) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " high " << c.high);
        std::vector<uint8_t> img;
        // The rows are all equal, so the vertical pass returns them unchanged and the numbers show
        // the horizontal filter alone.
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                const int v = x >= 8 ? c.high : 0;
                if (c.type == 0)
                    img.push_back(uint8_t(v));
                else
                    img.insert(img.end(), {uint8_t(v & 255), uint8_t(v >> 8)});
            }
        auto r = runChain(img, sw, sh, 1, c.type, 1);
        ASSERT_EQ(int(r->rows[0].size()), sh / 2);
        for (const auto& row : r->rows[0]) {
            auto at = [&](int i) {
                return c.type == 0 ? int(row[size_t(i)]) : int(reinterpret_cast<const uint16_t*>(row.data())[i]);
            };
            EXPECT_EQ(at(3), c.at3);
            EXPECT_EQ(at(4), c.at4);
            EXPECT_EQ(at(5), c.at5);
        }
    }

    // An 8-bit RGBA image through three levels against the filter applied
    // to the 16-bit working values.
    const int w = 93, h = 71, ch = 4, levels = 3;
    std::vector<uint8_t> img8(size_t(w) * h * ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &img8[(size_t(y) * w + x) * ch];
            p[0] = uint8_t(x * 2);
            p[1] = uint8_t(y * 3);
            p[2] = uint8_t((x * 37 + y * 11) % 256);
            // Alpha is 0 in every ninth column. Where just an outer tap lands on one, as for the
            // output centred on column 6, the result is 33/32 of 255 and has to be clamped.
            p[3] = uint8_t(x % 9 == 0 ? 0 : 255);
        }
    auto r = runChain(img8, w, h, ch, 0, levels);
    std::vector<uint16_t> working(img8.size());
    for (size_t i = 0; i < img8.size(); ++i)
        working[i] = uint16_t(img8[i] << 8);
    int lw = w, lh = h;
    for (int depth = 0; depth < levels; ++depth) {
        SCOPED_TRACE(depth);
        // working keeps all 16 bits from level to level. Only the comparison takes the high byte,
        // cut off rather than rounded: 48960 is 191.25 * 256 and gives 191.
        working = referenceHalve(working, lw, lh, ch, round16);
        lw /= 2;
        lh /= 2;
        ASSERT_EQ(int(r->rows[depth].size()), lh);
        const std::vector<uint8_t> got = fromRows<uint8_t>(r->rows[depth]);
        ASSERT_EQ(got.size(), working.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(int(got[i]), working[i] >> 8) << "pixel " << i / ch << " channel " << i % ch;
    }
}
