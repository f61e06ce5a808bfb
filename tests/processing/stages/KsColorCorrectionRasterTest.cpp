/*
 * Checks the colour-correction stage with no real photo: a fake image answers its questions and a
 * function supplies its pixels. A test sets up the image, builds a Stage around it, changes
 * parameters or feeds an XMP packet, then looks at the settings, the raw white or a computed tile.
 * Parameter changes travel through Qt's event queue, so results are read only after events have
 * been delivered. White-balance modes appear as numbers throughout: 0 from camera, 1 automatic, 2
 * from profile, 3 manual. The image lock guards the stage, while a separate mutex guards its
 * settings.
 */
#include "processing/stages/KsColorCorrectionRaster.h"

#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsBoolParam.h"
#include "params/KsColorParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsParamSet.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsIllumProfile.h"
#include "processing/profiles/KsWhiteBalance.h"
#include "raster/KsRectContents.h"
#include "raster/KsTileCache.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <vector>

namespace
{
const char* const kNs = kXmpNsSv;

// Runs for every Stage, so initXmpToolkit must tolerate repeated calls. A test that uses packets
// without building a Stage has to call this itself.
void ensureApp()
{
    initXmpToolkit();
}

// The tests call this only when they hold no image lock, so a queued handler that takes the lock
// cannot block on its own test.
void processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Kinds used in this file are 1 for tungsten, 2 for daylight and 100 for custom lights. The result
// is a bare new object; each caller here hands it straight to appendIllumProfile.
KsIllumProfile* illuminant(int kind, const QString& name, bool excluded = false, bool restored = false)
{
    auto* p = new KsIllumProfile;
    KsIllumProfile::Info info(kind);
    info.setName(name);
    info.setExcluded(excluded);
    info.setRestored(restored);
    p->setInfo(info);
    return p;
}

// What the stage asks of its image, set by each test.
class FakeImage : public KsImageCore
{
public:
    bool raw = true;
    bool cameraWhite = true;
    bool packedMode1 = false;
    bool hasProfile = true;
    // Per-channel multipliers, not a white: the as-shot white comes out as 128 divided by each, so
    // 2, 1, 1.5 gives 64, 128, 85.33.
    float gains[4] = {2.0f, 1.0f, 1.5f, 1.0f};
    KsPixel clip{200.0f, 200.0f, 200.0f, 256.0f};
    KsCameraProfile profile;

    bool isRaw() const override { return raw; }
    bool isPackedMode1() const override { return packedMode1; }
    // The gains are written even when the result is false; only the return value tells the stage
    // whether the camera recorded a white.
    bool asShotColorEstimate(KsReadLocker&, float out[4]) override
    {
        std::copy(gains, gains + 4, out);
        return cameraWhite;
    }
    // With hasProfile off the base class answers instead, so a test can start without a profile
    // and switch one on later, as CreatedProfileSwitchesToItsIlluminant does.
    const KsCameraProfile& cameraProfile(KsReadLocker& lock) const override
    {
        return hasProfile ? profile : KsImageCore::cameraProfile(lock);
    }
    KsPixel rawClipLevels(KsReadLocker&) const override { return clip; }
    void selectIllumProfile(int32_t kind, const QString& name, KsReadLocker&) override
    {
        profile.selectIllumProfile(kind, name);
    }
    bool matchColorTemperature(const KsPixel& neutral, KsReadLocker&) override
    {
        return profile.matchColorTemperature(neutral);
    }
};

// A source of w x h pixels given by a function of the level-0 position.
class FunctionSource : public KsRaster
{
public:
    // The function may be called from several tile threads at once, so it must not change shared
    // state.
    FunctionSource(KsImageCore* image, KsReadLocker& lock, int w, int h, std::function<KsPixel(int, int)> f)
        : KsRaster(image, lock), m_f(std::move(f))
    {
        init(lock);
        setDimensions(w, h, lock);
    }
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus&, KsReadLocker&) override
    {
        // One pixel at a given level spans 2^level pixels of level 0, so the position is scaled
        // back up before the function is asked. At level 2, x = 3 samples position 12.
        const int s = 1 << level;
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                *destination->pixelAt(y, x) = m_f((rect.left + x) * s, (rect.top + y) * s);
    }

private:
    std::function<KsPixel(int, int)> m_f;
};

// Fills the profile from a camera make and model, which gives it one daylight illuminant of type
// 2. ASSERT_TRUE needs a void function and leaves only this helper, so after a failure the calling
// test carries on with a profile that was not enabled here.
void makeTableProfile(KsCameraProfile& profile)
{
    KsMetadata raw;
    raw.output.formatKey = QStringLiteral("DNG");
    raw.tiff.Make.set(QStringLiteral("Canon"), 1);
    raw.tiff.Model.set(QStringLiteral("Canon EOS 5D Mark III"), 1);
    ASSERT_TRUE(profile.addIllumProfile(raw));
    profile.setEnabled(true);
}

