/*
 * Runs the folder copy, move, delete, scan and drive functions on real files below a fresh
 * temporary folder and compares what is on disk afterwards. Trees to copy, move, scan or delete
 * come from makeTree, and the expected numbers rest on its fixed content: 20 visible files, 21
 * with the dot-file, 1027 visible bytes. A full disk and a failing rename are brought about
 * through two replaceable functions, which the fixture takes out again after each test.
 * RecordingStatus captures progress and triggers cancelling, while errorOf turns a KsEx into a
 * text to compare.
 */
#include "io/KsFolderTree.h"

#include "core/KsEx.h"
#include "core/KsStatus.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Records what an operation reports and cancels after a number of
// progress calls when asked to.
class RecordingStatus : public KsStatus
{
public:
    // Calls to begin() are counted here and calls to end() below, so an operation that returns
    // early without closing its progress shows up as a difference between the two.
    void begin(int min, int max, bool canCancel) override
    {
        KsStatus::begin(min, max, canCancel);
        ++begins;
        lastMax = max;
    }
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { messages << msg; }
    void showProgress(int val, const QString&) override
    {
        lastProgress = val;
        // Matches on one call only: with cancelAfter at 5 the fifth call cancels. The default of
        // -1 never matches, because the counter is already 1 at its first comparison.
        if (++progressCalls == cancelAfter)
            setCancelled(true);
    }
    void end() override { ++ends; }

    QStringList messages;
    int begins = 0;
    int ends = 0;
    int lastMax = -1;
    int lastProgress = -1;
    int progressCalls = 0;
    int cancelAfter = -1;
};

// Makes the parent folders first, so a nested path needs no preparation. A failed ASSERT_TRUE
// leaves only this helper; the calling test runs on but is still marked as failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A tree of 20 files in two levels, one hidden, and a link to a file.
void makeTree(const QString& root)
{
    // Each file holds its own number as text, so the contents tell the files apart and the sizes
    // are known: ten files of one byte and eight of two.
    for (int i = 0; i < 18; ++i)
        writeFile(root + QStringLiteral("/f%1.txt").arg(i), QByteArray::number(i));
    writeFile(root + QStringLiteral("/sub/deep/img.raw"), QByteArray(1000, 'x'));
    writeFile(root + QStringLiteral("/.hidden"), "dot");
    // The target is relative, so a copied link resolves beside itself: dst/link.txt leads to
    // dst/f1.txt and not back into src.
    QFile::link(QStringLiteral("f1.txt"), root + QStringLiteral("/link.txt"));
}

// A null string means that no KsEx was thrown; exceptions of other types pass through to the test
// framework.
QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KsEx& e) {
        return e.message();
    }
    return QString();
}

// The replacement is a plain function and cannot carry state, so its answers sit in globals. They
// keep their values between tests; a test sets both before it installs the function.
uint64_t g_fakeFree = 0;
uint64_t g_fakeTotal = 0;
uint64_t fakeFreeSpace(const QString&, uint64_t& total)
{
    total = g_fakeTotal;
    return g_fakeFree;
}

// Fails without touching the disk, which sends ksMoveDir down its copy-then-delete route even
// inside one file system.
bool failingRename(const QString&, const QString&)
{
    return false;
}

class KsFolderTreeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    // The replacements outlive the fixture object and would reach the tests that follow. TearDown
    // runs even when an assertion has ended the test body early.
    void TearDown() override
    {
        ksSetFreeSpaceFunction(nullptr);
        ksSetDirRenameFunction(nullptr);
    }
    QString path(const QString& name) const { return tmp.path() + QLatin1Char('/') + name; }

    QTemporaryDir tmp;
};

} // namespace

