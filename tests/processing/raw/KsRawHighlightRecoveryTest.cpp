/*
 * Checks highlight recovery on small synthetic float images whose right answer is known from a
 * formula or from an untouched copy. Whole-run tests go through recovered(), which wraps the input
 * and a marked destination in in-memory rasters under one lock, runs recover and hands back the
 * written buffer. Stage tests instead call growGreen, smoothBorders or cleanEdges directly; these
 * alter the mask or image they are given. Scene supplies both the clipped input and the unclipped
 * truth, so rebuilt values can be compared pixel by pixel.
 */
#include "processing/raw/KsRawHighlightRecovery.h"
#include "processing/raw/KsHighlightRollOff.h"

#include "core/KsEx.h"
#include "core/KsReadLocker.h"
#include "core/KsReadWriteLock.h"
#include "core/KsStatus.h"
#include "pixel/KsPixelRaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using Image = KsRefPtr<KsChunkyData>;

Image imageOf(int w, int h, const std::function<KsPixel(int, int)>& f)
{
    // pixelAt takes row before column, while f takes x before y; the two orders meet here and in
    // the helpers below.
    Image image = KsChunkyData::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *image->pixelAt(y, x) = f(x, y);
    return image;
}

// Three-channel raster over a chunky buffer, read and written whole.
class ChunkyRaster : public KsPixelRaster
{
public:
    // The raster holds a reference to the caller's buffer, not a copy, so writes through the
    // raster show in that buffer.
    ChunkyRaster(KsReadWriteLock* lock, const Image& image) : KsPixelRaster(lock), data(image) {}

    int32_t planes(const KsReadLocker&) const override { return 3; }
    int32_t width(const KsReadLocker&) const override { return data->width; }
    int32_t height(const KsReadLocker&) const override { return data->height; }
    // The request is in image coordinates with right and bottom exclusive, while the buffer starts
    // at the request's top left corner. With rect.top 4, image row 4 lands in buffer row 0.
    void getPixelsImpl(const KsPixelRequest& r, KsRefPtr<KsChunkyData>& d, const KsReadLocker&) const override
    {
        for (int y = r.rect.top; y < r.rect.bottom; ++y)
            for (int x = r.rect.left; x < r.rect.right; ++x)
                *d->pixelAt(y - r.rect.top, x - r.rect.left) = *data->pixelAt(y, x);
    }
    void putPixelsImpl(const KsPixelRequest& r, const KsRefPtr<KsChunkyData>& s, const KsReadLocker&) override
    {
        // Both put overloads count here, so zero means that no write of either layout took place.
        ++writes;
        for (int y = r.rect.top; y < r.rect.bottom; ++y)
            for (int x = r.rect.left; x < r.rect.right; ++x)
                *data->pixelAt(y, x) = *s->pixelAt(y - r.rect.top, x - r.rect.left);
    }
    // The planar buffer must hold at least three planes. The fourth value of each pixel is left as
    // it was, since planes carry colour only.
    void putPixelsImpl(const KsPixelRequest& r, const KsRefPtr<KsPlanarData>& s, const KsReadLocker&) override
    {
        ++writes;
        for (int y = r.rect.top; y < r.rect.bottom; ++y)
            for (int x = r.rect.left; x < r.rect.right; ++x) {
                // Red, green and blue are addressed as three consecutive floats starting at r, so
                // the pixel layout must keep them in that order.
                float* p = &data->pixelAt(y, x)->r;
                for (int c = 0; c < 3; ++c)
                    p[c] = s->row(c, y - r.rect.top)[x - r.rect.left];
            }
    }
    void getPixelsImpl(const KsPixelRequest& r, KsRefPtr<KsPlanarData>& d, const KsReadLocker&) const override
    {
        // Planes beyond the third are left unfilled, and a buffer with fewer planes gets just the
        // first ones.
        for (int y = r.rect.top; y < r.rect.bottom; ++y)
            for (int x = r.rect.left; x < r.rect.right; ++x)
                for (int c = 0; c < std::min(d->planes, 3); ++c)
                    d->row(c, y - r.rect.top)[x - r.rect.left] = (&data->pixelAt(y, x)->r)[c];
    }