// Owns the image, source and stage under test for one test. A KsReadLocker taken after the Stage
// in the same scope is destroyed first, so the lock is already released when the destructor runs.
struct Stage
{
    KsRefPtr<FakeImage> image{new FakeImage};
    KsRefPtr<FunctionSource> source;
    KsRefPtr<KsColorCorrectionRaster> raster;

    explicit Stage(const std::function<void(FakeImage&)>& setup = {},
                   std::function<KsPixel(int, int)> f = [](int, int) { return KsPixel(60, 80, 50, 256); },
                   int w = 64, int h = 64)
    {
        // The order matters: the toolkit comes first, then setup changes the image, and only then
        // is the raster built, because its parameter lists are already filled from the image's
        // profile when the constructor returns.
        ensureApp();
        if (setup)
            setup(*image);
        KsWriteLocker lock(image->lock());
        source = KsRefPtr<FunctionSource>(new FunctionSource(image.get(), lock, w, h, std::move(f)));
        raster = KsRefPtr<KsColorCorrectionRaster>(new KsColorCorrectionRaster(image.get(), lock));
        raster->setSource(source.get(), lock);
    }
    ~Stage()
    {
        // Lets go of the raster before the source it reads from. Events still queued are then
        // delivered while the image exists, since members are destroyed only after this body ends.
        raster = KsRefPtr<KsColorCorrectionRaster>();
        source = KsRefPtr<FunctionSource>();
        processEvents();
    }
    // Hands out the live settings without locking. Calls that want proof of locking take a
    // KsMutexLocker on the settings' own mutex.
    KsColorCorrectionRaster::Settings& settings() const
    {
        return *static_cast<KsColorCorrectionRaster::Settings*>(raster->settings());
    }
    // Sets a parameter as the user would and lets the change arrive.
    template <class Param, class Value>
    void userSets(Param* param, const Value& value)
    {
        // The second argument names who made the change. Null stands for the user;
        // TemperatureParameterShowsSliderSteps passes the raster itself instead.
        param->setValue(value, nullptr);
        processEvents();
    }
    // Takes an item's id, not its position in the list. The two differ in the light-source list,
    // where "Match color temp" sits at position 0 with id -1.
    void userSelects(KsEnumParam* param, int id)
    {
        param->setCurrentIndex(id, nullptr);
        processEvents();
    }
    // Calls the calculation directly at level 0, so each call computes the pixels afresh and two
    // calls around a parameter change can be compared. It takes its own read lock, which also lets
    // worker threads use it.
    KsRefPtr<KsChunkyData> tile(const KsRect& rect)
    {
        KsReadLocker lock(image->lock());
        KsRefPtr<KsChunkyData> out = KsChunkyData::create(rect.width(), rect.height());
        KsCalcStatus status;
        raster->calcRectContentsImpl(0, rect, out, status, lock);
        return out;
    }
    void readPacket(KsXMP& packet, int instance)
    {
        // The image lock is taken before the settings mutex. Keep this order wherever both are
        // needed, or two threads could wait on each other.
        KsWriteLocker lock(image->lock());
        KsColorCorrectionRaster::Settings& s = settings();
        KsMutexLocker held(s.mutex());
        s.readXmp(kNs, packet, instance, held);
    }
};

// Compares colour only; alpha is left to the caller. A tolerance of 0 demands equal values, and a
// NaN channel fails at any tolerance.
void expectPixel(const KsPixel& p, float r, float g, float b, float tolerance)
{
    EXPECT_NEAR(p.r, r, tolerance);
    EXPECT_NEAR(p.g, g, tolerance);
    EXPECT_NEAR(p.b, b, tolerance);
}
} // namespace

// --- Step functions ---------------------------------------------------------------------------

TEST(KsColorCorrectionSteps, KelvinStepsAndValues)
{
    // The scale has three spacings: 50 K per step up to 7000, 250 K up to 10000 and 1000 K above.
    // So 7000 / 50 = 140, then 3000 / 250 adds 12 to make 152, and 5000 / 1000 adds 5 to make 157.
    const KelvinStepFunc f(2500.0f, 15000.0f);
    EXPECT_EQ(f.step7000, 140);
    EXPECT_EQ(f.step10000, 152);
    // Values round to the nearest step: 7100 is 0.4 of a step past 140 and stays, 7130 is 0.52
    // past and moves to 141. 2000 lies below the range's lower end, yet gives step 40 without
    // clamping.
    const std::pair<float, int> steps[] = {{2000, 40}, {7000, 140}, {7100, 140}, {7130, 141}, {10000, 152},
                                           {15000, 157}};
    for (const auto& c : steps)
        EXPECT_EQ(f.stepFromValue(c.first), c.second) << c.first;
    const std::pair<int, float> values[] = {{157, 15000}, {141, 7250}, {100, 5000}};
    for (const auto& c : values)
        EXPECT_EQ(f.valueFromStep(c.first), c.second) << c.first;
    EXPECT_TRUE(f.equals(KelvinStepFunc(2500.0f, 15000.0f)));
    EXPECT_FALSE(f.equals(KelvinStepFunc(2000.0f, 15000.0f)));
    // The same range in another class must not count as equal: equality covers the kind of scale
    // as well as its limits.
    EXPECT_FALSE(f.equals(KsLinearStepFunc(2500.0f, 15000.0f, 50.0f)));
    std::unique_ptr<KsStepFunc> copy(f.clone());
    EXPECT_TRUE(copy->equals(f));
}

