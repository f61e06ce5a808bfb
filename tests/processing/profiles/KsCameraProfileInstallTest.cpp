/*
 * Runs the install and merge paths of KsCameraProfile against real files in a temporary directory.
 * The fixture redirects two process-wide settings, the profile directory and the dialog object,
 * and puts both back after each test. Helpers write small profiles, and the tests then call
 * installProfile or mergeProfiles and compare the file bytes, the ISO lists and the recorded boxes
 * with what is expected. The scripted dialogs steer the path through an install: their answer
 * chooses overwrite, merge or cancel, and their save flag ends a merge with or without writing.
 */
#include "processing/profiles/KsCameraProfile.h"

#include "core/KsEx.h"
#include "io/KsFileUtils.h"
#include "numerics/KsLUT.h"
#include "pixel/KsColorTemperature.h"
#include "processing/profiles/KsCameraProfileDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Answers every box from a script and records what it was shown.
class ScriptedDialogs : public KsCameraProfileDialogs
{
public:
    struct Shown
    {
        // The title stays empty for an "ask" record, because that box is not given one. The items
        // hold the rows followed by the button labels.
        QString kind, title, message;
        QStringList items;
    };

    // The result is an index into yes, no, cancel. For an install that means 0 overwrites, 1
    // merges and 2 cancels.
    int askYesNoCancel(QWidget*, const QString& message, const QString& yes, const QString& no,
                       const QString& cancel) override
    {
        shown.append(Shown{"ask", QString(), message, {yes, no, cancel}});
        return answer;
    }
    void showInformation(QWidget*, const QString& message, const QString& title) override
    {
        shown.append(Shown{"info", title, message, {}});
    }
    // Ticks all rows. The indexes count the rows alone, not the button label that is added to the
    // record, so an empty list gives an empty result.
    QList<int> checkItems(QWidget*, const QString& title, const QString& message, const QStringList& items,
                          const QString& button) override
    {
        shown.append(Shown{"check", title, message, items + QStringList{button}});
        QList<int> all;
        for (int i = 0; i < items.size(); ++i)
            all.append(i);
        return all;
    }
    bool showItems(QWidget*, const QString& title, const QString& message, const QStringList& items,
                   const QString& accept, const QString& cancel) override
    {
        shown.append(Shown{"list", title, message, items + QStringList{accept, cancel}});
        return save;
    }

    // Starts as cancel, so a test that expects to overwrite or merge has to set it first.
    int answer = 2;
    bool save = true;
    // Grows over all calls within one test and is not cleared, so indexes count from the first box
    // of the test.
    QList<Shown> shown;
};

class ProfileInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The directory lies two levels below the root, so a file that climbs out by one or two
        // levels still lands inside the temporary tree, where a test can see it.
        dir = root.filePath(QStringLiteral("inner/profiles"));
        ASSERT_TRUE(QDir().mkpath(dir));
        // This setting and the next outlive the fixture object, which is why TearDown has to undo
        // them.
        KsCameraProfile::setProfileDirectory(dir);
        KsCameraProfileDialogs::install(&dialogs);
    }
    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture, so it is withdrawn before the
        // member is destroyed.
        KsCameraProfileDialogs::install(nullptr);
        KsCameraProfile::setProfileDirectory(QString());
    }

    QTemporaryDir root;
    QString dir;
    ScriptedDialogs dialogs;
};

// All three channels get the same straight line from 0 to 256, so two of these sensors differ only
// in ISO and megapixels. The new object is handed to appendSensorProfile and is not deleted by the
// tests.
KsSensorProfile* sensorOf(int iso, int megapixels)
{
    KsSensorProfile* p = new KsSensorProfile;
    KsLUT curve;
    curve.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
    for (int i = 0; i < curve.size(); ++i)
        curve.setY(i, 256.0f * curve.x(i));
    for (int c = 0; c < 3; ++c)
        p->setResponseCurve(c, curve);
    p->setIso(iso);
    p->setMegapixels(megapixels);
    p->setCurvesValid(true);
    return p;
}

// An empty name leaves the one that Info gives for the type. The white is stored as XYZ computed
// from the temperature and must be flagged as present.
KsIllumProfile* lightOf(int type, const QString& name, float kelvin)
{
    KsIllumProfile* p = new KsIllumProfile;
    KsIllumProfile::Info info(type);
    if (!name.isEmpty())
        info.setName(name);
    info.setWhite(ksTemperatureToXYZ(kelvin));
    info.setHasWhite(true);
    p->setInfo(info);
    return p;
}

