#include "core/KsBandTask.h"

#include "core/KsEx.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

// Tasks in flight while more are posted, waited for oldest first as the
// JPEG writer does: each body runs once and its result is there at its
// wait; a failure comes out of its own wait only.
TEST(KsBandTaskTest, ResultsAndFailuresAtTheirWaits)
{
    constexpr int kTasks = 64;
    std::vector<int> results(kTasks, 0);
    std::deque<std::unique_ptr<KsBandTask>> pending;
    for (int i = 0; i < kTasks; ++i) {
        pending.push_back(std::make_unique<KsBandTask>([&results, i] {
            if (i % 9 == 4)
                throw KsEx("task failed");
            results[size_t(i)] += i * i + 1;
        }));
        if (pending.size() > 8 || i == kTasks - 1) {
            while (!pending.empty()) {
                const int index = i + 1 - int(pending.size());
                if (index % 9 == 4) {
                    EXPECT_THROW(pending.front()->wait(), KsEx) << index;
                } else {
                    pending.front()->wait();
                    EXPECT_EQ(results[size_t(index)], index * index + 1);
                }
                pending.front()->wait();
                pending.pop_front();
            }
        }
    }
    // A failed task destroyed without a wait keeps its failure to itself.
    { KsBandTask dropped([] { throw KsEx("dropped"); }); }
}