// The curve is gentle near zero and steep outside, and odd around zero. Up to slider 50 the tint
// is a fifth of the slider; beyond that each slider unit adds 1.4, so 75 gives 10 + 25 x 1.4 = 45
// and 100 gives 80.
TEST(KsColorCorrectionSteps, TintCurveBothWays)
{
    const std::pair<float, float> fromSlider[] = {{50, 10}, {100, 80}, {-75, -45}, {0, 0}, {-50, -10}};
    for (const auto& c : fromSlider)
        EXPECT_FLOAT_EQ(ksTintFromSlider(c.first), c.second) << c.first;
    const std::pair<float, float> toSlider[] = {{45, 75}, {-10, -50}, {3, 15}, {80, 100}};
    for (const auto& c : toSlider)
        EXPECT_FLOAT_EQ(ksSliderFromTint(c.first), c.second) << c.first;
}

TEST(KsColorCorrectionRaster, TemperatureParameterShowsSliderSteps)
{
    Stage stage;
    // 5020 / 50 = 100.4, which rounds to step 100 and so shows as 5000.
    stage.raster->temperatureParam()->setValue(5020, stage.raster.get());
    EXPECT_EQ(stage.raster->temperatureParam()->value(), 5000);
}

// --- Settings ----------------------------------------------------------------------------

TEST(KsColorCorrectionSettings, WritesAndReadsBothHalvesForRawImages)
{
    Stage stage;
    KsXMP packet;
    {
        KsColorCorrectionRaster::Settings& s = stage.settings();
        KsMutexLocker held(s.mutex());
        s.caMode = 2;
        s.redShift[2] = 1.25f;
        s.blueMultizoned = false;
        // The mask names only the chromatic-aberration group, so the packet must get the CA keys
        // and no WBMode.
        s.writeXmp(kNs, packet, 1, KsSettingsGroup::ChromaticAberration, held);
    }
    // A raw image keeps its chromatic-aberration values too.
    double v = 0.0;
    EXPECT_TRUE(packet.getFloat(kNs, "CARed2", v));
    EXPECT_FLOAT_EQ(float(v), 1.25f);
    int mode = -1;
    EXPECT_TRUE(packet.getInt(kNs, "CAMode", mode));
    EXPECT_FALSE(packet.getInt(kNs, "WBMode", mode));

    // A second Stage starts from defaults, so the values checked below can only have come from the
    // packet.
    Stage other;
    other.readPacket(packet, 1);
    EXPECT_EQ(other.settings().caMode, 2);
    EXPECT_FLOAT_EQ(other.settings().redShift[2], 1.25f);
    EXPECT_FALSE(other.settings().blueMultizoned);
}

// The text must hold three finite numbers above zero. If one fails, the whole entry is dropped and
// the earlier white stays, even though the packet also asks for manual mode. An accepted white
// gets 256 as its alpha.
TEST(KsColorCorrectionSettings, RawWhiteNeedsThreeUsableNumbers)
{
    struct Case
    {
        const char* text;
        bool taken;
    };
    const Case cases[] = {{"100 128 90", true}, {"100 128", false}, {"0 128 90", false}, {"nan 128 90", false},
                          {"100 -1 90", false}, {"inf 1 1", false}, {"a b c", false}};
    for (const Case& c : cases) {
        Stage stage([](FakeImage& i) { makeTableProfile(i.profile); });
        const KsPixel before = stage.raster->rawWhite();
        KsXMP packet;
        packet.setString(kNs, "WBRawWhite", QString::fromLatin1(c.text));
        packet.setInt(kNs, "WBMode", 3);
        stage.readPacket(packet, 0);
        const KsPixel w = stage.raster->rawWhite();
        if (c.taken) {
            expectPixel(w, 100, 128, 90, 1e-4f);
            EXPECT_EQ(w.a, 256.0f);
        } else {
            expectPixel(w, before.r, before.g, before.b, 1e-4f);
        }
        // Checked for refused text too: a zero or NaN white that slipped through would show up in
        // the temperature derived from it.
        EXPECT_TRUE(std::isfinite(stage.settings().temperature)) << c.text;
    }
}

