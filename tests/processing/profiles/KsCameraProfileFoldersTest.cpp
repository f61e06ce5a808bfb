/*
 * Checks how camera profiles, session light sources and clip files are named, found, written and
 * removed on disk. The fixture builds a profile directory inside a temporary root and registers it
 * with KsCameraProfile, whose static functions then derive their paths from it. The helpers make
 * profile headers and image metadata, so a test can save a profile under one description and look
 * it up from an image with another. The outside listing is taken before and after risky calls to
 * show that nothing beyond the directory changed. The directory is shared static state, set before
 * each test and cleared after it.
 */
#include "processing/profiles/KsCameraProfile.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsLUT.h"
#include "pixel/KsColorTemperature.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace
{
// A profile directory two folders below a temporary root, so that a name
// climbing out of it would land in a folder the test can watch.
class ProfileFolders : public ::testing::Test
{
protected:
    // A failed ASSERT here makes the test framework skip the test body, so no test runs with a
    // directory that could not be made.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        dir = root.path() + QStringLiteral("/outer/inner/profiles");
        ASSERT_TRUE(QDir().mkpath(dir));
        KsCameraProfile::setProfileDirectory(dir);
    }
    // The registered path would otherwise outlive the temporary root, which is deleted with the
    // fixture. A null string puts back the unset state, in which asking for a folder throws.
    void TearDown() override { KsCameraProfile::setProfileDirectory(QString()); }

    // Every file and folder below the root outside the profile directory.
    QStringList outside() const
    {
        QStringList all;
        // Hidden and system entries are included, so a dot file written in the wrong place is
        // noticed as well.
        QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The slash matters: without it a sibling such as "profiles2" would pass as part of
            // the profile directory and go unseen.
            if (path != dir && !path.startsWith(dir + QLatin1Char('/')))
                all.append(path);
        }
        // The iterator promises no order, and the lists are compared element by element.
        all.sort();
        return all;
    }

    // Deletes the whole tree in its destructor, after TearDown has run.
    QTemporaryDir root;
    // Has no trailing slash; the tests add one when they build or compare paths.
    QString dir;
};

// Fills just what decides the folder, the file name and the matching. The path is left unset, so
// code that calls remove() on such an info has to set it first.
KsCameraProfile::Info infoOf(const QString& make, const QString& model, const QString& name, const QString& format)
{
    KsCameraProfile::Info info;
    info.make = make;
    info.model = model;
    info.name = name;
    info.format = format;
    return info;
}

// Writes a profile that holds nothing but its header. Tests pass paths whose make and model
// folders they have not created themselves.
void saveProfile(const KsCameraProfile::Info& info, const QString& path)
{
    KsCameraProfile profile;
    profile.setInfo(info);
    profile.save(path, false, false);
}

// Builds just enough metadata to look up a profile. Serial number and ISO speed are set only when
// given, so by default the image carries neither tag.
std::unique_ptr<KsMetadata> imageOf(const QString& make, const QString& model, const QString& format,
                                    const QString& serial = QString(), int iso = 0)
{
    std::unique_ptr<KsMetadata> image(new KsMetadata);
    KsMetadata& md = *image;
    md.tiff.Make.set(make, 1);
    md.tiff.Model.set(model, 1);
    md.output.formatKey = format;
    if (!serial.isEmpty())
        md.aux.SerialNumber.set(serial, 1);
    if (iso > 0)
        md.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(iso, 0, 0), 1);
    return image;
}

// The log is one shared instance, so tests that look for a message clear it first.
QString logText() { return KsMessageLog::instance()->text(); }

// A file that cannot be opened gives an empty array, which fails a comparison with expected text
// just as wrong content does.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the old content. QFile makes no folders, so the parent has to exist; a short write
// counts as failure.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}
} // namespace

