/*
 * Writes small fake image files and XMP sidecars into a temporary directory, runs KsMetadata::load
 * on them and checks the resulting record. The texts begin with "KSFAKE" and a kind, followed by
 * Key=value lines that the parser registered in SetUp turns into schema items. The first group of
 * tests loads single files; the SidecarMerge group puts .xmp and .thm files beside the image and
 * shifts their dates against it, because the dates decide which side wins. The DNG setting and the
 * lens hook are process-wide, so the fixture puts both back around its tests.
 */
#include "MetadataLoadFixtures.h"
#include "SampleFolder.h"

#include "core/KsEx.h"
#include "formats/metadata/KsLensHook.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test gets its own directory, so files of one test can't act as sidecars in another. The
// parser must be registered before the first load, which SetUp sees to.
class MetadataLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerFakeParser();
        ksSetDngSidecars(false);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // Both values outlive the test object. A lens hook or DNG setting left behind would change
        // what later tests in the same process load.
        ksSetDngSidecars(false);
        ksSetLensIdentifyHook(nullptr);
    }

    // Builds the name without creating anything, so it also serves for files that are meant to be
    // missing.
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    // Walks the items of nine schemas and expects priority 0, the level at which a later store can
    // still replace a loaded value. The ASSERT leaves just this helper, so the calling test
    // carries on after a failure.
    void allPrioritiesZero(KsMetadata& m)
    {
        for (const KsMetaBase* schema : QList<const KsMetaBase*>{&m.aux, &m.dc, &m.exif, &m.gps, &m.iptcCore,
                                                                 &m.photoshop, &m.tiff, &m.xmpBasic, &m.xmpRights})
            for (int i = 0; i < schema->itemCount(); ++i)
                ASSERT_EQ(schema->item(i)->priority(), 0) << schema->name().toStdString() << " item " << i;
    }

    QTemporaryDir dir;
};

TEST_F(MetadataLoad, TextFileNamedNefIsAnUnknownFormatNotAnException)
{
    const QString nef = path("notes.nef");
    writeFakeFile(nef, "just some text, no image here\n", fixtureTime());
    KsMetadata m;
    // Seeded so that the exact comparison of errors() below also proves that load drops messages
    // from before it.
    m.addError("from before");
    EXPECT_NO_THROW(m.load(nef, 0));
    EXPECT_EQ(m.errors(), QStringList{"Unknown file format"});
    // The path is recorded even for an unknown format, while format key, file name and file date
    // stay empty.
    EXPECT_EQ(m.output.path, nef);
    EXPECT_TRUE(m.output.formatKey.isEmpty());
    EXPECT_TRUE(m.output.fileName.isEmpty());
    EXPECT_FALSE(m.fileDate().isValid());
}

// A missing file is an exception, unlike unreadable content, which ends up in errors(). The
// message has to carry the file name.
TEST_F(MetadataLoad, MissingFileThrowsNamingIt)
{
    KsMetadata m;
    try {
        m.load(path("gone.nef"), 0);
        // FAIL returns from the test when load comes back normally; the handler below is for KsEx
        // from load alone.
        FAIL() << "no exception";
    } catch (const KsEx& ex) {
        EXPECT_TRUE(ex.message().contains("gone.nef")) << ex.message().toStdString();
    }
}

TEST_F(MetadataLoad, FullLoadFillsIdentityAndLeavesPrioritiesAtZero)
{
    const QString nef = path("DSC_0001.nef");
    // The Error= line makes the fake parser report a problem. The load must still fill the other
    // items and keep the message in errors().
    writeFakeFile(nef, "KSFAKE raw\nModel=D7000\nImageWidth=4928\nImageLength=3264\nCity=Rome\nError=bad tag\n",
                  fixtureTime());
    KsMetadata m;
    m.load(nef, 0);
    EXPECT_EQ(m.output.formatKey, "NEF");
    EXPECT_EQ(m.output.fileName, "DSC_0001.nef");
    EXPECT_EQ(m.fileDate(), fixtureTime());
    EXPECT_EQ(m.tiff.Model.value, "D7000");
    // Items are stamped with the date of the file they came from, not with the time of the load.
    EXPECT_EQ(m.tiff.Model.stamp(), fixtureTime());
    EXPECT_EQ(m.errors(), QStringList{"bad tag"});
    allPrioritiesZero(m);
    // A later store at the lowest priority takes effect.
    m.photoshop.City.set("Paris", 0);
    EXPECT_EQ(m.photoshop.City.value, "Paris");
}