// Out-of-range numbers go to the nearest limit rather than being refused: recovery 500 becomes 100
// and -3 becomes 0, mode 7 becomes 3, light source 4000 becomes 100. A NaN temperature must not
// survive, since it would spread into every later conversion.
TEST(KsColorCorrectionSettings, ReadBringsValuesIntoRange)
{
    Stage stage([](FakeImage& i) {
        i.cameraWhite = false;
        makeTableProfile(i.profile);
    });
    KsXMP packet;
    packet.setInt(kNs, "WBMode", 0);
    packet.setInt(kNs, "ColorRecovery", 500);
    stage.readPacket(packet, 0);
    // No camera white: "From camera" computes as "From profile".
    EXPECT_EQ(stage.settings().mode, 2);
    EXPECT_EQ(stage.settings().colorRecovery, 100);

    packet.setInt(kNs, "WBMode", 7);
    packet.setInt(kNs, "WBLightSource", 4000);
    packet.setInt(kNs, "ColorRecovery", -3);
    packet.setFloat(kNs, "WBTemp", std::numeric_limits<double>::quiet_NaN());
    stage.readPacket(packet, 0);
    EXPECT_EQ(stage.settings().mode, 3);
    EXPECT_EQ(stage.settings().lightSource, 100);
    EXPECT_EQ(stage.settings().colorRecovery, 0);
    EXPECT_TRUE(std::isfinite(stage.settings().temperature));
}

// Instance 0 takes over everything checked here. Instance 1 takes only the chromatic-aberration
// values and puts the white-balance half at fixed values: mode 2, recovery 100 and an empty raw
// white.
TEST(KsColorCorrectionSettings, AssignByInstance)
{
    Stage stage;
    KsColorCorrectionRaster::Settings a(nullptr), b(nullptr);
    a.mode = 3;
    a.colorRecovery = 20;
    a.rawWhite = KsPixel(1, 2, 3, 256);
    a.caMode = 2;
    a.redShift[0] = 0.5f;
    // Only the destination is locked, because assign changes b and merely reads a, which no other
    // thread can reach here.
    KsMutexLocker held(b.mutex());
    b.assign(a, 1, held);
    EXPECT_EQ(b.mode, 2);
    EXPECT_EQ(b.colorRecovery, 100);
    EXPECT_EQ(b.rawWhite.r, 0.0f);
    EXPECT_EQ(b.caMode, 2);
    EXPECT_EQ(b.redShift[0], 0.5f);
    b.assign(a, 0, held);
    EXPECT_EQ(b.mode, 3);
    EXPECT_EQ(b.colorRecovery, 20);
}

// Two filters apply: a key must belong to the groups in the mask and must exist in the source.
// ColorRecovery is present but not carried by these two groups, and WBMode is absent from the
// source, so neither may appear in the destination.
TEST(KsColorCorrectionSettings, GroupCopyTakesPresentKeysOfTheMask)
{
    ensureApp();
    KsXMP source, destination;
    source.setString(kNs, "WBRawWhite", QStringLiteral("1 2 3"));
    source.setInt(kNs, "ColorRecovery", 40);
    source.setFloat(kNs, "CABlue1", 0.5);
    KsColorCorrectionRaster::copySettingsGroups(kNs, source, -1, KsSettingsGroup::ChromaticAberration | KsSettingsGroup::ColorCorrection, kNs, destination);
    QString text;
    EXPECT_TRUE(destination.getString(kNs, "WBRawWhite", text));
    double v = 0.0;
    EXPECT_TRUE(destination.getFloat(kNs, "CABlue1", v));
    int i = 0;
    EXPECT_FALSE(destination.getInt(kNs, "ColorRecovery", i));
    EXPECT_FALSE(destination.getInt(kNs, "WBMode", i));
}

// --- Light-source list ----------------------------------------------------------------------

TEST(KsColorCorrectionLights, DaylightFamilyDecidesStatusAndDefault)
{
    Stage two([](FakeImage& i) {
        i.profile.appendIllumProfile(illuminant(2, QStringLiteral("Daylight")));
        i.profile.appendIllumProfile(illuminant(1, QStringLiteral("Tungsten")));
        i.profile.setEnabled(true);
    });
    // Daylight together with tungsten leaves "Match color temp" unmarked (-1) and makes it the
    // default. With daylight alone, as below, the item gets status 2 and the default moves to the
    // daylight light, id 2. defaultIndex gives an id, while itemStatus and itemText are asked by
    // position.
    KsEnumParam* list = two.raster->lightSourceParam();
    EXPECT_EQ(list->itemStatus(0), -1);
    EXPECT_EQ(list->defaultIndex(), -1);
    EXPECT_EQ(list->itemText(0), QStringLiteral("Match color temp"));
    EXPECT_EQ(list->itemText(1), QStringLiteral("--- Standard lights ---"));

    Stage one([](FakeImage& i) {
        i.profile.appendIllumProfile(illuminant(2, QStringLiteral("Daylight")));
        i.profile.setEnabled(true);
    });
    EXPECT_EQ(one.raster->lightSourceParam()->itemStatus(0), 2);
    EXPECT_EQ(one.raster->lightSourceParam()->defaultIndex(), 2);

    // Without a profile in use: the two fixed items and the separator.
    Stage none([](FakeImage& i) { i.hasProfile = false; });
    EXPECT_EQ(none.raster->lightSourceParam()->count(), 3);
    EXPECT_EQ(none.raster->lightSourceParam()->itemStatus(0), 2);
    EXPECT_EQ(none.raster->lightSourceParam()->defaultIndex(), 0);
}

