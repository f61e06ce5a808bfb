/*
 * Exercises shadow files: XMP packets in a _Sorvane folder beside the image, which hold its
 * settings apart from the sidecar. Loading an image creates its shadow file from existing settings
 * or takes settings from it, and the sync and ensure functions can be called on their own. Several
 * tests set modification times, given as offsets in seconds, to put image, sidecar and shadow file
 * in a definite order of age before a call. Shadow use is a global switch that the fixture turns
 * on for each test and off afterwards.
 */
#include "MetadataLoadFixtures.h"

#include "core/KsEx.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "XmpFixtures.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The current form appends to the complete file name. The legacy form turns its dots into
// underscores first, so IMG.1.CR2 and IMG_1.CR2 would both become IMG_1_CR2 and share one file.
TEST(ShadowXmpPath, NamesAreUnambiguous)
{
    EXPECT_EQ(shadowXmpPath("D:/a/b.c.jpg"), "D:/a/_Sorvane/b.c.jpg.shadow_xmp");
    EXPECT_EQ(shadowXmpPath("/p/IMG_0001.CR2"), "/p/_Sorvane/IMG_0001.CR2.shadow_xmp");
    EXPECT_NE(shadowXmpPath("/p/IMG.1.CR2"), shadowXmpPath("/p/IMG_1.CR2"));
    EXPECT_NE(shadowXmpPath("/p/IMG.CR2"), shadowXmpPath("/p/IMG.JPG"));
    EXPECT_EQ(legacyShadowXmpPath("D:/a/b.c.jpg"), "D:/a/_Sorvane/b_c_jpg.shadow_xmp");
    EXPECT_EQ(shadowXmpPathForRename("/p/IMG_1.CR2", "Rome"), "/p/_Sorvane/Rome.CR2.shadow_xmp");
}

class ShadowXmp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerFakeParser();
        ksSetShadowXmp(true);
        ASSERT_TRUE(dir.isValid());
    }
    // The switch outlives the fixture, so leaving it on would affect tests that run later in the
    // same process.
    void TearDown() override { ksSetShadowXmp(false); }
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    void writeRaw(const QString& name, int seconds = 0)
    {
        writeFakeFile(path(name), "KSFAKE raw\nCity=Rome\n", fixtureTime(seconds));
    }
    // City is written in either case, so without settings the file is still a real packet that
    // merely has no Exposure. The tests use this for sidecars and shadow files alike, as both are
    // read as plain XMP files.
    static void writeSettings(const QString& file, const QString& exposure, int seconds, bool withSettings = true)
    {
        KsXMP x;
        x.setString(kXmpNsPhotoshop, "City", "Oslo");
        if (withSettings)
            x.setString(kXmpNsSv, "Exposure", exposure);
        writeXmpFile(file, x, fixtureTime(seconds));
    }
    static QString exposureIn(const KsXMP& x)
    {
        QString value;
        x.getString(kXmpNsSv, "Exposure", value);
        return value;
    }
    static QString exposureInFile(const QString& file)
    {
        KsXMP x;
        x.readFile(file);
        return exposureIn(x);
    }

    QTemporaryDir dir;
};

TEST_F(ShadowXmp, CreatedFromSettingsOnlyForImagesThatHaveThem)
{
    writeRaw("A.nef");
    writeSettings(path("A.xmp"), "+1", 60);
    writeRaw("B.nef");
    writeSettings(path("B.xmp"), "", 60, false);
    KsMetadata m;
    m.load(path("A.nef"), 0);
    ASSERT_TRUE(QFileInfo::exists(shadowXmpPath(path("A.nef"))));
    KsXMP shadow;
    shadow.readFile(shadowXmpPath(path("A.nef")));
    EXPECT_EQ(exposureIn(shadow), "+1");
    EXPECT_TRUE(shadow.hasProperty(kXmpNsPhotoshop, "City")); // the whole packet
    m.load(path("B.nef"), 0);
    EXPECT_FALSE(QFileInfo::exists(shadowXmpPath(path("B.nef"))));

    // Setting off: an existing shadow file is not read.
    writeSettings(shadowXmpPath(path("A.nef")), "+3", 120);
    // The shadow file now says +3 at 120 seconds and the sidecar +1 at 60. With the switch off the
    // sidecar's value is seen; on again, the shadow file's replaces it.
    ksSetShadowXmp(false);
    m.load(path("A.nef"), 0);
    EXPECT_EQ(exposureIn(m.xmp()), "+1");
    ksSetShadowXmp(true);
    m.load(path("A.nef"), 0);
    EXPECT_EQ(exposureIn(m.xmp()), "+3");
}

TEST_F(ShadowXmp, SidecarsAndPreviewsNeverGetOne)
{
    writeFakeFile(path("A.thm"), "KSFAKE jpeg\n", fixtureTime());
    writeFakeFile(path("A.PREVIEW"), "KSFAKE jpeg\n", fixtureTime());
    for (const QString& name : {QString("A.thm"), QString("A.PREVIEW")}) {
        KsMetadata m;
        // Settings are put in memory first, so a lack of settings cannot be what keeps the shadow
        // file from being created.
        m.xmp().setString(kXmpNsSv, "Exposure", "+1");
        m.readShadowXmp(shadowXmpPath(path(name)), path(name));
        EXPECT_FALSE(QFileInfo::exists(shadowXmpPath(path(name)))) << name.toStdString();
    }
}

