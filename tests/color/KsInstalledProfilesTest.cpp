/*
 * Drives the scanning, refreshing and listing of installed ICC profiles against real files. The
 * tests write profiles below the fixture's folders, ask a manager for entries or loaded profiles,
 * and check names, order, log messages and status calls. Modification times are set by hand,
 * because they decide between a full scan and a file-by-file refresh. The manager keeps its
 * entries between requests, so the order of writes, time changes and requests within a test
 * matters.
 */
#include "color/KsColorManager.h"

#include "ColorManagerTestSupport.h"
#include "core/KsStatus.h"
#include "color/KsColorManager_Win32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using Kind = KsMessageLog::Kind;
using Entries = KsColorManager::ProfileEntries;

// These are the numbers colorSpace() returns, and they also serve as the first filter argument of
// profiles().
const int kRGB = 5, kGray = 6;
// A profile written with class "scnr" is listed under 0; addProfile without a class argument gives
// a display profile, 1.
const int kInputClass = 0, kDisplayClass = 1;

// Every ref is dereferenced, so the list must hold no null refs. Order is kept, which lets callers
// check sorting as well as content.
QStringList descriptionsOf(const QList<KsColorProfileRef>& profiles)
{
    QStringList texts;
    for (const KsColorProfileRef& p : profiles)
        texts.append(p->description());
    return texts;
}

QStringList fileNamesOf(const Entries& entries)
{
    QStringList names;
    for (const KsColorManager::ProfileEntry& e : entries)
        names.append(QFileInfo(e.path).fileName());
    return names;
}

// Writes down every status call.
class RecordingStatus : public KsStatus
{
public:
    // The flag is written as 1 or 0, so "begin 0 10 1" is a cancellable range and "begin 0 5 0"
    // one that is not.
    void begin(int min, int max, bool canCancel) override
    {
        KsStatus::begin(min, max, canCancel);
        calls.append(QStringLiteral("begin %1 %2 %3").arg(min).arg(max).arg(canCancel));
    }
    void setRange(int min, int max) override { calls.append(QStringLiteral("range %1 %2").arg(min).arg(max)); }
    void showMessage(const QString& msg) override { calls.append(QStringLiteral("message ") + msg); }
    // The quotes make an empty message visible as ''.
    void showProgress(int val, const QString& msg) override
    {
        calls.append(QStringLiteral("progress %1 '%2'").arg(val).arg(msg));
    }
    void end() override { calls.append(QStringLiteral("end")); }

    QStringList calls;
};

// The manager's colour folder is "icc" in the test's folder.
class KsInstalledProfilesTest : public ColorManagerTest
{
protected:
    void SetUp() override
    {
        ColorManagerTest::SetUp();
        // The string that colorDirectory returns is used for init and for building expected paths
        // and log texts alike, so that they compare equal.
        folder = manager.colorDirectory(path(QStringLiteral("icc")));
        manager.init(folder);
    }
    QString inFolder(const QString& name) const { return folder + QLatin1Char('/') + name; }
    // Puts the folder's time clearly in the past. A file added later sets it to the present, a
    // difference that shows even where file times are coarse.
    void backdateFolder(int seconds) { setModified(folder, QDateTime::currentDateTime().addSecs(-seconds)); }

    KsColorManager manager;
    QString folder;
};

} // namespace

