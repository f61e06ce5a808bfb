/*
 * Exercises raw file transfers, opening rules and closing in the background against real files. An
 * overlapped transfer hands back a record whose complete() waits for the result and throws on
 * failure; a synchronous one returns null and throws from the call itself. Short counts and errors
 * are produced by a hook in the transfer layer, which HookGuard installs for one scope. The hooks
 * share global counters that the fixture resets before each test.
 */
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "io/KsAsyncRecord.h"
#include "io/KsAsyncRecordPosix.h"
#include "io/KsRawFile.h"
#include "platform/KsOsRawIo.h"
#include "support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// Serves as buffer alignment, transfer size and offset step, since unbuffered I/O commonly demands
// that all three are multiples of the block size.
const int kBlock = 4096;

struct AlignedBuffer
{
    // The size has to be a multiple of kBlock, as aligned_alloc requires of its alignment. Memory
    // from it is released with free(), not delete.
    explicit AlignedBuffer(size_t bytes)
        : data(static_cast<unsigned char*>(std::aligned_alloc(kBlock, bytes)))
        , size(bytes)
    {
    }
    ~AlignedBuffer() { std::free(data); }
    unsigned char* data;
    size_t size;
};

// Leaves mustExist unset, so that opening creates a missing file and empties an existing one.
KsRawFile::OpenOptions scratchOptions(bool overlapped)
{
    KsRawFile::OpenOptions options;
    options.truncate = true;
    options.read = true;
    options.write = true;
    options.buffered = false;
    options.overlapped = overlapped;
    return options;
}

// Hooks of the transfer seam.
std::atomic<int> g_hookCalls{0};
std::atomic<int> g_failuresLeft{0};

// Reports half of each request until 512 bytes or fewer are left, so a transfer finishes only if
// the caller keeps asking for the rest. When the whole rest is asked for each time, 32768 bytes
// take seven calls: 16384, 8192, 4096, 2048, 1024, 512 and 512.
int64_t halfAtATime(bool, int64_t, size_t length)
{
    ++g_hookCalls;
    return length > 512 ? static_cast<int64_t>(length / 2) : static_cast<int64_t>(length);
}

int64_t moveNothing(bool, int64_t, size_t)
{
    return 0;
}

// fetch_sub returns the value before the subtraction, so a start value of 2 fails the first two
// calls and lets the third succeed. Errors are returned as negative errno values.
int64_t shortOfMemoryForAWhile(bool, int64_t, size_t length)
{
    ++g_hookCalls;
    if (g_failuresLeft.fetch_sub(1) > 0)
        return -ENOMEM;
    return static_cast<int64_t>(length);
}

int64_t ioError(bool, int64_t, size_t)
{
    return -EIO;
}

// The hook is global to the process. The guard has to live until complete() has returned, because
// continued and retried transfers must still meet the hook.
class HookGuard
{
public:
    explicit HookGuard(KsOsRawIo::TransferHook hook) { KsOsRawIo::setTransferHook(hook); }
    ~HookGuard() { KsOsRawIo::setTransferHook(nullptr); }
};

class KsRawFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("raw.bin");
        g_hookCalls = 0;
        g_failuresLeft = 0;
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(KsRawFileTest, OverlappedTransfersRoundTripAndStayInsideTheFile)
{
    KsRawFile file;
    file.open(path, scratchOptions(true));
    // Transfers do not extend the file: a range past the size is refused, so the size is set
    // before the first write.
    file.setSize(4 * kBlock);
    EXPECT_EQ(4 * kBlock, file.size());

    AlignedBuffer out(4 * kBlock), in(4 * kBlock);
    for (size_t i = 0; i < out.size; ++i)
        out.data[i] = static_cast<unsigned char>(i * 7 + 3);
    // A range ending exactly at the size is accepted; one byte more is not,
    // and nothing is started.
    std::vector<KsAsyncRecord*> records;
    // All four writes are started before the first is completed, so several can be under way at
    // once.
    for (int b = 0; b < 4; ++b)
        records.push_back(file.writeAt(out.data + b * kBlock, kBlock, static_cast<uint64_t>(b) * kBlock));
    for (KsAsyncRecord* record : records) {
        ASSERT_NE(nullptr, record);
        record->complete();
    }
    // The range would end at 3 * 4096 + 1 + 4096 = 16385, one byte past the size of 16384.
    EXPECT_EQ(QStringLiteral("Attempted write past end of file %1").arg(path),
              messageOf([&] { file.writeAt(out.data, kBlock, 3 * kBlock + 1); }));
    EXPECT_EQ(QStringLiteral("Attempted read past end of file %1").arg(path),
              messageOf([&] { file.readAt(in.data, kBlock, 4 * kBlock); }));

    KsAsyncRecord* read = file.readAt(in.data, 4 * kBlock, 0);
    ASSERT_NE(nullptr, read);
    // complete() also gives the record back to its pool, so the pointer must not be used
    // afterwards.
    read->complete();
    EXPECT_EQ(0, std::memcmp(out.data, in.data, out.size));
}

