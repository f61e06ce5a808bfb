/*
 * Checks KsCameraProfile as a stored record and as a set of rules that choose sensors, lights and
 * white points. The storage tests write a profile to a memory stream or a file, read it back in
 * mode 0, 1 or 2 and compare the result, including foreign tags and damaged parts. The selection
 * tests append sensors and lights with chosen ISO, size or temperature, pass in image metadata or
 * a neutral colour, and read which profile became active. The rename hook and the message flags
 * are process-wide, so tests reset them around their use.
 */
#include "processing/profiles/KsCameraProfile.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsFileUtils.h"
#include "io/KsMemoryStream.h"
#include "io/KsTaggedReader.h"
#include "io/KsTaggedWriter.h"
#include "numerics/KsLUT.h"
#include "pixel/KsColorTemperature.h"
#include "pixel/KsPixelStreaming.h"
#include "pixel/KsWhitePoint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The result is a deep copy, so it stays valid after the local stream is gone.
QByteArray bytesOf(const KsCameraProfile& profile, bool omitDataSets = false)
{
    KsMemoryStream out;
    profile.write(out, omitDataSets);
    return QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size()));
}

// Takes the bytes by value because the stream works on a writable buffer. data() detaches the
// copy, so the caller can read the same bytes again in another mode.
void readInto(QByteArray bytes, KsCameraProfile& profile, int mode)
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    profile.read(in, mode);
}

// Lists the top-level tags in stored order without reading their contents. 10011 is the record id
// the reader has to find at the start.
std::vector<int> tagsOf(QByteArray bytes)
{
    KsMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    KsTaggedReader reader(in, 10011, QStringLiteral("KsCameraProfile"));
    std::vector<int> tags;
    while (reader.next())
        tags.push_back(reader.tag());
    return tags;
}

KsIllumProfile* lightOf(int type, float kelvin, const QString& name = QString())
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

// The line runs from 0 to the ISO, so its last point shows which sensor a curve came from: 100 for
// ISO 100, 400 for ISO 400. The offset is half the gain.
KsSensorProfile* sensorOf(int iso, int megapixels, float gain = 0.0f)
{
    KsSensorProfile* p = new KsSensorProfile;
    KsLUT curve;
    curve.init(0.0f, 1.0f, KsSensorProfile::kCurveSize);
    for (int i = 0; i < curve.size(); ++i)
        curve.setY(i, float(iso) * curve.x(i));
    for (int c = 0; c < 3; ++c)
        p->setResponseCurve(c, curve);
    p->setIso(iso);
    p->setMegapixels(megapixels);
    p->setCurvesValid(true);
    p->setG0Adjust(gain, gain / 2);
    return p;
}

// Each call overwrites the same static object, so the returned reference shows the latest values
// and two images cannot be held side by side.
const KsMetadata& imageOf(int iso, int width, int height)
{
    static KsMetadata md;
    md.exif.ISOSpeedRatings.set(KsMeta_exif::ISOInfo(iso, 0, 0), 1);
    md.tiff.ImageWidth.set(width, 1);
    md.tiff.ImageLength.set(height, 1);
    return md;
}

// Serialises the value into a scratch stream first and then stores that stream as one object under
// the tag.
template <typename T>
void putNested(KsTaggedWriter& writer, int tag, const T& value)
{
    KsMemoryStream scratch(256);
    scratch << value;
    writer.putObject(tag, scratch, false);
}
} // namespace

TEST(KsCameraProfileTest, EmptyProfileWritesHeaderAndColourDataOnly)
{
    KsCameraProfile profile;
    EXPECT_TRUE(profile.isEnabled());
    const QByteArray bytes = bytesOf(profile);
    // There is no 104, the tag under which lights are stored, because the profile has none. The
    // header and the colour data are written even when nothing was set.
    EXPECT_EQ(tagsOf(bytes), (std::vector<int>{1, 2, 99, 100, 101, 102, 105, 106}));
    KsCameraProfile back;
    readInto(bytes, back, 2);
    EXPECT_EQ(back.sensorProfileCount(), 0);
    EXPECT_EQ(back.illumProfileCount(), 0);
    // The active light and the selection are separate: nothing is active, so the type is 0, while
    // the selection already stands at 2.
    EXPECT_EQ(back.illumProfile().info().type(), 0);
    EXPECT_EQ(back.selectedIllumType(), 2);
    EXPECT_EQ(back.referenceWhite(), whitePoint5200K());
}

