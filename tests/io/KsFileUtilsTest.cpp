#include "io/KsFileUtils.h"

#include "core/KsEx.h"
#include "io/KsByteStream.h"
#include "io/KsMemoryMappedStream.h"
#include "support/ExceptionMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString& dir)
{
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
    return QFile::rename(from, to);
}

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
    EXPECT_EQ(dir.filePath("img_backup00.tif"), ksUniqueFileName(img, "backup"));
    writeFile(dir.filePath("img_backup00.tif"), "x");
    EXPECT_EQ(dir.filePath("img_backup01.tif"), ksUniqueFileName(img, "backup"));
    EXPECT_EQ(dir.filePath("notes_tmp00."), ksUniqueFileName(dir.filePath("notes"), "tmp"));
    EXPECT_EQ(dir.filePath("a_t00.tar.gz"), ksUniqueFileName(dir.filePath("a.tar.gz"), "t"));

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
    EXPECT_EQ(0700u, info.st_mode & 0777);
    EXPECT_EQ(::geteuid(), info.st_uid);

    const QString first = ksTempFileName("/some/where/picture.jpg", "render");
    const QString second = ksTempFileName("/some/where/picture.jpg", "render");
    EXPECT_TRUE(first.startsWith(folder + "/picture_render")) << first.toStdString();
    EXPECT_NE(first, second) << "each name is reserved when returned";
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));
    QFile::remove(first);
    QFile::remove(second);

    QTemporaryDir dir;
    const QString unique = ksCreateUniqueFile(dir.path() + "/", "pre");
    EXPECT_TRUE(QFileInfo(unique).fileName().startsWith("pre"));
    EXPECT_TRUE(QFileInfo::exists(unique));
    EXPECT_EQ(QString("Failed to create unique file in /nonexistent-sorvane with prefix p"),
              messageOf([] { ksCreateUniqueFile("/nonexistent-sorvane", "p"); }));
}

TEST(KsFileUtils, SafeReplacePutsTheNewFileInPlaceAndLeavesNoBackup)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("out.jpg");
    const QString fresh = dir.filePath("fresh.tmp");

    writeFile(fresh, "v1");
    ksSafeReplace(target, fresh);   // no target yet: a plain rename
    EXPECT_EQ(QByteArray("v1"), readFile(target));
    EXPECT_EQ(QStringList{"out.jpg"}, entries(dir.path()));

    // A foreign file holds the first backup name: the next number is used
    // and only the replacement's own backup goes.
    writeFile(dir.filePath("out_backup00.jpg"), "foreign");
    writeFile(fresh, "v2");
    ksSafeReplace(target, fresh);
    EXPECT_EQ(QByteArray("v2"), readFile(target));
    EXPECT_EQ((QStringList{"out.jpg", "out_backup00.jpg"}), entries(dir.path()));
    EXPECT_EQ(QByteArray("foreign"), readFile(dir.filePath("out_backup00.jpg")));
}

TEST(KsFileUtils, SafeReplaceKeepsTheOldVersionOnEveryFailure)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("out.jpg");
    const QString fresh = dir.filePath("fresh.tmp");
    const QString backup = dir.filePath("out_backup00.jpg");
    RenameGuard guard;

    // The backup cannot be made: the old version is untouched.
    writeFile(target, "old");
    writeFile(fresh, "new");
    g_failFrom = target;
    EXPECT_EQ(QString("Update of %1 aborted. Unable to create backup.").arg(target),
              messageOf([&] { ksSafeReplace(target, fresh); }));
    EXPECT_EQ(QByteArray("old"), readFile(target));
    EXPECT_EQ(QStringList{"out.jpg"}, entries(dir.path()));

    // The new file can be neither renamed nor copied: the old one comes back.
    g_failFrom.clear();
    EXPECT_EQ(QString("Failed to update %1: Unable to rename temporary file.").arg(target),
              messageOf([&] { ksSafeReplace(target, dir.filePath("never-written.tmp")); }));
    EXPECT_EQ(QByteArray("old"), readFile(target));
    EXPECT_EQ(QStringList{"out.jpg"}, entries(dir.path()));

    // Putting the backup back fails too: the message names where it is.
    g_failFrom = backup;
    EXPECT_EQ(QString("Failed to update %1.  Attempt to restore previous version failed. "
                      "The original should still be accessible at %2.").arg(target, backup),
              messageOf([&] { ksSafeReplace(target, dir.filePath("never-written.tmp")); }));
    EXPECT_EQ(QByteArray("old"), readFile(backup));
    EXPECT_FALSE(QFileInfo::exists(target));

    // A rename that fails falls back to a copy.
    QFile::rename(backup, target);
    writeFile(fresh, "copied");
    g_failFrom = fresh;
    ksSafeReplace(target, fresh);
    EXPECT_EQ(QByteArray("copied"), readFile(target));
    EXPECT_EQ(QStringList{"out.jpg"}, entries(dir.path()));
}

