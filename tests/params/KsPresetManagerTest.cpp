/*
 * Runs a preset manager against real files in a temporary folder, with scripted dialogs in place
 * of a user. Each test sets values in an Owner, which the manager reaches through a serializer,
 * then saves, applies, renames, removes, exports or imports presets and compares the result with
 * the disk, the dialog records or the log. The preset database is a singleton shared by all
 * managers, so the fixture points it at fresh folders before a test and clears them afterwards.
 * Files written behind the database's back show up only after reload().
 */
#include "KsFakePresetDialogs.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsBoolParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsParamSet.h"
#include "params/KsPresetDatabase.h"
#include "params/KsPresetManager.h"
#include "params/KsRasterPresetSerializer.h"
#include "params/KsTextParam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A preset owner with one parameter of each value kind, standing in for a
// raster: the serializer calls its two member functions.
struct Owner
{
    // The names given here double as XMP property names: a preset holding just "Exposure" changes
    // that parameter alone. The enum is addressed by item value, 10 or 20, not by row.
    Owner()
    {
        exposure->setName("Exposure");
        exposure->setRange(-4.0f, 4.0f, 0.01f);
        contrast->setName("Contrast");
        contrast->setRange(-100, 100, 1);
        autoLevels->setName("AutoLevels");
        mode->setName("Mode");
        mode->addItem("Soft", 10);
        mode->addSeparator();
        mode->addItem("Hard", 20);
        note->setName("Note");
        for (KsParamSpec* p : QList<KsParamSpec*>{exposure, contrast, autoLevels, mode, note})
            set.addParam(p);
    }
    // Throws before it touches anything, so a failed apply leaves both the recorded mask and the
    // parameters as they were. The mask is only recorded; it does not filter which properties are
    // read.
    void applyXmp(const KsXMP& xmp, uint32_t mask)
    {
        if (failWith == 2)
            throw KsEx("broken");
        if (failWith == 3)
            throw 42;
        appliedMask = mask;
        set.readXmp(xmp, kXmpNsSv, this);
    }
    // The failure comes before any property is written, so the caller sees an exception rather
    // than a half-filled body.
    void writeXmp(KsXMP& xmp, uint32_t mask)
    {
        if (failWith == 1)
            throw KsEx("cannot serialize");
        writtenMask = mask;
        set.writeXmp(xmp, kXmpNsSv);
    }
    // Here m is an item value: 10 selects Soft and 20 selects Hard.
    void setValues(float e, int c, bool a, int m, const QString& n)
    {
        exposure->setValue(e, nullptr);
        contrast->setValue(c, nullptr);
        autoLevels->setValue(a, nullptr);
        mode->setCurrentIndex(m, nullptr);
        note->setText(n, nullptr);
    }

    KsParamSet set;
    KsFloatParam* exposure = new KsFloatParam;
    KsIntParam* contrast = new KsIntParam;
    KsBoolParam* autoLevels = new KsBoolParam;
    KsEnumParam* mode = new KsEnumParam;
    KsTextParam* note = new KsTextParam;
    uint32_t appliedMask = 0;
    uint32_t writtenMask = 0;
    // Selects the failure to simulate: 0 none, 1 a KsEx from writeXmp, 2 a KsEx from applyXmp, 3
    // an int from applyXmp, which a handler for KsEx does not catch.
    int failWith = 0;
};

// The serializer is given the address of the owner, so the owner must outlive the manager. The
// caller takes over the returned pointer; both uses below put it in a unique_ptr.
KsPresetManager* managerFor(Owner& owner, const KsPresetType& kind = ksRawPresetKind)
{
    return new KsPresetManager(kind, new KsRasterPresetSerializer<Owner>(&owner, &Owner::applyXmp, &Owner::writeXmp));
}

// A file that cannot be opened reads as empty bytes, so the before and after comparisons below
// first assert that the save succeeded.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ignores both paths and moves nothing. Installed through ksSetSafeReplaceRename, it makes a save
// fail after the settings have been serialized.
bool failingRename(const QString&, const QString&)
{
    return false;
}

class KsPresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initXmpToolkit();
        ASSERT_TRUE(tmp.isValid());
        userDir = tmp.path() + "/user";
        builtinDir = tmp.path() + "/builtin";
        // Only the built-in folder is made here, because addBuiltin writes straight into it. The
        // user folder is left for the first save to create.
        QDir().mkpath(builtinDir);
        KsPresetDatabase::setUserFolder(userDir);
        KsPresetDatabase::setBuiltinFolder(builtinDir);
        manager.reset(managerFor(owner));
    }
    void TearDown() override
    {
        // Also done here because a failed ASSERT leaves a test early, and the failing rename would
        // then stay installed for the next one.
        ksSetSafeReplaceRename(nullptr);
        manager.reset();
        // The folder settings are global and tmp deletes its folder once the fixture is destroyed,
        // so the paths must not be carried into the next test.
        KsPresetDatabase::setUserFolder(QString());
        KsPresetDatabase::setBuiltinFolder(QString());
    }

    // A built-in preset file of the kind with the exposure in its body.
    void addBuiltin(const QString& name, float exposure, const KsPresetType& kind = ksRawPresetKind)
    {
        // Written directly as a file, since saving through the manager stores into the user
        // folder. The reload makes the running database notice it.
        KsRefPtr<KsPreset> p = KsPreset::create();
        p->setName(name);
        p->setKind(kind.kind());
        p->xmp().setFloat(kXmpNsSv, "Exposure", exposure);
        KsPresetDatabase::writePresetFile(*p, builtinDir + "/" + name + "." + kind.extension());
        KsPresetDatabase::instance().reload();
    }
    QString userFile(const QString& name) const { return userDir + "/" + name + ".raw_preset"; }

    QTemporaryDir tmp;
    QString userDir;
    QString builtinDir;
    // Members are destroyed in reverse order, so the manager goes before the owner it refers to,
    // and tmp removes the folders last.
    Owner owner;
    std::unique_ptr<KsPresetManager> manager;
    // Names, answers and files are scripts a test assigns before a call; prompts, questions and
    // errors pile up over the whole test, so the expected lists cover all earlier calls too.
    KsFakePresetDialogs boxes;
};

} // namespace

TEST_F(KsPresetManagerTest, SavedPresetIsAFileOfTheKindThatReadsBackToEqualSettings)
{
    // The text mixes a non-ASCII letter with markup characters, so it survives only if the XMP is
    // encoded and escaped properly.
    owner.setValues(1.25f, -30, true, 20, QString::fromUtf8("Gr\xc3\xbcn <b>&"));
    ASSERT_EQ(manager->savePreset("Studio 1", 0x7, false, nullptr), QStringLiteral("Studio 1"));
    EXPECT_EQ(owner.writtenMask, 0x7u);
    EXPECT_TRUE(boxes.prompts.isEmpty());

    const QByteArray bytes = fileBytes(userFile("Studio 1"));
    EXPECT_TRUE(bytes.startsWith("<?xpacket")) << bytes.left(40).constData();
    const KsRefPtr<KsPreset> onDisk = KsPresetDatabase::readPresetFile(userFile("Studio 1"));
    EXPECT_EQ(onDisk->name(), QStringLiteral("Studio 1"));
    EXPECT_EQ(onDisk->kind(), QStringLiteral("RawImage"));
    EXPECT_FALSE(onDisk->xmp().hasProperty(kXmpNsSv, "PresetName"));

    // Every parameter is moved away from its saved value, so a match after applying can only come
    // from the preset.
    owner.setValues(0.0f, 0, false, 10, "");
    KsPresetDatabase::instance().reload();  // read from disk again
    // The mask differs from the 0x7 used for saving, which shows that the one passed to this call
    // reaches the owner. All five values still return, as Owner does not filter by it.
    manager->applyNamedPreset("Studio 1", 0x5);
    EXPECT_EQ(owner.appliedMask, 0x5u);
    EXPECT_FLOAT_EQ(owner.exposure->value(), 1.25f);
    EXPECT_EQ(owner.contrast->value(), -30);
    EXPECT_TRUE(owner.autoLevels->value());
    EXPECT_EQ(owner.mode->currentIndex(), 20);
    EXPECT_EQ(owner.note->text(), QString::fromUtf8("Gr\xc3\xbcn <b>&"));
    EXPECT_EQ(manager->userPresetNames(), QStringList{"Studio 1"});

    // The other image kind does not see it.
    KsPresetManager cooked(ksNonRawPresetKind);
    EXPECT_TRUE(cooked.userPresetNames().isEmpty());
    KsRefPtr<KsPreset> found;
    EXPECT_TRUE(ksFindPreset("RawImage", "Studio 1", found));
    EXPECT_FALSE(ksFindPreset("NonRawImage", "Studio 1", found));
}