TEST(KsCameraProfileTest, RoundTripSkipsSessionLightsAndModeZeroStopsAtHeader)
{
    KsCameraProfile profile;
    KsCameraProfile::Info info;
    info.make = QStringLiteral("Canon");
    info.model = QStringLiteral("Canon EOS D30");
    info.format = QStringLiteral("crw");
    info.created = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
    profile.setInfo(info);
    profile.appendSensorProfile(sensorOf(100, 3));
    profile.appendIllumProfile(lightOf(1, 3000));
    KsIllumProfile* session = lightOf(100, 4000, QStringLiteral("Lamp"));
    KsIllumProfile::Info s = session->info();
    // An excluded light belongs to the session only. It stays in the profile but is left out when
    // the profile is written.
    s.setExcluded(true);
    session->setInfo(s);
    profile.appendIllumProfile(session);
    // Values that differ from the defaults, so the mode 0 read below can show that they were not
    // taken over.
    profile.setReferenceWhite(whitePointD50(), KsPixel(200, 256, 180, 256));
    const QByteArray bytes = bytesOf(profile);

    KsCameraProfile all;
    readInto(bytes, all, 2);
    EXPECT_EQ(all.info(), info);
    EXPECT_EQ(all.info().created, info.created);
    EXPECT_EQ(all.sensorProfileCount(), 1);
    ASSERT_EQ(all.illumProfileCount(), 1);
    EXPECT_EQ(all.illumProfileAt(0)->info().type(), 1);
    EXPECT_EQ(all.referenceSource(), 1);
    EXPECT_EQ(all.whiteBalance().r, 200.0f);
    // No Daylight/Flash: the default light source (Tungsten) is active.
    EXPECT_EQ(all.illumProfile().info().type(), 1);

    KsCameraProfile header;
    // Mode 0 stops after the header. The balance stays at its default of 256 although the bytes
    // hold 200, and neither lights nor sensors are created.
    readInto(bytes, header, 0);
    EXPECT_EQ(header.info(), info);
    EXPECT_EQ(header.referenceWhite(), whitePoint5200K());
    EXPECT_EQ(header.whiteBalance().r, 256.0f);
    EXPECT_EQ(header.illumProfileCount(), 0);
    EXPECT_EQ(header.sensorProfileCount(), 0);
}

// Builds a record by hand in an unusual order, with the header last, an unknown tag and a light
// that cannot be read. The reader has to take the parts in any order and lose only the broken one.
TEST(KsCameraProfileTest, ReordersForeignTagsAndFailingNestedRecords)
{
    KsMemoryStream out;
    {
        // The scope ends the writer before the bytes are taken from the stream.
        KsTaggedWriter writer(out, 10011, 1);
        writer.putInt32(102, 3);
        writer.putString(77, QStringLiteral("foreign"));
        putNested(writer, 101, KsPixel(100, 256, 120, 256));
        // Eight bytes that do not form a light record. Reading logs a warning, drops this object
        // and goes on with the next 104.
        KsMemoryStream broken(64);
        broken.write("garbage!", 8);
        writer.putObject(104, broken, true);
        KsMemoryStream scratch(4096);
        KsIllumProfile daylight;
        daylight.setInfo(KsIllumProfile::Info(2));
        daylight.write(scratch, false);
        writer.putObject(104, scratch, true);
        KsCameraProfile::Info info;
        info.make = QStringLiteral("Nikon");
        // The scratch stream still holds the light, which would otherwise be stored in front of
        // the header data.
        scratch.clear();
        info.write(scratch);
        writer.putObject(2, scratch, false);
    }
    QByteArray bytes(reinterpret_cast<const char*>(out.data()), int(out.size()));
    // Clears flags left by earlier tests, so the warning found below belongs to this read.
    KsMessageLog::resetFlags();
    KsCameraProfile profile;
    readInto(bytes, profile, 1);
    EXPECT_TRUE(KsMessageLog::hasWarnings());
    EXPECT_EQ(profile.info().make, QStringLiteral("Nikon"));
    EXPECT_EQ(profile.referenceSource(), 3);
    EXPECT_EQ(profile.whiteBalance().b, 120.0f);
    ASSERT_EQ(profile.illumProfileCount(), 1);
    EXPECT_EQ(profile.illumProfile().info().type(), 2);

    // An empty record with id 10023 instead of 10011, which read must refuse with an exception.
    KsMemoryStream wrong;
    { KsTaggedWriter writer(wrong, 10023, 1); }
    KsMemoryStream in(wrong.data(), wrong.size());
    EXPECT_THROW(profile.read(in, 2), KsEx);
}

