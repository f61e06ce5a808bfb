#include "core/KsEx.h"
#include "core/KsEntropyPool.h"
#include "core/KsGUID.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>
#include <vector>

TEST(KsGUID, TextFormRoundTrip)
{
    const KsGUID guid(1, 2, 3, 0xABCDEF01u);
    EXPECT_EQ(guid.toString(), QStringLiteral("00000001-00000002-00000003-abcdef01"));
    for (const QString& text : {guid.toString(), guid.toString().toUpper()}) {
        KsGUID parsed(text);
        EXPECT_EQ(parsed, guid) << text.toStdString();
    }
    EXPECT_EQ(KsGUID().toString(), QStringLiteral("00000000-00000000-00000000-00000000"));
}

TEST(KsGUID, BadTextThrowsAndKeepsWordsReadBefore)
{
    const QString good = QStringLiteral("00000001-00000002-00000003-abcdef01");
    QString underscore = good;
    underscore[8] = QLatin1Char('_');
    const struct { QString text; const char* message; } cases[] = {
        {good.left(34), "KsGUID: Invalid string input"},
        {good + QLatin1Char('0'), "KsGUID: Invalid string input"},
        {underscore, "KsGUID: Invalid string input"},
        {QStringLiteral("00000001-00000002-0000000g-abcdef01"), "KsGUID::fromString Invalid character"},
    };
    for (const auto& c : cases) {
        KsGUID guid(9, 9, 9, 9);
        try {
            guid.fromString(c.text);
            ADD_FAILURE() << "no exception for " << c.text.toStdString();
        } catch (const KsEx& e) {
            EXPECT_EQ(e.message(), QLatin1String(c.message));
        }
        if (QLatin1String(c.message) == QLatin1String("KsGUID::fromString Invalid character")) {
            EXPECT_EQ(guid, KsGUID(1, 2, 0, 0));
        } else {
            EXPECT_TRUE(guid.isNull());
        }
    }
}

TEST(KsGUID, ComparesWordsAsUnsignedNumbers)
{
    const KsGUID null;
    const KsGUID small(1, 0, 0, 0);
    const KsGUID high(0x80000000u, 0, 0, 0);
    const KsGUID lastWord(0, 0, 0, 1);
    EXPECT_TRUE(null.isNull());
    EXPECT_LT(null, lastWord);
    EXPECT_LT(lastWord, small);
    EXPECT_GT(high, small);
    EXPECT_GE(high, high);
    EXPECT_LE(small, high);
    EXPECT_NE(small, high);
    EXPECT_FALSE(lastWord.isNull());
}

TEST(KsGUID, HashCombinesTheWords)
{
    // a = 1; a = 2 + step(1) = 1043; a = 3 + step(1043); a = 4 + step(that)
    uint32_t a = 1;
    for (uint32_t w : {2u, 3u, 4u}) {
        const uint32_t s = a * 1025u;
        a = w + (s ^ (s >> 6));
    }
    EXPECT_EQ(KsGUID(1, 2, 3, 4).hash(), a);
    EXPECT_EQ(KsGUID(0, 0, 0, 0).hash(), 0u);
}

TEST(KsGUID, GeneratedGuidsDiffer)
{
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const KsGUID guid(true);
        EXPECT_FALSE(guid.isNull());
        seen.insert(guid.toString());
    }
    EXPECT_EQ(seen.size(), 100);
    EXPECT_EQ(QMetaType::type("KsGUID"), qMetaTypeId<KsGUID>());
}

TEST(KsGUID, ThreadsDrawDistinctGuids)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<QString>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kEach; ++i) {
                drawn[t].push_back(KsGUID(true).toString());
                KsEntropyPool::instance()->mixWord(uint32_t(i));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QSet<QString> all;
    for (const auto& list : drawn)
        all.unite(QSet<QString>(list.begin(), list.end()));
    EXPECT_EQ(all.size(), kThreads * kEach);
}
