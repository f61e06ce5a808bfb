/*
 * Tests the file helpers on real files in temporary folders: unique names, private temporary
 * files, replacement of a file in one step, clean-up after ended processes, and folder and disk
 * queries. Most tests arrange files with writeFile, setModeOf and setAge, call one helper, then
 * compare the whole folder listing, so a leftover file fails the test as surely as a missing one.
 * Failures are provoked by exchanging the rename function used by the replacement, which is global
 * state that RenameGuard puts back.
 */
#include "io/KsFileUtils.h"

#include "core/KsEx.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryMappedStream.h"
#include "support/DeadProcess.h"
#include "support/ExceptionMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

namespace {

// The file is created or emptied first, and closed when the QFile goes out of scope, so the
// content is written out on return. A failed ASSERT_TRUE leaves only this helper; the calling test
// goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from an empty one, so a comparison
    // fails with a readable value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString& dir)
{
    // Hidden entries are included because the temporaries under test begin with a dot and would
    // otherwise be overlooked. The sort by name gives the expected lists a fixed order.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Renames that fail for chosen source names, to stand for a file system
// that refuses at a given step.
QString g_failFrom;
QString g_failAlsoFrom;
bool selectiveRename(const QString& from, const QString& to)
{
    if (from == g_failFrom || from == g_failAlsoFrom)
        return false;
    // std::rename replaces an existing target in one step, as the replacement code needs;
    // QFile::rename would refuse when the target exists.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Installs selectiveRename for one scope. The destructor also runs when an ASSERT leaves the test
// early, so a refusing rename does not reach the tests that follow. It removes whatever function
// is set by then, including one a test put in later.
struct RenameGuard {
    RenameGuard() { ksSetSafeReplaceRename(selectiveRename); }
    ~RenameGuard()
    {
        ksSetSafeReplaceRename(nullptr);
        g_failFrom.clear();
        g_failAlsoFrom.clear();
    }
};

} // namespace

TEST(KsFileUtils, UniqueNames)
{
    QTemporaryDir dir;
    const QString img = dir.filePath("img.tif");
    // The name is only worked out, not reserved: no file appears until writeFile makes one, and
    // then the next call moves on to 01.
    EXPECT_EQ(dir.filePath("img_backup00.tif"), ksUniqueFileName(img, "backup"));
    writeFile(dir.filePath("img_backup00.tif"), "x");
    EXPECT_EQ(dir.filePath("img_backup01.tif"), ksUniqueFileName(img, "backup"));
    // The suffix goes before the first dot of the name, so "a.tar.gz" keeps its double extension.
    // A name without a dot gets one at its end.
    EXPECT_EQ(dir.filePath("notes_tmp00."), ksUniqueFileName(dir.filePath("notes"), "tmp"));
    EXPECT_EQ(dir.filePath("a_t00.tar.gz"), ksUniqueFileName(dir.filePath("a.tar.gz"), "t"));

    // The number is padded to two digits, so n = 7 gives "full_t07.x". This takes 00 to 98, and
    // the call below then gives up, although 99 is still free.
    for (int n = 0; n < 99; ++n)
        writeFile(dir.filePath(QString("full_t%1.x").arg(n, 2, 10, QChar('0'))), "x");
    const QString full = dir.filePath("full.x");
    EXPECT_EQ(QString("Failed to generate unique file name for '%1'").arg(full),
              messageOf([&] { ksUniqueFileName(full, "t"); }));
}

TEST(KsFileUtils, TempFilesAreCreatedExclusivelyInAPrivateFolder)
{
    const QString folder = ksTempFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat info;
    ASSERT_EQ(0, ::stat(QFile::encodeName(folder).constData(), &info));
    // Only the owner may enter the folder, and the owner must be the effective user, so another
    // user can neither read the files nor put their own in place.
    EXPECT_EQ(0700u, info.st_mode & 0777);
    EXPECT_EQ(::geteuid(), info.st_uid);

    const QString first = ksTempFileName("/some/where/picture.jpg", "render");
    const QString second = ksTempFileName("/some/where/picture.jpg", "render");
    EXPECT_TRUE(first.startsWith(folder + "/picture_render")) << first.toStdString();
    // The same arguments give two names because the first file exists by the time of the second
    // call. Two programs asking at once therefore cannot be given one name.
    EXPECT_NE(first, second) << "each name is reserved when returned";
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));
    // The shared temporary folder outlives the test, so these files must be removed by hand.
    QFile::remove(first);
    QFile::remove(second);

