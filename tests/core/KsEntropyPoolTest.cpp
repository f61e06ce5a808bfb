#include "core/KsEntropyPool.h"
#include "core/KsCoreDefaults.h"
#include "core/KsHashStep.h"

#include <gtest/gtest.h>

namespace {

// The core's record as a program without saved state has it, for each
// test.
class KsEntropyPoolTest : public ::testing::Test
{
protected:
    void SetUp() override { ksSetCoreDefaults(KsCoreDefaults()); }
    void TearDown() override
    {
        ksSetCoreDefaultsObserver(nullptr);
        ksSetCoreDefaults(KsCoreDefaults());
    }
};

} // namespace

TEST(KsHashStep, StepAndCombine)
{
    EXPECT_EQ(ksHashStep(1), 1041u);
    EXPECT_EQ(ksHashStep(0), 0u);
    EXPECT_EQ(ksHashStep(0xFFFFFFFFu), (0xFFFFFFFFu * 1025u) ^ ((0xFFFFFFFFu * 1025u) >> 6));
    EXPECT_EQ(ksHashCombine(5, 1), 1046u);
}

TEST_F(KsEntropyPoolTest, FiveWordsOfOneDigestLastFirst)
{
    KsEntropyPool pool;
    const uint32_t first = pool.nextWord();
    const KsCryptHash::Digest digest = pool.digest();
    EXPECT_EQ(pool.remaining(), 4);
    EXPECT_EQ(first, digest.word(4));
    for (int w = 3; w >= 0; --w)
        EXPECT_EQ(pool.nextWord(), digest.word(w));
    EXPECT_EQ(pool.remaining(), 0);
    pool.nextWord();
    EXPECT_EQ(pool.remaining(), 4);
    EXPECT_NE(pool.digest(), digest);
}

TEST_F(KsEntropyPoolTest, MixWordStirsOneSlotAndMovesTheIndexDown)
{
    KsEntropyPool pool;
    while (pool.index() != 1)
        pool.mixWord(0);
    const uint32_t rotation = pool.rotation();
    uint32_t h = ksHashCombine(rotation, 1);
    h = ksHashCombine(0xCAFEu, h);
    for (int slot : {(1 - 31 + 128) % 128, 60, 32, 10, 8, 1})
        h = ksHashCombine(pool.poolWord(slot), h);
    pool.mixWord(0xCAFEu);
    EXPECT_EQ(pool.poolWord(1), h);
    EXPECT_EQ(pool.index(), 0u);
    EXPECT_EQ(pool.rotation(), (rotation + 14) % 32);
    pool.mixWord(1);
    EXPECT_EQ(pool.index(), 127u);
    EXPECT_EQ(pool.rotation(), (rotation + 21) % 32);
}

TEST_F(KsEntropyPoolTest, SaveStoresFourFreshWords)
{
    int told = 0;
    ksSetCoreDefaultsObserver([&told](const KsCoreDefaults&, const KsCoreDefaults&) { ++told; });
    KsEntropyPool pool;
    pool.save();
    EXPECT_EQ(told, 1) << "the program is told, to store the words";
    const KsCoreDefaults saved = ksCoreDefaults();
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(saved.entropyState[k].has_value()) << k;
    pool.save();
    EXPECT_NE(ksCoreDefaults().entropyState[0], saved.entropyState[0]);

    KsEntropyPool other;  // seeded from the saved state, still its own words
    EXPECT_NE(other.nextWord(), pool.nextWord());
}