// Checks how names turn into paths: upper case, blanks and slashes to underscores, and fixed
// folder names when make or model is empty.
TEST_F(ProfileFolders, NamesFoldersAndFiles)
{
    struct Case
    {
        const char *make, *model, *name, *format, *folder, *file;
    };
    // In the second case the asterisk turns into an 8. In the last one the blanks around the model
    // vanish from the folder name, while the file name still shows a second underscore before ARW.
    const Case cases[] = {
        {"Canon", "EOS 5D Mark II", "", "cr2", "CANON/EOS_5D_MARK_II", "EOS_5D_MARK_II_CR2.PROF"},
        {"Canon", "EOS*1D", "Studio", "cr2", "CANON/EOS81D", "EOS81D_STUDIO_CR2.PROF"},
        {"", "", "", "dng", "UnknownMake/UnknownModel", "DNG.PROF"},
        {"  Sony  ", " a/b\\c ", "", "arw", "SONY/A_B_C", "A_B_C__ARW.PROF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const KsCameraProfile::Info info = infoOf(c.make, c.model, c.name, c.format);
        EXPECT_EQ(KsCameraProfile::profileFolder(c.make, c.model), dir + QLatin1Char('/') + c.folder);
        EXPECT_EQ(info.fileName(), QString::fromLatin1(c.file));
        EXPECT_EQ(info.installPath(), dir + QLatin1Char('/') + c.folder + QLatin1Char('/') + c.file);
    }

    // The upper-case names are what a listing on a case-sensitive file
    // system finds.
    const KsCameraProfile::Info canon = infoOf("Canon", "EOS 5D Mark II", "", "cr2");
    saveProfile(canon, canon.installPath());
    // The image says CR2 and the profile cr2, so finding it shows that formats match without
    // regard to case. The dng lookup below shows that another format does not match.
    const QList<KsCameraProfile::Info> found =
        KsCameraProfile::listProfiles(*imageOf("Canon", "EOS 5D Mark II", "CR2"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().path, canon.installPath());
    EXPECT_EQ(found.first().folder, KsCameraProfile::profileFolder("Canon", "EOS 5D Mark II"));
    EXPECT_TRUE(KsCameraProfile::listProfiles(*imageOf("Canon", "EOS 5D Mark II", "dng")).isEmpty());
}

TEST_F(ProfileFolders, UnsetDirectoryIsAnError)
{
    // Undoes what SetUp registered. The message is compared word for word, and an exception of
    // another type would escape the catch and fail the test.
    KsCameraProfile::setProfileDirectory(QString());
    try {
        KsCameraProfile::profileFolder("Canon", "EOS");
        FAIL() << "no error";
    } catch (const KsEx& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Forgot to set profile directory in KsCameraProfile"));
    }
}

TEST_F(ProfileFolders, ListingSkipsTrashAndUnreadableFiles)
{
    // Trash sits where a make folder would, yet must be missing from the listing. The other three
    // come back ordered by make, then model.
    for (const char* folder : {"Trash/X", "CANON/EOS_5D", "CANON/EOS_R", "NIKON/D3"})
        ASSERT_TRUE(QDir().mkpath(dir + QLatin1Char('/') + folder));
    QStringList listed;
    for (const KsCameraProfile::FolderEntry& e : KsCameraProfile::profileFolders())
        listed.append(e.makeFolder + QLatin1Char('/') + e.modelFolder + QLatin1Char('=') +
                      QDir(dir).relativeFilePath(e.path));
    EXPECT_EQ(listed, (QStringList{"CANON/EOS_5D=CANON/EOS_5D", "CANON/EOS_R=CANON/EOS_R", "NIKON/D3=NIKON/D3"}));

    const QString folder = dir + QStringLiteral("/CANON/EOS_5D");
    // The differing case of the two names tests the order: a plain byte comparison would put
    // B.PROF before a.prof, but a has to come first. The extension is matched in either case too.
    saveProfile(infoOf("Canon", "EOS 5D", "b", "cr2"), folder + QStringLiteral("/B.PROF"));
    saveProfile(infoOf("Canon", "EOS 5D", "a", "CR2"), folder + QStringLiteral("/a.prof"));
    saveProfile(infoOf("Canon", "EOS 5D", "c", "dng"), folder + QStringLiteral("/c.prof"));
    // Has the right extension but no valid content; it must drop out of the listing without
    // stopping it.
    ASSERT_TRUE(writeText(folder + QStringLiteral("/broken.prof"), "not a profile"));
    const KsCameraProfile::FolderEntry entry{"CANON", "EOS_5D", folder};
    QStringList names;
    for (const KsCameraProfile::Info& i : KsCameraProfile::listProfiles(entry, QStringLiteral("cr2")))
        names.append(i.name);
    EXPECT_EQ(names, (QStringList{"a", "b"}));
    // An empty format filters nothing, so the dng profile joins the two cr2 ones and makes three.
    EXPECT_EQ(KsCameraProfile::listProfiles(entry, QString()).size(), 3);

    // A directory that does not exist gives an empty list, unlike an unset one, which is an error.
    KsCameraProfile::setProfileDirectory(dir + QStringLiteral("/missing"));
    EXPECT_TRUE(KsCameraProfile::profileFolders().isEmpty());
}

// The image has serial number 1234. A profile whose name ends in that serial wins, then one
// without a name, then a named one without a serial, and one made for another body only when
// nothing else is left.
TEST_F(ProfileFolders, FindProfilePrefersTheBodyThenGenericThenNamed)
{
    const std::unique_ptr<KsMetadata> image = imageOf("Canon", "EOS 5D", "cr2", "1234");
    struct Case
    {
        QStringList names;
        const char* chosen;
    };
    // Files are listed by name: "G1" before "G2" for the two generic ones.
    const QList<Case> cases = {
        {{"", "Studio", "Studio#9999", "Studio#1234"}, "Studio#1234"},
        {{"", "Studio", "Studio#9999"}, ""},
        {{"Studio", "Studio#9999"}, "Studio"},
        {{"Studio#9999"}, "Studio#9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Clears the files of the previous case, which would otherwise compete in this one. On the
        // first pass the folder does not exist yet, and the call has to accept that.
        KsCameraProfile::removeProfileFolder("CANON", "EOS_5D");
        int n = 0;
        for (const QString& name : c.names) {
            KsCameraProfile::Info info = infoOf("Canon", "EOS 5D", name, "cr2");
            info.description = QStringLiteral("file %1").arg(n);
            // Numbers the files in list order, P0.PROF, P1.PROF and so on. The counter moves on
            // here, so the description above has to be set first.
            const QString file = QStringLiteral("/P%1.PROF").arg(n++);
            KsCameraProfile profile;
            profile.setInfo(info);
            profile.save(KsCameraProfile::profileFolder("Canon", "EOS 5D") + file, false, false);
        }
        KsCameraProfile::Info found;
        ASSERT_TRUE(KsCameraProfile::findProfile(*image, found));
        EXPECT_EQ(found.name, QString::fromLatin1(c.chosen));
    }

    // Of two generic profiles the later in name order wins.
    KsCameraProfile::removeProfileFolder("CANON", "EOS_5D");
    for (const char* file : {"G1.PROF", "G2.PROF"}) {
        KsCameraProfile::Info info = infoOf("Canon", "EOS 5D", "", "cr2");
        // Both profiles lack a name, so the description is what tells them apart afterwards.
        info.description = QString::fromLatin1(file);
        KsCameraProfile profile;
        profile.setInfo(info);
        profile.save(KsCameraProfile::profileFolder("Canon", "EOS 5D") + QLatin1Char('/') + file, false, false);
    }
    KsCameraProfile::Info found;
    ASSERT_TRUE(KsCameraProfile::findProfile(*image, found));
    EXPECT_EQ(found.description, QStringLiteral("G2.PROF"));
    // A folder for another model of the same make is no substitute: EOS R finds nothing.
    EXPECT_FALSE(KsCameraProfile::findProfile(*imageOf("Canon", "EOS R", "cr2"), found));
}

TEST_F(ProfileFolders, RemovingProfilesAndFolders)
{
    const KsCameraProfile::Info a = infoOf("Canon", "EOS 5D", "a", "cr2");
    const KsCameraProfile::Info b = infoOf("Canon", "EOS 5D", "b", "cr2");
    saveProfile(a, a.installPath());
    saveProfile(b, b.installPath());
    // The infos are taken from a listing because remove() needs the path, which a and b do not
    // carry.
    QList<KsCameraProfile::Info> listed = KsCameraProfile::listProfiles(*imageOf("Canon", "EOS 5D", "cr2"));
    ASSERT_EQ(listed.size(), 2);
    listed.at(0).remove();
    EXPECT_TRUE(QFileInfo::exists(KsCameraProfile::profileFolder("Canon", "EOS 5D"))) << "still holds b";
    // Removing the last profile also removes the model folder and then the make folder, as both
    // are empty by now.
    listed.at(1).remove();
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/CANON"))) << "empty folders go too";

    saveProfile(a, a.installPath());
    // The empty sibling keeps the make folder alive: removing EOS_5D must leave CANON in place,
    // and only when EOS_R goes as well does CANON go.
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/CANON/EOS_R")));
    KsCameraProfile::removeProfileFolder("CANON", "EOS_5D");
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/CANON/EOS_5D")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/CANON/EOS_R")));
    KsCameraProfile::removeProfileFolder("CANON", "EOS_R");
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/CANON")));

    // Folder names that are not plain names, and files elsewhere, are
    // refused.
    const QStringList before = outside();
    for (const char* bad : {"..", ".", "a/../..", "\\"})
        EXPECT_THROW(KsCameraProfile::removeProfileFolder(QString::fromLatin1(bad), "X"), KsEx) << bad;
    // The model part is checked as well as the make: joined to the directory, "inner/.." would
    // lead back to the directory itself.
    EXPECT_THROW(KsCameraProfile::removeProfileFolder("inner", ".."), KsEx);
    // A copy of a real profile's info whose path points one level above the inner folder. Removing
    // it has to throw and leave the file where it is.
    KsCameraProfile::Info stray = a;
    stray.path = root.path() + QStringLiteral("/outer/keep.prof");
    ASSERT_TRUE(writeText(stray.path, "keep"));
    EXPECT_THROW(stray.remove(), KsEx);
    EXPECT_TRUE(QFileInfo::exists(stray.path));
    // Appending at the end gives the sorted order, because "keep.prof" sorts after "inner" in the
    // same folder.
    EXPECT_EQ(outside(), before + QStringList{stray.path});
}