// Two writers replace one file while a reader maps it: every read sees one
// whole version. A replacement that rewrote the file in place (a copy into
// the destination when it appears between the check and the rename) would
// cut the mapped file short under the reader.
TEST(KsFileUtils, SafeReplaceNeverRewritesTheFileReadersHold)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("shared.xmp");
    const int size = 256 * 1024;
    writeFile(target, QByteArray(size, 'a'));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    auto writer = [&](char letter) {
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
                if (stream->size() != size) {
                    ++torn;
                    continue;
                }
                stream->read(bytes.data(), uint32_t(size));
                if (bytes.count(bytes.at(0)) != size)
                    ++torn;
            } catch (const KsEx&) {
                // Between the move to the backup and the new file's arrival.
            }
        }
    });
    std::thread first(writer, 'b');
    std::thread second(writer, 'c');
    first.join();
    second.join();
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
    const QString below = dir.filePath("file/sub");
    EXPECT_EQ(QString("Unable to create directory '%1'").arg(below), messageOf([&] { ksMakePath(below); }));
    EXPECT_FALSE(ksTryMakePath(below));

    EXPECT_TRUE(ksIsDirEmpty(deep));
    EXPECT_TRUE(ksIsDirEmpty(dir.filePath("missing")));
    EXPECT_FALSE(ksIsDirEmpty(dir.filePath("a")));
    EXPECT_TRUE(messageOf([&] { ksRemoveDir(dir.filePath("a")); }).startsWith("Unable to remove directory"));
    ksRemoveDir(dir.filePath("missing"));
    ksRemoveFile(dir.filePath("missing"));
    ksRemoveEmptyDir(dir.filePath("a"));   // not empty: stays, no throw
    EXPECT_TRUE(QFileInfo(dir.filePath("a")).isDir());
    ksRemoveEmptyDir(deep);
    EXPECT_FALSE(QFileInfo::exists(deep));
    ksRemoveDir(dir.filePath("a/b"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a/b")));
    ksRemoveFile(dir.filePath("file"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("file")));

    writeFile(dir.filePath("img.XMP"), "x");
    EXPECT_EQ(dir.filePath("img.XMP"), ksFindFileWithExtension(dir.filePath("img.CR2"), "xmp"));
    writeFile(dir.filePath("img.xmp"), "x");
    EXPECT_EQ(dir.filePath("img.xmp"), ksFindFileWithExtension(dir.filePath("img.CR2"), "XMP"));
    EXPECT_EQ(QString(), ksFindFileWithExtension(dir.filePath("img.CR2"), "dng"));
    EXPECT_TRUE(ksFileCreated(dir.filePath("img.xmp")).isValid());

    EXPECT_EQ(QString("b/c"), ksJoinPathParts({"a", "b", "c"}, 1));
    EXPECT_EQ(QString(), ksJoinPathParts({"a"}, 3));
    EXPECT_TRUE(ksSameDir(dir.path() + "/a/..", dir.path()));
}

TEST(KsFileUtils, DisksWorkFoldersAndSystemFacts)
{
    QTemporaryDir dir;
    uint64_t total = 0;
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
    EXPECT_FALSE(ksEnableVolumePrivilege());
}
