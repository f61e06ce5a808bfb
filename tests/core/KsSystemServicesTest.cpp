/*
 * Covers small system helpers: the timer, a guarded division, directory listing, the trash and the
 * loading of modules. The tests work on real files in temporary folders. For the trash, a fixture
 * points XDG_DATA_HOME into such a folder, so the user's own trash stays untouched.
 * RecordingStatus notes the status calls as text and can cancel at a chosen progress value, which
 * shows where a batch stops.
 */
#include "core/KsEx.h"
#include "core/KsFileInfo.h"
#include "core/KsLibrary.h"
#include "core/KsQuotient.h"
#include "core/KsRecycleBin.h"
#include "core/KsStatus.h"
#include "core/KsTimer.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

// Makes a file of one byte. A failed ASSERT returns only from this helper, so the test itself
// continues.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

// Records the calls a status receives and cancels after a given progress.
class RecordingStatus : public KsStatus
{
public:
    void begin(int min, int max, bool can_cancel) override
    {
        KsStatus::begin(min, max, can_cancel);
        calls << QStringLiteral("begin %1 %2 %3").arg(min).arg(max).arg(can_cancel);
    }
    void setRange(int, int) override {}
    void showMessage(const QString& msg) override { calls << msg; }
    void showProgress(int val, const QString&) override
    {
        calls << QStringLiteral("progress %1").arg(val);
        // The cancel is raised from within the progress call, so the batch can notice it before
        // its next item.
        if (val == cancelAt)
            setCancelled(true);
    }
    void end() override { calls << QStringLiteral("end"); }

    QStringList calls;
    // Progress values count up from 1, so -1 never cancels.
    int cancelAt = -1;
};

// A trash of the test's own: the freedesktop trash under XDG_DATA_HOME.
class KsRecycleBinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("data")));
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("files")));
        const char* old = std::getenv("XDG_DATA_HOME");
        m_hadOld = old != nullptr;
        // Copied into a string because the pointer from getenv() may no longer be valid after
        // setenv(). m_hadOld keeps "not set" apart from "set but empty", so that TearDown can
        // restore either.
        m_old = old ? old : "";
        ::setenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))).constData(), 1);
    }
    void TearDown() override
    {
        if (m_hadOld)
            ::setenv("XDG_DATA_HOME", m_old.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    QString file(const QString& name) const { return m_root.filePath(QStringLiteral("files/") + name); }
    // Where the freedesktop layout puts a trashed item. The data and files folders share one
    // temporary folder and so one file system, which makes this the trash that is used.
    QString trashed(const QString& name) const { return m_root.filePath(QStringLiteral("data/Trash/files/") + name); }

    QTemporaryDir m_root;
    bool m_hadOld = false;
    std::string m_old;
};

} // namespace

TEST(KsTimer, StartsAtConstructionAndNeverRunsBackwards)
{
    // Both counter readings enclose the timer's whole life, so its ticks can't exceed their
    // difference.
    const qint64 before = ksPerformanceCounter();
    KsTimer timer;
    const qint64 ticks = timer.elapsedTicks();
    const qint64 after = ksPerformanceCounter();
    EXPECT_GE(ticks, 0);
    EXPECT_LE(ticks, after - before);
    // Ticks are nanoseconds, a thousand million to the second.
    EXPECT_EQ(1000000000, timer.frequency());
    EXPECT_TRUE(timer.start());
    EXPECT_GE(timer.elapsedMs(), 0.0);
    // Read the timer before the counter: the order in which the two sides
    // of a comparison are evaluated is not fixed.
    const double elapsed = timer.elapsedSeconds();
    EXPECT_LE(elapsed, double(ksPerformanceCounter() - before) / 1e9);
}

TEST(KsQuotient, DividesOrGivesTheLargestFloat)
{
    // The divisor comes first: ksQuotient(4, 2) is 2 / 4 = 0.5. A divisor of zero gives the
    // largest float instead of infinity.
    EXPECT_EQ(std::numeric_limits<float>::max(), ksQuotient(0, 5));
    EXPECT_FLOAT_EQ(3.4028235e38f, ksQuotient(0.0f, 5.0f));
    EXPECT_FLOAT_EQ(0.5f, ksQuotient(4, 2));
    EXPECT_FLOAT_EQ(-0.25f, ksQuotient(-8.0f, 2.0f));
}

