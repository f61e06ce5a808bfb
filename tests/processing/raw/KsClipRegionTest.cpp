/*
 * Checks ksFindClipRegions, which groups mask pixels whose clipped-channel count lies in a given
 * range into 8-connected regions and gathers the usable pixels beside them as samples. The first
 * tests use small hand-made masks whose regions can be counted by eye. The last one compares
 * random masks with a plain breadth-first labelling, which also fixes the order of the regions.
 * Regions are turned into sets of (x, y) cells first, so that runs and single pixels compare
 * directly. The search works on the caller's mask, and several tests check that it leaves no
 * visited bit there.
 */
#include "processing/raw/KsClipRegion.h"

#include "core/KsEx.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Cell = std::pair<int, int>; // (x, y)

struct Fixture
{
    KsClipMaskRef mask;
    KsRefPtr<KsChunkyData> image;
};

// A mask from rows of bytes and a grey image of its size.
Fixture fixtureOf(const std::vector<std::vector<uint8_t>>& rows)
{
    // The width comes from the first row, so there must be at least one row and no later row may
    // be shorter.
    const int h = int(rows.size()), w = int(rows[0].size());
    Fixture f{ksCreateClipMask(w, h), KsChunkyData::create(w, h)};
    f.image->fill(KsPixel(100.0f, 100.0f, 100.0f, 256.0f));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.mask->at(y, x) = rows[size_t(y)][size_t(x)];
    return f;
}

// x1 is the last column of a run, not one past it: a run from 0 to 3 gives four cells.
std::set<Cell> pixelsOf(const KsClipRegion& r)
{
    std::set<Cell> s;
    for (const KsClipRun& run : r.runs)
        for (int x = run.x0; x <= run.x1; ++x)
            s.insert({x, run.y});
    return s;
}

// A set drops order and repeats, so the tests fix which pixels are samples but not how they are
// listed.
std::set<Cell> samplesOf(const KsClipRegion& r)
{
    std::set<Cell> s;
    for (const KsClipSample& c : r.samples)
        s.insert({c.x, c.y});
    return s;
}

// Returns void because ASSERT_EQ leaves the function by a plain return; a hit ends this helper,
// not the calling test.
void expectNoVisited(const KsClipMaskData& m)
{
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            ASSERT_EQ(m.at(y, x) & KsClipByte::kVisited, 0) << x << "," << y;
}

TEST(KsClipRegionTest, CornerNeighboursJoin)
{
    Fixture f = fixtureOf({{9, 0, 0}, {0, 10, 0}, {0, 0, 0}});
    QVector<KsClipRegion> r = ksFindClipRegions(f.mask, f.image, 1, 3);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].area(), 2);
    EXPECT_EQ(r[0].runs.size(), 2);
    // The pixel at (1, 1) touches the whole 3 x 3 mask, so the nine cells less the two of the
    // region are samples.
    EXPECT_EQ(samplesOf(r[0]).size(), 7u);
    expectNoVisited(*f.mask);
}

TEST(KsClipRegionTest, CountRangeDecidesRunsAndSamples)
{
    // Centre has two clipped channels; around it three clipped, one
    // clipped, unclipped and a repaired two-clipped pixel.
    Fixture f = fixtureOf({{31, 9, 0}, {0x80 | 19, 19, 31}, {0, 0, 0}});
    QVector<KsClipRegion> r = ksFindClipRegions(f.mask, f.image, 2, 2);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(pixelsOf(r[0]), (std::set<Cell>{{1, 1}}));
    // The pixels of value 31 at (0, 0) and (2, 1) are absent: a count above the range makes a
    // pixel neither region nor sample. The repaired one at (0, 1) has a count inside the range and
    // still serves as a sample.
    EXPECT_EQ(samplesOf(r[0]), (std::set<Cell>{{0, 1}, {1, 0}, {2, 0}, {0, 2}, {1, 2}, {2, 2}}));

    // A three-clipped pixel ends a run.
    Fixture g = fixtureOf({{19, 31, 22}});
    r = ksFindClipRegions(g.mask, g.image, 2, 2);
    ASSERT_EQ(r.size(), 2);
    EXPECT_TRUE(r[0].samples.isEmpty());
    EXPECT_TRUE(r[1].samples.isEmpty());
}

TEST(KsClipRegionTest, WholeImageIsOneRegionWithoutSamples)
{
    Fixture f = fixtureOf(std::vector<std::vector<uint8_t>>(6, std::vector<uint8_t>(9, 31)));
    QVector<KsClipRegion> r = ksFindClipRegions(f.mask, f.image, 1, 3);
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].area(), 54);
    EXPECT_EQ(r[0].runs.size(), 6);
    EXPECT_TRUE(r[0].samples.isEmpty());
    expectNoVisited(*f.mask);
}