TEST(KsCameraProfileTest, AssignmentKeepsEnabledAndSelection)
{
    KsCameraProfile source;
    source.appendIllumProfile(lightOf(2, 5000));
    source.appendIllumProfile(lightOf(100, 4000, QStringLiteral("Lamp")));
    source.selectIllumProfile(100, QStringLiteral("Lamp"));
    KsCameraProfile target;
    // Assignment leaves the target's own enabled flag alone, so this false has to survive although
    // the source is enabled.
    target.setEnabled(false);
    target = source;
    EXPECT_FALSE(target.isEnabled());
    // A fresh profile reports 2, so the -2 shows that the selection of "Lamp" came over with the
    // lights.
    EXPECT_EQ(target.selectedIllumType(), -2);
    EXPECT_EQ(target.illumProfileCount(), 2);
    // The lights are cloned. If the pointers were shared, both profiles would refer to the same
    // object.
    EXPECT_NE(target.illumProfileAt(0), source.illumProfileAt(0));
    EXPECT_EQ(target.illumProfile().info().name(), QStringLiteral("Lamp"));
    const KsCameraProfile copy(source);
    EXPECT_TRUE(copy.isEnabled());
}

TEST(KsCameraProfileTest, SaveStampsAndReplacesSafely)
{
    QTemporaryDir dir;
    // Neither folder exists yet, so save has to create them.
    const QString path = dir.filePath(QStringLiteral("Canon/EOS/a.prof"));
    KsCameraProfile profile;
    KsCameraProfile::Info info;
    info.created = QDateTime(QDate(2019, 5, 6), QTime(7, 8, 9));
    profile.setInfo(info);
    profile.save(path, false, true);
    // A creation date that is already set is kept. Only the modification date is stamped.
    EXPECT_EQ(profile.info().created, info.created);
    EXPECT_FALSE(profile.info().modified.isNull());
    KsCameraProfile loaded;
    loaded.load(path, QString(), 2);
    // The path is filled in by load and names the file just read.
    EXPECT_EQ(loaded.info().path, path);
    EXPECT_EQ(loaded.info().created, info.created);

    // A rename that fails leaves the old file and no temporary behind.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed before the next save, which tries to replace this file, and so that it can be opened
    // again afterwards.
    file.close();
    ksSetSafeReplaceRename([](const QString&, const QString&) { return false; });
    // Changes what would be written, so unchanged bytes afterwards prove that the old file was
    // kept.
    profile.appendIllumProfile(lightOf(2, 5000));
    EXPECT_THROW(profile.save(path, false, true), KsEx);
    ksSetSafeReplaceRename(nullptr);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_THROW(loaded.load(dir.filePath(QStringLiteral("none.prof")), QString(), 2), KsEx);
}