// A kind alone cannot identify a light when several share it, so the list gives each its own id
// while the settings store kind plus name. The test follows both directions: choosing an item must
// store the right pair, and a stored pair must find its item again.
TEST(KsColorCorrectionLights, DuplicateKindsAndCustomLightsCanBeChosen)
{
    Stage stage([](FakeImage& i) {
        i.profile.appendIllumProfile(illuminant(2, QStringLiteral("Daylight")));
        i.profile.appendIllumProfile(illuminant(1, QStringLiteral("Tungsten")));
        i.profile.appendIllumProfile(illuminant(1, QStringLiteral("Tungsten")));
        i.profile.appendIllumProfile(illuminant(1, QStringLiteral("Warm tungsten")));
        for (const char* name : {"Studio A", "Studio B", "Studio C"})
            i.profile.appendIllumProfile(illuminant(100, QString::fromLatin1(name)));
        i.profile.appendIllumProfile(illuminant(100, QStringLiteral("Session"), true, true));
        i.profile.setEnabled(true);
    });
    KsEnumParam* list = stage.raster->lightSourceParam();
    QStringList texts;
    QList<int> ids;
    // Texts and ids are gathered by position, so an index found in one list is valid in the other.
    for (int i = 0; i < list->count(); ++i) {
        texts << list->itemText(i);
        ids << list->idAt(i);
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Tungsten")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Tungsten [2]")));
    EXPECT_TRUE(texts.contains(QStringLiteral("--- Custom lights ---")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Session [Restored]")));
    // Every selectable item has its own id.
    QList<int> selectable;
    // Headings are skipped because they cannot be chosen, so their ids need not be unique.
    for (int i = 0; i < list->count(); ++i)
        if (list->isItemEnabled(i))
            selectable << ids[i];
    EXPECT_EQ(QSet<int>(selectable.begin(), selectable.end()).size(), selectable.size());

    // The second "Warm tungsten" of kind 1 is chosen by its name.
    const int warm = list->idAt(int(texts.indexOf(QStringLiteral("Warm tungsten"))));
    stage.userSelects(list, warm);
    EXPECT_EQ(stage.settings().lightSource, 1);
    EXPECT_EQ(stage.settings().lightSourceName, QStringLiteral("Warm tungsten"));
    EXPECT_EQ(list->currentIndex(), warm);

    // The third custom light: stored as 100 with its name, shown again
    // after the settings are read back.
    const int third = list->idAt(int(texts.indexOf(QStringLiteral("Studio C"))));
    // Custom lights count up from 100 in the order they were added, so Studio A, B and C get 100,
    // 101 and 102. The id depends on that order, which is why the settings keep 100 and the name
    // instead.
    EXPECT_EQ(third, 102);
    stage.userSelects(list, third);
    EXPECT_EQ(stage.settings().lightSource, 100);
    EXPECT_EQ(stage.settings().lightSourceName, QStringLiteral("Studio C"));
    KsXMP packet;
    {
        // The braces release the settings mutex before readPacket takes it again on this same
        // thread.
        KsMutexLocker held(stage.settings().mutex());
        stage.settings().writeXmp(kNs, packet, 0, KsSettingsGroup::ColorCorrection, held);
    }
    // Moves the selection away first; otherwise the final check would pass even if reading the
    // packet did nothing.
    stage.userSelects(list, -1);
    stage.readPacket(packet, 0);
    {
        KsReadLocker lock(stage.image->lock());
        stage.raster->settingsToParams(lock);
    }
    EXPECT_EQ(list->currentIndex(), 102);
}

// --- White-balance modes ------------------------------------------------------------------

TEST(KsColorCorrectionRaster, FromCameraWithoutCameraWhiteUsesProfileWhite)
{
    Stage stage([](FakeImage& i) {
        i.cameraWhite = false;
        makeTableProfile(i.profile);
    });
    // Status 2 marks the item but does not block it: the user can still choose mode 0 and the
    // setting stays 0, with the profile's white used in its place. Reading a packet differs, as
    // there the stored mode itself turns into 2.
    EXPECT_EQ(stage.raster->modeParam()->itemStatus(0), 2);
    stage.userSelects(stage.raster->modeParam(), 0);
    EXPECT_EQ(stage.settings().mode, 0);
    KsReadLocker lock(stage.image->lock());
    const KsPixel expected = stage.raster->profileRawWhite(lock);
    expectPixel(stage.raster->rawWhite(), expected.r, expected.g, expected.b, 1e-3f);
}

// With the fake gains 2, 1 and 1.5, green stays at 128 while red is 128 / 2 = 64 and blue 128 /
// 1.5.
TEST(KsColorCorrectionRaster, FromCameraTakesTheAsShotWhite)
{
    Stage stage([](FakeImage& i) { makeTableProfile(i.profile); });
    EXPECT_EQ(stage.settings().mode, 0);
    expectPixel(stage.raster->rawWhite(), 64, 128, 128 / 1.5f, 1e-3f);
}

// Touching the tint in another mode switches to manual and keeps the temperature then on show, so
// the picture does not jump to an older manual temperature. Slider 50 is stored as tint 10,
// following the tint curve.
TEST(KsColorCorrectionRaster, TintMovesToManualAndManualIsRemembered)
{
    Stage stage([](FakeImage& i) { makeTableProfile(i.profile); });
    stage.userSelects(stage.raster->modeParam(), 1);
    const int temperature = stage.raster->temperatureParam()->value();
    stage.userSets(stage.raster->tintParam(), 50.0f);
    EXPECT_EQ(stage.settings().mode, 3);
    EXPECT_EQ(stage.raster->modeParam()->currentIndex(), 3);
    EXPECT_FLOAT_EQ(stage.settings().tint, 10.0f);
    EXPECT_FLOAT_EQ(stage.settings().temperature, float(temperature));
    const KsPixel manual = stage.raster->rawWhite();
    const KsPixel expected = ksTemperatureToWhite(&stage.image->profile, float(temperature), 10.0f);
    expectPixel(manual, expected.r, expected.g, expected.b, 1e-3f);

    // Goes through automatic mode and back: the manual temperature, tint and white must return and
    // not be replaced by the automatic ones.
    stage.userSelects(stage.raster->modeParam(), 1);
    stage.userSelects(stage.raster->modeParam(), 3);
    EXPECT_FLOAT_EQ(stage.settings().tint, 10.0f);
    EXPECT_FLOAT_EQ(stage.settings().temperature, float(temperature));
    expectPixel(stage.raster->rawWhite(), manual.r, manual.g, manual.b, 1e-3f);
}

// The sampled colour is linear, so the white is found by scaling it and sending it back through
// the sensor curve. The scaled triple keeps the sample's 4 : 2 : 1 proportions, since 100, 50, 25
// each shrink by the same factor of about 0.79.
TEST(KsColorCorrectionRaster, SamplerSetsManualWhiteAndRefusesDarkSamples)
{
    Stage stage([](FakeImage& i) { makeTableProfile(i.profile); });
    stage.userSets(stage.raster->samplerParam(), KsPixel(100, 50, 25, 256));
    EXPECT_EQ(stage.settings().mode, 3);
    const KsPixel expected = stage.image->profile.sensorProfile().delinearisePixel(
        KsPixel(78.99429f, 39.49714f, 19.74857f, 256.0f));
    expectPixel(stage.raster->rawWhite(), expected.r, expected.g, expected.b, 1e-3f);
    EXPECT_FLOAT_EQ(stage.raster->manualTemperature(), stage.settings().temperature);

    const KsPixel kept = stage.raster->rawWhite();
    // Black, a zero green channel, a sample that is too dark and a NaN: none gives usable channel
    // ratios. Tolerance 0 below shows that the earlier white is left exactly as it was.
    const KsPixel refused[] = {KsPixel(0, 0, 0, 256), KsPixel(10, 0, 10, 256), KsPixel(0.5f, 0.5f, 0.5f, 256),
                               KsPixel(std::nanf(""), 1, 1, 256)};
    for (const KsPixel& p : refused) {
        stage.userSets(stage.raster->samplerParam(), p);
        expectPixel(stage.raster->rawWhite(), kept.r, kept.g, kept.b, 0.0f);
    }
}

TEST(KsColorCorrectionRaster, MatchColorTempInProfileModeResolvesAt5000K)
{
    // One daylight illuminant: "Match color temp" is red, so the first
    // resolution takes the list's default (Daylight) once.
    Stage stage([](FakeImage& i) {
        makeTableProfile(i.profile);
        i.cameraWhite = false;
    });
    // Without a camera white the stage starts from the profile, so a light has already been
    // resolved before the test makes its own choice.
    EXPECT_EQ(stage.raster->lightSourceParam()->itemStatus(0), 2);
    EXPECT_EQ(stage.settings().lightSource, 2);
    {
        KsReadLocker lock(stage.image->lock());
        // Choosing -1 explicitly must hold although the item is marked: the list default is not
        // applied a second time. With no light to give a temperature, the white is computed for
        // 5000 K and tint 0.
        stage.raster->setLightSource(-1, QString(), lock);
    }
    EXPECT_EQ(stage.settings().lightSource, -1);
    EXPECT_EQ(stage.settings().mode, 2);
    EXPECT_FLOAT_EQ(stage.settings().temperature, 5000.0f);
    EXPECT_FLOAT_EQ(stage.settings().tint, 0.0f);
    const KsPixel w = ksTemperatureToWhite(&stage.image->profile, 5000.0f, 0.0f);
    expectPixel(stage.raster->rawWhite(), w.r, w.g, w.b, 1e-3f);
    EXPECT_EQ(stage.raster->lightSourceParam()->currentIndex(), -1);
}

// In manual mode the raw white is the fixed quantity, and temperature and tint are derived from it
// through the profile. When the profile changes, the white must stay exact and the temperature is
// worked out anew; the other way round, the picture would shift.
TEST(KsColorCorrectionRaster, ProfileChangeInManualKeepsTheRawWhite)
{
    Stage stage([](FakeImage& i) { makeTableProfile(i.profile); });
    stage.userSets(stage.raster->samplerParam(), KsPixel(90, 100, 70, 256));
    const KsPixel white = stage.raster->rawWhite();
    {
        // The write lock covers both the change and its notice, and is released before events are
        // processed.
        KsWriteLocker lock(stage.image->lock());
        stage.image->profile.setEnabled(false);
        stage.raster->cameraProfileChanged(lock);
    }
    processEvents();
    EXPECT_EQ(stage.settings().mode, 3);
    expectPixel(stage.raster->rawWhite(), white.r, white.g, white.b, 0.0f);
    float t = 0.0f, g = 0.0f;
    ksWhiteToTemperature(&stage.image->profile, white, t, g);
    EXPECT_FLOAT_EQ(stage.settings().temperature, t);
    EXPECT_FLOAT_EQ(stage.raster->manualTemperature(), t);
}

// The stage is built while the image has no profile, so its list holds just three entries. The
// signal must make it rebuild the list, enter profile mode and take the new illuminant's type,
// without any user action.
TEST(KsColorCorrectionRaster, CreatedProfileSwitchesToItsIlluminant)
{
    Stage stage([](FakeImage& i) { i.hasProfile = false; });
    EXPECT_EQ(stage.raster->lightSourceParam()->count(), 3);
    stage.image->hasProfile = true;
    makeTableProfile(stage.image->profile);
    emit stage.image->cameraProfileCreated();
    processEvents();
    EXPECT_EQ(stage.settings().mode, 2);
    EXPECT_EQ(stage.settings().lightSource, stage.image->profile.illumProfile().info().type());
    EXPECT_GT(stage.raster->lightSourceParam()->count(), 3);
    KsReadLocker lock(stage.image->lock());
    const KsPixel expected = stage.raster->profileRawWhite(lock);
    expectPixel(stage.raster->rawWhite(), expected.r, expected.g, expected.b, 1e-3f);
}

// --- Tiles ------------------------------------------------------------------------------------

TEST(KsColorCorrectionRaster, BothSetsOffPassesTheSourceExactly)
{
    // Each source pixel carries its own coordinates, so a tile shifted by even one pixel fails.
    // For this rect the first output pixel must be red 8, green 4.
    Stage stage({}, [](int x, int y) { return KsPixel(float(x), float(y), float(x + y), 256); });
    stage.raster->paramSet(0)->setEnabled(false, nullptr);
    const KsRect rect(8, 4, 40, 30);
    const KsRefPtr<KsChunkyData> out = stage.tile(rect);
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x) {
            const KsPixel p = *out->pixelAt(y, x);
            ASSERT_EQ(p.r, float(rect.left + x));
            ASSERT_EQ(p.g, float(rect.top + y));
        }
}