TEST_F(KsInstalledProfilesTest, ScanListsProfileFilesOfTheFolderOnly)
{
    // Each name tests one rule: extensions match in either case, hidden files count, other
    // extensions and subfolders do not, and a directory called folder.icc is no profile. A file
    // that has the right extension but does not load costs a warning, not the scan.
    addProfile(QStringLiteral("icc/b.icm"), QStringLiteral("Bee"));
    addProfile(QStringLiteral("icc/a.ICC"), QStringLiteral("Ay"));
    addProfile(QStringLiteral("icc/.hidden.icc"), QStringLiteral("Hidden"));
    addProfile(QStringLiteral("icc/c.txt"), QStringLiteral("Text"));
    addProfile(QStringLiteral("icc/sub/d.icc"), QStringLiteral("Nested"));
    QDir().mkpath(inFolder(QStringLiteral("folder.icc")));
    writeFile(inFolder(QStringLiteral("broken.icc")), QByteArray("not a profile"));

    RecordingStatus status;
    // The inner range is 5 because it counts the plain files, c.txt included, but neither sub nor
    // folder.icc. The progress value is the position in that list: 0 to 3 are reported, and
    // position 4 is the text file.
    const Entries entries = manager.rescanProfiles(&status);
    EXPECT_EQ(fileNamesOf(entries), (QStringList{QStringLiteral(".hidden.icc"), QStringLiteral("a.ICC"),
                                                 QStringLiteral("b.icm")}));
    // The reason in the warning comes from loadError, so the test follows the loader's wording and
    // fixes only the text around it.
    const QString broken = inFolder(QStringLiteral("broken.icc"));
    EXPECT_TRUE(logged(Kind::Warning,
                       QStringLiteral("Unable to load color profile 'broken.icc': %1").arg(loadError(broken))));

    // Files in name order ignoring case: .hidden.icc, a.ICC, b.icm,
    // broken.icc, c.txt; the text file gets no progress.
    EXPECT_EQ(status.calls, (QStringList{QStringLiteral("begin 0 10 1"), QStringLiteral("begin 0 5 0"),
                                         QStringLiteral("progress 0 ''"), QStringLiteral("progress 1 ''"),
                                         QStringLiteral("progress 2 ''"), QStringLiteral("progress 3 ''"),
                                         QStringLiteral("end"), QStringLiteral("end")}));

    // Index 1 is a.ICC, as the hidden file sorts before it.
    const KsColorManager::ProfileEntry& a = entries.at(1);
    EXPECT_EQ(a.description, QStringLiteral("Ay"));
    EXPECT_EQ(a.colorSpace, kRGB);
    EXPECT_EQ(a.deviceClass, kDisplayClass);
    EXPECT_EQ(a.channelCount, 3);
    EXPECT_EQ(a.path, QFileInfo(inFolder(QStringLiteral("a.ICC"))).absoluteFilePath());
    EXPECT_TRUE(a.canInput);
    EXPECT_TRUE(a.canOutput);
    EXPECT_TRUE(a.canProof);
    EXPECT_EQ(a.lastModified, QFileInfo(a.path).lastModified());
}

TEST_F(KsInstalledProfilesTest, MissingFolderGivesAnErrorAndNoEntries)
{
    // The folder disappears after init, so the scan itself has to notice that it is missing.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    RecordingStatus status;
    EXPECT_TRUE(manager.rescanProfiles(&status).isEmpty());
    EXPECT_TRUE(logged(Kind::Error, QStringLiteral("Can't access profile directory %1").arg(folder)));

    // Without init there is no folder to scan; the request must still return an empty list, and it
    // must accept a null status.
    KsColorManager uninitialised;
    EXPECT_TRUE(uninitialised.rescanProfiles(nullptr).isEmpty());
    EXPECT_TRUE(logged(Kind::Error, QStringLiteral("Can't access profile directory ")));
}