TEST_F(KsPresetManagerTest, ValuesFromPresetsAreBroughtIntoRange)
{
    struct Case
    {
        const char* property;
        const char* text;
        float exposure;
        int contrast;
        int mode;
    };
    // Each row is one property's text and the three values expected afterwards. Exposure is
    // clamped to -4..4 and rounded to steps of 0.01, so 9.5 gives 4 and 1.234 gives 1.23; contrast
    // is clamped to -100..100, so 250 gives 100. Columns for untouched parameters show the
    // starting values 0.5, 0 and 10.
    const Case cases[] = {
        {"Exposure", "9.5", 4.0f, 0, 10},
        {"Exposure", "-1e300", -4.0f, 0, 10},
        {"Exposure", "1.234", 1.23f, 0, 10},
        {"Contrast", "250", 0.5f, 100, 10},
        {"Contrast", "-2147483648", 0.5f, -100, 10},
        {"Mode", "99", 0.5f, 0, 10},  // no such item
        {"Mode", "-1", 0.5f, 0, 10},  // the separator
        {"Mode", "20", 0.5f, 0, 20},
        {"Contrast", "many", 0.5f, 0, 10},  // unreadable: left as it was
    };
    for (const Case& c : cases) {
        // Resets all parameters for each row, as the preset carries a single property and the
        // others would otherwise keep the previous row's result.
        owner.setValues(0.5f, 0, false, 10, "");
        KsRefPtr<KsPreset> p = KsPreset::create();
        p->xmp().setString(kXmpNsSv, c.property, QString::fromLatin1(c.text));
        manager->applyPreset(p, 0);
        EXPECT_FLOAT_EQ(owner.exposure->value(), c.exposure) << c.property << "=" << c.text;
        EXPECT_EQ(owner.contrast->value(), c.contrast) << c.property << "=" << c.text;
        EXPECT_EQ(owner.mode->currentIndex(), c.mode) << c.property << "=" << c.text;
    }
}