// A tile is the same part of a larger tile bit for bit, with the
// illuminant table in use and with the highlight roll-off (which reads the
// block's margin) on and off: the tile's rows are balanced and converted
// at their own places.
TEST(KsColorCorrectionRaster, TilesAreCutsOfALargerTileWithAndWithoutRecovery)
{
    // Red and green rise steadily while blue jumps each time it wraps at 190, so both smooth areas
    // and hard edges occur. Red passes the clip level of 200 from x = 73 on, where it is 20 + 2.5
    // x 73 = 202.5.
    auto gradient = [](int x, int y) {
        return KsPixel(20.0f + 2.5f * float(x), 30.0f + 1.75f * float(y), 10.0f + float((x * 7 + y * 3) % 190), 256);
    };
    Stage stage(
        [](FakeImage& i) {
            makeTableProfile(i.profile);
            i.raw = true;
        },
        gradient, 80, 72);
    // Strength 100 leaves highlights alone and lower values roll them off, so the two passes cover
    // the step off and on.
    for (const int strength : {100, 40}) {
        stage.userSets(stage.raster->recoveryParam(), strength);
        // The last two numbers are right and bottom, so part is 39 x 33 pixels. Its odd offset of
        // 11, 5 keeps it off any block grid starting at 0, and it lies wholly inside the larger
        // tile.
        const KsRect whole(0, 0, 80, 72), part(11, 5, 50, 38);
        const KsRefPtr<KsChunkyData> big = stage.tile(whole), small = stage.tile(part);
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x) {
                const KsPixel a = *small->pixelAt(y, x), b = *big->pixelAt(y + part.top, x + part.left);
                ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a)
                    << strength << " at " << x << ", " << y;
            }
        // The correction is not the identity here.
        EXPECT_NE(small->pixelAt(0, 0)->r, gradient(part.left, part.top).r);
    }
}

