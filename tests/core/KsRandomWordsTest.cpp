/*
 * Checks the built-in word table by index, with its size, order and bounds, and then the random
 * draws from it. The seed belongs to the module and not to an object, so seeding again rewinds the
 * one sequence that ksRandomWord() reads.
 */
#include "core/KsRandomWords.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

TEST(KsRandomWords, TableShapeAndOrder)
{
    ASSERT_EQ(ksRandomWordCount(), 1658);
    EXPECT_EQ(ksRandomWordAt(0), QStringLiteral("a"));
    EXPECT_EQ(ksRandomWordAt(1657), QStringLiteral("young"));
    EXPECT_TRUE(ksRandomWordAt(-1).isEmpty());
    EXPECT_TRUE(ksRandomWordAt(1658).isEmpty());
    const QStringList start = {"a", "abandon", "able", "abnormal", "about", "absorb", "abstract", "academic"};
    for (int i = 0; i < start.size(); ++i)
        EXPECT_EQ(ksRandomWordAt(i), start[i]);
    for (int i = 1; i < ksRandomWordCount(); ++i) {
        const QString w = ksRandomWordAt(i);
        // Strictly less also rules out duplicates. Case is ignored because of "I", which sits
        // between "hypothesis" and "ice"; by character code it would come before every lowercase
        // word.
        ASSERT_LT(ksRandomWordAt(i - 1).compare(w, Qt::CaseInsensitive), 0) << w.toStdString();
        ASSERT_LE(w.size(), 14);
        if (w == QLatin1String("I")) {
            EXPECT_EQ(ksRandomWordAt(i - 1), QStringLiteral("hypothesis"));
            EXPECT_EQ(ksRandomWordAt(i + 1), QStringLiteral("ice"));
        }
    }
}

TEST(KsRandomWords, SeedRepeatsTheSequence)
{
    ksSeedRandomWords(42);
    QStringList first;
    for (int i = 0; i < 20; ++i)
        first << ksRandomWord();
    ksSeedRandomWords(42);
    QStringList second;
    for (int i = 0; i < 20; ++i)
        second << ksRandomWord();
    EXPECT_EQ(first, second);
    EXPECT_GT(QSet<QString>(first.begin(), first.end()).size(), 10) << "draws should vary";
}
