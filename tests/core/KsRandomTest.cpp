/*
 * Pins the output of KsRandom to known values, because everything else it offers is defined by its
 * stream of 32-bit words. Floats, integers, gaussians, chances and the XOR buffer are each
 * compared with words drawn from a second generator in the same state. The last test checks that
 * jumping ahead lands where single steps would.
 */
#include "core/KsRandom.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(KsRandom, PublishedFirstValueAndSeeding)
{
    KsRandom r;
    EXPECT_EQ(3701687786u, r.next());
    KsRandom zeros;
    zeros.setState(0, 0, 0, 0);
    EXPECT_EQ(3701687786u, zeros.next());
    KsRandom seeded(123456789u);
    EXPECT_EQ(3701687786u, seeded.next());
    uint32_t x, y, z, w;
    // After a step the w part of the state is the word just returned.
    seeded.getState(x, y, z, w);
    EXPECT_EQ(3701687786u, w);
}

TEST(KsRandom, DrawsMatchTheWordStream)
{
    KsRandom a, b;
    const float u = a.nextFloat();
    // Drops the low 8 bits and keeps the next 23, then divides by 2^23, so the result lies in [0,
    // 1). The first word gives 6071109 / 8388608, about 0.7237, and so nextInt(10) gives 7.
    EXPECT_FLOAT_EQ(static_cast<float>((3701687786u >> 8) & 0x7FFFFFu) / 8388608.0f, u);
    EXPECT_EQ(static_cast<int>(KsRandom::toUnitFloat(b.next()) * 10.0f), [] {
        KsRandom c;
        return c.nextInt(10);
    }());
    // gaussian consumes exactly twelve steps.
    KsRandom g, h;
    g.gaussian(0.0f, 1.0f);
    for (int i = 0; i < 12; ++i)
        h.next();
    EXPECT_EQ(h.next(), g.next());
}

TEST(KsRandom, XorBufferUsesTwoWordsForSevenBytesAndRestores)
{
    unsigned char data[7] = {1, 2, 3, 4, 5, 6, 7};
    unsigned char original[7];
    std::memcpy(original, data, 7);
    KsRandom state;
    ksXorBuffer(data, 7, state);
    KsRandom words;
    const uint32_t w1 = words.next(), w2 = words.next();
    // Bytes take the words from the low end: data[0] to data[3] use w1, data[4] to data[6] use w2,
    // whose top byte is left over.
    EXPECT_EQ(static_cast<unsigned char>(1 ^ (w1 & 0xFF)), data[0]);
    EXPECT_EQ(static_cast<unsigned char>(5 ^ (w2 & 0xFF)), data[4]);
    EXPECT_EQ(static_cast<unsigned char>(7 ^ ((w2 >> 16) & 0xFF)), data[6]);
    // XOR with the same words undoes itself, which works only because the first call left state
    // where it was.
    ksXorBuffer(data, 7, state);
    EXPECT_EQ(0, std::memcmp(original, data, 7));
    EXPECT_EQ(3701687786u, state.next()) << "the caller's generator does not advance";
}

TEST(KsRandom, ChanceTakesOneStepAndComparesWithTheStandardDraw)
{
    KsRandom a, b;
    const float u = b.nextFloat();
    EXPECT_EQ(a.chance(u + 1e-6f), true);
    KsRandom c;
    EXPECT_EQ(c.chance(u), false) << "p must exceed the draw";
    EXPECT_EQ(a.next(), b.next()) << "exactly one step per draw";

    KsRandom d;
    int hits = 0;
    for (int i = 0; i < 10000; ++i)
        hits += d.chance(0.3f) ? 1 : 0;
    // The expected value is 10000 * 0.3, with a standard deviation of about 46. The start state is
    // fixed, so the number of hits is the same on every run.
    EXPECT_NEAR(hits, 3000, 200);
    EXPECT_FALSE(d.chance(0.0f));
    EXPECT_TRUE(d.chance(1.0f));
}

TEST(KsRandom, JumpEqualsStepping)
{
    // Short jumps step, long ones go through the matrices; from the
    // standard state and from one of a single set bit.
    const uint32_t starts[2][4] = {{KsRandom::kDefaultX, KsRandom::kDefaultY, KsRandom::kDefaultZ, KsRandom::kDefaultW},
                                   {0u, 0u, 0u, 1u}};
    for (const auto& start : starts) {
        for (const uint64_t steps : {0ull, 1ull, 255ull, 256ull, 257ull, 4096ull, 1000003ull}) {
            KsRandom stepped, jumped;
            stepped.setState(start[0], start[1], start[2], start[3]);
            jumped.setState(start[0], start[1], start[2], start[3]);
            for (uint64_t i = 0; i < steps; ++i)
                stepped.next();
            jumped.jump(steps);
            EXPECT_EQ(stepped.next(), jumped.next()) << steps;
        }
    }
    // Jumps add up, also past 2^32 steps.
    KsRandom once, twice;
    once.jump((1ull << 40) + 12345u);
    twice.jump(1ull << 40);
    twice.jump(12345u);
    EXPECT_EQ(once.next(), twice.next());
}
