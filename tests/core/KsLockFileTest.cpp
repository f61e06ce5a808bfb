#include "core/KsLockFile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

TEST(KsLockFileTest, ExcludesOtherHoldersUntilReleasedAndIsPrivate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("launch.lock"));
    KsLockFile first(path);
    KsLockFile second(path);
    EXPECT_FALSE(first.tryLock());
    EXPECT_EQ(first.error(), EBADF);
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    ASSERT_TRUE(first.tryLock());
    EXPECT_FALSE(second.tryLock());
    EXPECT_EQ(second.error(), EWOULDBLOCK);

    // A bounded wait for a lock that stays held ends with EWOULDBLOCK.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(second.lock(100));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(second.error(), EWOULDBLOCK);

    first.close();
    EXPECT_TRUE(second.lock(20000));
    EXPECT_TRUE(second.isLocked());
    second.unlock();
    EXPECT_TRUE(first.open());
    EXPECT_TRUE(first.tryLock());
}

TEST(KsLockFileTest, OpenFailsWithTheSystemError)
{
    KsLockFile lock(QStringLiteral("/nonexistent-folder-of-sorvane/launch.lock"));
    EXPECT_FALSE(lock.open());
    EXPECT_EQ(lock.error(), ENOENT);
    EXPECT_FALSE(lock.lock(10));
}
