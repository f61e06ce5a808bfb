#include "core/KsParallelBands.h"

#include "core/KsEx.h"
#include "core/KsBandHelpers.h"
#include "core/KsProcessorInfo.h"

#include "TestWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Every row lies in exactly one band, bands are contiguous and in order,
// and none is thinner than the grain unless there is only one. A tall
// image has more bands than processors, so that uneven rows even out, but
// not without bound.
TEST(KsParallelBandsTest, BandsCoverEveryRowOnce)
{
    struct Case
    {
        int count, grain;
    };
    const int processors = int(std::max<uint32_t>(1, ksProcessorInfo().logicalProcessors));
    const int tall = 64 * processors;
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{5, 10}, Case{12, 1}, Case{12, 3}, Case{1000, 64}, Case{7, 0},
                          Case{tall, 1}}) {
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
        if (c.count == tall) {
            EXPECT_GT(int(bands), processors);
            EXPECT_LE(int(bands), 4 * processors);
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

// A band's exception reaches the caller after every band has ended,
// whether the caller's own first band throws or a helper's.
TEST(KsParallelBandsTest, RethrowsAfterAllBandsEnd)
{
    const std::vector<int> limits = ksBandLimits(64, 1);
    const int bands = int(limits.size()) - 1;
    for (const int failing : {0, bands - 1}) {
        std::atomic<int> ended{0};
        EXPECT_THROW(ksParallelBands(limits,
                                     [&](int band, int, int) {
                                         if (band == failing)
                                             throw KsEx("band failed");
                                         ended.fetch_add(1);
                                     }),
                     KsEx);
        EXPECT_EQ(ended.load(), bands - 1) << "failing band " << failing;
    }
}

// Many threads at once, each band calling ksParallelBands again: every
// band at both depths runs exactly once, band 0 on the thread that made
// the call, and nothing waits for a band nobody runs. More bands than
// helpers make the callers run some themselves.
TEST(KsParallelBandsTest, NestedCallsFromManyThreadsAtOnce)
{
    constexpr int kCallers = 8;
    constexpr int kRounds = 20;
    constexpr int kOuter = 24;
    constexpr int kInner = 12;
    std::vector<int> outer(kOuter + 1);
    std::vector<int> inner(kInner + 1);
    for (int i = 0; i <= kOuter; ++i)
        outer[size_t(i)] = i;
    for (int i = 0; i <= kInner; ++i)
        inner[size_t(i)] = i;
    std::atomic<int> wrongThread{0};
    std::vector<std::atomic<int>> runs(size_t(kCallers * kRounds * kOuter * kInner));
    const auto call = [&](int caller) {
        for (int round = 0; round < kRounds; ++round) {
            const std::thread::id self = std::this_thread::get_id();
            ksParallelBands(outer, [&](int band, int begin, int) {
                if (band == 0 && std::this_thread::get_id() != self)
                    wrongThread.fetch_add(1);
                const std::thread::id bandThread = std::this_thread::get_id();
                ksParallelBands(inner, [&](int innerBand, int innerBegin, int) {
                    if (innerBand == 0 && std::this_thread::get_id() != bandThread)
                        wrongThread.fetch_add(1);
                    runs[size_t(((caller * kRounds + round) * kOuter + begin) * kInner + innerBegin)].fetch_add(1);
                });
            });
        }
    };
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller)
        callers.emplace_back(call, caller);
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(wrongThread.load(), 0);
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 1) << i;
}

namespace {

// The most parts of ksParallelParts(count, atOnce) that ran at once. Each
// part waits until `cap` parts run or all that are left run, then gives
// the others a moment, so a pass that let more run at once would show it.
int mostPartsAtOnce(int count, int atOnce, int cap, std::vector<std::atomic<int>>& runs)
{
    std::atomic<int> running{0}, ended{0}, most{0};
    ksParallelParts(count, atOnce, [&](int part) {
        const int now = running.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        runs[size_t(part)].fetch_add(1);
        waitUntil([&] { return running.load() >= cap || ended.load() + running.load() == count; });
        settle();
        running.fetch_sub(1);
        ended.fetch_add(1);
    });
    return most.load();
}

} // namespace

// Every part runs once, and never more at a time than asked for; one at a
// time runs them all on the calling thread.
TEST(KsParallelBandsTest, PartsRunOnceWithinTheirLimit)
{
    const int helpers = KsBandHelpers::maxHelpers();
    for (int atOnce : {1, 2, 3}) {
        std::vector<std::atomic<int>> runs(12);
        const int most = mostPartsAtOnce(12, atOnce, std::min(atOnce, helpers + 1), runs);
        EXPECT_LE(most, atOnce);
        if (helpers + 1 >= atOnce) {
            EXPECT_EQ(most, atOnce);
        }
        for (const std::atomic<int>& n : runs)
            EXPECT_EQ(n.load(), 1);
    }
    std::vector<std::atomic<int>> none(1);
    ksParallelParts(0, 4, [&](int) { none[0].fetch_add(1); });
    EXPECT_EQ(none[0].load(), 0);
}

// While another thread is inside a precedence (the image's clip masks
// being built), a pass with a limit leaves half the helpers to it.
TEST(KsParallelBandsTest, PartsLeaveHalfTheHelpersToAPrecedence)
{
    const int helpers = KsBandHelpers::maxHelpers();
    if (helpers < 2)
        GTEST_SKIP() << "too few band helpers";
    std::mutex mutex;
    std::condition_variable gate;
    bool open = false, inside = false;
    std::thread other([&] {
        const KsBandHelpers::Precedence precedence;
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        gate.notify_all();
        gate.wait(lock, [&] { return open; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        gate.wait(lock, [&] { return inside; });
    }
    // The calling thread's part and half the helpers.
    const int allowed = 1 + std::max(1, helpers / 2);
    std::vector<std::atomic<int>> runs(3 * (helpers + 1));
    const int most = mostPartsAtOnce(int(runs.size()), helpers + 1, allowed, runs);
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        gate.notify_all();
    }
    other.join();
    EXPECT_LE(most, allowed);
    for (const std::atomic<int>& n : runs)
        EXPECT_EQ(n.load(), 1);
}