// Hostile makes, models and names from a raw file or a received profile
// header: everything made, written or removed stays in the directory.
TEST_F(ProfileFolders, HostileNamesStayInsideTheDirectory)
{
    // The literal is split before the b because b is a hex digit and would be read as part of the
    // \x7f escape. The name of 300 characters is longer than common file systems allow.
    const QStringList bad = {"..", ".", "a/../..", "\\", "../..", QString::fromLatin1("a\x01\x1f\x7f" "b"),
                             QString(300, QLatin1Char('x')), "...", "./"};
    const QStringList before = outside();
    for (const QString& make : bad)
        for (const QString& model : bad) {
            const QString folder = KsCameraProfile::profileFolder(make, model);
            ASSERT_TRUE(folder.startsWith(dir + QLatin1Char('/'))) << folder.toStdString();
            // Exactly one slash means make folder and model folder and nothing else. The prefix
            // test alone would also accept a path that climbs out again through "..".
            ASSERT_EQ(QDir(dir).relativeFilePath(folder).count(QLatin1Char('/')), 1) << folder.toStdString();
            // The hostile strings go into the file name too: the profile name is ".." and the
            // format repeats the model. The path must still end directly in the model folder.
            const KsCameraProfile::Info info = infoOf(make, model, bad.at(0), model);
            EXPECT_EQ(QFileInfo(info.installPath()).absolutePath(), folder);
            try {
                saveProfile(info, info.installPath());
                KsCameraProfile::Info saved = info;
                saved.path = info.installPath();
                saved.remove();
            } catch (const KsEx&) {
                // A name too long for the file system is refused by it.
            }
            const std::unique_ptr<KsMetadata> image = imageOf(make, model, model, QString(), 100);
            EXPECT_TRUE(KsCameraProfile::clipDataPath(*image).startsWith(folder + QLatin1Char('/')));
            // The returned levels do not matter here, only where the clip file lands. The call
            // stands outside the try block, so it must not throw even when the name is too long to
            // write.
            KsCameraProfile::clipLevels(*image, KsPixel(1, 2, 3, 0));
        }
    EXPECT_EQ(outside(), before);
    // Once C++ has read its escapes, the class matches a slash, a backslash and the control
    // characters 0 to 31.
    const QRegularExpression unsafe(QStringLiteral("[/\\\\\\x00-\\x1f]"));
    for (const QString& name : bad)
        EXPECT_FALSE(KsCameraProfile::normalizeMake(name).contains(unsafe)) << name.toStdString();
    // Dots are replaced when they make up the whole name, as in "..", which has a meaning in
    // paths. Dots inside a longer name are kept.
    EXPECT_EQ(KsCameraProfile::normalizeMake(".."), QStringLiteral("__"));
    EXPECT_EQ(KsCameraProfile::normalizeModel("EOS-1D X.2"), QStringLiteral("EOS-1D_X.2")) << "dots in names stay";
}