TEST_F(KsRawFileTest, SynchronousTransfersFinishAtOnce)
{
    KsRawFile file;
    file.open(path, scratchOptions(false));
    file.setSize(kBlock);
    AlignedBuffer out(kBlock), in(kBlock);
    std::memset(out.data, 0x5a, kBlock);
    EXPECT_EQ(nullptr, file.writeAt(out.data, kBlock, 0));
    EXPECT_EQ(nullptr, file.readAt(in.data, kBlock, 0));
    EXPECT_EQ(0, std::memcmp(out.data, in.data, kBlock));
}

TEST_F(KsRawFileTest, ShortCountsAreContinuedUntilEveryByteMoved)
{
    KsRawFile file;
    file.open(path, scratchOptions(true));
    file.setSize(8 * kBlock);
    AlignedBuffer out(8 * kBlock), in(8 * kBlock);
    // Mixing in the higher bits makes each 256-byte stretch differ: byte 0 is 0 and byte 256 is 1.
    // With i alone the pattern would repeat, and a piece continued at a wrong offset could pass
    // unnoticed.
    for (size_t i = 0; i < out.size; ++i)
        out.data[i] = static_cast<unsigned char>(i ^ (i >> 8));
    {
        HookGuard guard(halfAtATime);
        file.writeAt(out.data, static_cast<int>(out.size), 0)->complete();
        file.readAt(in.data, static_cast<int>(in.size), 0)->complete();
    }
    EXPECT_GT(g_hookCalls.load(), 4);
    EXPECT_EQ(0, std::memcmp(out.data, in.data, out.size));
}

TEST_F(KsRawFileTest, TransfersThatMoveTooLittleOrFailAreReported)
{
    KsRawFile asyncFile;
    asyncFile.open(path, scratchOptions(true));
    asyncFile.setSize(kBlock);
    KsRawFile syncFile;
    // The second file has its own path because a file that is held open admits no other opener.
    const QString syncPath = dir.filePath("sync.bin");
    syncFile.open(syncPath, scratchOptions(false));
    syncFile.setSize(kBlock);
    AlignedBuffer buffer(kBlock);
    std::memset(buffer.data, 1, kBlock);

    {
        HookGuard guard(moveNothing);
        KsAsyncRecord* record = asyncFile.writeAt(buffer.data, kBlock, 0);
        ASSERT_NE(nullptr, record);
        // The failure comes out of complete() and names no file, while the synchronous message
        // gives the direction and the path.
        EXPECT_EQ(QStringLiteral("File I/O failed: only 0 of 4096 bytes were transferred"), messageOf([&] { record->complete(); }));
        EXPECT_EQ(QStringLiteral("Read failed for file %1: only 0 of 4096 bytes were transferred").arg(syncPath),
                  messageOf([&] { syncFile.readAt(buffer.data, kBlock, 0); }));
    }
    {
        HookGuard guard(ioError);
        KsAsyncRecord* record = asyncFile.readAt(buffer.data, kBlock, 0);
        EXPECT_TRUE(messageOf([&] { record->complete(); }).startsWith("File I/O failed: "));
        EXPECT_TRUE(messageOf([&] { syncFile.writeAt(buffer.data, kBlock, 0); }).startsWith(QStringLiteral("Write failed for file %1: ").arg(syncPath)));
    }
    // Every record went back to the pool, failed or not.
    EXPECT_EQ(ksAsyncRecordPool().createdCount(), ksAsyncRecordPool().freeCount());
    EXPECT_TRUE(asyncFile.isOpen());
}

TEST_F(KsRawFileTest, RetriesOfAShortOfMemorySystemAreBounded)
{
    KsRawFile file;
    file.open(path, scratchOptions(true));
    file.setSize(kBlock);
    AlignedBuffer buffer(kBlock);
    std::memset(buffer.data, 2, kBlock);
    {
        HookGuard guard(shortOfMemoryForAWhile);
        g_failuresLeft = 2;
        file.writeAt(buffer.data, kBlock, 0)->complete();
        // Two refusals and the successful third call.
        EXPECT_EQ(3, g_hookCalls.load());

        KsMessageLog::clear();
        g_hookCalls = 0;
        // Far more failures than retries, so the limit ends the attempts and not a success.
        g_failuresLeft = 1000000;
        KsAsyncRecord* record = file.writeAt(buffer.data, kBlock, 0);
        EXPECT_TRUE(messageOf([&] { record->complete(); }).startsWith("File I/O failed: "));
        // The first attempt plus kMaxRetries repeats.
        EXPECT_EQ(KsAsyncRecordPosix::kMaxRetries + 1, g_hookCalls.load());
        EXPECT_TRUE(KsMessageLog::instance()->text().contains("Multiple retries for async I/O"));
    }
}