// Covers three kinds of image: plain raw, where lower strength reduces colour; non-raw, where the
// recovery display changes nothing; and raw in packed mode 1, where the display marks the bright
// pixel.
TEST(KsColorCorrectionRaster, HighlightStepsFollowStrengthAndImageKind)
{
    // Without a camera profile the white balance and illuminant pass are
    // plain copies, so the highlight step alone is seen.
    auto bright = [](int x, int) { return x < 32 ? KsPixel(100, 100, 100, 256) : KsPixel(199, 150, 120, 256); };
    auto setup = [](bool raw, bool packed) {
        return [=](FakeImage& i) {
            i.hasProfile = false;
            i.raw = raw;
            i.packedMode1 = packed;
            i.clip = KsPixel(200, 200, 200, 256);
        };
    };
    const KsRect rect(0, 0, 64, 8);
    {
        Stage stage(setup(true, false), bright);
        const KsRefPtr<KsChunkyData> out = stage.tile(rect);
        expectPixel(*out->pixelAt(0, 40), 199, 150, 120, 0.0f);
        // Strength 0 is the strongest roll-off, the opposite end from the default tile computed
        // just above.
        stage.userSets(stage.raster->recoveryParam(), 0);
        const KsRefPtr<KsChunkyData> rolled = stage.tile(rect);
        // Threshold 0.67 x 194 = 130: the grey pixel at 100 stays, the
        // bright one at 154.75 loses colour.
        expectPixel(*rolled->pixelAt(0, 0), 100, 100, 100, 0.0f);
        // The level compared with the threshold is (199 + 2 x 150 + 120) / 4 = 154.75. The
        // source's red minus blue is 199 - 120 = 79; it must shrink but stay above 0, as the
        // colour fades and does not turn grey.
        const KsPixel p = *rolled->pixelAt(0, 40);
        EXPECT_LT(p.r - p.b, 79.0f);
        EXPECT_GT(p.r - p.b, 0.0f);
    }
    for (bool packed : {false, true}) {
        // A JPEG, or an image demosaiced by the X-Trans reader.
        Stage stage(setup(packed, packed), bright);
        {
            // Opens an editing session for the recovery display. The lock is confined to these
            // braces so that the parameter change below is delivered without it.
            KsReadLocker lock(stage.image->lock());
            stage.raster->beginEditing(0, lock);
        }
        stage.userSets(stage.raster->showRecoveryParam(), true);
        const KsRefPtr<KsChunkyData> out = stage.tile(rect);
        if (packed)
            expectPixel(*out->pixelAt(0, 40), 200, 0, 0, 0.0f);
        else
            expectPixel(*out->pixelAt(0, 40), 199, 150, 120, 0.0f);
        expectPixel(*out->pixelAt(0, 0), 100, 100, 100, 0.0f);
        KsReadLocker lock(stage.image->lock());
        stage.raster->endEditing(false, lock);
    }
}