TEST(KsListDirectory, ListsFilesAndFolders)
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("a.raw")));
    touch(dir.filePath(QStringLiteral("b c.jpg")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // A link to a folder is listed as a folder, under the link's own name.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("sub")), dir.filePath(QStringLiteral("link"))));
    const QString prefix = dir.path() + QLatin1Char('/');

    // Turns a listing into a set, so the tests don't depend on the order in which the file system
    // returns entries.
    auto describe = [](const QList<KsFileInfo>& items) {
        QSet<QString> set;
        for (const KsFileInfo& item : items)
            set.insert(item.path + (item.isDirectory ? QStringLiteral(" dir") : QString()));
        return set;
    };
    const QSet<QString> all{prefix + QStringLiteral("a.raw"), prefix + QStringLiteral("b c.jpg"),
                            prefix + QStringLiteral("sub dir"), prefix + QStringLiteral("link dir")};
    EXPECT_EQ(all, describe(ksListDirectory(dir.path(), true, true)));
    // The prefix ends in a slash already; the paths must not get a second one.
    EXPECT_EQ(all, describe(ksListDirectory(prefix, true, true)));
    EXPECT_EQ((QSet<QString>{prefix + QStringLiteral("a.raw"), prefix + QStringLiteral("b c.jpg")}),
              describe(ksListDirectory(dir.path(), true, false)));
    EXPECT_EQ(2, ksListDirectory(dir.path(), false, true).size());
    EXPECT_TRUE(ksListDirectory(dir.path(), false, false).isEmpty());
    EXPECT_TRUE(ksListDirectory(dir.filePath(QStringLiteral("missing")), true, true).isEmpty());
}

TEST(KsListDirectory, StopsReadingBetweenItemsOnceCancelled)
{
    QTemporaryDir dir;
    for (int i = 0; i < 20; ++i)
        touch(dir.filePath(QStringLiteral("f%1.jpg").arg(i)));
    for (const int allowed : {0, 3}) {
        int asked = 0;
        // The callback says stop on call number allowed + 1. With 3 it is asked four times and not
        // again after that, and at most three items have been read by then.
        const QList<KsFileInfo> items =
            ksListDirectory(dir.path(), true, true, [&] { return ++asked > allowed; });
        EXPECT_EQ(allowed + 1, asked) << allowed;
        EXPECT_LE(items.size(), allowed) << allowed;
    }
    int asked = 0;
    // The condition is never true, so the listing is complete, with the question asked at least
    // once for each item.
    EXPECT_EQ(20, ksListDirectory(dir.path(), true, true, [&] { return ++asked < 0; }).size());
    EXPECT_GE(asked, 20);
}

TEST_F(KsRecycleBinTest, MovesAFileIntoTheTrash)
{
    touch(file(QStringLiteral("photo.raw")));
    EXPECT_TRUE(ksHasRecycleBin(file(QStringLiteral("photo.raw"))));
    ASSERT_TRUE(ksMoveToTrash(file(QStringLiteral("photo.raw"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("photo.raw"))));
    EXPECT_TRUE(QFile::exists(trashed(QStringLiteral("photo.raw"))));
    // The trash keeps a .trashinfo file beside each item, under the item's name.
    EXPECT_TRUE(QFile::exists(m_root.filePath(QStringLiteral("data/Trash/info/photo.raw.trashinfo"))));

    ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("files/folder")));
    EXPECT_TRUE(ksMoveToTrash(file(QStringLiteral("folder"))));
    EXPECT_TRUE(QFileInfo(trashed(QStringLiteral("folder"))).isDir());

    EXPECT_FALSE(ksMoveToTrash(file(QStringLiteral("missing.raw"))));
    EXPECT_FALSE(ksHasRecycleBin(file(QStringLiteral("missing.raw"))));
}

// Qt moves the item below the working folder when the trash folder cannot
// be made; the move is undone and reported as a failure.
TEST_F(KsRecycleBinTest, ATrashThatCannotBeMadeKeepsTheItemInPlace)
{
    ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("files/kept")));
    touch(file(QStringLiteral("kept/photo.raw")));
    // A plain file takes the name Trash, so the folder of that name can't be created.
    QFile blocker(m_root.filePath(QStringLiteral("data/Trash")));
    ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("data")) && blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTemporaryDir working;
    const QString before = QDir::currentPath();
    // An empty working folder makes a stray item visible. The old one is set again before the
    // checks and before the temporary folder is deleted.
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    const bool moved = ksMoveToTrash(file(QStringLiteral("kept")));
    const QStringList left = QDir(working.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QDir::setCurrent(before);
    EXPECT_FALSE(moved);
    EXPECT_TRUE(QFile::exists(file(QStringLiteral("kept/photo.raw"))));
    EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(", ")).toStdString();
}