// Light sources in a session folder are taken up when their camera matches the profile's. Those
// for another camera are left out, and damaged files are logged and skipped.
TEST_F(ProfileFolders, SessionLightSources)
{
    QTemporaryDir session;
    // Make and format are written in a different case from the profile's, canon and CR2 against
    // Canon and cr2, so a match depends on ignoring case.
    auto writeLight = [&](const char* file, const char* model, const QString& name) {
        KsIllumProfile light;
        KsIllumProfile::Info info(100);
        info.setName(name);
        info.setMake(QStringLiteral("canon"));
        info.setModel(QString::fromLatin1(model));
        info.setFormat(QStringLiteral("CR2"));
        info.setWhite(ksTemperatureToXYZ(4000.0f));
        info.setHasWhite(true);
        light.setInfo(info);
        light.saveFile(session.filePath(QString::fromLatin1(file)), true);
    };
    writeLight("a.colorprof", "EOS 5D", QStringLiteral("Lamp A"));
    // Differs from the first file in the case of both the extension and the model, and still has
    // to be loaded.
    writeLight("B.COLORPROF", "eos 5d", QStringLiteral("Lamp B"));
    writeLight("c.colorprof", "EOS R", QStringLiteral("Other camera"));
    ASSERT_TRUE(writeText(session.filePath(QStringLiteral("broken.colorprof")), "damaged"));

    KsCameraProfile profile;
    profile.setInfo(infoOf("Canon", "EOS 5D", "", "cr2"));
    // This is the profile's own light source. It stays at index 0 through each session load, which
    // is why the names are compared from index 1.
    profile.appendIllumProfile(new KsIllumProfile);
    KsMessageLog::clear();
    // The second pass loads the same folder again. The session sources must be replaced and not
    // added: appending would give 5 entries instead of 3.
    for (int pass = 0; pass < 2; ++pass) {
        profile.loadSessionProfiles(session.path());
        QStringList names;
        // The star marks an excluded source; both session sources are expected to arrive excluded.
        for (const KsIllumProfile* p : profile.illumProfiles())
            names.append(p->info().name() + (p->info().isExcluded() ? QStringLiteral("*") : QString()));
        EXPECT_EQ(names.size(), 3) << names.join(',').toStdString();
        EXPECT_EQ(names.mid(1), (QStringList{"Lamp A*", "Lamp B*"})) << "pass " << pass;
    }
    // The log may hold the quotes as they are or as HTML entities, so either form is accepted.
    EXPECT_TRUE(logText().contains(QStringLiteral("Failed to load session color profile &#39;%1&#39;")
                                       .arg(session.filePath(QStringLiteral("broken.colorprof")))) ||
                logText().contains(QStringLiteral("Failed to load session color profile '%1'")
                                       .arg(session.filePath(QStringLiteral("broken.colorprof")))))
        << logText().toStdString();

    // Loading a profile file with a session folder (or a file in it).
    const QString path = dir + QStringLiteral("/p.prof");
    profile.save(path, false, false);
    KsCameraProfile loaded;
    // The image file itself is never created; the session folder follows from its path. One source
    // from the file and two from the folder give 3.
    loaded.load(path, session.filePath(QStringLiteral("image.cr2")), 1);
    EXPECT_EQ(loaded.illumProfileCount(), 3) << "the saved one, without session sources, and two from the folder";
}