// The scan time is kept, so a request on an unchanged folder refreshes
// file by file (the broken file is not read again); changes to the
// folder bring a full scan.
TEST_F(KsInstalledProfilesTest, RefreshScansInFullOnlyWhenTheFolderChanged)
{
    const QString keep = addProfile(QStringLiteral("icc/keep.icc"), QStringLiteral("Keep"));
    const QString gone = addProfile(QStringLiteral("icc/gone.icc"), QStringLiteral("Gone"));
    const QString edit = addProfile(QStringLiteral("icc/edit.icc"), QStringLiteral("Edit v1"));
    writeFile(inFolder(QStringLiteral("broken.icc")), QByteArray("not a profile"));
    // This warning tells the two kinds of scan apart. A full scan tries broken.icc and logs it
    // again, while a refresh visits only files that already have an entry. The expected count
    // therefore runs 1, 1, 2 over the first scan, the refreshes and the last full scan.
    const QString brokenWarning = QStringLiteral("Unable to load color profile 'broken.icc': %1")
                                      .arg(loadError(inFolder(QStringLiteral("broken.icc"))));
    // Has to come after the files are written, since creating them renews the folder's time.
    backdateFolder(100);

    EXPECT_EQ(fileNamesOf(manager.installedProfileEntries(nullptr)).size(), 3);
    EXPECT_TRUE(manager.lastScan().isValid());
    // The stored scan time is the folder's own modification time, not the clock time of the scan.
    EXPECT_EQ(manager.lastScan(), QFileInfo(folder).lastModified());
    EXPECT_EQ(fileNamesOf(manager.installedProfileEntries(nullptr)).size(), 3);
    EXPECT_EQ(loggedCount(Kind::Warning, brokenWarning), 1);

    // Removal and rewrite with the folder's time unchanged: file by file.
    const QDateTime folderTime = QFileInfo(folder).lastModified();
    ASSERT_TRUE(QFile::remove(gone));
    writeFile(edit, rgbProfileBytes(QStringLiteral("Edit v2")));
    // A rewrite within the same clock tick could leave the file's time as it was; ten seconds
    // ahead makes the change certain to show.
    setModified(edit, QDateTime::currentDateTime().addSecs(10));
    // Must follow the removal, which itself renews the folder's time. Without this step the next
    // request would be a full scan and the warning count would reach 2 too early.
    setModified(folder, folderTime);
    // Three entries become two: gone.icc is dropped because its file is missing, edit.icc is read
    // again because its time moved, and keep.icc stays.
    Entries entries = manager.rescanProfiles(nullptr);
    EXPECT_EQ(fileNamesOf(entries), (QStringList{QStringLiteral("edit.icc"), QStringLiteral("keep.icc")}));
    EXPECT_EQ(entries.at(0).description, QStringLiteral("Edit v2"));
    EXPECT_EQ(entries.at(1).path, keep);
    EXPECT_EQ(loggedCount(Kind::Warning, brokenWarning), 1);

    // A new file changes the folder: full scan.
    addProfile(QStringLiteral("icc/added.icc"), QStringLiteral("Added"));
    // Adding the file moved the folder's time from 100 seconds back to the present, so it no
    // longer equals lastScan().
    entries = manager.rescanProfiles(nullptr);
    EXPECT_EQ(fileNamesOf(entries),
              (QStringList{QStringLiteral("added.icc"), QStringLiteral("edit.icc"), QStringLiteral("keep.icc")}));
    EXPECT_EQ(loggedCount(Kind::Warning, brokenWarning), 2);
}

TEST_F(KsInstalledProfilesTest, ProfilesBySpaceAndClassBuiltinsFirst)
{
    addProfile(QStringLiteral("icc/z.icc"), QStringLiteral("Zeta RGB"));
    addProfile(QStringLiteral("icc/a.icc"), QStringLiteral("Scanner RGB"), "scnr");
    writeFile(inFolder(QStringLiteral("g.icc")), grayProfileBytes(QStringLiteral("Gray Two")));
    writeFile(inFolder(QStringLiteral("vanishing.icc")), rgbProfileBytes(QStringLiteral("Vanishing")));

    QStringList builtinRgb;
    // The expected names are taken from the built-in list in its own order, so the checks below
    // also fix that profiles() does not reorder them.
    for (const KsColorProfileRef& p : KsColorManager::builtinProfiles())
        if (p->colorSpace() == kRGB)
            builtinRgb.append(p->description());
    ASSERT_EQ(builtinRgb.size(), 7);
    EXPECT_EQ(KsColorManager::builtinProfiles().first(), KsColorProfile::sRGB());
    EXPECT_EQ(KsColorManager::builtinProfiles().last(), KsColorProfile::grayscaleGamma22());

    // A file that stops loading after the scan is left out silently.
    manager.rescanProfiles(nullptr);
    // The entry made by the scan outlives the readable file, so the load fails only when
    // profiles() opens it.
    writeFile(inFolder(QStringLiteral("vanishing.icc")), QByteArray("gone bad"));
    setModified(inFolder(QStringLiteral("vanishing.icc")), QDateTime::currentDateTime().addSecs(-1000));
    // Scanner RGB is missing here because of its class, Gray Two because of its colour space.
    EXPECT_EQ(descriptionsOf(manager.profiles(kRGB, kDisplayClass)),
              builtinRgb + QStringList{QStringLiteral("Zeta RGB")});
    EXPECT_EQ(descriptionsOf(manager.profiles(kGray, kDisplayClass)),
              (QStringList{KsColorProfile::grayscaleGamma22()->description(), QStringLiteral("Gray Two")}));
    // No built-in has the input class, so the installed scanner profile stands alone.
    EXPECT_EQ(descriptionsOf(manager.profiles(kRGB, kInputClass)), QStringList{QStringLiteral("Scanner RGB")});
    // The input class by itself does not bar a profile from output.
    EXPECT_EQ(descriptionsOf(manager.outputProfiles(kRGB, kInputClass)), QStringList{QStringLiteral("Scanner RGB")});
    EXPECT_EQ(loggedCount(Kind::Warning, QStringLiteral("Unable to load color profile 'vanishing.icc'")), 0);
    // Wider than the check before it: no message of any kind may mention the file.
    EXPECT_FALSE(KsMessageLog::instance()->text().contains(QStringLiteral("vanishing")));
}

