// Writers that replace a file must keep it whole under its own name
// whatever happens: the process killed at any moment, a full disk, or
// leftovers of writers that died before.

#include "helpers/RewriteVersions.h"
#include "XmpFixtures.h"

#include "core/KsEx.h"
#include "support/DeadProcess.h"
#include "support/ExceptionMessage.h"
#include "support/SmallDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using rewrite::Writer;

const Writer kWriters[] = {Writer::Sidecar, Writer::Preset, Writer::Blob, Writer::Embedded};

QString targetOf(Writer writer, const QString& folder)
{
    return folder + QLatin1Char('/') + rewrite::targetName(writer);
}

// The generation the target holds, read back by the program's own
// readers; -1 when it is missing, torn or unreadable.
int generationIn(Writer writer, const QString& folder)
{
    const QString target = targetOf(writer, folder);
    if (!QFileInfo(target).isFile())
        return -1;
    try {
        switch (writer) {
        case Writer::Sidecar: {
            KsXMP xmp;
            xmp.readFile(target);
            return rewrite::generationOf(xmp);
        }
        case Writer::Preset: {
            const KsRefPtr<KsPreset> preset = KsPresetDatabase::readPresetFile(target);
            return preset->name() == "Kill" ? rewrite::generationOf(preset->xmp()) : -1;
        }
        case Writer::Blob:
            return rewrite::generationOf(KsBlobManager(folder, "smart_ca").read("Canon_EOS"));
        case Writer::Embedded: {
            if (QImage(target).size() != QSize(16, 16))
                return -1; // the photo itself must be whole too
            KsXMP xmp;
            readXmpFromFile(xmp, target);
            return rewrite::generationOf(xmp);
        }
        }
    } catch (const KsEx&) {
    }
    return -1;
}

// Everything in the folder but the target, sorted by name.
QStringList othersIn(Writer writer, const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
    names.removeAll(rewrite::targetName(writer));
    return names;
}

std::string joined(const QStringList& names)
{
    return names.join(", ").toStdString();
}

void setAge(const QString& path, int seconds)
{
    const QDateTime then = QDateTime::currentDateTime().addSecs(-seconds);
    QFileInfo info(path);
    if (info.isDir()) {
        for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden))
            setAge(path + QLatin1Char('/') + name, seconds);
        struct timespec times[2] = {{then.toSecsSinceEpoch(), 0}, {then.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0));
        return;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(then, QFileDevice::FileModificationTime));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(bytes.size(), file.write(bytes));
}

void prepare(Writer writer, const QString& folder)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    if (writer == Writer::Embedded)
        writeJpegFixture(targetOf(writer, folder));
}

void noPause(int) {}

// Runs the rewriting helper until its first version is in place, then
// kills it after the given delay.
void runAndKill(Writer writer, const QString& folder, int delayMs)
{
    QProcess helper;
    helper.start(KS_REWRITE_HELPER, {rewrite::writerName(writer), folder});
    ASSERT_TRUE(helper.waitForReadyRead(10000)) << helper.readAllStandardError().toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(pid_t(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished(10000));
    ASSERT_EQ(QByteArray(), helper.readAllStandardError()) << "the writer failed by itself";
}

// The helper rewrites the target in a loop and is killed at a random
// moment, again and again. After every kill the target is there and
// whole, and at most the dead writer's one temporary is left beside it,
// whatever its age: the next writer removes it since its process has
// ended. A write of this process leaves nothing behind.
TEST(KsWriteSafety, AKilledWriterLeavesTheTargetWhole)
{
    QTemporaryDir dir;
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 25);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (Writer writer : kWriters) {
        SCOPED_TRACE(rewrite::writerName(writer));
        const QString folder = dir.filePath(rewrite::writerName(writer));
        prepare(writer, folder);
        for (int kill = 0; kill < 50; ++kill) {
            runAndKill(writer, folder, delayMs(random));
            if (HasFatalFailure())
                return;

            ASSERT_NE(-1, generationIn(writer, folder)) << "kill " << kill;
            const QStringList others = othersIn(writer, folder);
            ASSERT_LE(others.size(), 1) << "kill " << kill << ": " << joined(others);
        }
        rewrite::writeVersion(writer, folder, 1, 300);
        EXPECT_EQ(1, generationIn(writer, folder));
        EXPECT_EQ("", joined(othersIn(writer, folder)));
    }
}

