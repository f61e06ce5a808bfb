/*
 * Exercises a scratch file that is cut into blocks of one size and addressed by block index. Each
 * test opens its own file, allocates blocks, then checks file size, free-list order, data read
 * back, or the text of a failure. Blocks have to be allocated before they are written or read,
 * because a transfer is checked against the current end of the file.
 */
#include "io/KsAsyncRecord.h"
#include "raster/KsTileFile.h"
#include "raster/TileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// 512 KiB, a multiple of the 4096-byte buffer alignment used below, as std::aligned_alloc expects.
const uint32_t kTile = 524288;

class KsTileFileTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(KsTileFileTest, BlocksAreHandedOutInAscendingOrderAndTheFileGrowsBy128)
{
    KsTileFile file;
    file.open(dir.filePath("sorvane_scratch"), kTile);
    EXPECT_EQ(0, file.fileSize());
    for (int32_t i = 0; i < 128; ++i)
        ASSERT_EQ(i, file.allocBlock());
    EXPECT_EQ(128 * int64_t(kTile), file.fileSize());
    // The 129th block doesn't fit in the first 128, so the file grows by another 128 at once.
    EXPECT_EQ(128, file.allocBlock());
    EXPECT_EQ(256 * int64_t(kTile), file.fileSize());
}

TEST_F(KsTileFileTest, FreedBlocksComeBackLastFirstOrLowestFirstAfterSorting)
{
    KsTileFile file;
    file.open(dir.filePath("sorvane_scratch"), kTile);
    for (int i = 0; i < 128; ++i)
        file.allocBlock();
    for (int32_t b : {5, 2, 9})
        file.freeBlock(b);
    const KsTileFileStats stats = file.stats();
    // Three free blocks: 3 * 524288 = 1572864 bytes.
    EXPECT_EQ(1572864, stats.freeBytes);
    EXPECT_EQ(67108864, stats.fileSize);
    EXPECT_EQ(int32_t(kTile), stats.blockSize);
    // Block 9 was freed last, so it comes back first; it is freed again so that sorting has all
    // three to order.
    EXPECT_EQ(9, file.allocBlock());
    file.freeBlock(9);
    file.sortFreeList();
    EXPECT_EQ(2, file.allocBlock());
    EXPECT_EQ(5, file.allocBlock());
}

TEST_F(KsTileFileTest, BlocksRoundTripAndOutOfRangeReadsCarryThePrefixTwice)
{
    KsTileFile file;
    file.open(dir.filePath("sorvane_scratch"), kTile);
    void* out = std::aligned_alloc(4096, kTile);
    void* in = std::aligned_alloc(4096, kTile);
    for (uint32_t i = 0; i < kTile; ++i)
        static_cast<unsigned char*>(out)[i] = static_cast<unsigned char>(i * 13);
    const int32_t a = file.allocBlock();
    const int32_t b = file.allocBlock();
    file.writeBlock(b, out);
    KsAsyncRecord* record = file.writeBlockAsync(a, out);
    ASSERT_NE(nullptr, record);
    // The asynchronous write has to be completed before block a is read back.
    record->complete();
    file.readBlock(b, in);
    EXPECT_EQ(0, std::memcmp(out, in, kTile));
    // Both blocks hold the same bytes, so without clearing, the result of the previous read would
    // satisfy the comparison.
    std::memset(in, 0, kTile);
    file.readBlockAsync(a, in)->complete();
    EXPECT_EQ(0, std::memcmp(out, in, kTile));

    // The first allocation made blocks 0 to 127, so 128 is the first index past the end.
    const QString message = failureOf([&] { file.readBlock(128, in); });
    EXPECT_TRUE(message.startsWith("Couldn't read from scratch file: Couldn't read from scratch file: Attempted read past end of file"))
        << message.toStdString();
    EXPECT_TRUE(failureOf([&] { file.writeBlockAsync(128, out); }).startsWith("Couldn't write to scratch file: Attempted write past end"));
    std::free(out);
    std::free(in);
}

TEST_F(KsTileFileTest, TheFileIsPrivateUnguessableAndGoneFromTheDisk)
{
    KsTileFile first, second;
    first.open(dir.filePath("sorvane_scratch"), kTile);
    second.open(dir.filePath("sorvane_scratch"), kTile);
    EXPECT_NE(first.fileName(), second.fileName());
    const QFileInfo info(first.fileName());
    EXPECT_TRUE(info.fileName().startsWith("sorvane_scratch."));
    // The file is open, yet its name is already gone from the folder.
    EXPECT_FALSE(info.exists());
    struct stat folder;
    ASSERT_EQ(0, ::stat(QFile::encodeName(info.absolutePath()).constData(), &folder));
    EXPECT_EQ(0700u, folder.st_mode & 0777);
    EXPECT_TRUE(QDir(info.absolutePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_TRUE(first.isDirect()) << "the temporary folder's file system takes unbuffered I/O";
}

TEST_F(KsTileFileTest, AFileSystemThatRefusesUnbufferedIoStillWorks)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/sorvane-test-XXXXXX"));
    if (!shm.isValid())
        GTEST_SKIP() << "no /dev/shm here";
    KsTileFile file;
    file.open(shm.filePath("sorvane_scratch"), kTile);
    void* buffer = std::aligned_alloc(4096, kTile);
    std::memset(buffer, 0x33, kTile);
    const int32_t block = file.allocBlock();
    file.writeBlock(block, buffer);
    // Cleared so that 0x33 can only come from the file; the last byte is checked.
    std::memset(buffer, 0, kTile);
    file.readBlock(block, buffer);
    EXPECT_EQ(0x33, static_cast<unsigned char*>(buffer)[kTile - 1]);
    std::free(buffer);
}

TEST_F(KsTileFileTest, AFolderThatCannotBeMadeIsReported)
{
    KsTileFile file;
    // Nobody can create folders under /proc, not even root.
    const QString path = QStringLiteral("/proc/sorvane/sorvane_scratch");
    EXPECT_TRUE(failureOf([&] { file.open(path, kTile); }).startsWith(QStringLiteral("Unable to open file %1: ").arg(path)));
    EXPECT_FALSE(file.isOpen());
}