// A clip file holds a version, the number of records, and then one line for each ISO speed with
// its red, green and blue levels.
TEST_F(ProfileFolders, ClipFiles)
{
    const std::unique_ptr<KsMetadata> image = imageOf("Canon", "EOS 5D", "cr2", QString(), 100);
    const QString path = KsCameraProfile::clipDataPath(*image);
    EXPECT_EQ(path, dir + QStringLiteral("/CANON/EOS_5D/EOS_5D_CR2.CLIP"));

    QList<KsCameraProfile::ClipRecord> records;
    // The fourth component, 9, is not written, so it reads back as 0 further down. The tiny blue
    // value shows that small numbers are written with an exponent.
    KsCameraProfile::setClipLevels(records, 100, KsPixel(250.5f, 251.25f, 1.0e-7f, 9));
    KsCameraProfile::setClipLevels(records, 1600, KsPixel(200, 210, 220, 9));
    KsCameraProfile::writeClipData(path, records);
    EXPECT_EQ(contentOf(path), QByteArray("1\n2\n100 250.5 251.25 1e-07\n1600 200 210 220\n"));
    const QList<KsCameraProfile::ClipRecord> read = KsCameraProfile::readClipData(path);
    ASSERT_EQ(read.size(), 2);
    KsPixel levels;
    // Speeds match by their distance in stops. 110 is log2(1.1) = 0.14 from 100 and finds the
    // record; 125 is 0.32 away and does not, so the limit lies between the two.
    ASSERT_TRUE(KsCameraProfile::findClipLevels(read, 110, levels)) << "log2 distance 0.14";
    EXPECT_EQ(levels.g, 251.25f);
    EXPECT_EQ(levels.a, 0.0f);
    EXPECT_FALSE(KsCameraProfile::findClipLevels(read, 125, levels)) << "log2 distance 0.32";
    ASSERT_TRUE(KsCameraProfile::findClipLevels(read, 1600, levels));
    EXPECT_EQ(levels.b, 220.0f);

    // Damaged files: a huge count stops at the end of the text, garbage
    // gives what was read before it, a missing file nothing.
    const QString damaged = dir + QStringLiteral("/damaged.clip");
    struct Case
    {
        const char* text;
        int records;
    };
    // The count in the file is not to be relied on: two billion must yield the one record present,
    // and -5 yields none. In the second case the x ends the reading after the first record.
    for (const Case& c : {Case{"1 2000000000\n100 1 2 3\n", 1}, Case{"1 3\n100 1 2 3\n200 x 2 3\n", 1},
                          Case{"garbage", 0}, Case{"1 -5\n100 1 2 3\n", 0}, Case{"1 2\n100 nan 2 3\n200 1 2 3", 1}}) {
        ASSERT_TRUE(writeText(damaged, c.text));
        EXPECT_EQ(KsCameraProfile::readClipData(damaged).size(), c.records) << c.text;
    }
    EXPECT_TRUE(KsCameraProfile::readClipData(dir + QStringLiteral("/none.clip")).isEmpty());

    // A file that cannot be written is logged, not thrown.
    KsMessageLog::clear();
    // A plain file stands where the path needs a folder, so x.clip cannot be created below it.
    ASSERT_TRUE(writeText(dir + QStringLiteral("/blocker"), "file"));
    KsCameraProfile::writeClipData(dir + QStringLiteral("/blocker/x.clip"), records);
    EXPECT_TRUE(logText().contains(QStringLiteral("Error saving clipping data to"))) << logText().toStdString();
}