TEST_F(KsPresetManagerTest, SaveAsksRefusesBuiltinNamesAndConfirmsOverwrite)
{
    addBuiltin("Neutral", 0.0f);
    owner.setValues(1.0f, 0, false, 10, "");
    ASSERT_FALSE(manager->savePreset("Mine", 0, false, nullptr).isEmpty());

    owner.setValues(2.0f, 0, false, 10, "");
    // Three rounds in one call: "Neutral" is refused with an error and uses no answer, "Mine" gets
    // No and leads to a new prompt, and " Mine " is trimmed to the existing name and gets Yes.
    // That makes three prompts, one error and two questions.
    boxes.names = QStringList{"Neutral", "Mine", " Mine "};
    boxes.answers = {1, 0};  // No: prompt again; Yes: overwrite
    EXPECT_EQ(manager->savePreset("Suggested", 0, true, nullptr), QStringLiteral("Mine"));
    EXPECT_EQ(boxes.shownNames.first(), QStringLiteral("Suggested"));
    EXPECT_EQ(boxes.prompts, (QStringList{"Enter a name for the preset: ", "Enter a name for the preset: ", "Enter a name for the preset: "}));
    EXPECT_EQ(boxes.errors,
              QStringList{"The name 'Neutral' conflicts with a builtin preset.  Please choose another name."});
    EXPECT_EQ(boxes.titles, QStringList{"Error"});
    EXPECT_EQ(boxes.questions, (QStringList{"A preset named 'Mine' exists.  Overwrite?", "A preset named 'Mine' exists.  Overwrite?"}));
    EXPECT_EQ(boxes.lastButtons, (QStringList{"Yes", "No", "Cancel"}));
    KsRefPtr<KsPreset> p;
    ASSERT_TRUE(manager->findPreset("Mine", p));
    double e = 0;
    // The overwrite must have stored the second exposure, 2, and not kept the 1 from the first
    // save.
    EXPECT_TRUE(p->xmp().getFloat(kXmpNsSv, "Exposure", e));
    EXPECT_DOUBLE_EQ(e, 2.0);

    // Cancel at the overwrite question, or at the prompt, stores nothing.
    const QByteArray before = fileBytes(userFile("Mine"));
    // A new exposure makes any unwanted write visible in the file's bytes.
    owner.setValues(3.0f, 0, false, 10, "");
    boxes.names = QStringList{"Mine"};
    // Answer 2 is Cancel. The first call uses up the only name and stops at the question; the
    // second has no name left and stops at the prompt.
    boxes.answers = {2};
    EXPECT_TRUE(manager->savePreset("", 0, true, nullptr).isEmpty());
    EXPECT_TRUE(manager->savePreset("", 0, true, nullptr).isEmpty());
    EXPECT_EQ(fileBytes(userFile("Mine")), before);
    EXPECT_EQ(manager->userPresetNames(), QStringList{"Mine"});
}

TEST_F(KsPresetManagerTest, BuiltinPresetsCannotBeRemoved)
{
    addBuiltin("Neutral", 0.0f);
    ASSERT_FALSE(manager->savePreset("Mine", 0, false, nullptr).isEmpty());

    manager->removePreset("Neutral", nullptr);
    EXPECT_EQ(boxes.errors, QStringList{"Builtin presets cannot be removed."});
    EXPECT_EQ(boxes.titles, QStringList{"Error"});
    EXPECT_TRUE(boxes.questions.isEmpty());
    EXPECT_TRUE(QFile::exists(builtinDir + "/Neutral.raw_preset"));
    // The database refuses by itself as well, so the protection does not depend on going through
    // the manager's dialogs.
    EXPECT_THROW(KsPresetDatabase::instance().remove("RawImage", "Neutral"), KsEx);
    EXPECT_TRUE(manager->isBuiltinPreset("Neutral"));

    manager->removePreset("Nobody", nullptr);  // nothing asked, nothing shown
    EXPECT_TRUE(boxes.questions.isEmpty());

    // The first removal is answered No and keeps the file, the second Yes and deletes it.
    boxes.answers = {1, 0};
    manager->removePreset("Mine", nullptr);
    EXPECT_TRUE(QFile::exists(userFile("Mine")));
    manager->removePreset("Mine", nullptr);
    EXPECT_EQ(boxes.questions, (QStringList{"Remove preset 'Mine'?", "Remove preset 'Mine'?"}));
    EXPECT_EQ(boxes.lastButtons, (QStringList{"Yes", "No"}));
    EXPECT_FALSE(QFile::exists(userFile("Mine")));
    EXPECT_TRUE(manager->userPresetNames().isEmpty());
    // Still just the error for "Neutral": neither the unknown name nor the two removals of "Mine"
    // added one.
    EXPECT_EQ(boxes.errors.size(), 1);
}