// The folders of the path need not exist, as save creates them. The format is fixed to cr2, which
// is where the _CR2 in the installed file names comes from.
QString writeProfile(const QString& path, const QString& make, const QString& model, const QList<int>& isos,
                     const QString& description = QString())
{
    KsCameraProfile profile;
    KsCameraProfile::Info info;
    info.make = make;
    info.model = model;
    info.format = QStringLiteral("cr2");
    info.description = description;
    profile.setInfo(info);
    for (int iso : isos)
        profile.appendSensorProfile(sensorOf(iso, 21));
    profile.save(path, false, false);
    return path;
}

// A file that cannot be opened reads as an empty array instead of failing the test here.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order in which the file stores the sensors, so a test can check where a merge put
// them.
QList<int> isosOf(const QString& path)
{
    KsCameraProfile profile;
    profile.load(path, QString(), 2);
    QList<int> isos;
    for (const KsSensorProfile* p : profile.sensorProfiles())
        isos.append(p->iso());
    return isos;
}
} // namespace

TEST_F(ProfileInstall, InstallsWhereTheHeaderSays)
{
    // The source's own file name plays no part. Make "Canon" and model "EOS 5D" become the folders
    // CANON and EOS_5D, and model and format make up EOS_5D_CR2.PROF.
    const QString source = writeProfile(root.filePath(QStringLiteral("anything.prof")), "Canon", "EOS 5D", {100});
    KsCameraProfile::installProfile(source, nullptr);
    const QString installed = dir + QStringLiteral("/CANON/EOS_5D/EOS_5D_CR2.PROF");
    EXPECT_EQ(bytesOf(installed), bytesOf(source));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // Hidden files are listed too, so a temporary with a leading dot would be found.
    EXPECT_EQ(QDir(dir + QStringLiteral("/CANON/EOS_5D")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"EOS_5D_CR2.PROF"})
        << "no temporary left";
}