    Image data;
    int writes = 0;
};

// Keeps what recover reports so that a test can examine it afterwards; range changes are ignored.
class RecordingStatus : public KsStatus
{
public:
    void begin(int min, int max, bool canCancel) override
    {
        KsStatus::begin(min, max, canCancel);
        began = true;
        cancellable = canCancel;
    }
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { messages << msg; }
    void showProgress(int, const QString&) override { ++progress; }
    void end() override { ended = true; }

    bool began = false;
    // Starts true, so finding it false proves that begin was called with cancelling disallowed.
    bool cancellable = true;
    bool ended = false;
    int progress = 0;
    QStringList messages;
};

// Runs recover from a copy of the image into a fresh destination.
Image recovered(const Image& input, KsRawHighlightRecovery& recovery, RecordingStatus* status = nullptr)
{
    // Both rasters hang on this one lock, which lets a single read locker cover the source and the
    // destination.
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    // A deep copy keeps the caller's image as an unspoilt reference, whatever happens to the
    // source raster's buffer.
    Image copy = imageOf(input->width, input->height, [&](int x, int y) { return *input->pixelAt(y, x); });
    ChunkyRaster source(lock.get(), copy);
    // No test image passed in holds a negative sample, so a pixel that recover failed to write
    // stands out as -1.
    ChunkyRaster destination(lock.get(), imageOf(input->width, input->height, [](int, int) {
                                 return KsPixel(-1.0f, -1.0f, -1.0f, -1.0f);
                             }));
    KsReadLocker locker(lock.get());
    recovery.recover(source, destination, locker, status);
    // The returned reference keeps the buffer alive after the raster is destroyed.
    return destination.data;
}

// A smooth bright spot: 1 at the edges, up to 1 + peak at the centre.
float spot(int x, int y, int w, int h, float peak)
{
    // Distance from the centre in units of 0.3 of the width. For width 64 the centre is 31.5 and
    // the unit 19.2 pixels; at a corner the exponent is about -5.4, so a peak of 3 adds only about
    // 0.014.
    const float dx = (float(x) - 0.5f * float(w - 1)) / (0.3f * float(w));
    const float dy = (float(y) - 0.5f * float(h - 1)) / (0.3f * float(h));
    return 1.0f + peak * std::exp(-(dx * dx + dy * dy));
}

// A scene of one hue, with every channel above the sensor level cut there.
struct Scene
{
    // Scenes are built by brace lists in field order, usually hue, base and peak, with the sensor
    // level and size left at their defaults. Reordering the fields would silently change the
    // scenes.
    float hue[3];
    float base;
    float peak;
    float sensor = 250.0f;
    int size = 64;

    float truth(int c, int x, int y) const { return hue[c] * base * spot(x, y, size, size, peak); }
    Image clipped() const
    {
        // Cutting with min leaves clipped samples exactly equal to the sensor level, which is what
        // lets deepInside find them with a plain >= test.
        return imageOf(size, size, [&](int x, int y) {
            return KsPixel(std::min(truth(0, x, y), sensor), std::min(truth(1, x, y), sensor),
                           std::min(truth(2, x, y), sensor), 256.0f);
        });
    }
    // Whether every pixel within d of (x, y) has a channel (or, with all,
    // every channel) at the sensor level.
    bool deepInside(const Image& input, int x, int y, int d, bool all = false) const
    {
        // There is no bounds check: the caller must keep (x, y) at least d pixels away from every
        // image edge.
        for (int j = y - d; j <= y + d; ++j)
            for (int i = x - d; i <= x + d; ++i) {
                const KsPixel& p = *input->pixelAt(j, i);
                // Each comparison adds 0 or 1, so n is the number of channels at the sensor level,
                // 0 to 3.
                const int n = (p.r >= sensor) + (p.g >= sensor) + (p.b >= sensor);
                if (all ? n < 3 : n == 0)
                    return false;
            }
        return true;
    }
};

