/*
 * Measures how close the highlight passes come to a known scene. Synthetic images are built with
 * chunkyOf, clipped at the white level, run through runHighlightPasses and then compared with the
 * unclipped truth, with the hue of the surroundings or with an earlier run of the same scene. The
 * passes write into the image they are given, so whatever a test needs from the clipped input is
 * taken before the call. Generators receive (x, y), while pixelAt takes the row first, as (y, x).
 */
#include "processing/raw/HighlightTestUtil.h"

#include "pixel/KsPixelLCH.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr float kWhite = 215.0f; // the sensor's saturation; clip at 0.93 x

// A bright blob of one colour on a darker field of the same colour.
KsPixel blob(int x, int y, const KsPixel& colour, float peak)
{
    // 31.5 is the middle of a 64-pixel side, so the blob is symmetric. With a peak of 320, k rises
    // from about 40 to about 359: a channel of weight 1.0 then passes the clip level of 215 * 0.93
    // = 199.95, while one of weight 0.5 stops near 180.
    const float dx = static_cast<float>(x) - 31.5f, dy = static_cast<float>(y) - 31.5f;
    const float k = 40.0f + peak * std::exp(-(dx * dx + dy * dy) / (2.0f * 12.0f * 12.0f));
    return KsPixel(k * colour.r, k * colour.g, k * colour.b, 256);
}

KsPixel clipped(const KsPixel& p)
{
    return KsPixel(std::min(p.r, kWhite), std::min(p.g, kWhite), std::min(p.b, kWhite), 256);
}

// Chebyshev distance to the nearest pixel that did not clip.
std::vector<int> insideDistance(const KsChunkyData& observed, float level)
{
    std::vector<int> d(kSize * kSize, 0);
    auto isClipped = [&](int x, int y) {
        const KsPixel& p = *observed.pixelAt(y, x);
        // One clipped channel is enough to count the pixel as clipped. A single level serves the
        // three channels because recoverBlob sets equal white levels.
        return p.r > level || p.g > level || p.b > level;
    };
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (!isClipped(x, y))
                continue;
            int r = 1;
            for (; r < kSize; ++r) {
                bool found = false;
                for (int j = -r; j <= r && !found; ++j)
                    for (int i = -r; i <= r && !found; ++i) {
                        // Positions outside the image fall back on its border pixels, so the image
                        // edge itself does not count as unclipped.
                        const int xx = std::clamp(x + i, 0, kSize - 1), yy = std::clamp(y + j, 0, kSize - 1);
                        found = !isClipped(xx, yy);
                    }
                if (found)
                    break;
            }
            // 1 means a direct or diagonal neighbour is unclipped, and 0 is left for pixels that
            // did not clip. If nothing in the image is unclipped, the search ends with kSize.
            d[y * kSize + x] = r;
        }
    return d;
}

struct Recovered {
    KsChunkyRef truth;
    KsChunkyRef image;
    std::vector<int> inside;
};

Recovered recoverBlob(const KsPixel& colour, float peak)
{
    Recovered r;
    r.truth = chunkyOf(kSize, kSize, [&](int x, int y) { return blob(x, y, colour, peak); });
    // Reads r.truth, so the truth has to be built first.
    r.image = chunkyOf(kSize, kSize, [&](int x, int y) { return clipped(*r.truth->pixelAt(y, x)); });
    KsHighlightRecovery s;
    s.setWhiteLevels(kWhite, kWhite, kWhite);
    // Has to run before the passes, which overwrite the clipped values the distance is measured
    // from.
    r.inside = insideDistance(*r.image, s.clipLevels()[0]);
    KsClipMask mask;
    runHighlightPasses(s, *r.image, mask);
    return r;
}

TEST(KsHighlightQualityTest, ClippedChannelsAreRebuiltFromTheirSurroundings)
{
    struct Case {
        KsPixel colour;
        float peak;
        int clippedChannels;
        float tolerance;
    };
    const Case cases[] = {
        {{1.0f, 0.5f, 0.3f, 0}, 320.0f, 1, 0.10f},
        {{0.45f, 1.0f, 0.5f, 0}, 320.0f, 1, 0.10f},
        {{1.0f, 0.85f, 0.3f, 0}, 320.0f, 2, 0.20f},
        {{0.3f, 0.8f, 1.0f, 0}, 320.0f, 2, 0.20f},
    };
    for (const Case& c : cases) {
        const Recovered r = recoverBlob(c.colour, c.peak);
        int checked = 0;
        float worst = 0.0f;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Leaves out unclipped pixels and the two outermost rings of the clipped region.
                if (r.inside[y * kSize + x] < 3)
                    continue;
                const KsPixel t = *r.truth->pixelAt(y, x);
                const KsPixel p = *r.image->pixelAt(y, x);
                for (int k = 0; k < 3; ++k) {
                    const float tv = (&t.r)[k];
                    // Decided by the true value, so channels that stayed below the level do not
                    // enter the error.
                    if (tv <= kWhite * 0.93f)
                        continue;
                    // The error is relative to the truth: 280 rebuilt for 300 gives 0.067, which
                    // fits the limit of 0.10 but would fail one of 0.05.
                    worst = std::max(worst, std::fabs((&p.r)[k] - tv) / tv);
                }
                ++checked;
            }
        // Without this count, a blob that hardly clips would leave worst at 0 and pass with
        // nothing compared.
        EXPECT_GT(checked, 20);
        EXPECT_LE(worst, c.tolerance) << c.colour.r << "," << c.colour.g << "," << c.colour.b;
    }
}