TEST_F(ShadowXmp, ImagesWhoseOldNamesCollideKeepTheirOwnSettings)
{
    writeRaw("IMG.1.nef");
    writeSettings(path("IMG.1.xmp"), "+1", 60);
    writeRaw("IMG_1.nef");
    writeSettings(path("IMG_1.xmp"), "-1", 60);
    KsMetadata first;
    first.load(path("IMG.1.nef"), 0);
    KsMetadata second;
    second.load(path("IMG_1.nef"), 0);
    EXPECT_EQ(exposureInFile(shadowXmpPath(path("IMG.1.nef"))), "+1");
    EXPECT_EQ(exposureInFile(shadowXmpPath(path("IMG_1.nef"))), "-1");
    // Loaded again once both shadow files exist, to show that the second image did not overwrite
    // the first one's settings.
    first.load(path("IMG.1.nef"), 0);
    EXPECT_EQ(exposureIn(first.xmp()), "+1");
}

TEST_F(ShadowXmp, LegacyNameIsReadOnlyWhenNoOtherImageCanClaimIt)
{
    writeRaw("IMG_7.nef");
    QDir().mkpath(path("_Sorvane"));
    writeSettings(legacyShadowXmpPath(path("IMG_7.nef")), "+2", 60);
    KsMetadata m;
    m.load(path("IMG_7.nef"), 0);
    EXPECT_EQ(exposureIn(m.xmp()), "+2");

    // With IMG.7.nef beside it the old name could be either image's.
    writeRaw("IMG.7.nef");
    // Both images map to the legacy name IMG_7_nef. IMG.7.nef has neither a sidecar nor a shadow
    // file of its own, so an Exposure here could come only from that ambiguous file.
    KsMetadata other;
    other.load(path("IMG.7.nef"), 0);
    EXPECT_TRUE(exposureIn(other.xmp()).isEmpty());
}

TEST_F(ShadowXmp, FailureToCreateTheShadowFileIsNotFatal)
{
    writeRaw("A.nef");
    writeSettings(path("A.xmp"), "+1", 60);
    // A plain file where the shadow folder should be: the folder cannot be
    // made, as on a read-only card.
    writeFakeFile(path("_Sorvane"), "in the way", fixtureTime());
    KsMetadata m;
    EXPECT_NO_THROW(m.load(path("A.nef"), 0));
    // The format key shows that the load still filled in the record despite the failed creation.
    EXPECT_EQ(m.output.formatKey, "NEF");
    EXPECT_EQ(exposureIn(m.xmp()), "+1");
    EXPECT_FALSE(QFileInfo::exists(shadowXmpPath(path("A.nef"))));
}

TEST_F(ShadowXmp, RewrittenSidecarGetsTheSettingsBack)
{
    writeRaw("A.nef");
    writeSettings(path("A.xmp"), "+1", 60);
    KsMetadata m;
    m.load(path("A.nef"), 0); // creates the shadow file
    const QString shadow = shadowXmpPath(path("A.nef"));
    // Places the shadow file between the original sidecar at 60 and the rewritten one at 180,
    // whatever time its creation left on it.
    setModified(shadow, fixtureTime(120));
    // Another program rewrites the sidecar without the settings.
    writeSettings(path("A.xmp"), "", 180, false);
    m.load(path("A.nef"), KsMetadata::SettingsOnly);
    EXPECT_EQ(exposureIn(m.xmp()), "+1");
    EXPECT_EQ(exposureInFile(path("A.xmp")), "+1");
    // Phrased as "not older" because equal times are acceptable; the repaired sidecar just must
    // not end up newer than the shadow file.
    EXPECT_FALSE(QFileInfo(shadow).lastModified() < QFileInfo(path("A.xmp")).lastModified());
    // Right after, nothing changes.
    const QByteArray sidecar = readBytes(path("A.xmp"));
    const QDateTime stamp = QFileInfo(path("A.xmp")).lastModified();
    m.load(path("A.nef"), KsMetadata::SettingsOnly);
    // Content and time are both compared, as rewriting the same bytes would alter only the time.
    EXPECT_EQ(readBytes(path("A.xmp")), sidecar);
    EXPECT_EQ(QFileInfo(path("A.xmp")).lastModified(), stamp);
}

TEST_F(ShadowXmp, NoSidecarMeansNothingIsWritten)
{
    writeRaw("A.nef");
    QDir().mkpath(path("_Sorvane"));
    writeSettings(shadowXmpPath(path("A.nef")), "+1", 60);
    // Lists the image's own folder but not _Sorvane, so a newly made A.xmp would show up.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    syncShadowXmpWithSidecar(path("A.nef"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
    EXPECT_EQ(exposureInFile(shadowXmpPath(path("A.nef"))), "+1");
}