TEST_F(KsPresetManagerTest, ListsNamesOfItsKindAndSkipsUnreadableFiles)
{
    for (const char* name : {"Portrait", "Neutral", "Alpha"})
        addBuiltin(name, 0.0f);
    addBuiltin("Cooked one", 0.0f, ksNonRawPresetKind);
    QFile junk(builtinDir + "/Junk.raw_preset");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end. It counts 2 + 14 characters and the terminating zero.
    junk.write("\x00\x01not xmp at all", 17);
    junk.close();
    // A file of another kind under this kind's extension is not taken.
    QFile::copy(builtinDir + "/Cooked one.cooked_preset", builtinDir + "/Disguised.raw_preset");
    // The last two files were placed without addBuiltin, so the database has to be told to look
    // again.
    KsPresetDatabase::instance().reload();
    for (const char* name : {"b", "a", "C"})
        ASSERT_FALSE(manager->savePreset(name, 0, false, nullptr).isEmpty());

    // "Neutral" leads the built-in list although "Alpha" sorts before it; the rest follow in
    // order. User names sort case-sensitively, so "C" comes before "a".
    EXPECT_EQ(manager->builtinPresetNames(), (QStringList{"Neutral", "Alpha", "Portrait"}));
    EXPECT_EQ(manager->userPresetNames(), (QStringList{"C", "a", "b"}));
    EXPECT_TRUE(manager->isBuiltinPreset("Alpha"));
    EXPECT_FALSE(manager->isBuiltinPreset("a"));
    EXPECT_FALSE(manager->isBuiltinPreset("Cooked one"));
    KsPresetManager cooked(ksNonRawPresetKind);
    EXPECT_EQ(cooked.builtinPresetNames(), QStringList{"Cooked one"});
}

TEST_F(KsPresetManagerTest, NamesNeverLeaveThePresetFolder)
{
    const QStringList names = {"../../escape", "a/b", ".hidden", "100%", QString::fromUtf8("\xc3\xa9t\xc3\xa9 ~ 1"), ".."};
    for (const QString& name : names)
        ASSERT_EQ(manager->savePreset(name, 0, false, nullptr), name);
    // One file per name, so no two names were mapped to the same file. The Hidden flag makes files
    // with a leading dot count too.
    EXPECT_EQ(QDir(userDir).entryList(QDir::Files | QDir::Hidden).size(), names.size());
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    // After a reload the names have to come back from the files, so the listing shows that each
    // survived storage unchanged.
    KsPresetDatabase::instance().reload();
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(manager->userPresetNames(), sorted);
}

TEST_F(KsPresetManagerTest, RenameWritesTheNewFileBeforeRemovingTheOld)
{
    addBuiltin("Neutral", 0.0f);
    owner.setValues(1.5f, 0, false, 10, "");
    ASSERT_FALSE(manager->savePreset("Old", 0, false, nullptr).isEmpty());
    ASSERT_FALSE(manager->savePreset("Other", 0, false, nullptr).isEmpty());

    // The new file cannot be put in place (a folder holds its name): the
    // old preset stays as it was.
    ASSERT_TRUE(QDir().mkpath(userFile("New")));
    boxes.names = QStringList{"New"};
    EXPECT_TRUE(manager->renamePreset("Old", nullptr).isEmpty());
    ASSERT_EQ(boxes.errors.size(), 1);
    EXPECT_TRUE(boxes.errors.first().startsWith("Error updating preset: ")) << boxes.errors.first().toStdString();
    EXPECT_TRUE(QFile::exists(userFile("Old")));
    EXPECT_TRUE(QFileInfo(userFile("New")).isDir());
    EXPECT_EQ(manager->userPresetNames(), (QStringList{"Old", "Other"}));

    // Onto a built-in name: refused, asked again; onto Other: overwrite.
    boxes.names = QStringList{"Neutral", "Other"};
    // One answer is enough, since the refusal of "Neutral" asks no overwrite question.
    boxes.answers = {0};
    EXPECT_EQ(manager->renamePreset("Old", nullptr), QStringLiteral("Other"));
    // After a refusal the next prompt starts from the refused name, not from the preset's old one.
    EXPECT_EQ(boxes.shownNames.last(), QStringLiteral("Neutral"));
    EXPECT_EQ(boxes.prompts.last(), QStringLiteral("Enter a new name for the preset: "));
    EXPECT_EQ(boxes.questions, QStringList{"A preset named 'Other' exists.  Overwrite?"});
    EXPECT_FALSE(QFile::exists(userFile("Old")));
    EXPECT_EQ(manager->userPresetNames(), QStringList{"Other"});
    KsPresetDatabase::instance().reload();
    owner.setValues(0.0f, 0, false, 10, "");
    manager->applyNamedPreset("Other", 0);
    EXPECT_FLOAT_EQ(owner.exposure->value(), 1.5f);

    // The same name, or a built-in preset: nothing changes.
    boxes.names = QStringList{"Other"};
    EXPECT_TRUE(manager->renamePreset("Other", nullptr).isEmpty());
    EXPECT_TRUE(manager->renamePreset("Neutral", nullptr).isEmpty());
    EXPECT_TRUE(manager->isBuiltinPreset("Neutral"));
}