// An installed profile named like a built-in stays beside it.
TEST_F(KsInstalledProfilesTest, SortByDescriptionKeepsEqualDescriptions)
{
    const QString srgbName = KsColorProfile::sRGB()->description();
    addProfile(QStringLiteral("icc/mine.icc"), srgbName.toUpper());
    addProfile(QStringLiteral("icc/other.icc"), srgbName);
    addProfile(QStringLiteral("icc/first.icc"), QStringLiteral("AAA first"));
    QList<KsColorProfileRef> list = manager.profiles(kRGB, kDisplayClass);
    // sRGB is already in the list as a built-in, so this adds the same profile a second time, and
    // the next line adds a null ref. Sorting drops both, hence size() - 2.
    list.append(KsColorProfile::sRGB());
    list.append(KsColorProfileRef());

    const QList<KsColorProfileRef> sorted = KsColorManager::sortByDescription(list);
    ASSERT_EQ(sorted.size(), list.size() - 2);
    EXPECT_EQ(sorted.first()->description(), QStringLiteral("AAA first"));
    for (int i = 1; i < sorted.size(); ++i)
        EXPECT_LE(sorted.at(i - 1)->description().toLower(), sorted.at(i)->description().toLower());
    int at = -1;
    // The search goes by identity, because three entries share this description once case is
    // ignored.
    for (int i = 0; i < sorted.size(); ++i)
        if (sorted.at(i) == KsColorProfile::sRGB())
            at = i;
    ASSERT_GE(at, 0);
    // Protects the two lookups below from running past the end.
    ASSERT_LT(at + 2, sorted.size());
    // Entries that compare equal keep their incoming order: the built-in first, then mine.icc and
    // other.icc in file name order. An unstable sort would break this.
    EXPECT_EQ(sorted.at(at + 1)->description(), srgbName.toUpper());
    EXPECT_EQ(sorted.at(at + 2)->description(), srgbName);
}

// The platform form scans the colour folder, then the user's and the
// system's icc folders.
TEST_F(KsInstalledProfilesTest, PlatformFormAddsTheDesktopIccFolders)
{
    addProfile(QStringLiteral("icc/own.icc"), QStringLiteral("Own"));
    addProfile(QStringLiteral("home/data/icc/user.icc"), QStringLiteral("User"));
    addProfile(QStringLiteral("home/.color/icc/old.icc"), QStringLiteral("Old user"));
    addProfile(QStringLiteral("sys2/color/icc/system.icc"), QStringLiteral("System"));
    addProfile(QStringLiteral("sys2/color/icc/colord/nested.icc"), QStringLiteral("Nested"));

    KsColorManager_Win32 platform;
    platform.init(folder);
    // sys1/color/icc receives no file here and is left out of the expected list. Unlike a missing
    // colour folder, its absence must not log an error.
    EXPECT_EQ(platform.profileFolders(),
              (QStringList{folder, path(QStringLiteral("home/data/icc")), path(QStringLiteral("home/.color/icc")),
                           path(QStringLiteral("sys2/color/icc"))}));
    // Names are ordered within a folder, not across folders: user.icc precedes old.icc because its
    // folder comes first. nested.icc lies one level too deep.
    EXPECT_EQ(fileNamesOf(platform.rescanProfiles(nullptr)),
              (QStringList{QStringLiteral("own.icc"), QStringLiteral("user.icc"), QStringLiteral("old.icc"),
                           QStringLiteral("system.icc")}));
    EXPECT_FALSE(logged(Kind::Error, QStringLiteral("Can't access profile directory %1").arg(path(QStringLiteral("sys1/color/icc")))));

    // A change in any of the folders brings a full scan.
    for (const QString& scanned : platform.profileFolders())
        setModified(scanned, QDateTime::currentDateTime().addSecs(-100));
    // This request takes in the backdated times, so that the file added next is the only change
    // left to detect.
    EXPECT_EQ(platform.rescanProfiles(nullptr).size(), 4);
    addProfile(QStringLiteral("sys2/color/icc/late.icc"), QStringLiteral("Late"));
    EXPECT_TRUE(fileNamesOf(platform.rescanProfiles(nullptr)).contains(QStringLiteral("late.icc")));
}