TEST_F(KsFolderTreeTest, CopyWithProgressKeepsHiddenFilesAndLinks)
{
    makeTree(path("src"));
    RecordingStatus status;
    ksCopyDir(path("src"), path("dst"), &status);
    EXPECT_EQ(readFile(path("dst/f17.txt")), "17");
    EXPECT_EQ(readFile(path("dst/sub/deep/img.raw")), QByteArray(1000, 'x'));
    EXPECT_EQ(readFile(path("dst/.hidden")), "dot") << "hidden files are copied";
    EXPECT_TRUE(QFileInfo(path("dst/link.txt")).isSymLink()) << "a link is copied as a link";
    EXPECT_EQ(QFileInfo(path("dst/link.txt")).symLinkTarget(), QFileInfo(path("dst/f1.txt")).absoluteFilePath());
    // The scan announces the visible files; the copy counts every one.
    EXPECT_EQ(status.lastMax, 20);
    // Progress ends one above the announced maximum: the 20 visible files plus .hidden.
    EXPECT_EQ(status.lastProgress, 21);
    EXPECT_TRUE(status.messages.contains(QStringLiteral("Scanning files...")));
    EXPECT_TRUE(std::any_of(status.messages.begin(), status.messages.end(),
                            [](const QString& m) { return m.startsWith(QLatin1String("Copying ")); }));
    EXPECT_EQ(status.begins, status.ends);
}

TEST_F(KsFolderTreeTest, CopyOrMoveIntoItselfIsRefused)
{
    makeTree(path("src"));
    QDir().mkpath(path("src/existing"));
    // A null moveError means that only the start of the text is compared. For "src" itself the two
    // operations differ: the copy names the self-copy, while the move reports a destination that
    // is not empty.
    const struct {
        const char* dest;
        const char* copyError;
        const char* moveError;
    } cases[] = {
        {"src/existing", "Cannot copy folder:  folder 'existing' is a subfolder of 'src'", nullptr},
        {"src/new/deeper", "Cannot copy folder:  folder 'deeper' is a subfolder of 'src'", nullptr},
        {"src", "Cannot copy folder 'src' to itself", "Cannot copy files: The destination directory is not empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { ksCopyDir(path("src"), path(c.dest), nullptr); }), QString::fromLatin1(c.copyError))
            << c.dest;
        const QString moveError = errorOf([&] { ksMoveDir(path("src"), path(c.dest), nullptr); });
        if (c.moveError)
            EXPECT_EQ(moveError, QString::fromLatin1(c.moveError)) << c.dest;
        else
            EXPECT_TRUE(moveError.startsWith(QLatin1String("Cannot move folder:  folder '"))) << moveError.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("src/new"))) << "nothing is made before the refusal";
    }
    EXPECT_EQ(readFile(path("src/f3.txt")), "3");
}