// The table is indexed by a set of channel bits and yields the complete mask byte for that set,
// including its channel count.
uint8_t greenByte() { return KsClipByte::kTable[KsClipByte::kGreen]; }

} // namespace

TEST(KsRawHighlightRecovery, ClipLevelsAreLoweredByThreePercent)
{
    EXPECT_FLOAT_EQ(ksClipLevelFactor(), 0.97f);
    KsRawHighlightRecovery recovery;
    for (int c = 0; c < 3; ++c) {
        // The defaults read back as a full 256; the reduction, which would give 248.32, shows only
        // for levels that have been set.
        EXPECT_EQ(recovery.clipLevels()[c], 256.0f);
        EXPECT_EQ(recovery.gains()[c], 1.0f);
    }
    // 248.25502 times 0.97 is 240.80737.
    recovery.setClipLevels(248.25502f, 248.25502f, 248.25502f);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(recovery.clipLevels()[c], 240.80737f, 1e-4f);
    EXPECT_THROW(recovery.setMatrix(KsMatrix::identity(4, 3)), KsEx);
}

TEST(KsRawHighlightRecovery, ImageWithoutClippedPixelsIsCopiedWithoutMessage)
{
    KsRawHighlightRecovery recovery;
    recovery.setClipLevels(248.25502f, 248.25502f, 248.25502f);
    // Exactly at the stored level is not clipped.
    const float level = recovery.clipLevels()[0];
    // Red sits at the reduced level in every pixel, so a clip test using >= instead of > would
    // mark the whole image and break the exact comparison below.
    const Image input = imageOf(20, 16, [&](int x, int y) {
        return KsPixel(level, 10.0f + float(x), 20.0f + float(y), 256.0f);
    });
    RecordingStatus status;
    const Image out = recovered(input, recovery, &status);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ((&out->pixelAt(y, x)->r)[c], (&input->pixelAt(y, x)->r)[c]) << x << ", " << y;
    // Begin and end are reported even when there is nothing to recover; only the message depends
    // on clipped pixels being found.
    EXPECT_TRUE(status.began);
    EXPECT_FALSE(status.cancellable);
    EXPECT_TRUE(status.ended);
    EXPECT_TRUE(status.messages.isEmpty());
}

TEST(KsRawHighlightRecovery, MismatchedRastersAreRefused)
{
    KsRefPtr<KsReadWriteLock> lock(new KsReadWriteLock);
    ChunkyRaster source(lock.get(), imageOf(8, 8, [](int, int) { return KsPixel(1, 1, 1, 256); }));
    ChunkyRaster destination(lock.get(), imageOf(8, 7, [](int, int) { return KsPixel(1, 1, 1, 256); }));
    KsReadLocker locker(lock.get());
    KsRawHighlightRecovery recovery;
    EXPECT_THROW(recovery.recover(source, destination, locker, nullptr), KsEx);
    // The size check has to come before the first write, so a refused call leaves the destination
    // untouched.
    EXPECT_EQ(destination.writes, 0);
}