TEST(KsCameraProfileTest, SensorSelectionBySizeAndIso)
{
    KsCameraProfile none;
    // Without any sensor the result carries no valid curves and takes its levels from the
    // arguments: clip level 1 is the second channel, 210, and the white level is 230.
    none.selectSensorProfile(imageOf(200, 4000, 3000), KsPixel(200, 210, 220, 256), 230);
    EXPECT_FALSE(none.sensorProfile().curvesValid());
    EXPECT_EQ(none.sensorProfile().clipLevel(1), 210.0f);
    EXPECT_EQ(none.sensorProfile().whiteLevel(), 230.0f);

    // Each sensor's curve ends at its ISO, so the blend shows the
    // neighbours; the response correction comes from the lowest ISO.
    KsCameraProfile profile;
    profile.appendSensorProfile(sensorOf(100, 12, 0.5f));
    profile.appendSensorProfile(sensorOf(400, 12));
    profile.appendSensorProfile(sensorOf(100, 16, 0.25f));
    profile.appendSensorProfile(sensorOf(50, 20, 0.125f));
    struct Case { int iso; float low; float high; };
    // ISO 200 lies between 100 and 400 and gives a blend. 50 and 800 lie outside the range of the
    // 12-megapixel sensors, so the nearest one is used unblended.
    for (const Case c : {Case{200, 100.5f, 399.5f}, Case{50, 99.9f, 100.1f}, Case{800, 399.9f, 400.1f}}) {
        const int iso = c.iso;
        // 3500 x 4000 is exactly 14 megapixels: the 12-megapixel ones win.
        profile.selectSensorProfile(imageOf(iso, 3500, 4000), KsPixel(256, 256, 256, 256), 256);
        EXPECT_EQ(profile.sensorProfile().megapixels(), 14) << iso;
        EXPECT_EQ(profile.sensorProfile().iso(), iso);
        // 0.125 belongs to the ISO 50 sensor at 20 megapixels. The size that decided the curves
        // plays no part in this correction.
        EXPECT_EQ(profile.sensorProfile().g0Gain(), 0.125f);
        // The last point lies at x = 1, where an unblended curve equals its ISO.
        const float end = profile.sensorProfile().responseCurve(0).y(KsSensorProfile::kCurveSize - 1);
        EXPECT_GT(end, c.low) << iso;
        EXPECT_LT(end, c.high) << iso;
    }
    float gain, offset;
    profile.responseCorrection(gain, offset);
    EXPECT_EQ(gain, 0.125f);
    EXPECT_EQ(offset, 0.0625f);
    // Overflowing or negative sizes do not wrap.
    EXPECT_EQ(KsCameraProfile::megapixelsOf(imageOf(100, 100000, 100000)), 10000);
    // A negative product counts as 0 megapixels.
    EXPECT_EQ(KsCameraProfile::megapixelsOf(imageOf(100, -5, 100000)), 0);
}

TEST(KsCameraProfileTest, AdoptSensorProfileOnlyWhenNotCovered)
{
    struct Case { int iso; bool adopted; };
    // The profile covers ISO 100 to 400. 200 is covered although no sensor has exactly that value,
    // while 30 and 1600 lie outside and are added.
    for (const Case c : {Case{100, false}, Case{1600, true}, Case{30, true}, Case{200, false}}) {
        KsCameraProfile profile;
        profile.appendSensorProfile(sensorOf(100, 12));
        profile.appendSensorProfile(sensorOf(400, 12));
        KsSensorProfile restored;
        restored.setIso(c.iso);
        restored.setCurvesValid(true);
        profile.adoptSensorProfile(restored);
        EXPECT_EQ(profile.sensorProfileCount(), c.adopted ? 3 : 2) << c.iso;
    }
    KsCameraProfile empty;
    // A sensor without valid curves is not adopted, even when the profile has no sensor at all.
    KsSensorProfile invalid;
    empty.adoptSensorProfile(invalid);
    EXPECT_EQ(empty.sensorProfileCount(), 0);
}

TEST(KsCameraProfileTest, MatchInterpolatesByTemperatureAndHolds)
{
    KsCameraProfile profile;
    profile.appendIllumProfile(lightOf(1, 3000));
    profile.appendIllumProfile(lightOf(3, 6500));
    // Identity matrices and a white of 1: the neutral's XYZ is itself.
    profile.setReferenceWhite(KsPixelXYZ(256, 256, 256), KsPixel(256, 256, 256, 256));
    const KsPixelXYZ w = ksTemperatureToXYZ(4500);
    EXPECT_TRUE(profile.matchColorTemperature(KsPixel(w.X, w.Y, w.Z, 256)));
    // The expected name uses the temperature computed back from the XYZ white, rounded to whole
    // kelvins, and not the 4500 that went in.
    float t, tint;
    ksXYZToTemperatureTint(w, t, tint);
    EXPECT_EQ(profile.illumProfile().info().name(), QStringLiteral("Interpolated %1K").arg(t, 0, 'f', 0));
    EXPECT_EQ(profile.selectedIllumType(), -2);
    const float first = profile.matchedTemperature();
    // A change of 50 K is too small for a new match: the call succeeds, but the matched
    // temperature stays at the first one.
    const KsPixelXYZ w2 = ksTemperatureToXYZ(4550);
    EXPECT_TRUE(profile.matchColorTemperature(KsPixel(w2.X, w2.Y, w2.Z, 256)));
    EXPECT_EQ(profile.matchedTemperature(), first);

    KsCameraProfile custom;
    // The only light has type 100, which gives nothing to interpolate. The call returns false and
    // leaves the light and the selection as they were.
    custom.appendIllumProfile(lightOf(100, 4000, QStringLiteral("Lamp")));
    EXPECT_FALSE(custom.matchColorTemperature(KsPixel(1, 1, 1, 256)));
    EXPECT_EQ(custom.illumProfile().info().name(), QStringLiteral("Lamp"));
    EXPECT_EQ(custom.selectedIllumType(), 2);
}