    QTemporaryDir dir;
    // The folder is passed with a slash at its end here and without one in the failing call below.
    const QString unique = ksCreateUniqueFile(dir.path() + "/", "pre");
    EXPECT_TRUE(QFileInfo(unique).fileName().startsWith("pre"));
    EXPECT_TRUE(QFileInfo::exists(unique));
    EXPECT_EQ(QString("Failed to create unique file in /nonexistent-sorvane with prefix p: No such file or directory"),
              messageOf([] { ksCreateUniqueFile("/nonexistent-sorvane", "p"); }));
}

int modeOf(const QString& path)
{
    struct stat info;
    // -1 marks a file that cannot be examined and equals no real mode. The mask 07777 keeps the
    // set-id and sticky bits, so a stray one would show in a comparison.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

void setModeOf(const QString& path, int mode)
{
    // chmod is not subject to the umask, so the file gets exactly the mode given.
    ASSERT_EQ(0, ::chmod(QFile::encodeName(path).constData(), mode_t(mode)));
}

void setAge(const QString& path, int seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The time can only be set through an open file. The seconds are negated, so 120 means last
    // changed two minutes ago.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

int defaultMode()
{
    // The umask can be read only by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process: a file made by another thread in between would get too wide a mode. A
    // umask of 022 gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return int(0666 & ~mask);
}

// The flushed and the unflushed replacement behave alike but for the
// flush, which a test cannot see.
using ReplaceFunction = void (*)(const QString& target, const QString& newFile);
// The name goes into SCOPED_TRACE, so a failure tells which of the functions was running. An entry
// added here goes through both tests that loop over the table.
const std::pair<const char*, ReplaceFunction> kReplacements[] = {
    {"ksSafeReplace", ksSafeReplace},
    {"ksReplaceUnflushed", ksReplaceUnflushed},
};

TEST(KsFileUtils, SafeReplaceMovesTheNewFileOverTheTargetKeepingItsMode)
{
    for (const auto& [name, replace] : kReplacements) {
        SCOPED_TRACE(name);
        // The folder is made inside the loop, so the second function does not start with files
        // left by the first.
        QTemporaryDir dir;
        const QString target = dir.filePath("out.jpg");
        const QString fresh = dir.filePath("fresh.tmp");

        writeFile(fresh, "v1");
        // 0600 is the mode a private temporary file has. Setting it shows that the replacement
        // chooses the target's mode itself; a plain rename would carry 0600 over.
        setModeOf(fresh, 0600);
        replace(target, fresh);   // a new file: the umask's mode
        EXPECT_EQ(QByteArray("v1"), readFile(target));
        EXPECT_EQ(defaultMode(), modeOf(target));
        EXPECT_EQ(QStringList{"out.jpg"}, entries(dir.path()));

        // The replaced file keeps the user's mode; no backup is made, and a
        // file under a backup's name is never touched.
        setModeOf(target, 0640);
        writeFile(dir.filePath("out_backup00.jpg"), "foreign");
        writeFile(fresh, "v2");
        setModeOf(fresh, 0600);
        replace(target, fresh);
        EXPECT_EQ(QByteArray("v2"), readFile(target));
        EXPECT_EQ(0640, modeOf(target));
        EXPECT_EQ((QStringList{"out.jpg", "out_backup00.jpg"}), entries(dir.path()));
        EXPECT_EQ(QByteArray("foreign"), readFile(dir.filePath("out_backup00.jpg")));
    }
}

TEST(KsFileUtils, SafeReplaceKeepsTheOldVersionOnFailure)
{
    for (const auto& [name, replace] : kReplacements) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString target = dir.filePath("out.jpg");
        const QString fresh = dir.filePath("fresh.tmp");
        // The guard lives for one pass of the loop, so the next function starts without the names
        // and the refusing function set below.
        RenameGuard guard;
        writeFile(target, "old");

        // Nothing to put in place: the old file stays, the reason is named.
        EXPECT_EQ(QString("Failed to update %1: Unable to rename temporary file. (No such file or directory)").arg(target),
                  messageOf([&] { replace(target, dir.filePath("never-written.tmp")); }));
        EXPECT_EQ(QByteArray("old"), readFile(target));
        EXPECT_EQ(QStringList{"out.jpg"}, entries(dir.path()));

        // A rename that fails falls back to a copy beside the target, which
        // then takes the target's place; neither file is left behind.
        writeFile(fresh, "copied");
        // Only renames from this name fail. The copy beside the target has another name, so its
        // own rename goes through and the replacement succeeds.
        g_failFrom = fresh;
        replace(target, fresh);
        EXPECT_EQ(QByteArray("copied"), readFile(target));
        EXPECT_EQ(QStringList{"out.jpg"}, entries(dir.path()));

        // Neither can be moved: both are removed, the old file stays.
        writeFile(fresh, "new");
        ksSetSafeReplaceRename([](const QString&, const QString&) { return false; });
        // The refusing function sets no errno, so the reason in brackets is not fixed and only the
        // start of the message is compared.
        EXPECT_TRUE(messageOf([&] { replace(target, fresh); })
                        .startsWith(QString("Failed to update %1: Unable to rename temporary file.").arg(target)));
        // "copied" is what the step before put in place, so that is the old version here.
        EXPECT_EQ(QByteArray("copied"), readFile(target));
        EXPECT_EQ(QStringList{"out.jpg"}, entries(dir.path()));
    }
}

// A new file on another file system is copied beside the target first,
// so the target is still replaced in one step.
TEST(KsFileUtils, SafeReplaceFromAnotherFileSystem)
{
    QTemporaryDir dir;
    // /dev/shm is usually a memory file system of its own. Where it is missing or shares the
    // device with the temporary folder, a rename would work directly and the test would prove
    // nothing, so it is skipped.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/sorvane-XXXXXX"));
    if (!elsewhere.isValid() || QStorageInfo(elsewhere.path()).device() == QStorageInfo(dir.path()).device())
        GTEST_SKIP() << "no second file system";
    const QString target = dir.filePath("out.xmp");
    const QString fresh = elsewhere.filePath("fresh.tmp");
    writeFile(target, "old");
    // 0604 is an unlikely result of a umask, so finding it afterwards means it was taken from the
    // old target.
    setModeOf(target, 0604);
    writeFile(fresh, "new");
    // Copies that replacements killed before left beside their targets.
    const QString dead = QString::number(deadProcessId());
    writeFile(dir.filePath(".out.xmp.new-" + dead + "-Ab12Cd"), "torn");
    // This leftover belongs to another target, yet it must go as well: the clean-up covers the
    // folder, not just copies of the file being replaced.
    writeFile(dir.filePath(".other.jpg.new-" + dead + "-Cd34Ef"), "torn");
    ksSafeReplace(target, fresh);
    EXPECT_EQ(QByteArray("new"), readFile(target));
    EXPECT_EQ(0604, modeOf(target));
    EXPECT_EQ(QStringList{"out.xmp"}, entries(dir.path()));
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

TEST(KsFileUtils, RecoverBackupRestoresTheNewestAndRemovesTheRest)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("item.blob");
    const QString first = dir.filePath("item_backup00.blob");
    const QString second = dir.filePath("item_backup01.blob");
    auto any = [](const QString&) { return true; };

    // The target is missing: the newest backup becomes the target.
    writeFile(first, "older");
    // The newest backup is chosen by its time. Two files written one after the other could carry
    // the same time, so the older one is moved back clearly.
    setAge(first, 100);
    writeFile(second, "newer");
    ksRecoverBackup(target, any);
    EXPECT_EQ(QByteArray("newer"), readFile(target));
    EXPECT_EQ(QStringList{"item.blob"}, entries(dir.path()));

    // Beside a present target a backup is removed; one the filter does
    // not own stays, and so does one past a gap in the numbers.
    writeFile(first, "stale");
    // Numbers 01 and 02 are unused at this point. The search counts up from 00 and ends at the
    // first unused number, so it does not get as far as 03.
    writeFile(dir.filePath("item_backup03.blob"), "after a gap");
    ksRecoverBackup(target, any);
    EXPECT_EQ((QStringList{"item.blob", "item_backup03.blob"}), entries(dir.path()));
    writeFile(first, "someone else's");
    ksRecoverBackup(target, [](const QString&) { return false; });
    EXPECT_EQ(QByteArray("someone else's"), readFile(first));
    EXPECT_EQ(QByteArray("newer"), readFile(target));
}

TEST(KsFileUtils, RemoveStaleTemporariesTakesOnlyOldFilesOfThePattern)
{
    QTemporaryDir dir;
    // Exactly three letters may follow, so ".tmp_kept" with four does not match, although it is
    // old enough to go.
    const QRegularExpression pattern("^\\.tmp_[a-z]{3}$");
    writeFile(dir.filePath(".tmp_old"), "x");
    setAge(dir.filePath(".tmp_old"), 120);
    writeFile(dir.filePath(".tmp_new"), "x");   // a writer may be at work
    writeFile(dir.filePath(".tmp_kept"), "x");  // not the pattern
    setAge(dir.filePath(".tmp_kept"), 120);
    writeFile(dir.filePath(".tmp_own"), "x");   // refused by the filter
    setAge(dir.filePath(".tmp_own"), 120);
    QDir(dir.path()).mkdir(".tmp_dir");
    writeFile(dir.filePath("target"), "x");
    setAge(dir.filePath("target"), 120);
    // The link matches the pattern and leads to a file that is 120 seconds old, so judging it by
    // its target would remove it. It stays because it is a link.
    QFile::link(dir.filePath("target"), dir.filePath(".tmp_lnk"));

    ksRemoveStaleTemporaries(dir.path(), pattern, [](const QString& path) { return !path.endsWith("own"); });
    // Only ".tmp_old" is gone: it alone is a plain file, old, of the pattern and accepted by the
    // filter.
    EXPECT_EQ((QStringList{".tmp_dir", ".tmp_kept", ".tmp_lnk", ".tmp_new", ".tmp_own", "target"}),
              entries(dir.path()));
}

TEST(KsFileUtils, OwnTemporariesCarryTheProcessIdAndAreNew)
{
    QTemporaryDir dir;
    const QString file = ksCreateOwnTempFile(dir.path(), ".a.new-", ".tmp");
    const QString folder = ksCreateOwnTempDir(dir.path(), ".a.xmp-");
    // The arguments are pieces of a regular expression for the text before and after the process
    // id and the random letters, hence the escaped dots. The second piece may be left out, as for
    // the folder.
    const QRegularExpression filePattern = ksOwnTempPattern("\\..+\\.new-", "\\.tmp");
    const QRegularExpression folderPattern = ksOwnTempPattern("\\..+\\.xmp-");
    const QString pid = QString::number(::getpid());
    const QRegularExpressionMatch fileMatch = filePattern.match(QFileInfo(file).fileName());
    // Stops here on a mismatch, since captured would then return an empty string and hide the real
    // cause.
    ASSERT_TRUE(fileMatch.hasMatch()) << file.toStdString();
    EXPECT_EQ(pid, fileMatch.captured("pid"));
    EXPECT_EQ(pid, folderPattern.match(QFileInfo(folder).fileName()).captured("pid"));
    EXPECT_EQ(0600, modeOf(file));
    EXPECT_EQ(0, QFileInfo(file).size());
    EXPECT_EQ(0700, modeOf(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_NE(file, ksCreateOwnTempFile(dir.path(), ".a.new-", ".tmp"));

    // The rest of the message holds a part that differs from run to run, so only the start with
    // the folder and prefix is compared.
    EXPECT_TRUE(messageOf([&] { ksCreateOwnTempFile(dir.filePath("missing"), ".a-"); })
                    .startsWith("Failed to create temporary file " + dir.filePath("missing/.a-")));
}

// Only temporaries of ended processes go, files and folders with their
// content alike, whatever their age; those of running processes (this
// one included), links and other names stay.
TEST(KsFileUtils, RemoveOrphanedTemporariesTakesThoseOfEndedProcesses)
{
    QTemporaryDir dir;
    const QString dead = QString::number(deadProcessId());
    // The parent process is still running while the test does, which makes its id a dependable
    // example of another live writer.
    const QString parent = QString::number(::getppid());
    const QString own = QString::number(::getpid());
    writeFile(dir.filePath(".a.new-" + dead + "-Ab12Cd"), "x");
    writeFile(dir.filePath(".b.new-" + dead + "-zzzzzz"), "x");
    // The folder has a subfolder with a file in it, so removing it takes a recursive removal; a
    // plain rmdir would fail.
    ASSERT_TRUE(QDir(dir.path()).mkpath(".c.new-" + dead + "-Ab12Cd/inner"));
    writeFile(dir.filePath(".c.new-" + dead + "-Ab12Cd/inner/photo.jpg"), "copy");
    const QStringList kept = {
        ".a.new-" + parent + "-Ab12Cd", // its writer runs
        ".a.new-" + own + "-Ab12Cd",    // this process's own
        ".a.new-" + dead + "-Ab12C",    // five letters
        ".a.new-" + dead + "-Ab12Cd.x", // another tail
        "a.new-" + dead + "-Ab12Cd",    // another lead
        ".a.new-0-Ab12Cd",
        ".a.new-Ab12Cd",
    };
    for (const QString& name : kept)
        writeFile(dir.filePath(name), "x");
    writeFile(dir.filePath("target"), "x");
    // The link bears the name of a dead process's temporary but points to a file that must
    // survive. The last check reads the target to show that nothing was done through the link.
    ASSERT_TRUE(QFile::link(dir.filePath("target"), dir.filePath(".l.new-" + dead + "-Ab12Cd")));

    ksRemoveOrphanedTemporaries(dir.path(), ksOwnTempPattern("\\..+\\.new-"));
    QStringList expected = kept;
    expected << "target" << ".l.new-" + dead + "-Ab12Cd";
    // entries returns its names sorted, so the expected list has to be sorted before the two can
    // be compared.
    expected.sort();
    EXPECT_EQ(expected, entries(dir.path()));
    EXPECT_EQ(QByteArray("x"), readFile(dir.filePath("target")));
}

// Two writers replace one file while a reader maps it: every read sees one
// whole version. A replacement that rewrote the file in place (a copy into
// the destination when it appears between the check and the rename) would
// cut the mapped file short under the reader.
TEST(KsFileUtils, SafeReplaceNeverRewritesTheFileReadersHold)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("shared.xmp");
    // Each version is one letter repeated over 256 KiB, so a mixture of two versions is found by
    // counting how often the first byte occurs.
    const int size = 256 * 1024;
    writeFile(target, QByteArray(size, 'a'));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    auto writer = [&](char letter) {
        // Each writer has its own source file. With a shared one, a writer could move a file the
        // other was still filling, and the tear would come from the test itself.
        const QString fresh = dir.filePath(QStringLiteral("fresh-%1.tmp").arg(QLatin1Char(letter)));
        for (int i = 0; i < 400; ++i) {
            writeFile(fresh, QByteArray(size, letter));
            try {
                ksSafeReplace(target, fresh);
            } catch (const KsEx&) {
                // The other writer moved the file first; try again.
            }
        }
    };
    std::thread reader([&] {
        QByteArray bytes(size, 0);
        while (!done.load()) {
            try {
                std::unique_ptr<KsByteStream> stream(ksOpenReadStream(target, true));
                // The size is checked before reading, because a read of the full length from a
                // shortened file would fail with an exception and be passed over instead of
                // counted.
                if (stream->size() != size) {
                    ++torn;
                    continue;
                }
                stream->read(bytes.data(), uint32_t(size));
                if (bytes.count(bytes.at(0)) != size)
                    ++torn;
            } catch (const KsEx&) {
                // A file system that refuses the open.
            }
        }
    });
    std::thread first(writer, 'b');
    std::thread second(writer, 'c');
    first.join();
    second.join();
    // Set only after both writers have ended, so the reader is at work during all their
    // replacements. The join below comes before torn is read for the last time.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(KsFileUtils, FoldersAndFiles)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath("a/b/c");
    ksMakePath(deep);
    ksMakePath(deep);   // existing: nothing to do
    EXPECT_TRUE(QFileInfo(deep).isDir());
    writeFile(dir.filePath("file"), "x");
    // "file" is a regular file, so no folder can be made below it. ksMakePath throws for this,
    // ksTryMakePath returns false.
    const QString below = dir.filePath("file/sub");
    EXPECT_EQ(QString("Unable to create directory '%1'").arg(below), messageOf([&] { ksMakePath(below); }));
    EXPECT_FALSE(ksTryMakePath(below));

    EXPECT_TRUE(ksIsDirEmpty(deep));
    // A missing folder counts as empty, and removing a missing folder or file below is no error,
    // so callers need not check first.
    EXPECT_TRUE(ksIsDirEmpty(dir.filePath("missing")));
    EXPECT_FALSE(ksIsDirEmpty(dir.filePath("a")));
    EXPECT_TRUE(messageOf([&] { ksRemoveDir(dir.filePath("a")); }).startsWith("Unable to remove directory"));
    ksRemoveDir(dir.filePath("missing"));
    ksRemoveFile(dir.filePath("missing"));
    ksRemoveEmptyDir(dir.filePath("a"));   // not empty: stays, no throw
    EXPECT_TRUE(QFileInfo(dir.filePath("a")).isDir());
    // The folders are removed from the inside out: "a/b" can go only once "c" is gone, because
    // ksRemoveDir refuses a folder with content.
    ksRemoveEmptyDir(deep);
    EXPECT_FALSE(QFileInfo::exists(deep));
    ksRemoveDir(dir.filePath("a/b"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a/b")));
    ksRemoveFile(dir.filePath("file"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("file")));

    writeFile(dir.filePath("img.XMP"), "x");
    EXPECT_EQ(dir.filePath("img.XMP"), ksFindFileWithExtension(dir.filePath("img.CR2"), "xmp"));
    writeFile(dir.filePath("img.xmp"), "x");
    // Case is ignored in the search, but with both spellings present the lower-case file wins,
    // even when "XMP" is asked for. The two names are separate files only on a file system that
    // tells case apart.
    EXPECT_EQ(dir.filePath("img.xmp"), ksFindFileWithExtension(dir.filePath("img.CR2"), "XMP"));
    EXPECT_EQ(QString(), ksFindFileWithExtension(dir.filePath("img.CR2"), "dng"));
    EXPECT_TRUE(ksFileCreated(dir.filePath("img.xmp")).isValid());

    // The second argument is the index of the first part to use; one past the end gives an empty
    // result and no error.
    EXPECT_EQ(QString("b/c"), ksJoinPathParts({"a", "b", "c"}, 1));
    EXPECT_EQ(QString(), ksJoinPathParts({"a"}, 3));
    EXPECT_TRUE(ksSameDir(dir.path() + "/a/..", dir.path()));
}

TEST(KsFileUtils, DisksWorkFoldersAndSystemFacts)
{
    QTemporaryDir dir;
    uint64_t total = 0;
    // total is filled by the call, and the return value is the space available, which can at most
    // equal it.
    const uint64_t available = ksFreeDiskSpace(dir.path(), total);
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);
    const QString missing = "/nonexistent-sorvane";
    EXPECT_TRUE(messageOf([&] { ksFreeDiskSpace(missing, total); })
                    .startsWith(QString("Unable to calculate free space for disk %1: ").arg(missing)));

    EXPECT_TRUE(ksSameDrive(dir.path(), dir.path() + "/.."));
    EXPECT_FALSE(ksSameDrive(dir.path(), ""));
    EXPECT_FALSE(ksSameDrive("/proc", dir.path())) << "different file systems";

    // A folder on the desktop works in the temporary folder.
    const QString desktop = dir.filePath("Desktop/shoot");
    ksMakePath(desktop);
    const QString work = ksWorkFolder(desktop, "_SorvaneTemp");
    EXPECT_EQ(ksTempFolder() + "/_SorvaneTemp", work);
    EXPECT_TRUE(QFileInfo(work).isDir());
    // A folder that cannot hold one falls back to the temporary folder too.
    EXPECT_EQ(ksTempFolder() + "/_SorvaneTemp", ksWorkFolder("/proc/sys", "_SorvaneTemp"));

    EXPECT_TRUE(ksIs64Bit());
    EXPECT_FALSE(ksIsWin9x());
    EXPECT_GT(ksTotalMemoryMB(), 0);
    EXPECT_FALSE(ksComputerName().isEmpty());
    EXPECT_FALSE(ksEnableVolumePrivilege());
    // The second call shows that asking again does not change the answer.
    EXPECT_FALSE(ksEnableVolumePrivilege());
}