// One green-clipped pixel grows by a ring per pass into neighbours whose
// green lies low against red and blue; pixels of the second ring do not
// spread, and the outermost rows and columns start no growth.
TEST(KsRawHighlightRecovery, GreenGrowsByTwoRingsAtMost)
{
    struct Case
    {
        const char* what;
        int seedX, seedY;
        int lowRings; // rings around the seed whose green lies low
        // A side of 1 means the seed alone, 3 adds the first ring and 5 the second.
        int grownSide; // side of the green-marked square around the seed, 0 for none
    };
    // With six low rings around the centre of a 13 by 13 image every other pixel qualifies, so
    // only the limit on passes can hold the square at side 5. The last two cases have equally low
    // surroundings, so only the seed's place on the edge can stop them.
    const Case cases[] = {
        {"first ring low only", 6, 6, 1, 3},
        {"every ring low", 6, 6, 6, 5},
        {"no ring low", 6, 6, 0, 1},
        {"seed in the outermost row", 6, 0, 6, 0},
        {"seed in the outermost column", 12, 5, 6, 0},
    };
    for (const Case& c : cases) {
        const int w = 13, h = 13;
        const Image image = imageOf(w, h, [&](int x, int y) {
            // Ring number is the larger of the two axis distances, so ring 1 is all eight
            // neighbours, diagonals included.
            const int ring = std::max(std::abs(x - c.seedX), std::abs(y - c.seedY));
            // Low: below 0.25 max(R, B) + 0.75 min(R, B) = 85.
            const float g = ring >= 1 && ring <= c.lowRings ? 50.0f : 120.0f;
            // With red 100 and blue 80 the threshold is 25 + 60 = 85: green 50 lies below it and
            // may be grown into, green 120 may not.
            return KsPixel(100.0f, ring == 0 ? 255.0f : g, 80.0f, 256.0f);
        });
        KsClipMaskRef mask = ksCreateClipMask(w, h);
        mask->at(c.seedY, c.seedX) = greenByte();
        KsRawHighlightRecovery recovery;
        recovery.growGreen(*image, *mask);
        // Halving gives reach 0, 1 or 2 for sides 1, 3 and 5. Side 0 also gives reach 0, and as
        // the seed is skipped, both 0 and 1 demand that no other pixel is marked.
        const int r = c.grownSide / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t b = mask->at(y, x);
                const bool seed = x == c.seedX && y == c.seedY;
                const bool inside = std::abs(x - c.seedX) <= r && std::abs(y - c.seedY) <= r && c.grownSide > 0;
                // The seed's byte was set by the test itself, so it says nothing about growth.
                if (seed)
                    continue;
                ASSERT_EQ(KsClipByte::green(b), inside) << c.what << " at " << x << ", " << y;
                if (inside) {
                    // A grown byte must agree with itself: the channel count and the driver flag
                    // have to be updated along with the green bit.
                    EXPECT_EQ(KsClipByte::count(b), 1u) << c.what;
                    EXPECT_TRUE(b & KsClipByte::kDriver) << c.what;
                }
                // The visited flag must be clear after the call on grown and ungrown pixels alike.
                EXPECT_FALSE(b & KsClipByte::kVisited) << c.what;
            }
    }
}

// A grown neighbour that already has red clipped counts two channels.
TEST(KsRawHighlightRecovery, GrownNeighbourKeepsItsOtherClippedChannels)
{
    // The threshold here is 63.75 + 67.5 = 131.25, so green 40 is low everywhere and the diagonal
    // neighbour at (1, 1) qualifies for growth.
    const Image image = imageOf(5, 5, [](int, int) { return KsPixel(255.0f, 40.0f, 90.0f, 256.0f); });
    KsClipMaskRef mask = ksCreateClipMask(5, 5);
    mask->at(2, 2) = greenByte();
    mask->at(1, 1) = KsClipByte::kTable[KsClipByte::kRed];
    KsRawHighlightRecovery().growGreen(*image, *mask);
    // Green has to be added to the bits already there; overwriting the byte with the plain green
    // one would lose red and leave the count at 1.
    EXPECT_EQ(mask->at(1, 1) & KsClipByte::kChannels, KsClipByte::kRed | KsClipByte::kGreen);
    EXPECT_EQ(KsClipByte::count(mask->at(1, 1)), 2u);
}