// Files that earlier versions and dead writers left: a backup of a
// missing target comes back on the next read, temporaries of the
// writer's own pattern go on the next write (named with a process id
// when that process has ended, whatever their age; without one once
// older than a minute), and nothing else is touched.
TEST(KsWriteSafety, LeftoversOfEarlierRunsAreRecoveredOrRemoved)
{
    struct Case {
        Writer writer;
        QString backup;      // the target's backup of an earlier version
        QStringList stale;   // the writer's old temporaries ("/": a folder)
        QString fresh;       // one a live writer may still be at work on
        QStringList foreign; // look alike, but are not the writer's own
        QStringList tagged;  // temporaries with the process id for "%1"
    };
    const QString presetExt = ksRawPresetKind.extension();
    const Case cases[] = {
        {Writer::Sidecar, "IMG_0001_backup00.xmp", {"IMG_0001.xmp.Ab12Cd.tmp", "IMG_0002.xmp.zzzzzz.tmp"},
         "IMG_0001.xmp.Fresh1.tmp",
         {"IMG_0001.jpg.Ab12Cd.tmp", "IMG_0001.xmp.tmp", "notes.txt",
          // a photo's own sidecar, whatever its name
          "IMG_0001_backup00.xmp", "IMG_0001_backup00.CR2"},
         {"IMG_0001.xmp.%1-Ab12Cd.tmp", "IMG_0002.xmp.%1-zzzzzz.tmp"}},
        {Writer::Preset, "Kill_backup00." + presetExt, {".preset_tmp_Ab12Cd"}, ".preset_tmp_Fresh1",
         {".preset_tmp_", "preset_tmp_Ab12Cd", "Kill_backup00." + presetExt},
         {".preset_tmp_%1-Ab12Cd"}},
        {Writer::Blob, "Canon_EOS_backup00.smart_ca", {".Canon_EOS.new-Ab12Cd", ".Nikon.new-Xy98Zw", ".import-Ab12Cd"},
         ".Canon_EOS.new-Fresh1", {".Canon_EOS.new-", "Canon_EOS.new-Ab12Cd", "Canon_EOS_backup00.smart_ca"},
         {".Canon_EOS.new-%1-Ab12Cd", ".Nikon.new-%1-Xy98Zw", ".import-%1-Ab12Cd"}},
        {Writer::Embedded, QString(), {"IMG_0001.jpg._00_", "IMG_0001.jpg._01_", ".IMG_0001.jpg.xmp-Ab12Cd/"},
         ".IMG_0001.jpg.xmp-Fresh1/", {"gone.jpg._00_", "IMG_0001.jpg._0_", ".IMG_0001.jpg.xmp-Ab12Cd.jpg"},
         {".IMG_0001.jpg.xmp-%1-Ab12Cd/", ".IMG_0002.jpg.xmp-%1-Cd34Ef/"}},
    };
    const int dead = deadProcessId();
    for (const Case& c : cases) {
        SCOPED_TRACE(rewrite::writerName(c.writer));
        QTemporaryDir dir;
        const QString folder = dir.path();
        prepare(c.writer, folder);
        // The versions so far come from a writer that died; this process
        // has not written into the folder yet.
        runAndKill(c.writer, folder, 0);
        if (HasFatalFailure())
            return;
        for (const QString& name : othersIn(c.writer, folder)) {
            const QString path = folder + "/" + name;
            QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
        }
        const QString target = targetOf(c.writer, folder);

        if (!c.backup.isEmpty()) {
            // Killed between the two renames of the old replacement: the
            // next read puts the old version back.
            ASSERT_TRUE(QFile::rename(target, folder + "/" + c.backup));
            if (c.writer == Writer::Sidecar) {
                KsXMP xmp;
                xmp.readFile(target);
            } else if (c.writer == Writer::Blob) {
                const QList<KsBlobInfo> items = KsBlobManager(folder, "smart_ca").list(folder);
                ASSERT_EQ(1, items.size());
                EXPECT_EQ("Canon_EOS", items.at(0).name);
            } else {
                KsPresetDatabase::setUserFolder(folder);
                KsRefPtr<KsPreset> preset;
                EXPECT_TRUE(KsPresetDatabase::instance().find(ksRawPresetKind.kind(), "Kill", preset));
                EXPECT_EQ(1, KsPresetDatabase::instance().presets(ksRawPresetKind.kind()).size());
                KsPresetDatabase::setUserFolder(QString());
            }
            EXPECT_NE(-1, generationIn(c.writer, folder));
        }

        auto leave = [&](const QString& name, int age) {
            const QString path = folder + "/" + name;
            if (name.endsWith('/')) {
                ASSERT_TRUE(QDir().mkpath(path));
                writeFile(path + "IMG_0001.jpg", "partial copy");
                writeFile(path + "IMG_0001.jpg._00_", "the toolkit's copy of it");
            } else {
                writeFile(path, "left over");
            }
            setAge(path, age);
        };
        for (const QString& name : c.stale + c.foreign)
            leave(name, 120);
        leave(c.fresh, 5);
        QStringList running;
        for (const QString& name : c.tagged) {
            leave(name.arg(dead), 0);
            // This process's parent still runs.
            running << name.arg(::getppid());
            leave(running.last(), 120);
        }
        rewrite::writeVersion(c.writer, folder, 1, 300);
        EXPECT_EQ(1, generationIn(c.writer, folder));
        QStringList expected = c.foreign;
        expected << QString(c.fresh).remove('/');
        for (const QString& name : running)
            expected << QString(name).remove('/');
        expected.sort();
        EXPECT_EQ(joined(expected), joined(othersIn(c.writer, folder)));
    }
}