// A negative number means "expect unset". Zero can't serve for that, because 0 is a real expected
// exposure in the ShutterSpeedValue=120 row.
struct DerivedCase
{
    const char* fields;
    float fNumber;     // < 0: unset
    float exposure;    // < 0: unset
};

TEST_F(MetadataLoad, DerivedApertureAndExposureOnlyWhereTheFileHasNone)
{
    // The APEX values convert as f-number = 2^(Av/2) and time = 2^-Tv. ApertureValue 5 gives
    // 2^2.5, about 5.66; ShutterSpeedValue 7 gives 1/128 = 0.0078125 and -3 gives 8 seconds. An
    // FNumber or ExposureTime in the file wins over the derived value. For 120 the expected result
    // is exactly 0, although 2^-120 would still fit a float.
    const DerivedCase cases[] = {
        {"ApertureValue=5\n", std::pow(2.0f, 2.5f), -1},
        {"ApertureValue=5\nFNumber=8\n", 8, -1},
        {"ShutterSpeedValue=7\n", -1, 0.0078125f},
        {"ShutterSpeedValue=7\nExposureTime=0.5\n", -1, 0.5f},
        {"ShutterSpeedValue=120\n", -1, 0},
        {"ShutterSpeedValue=-3\n", -1, 8},
    };
    for (const DerivedCase& c : cases) {
        SCOPED_TRACE(c.fields);
        const QString nef = path("derived.nef");
        writeFakeFile(nef, QString("KSFAKE raw\n") + c.fields, fixtureTime());
        // A new record for each row, so an aperture or exposure of the previous row can't pass for
        // a derived one.
        KsMetadata m;
        m.load(nef, 0);
        EXPECT_EQ(m.exif.FNumber.isSet(), c.fNumber >= 0);
        if (c.fNumber >= 0) {
            EXPECT_NEAR(m.exif.FNumber.value, c.fNumber, 1e-4);
        }
        EXPECT_EQ(m.exif.ExposureTime.isSet(), c.exposure >= 0);
        if (c.exposure >= 0) {
            EXPECT_FLOAT_EQ(m.exif.ExposureTime.value, c.exposure);
        }
        allPrioritiesZero(m);
    }
}

TEST_F(MetadataLoad, DaylightBalanceDatesAndSizeFromDirectories)
{
    const QString nef = path("wb.nef");
    // With LightSource=1 the white balance levels also become WBDaylight. There is no ImageWidth
    // line, so the size has to come from the directories: of 160, 6000 and 1616 the widest is
    // taken, not the first or the last.
    writeFakeFile(nef, "KSFAKE raw\nLightSource=1\nWBLevels=2,1,1.5\nIfdWidths=160,6000,1616\n", fixtureTime());
    KsMetadata m;
    m.load(nef, 0);
    ASSERT_TRUE(m.aux.WBDaylight.isSet());
    EXPECT_EQ(m.aux.WBDaylight.value, (QList<float>{2, 1, 1.5}));
    EXPECT_EQ(m.tiff.ImageWidth.valueOr(0), 6000);
    EXPECT_EQ(m.tiff.ImageLength.valueOr(0), 3000);

    // The same record is loaded again. WBDaylight must be gone, since LightSource=21 doesn't set
    // it and the first load's value may not linger, and the width must drop from 6000 to 100.
    writeFakeFile(nef, "KSFAKE raw\nLightSource=21\nWBLevels=2,1,1.5\nImageWidth=100\n", fixtureTime());
    m.load(nef, 0);
    EXPECT_FALSE(m.aux.WBDaylight.isSet());
    EXPECT_EQ(m.tiff.ImageWidth.valueOr(0), 100);
}

TEST_F(MetadataLoad, LensHookFillsCandidates)
{
    // The hook reads Model from the record it is given, so load has to call it after the file's
    // items are stored. The returned list becomes LensCandidates and the flag becomes
    // LensUserResolved.
    ksSetLensIdentifyHook([](const KsMetadata& m, bool& resolved) {
        resolved = true;
        return m.tiff.Model.valueOr(QString()) == "D7000" ? QStringList{"Lens A", "Lens B"} : QStringList();
    });
    const QString nef = path("lens.nef");
    writeFakeFile(nef, "KSFAKE raw\nModel=D7000\n", fixtureTime());
    KsMetadata m;
    m.load(nef, 0);
    EXPECT_EQ(m.aux.LensCandidates.valueOr({}), (QList<QString>{"Lens A", "Lens B"}));
    EXPECT_TRUE(m.aux.LensUserResolved.valueOr(false));
    allPrioritiesZero(m);
}