TEST_F(ProfileInstall, AnExistingProfileIsOverwrittenOrKept)
{
    // The two profiles differ in ISO and description, so their bytes differ and a comparison tells
    // which one is installed.
    const QString installed = writeProfile(dir + QStringLiteral("/CANON/EOS_5D/EOS_5D_CR2.PROF"), "Canon", "EOS 5D",
                                           {400}, QStringLiteral("old"));
    const QString source =
        writeProfile(root.filePath(QStringLiteral("new.prof")), "Canon", "EOS 5D", {100}, QStringLiteral("new"));
    const QByteArray oldBytes = bytesOf(installed);
    const QByteArray newBytes = bytesOf(source);

    dialogs.answer = 2;
    KsCameraProfile::installProfile(source, nullptr);
    // Has to be fatal, since first() must not be called on an empty list.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().message,
              QStringLiteral("The profile 'EOS_5D_CR2.PROF' already exists.  Do you want to overwrite it, or merge "
                             "it with the new profile?  Merging allows you to select individual light source and "
                             "sensor profiles to install or overwrite."));
    EXPECT_EQ(dialogs.shown.first().items, (QStringList{"Overwrite", "Merge", "Cancel"}));
    EXPECT_EQ(bytesOf(installed), oldBytes) << "Cancel changes nothing";
    EXPECT_EQ(bytesOf(source), newBytes);

    // A copy that fails keeps the installed file.
    dialogs.answer = 0;
    // Makes the final rename report failure. The hook is global and stays in force until it is set
    // back to nullptr.
    ksSetSafeReplaceRename([](const QString&, const QString&) { return false; });
    try {
        KsCameraProfile::installProfile(source, nullptr);
        // Records the failure without leaving the test, so the hook is still reset below.
        ADD_FAILURE() << "no error";
    } catch (const KsEx& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Copy failed with destination '%1'").arg(installed)))
            << e.message().toStdString();
    }
    ksSetSafeReplaceRename(nullptr);
    EXPECT_EQ(bytesOf(installed), oldBytes);
    EXPECT_EQ(QDir(QFileInfo(installed).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary left";

    // The answer is still 0 and the real rename is back, so this time the overwrite goes through.
    KsCameraProfile::installProfile(source, nullptr);
    EXPECT_EQ(bytesOf(installed), newBytes);

    // Merging through the install.
    writeProfile(installed, "Canon", "EOS 5D", {400});
    // The installed file was just rewritten with ISO 400 alone. Merging ISO 100 keeps the 400 in
    // front and appends the 100.
    dialogs.answer = 1;
    KsCameraProfile::installProfile(source, nullptr);
    EXPECT_EQ(isosOf(installed), (QList<int>{400, 100}));
}

TEST_F(ProfileInstall, DamagedOrHostileSourcesWriteNothing)
{
    const QString installed =
        writeProfile(dir + QStringLiteral("/CANON/EOS_5D/EOS_5D_CR2.PROF"), "Canon", "EOS 5D", {400});
    const QByteArray oldBytes = bytesOf(installed);
    QByteArray damaged = bytesOf(writeProfile(root.filePath(QStringLiteral("d.prof")), "Canon", "EOS 5D", {100}));
    // Cuts off the last third: of 900 bytes, the first 600 would stay.
    damaged.chop(damaged.size() / 3);
    const QString damagedPath = root.filePath(QStringLiteral("damaged.prof"));
    {
        // The scope closes the file, so the bytes are written out before the install reads them.
        QFile file(damagedPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    // An overwrite would be granted if the box came up. No box and unchanged bytes show that the
    // source is rejected before the question.
    dialogs.answer = 0;
    EXPECT_THROW(KsCameraProfile::installProfile(damagedPath, nullptr), KsEx);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(bytesOf(installed), oldBytes);

    // Headers naming folders outside: the file lands inside the directory.
    for (const char* bad : {"..", ".", "a/../..", "\\", "../../.."}) {
        SCOPED_TRACE(bad);
        const QString source = writeProfile(root.filePath(QStringLiteral("h.prof")), QString::fromLatin1(bad),
                                            QString::fromLatin1(bad), {100});
        KsCameraProfile::installProfile(source, nullptr);
    }
    // Only the three source files and "inner" may lie in the root. A header that climbed two
    // levels would add an entry here.
    QStringList outside = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(outside, (QStringList{"d.prof", "damaged.prof", "h.prof", "inner"}));
    // Catches a climb of one level, which would leave something beside "profiles".
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("inner"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"profiles"});
    // Both files exist at this point, so the exception does not come from a missing one.
    EXPECT_THROW(KsCameraProfile::mergeProfiles(root.filePath(QStringLiteral("h.prof")), root.filePath("d.prof"),
                                                nullptr),
                 KsEx)
        << "the profile merged into lies in the directory";
}

TEST_F(ProfileInstall, MergeMarksReplacesAndAppends)
{
    KsCameraProfile into;
    KsCameraProfile::Info info;
    info.make = QStringLiteral("Canon");
    info.model = QStringLiteral("EOS 5D");
    info.format = QStringLiteral("cr2");
    into.setInfo(info);
    // The two profiles overlap in ISO 200 at 21 megapixels and in light type 1. ISO 400 exists
    // only in the target, ISO 100 and "Studio" only in the source.
    into.appendSensorProfile(sensorOf(200, 21));
    into.appendSensorProfile(sensorOf(400, 21));
    into.appendIllumProfile(lightOf(1, QString(), 3200));
    const QString installed = dir + QStringLiteral("/CANON/EOS_5D/EOS_5D_CR2.PROF");
    into.save(installed, false, false);

    KsCameraProfile from;
    from.setInfo(info);
    from.appendSensorProfile(sensorOf(100, 21));
    from.appendSensorProfile(sensorOf(200, 21));
    from.appendIllumProfile(lightOf(1, QString(), 3000));
    from.appendIllumProfile(lightOf(100, QStringLiteral("Studio"), 5000));
    const QString source = root.filePath(QStringLiteral("source.prof"));
    from.save(source, false, false);

    // Refuses only the last box. The two selection boxes before it are still answered, which gives
    // three records.
    dialogs.save = false;
    const QByteArray before = bytesOf(installed);
    KsCameraProfile::mergeProfiles(source, installed, nullptr);
    EXPECT_EQ(bytesOf(installed), before) << "Cancel saves nothing";
    ASSERT_EQ(dialogs.shown.size(), 3);
    const ScriptedDialogs::Shown sensors = dialogs.shown.at(0);
    EXPECT_EQ(sensors.title, QStringLiteral("Install sensor profiles"));
    EXPECT_EQ(sensors.message, QStringLiteral("Select sensor profiles to install. Profiles marked with an asterisk "
                                              "(*) already exist in the currently installed camera profile and will "
                                              "be replaced if selected. "));
    // The first character is the mark, a space for a new profile and an asterisk for one the
    // target already has.
    EXPECT_EQ(sensors.items, (QStringList{" ISO 100, 21 megapixels", "*ISO 200, 21 megapixels", "OK"}));
    EXPECT_EQ(dialogs.shown.at(1).title, QStringLiteral("Install light source profiles"));
    // Read from the profile and not spelled out, since this light was created without a name of
    // its own.
    const QString tungsten = from.illumProfileAt(0)->info().name();
    EXPECT_EQ(dialogs.shown.at(1).items, (QStringList{"*" + tungsten, " Studio", "OK"}));
    const ScriptedDialogs::Shown confirm = dialogs.shown.at(2);
    EXPECT_EQ(confirm.title, QStringLiteral("Confirm merged profiles"));
    EXPECT_EQ(confirm.message, QStringLiteral("The following profiles will be installed. Profiles marked with an "
                                              "asterisk (*) will be overwritten. "));
    // The sensors come first, then the lights, each with the mark it had in its own box.
    EXPECT_EQ(confirm.items, (QStringList{" ISO 100, 21 megapixels", "*ISO 200, 21 megapixels", "*" + tungsten,
                                          " Studio", "Save", "Cancel"}));

    dialogs.save = true;
    KsCameraProfile::mergeProfiles(source, installed, nullptr);
    // The target held 200 and 400. The old 200 is removed, leaving 400, and the chosen 100 and 200
    // are appended in source order.
    EXPECT_EQ(isosOf(installed), (QList<int>{400, 100, 200}));
    KsCameraProfile merged;
    merged.load(installed, QString(), 2);
    ASSERT_EQ(merged.illumProfileCount(), 2);
    EXPECT_EQ(merged.illumProfileAt(0)->info().type(), 1);
    // The light was given as a white in XYZ, so its temperature is only compared within 5 K. The
    // old light at 3200 K would fail.
    EXPECT_NEAR(merged.illumProfileAt(0)->info().temperature(), 3000.0f, 5.0f) << "the new Tungsten";
    EXPECT_EQ(merged.illumProfileAt(1)->info().name(), QStringLiteral("Studio"));
}

TEST_F(ProfileInstall, MergingAnEmptySourceOnlyStampsTheDate)
{
    const QString installed =
        writeProfile(dir + QStringLiteral("/CANON/EOS_5D/EOS_5D_CR2.PROF"), "Canon", "EOS 5D", {200, 400});
    // With no sensors or lights to choose from, an information box replaces each selection box.
    // The confirmation still comes up and, with save left true, the file is written.
    const QString source = writeProfile(root.filePath(QStringLiteral("empty.prof")), "Canon", "EOS 5D", {});
    KsCameraProfile::mergeProfiles(source, installed, nullptr);
    QStringList kinds;
    for (const ScriptedDialogs::Shown& s : dialogs.shown)
        kinds.append(s.kind + QLatin1Char(':') + s.message);
    EXPECT_EQ(kinds, (QStringList{"info:The source profile does not contain any sensor profiles. ",
                                  "info:The source profile does not contain any light source profiles. ",
                                  "list:The following profiles will be installed. Profiles marked with an "
                                  "asterisk (*) will be overwritten. "}));
    EXPECT_EQ(dialogs.shown.at(0).title, QStringLiteral("Information"));
    EXPECT_EQ(dialogs.shown.at(2).items, (QStringList{"Save", "Cancel"})) << "an empty list";
    KsCameraProfile saved;
    saved.load(installed, QString(), 2);
    EXPECT_EQ(isosOf(installed), (QList<int>{200, 400}));
    // The helper sets neither date, so both must have been filled in on the way to the saved file.
    EXPECT_TRUE(saved.info().modified.isValid());
    EXPECT_TRUE(saved.info().created.isValid());
    EXPECT_LE(qAbs(saved.info().modified.secsTo(QDateTime::currentDateTime())), 5);
}