TEST_F(KsRecycleBinTest, TrashItemsReportsProgressAndStopsOnCancel)
{
    // Old entries show that the output lists are emptied first, even when there is nothing to
    // trash.
    QStringList trashedItems{QStringLiteral("stale")};
    QStringList failed{QStringLiteral("stale")};
    RecordingStatus none;
    ksTrashItems({}, trashedItems, failed, &none);
    EXPECT_TRUE(trashedItems.isEmpty() && failed.isEmpty());
    EXPECT_EQ((QStringList{QStringLiteral("begin 0 0 1"), QStringLiteral("Moving items to trash..."),
                           QStringLiteral("end")}),
              none.calls);

    QStringList items;
    for (int i = 0; i < 5; ++i) {
        items << file(QStringLiteral("%1.raw").arg(i));
        // Item 1 is never created, so moving it has to fail.
        if (i != 1)
            touch(items.last());
    }
    RecordingStatus status;
    // Item 0 is trashed, item 1 fails, and the cancel at progress 2 stops the batch before item 2.
    // A failure alone doesn't stop it.
    status.cancelAt = 2;
    ksTrashItems(items, trashedItems, failed, &status);
    EXPECT_EQ(QStringList{items.at(0)}, trashedItems);
    EXPECT_EQ(QStringList{items.at(1)}, failed) << "a missing item fails";
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(QFile::exists(items.at(i))) << "untouched after the cancel";
    EXPECT_EQ((QStringList{QStringLiteral("begin 0 5 1"), QStringLiteral("Moving items to trash..."),
                           QStringLiteral("progress 1"), QStringLiteral("progress 2"), QStringLiteral("end")}),
              status.calls);

    // The status may be null. The result holds just these three items, so item 0 from the previous
    // call has been cleared.
    ksTrashItems(items.mid(2), trashedItems, failed, nullptr);
    EXPECT_EQ(items.mid(2), trashedItems);
}

TEST(KsLibrary, LoadsModulesFromTheProgramFolderOnly)
{
    KsLibrary library;
    EXPECT_FALSE(library.isLoaded());
    int (*value)() = nullptr;
    EXPECT_FALSE(library.resolve("ksTestModuleValue", "_sse2", value));

    library.load(QStringLiteral(KS_TEST_MODULE));
    ASSERT_TRUE(library.isLoaded());
    // The symbol is looked up by its name with the suffix for an instruction set; a variant the
    // module lacks, such as "_avx2" below, gives false.
    ASSERT_TRUE(library.resolve("ksTestModuleValue", "_sse2", value));
    EXPECT_EQ(42, value());
    // Preset to a known pointer, so that a failed resolve() that wrote to it would be noticed.
    int (*missing)() = value;
    EXPECT_FALSE(library.resolve("ksTestModuleValue", "_avx2", missing));
    EXPECT_EQ(value, missing) << "pointer untouched";

    KsLibrary absolute;
    // An absolute path is accepted as long as it leads into the program folder.
    absolute.load(KsLibrary::programFolder() + QStringLiteral("/") + QStringLiteral(KS_TEST_MODULE));
    EXPECT_TRUE(absolute.isLoaded());

    // A module elsewhere, reached directly, through "..", or missing, is refused.
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QStringLiteral(KS_TEST_MODULE));
    // A real copy of the module, so the refusal is due to its place and not to a missing or
    // unreadable file.
    ASSERT_TRUE(QFile::copy(KsLibrary::programFolder() + QStringLiteral("/") + QStringLiteral(KS_TEST_MODULE), copy));
    // For a program folder /x/bin the second path reads ../bin/../ plus the module name. Resolved
    // from there it ends in /x, outside the folder, although it passes through it.
    const QString refused[] = {
        copy,
        QStringLiteral("../") + QDir(KsLibrary::programFolder()).dirName() + QStringLiteral("/../") +
            QStringLiteral(KS_TEST_MODULE),
        QStringLiteral("missing_module.so"),
    };
    for (const QString& path : refused) {
        KsLibrary other;
        // A refused load throws and leaves the library unloaded. Each path gets a new object, so
        // no result carries over.
        EXPECT_THROW(other.load(path), KsEx) << path.toStdString();
        EXPECT_FALSE(other.isLoaded());
    }
}