TEST(KsRawHighlightRecovery, BorderSmoothingLeavesTheOutermostRowsAndColumns)
{
    const int w = 12, h = 10;
    // A clipped magenta block reaching the top and left edges, in darker
    // magenta: the strong chroma around the pixels beside the block would
    // drive their green below zero.
    const Image image = imageOf(w, h, [](int x, int y) {
        return x < 6 && y < 5 ? KsPixel(250.0f, 0.001f, 250.0f, 256.0f) : KsPixel(20.0f, 0.001f, 20.0f, 256.0f);
    });
    // Smoothing works in place, so the comparison needs its own copy taken beforehand.
    const Image before = imageOf(w, h, [&](int x, int y) { return *image->pixelAt(y, x); });
    KsClipMaskRef mask = ksCreateClipMask(w, h);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            mask->at(y, x) = KsClipByte::kTable[KsClipByte::kRed | KsClipByte::kBlue];
    KsRawHighlightRecovery::smoothBorders(*image, *mask);
    int changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const KsPixel& a = *image->pixelAt(y, x);
            const KsPixel& b = *before->pixelAt(y, x);
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            if (edge) {
                ASSERT_EQ(a.r, b.r) << x << ", " << y;
                ASSERT_EQ(a.g, b.g) << x << ", " << y;
                ASSERT_EQ(a.b, b.b) << x << ", " << y;
            }
            changed += a.r != b.r || a.g != b.g || a.b != b.b;
            // Strong chroma around a pixel never makes negative light.
            EXPECT_GE(a.r, 0.0f);
            EXPECT_GE(a.g, 0.0f);
            EXPECT_GE(a.b, 0.0f);
            EXPECT_EQ(a.a, 256.0f);
        }
    // Edge pixels were asserted unchanged, so these changes lie in the interior. Without this
    // check a smoothing that did nothing would pass.
    EXPECT_GT(changed, 0);
}

TEST(KsRawHighlightRecovery, OnlyNonFiniteEdgeSamplesAreReplaced)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad pixel lies on the left edge, one on the bottom edge and one in the interior; the
    // edge ones mix finite and non-finite samples to show that replacement is per channel.
    const Image image = imageOf(6, 5, [&](int x, int y) {
        if (x == 0 && y == 2)
            return KsPixel(nan, 3.0f, -inf, 256.0f);
        if (x == 3 && y == 4)
            return KsPixel(inf, nan, 7.0f, 256.0f);
        if (x == 2 && y == 2)
            return KsPixel(nan, nan, nan, 256.0f);
        return KsPixel(1.0f, 2.0f, 3.0f, 256.0f);
    });
    KsRawHighlightRecovery::cleanEdges(*image);
    const KsPixel& left = *image->pixelAt(2, 0);
    EXPECT_EQ(left.r, 1e-5f);
    EXPECT_EQ(left.g, 3.0f);
    EXPECT_EQ(left.b, 1e-5f);
    const KsPixel& bottom = *image->pixelAt(4, 3);
    EXPECT_EQ(bottom.r, 1e-5f);
    EXPECT_EQ(bottom.g, 1e-5f);
    EXPECT_EQ(bottom.b, 7.0f);
    // The interior pixel must keep its NaN. It needs isnan, because NaN compares unequal even to
    // itself.
    EXPECT_TRUE(std::isnan(image->pixelAt(2, 2)->r));
    EXPECT_EQ(image->pixelAt(0, 5)->b, 3.0f);
}