TEST_F(KsFolderTreeTest, FreeSpaceRule)
{
    // A copy is refused only when it would leave the disk more than 98 % full and also take more
    // than 80 % of the free space. In the first row 1 GB of 100 stays free and 10 exceeds 0.8 *
    // 11; in the fourth the disk would be 99.5 % full, but 1 of 1.5 GB stays under the second
    // limit.
    const uint64_t GB = 1000000000ull;
    const struct {
        uint64_t size, free, total;
        bool refused;
    } cases[] = {
        {10 * GB, 11 * GB, 100 * GB, true},  // 99 % full and 10 > 8.8
        {10 * GB, 12 * GB, 100 * GB, false}, // exactly 98 % is allowed
        {10 * GB, 20 * GB, 100 * GB, false},
        {GB, 3 * GB / 2, 100 * GB, false},   // beyond 98 % but only 67 % of the free space
        {0, 0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ksCopyWouldFillDisk(c.size, c.free, c.total), c.refused) << c.size << " " << c.free;
}

TEST_F(KsFolderTreeTest, FullDiskRefusesTheCopy)
{
    makeTree(path("src"));
    // With 9900 of 10000 bytes in use the disk is 99 % full before the copy starts, and the 1027
    // visible bytes exceed the free 100, so both limits are passed.
    g_fakeTotal = 10000;
    g_fakeFree = 100; // far less than the tree
    ksSetFreeSpaceFunction(&fakeFreeSpace);
    EXPECT_EQ(errorOf([&] { ksCopyDir(path("src"), path("dst"), nullptr); }),
              QStringLiteral("Not enough free disk space to copy from %1 to %2").arg(path("src"), path("dst")));
    EXPECT_FALSE(QFileInfo::exists(path("dst/f1.txt")));
}

TEST_F(KsFolderTreeTest, RemovalNeverFollowsLinks)
{
    writeFile(path("outside/keep.txt"), "keep");
    writeFile(path("outside/sub/keep2.txt"), "keep");
    makeTree(path("tree"));
    // Three kinds of link are covered: to a folder from a nested level, to a file, and to a target
    // that does not exist.
    ASSERT_TRUE(QFile::link(path("outside"), path("tree/sub/to-outside")));
    ASSERT_TRUE(QFile::link(path("outside/keep.txt"), path("tree/file-link")));
    ASSERT_TRUE(QFile::link(path("nowhere"), path("tree/broken")));
    ksDeleteFolder(path("tree"), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path("tree")));
    // exists() follows links and is also false for a broken one, so the link itself has to be
    // ruled out separately.
    EXPECT_FALSE(QFileInfo(path("tree")).isSymLink());
    EXPECT_EQ(readFile(path("outside/keep.txt")), "keep");
    EXPECT_EQ(readFile(path("outside/sub/keep2.txt")), "keep");

    // A link named as the tree itself goes as a link.
    ASSERT_TRUE(QFile::link(path("outside"), path("alias")));
    ksRemoveDirTree(path("alias"), nullptr);
    EXPECT_FALSE(QFileInfo(path("alias")).isSymLink());
    EXPECT_EQ(readFile(path("outside/keep.txt")), "keep");

    EXPECT_NO_THROW(ksRemoveDirTree(path("missing"), nullptr));
}

TEST_F(KsFolderTreeTest, ScanCountsVisibleFiles)
{
    makeTree(path("src"));
    int files = 0;
    const uint64_t bytes = ksScanFolder(path("src"), files, nullptr);
    EXPECT_EQ(files, 20) << "18 files, one deep file and the file link; the dot-file is not counted";
    // Ten one-byte files, eight two-byte files, the deep file and the link, which counts with the
    // one byte of its target f1.txt: 10 + 16 + 1000 + 1 = 1027.
    EXPECT_EQ(bytes, uint64_t(10 + 2 * 8 + 1000 + 1));
}

TEST_F(KsFolderTreeTest, MoveByRename)
{
    makeTree(path("src"));
    // A destination that exists is accepted as long as it is empty.
    QDir().mkpath(path("dst"));
    ksMoveDir(path("src"), path("dst"), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path("src")));
    EXPECT_EQ(readFile(path("dst/.hidden")), "dot");
}

TEST_F(KsFolderTreeTest, MoveRefusesADestinationWithDotFiles)
{
    makeTree(path("src"));
    // The scan leaves dot-files out of its count, but here one is enough to make the destination
    // count as occupied.
    writeFile(path("dst/.config"), "mine");
    EXPECT_EQ(errorOf([&] { ksMoveDir(path("src"), path("dst"), nullptr); }),
              QStringLiteral("Cannot copy files: The destination directory is not empty"));
    EXPECT_EQ(readFile(path("dst/.config")), "mine");
    EXPECT_EQ(readFile(path("src/f0.txt")), "0");
}

TEST_F(KsFolderTreeTest, MoveThatCannotRenameCopiesThenDeletes)
{
    makeTree(path("src"));
    ksSetDirRenameFunction(&failingRename);
    RecordingStatus status;
    ksMoveDir(path("src"), path("dst"), &status);
    EXPECT_FALSE(QFileInfo::exists(path("src")));
    EXPECT_EQ(readFile(path("dst/sub/deep/img.raw")), QByteArray(1000, 'x'));
    EXPECT_EQ(readFile(path("dst/.hidden")), "dot");
    EXPECT_EQ(status.begins, status.ends);
}