TEST_F(ProfileFolders, ClipLevelsKeepTheRunningMaximum)
{
    const std::unique_ptr<KsMetadata> image = imageOf("Canon", "EOS 5D", "cr2", QString(), 100);
    const QString path = KsCameraProfile::clipDataPath(*image);
    // No record exists yet, so the measured levels are stored and come back unchanged, including
    // the 7 in alpha that the file has no place for.
    KsPixel got = KsCameraProfile::clipLevels(*image, KsPixel(200, 210, 220, 7));
    EXPECT_EQ(got.r, 200.0f);
    EXPECT_EQ(got.a, 7.0f) << "a new record returns the measured levels";
    EXPECT_EQ(KsCameraProfile::readClipData(path).size(), 1);

    // The version written is 1; a file left with another shows whether a
    // call wrote it.
    const QByteArray marked = QByteArray("7\n1\n100 200 210 220\n");
    ASSERT_TRUE(writeText(path, marked));
    // Each stored channel is at least as large as the new one, so the stored levels come back and
    // the file keeps its version 7. A rewrite would have turned the first line into 1.
    got = KsCameraProfile::clipLevels(*image, KsPixel(150, 210, 100, 0));
    EXPECT_EQ(got.r, 200.0f);
    EXPECT_EQ(got.b, 220.0f);
    EXPECT_EQ(contentOf(path), marked) << "nothing grew, nothing written";

    // Green alone grows, from 210 to 230. The maximum is taken channel by channel, so red and blue
    // keep 200 and 220, and the file is rewritten with version 1.
    got = KsCameraProfile::clipLevels(*image, KsPixel(150, 230, 100, 0));
    EXPECT_EQ(got.g, 230.0f);
    EXPECT_EQ(got.r, 200.0f);
    EXPECT_EQ(contentOf(path), QByteArray("1\n1\n100 200 230 220\n"));

    // ISO 3200 is five stops from 100, too far to share its record, so a second one is added,
    // although its levels are lower.
    const std::unique_ptr<KsMetadata> highIso = imageOf("Canon", "EOS 5D", "cr2", QString(), 3200);
    KsCameraProfile::clipLevels(*highIso, KsPixel(10, 20, 30, 0));
    EXPECT_EQ(KsCameraProfile::readClipData(path).size(), 2);
    // Files named with ".clip_" are the temporaries of a write; hidden ones are listed too, so a
    // leftover cannot go unnoticed.
    EXPECT_TRUE(QDir(dir + QStringLiteral("/CANON/EOS_5D"))
                                     .entryList(QDir::Files | QDir::Hidden)
                                     .filter(QStringLiteral(".clip_"))
                                     .isEmpty())
        << "no temporary left behind";
}