TEST_F(ShadowXmp, EnsureLoadsOnlyImagesThatShouldHaveOneAndHaveNone)
{
    writeRaw("A.nef");
    writeSettings(path("A.xmp"), "+1", 60);
    writeRaw("B.nef");
    writeSettings(path("B.xmp"), "", 60, false);

    ksSetShadowXmp(false);
    ensureShadowXmp(path("A.nef"));
    EXPECT_FALSE(QFileInfo::exists(shadowXmpPath(path("A.nef"))));
    ksSetShadowXmp(true);
    ensureShadowXmp(path("A.nef"));
    EXPECT_EQ(exposureInFile(shadowXmpPath(path("A.nef"))), "+1");
    ensureShadowXmp(path("B.nef")); // no settings, no shadow file
    EXPECT_FALSE(QFileInfo::exists(shadowXmpPath(path("B.nef"))));

    // Files that are never loaded for it: sidecars, previews, and images
    // whose shadow file exists under its own or its old name. None of
    // these exists, so a load would throw.
    writeSettings(shadowXmpPath(path("C.nef")), "+2", 60);
    writeSettings(legacyShadowXmpPath(path("D.1.nef")), "+3", 60);
    for (const char* name : {"A.thm", "A.xmp", "A.PREVIEW", "C.nef", "D.1.nef"})
        EXPECT_NO_THROW(ensureShadowXmp(path(name))) << name;
    EXPECT_FALSE(QFileInfo::exists(shadowXmpPath(path("D.1.nef"))));

    // A missing image that should get one: the load's error names it.
    try {
        ensureShadowXmp(path("gone.nef"));
        // FAIL() returns from the test rather than throwing, so the handler below does not swallow
        // it.
        FAIL() << "no exception";
    } catch (const KsEx& ex) {
        EXPECT_TRUE(ex.message().contains("gone.nef")) << ex.message().toStdString();
    }
}

TEST_F(ShadowXmp, ImageFilesAreWrittenOnlyOnAUserSaveAndRawFilesNever)
{
    writeRaw("A.nef", 600); // newer than its shadow file
    QDir().mkpath(path("_Sorvane"));
    writeSettings(shadowXmpPath(path("A.nef")), "+1", 60);
    const QByteArray raw = readBytes(path("A.nef"));
    KsMetadata m;
    m.load(path("A.nef"), 0);
    EXPECT_EQ(exposureIn(m.xmp()), "+1");
    // Passing true stands for a user save. Even so the raw file keeps its bytes, and the settings
    // stay in the shadow file.
    syncShadowXmpWithFile(path("A.nef"), true);
    EXPECT_EQ(readBytes(path("A.nef")), raw);
    EXPECT_EQ(exposureInFile(shadowXmpPath(path("A.nef"))), "+1");
}

} // namespace

namespace {

TEST_F(ShadowXmp, JpegTakesTheSettingsOnlyFromAUserSave)
{
    const QString jpg = path("R.jpg");
    writeJpegFixture(jpg);
    setModified(jpg, fixtureTime(600));
    QDir().mkpath(path("_Sorvane"));
    writeSettings(shadowXmpPath(jpg), "+1", 60);
    const QByteArray before = readBytes(jpg);
    // Without the second argument this is no user save: the JPEG stays as it is, yet the shadow
    // file's time is brought from 60 up to at least the JPEG's 600.
    syncShadowXmpWithFile(jpg);
    EXPECT_EQ(readBytes(jpg), before);
    EXPECT_FALSE(QFileInfo(shadowXmpPath(jpg)).lastModified() < QFileInfo(jpg).lastModified());

    // The call before may have left the shadow file with the current time, so the JPEG is put a
    // minute ahead to be the newer one again.
    setModified(jpg, QDateTime::currentDateTimeUtc().addSecs(60));
    syncShadowXmpWithFile(jpg, true);
    KsXMP embedded;
    readXmpFromFile(embedded, jpg);
    EXPECT_EQ(exposureIn(embedded), "+1");
}

} // namespace

namespace {

// Explicit writes go into JPEG and DNG files, which the toolkit's
// handlers update; never into other raw files, sidecars or previews.
TEST_F(ShadowXmp, DngIsTheOnlyRawFileWhoseXmpMayBeRewritten)
{
    const struct
    {
        const char* name;
        bool writable;
    } cases[] = {{"a.jpg", true}, {"a.dng", true}, {"a.DNG", true},
                 {"a.nef", false}, {"a.CR2", false}, {"a.xmp", false}};
    for (const auto& c : cases) {
        const QString file = path(QLatin1String(c.name));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the data ends in a zero byte, which a plain C string write
        // would leave out. Each file gets the same TIFF-style header, so the expected answers
        // differ by name alone.
        f.write("II*\0", 4);
        f.close();
        EXPECT_EQ(mayWriteXmpIntoFile(file), c.writable) << c.name;
    }
}

} // namespace