TEST(KsClipRegionTest, RunMetFromAboveExtendsLeft)
{
    Fixture f = fixtureOf({{0, 0, 0, 9, 0}, {9, 9, 9, 9, 0}});
    QVector<KsClipRegion> r = ksFindClipRegions(f.mask, f.image, 1, 3);
    ASSERT_EQ(r.size(), 1);
    ASSERT_EQ(r[0].runs.size(), 2);
    // Row 0 holds only column 3, so the run below is met at its right end and has to be followed
    // back to column 0.
    EXPECT_EQ(r[0].runs[1].x0, 0);
    EXPECT_EQ(r[0].runs[1].x1, 3);
    EXPECT_EQ(r[0].runs[1].y, 1);
    EXPECT_EQ(r[0].area(), 5);
}

TEST(KsClipRegionTest, RefusesMaskOfAnotherSize)
{
    KsClipMaskRef mask = ksCreateClipMask(4, 4);
    EXPECT_THROW(ksFindClipRegions(mask, KsChunkyData::create(5, 4), 1, 3), KsEx);
    EXPECT_THROW(ksFindClipRegions(mask, KsRefPtr<KsChunkyData>(), 1, 3), KsEx);
}

// 8-connected labelling by breadth-first search, regions in the order of
// their first pixel in raster order, with their sample sets.
struct Labelled
{
    std::set<Cell> pixels;
    std::set<Cell> samples;
};

std::vector<Labelled> bruteForce(const KsClipMaskData& m, unsigned lo, unsigned hi)
{
    auto fill = [&](int x, int y) {
        const uint8_t b = m.at(y, x);
        return KsClipByte::count(b) >= lo && KsClipByte::count(b) <= hi && !(b & KsClipByte::kRepaired);
    };
    // Not the opposite of fill: an unrepaired pixel with more than hi clipped channels fails both
    // tests and only separates regions.
    auto sample = [&](int x, int y) {
        const uint8_t b = m.at(y, x);
        return KsClipByte::count(b) < lo || (b & KsClipByte::kRepaired);
    };
    std::vector<int> label(size_t(m.width * m.height), -1);
    std::vector<Labelled> out;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            if (!fill(x, y) || label[size_t(y * m.width + x)] >= 0)
                continue;
            Labelled l;
            std::vector<Cell> queue{{x, y}};
            label[size_t(y * m.width + x)] = int(out.size());
            for (size_t i = 0; i < queue.size(); ++i) {
                // Copied rather than referenced, since the push_back below may reallocate the
                // queue.
                const Cell c = queue[i];
                l.pixels.insert(c);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = c.first + dx, ny = c.second + dy;
                        if (nx < 0 || ny < 0 || nx >= m.width || ny >= m.height)
                            continue;
                        if (sample(nx, ny))
                            l.samples.insert({nx, ny});
                        else if (fill(nx, ny) && label[size_t(ny * m.width + nx)] < 0) {
                            // Labelled on entering the queue, not on leaving it, so a pixel
                            // reached from several neighbours is queued once. Samples get no label
                            // and may therefore belong to several regions.
                            label[size_t(ny * m.width + nx)] = int(out.size());
                            queue.push_back({nx, ny});
                        }
                    }
            }
            out.push_back(l);
        }
    return out;
}

TEST(KsClipRegionTest, MatchesBruteForceLabelling)
{
    std::mt19937 rng(81);
    const std::pair<unsigned, unsigned> ranges[] = {{1, 3}, {2, 2}, {2, 3}};
    for (int trial = 0; trial < 60; ++trial) {
        const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 30);
        const unsigned density = 20 + rng() % 70;
        // The image gets no pixel values here because only positions and areas are compared.
        Fixture f{ksCreateClipMask(w, h), KsChunkyData::create(w, h)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t b = (rng() % 100 < density) ? KsClipByte::kTable[1 + rng() % 7] : 0;
                // Applied to unclipped bytes too, so the repaired bit also occurs with a count of
                // zero.
                if (rng() % 10 == 0)
                    b |= KsClipByte::kRepaired;
                f.mask->at(y, x) = b;
            }
        const auto range = ranges[trial % 3];
        const std::vector<Labelled> expected = bruteForce(*f.mask, range.first, range.second);
        const QVector<KsClipRegion> found = ksFindClipRegions(f.mask, f.image, range.first, range.second);
        ASSERT_EQ(size_t(found.size()), expected.size()) << "trial " << trial;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(pixelsOf(found[int(i)]), expected[i].pixels) << "trial " << trial << " region " << i;
            EXPECT_EQ(size_t(found[int(i)].area()), expected[i].pixels.size());
            EXPECT_EQ(samplesOf(found[int(i)]), expected[i].samples) << "trial " << trial << " region " << i;
        }
        expectNoVisited(*f.mask);
    }
}

} // namespace