// Updating a record means reading the file, taking the maximum and writing it back. If two threads
// could interleave these steps, one would write back levels read before the other's update and
// lose it.
TEST_F(ProfileFolders, ClipLevelsFromTwoThreadsLoseNoUpdate)
{
    const std::unique_ptr<KsMetadata> image = imageOf("Canon", "EOS 5D", "cr2", QString(), 400);
    const QString path = KsCameraProfile::clipDataPath(*image);
    constexpr int kRounds = 150;
    // Each thread raises its own channel from 1 to 150 and passes 1 for the others, so both work
    // on the same ISO 400 record without ever having reason to lower the other's value.
    auto run = [&](int channel) {
        for (int i = 1; i <= kRounds; ++i) {
            float levels[3] = {1, 1, 1};
            levels[channel] = float(i);
            KsCameraProfile::clipLevels(*image, KsPixel(levels[0], levels[1], levels[2], 0));
            // Any reader sees a whole file.
            EXPECT_EQ(KsCameraProfile::readClipData(path).size(), 1);
        }
    };
    std::thread red(run, 0);
    std::thread blue(run, 2);
    // Both threads use the image and the path by reference, so they have to end before the final
    // reading and before these go out of scope.
    red.join();
    blue.join();
    const QList<KsCameraProfile::ClipRecord> records = KsCameraProfile::readClipData(path);
    ASSERT_EQ(records.size(), 1);
    // Red and blue both reach 150 only if neither thread's last update was lost; green was never
    // raised and stays at 1.
    EXPECT_EQ(records.first().levels.r, float(kRounds));
    EXPECT_EQ(records.first().levels.g, 1.0f);
    EXPECT_EQ(records.first().levels.b, float(kRounds));
}