TEST(KsCameraProfileTest, AdoptRestoredLightSource)
{
    KsCameraProfile profile;
    profile.appendIllumProfile(lightOf(2, 5000));
    profile.appendIllumProfile(lightOf(100, 4000, QStringLiteral("Lamp")));
    KsIllumProfile::Info out;
    // Names are compared without regard to case, so "LAMP" counts as the present "Lamp". That one
    // becomes active, nothing is added, and the different temperature does not matter.
    EXPECT_FALSE(profile.adoptIllumProfile(lightOf(100, 4100, QStringLiteral("LAMP")), out));
    EXPECT_EQ(profile.illumProfile().info().name(), QStringLiteral("Lamp"));
    EXPECT_EQ(profile.illumProfileCount(), 2);
    EXPECT_FALSE(profile.adoptIllumProfile(new KsIllumProfile, out));
    EXPECT_TRUE(profile.adoptIllumProfile(lightOf(1, 3200), out));
    // The type 1 light comes back as type 100, marked restored and also excluded, so writing the
    // profile would leave it out.
    EXPECT_EQ(out.type(), 100);
    EXPECT_TRUE(out.isExcluded());
    EXPECT_TRUE(out.isRestored());
    EXPECT_EQ(profile.illumProfileCount(), 3);
    EXPECT_EQ(profile.illumProfile().info().type(), 100);
}

// The result of computeReferenceWhite is the number of the rule that applied, 0 for none. Each
// block uses a fresh profile, because a rule that has applied can influence the next call.
TEST(KsCameraProfileTest, ReferenceWhiteRulesInOrder)
{
    KsMetadata daylight;
    daylight.aux.WBDaylight.set({2000, 1000, 1000, 1500}, 1);
    KsMetadata bad;
    // Neither entry can be used as a balance, one for its zero and the other for its NaN.
    bad.aux.WBDaylight.set({0, 1000, 1000, 1500}, 1);
    bad.aux.WBLevels.set({1000, 1000, 1000, NAN}, 1);
    KsMetadata asShot;
    asShot.aux.WBLevels.set({500, 1000, 1000, 1000}, 1);
    KsMetadata raw;
    raw.output.formatKey = QStringLiteral("DNG");
    raw.tiff.Make.set(QStringLiteral("Canon"), 1);
    raw.tiff.Model.set(QStringLiteral("Canon EOS 5D Mark III"), 1);

    // The neutral differs between built-in and other lights, so the balance shows which of the two
    // was chosen.
    auto stated = [](int type, bool builtIn) {
        KsIllumProfile* p = lightOf(type, 5000);
        KsIllumProfile::Info i = p->info();
        i.setBuiltIn(builtIn);
        i.setNeutral(builtIn ? KsPixel(100, 200, 100, 256) : KsPixel(200, 100, 100, 256));
        p->setInfo(i);
        return p;
    };
    auto unstated = [](int type) {
        KsIllumProfile* p = new KsIllumProfile;
        p->setInfo(KsIllumProfile::Info(type));
        return p;
    };
    {
        KsCameraProfile p;
        p.appendIllumProfile(stated(2, true));
        p.appendIllumProfile(stated(2, false));
        EXPECT_EQ(p.computeReferenceWhite(daylight, true), 1);
        // The light that is not built in wins over the built-in one of the same type, although it
        // was appended later.
        EXPECT_EQ(p.whiteBalance().r, p.illumProfileAt(1)->info().neutral().r);
    }
    {
        KsCameraProfile p;
        p.appendIllumProfile(stated(2, true));
        EXPECT_EQ(p.computeReferenceWhite(daylight, true), 1);
    }
    {
        KsCameraProfile p;
        // There is no light, but the camera is known from its metadata, so rule 3 applies with D50
        // as the white.
        EXPECT_EQ(p.computeReferenceWhite(raw, true), 3);
        EXPECT_EQ(p.referenceWhite(), whitePointD50());
        EXPECT_EQ(p.computeReferenceWhite(daylight, true), 3); // rule 3 keeps it
    }
    {
        KsCameraProfile p;
        EXPECT_EQ(p.computeReferenceWhite(daylight, true), 4);
        // The balance is 256 times green over the channel: 256 * 1000 / 2000 = 128 for red and 256
        // * 1000 / 1500 = 170.667 for blue.
        EXPECT_NEAR(p.whiteBalance().r, 128.0f, 1e-3f);
        EXPECT_EQ(p.whiteBalance().g, 256.0f);
        EXPECT_NEAR(p.whiteBalance().b, 170.667f, 1e-2f);
        EXPECT_EQ(p.referenceWhite(), whitePoint5200K());
    }
    {
        KsCameraProfile p;
        p.appendIllumProfile(stated(3, false));
        EXPECT_EQ(p.computeReferenceWhite(bad, true), 2);
    }
    {
        KsCameraProfile p;
        // This light states no white and the metadata is unusable, which leaves rule 5.
        p.appendIllumProfile(unstated(2));
        EXPECT_EQ(p.computeReferenceWhite(bad, true), 5);
    }
    // The as-shot levels count only when the flag allows them. Otherwise no rule applies.
    for (bool allow : {true, false}) {
        KsCameraProfile p;
        EXPECT_EQ(p.computeReferenceWhite(asShot, allow), allow ? 6 : 0);
    }
    {
        KsCameraProfile p;
        EXPECT_EQ(p.computeReferenceWhite(bad, true), 0);
        // The NaN from the metadata must not reach the balance even when all rules fail.
        EXPECT_TRUE(std::isfinite(p.whiteBalance().b));
    }
}