TEST_F(KsRawFileTest, OpeningFollowsTheCreationOptions)
{
    KsRawFile file;
    KsRawFile::OpenOptions mustExist = scratchOptions(false);
    mustExist.mustExist = true;
    EXPECT_TRUE(messageOf([&] { file.open(path, mustExist); }).startsWith(QStringLiteral("Unable to open file %1: ").arg(path)));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(QStringLiteral("[No file]"), file.fileName());
    // A failed open leaves the object as if never opened, so asking for the size throws.
    EXPECT_EQ(QStringLiteral("Uninitialized file"), messageOf([&] { file.size(); }));

    // Truncate without mustExist creates the file, and empties it again.
    file.open(path, scratchOptions(false));
    file.setSize(3 * kBlock);
    file.close();
    EXPECT_EQ(3 * kBlock, QFile(path).size());
    file.open(path, scratchOptions(false));
    // The file held 12288 bytes when it was closed; the second open cut it to nothing.
    EXPECT_EQ(0, file.size());

    // No second opener while the file is held.
    KsRawFile other;
    EXPECT_TRUE(messageOf([&] { other.open(path, scratchOptions(false)); }).startsWith(QStringLiteral("Unable to open file %1: ").arg(path)));

    // createNew with mustExist is exclusive.
    file.close();
    KsRawFile::OpenOptions createNew = scratchOptions(false);
    createNew.mustExist = true;
    createNew.createNew = true;
    // The file still exists from the steps above, so exclusive creation fails until it is removed.
    EXPECT_FALSE(messageOf([&] { file.open(path, createNew); }).isEmpty());
    QFile::remove(path);
    file.open(path, createNew);
    // Qt reports the rights of the current user beside those of the owner, so the user bits are
    // masked out. What remains must be read and write for the owner, with nothing for group or
    // others.
    EXPECT_EQ(QFile::ReadOwner | QFile::WriteOwner, QFile(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser));
}

TEST_F(KsRawFileTest, DeleteOnCloseLeavesNothingBehind)
{
    KsRawFile file;
    KsRawFile::OpenOptions options = scratchOptions(true);
    options.deleteOnClose = true;
    file.open(path, options);
    // The name goes at once, so a crash leaves nothing behind either.
    EXPECT_FALSE(QFile::exists(path));
    // An unlinked file stays usable through its open descriptor, and the object still knows its
    // name.
    file.setSize(kBlock);
    EXPECT_EQ(kBlock, file.size());
    EXPECT_EQ(path, file.fileName());
    file.close();
    // A second close does nothing and does not throw.
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(QFile::exists(path));
}

namespace {

// Whether the process has a descriptor open on the path (an unlinked file
// shows as "path (deleted)").
bool pathHeldOpen(const QString& path)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed because the entry of an unlinked file is a link to a name that no
    // longer exists, and such broken links are otherwise left out of the list.
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget().startsWith(path) || QFile::symLinkTarget(fd.absoluteFilePath()).startsWith(path))
            return true;
    }
    return false;
}

} // namespace

TEST_F(KsRawFileTest, AClosedInTheBackgroundFileGoesWithItsDescriptor)
{
    for (const bool deleteOnClose : {true, false}) {
        SCOPED_TRACE(deleteOnClose);
        KsRawFile file;
        KsRawFile::OpenOptions options = scratchOptions(true);
        options.deleteOnClose = deleteOnClose;
        file.open(path, options);
        file.setSize(kBlock);
        AlignedBuffer block(kBlock);
        std::memset(block.data, 0x5a, kBlock);
        KsAsyncRecord* record = file.writeAt(block.data, kBlock, 0);
        ASSERT_NE(nullptr, record);
        // The write is finished first, so no transfer is using the descriptor or the buffer when
        // the file is closed.
        record->complete();
        ASSERT_TRUE(pathHeldOpen(path));
        file.closeInBackground();
        // The object is closed at once and can open again; the descriptor
        // goes soon after.
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(!deleteOnClose, QFile::exists(path));
        // Polls for at most 500 * 10 ms, about five seconds, and stops as soon as the descriptor
        // is gone.
        for (int i = 0; i < 500 && pathHeldOpen(path); ++i)
            QThread::msleep(10);
        EXPECT_FALSE(pathHeldOpen(path));
        file.open(path, scratchOptions(false));
        EXPECT_TRUE(file.isOpen());
        file.close();
        // The reopening created the file again in both rounds, so it is removed before the next
        // one.
        QFile::remove(path);
    }
}

// A descriptor of any kind, e.g. a duplicate that keeps a file's pages
// after its owner closed it, goes on a thread of its own.
TEST_F(KsRawFileTest, ADescriptorClosedInTheBackgroundGoes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(4, file.write("data"));
    file.flush();
    // The duplicate refers to the same open file, so closing the QFile leaves the path held
    // through it.
    const int duplicate = ::dup(int(file.handle()));
    ASSERT_GE(duplicate, 0);
    file.close();
    ASSERT_TRUE(pathHeldOpen(path));
    // The descriptor is handed over here, and the test must not close it as well.
    KsRawFile::closeDescriptorInBackground(duplicate);
    for (int i = 0; i < 500 && pathHeldOpen(path); ++i)
        QThread::msleep(10);
    EXPECT_FALSE(pathHeldOpen(path));
    // A value that is no descriptor is accepted without an exception.
    KsRawFile::closeDescriptorInBackground(-1);
}