// Smooth spots of one hue, clipped at the sensor level: the rebuilt
// channels follow the hue well inside the clipped area.
TEST(KsRawHighlightRecovery, RebuiltChannelsFollowTheSurroundingHue)
{
    struct Case
    {
        const char* what;
        Scene scene;
        float tolerance;
    };
    // At the centre the first scene truly reaches about 200, 400 and 240, so only green passes the
    // 250 sensor level. The second reaches about 400, 360 and 120, leaving blue as the one channel
    // to rebuild from, with a wider tolerance.
    const Case cases[] = {
        {"green clipped", {{0.5f, 1.0f, 0.6f}, 100.0f, 3.0f}, 0.10f},
        {"red and green clipped", {{1.0f, 0.9f, 0.3f}, 100.0f, 3.0f}, 0.20f},
    };
    for (const Case& c : cases) {
        const Scene& s = c.scene;
        const Image input = s.clipped();
        KsRawHighlightRecovery recovery;
        // The stored level becomes 242.5, so samples cut at 250 lie strictly above it and count as
        // clipped.
        recovery.setClipLevels(s.sensor, s.sensor, s.sensor);
        RecordingStatus status;
        const Image out = recovered(input, recovery, &status);
        EXPECT_EQ(status.messages, QStringList{QStringLiteral("Recovering highlights...")}) << c.what;
        int checked = 0;
        for (int y = 3; y < s.size - 3; ++y)
            for (int x = 3; x < s.size - 3; ++x) {
                // Only pixels whose whole 7 by 7 surroundings are clipped are judged, away from
                // the border of the clipped area. The loop margin of 3 keeps that square inside
                // the image.
                if (!s.deepInside(input, x, y, 3))
                    continue;
                ++checked;
                for (int ch = 0; ch < 3; ++ch) {
                    const float want = s.truth(ch, x, y);
                    const float got = (&out->pixelAt(y, x)->r)[ch];
                    // The tolerance is relative. Near the centre green should be about 400, so 10
                    // percent accepts 360 to 440 and an untouched 250 fails.
                    ASSERT_NEAR(got, want, c.tolerance * want) << c.what << " channel " << ch << " at " << x << ", " << y;
                }
            }
        // Guards against a pass with nothing compared, should the scene no longer clip a large
        // enough area.
        EXPECT_GT(checked, 20) << c.what;
    }
}

TEST(KsRawHighlightRecovery, FullyClippedPixelsTakeTheSurroundingHueAtNoLowerBrightness)
{
    // The centre truly reaches about 600, 480 and 360, so all three channels are cut to 250 there
    // and no pixel in that core holds any hue of its own.
    const Scene s{{1.0f, 0.8f, 0.6f}, 120.0f, 4.0f};
    const Image input = s.clipped();
    KsRawHighlightRecovery recovery;
    recovery.setClipLevels(s.sensor, s.sensor, s.sensor);
    const Image out = recovered(input, recovery);
    int checked = 0;
    for (int y = 3; y < s.size - 3; ++y)
        for (int x = 3; x < s.size - 3; ++x) {
            // Off the border smoothing between differently clipped pixels.
            const KsPixel& in = *input->pixelAt(y, x);
            if (!s.deepInside(input, x, y, 2, true))
                continue;
            ++checked;
            const KsPixel& p = *out->pixelAt(y, x);
            // The small factor allows for rounding: an input of 250 may come back as low as
            // 249.75.
            ASSERT_GE(p.r, 0.999f * in.r) << x << ", " << y;
            ASSERT_GE(p.g, 0.999f * in.g) << x << ", " << y;
            ASSERT_GE(p.b, 0.999f * in.b) << x << ", " << y;
            // The clipped input has equal channels, a ratio of 1, which both checks reject; the
            // hue must therefore come from the pixels around the core.
            EXPECT_NEAR(p.g / p.r, 0.8f, 0.08f) << x << ", " << y;
            EXPECT_NEAR(p.b / p.r, 0.6f, 0.06f) << x << ", " << y;
        }
    EXPECT_GT(checked, 20);
}

// The gains scale the statistics only: they are removed before the write.
TEST(KsRawHighlightRecovery, GainsAreRemovedBeforeTheWrite)
{
    const Scene s{{0.5f, 1.0f, 0.6f}, 100.0f, 3.0f};
    const Image input = s.clipped();
    KsRawHighlightRecovery recovery;
    recovery.setClipLevels(s.sensor, s.sensor, s.sensor);
    // At pixel (1, 1) red is about 51. If its gain of 2 stayed in the output it would read about
    // 102, far outside the tolerance.
    recovery.setGains(2.0f, 1.0f, 1.5f);
    const Image out = recovered(input, recovery);
    // Far from the spot nothing is clipped or smoothed: the input returns.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR((&out->pixelAt(1, 1)->r)[c], (&input->pixelAt(1, 1)->r)[c], 1e-4f);
}