TEST(KsCameraProfileTest, BuiltInProfileMapsWhiteBalanceToReferenceWhite)
{
    KsMetadata raw;
    raw.output.formatKey = QStringLiteral("DNG");
    raw.tiff.Make.set(QStringLiteral("Canon"), 1);
    raw.tiff.Model.set(QStringLiteral("Canon EOS 5D Mark III"), 1);
    KsCameraProfile profile;
    ASSERT_TRUE(profile.addIllumProfile(raw));
    EXPECT_EQ(profile.referenceSource(), 1);
    // The camera matrix is scaled so that the white balance maps exactly onto the reference white.
    // The conversion there and back then shows that the two matrices are inverses.
    const KsPixel w = profile.cameraToXYZ(profile.whiteBalance());
    const KsPixelXYZ ref = profile.referenceWhite();
    EXPECT_NEAR(w.r, ref.X, 1e-4f);
    EXPECT_NEAR(w.g, ref.Y, 1e-4f);
    EXPECT_NEAR(w.b, ref.Z, 1e-4f);
    const KsPixel xyz(0.3f, 0.5f, 0.2f, 256);
    const KsPixel back = profile.cameraToXYZ(profile.xyzToCamera(xyz));
    EXPECT_NEAR(back.r, xyz.r, 1e-4f);
    EXPECT_NEAR(back.g, xyz.g, 1e-4f);
    EXPECT_NEAR(back.b, xyz.b, 1e-4f);

    // Metadata without a format or a camera name has no built-in light to add.
    KsMetadata jpeg;
    EXPECT_FALSE(KsCameraProfile().addIllumProfile(jpeg));
}

TEST(KsCameraProfileTest, SingularLightSourceLeavesIdentity)
{
    KsCameraProfile profile;
    KsIllumProfile* flat = lightOf(2, 5000);
    // Nine equal entries give a determinant of 0, so the matrix cannot be inverted.
    const float zeros[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    flat->setMatrixTransform(KsMatrix(zeros, 3, 3));
    profile.appendIllumProfile(flat);
    KsMessageLog::resetFlags();
    profile.inferXYZToCameraMatrix(KsMetadata());
    EXPECT_TRUE(KsMessageLog::hasErrors());
    // Both directions fall back to identity together, so they remain inverses of each other after
    // the logged error.
    EXPECT_TRUE(profile.xyzToCameraMatrix().isIdentity());
    EXPECT_TRUE(profile.cameraToXyzMatrix().isIdentity());
}
