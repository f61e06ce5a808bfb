#include "core/KsParallelBands.h"

#include "core/KsEx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

// Every row lies in exactly one band, bands are contiguous and in order,
// and none is thinner than the grain unless there is only one.
TEST(KsParallelBandsTest, BandsCoverEveryRowOnce)
{
    struct Case
    {
        int count, grain;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{5, 10}, Case{12, 1}, Case{12, 3}, Case{1000, 64}, Case{7, 0}}) {
        const std::vector<int> limits = ksBandLimits(c.count, c.grain);
        ASSERT_GE(limits.size(), 1u);
        EXPECT_EQ(limits.front(), 0);
        EXPECT_EQ(limits.back(), c.count);
        const size_t bands = limits.size() - 1;
        for (size_t i = 0; i < bands; ++i) {
            EXPECT_LT(limits[i], limits[i + 1]) << c.count << "/" << c.grain;
            if (bands > 1) {
                EXPECT_GE(limits[i + 1] - limits[i], c.grain) << c.count << "/" << c.grain;
            }
        }
        std::vector<std::atomic<int>> seen(size_t(c.count));
        ksParallelBands(c.count, c.grain, [&](int begin, int end) {
            for (int row = begin; row < end; ++row)
                seen[size_t(row)].fetch_add(1);
        });
        for (int row = 0; row < c.count; ++row)
            EXPECT_EQ(seen[size_t(row)].load(), 1) << row;
    }
}

// A band's exception reaches the caller after every band has ended.
TEST(KsParallelBandsTest, RethrowsAfterAllBandsEnd)
{
    const std::vector<int> limits = ksBandLimits(64, 1);
    std::atomic<int> ended{0};
    EXPECT_THROW(ksParallelBands(limits,
                                 [&](int band, int, int) {
                                     if (band == int(limits.size()) - 2)
                                         throw KsEx("band failed");
                                     ended.fetch_add(1);
                                 }),
                 KsEx);
    EXPECT_EQ(ended.load(), int(limits.size()) - 2);
}