// Sidecars: a raw file whose own packet and schemas carry a headline and a
// city, and an .xmp sidecar that names only a new city.
class SidecarMerge : public MetadataLoad
{
protected:
    // The headline goes in twice, as a schema line and inside the packet after "XMP:", so a merge
    // has to deal with both places. The text in extra must come before that marker to be read as a
    // Key=value line.
    void writeRaw(const QString& name, const QString& kind, const QString& extra = QString())
    {
        KsXMP embedded;
        embedded.setString(kXmpNsPhotoshop, "Headline", "raw headline");
        writeFakeFile(path(name), "KSFAKE " + kind + "\nHeadline=raw headline\nCity=Rome\nOrientation=1\n"
                          + "ImageWidth=6000\n" + extra + "\nXMP:" + QString::fromUtf8(embedded.serialize(false)),
                      fixtureTime());
    }
    // The offset counts from the date writeRaw gives the image: positive is newer, negative older.
    // Rating is found in the sidecar alone, which shows whether it was read at all.
    void writeSidecar(const QString& name, int secondsAfterRaw)
    {
        KsXMP sidecar;
        sidecar.setString(kXmpNsPhotoshop, "City", "Oslo");
        sidecar.setInt(kXmpNsXmp, "Rating", 4);
        writeXmpFile(path(name), sidecar, fixtureTime(secondsAfterRaw));
    }
};

