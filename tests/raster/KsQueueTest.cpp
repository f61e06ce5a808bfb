/*
 * Exercises a ring queue of pointers to entries that can be removed from any position, leaving
 * holes that are later skipped or squeezed out. The queue writes its own address and the slot
 * number into each entry, which is how a removal finds its place. Random picks are confined to the
 * oldest share of the live entries.
 */
#include "raster/KsQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The queue maintains the first two fields: queue goes back to null on removal, and slot is the
// entry's present position. The id is for the tests alone.
struct Entry
{
    KsQueue<Entry>* queue = nullptr;
    uint32_t slot = 0;
    int id = 0;
};

} // namespace

TEST(KsQueue, ReserveSizesTheRingToTwiceThePowerOfTwo)
{
    // The size is rounded up to a power of two, then doubled: 384 becomes 512, then 1024. Zero is
    // treated like 1.
    const struct {
        uint32_t n;
        uint32_t capacity;
    } cases[] = {{0, 2}, {1, 2}, {2, 4}, {64, 128}, {384, 1024}};
    for (const auto& c : cases) {
        KsQueue<Entry> queue;
        queue.reserve(c.n);
        EXPECT_EQ(c.capacity, queue.capacity()) << c.n;
    }
    KsQueue<Entry> queue;
    queue.reserve(64);
    Entry e;
    queue.append(&e);
    queue.reserve(64);
    EXPECT_EQ(1, queue.count());
}

TEST(KsQueue, RemovalsLeaveHolesUntilCompactionSqueezesThemOut)
{
    KsQueue<Entry> queue;
    queue.reserve(8);
    Entry a, b, c;
    queue.append(&a);
    queue.append(&b);
    queue.append(&c);
    queue.remove(&b);
    EXPECT_EQ(1, queue.holes());
    EXPECT_EQ(2, queue.count());
    EXPECT_EQ(nullptr, b.queue);
    // Two holes against one live entry trigger compaction, whereas one hole against two entries
    // was left alone above.
    queue.remove(&a);
    EXPECT_EQ(0, queue.holes());
    EXPECT_EQ(1, queue.count());
    EXPECT_EQ(queue.head(), c.slot);
    EXPECT_EQ(&c, queue.at(c.slot));
    EXPECT_EQ(queue.head() + 1, queue.tail());

    // popFront skips a hole at the head.
    Entry d, e;
    queue.append(&d);
    queue.append(&e);
    queue.remove(&c);
    EXPECT_EQ(1, queue.holes());
    EXPECT_EQ(&d, queue.popFront());
    EXPECT_EQ(0, queue.holes());
    EXPECT_EQ(&e, queue.popFront());
    EXPECT_EQ(0, queue.count());
}

TEST(KsQueue, TakeRandomOldChoosesAmongTheOldest)
{
    {
        KsQueue<Entry> queue;
        queue.reserve(8);
        // With two entries left, 35 % is 0.7, yet the oldest must still be returned.
        Entry entries[5];
        for (Entry& e : entries)
            queue.append(&e);
        // 35 % of 5 is 1: always the oldest.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(&entries[i], queue.takeRandomOld(35));
    }
    {
        KsQueue<Entry> queue;
        queue.reserve(128);
        std::vector<Entry> entries(100);
        for (int i = 0; i < 100; ++i) {
            entries[i].id = i;
            queue.append(&entries[i]);
        }
        for (int k = 0; k < 20; ++k) {
            Entry* e = queue.takeRandomOld(35);
            // Earlier picks took at most k of the low ids, so the oldest 35 entries left all have
            // ids below 35 + k.
            EXPECT_LT(e->id, 35 + k);
            EXPECT_EQ(nullptr, e->queue);
        }
    }
    {
        // The oldest 35 slots are holes: the first live entry after them.
        KsQueue<Entry> queue;
        queue.reserve(256);
        std::vector<Entry> entries(135);
        for (Entry& e : entries)
            queue.append(&e);
        for (int i = 0; i < 35; ++i)
            queue.remove(&entries[i]);
        // The holes must still be there, or the picks below would be random among live entries.
        ASSERT_EQ(35, queue.holes());
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(&entries[35 + k], queue.takeRandomOld(35));
    }
}

TEST(KsQueue, ChoicesAreReproducibleForTheSameOperations)
{
    std::vector<int> first, second;
    for (std::vector<int>* run : {&first, &second}) {
        KsQueue<Entry> queue;
        queue.reserve(256);
        std::vector<Entry> entries(200);
        for (int i = 0; i < 200; ++i) {
            entries[i].id = i;
            queue.append(&entries[i]);
        }
        // Ids are recorded because the entries' addresses differ between the two runs.
        for (int k = 0; k < 50; ++k)
            run->push_back(queue.takeRandomOld(35)->id);
    }
    EXPECT_EQ(first, second);
}
