#include "core/KsEntropyPool.h"
#include "core/KsHashStep.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Keeps the settings of the test runs away from the user's own.
class KsEntropyPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("SorvaneTests"));
        QCoreApplication::setApplicationName(QStringLiteral("EntropyPool"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    }

    QTemporaryDir m_dir;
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
    KsEntropyPool pool;
    pool.save();
    QSettings settings;
    QList<uint> saved;
    for (int k = 0; k < 4; ++k) {
        const QString key = QStringLiteral("app/estate%1").arg(k);
        ASSERT_TRUE(settings.contains(key)) << key.toStdString();
        saved << settings.value(key).toUInt();
    }
    pool.save();
    settings.sync();
    EXPECT_NE(settings.value(QStringLiteral("app/estate0")).toUInt(), saved[0]);

    KsEntropyPool other;  // seeded from the saved state, still its own words
    EXPECT_NE(other.nextWord(), pool.nextWord());
}