TEST_F(SidecarMerge, XmpSidecarByDate)
{
    struct Case
    {
        // Offset 0 is the boundary: with equal dates the sidecar wins, and it has to be older to
        // lose.
        int seconds;
        bool sidecarWins;
    } const cases[] = {{60, true}, {0, true}, {-60, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        writeRaw("IMG.nef", "raw");
        writeSidecar("IMG.xmp", c.seconds);
        KsMetadata m;
        m.load(path("IMG.nef"), 0);
        EXPECT_EQ(m.output.formatKey, "NEF");
        EXPECT_EQ(m.xmpBasic.Rating.valueOr(0), 4); // the file never had one
        EXPECT_EQ(m.photoshop.City.value, c.sidecarWins ? "Oslo" : "Rome");
        // A winning sidecar without a headline counts as a removal, so the raw file's headline is
        // cleared instead of kept. A losing sidecar merely fills gaps, here the rating.
        EXPECT_EQ(m.photoshop.Headline.isSet(), !c.sidecarWins);
        if (c.sidecarWins) {
            EXPECT_EQ(m.photoshop.Headline.state(), KsItemBase::Cleared);
        }
        // The packet: the sidecar's alone, or the file's with what it lacked.
        EXPECT_EQ(m.xmp().hasProperty(kXmpNsPhotoshop, "Headline"), !c.sidecarWins);
        EXPECT_TRUE(m.xmp().hasProperty(kXmpNsXmp, "Rating"));
        allPrioritiesZero(m);
    }
}

TEST_F(SidecarMerge, ThmAndXmpWithOneDateAreBothMerged)
{
    writeRaw("IMG.nef", "raw");
    // Both sidecars are 60 seconds newer than the raw file and equally old, so neither may push
    // the other out.
    writeFakeFile(path("IMG.thm"), "KSFAKE jpeg\nOrientation=6\nImageWidth=160\nExif=thm exif\nMakernote=MN\n",
                  fixtureTime(60));
    writeSidecar("IMG.xmp", 60);
    KsMetadata m;
    m.load(path("IMG.nef"), 0);
    // The .thm's orientation, segment and maker note reach the record ...
    EXPECT_EQ(int(m.tiff.Orientation.value), 6);
    // The .thm describes a 160 pixel thumbnail; its width must not replace the 6000 of the raw
    // file.
    EXPECT_EQ(m.tiff.ImageWidth.value, 6000);
    EXPECT_EQ(m.exifSegment().data, QByteArray("thm exif"));
    EXPECT_TRUE(m.exifSegment().fromSidecar);
    EXPECT_TRUE(m.makernote().isMerged);
    // ... and the .xmp, merged after it, still wins its items.
    EXPECT_EQ(m.photoshop.City.value, "Oslo");
}

TEST_F(SidecarMerge, OlderThmOnlyFillsGapsAndOwnSegmentStays)
{
    writeRaw("IMG.nef", "raw", "Exif=raw exif");
    // Orientation and City exist in the raw file too, so the older .thm loses both. Model is
    // missing there and would show up if any gap were filled.
    writeFakeFile(path("IMG.thm"), "KSFAKE jpeg\nOrientation=6\nCity=Bergen\nModel=thm model\n", fixtureTime(-60));
    KsMetadata m;
    m.load(path("IMG.nef"), 0);
    EXPECT_EQ(int(m.tiff.Orientation.value), 1);
    EXPECT_EQ(m.photoshop.City.value, "Rome");
    EXPECT_FALSE(m.tiff.Model.isSet()); // TIFF values other than orientation never merge
    // The .thm brings no Exif line here; the raw file's own segment stays and is not marked as
    // coming from a sidecar.
    EXPECT_EQ(m.exifSegment().data, QByteArray("raw exif"));
    EXPECT_FALSE(m.exifSegment().fromSidecar);
}

TEST_F(SidecarMerge, DngSidecarOnlyWithTheSetting)
{
    writeRaw("IMG.dng", "dng");
    writeSidecar("IMG.xmp", 60);
    KsMetadata m;
    m.load(path("IMG.dng"), 0);
    EXPECT_EQ(m.output.formatKey, "DNG");
    EXPECT_EQ(m.photoshop.City.value, "Rome");
    ksSetDngSidecars(true);
    // The setting is looked up on each load: the same record and the same files now give the
    // sidecar's city.
    m.load(path("IMG.dng"), 0);
    EXPECT_EQ(m.photoshop.City.value, "Oslo");
}

TEST_F(SidecarMerge, NonRawFilesTakeNoSidecar)
{
    writeRaw("IMG.jpg", "jpeg");
    // Newer than the image, so its city would win if a JPEG took sidecars at all.
    writeSidecar("IMG.xmp", 60);
    KsMetadata m;
    m.load(path("IMG.jpg"), 0);
    EXPECT_EQ(m.photoshop.City.value, "Rome");
}

TEST_F(SidecarMerge, DamagedSidecarsAreLeftOutSilently)
{
    writeRaw("IMG.nef", "raw");
    // Both damaged files are dated after the raw file and would win if they could be read. The
    // load must neither throw nor report them, and the raw file's own values stay.
    writeFakeFile(path("IMG.xmp"), "<x:xmpmeta this is not xml", fixtureTime(60));
    writeFakeFile(path("IMG.thm"), "\xff\xd8 not a jpeg", fixtureTime(60));
    KsMetadata m;
    EXPECT_NO_THROW(m.load(path("IMG.nef"), 0));
    EXPECT_EQ(m.photoshop.City.value, "Rome");
    EXPECT_TRUE(m.errors().isEmpty());
}

// A sidecar of another program with dates in the EXIF form reads, is
// written back in ISO 8601 and reads again with the same dates; a date in
// no form is reported and its text kept.
TEST_F(SidecarMerge, ExifFormDatesSurviveAWriteBack)
{
    writeRaw("IMG.nef", "raw");
    KsXMP sidecar;
    // Four forms on purpose: with seconds, without seconds, with a zone offset, and a text that is
    // no date.
    sidecar.setString(kXmpNsExif, "DateTimeOriginal", "2007:09:11 13:53:33");
    sidecar.setString(kXmpNsXmp, "CreateDate", "2007:09:11 13:53");
    sidecar.setString(kXmpNsPhotoshop, "DateCreated", "2007:09:11 13:53:33+02:00");
    sidecar.setString(kXmpNsXmp, "ModifyDate", "last Tuesday");
    writeXmpFile(path("IMG.xmp"), sidecar, fixtureTime(60));

    // Turns the three readable dates into text so that both loads can be compared in one step. An
    // unset item falls back to an empty KsDate and so shows up as a difference.
    auto dates = [](const KsMetadata& m) {
        return QStringList{m.exif.DateTimeOriginal.valueOr(KsDate()).toString(QLatin1Char(' ')),
                           m.xmpBasic.CreateDate.valueOr(KsDate()).toString(QLatin1Char(' ')),
                           m.photoshop.DateCreated.valueOr(KsDate()).toString(QLatin1Char(' '))};
    };
    KsMetadata first;
    first.load(path("IMG.nef"), 0);
    ASSERT_TRUE(first.exif.DateTimeOriginal.isSet());
    EXPECT_EQ(first.exif.DateTimeOriginal.value.year(), 2007);
    EXPECT_EQ(first.exif.DateTimeOriginal.value.second(), 33);
    EXPECT_EQ(first.xmpBasic.CreateDate.valueOr(KsDate()).minute(), 53);
    EXPECT_EQ(first.photoshop.DateCreated.valueOr(KsDate()).zoneHours(), 2);
    EXPECT_FALSE(first.xmpBasic.ModifyDate.isSet());
    const QString errors = first.errors().join(QLatin1Char('\n'));
    // The message has to name the property, the text found and the sidecar, so that a user can
    // locate the bad value.
    EXPECT_TRUE(errors.contains(QLatin1String("xmp:ModifyDate")) && errors.contains(QLatin1String("last Tuesday"))
                && errors.contains(path("IMG.xmp")))
        << errors.toStdString();

    // At filter 3 writeToXmp keeps properties the record holds no value for. The unreadable
    // ModifyDate text depends on that, since its item is unset.
    first.output.metadataFilter = 3;
    first.writeToXmp(first.xmp());
    QString text;
    EXPECT_TRUE(first.xmp().getString(kXmpNsExif, "DateTimeOriginal", text));
    EXPECT_EQ(text, "2007-09-11T13:53:33");
    EXPECT_TRUE(first.xmp().getString(kXmpNsXmp, "ModifyDate", text));
    EXPECT_EQ(text, "last Tuesday");
    // Dated later than the raw file again, so the second load takes its values from the rewritten
    // sidecar.
    writeXmpFile(path("IMG.xmp"), first.xmp(), fixtureTime(120));

    KsMetadata second;
    second.load(path("IMG.nef"), 0);
    EXPECT_EQ(dates(second), dates(first));
    EXPECT_EQ(second.photoshop.DateCreated.valueOr(KsDate()).zoneHours(), 2);
}

// The sidecars other programs wrote: every date reads (darktable writes
// the EXIF form).
TEST(SampleSidecarDates, EveryDateReads)
{
    const QDir dir(ksSamplePath(QStringLiteral("xmp")));
    const QStringList names = dir.entryList({QStringLiteral("*.xmp")}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        GTEST_SKIP() << "no sample sidecars in " << dir.path().toStdString();
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        KsMetadata m;
        // Parses the packet and reads the items directly, without load, so no image has to lie
        // beside the samples. Unreadable dates are reported in errors(), hence an empty list means
        // that all were understood.
        m.xmp().parse(file.readAll());
        m.readFromXmp(m.xmp());
        EXPECT_TRUE(m.errors().isEmpty()) << name.toStdString() << ": " << m.errors().join("; ").toStdString();
        if (name == QLatin1String("darktable-exposure.xmp")) {
            KsDate expected;
            ASSERT_TRUE(expected.fromExifDateTime(QStringLiteral("2007:09:11 13:53:33")));
            ASSERT_TRUE(m.exif.DateTimeOriginal.isSet());
            EXPECT_EQ(m.exif.DateTimeOriginal.value.toString(QLatin1Char(' ')), expected.toString(QLatin1Char(' ')));
        }
    }
}

TEST_F(SidecarMerge, SettingsOnlyLoadReadsJustTheSidecar)
{
    writeRaw("IMG.nef", "raw");
    writeSidecar("IMG.xmp", 60);
    KsMetadata m;
    // With SettingsOnly the sidecar stands in for the raw file: the format key is "XMP", and file
    // name, file date and the raw file's headline stay empty.
    m.load(path("IMG.nef"), KsMetadata::SettingsOnly);
    EXPECT_EQ(m.output.formatKey, "XMP");
    EXPECT_EQ(m.photoshop.City.value, "Oslo");
    EXPECT_FALSE(m.photoshop.Headline.isSet());
    EXPECT_FALSE(m.fileDate().isValid());
    EXPECT_TRUE(m.output.fileName.isEmpty());
    EXPECT_TRUE(m.errors().isEmpty());

    // Upper-case DNG and non-raw files get a full load.
    writeRaw("IMG2.DNG", "dng");
    // The record still holds the sidecar's data from the load above; the full load must replace
    // its format key and fill in the file name.
    m.load(path("IMG2.DNG"), KsMetadata::SettingsOnly);
    EXPECT_EQ(m.output.formatKey, "DNG");
    EXPECT_EQ(m.output.fileName, "IMG2.DNG");
}

} // namespace
