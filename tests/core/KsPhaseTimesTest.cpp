/*
 * Checks that phase timing records nothing while off, and that when on it charges each phase only
 * for its own work. Scopes record a phase when they end, and entries() returns the totals. The
 * records and the on/off switch are static and outlive a test, so the fixture clears them before
 * and after and leaves timing off.
 */
#include "core/KsPhaseTimes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Processor work that the optimiser cannot drop.
double spin(int n)
{
    // Volatile makes each read and write of the sum count, so the loop cannot be optimised away.
    volatile double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum = sum + std::sqrt(double(i));
    return sum;
}

// Returns a pointer into the given vector, valid only as long as that vector is, or null when no
// entry has the name.
const KsPhaseTimes::Entry* find(const std::vector<KsPhaseTimes::Entry>& entries, const char* name)
{
    for (const KsPhaseTimes::Entry& e : entries)
        if (e.name == QLatin1String(name))
            return &e;
    return nullptr;
}

class KsPhaseTimesTest : public ::testing::Test
{
protected:
    void SetUp() override { KsPhaseTimes::clear(); }
    void TearDown() override
    {
        KsPhaseTimes::setEnabled(false);
        KsPhaseTimes::clear();
    }
};

} // namespace

TEST_F(KsPhaseTimesTest, NothingIsTimedWhileOff)
{
    bool named = false;
    {
        const KsPhaseTimes::Scope a(QStringLiteral("stage"), KsPhaseTimes::Stage);
        // This form takes a function that makes the name, so an untimed scope need not build the
        // string.
        const KsPhaseTimes::Scope b(KsPhaseTimes::Analysis, [&named]() {
            named = true;
            return QStringLiteral("analysis");
        });
    }
    EXPECT_TRUE(KsPhaseTimes::entries().empty());
    EXPECT_FALSE(named) << "the name is not made for an untimed scope";
}

// A stage that starts an analysis and reads a source stage is charged for
// neither; repeated phases add up under one entry, in the order of their
// first end.
TEST_F(KsPhaseTimesTest, OwnTimeLeavesOutInnerPhases)
{
    KsPhaseTimes::setEnabled(true);
    for (int round = 0; round < 2; ++round) {
        const KsPhaseTimes::Scope outer(QStringLiteral("outer"), KsPhaseTimes::Stage);
        {
            const KsPhaseTimes::Scope analysis(QStringLiteral("analysis"), KsPhaseTimes::Analysis);
            spin(4000000);
        }
        // Destroyed before outer at the end of the round, since locals go in reverse order. The
        // first ends are thus analysis, source, outer, the order expected below.
        const KsPhaseTimes::Scope source(QStringLiteral("source"), KsPhaseTimes::Stage);
        spin(4000000);
    }
    const std::vector<KsPhaseTimes::Entry> entries = KsPhaseTimes::entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QStringLiteral("analysis"));
    EXPECT_EQ(entries[1].name, QStringLiteral("source"));
    EXPECT_EQ(entries[2].name, QStringLiteral("outer"));
    const KsPhaseTimes::Entry* outer = find(entries, "outer");
    const KsPhaseTimes::Entry* analysis = find(entries, "analysis");
    const KsPhaseTimes::Entry* source = find(entries, "source");
    ASSERT_TRUE(outer && analysis && source);
    EXPECT_EQ(outer->count, 2);
    EXPECT_EQ(analysis->kind, KsPhaseTimes::Analysis);
    EXPECT_EQ(source->kind, KsPhaseTimes::Stage);
    EXPECT_GT(analysis->seconds, 0.0);
    EXPECT_GT(source->seconds, 0.0);
    EXPECT_GE(outer->seconds, 0.0);
    // Were the inner phases charged to outer as well, its time would be at least that of either
    // one. Half leaves room for timing noise.
    EXPECT_LT(outer->seconds, 0.5 * source->seconds);
    EXPECT_LT(outer->seconds, 0.5 * analysis->seconds);
}