TEST_F(KsPresetManagerTest, FailedSaveLeavesTheStoredPreset)
{
    owner.setValues(1.0f, 0, false, 10, "");
    ASSERT_FALSE(manager->savePreset("Keep", 0, false, nullptr).isEmpty());
    const QByteArray before = fileBytes(userFile("Keep"));

    owner.setValues(2.0f, 0, false, 10, "");
    // Two failures at different stages: first while the settings are serialized, then when the
    // finished file should replace the stored one.
    owner.failWith = 1;
    EXPECT_TRUE(manager->savePreset("Keep", 0, false, nullptr).isEmpty());
    owner.failWith = 0;
    ksSetSafeReplaceRename(&failingRename);
    EXPECT_TRUE(manager->savePreset("Keep", 0, false, nullptr).isEmpty());
    ksSetSafeReplaceRename(nullptr);

    ASSERT_EQ(boxes.errors.size(), 2);
    EXPECT_EQ(boxes.errors[0], QStringLiteral("Error saving preset: cannot serialize"));
    EXPECT_TRUE(boxes.errors[1].startsWith("Error saving preset: "));
    EXPECT_EQ(fileBytes(userFile("Keep")), before);
    // Hidden files are listed too, so a temporary file left over from the failed replacement would
    // show up here.
    EXPECT_EQ(QDir(userDir).entryList(QDir::Files | QDir::Hidden), QStringList{"Keep.raw_preset"});
    owner.setValues(0.0f, 0, false, 10, "");
    // There is no reload before this, so the running database must also still hand out the old
    // settings, with exposure 1 and not 2.
    manager->applyNamedPreset("Keep", 0);
    EXPECT_FLOAT_EQ(owner.exposure->value(), 1.0f);
}