TEST_F(KsFolderTreeTest, FailedOrCancelledMoveKeepsTheSource)
{
    makeTree(path("src"));
    ksSetDirRenameFunction(&failingRename);
    // The failing rename must be in place as well, since the free space matters only once the move
    // has to copy.
    g_fakeTotal = 10000;
    g_fakeFree = 100;
    ksSetFreeSpaceFunction(&fakeFreeSpace);
    EXPECT_TRUE(errorOf([&] { ksMoveDir(path("src"), path("dst"), nullptr); }).startsWith(QLatin1String("Not enough")));
    EXPECT_FALSE(QFileInfo::exists(path("dst")));
    // Without this the second move would be refused for lack of space and never reach the
    // cancelling.
    ksSetFreeSpaceFunction(nullptr);

    RecordingStatus status;
    status.cancelAfter = 5;
    // Not wrapped in errorOf: a cancelled move returns normally, and a KsEx here would fail the
    // test.
    ksMoveDir(path("src"), path("dst"), &status);
    EXPECT_FALSE(QFileInfo::exists(path("dst"))) << "the partial copy is dropped";
    int files = 0;
    ksScanTree(path("src"), files, nullptr);
    EXPECT_EQ(files, 20) << "the source is complete";
}

TEST_F(KsFolderTreeTest, MoveAcrossFileSystems)
{
    struct stat a, b;
    const QString shm = QStringLiteral("/dev/shm");
    // The order matters: the device numbers are compared only after both stat calls have filled
    // their structures. A rename cannot cross devices, so differing numbers force the copying
    // route without a replacement function.
    if (::stat(QFile::encodeName(tmp.path()).constData(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev
        || !QFileInfo(shm).isWritable())
        GTEST_SKIP() << "no second writable file system beside the temp folder";
    QTemporaryDir other(shm + QStringLiteral("/ks-move-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    makeTree(path("src"));
    const QString dest = other.path() + QStringLiteral("/moved");
    ksMoveDir(path("src"), dest, nullptr);
    EXPECT_FALSE(QFileInfo::exists(path("src")));
    EXPECT_EQ(readFile(dest + QStringLiteral("/sub/deep/img.raw")), QByteArray(1000, 'x'));
    EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/link.txt")).isSymLink());
}

TEST(KsFolderTreeDrives, DriveListAndSplit)
{
    const QStringList drives = ksDriveList(true, false);
    ASSERT_FALSE(drives.isEmpty());
    EXPECT_TRUE(drives.contains(QStringLiteral("/")));
    for (const QString& d : drives)
        EXPECT_TRUE(d.endsWith(QLatin1Char('/'))) << d.toStdString();
    EXPECT_EQ(ksDriveList(true, true), drives);

    QTemporaryDir tmp;
    // The split resolves links in the path, so root and rest together are compared with the
    // canonical form, not with the path as given.
    const QString canonical = QFileInfo(tmp.path()).canonicalFilePath();
    QString root, rest;
    ASSERT_TRUE(ksSplitPathAtDrive(tmp.path(), root, rest, nullptr, nullptr, false));
    EXPECT_TRUE(drives.contains(root));
    EXPECT_EQ(root + rest, canonical);

    try {
        ksSplitPathAtDrive(QStringLiteral("/no/such/path"), root, rest, nullptr, nullptr, false);
        FAIL();
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("<p>The path '/no/such/path'does not exist.</p>"));
    }

    // The leading slash is cut off because the search joins a relative path to each root.
    EXPECT_EQ(ksFindOnDrives(canonical.mid(1), QStringLiteral("/"), nullptr, nullptr, false), QStringLiteral("/"));
    // The callback can turn a root down; with the only candidate refused, the result is empty
    // although the path exists.
    auto refuseAll = [](const QString&, void*) { return false; };
    EXPECT_TRUE(ksFindOnDrives(canonical.mid(1), QStringLiteral("/"), refuseAll, nullptr, false).isEmpty());
}