// Many tiles ask for the automatic white at once, yet it may be measured only once until the
// source changes. Tiles run on worker threads, while parameter changes must reach their listeners
// on the application's thread.
TEST(KsColorCorrectionRaster, AutomaticWhiteOncePerSourceAndParamsOnGuiThread)
{
    Stage stage([](FakeImage& i) { makeTableProfile(i.profile); },
                [](int x, int y) { return KsPixel(50.0f + float((x * 7 + y) % 40), 90, 60, 256); }, 512, 512);
    stage.userSelects(stage.raster->modeParam(), 1);
    std::vector<QThread*> threads;
    std::mutex threadsMutex;
    QList<KsParamSpec*> params;
    stage.raster->paramSet(0)->collectParams(params);
    // A direct connection runs the handler on whichever thread emits the signal, so the recorded
    // thread is the emitter's. A queued one would hide a change sent from a worker. The vector
    // needs its mutex because several threads might record at the same time.
    for (KsParamSpec* p : params)
        QObject::connect(p, &KsParamSpec::paramChanged, p,
                         [&](KsParamSpec*, void*) {
                             std::lock_guard<std::mutex> g(threadsMutex);
                             threads.push_back(QThread::currentThread());
                         },
                         Qt::DirectConnection);
    // Covers the upper half of the 512 x 512 source with 8 columns and 4 rows of 64-pixel tiles;
    // tile 10, for example, starts at 128, 64. launch::async forces real threads, get waits for
    // each tile and passes on its exception, and events are processed only when all are done.
    auto run32 = [&]() {
        std::vector<std::future<void>> tiles;
        for (int i = 0; i < 32; ++i)
            tiles.push_back(std::async(std::launch::async, [&stage, i]() {
                stage.tile(KsRect((i % 8) * 64, (i / 8) * 64, (i % 8) * 64 + 64, (i / 8) * 64 + 64));
            }));
        for (auto& t : tiles)
            t.get();
        processEvents();
    };
    run32();
    EXPECT_EQ(stage.raster->autoWhiteRuns(), 1);
    const KsPixel measured = stage.raster->autoRawWhite();
    expectPixel(stage.raster->rawWhite(), measured.r, measured.g, measured.b, 0.0f);
    {
        KsReadLocker lock(stage.image->lock());
        // Tells the stage its input is new, which makes the old measurement stale. The next 32
        // tiles together must add exactly one run, taking the count from 1 to 2.
        stage.raster->sourceChanged(lock);
    }
    run32();
    EXPECT_EQ(stage.raster->autoWhiteRuns(), 2);
    // Guards the loop below, which would pass without checking anything if no change had been
    // recorded.
    EXPECT_FALSE(threads.empty());
    for (QThread* t : threads)
        EXPECT_EQ(t, QCoreApplication::instance()->thread());
}