TEST(KsHighlightQualityTest, FullyClippedDiscsTakeTheSurroundingHue)
{
    const KsPixel colours[] = {{120, 80, 40, 256}, {50, 90, 110, 256}, {100, 40, 70, 256}};
    for (const KsPixel& c : colours) {
        KsChunkyRef image = chunkyOf(kSize, kSize, [&](int x, int y) {
            const float dx = x - 31.5f, dy = y - 31.5f;
            return dx * dx + dy * dy < 100.0f ? KsPixel(kWhite, kWhite, kWhite, 256) : c;
        });
        const float clippedL = KsPixel(kWhite, kWhite, kWhite, 256).toLCH().L;
        const KsPixelLCH surround = c.toLCH();
        KsHighlightRecovery s;
        s.setWhiteLevels(kWhite, kWhite, kWhite);
        KsClipMask mask;
        runHighlightPasses(s, *image, mask);
        for (const auto& [x, y] : {std::pair{31, 31}, {28, 33}, {34, 30}}) {
            const KsPixelLCH lch = image->pixelAt(y, x)->toLCH();
            float dh = std::fabs(lch.H - surround.H);
            // Hue is an angle: 359 and 1 differ by 358 as numbers but by 2 degrees on the circle.
            dh = std::min(dh, 360.0f - dh);
            EXPECT_LE(dh, 10.0f) << c.r << "," << c.g << "," << c.b << " at " << x << "," << y;
            // Colouring the disc must not make it darker than the clipped white it replaces.
            EXPECT_GE(lch.L, clippedL - 0.01f);
        }
    }
}

// A scene whose regions have more than 64 boundary pixels, so that the
// estimates draw samples.
KsChunkyRef busyScene()
{
    return chunkyOf(96, 80, [](int x, int y) {
        // The modulo starts a second blob at column 64 and at row 64. Red drifts with x and blue
        // with y, because with one exact ratio everywhere any draw of samples would give the same
        // estimate, and a changed draw would go unnoticed.
        const KsPixel base = blob(x % 64, y % 64, KsPixel(1.0f, 0.8f, 0.35f, 0), 330.0f);
        return clipped(KsPixel(base.r * (1.0f + 0.002f * x), base.g, base.b * (1.0f + 0.003f * y), 256));
    });
}

std::vector<float> recoverCopy(KsHighlightRecovery& s, const KsChunkyRef& scene)
{
    // Works on a copy, since the same scene is recovered several times and is also read by two
    // threads.
    KsChunkyRef image = chunkyOf(scene->width, scene->height, [&](int x, int y) { return *scene->pixelAt(y, x); });
    KsClipMask mask;
    runHighlightPasses(s, *image, mask);
    std::vector<float> out;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const KsPixel p = *image->pixelAt(y, x);
            out.insert(out.end(), {p.r, p.g, p.b});
        }
    return out;
}

TEST(KsHighlightQualityTest, RecoveriesDoNotDependOnEachOther)
{
    const KsChunkyRef scene = busyScene();
    const KsChunkyRef other = chunkyOf(70, 50, [](int x, int y) {
        return clipped(blob(x, y, KsPixel(0.5f, 1.0f, 0.9f, 0), 350.0f));
    });
    KsHighlightRecovery s;
    s.setWhiteLevels(kWhite, kWhite, kWhite);
    const std::vector<float> first = recoverCopy(s, scene);
    // A scene of another size and colour goes between the two equal runs, so sizes, samples or a
    // generator position carried over in s would show up in the exact comparison below.
    recoverCopy(s, other);
    EXPECT_EQ(recoverCopy(s, scene), first);

    std::vector<float> a, b;
    std::thread t1([&] {
        KsHighlightRecovery s1;
        s1.setWhiteLevels(kWhite, kWhite, kWhite);
        a = recoverCopy(s1, scene);
    });
    // Each thread has its own recovery object and its own result vector; they share just the
    // scene, which recoverCopy reads. The results are compared after both joins.
    std::thread t2([&] {
        KsHighlightRecovery s2;
        s2.setWhiteLevels(kWhite, kWhite, kWhite);
        b = recoverCopy(s2, scene);
    });
    t1.join();
    t2.join();
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, first);
}

} // namespace