TEST(KsWriteSafety, TheReplacedFileKeepsItsMode)
{
    for (Writer writer : kWriters) {
        SCOPED_TRACE(rewrite::writerName(writer));
        QTemporaryDir dir;
        prepare(writer, dir.path());
        rewrite::writeVersion(writer, dir.path(), 0, 200);
        const QByteArray target = QFile::encodeName(targetOf(writer, dir.path()));
        ASSERT_EQ(0, ::chmod(target.constData(), 0640));
        rewrite::writeVersion(writer, dir.path(), 1, 200);
        struct stat info;
        ASSERT_EQ(0, ::stat(target.constData(), &info));
        EXPECT_EQ(0640u, info.st_mode & 07777);
    }
}

// On a full disk, and on one with a little room left, each writer reports
// the system's reason and leaves the old version whole and alone.
TEST(KsWriteSafety, AFullDiskLeavesTheOldFileWithTheRealError)
{
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    ksSetXmpSavePause(noPause);
    for (Writer writer : kWriters) {
        for (qint64 room : {qint64(0), qint64(8192)}) {
            SCOPED_TRACE(std::string(rewrite::writerName(writer)) + " with room " + std::to_string(room));
            const QString folder = disk.path() + "/" + rewrite::writerName(writer);
            prepare(writer, folder);
            rewrite::writeVersion(writer, folder, 0, 200);
            ASSERT_TRUE(disk.fill(room));
            const QString message = messageOf([&] { rewrite::writeVersion(writer, folder, 1, 400000); });
            disk.empty();
            EXPECT_TRUE(message.contains("No space left on device")) << message.toStdString();
            EXPECT_EQ(0, generationIn(writer, folder));
            EXPECT_EQ("", joined(othersIn(writer, folder)));
        }
    }
    ksSetXmpSavePause(nullptr);
}

} // namespace