TEST_F(KsPresetManagerTest, ApplyFailuresGoToTheLogOnly)
{
    ASSERT_FALSE(manager->savePreset("Boom", 0, false, nullptr).isEmpty());
    // The log is shared, so older messages are dropped before the checks on what it contains and
    // lacks.
    KsMessageLog::clear();
    owner.failWith = 2;
    EXPECT_NO_THROW(manager->applyNamedPreset("Boom", 0));
    owner.failWith = 3;
    EXPECT_NO_THROW(manager->applyPresetByName("Boom", 0));
    // An unknown name is passed over silently; the log is later checked not to mention it.
    EXPECT_NO_THROW(manager->applyNamedPreset("Missing", 0));
    KsRefPtr<KsPreset> p;
    ASSERT_TRUE(manager->findPreset("Boom", p));
    // failWith is still 3, so applyPreset meets an exception that has no message to log.
    EXPECT_NO_THROW(manager->applyPreset(p, 0));
    owner.failWith = 1;
    // The new preset was given no name, which is why the expected log line has empty quotes.
    EXPECT_NO_THROW(manager->serializePreset(0, KsPreset::create()));
    const QString log = KsMessageLog::instance()->text();
    EXPECT_TRUE(log.contains("Error applying global preset 'Boom': broken")) << log.toStdString();
    EXPECT_TRUE(log.contains("Unspecified error applying global preset 'Boom'")) << log.toStdString();
    EXPECT_FALSE(log.contains("Missing"));
    // What applyPreset and serializePreset lose is logged with the
    // preset, its kind and the error's text.
    const QString kind = manager->presetType().kind();
    EXPECT_TRUE(log.contains(QStringLiteral("Applying preset 'Boom' of kind '%1' failed: an exception without a message")
                                 .arg(kind)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Storing settings in preset '' of kind '%1' failed: cannot serialize").arg(kind)))
        << log.toStdString();
    EXPECT_TRUE(boxes.errors.isEmpty());
}

TEST_F(KsPresetManagerTest, ExportThenImportGivesTheSamePreset)
{
    owner.setValues(-2.5f, 40, true, 20, "note");
    ASSERT_FALSE(manager->savePreset("Mine", 0, false, nullptr).isEmpty());

    manager->exportPreset("Nobody", nullptr);
    EXPECT_EQ(boxes.errors, QStringList{"No such preset 'Nobody'"});

    // The "out" folder does not exist yet, so the export has to create it.
    const QString exported = tmp.path() + "/out/exported.raw_preset";
    boxes.files = QStringList{exported};
    manager->exportPreset("Mine", nullptr);
    EXPECT_EQ(boxes.captions.last(),
              QStringLiteral("Specify destination file|preset_export|Preset files (*.raw_preset)|Mine.raw_preset"));
    ASSERT_TRUE(QFile::exists(exported));

    boxes.answers = {0};
    // With the stored preset gone and the owner reset, the values checked after the import can
    // only come from the exported file.
    manager->removePreset("Mine", nullptr);
    owner.setValues(0.0f, 0, false, 10, "");
    boxes.files = QStringList{exported};
    boxes.names = QStringList{"Imported"};
    EXPECT_EQ(manager->importPreset(nullptr), QStringLiteral("Imported"));
    EXPECT_EQ(boxes.captions.last(), QStringLiteral("Specify preset file to import|preset_import|Preset files (*.raw_preset)"));
    EXPECT_EQ(boxes.prompts.last(), QStringLiteral("Confirm name for the preset:  "));
    // The suggested name is the one stored inside the file; the file itself is called "exported".
    EXPECT_EQ(boxes.shownNames.last(), QStringLiteral("Mine"));
    manager->applyNamedPreset("Imported", 0);
    EXPECT_FLOAT_EQ(owner.exposure->value(), -2.5f);
    EXPECT_EQ(owner.contrast->value(), 40);
    EXPECT_EQ(owner.note->text(), QStringLiteral("note"));
    EXPECT_TRUE(QFile::exists(userFile("Imported")));
}

TEST_F(KsPresetManagerTest, ImportRefusesOtherKindsAndDamagedFiles)
{
    Owner cookedOwner;
    std::unique_ptr<KsPresetManager> cooked(managerFor(cookedOwner, ksNonRawPresetKind));
    // Saved into the same user folder under the other kind's extension, to get a valid file of the
    // wrong kind.
    ASSERT_FALSE(cooked->savePreset("Jpeg look", 0, false, nullptr).isEmpty());
    const QString cookedFile = userDir + "/Jpeg look.cooked_preset";

    const QString damaged = tmp.path() + "/damaged.raw_preset";
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text breaks off inside a tag, so it cannot be parsed as XML.
    f.write("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF");
    f.close();

    boxes.files = QStringList{cookedFile, damaged, tmp.path() + "/missing.raw_preset"};
    // This name is there to be taken if an import got as far as the prompt. The empty prompt list
    // below shows that each file is rejected before that.
    boxes.names = QStringList{"Never asked"};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(manager->importPreset(nullptr).isEmpty());
    ASSERT_EQ(boxes.errors.size(), 3);
    EXPECT_EQ(boxes.errors[0], QStringLiteral("The preset file has the wrong type (NonRawImage)"));
    EXPECT_TRUE(boxes.errors[1].contains(damaged)) << boxes.errors[1].toStdString();
    EXPECT_TRUE(boxes.errors[2].contains("missing.raw_preset"));
    EXPECT_TRUE(boxes.prompts.isEmpty());
    EXPECT_TRUE(manager->userPresetNames().isEmpty());
}
