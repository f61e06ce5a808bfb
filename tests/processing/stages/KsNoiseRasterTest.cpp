/*
 * Checks the noise-reduction raster stage from its stored settings up to the pixels of finished
 * tiles. The helpers at the top move settings records through XMP packets, compare records and
 * pixel blocks, and rebuild a tile by running the matching engine directly. Each test builds its
 * own NoiseStage, edits settings or parameters, usually requests tiles, and compares status,
 * parameters or pixels with expected values. Parameter updates are posted to the main thread, so
 * tests deliver pending events before reading parameter values. Stage defaults are shared by the
 * whole process, and tests that set them put the default ones back at the end.
 */
#include "FakeBlobDialogs.h"
#include "NoiseStageFixture.h"

#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsBoolParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFakePresetDialogs.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsModeParam.h"
#include "params/KsNoisePresetMgr.h"
#include "params/KsNoiseProfileParam.h"
#include "params/KsParamSet.h"
#include "pixel/KsBufferOps.h"
#include "processing/noise/KsDCTNoiseEngine.h"
#include "processing/noise/KsDefringe.h"
#include "processing/noise/KsMultiScaleNoiseEngine.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsSmartPresetInfo.h"
#include "processing/stages/KsStageDefaults.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace noisetest;

namespace {

const char* const kNs = kXmpNsSv;

// The const_cast lets tests pass a const record although taking its mutex needs a non-const one.
// The held lock is handed on to writeXmp, so it must live until that call returns. The mask holds
// raw group bits.
void writeRecord(const KsNoiseRaster::Settings& s, KsXMP& packet, int32_t instance, uint32_t mask)
{
    auto& record = const_cast<KsNoiseRaster::Settings&>(s);
    KsMutexLocker held(record.mutex());
    record.writeXmp(kNs, packet, instance, KsSettingsGroups::fromBits(mask), held);
}

void readRecord(KsNoiseRaster::Settings& s, KsXMP& packet, int32_t instance)
{
    KsMutexLocker held(s.mutex());
    s.readXmp(kNs, packet, instance, held);
}

// Uses EXPECT for each field, so one run reports every field that differs. Only the radius gets a
// rounding tolerance; the other fields must match exactly.
void expectSameRecord(const KsNoiseRaster::Settings& a, const KsNoiseRaster::Settings& b)
{
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.quality, b.quality);
    EXPECT_EQ(a.lumEnabled, b.lumEnabled);
    EXPECT_EQ(a.lumSmoothing, b.lumSmoothing);
    EXPECT_EQ(a.lumResidStrength, b.lumResidStrength);
    EXPECT_EQ(a.sharpenStrength, b.sharpenStrength);
    EXPECT_FLOAT_EQ(a.sharpenRadius, b.sharpenRadius);
    EXPECT_EQ(a.sharpenMasking, b.sharpenMasking);
    EXPECT_EQ(a.chromaStrength, b.chromaStrength);
    EXPECT_EQ(a.defringeStrength, b.defringeStrength);
}

// The numbers all differ from one another, so two swapped keys would show up as a mismatch. They
// also lie inside the ranges applied on reading, for example radius 1.35 between 0.5 and 2.0, so a
// round trip returns them unchanged.
void fillRecord(KsNoiseRaster::Settings& s)
{
    s.mode = 1;
    s.quality = 2;
    s.lumEnabled = true;
    s.lumSmoothing = 41;
    s.lumResidStrength = 12;
    s.sharpenStrength = 150;
    s.sharpenRadius = 1.35f;
    s.sharpenMasking = 7;
    s.chromaStrength = 88;
    s.defringeStrength = 3;
}

// Compares floats exactly, with no tolerance, because the tests claim identical results and not
// merely close ones. A NaN in either block makes the result false, since NaN differs even from
// itself. The size check comes first so that the loop never indexes outside the second block.
bool samePixels(const KsChunkyData& a, const KsChunkyData& b)
{
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const KsPixel& p = *a.pixelAt(y, x);
            const KsPixel& q = *b.pixelAt(y, x);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a)
                return false;
        }
    return true;
}

// Peak signal-to-noise ratio in dB over red, green and blue, with 256 as the peak; alpha is left
// out. The image block is indexed from 0, while the clean function takes full coordinates, hence
// the added rect.left and rect.top. A mean squared error of 65.536 gives 65536 / 65.536 = 1000, so
// 30 dB. Identical images divide by zero and give infinity.
double psnr(const KsChunkyData& image, const std::function<KsPixel(int, int)>& clean, const KsRect& rect)
{
    double sum = 0.0;
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x) {
            const KsPixel& p = *image.pixelAt(y, x);
            const KsPixel c = clean(rect.left + x, rect.top + y);
            sum += double(p.r - c.r) * (p.r - c.r) + double(p.g - c.g) * (p.g - c.g) +
                   double(p.b - c.b) * (p.b - c.b);
        }
    const double mse = sum / (3.0 * rect.width() * rect.height());
    return 10.0 * std::log10(256.0 * 256.0 / mse);
}

// What the stage should produce: the engine of the settings run directly on
// the grown source block (edges replicated for quality 0, mirrored
// otherwise), the defringe filter, and the requested rectangle cut out.
KsRefPtr<KsChunkyData> engineDirect(NoiseStage& stage, int32_t level, const KsRect& rect, bool denoise, bool sharpen,
                                    KsRaster* pilotRaster = nullptr)
{
    const KsNoiseRaster::Settings& s = stage.settings();
    const int margin = KsNoiseRaster::engineMargin(s.quality);
    const KsRect grown = rect.expanded(margin);
    // The requested rectangle in the grown block's own coordinates. For rect (40, 24, 104, 72) and
    // a margin m it is (m, m, m + 64, m + 48).
    const KsRect inner(margin, margin, margin + rect.width(), margin + rect.height());
    KsReadLocker lock(stage.image->lock());
    KsRectContents contents;
    contents.kind = KsRectContents::Planar;
    contents.level = level;
    contents.rect = grown;
    contents.edgeMode = s.quality == 0 ? 1 : 2;
    KsCalcStatus status;
    KsRefPtr<KsPlanarData> block = stage.source->calcPlanar(contents, status, lock);
    // Without a pilot raster the engine gets the same block as both working and guiding input.
    KsRefPtr<KsPlanarData> pilot = block;
    if (pilotRaster) {
        // The pilot uses edge mode 1 for every quality, even where the working block was fetched
        // with mode 2. Level and rectangle stay the same, so both blocks line up pixel by pixel.
        contents.edgeMode = 1;
        pilot = pilotRaster->calcPlanar(contents, status, lock);
    }
    KsRefPtr<KsPlanarData> out = KsPlanarData::create(3, grown.width(), grown.height());
    const KsRefPtr<KsNoiseProfile> profile = stage.raster->profileInUse();
    // A strength of 0 is how the denoising engines below are told to leave sharpening out.
    const int sharpenStrength = sharpen ? s.sharpenStrength : 0;
    // Sharpening alone goes through the DCT engine whatever the quality, so a quality 0 record
    // does not reach the multi-scale engine here. The margin and edge mode were still chosen by
    // the quality above.
    if (!denoise && sharpen) {
        KsDCTNoiseEngine engine;
        engine.setLevel(level);
        engine.setSharpenStrength(s.sharpenStrength);
        engine.setSharpenRadius(s.sharpenRadius);
        engine.setSharpenMasking(s.sharpenMasking);
        engine.sharpenOnly(block, out, status);
    } else if (s.quality == 0) {
        KsMultiScaleNoiseEngine engine;
        engine.setProfile(profile.get());
        engine.setColorMatrices(stage.raster->camToWork(), stage.raster->workToCam());
        engine.setLevel(level);
        engine.setLumEnabled(s.lumEnabled);
        engine.setSmoothing(s.lumSmoothing);
        // Integer arithmetic, and the order matters: smoothing 35 gives 140 / 3 = 46, while
        // dividing first would give 44.
        engine.setDetailSmoothing(4 * s.lumSmoothing / 3);
        engine.setResidualStrength(s.lumResidStrength);
        engine.setChromaStrength(s.chromaStrength);
        engine.setChromaComplement(100 - s.chromaStrength);
        engine.setSharpenStrength(sharpenStrength);
        engine.setSharpenRadius(s.sharpenRadius);
        engine.setSharpenMasking(s.sharpenMasking);
        // The position is the corner of the grown block, not of the requested rectangle, because
        // the grown block is what the engine processes.
        engine.setTilePosition(level, grown.left, grown.top);
        engine.run(block, pilot, out, status);
    } else {
        KsDCTNoiseEngine engine;
        engine.setProfile(profile.get());
        engine.setColorMatrix(stage.raster->camToWork());
        engine.setLevel(level);
        engine.setLumEnabled(s.lumEnabled);
        engine.setSmoothing(s.lumSmoothing);
        engine.setResidualStrength(s.lumResidStrength);
        engine.setChromaStrength(s.chromaStrength);
        engine.setSharpenStrength(sharpenStrength);
        engine.setSharpenRadius(s.sharpenRadius);
        engine.setSharpenMasking(s.sharpenMasking);
        // Qualities 1 and 2 share this engine and differ here only in the turbo flag, which is set
        // for quality 1.
        engine.setTurbo(s.quality == 1 ? 1 : 0);
        engine.setPilotPass(1);
        engine.run(block, pilot, out, status);
    }
    // This is the opposite of the sharpening-only condition above, so defringing follows a
    // denoising engine and is skipped after sharpenOnly, even at strength 100.
    if (denoise || !sharpen) {
        if (s.defringeStrength > 0) {
            KsDefringeParams params;
            params.setThreshold(KsNoiseRaster::defringeThreshold(s.defringeStrength));
            // The filter covers 4 pixels more than the cut-out on each side. That area stays
            // inside the grown block only while the engine margin is at least 4.
            ksDefringe(params, out, inner.expanded(4));
        }
    }
    KsRefPtr<KsChunkyData> result = KsChunkyData::create(rect.width(), rect.height());
    ksPlanarRectToChunky(out, inner, result);
    return result;
}

// The demosaic stage at the bottom of a raw chain, giving the clean scene
// as its camera values.
class PilotConverter : public KsRGGBConverter
{
public:
    PilotConverter(KsImageCore* image, KsReadLocker& lock, int w, int h) : KsRGGBConverter(image, lock)
    {
        setUncached(1);
        setDimensions(w, h, lock);
    }
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus&,
                              KsReadLocker&) override
    {
        // The destination is indexed from 0, but the scene is sampled at the rectangle's position
        // within the level. The values carry no noise, which is what makes this pilot tell apart
        // from the noisy working tile.
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                *destination->pixelAt(y, x) = cleanPixel(level, rect.left + x, rect.top + y);
    }
};

// Records the thread of every parameter change of the raster.
struct ChangeThreads
{
    // Connects to the parameters found in every set at the time of construction. The slots keep a
    // pointer to this object, so it must stay alive and in place for as long as changes are to be
    // recorded.
    explicit ChangeThreads(KsNoiseRaster* raster)
    {
        for (int i = 0; i < raster->paramSetCount(); ++i) {
            QList<KsParamSpec*> params;
            raster->paramSet(i)->collectParams(params);
            for (KsParamSpec* p : params)
                QObject::connect(
                    p, &KsParamSpec::paramChanged, p,
                    [this](KsParamSpec*, void*) {
                        // The direct connection runs this in the thread that emits the signal, so
                        // currentThread names the real origin of the change; a queued one would
                        // report the receiver's thread instead. Several threads may emit at once,
                        // hence the mutex.
                        std::lock_guard<std::mutex> hold(mutex);
                        threads.push_back(QThread::currentThread());
                    },
                    Qt::DirectConnection);
        }
    }
    std::mutex mutex;
    std::vector<QThread*> threads;
};

} // namespace

// --- Settings as XMP ------------------------------------------------------------------------------

TEST(KsNoiseSettings, WriteSelectsByInstanceAndGroup)
{
    NoiseStage stage;
    fillRecord(stage.settings());
    struct Row
    {
        // Selects the part of the record: 0 for the noise keys, 1 for the sharpening keys, -1 for
        // both.
        int32_t instance;
        // Group bits that narrow the choice further. In the rows below 0x200 lets the luminance
        // keys through and 0x800 the sharpening keys, while 0 together with instance -1 restricts
        // nothing. Instance 1 with 0x600 writes nothing, as neither bit is the sharpening one.
        uint32_t mask;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    } table[] = {
        // Neither noise group: mode and engine still go with instance 0.
        {0, 0x800, {"NRMode", "NRQuality"}, {"NRLumEnabled", "NRChromaStrength", "SharpenStrength"}},
        {0, 0x200, {"NRMode", "NRQuality", "NRLumEnabled", "NRLumSmoothing", "NRLumResidStrength"},
         {"NRChromaStrength", "DefringeStrength"}},
        {1, 0x800, {"SharpenStrength", "SharpenRadius", "SharpenMasking"}, {"NRMode", "NRQuality", "NRLumEnabled"}},
        {1, 0x600, {}, {"SharpenStrength", "NRMode"}},
        {-1, 0, {"NRMode", "NRLumSmoothing", "NRChromaStrength", "DefringeStrength", "SharpenMasking"}, {}},
    };
    for (const Row& row : table) {
        // Each row needs a fresh packet, or keys left by the row before would break the checks for
        // absent names.
        KsXMP packet;
        writeRecord(stage.settings(), packet, row.instance, row.mask);
        for (const char* name : row.present)
            EXPECT_TRUE(packet.hasProperty(kNs, name)) << row.instance << " " << row.mask << " " << name;
        for (const char* name : row.absent)
            EXPECT_FALSE(packet.hasProperty(kNs, name)) << row.instance << " " << row.mask << " " << name;
    }
}

// Checks that writing, reading and copying agree: a record must survive the direct trip through a
// packet and also the trip through a copied packet.
TEST(KsNoiseSettings, ReadWriteAndGroupCopyGiveEqualRecords)
{
    NoiseStage stage;
    fillRecord(stage.settings());
    KsXMP written;
    writeRecord(stage.settings(), written, -1, 0);

    // A record built on its own and not taken from the stage, so the values compared below have to
    // come from the packet.
    KsNoiseRaster::Settings read(nullptr);
    readRecord(read, written, -1);
    expectSameRecord(read, stage.settings());

    KsXMP copied;
    // A default-constructed group set restricts nothing, like the mask 0 used for the write.
    KsNoiseRaster::copySettingsGroups(kNs, written, -1, KsSettingsGroups(), kNs, copied);
    KsNoiseRaster::Settings fromCopy(nullptr);
    readRecord(fromCopy, copied, -1);
    expectSameRecord(fromCopy, stage.settings());

    // The copy follows the same rules as the write: instance 1 takes only
    // the sharpening keys, instance 0 always mode and engine.
    KsXMP sharpening;
    KsNoiseRaster::copySettingsGroups(kNs, written, 1, KsSettingsGroup::Sharpening, kNs, sharpening);
    EXPECT_TRUE(sharpening.hasProperty(kNs, "SharpenRadius"));
    EXPECT_FALSE(sharpening.hasProperty(kNs, "NRMode"));
    KsXMP modeOnly;
    KsNoiseRaster::copySettingsGroups(kNs, written, 0, KsSettingsGroup::Sharpening, kNs, modeOnly);
    EXPECT_TRUE(modeOnly.hasProperty(kNs, "NRQuality"));
    EXPECT_FALSE(modeOnly.hasProperty(kNs, "NRLumSmoothing"));
    EXPECT_FALSE(modeOnly.hasProperty(kNs, "SharpenRadius"));
}

TEST(KsNoiseSettings, MissingQualityReadsAsFastestEngineOnlyForInstanceZero)
{
    tonetest::ensureApp();
    KsStageDefaults defaults;
    // This preference gives quality 2, which differs from the expected fallback 0. It has to be
    // set before the stage is built, because a new record takes its quality at that point.
    defaults.noiseEngine = QStringLiteral("4");
    ksSetStageDefaults(defaults);
    NoiseStage stage;
    EXPECT_EQ(stage.settings().quality, 2);
    KsXMP empty;
    // The empty packet is read for the sharpening part first. Quality does not belong to that part
    // and must keep its value; only the read for instance 0 below may reset it.
    readRecord(stage.settings(), empty, 1);
    EXPECT_EQ(stage.settings().quality, 2);
    readRecord(stage.settings(), empty, 0);
    EXPECT_EQ(stage.settings().quality, 0);
    // Later tests in the same process would otherwise inherit the changed preference.
    ksSetStageDefaults(KsStageDefaults());
}

TEST(KsNoiseSettings, NewRecordsFollowThePreferences)
{
    tonetest::ensureApp();
    const std::pair<const char*, int> engines[] = {{"3", 0}, {"4", 2}, {"4T", 1}, {"5", 1}, {"", 1}};
    for (const auto& e : engines)
        EXPECT_EQ(KsNoiseRaster::qualityFromPreference(e.first), e.second) << e.first;

    KsStageDefaults preferences;
    // The raw and JPEG flags are opposites, so a stage that consulted the wrong one would fail in
    // both blocks below.
    preferences.noiseEngine = QStringLiteral("3");
    preferences.rawLuminanceNoise = true;
    preferences.jpegLuminanceNoise = false;
    ksSetStageDefaults(preferences);
    {
        NoiseStage raw;
        EXPECT_EQ(raw.settings().quality, 0);
        EXPECT_TRUE(raw.settings().lumEnabled);
        EXPECT_TRUE(raw.raster->lumNoiseEnabled());
        // The defaults record ignores the preferences: it keeps quality 1 although the preference
        // just gave the stage's own record quality 0.
        auto* defaults = static_cast<KsNoiseRaster::Settings*>(raw.raster->defaultSettings());
        EXPECT_EQ(defaults->mode, 1);
        EXPECT_EQ(defaults->quality, 1);
    }
    {
        NoiseStage jpeg([](NoiseImage& image) { image.raw = false; });
        EXPECT_FALSE(jpeg.settings().lumEnabled);
        EXPECT_FALSE(jpeg.raster->lumNoiseEnabled());
    }
    ksSetStageDefaults(KsStageDefaults());
}

// Packets come from files: values outside the parameters' ranges would give
// a zero-width sharpening kernel or absurd thresholds, NaN a NaN tile.
TEST(KsNoiseSettings, HostileValuesAreBroughtIntoRange)
{
    struct Row
    {
        const char* name;
        const char* text;
        // Reads the affected field as a double, so that one table can cover both integer and float
        // fields.
        std::function<double(const KsNoiseRaster::Settings&)> field;
        // Out-of-range numbers end at the nearest limit, for example radius 1e9 at 2.0 and
        // strength 5000000 at 200. NaN has no nearest limit, since every ordered comparison with
        // it is false, and is expected to become 0.6.
        double expected;
    } table[] = {
        {"SharpenRadius", "0", [](const auto& s) { return double(s.sharpenRadius); }, 0.5},
        {"SharpenRadius", "-3", [](const auto& s) { return double(s.sharpenRadius); }, 0.5},
        {"SharpenRadius", "1e9", [](const auto& s) { return double(s.sharpenRadius); }, 2.0},
        {"SharpenRadius", "NaN", [](const auto& s) { return double(s.sharpenRadius); }, 0.6f},
        {"SharpenStrength", "5000000", [](const auto& s) { return double(s.sharpenStrength); }, 200},
        {"NRLumSmoothing", "5000000", [](const auto& s) { return double(s.lumSmoothing); }, 100},
        {"NRChromaStrength", "-20", [](const auto& s) { return double(s.chromaStrength); }, 0},
        {"DefringeStrength", "101", [](const auto& s) { return double(s.defringeStrength); }, 100},
        {"NRMode", "7", [](const auto& s) { return double(s.mode); }, 1},
        {"NRQuality", "-3", [](const auto& s) { return double(s.quality); }, 0},
        {"NRQuality", "9", [](const auto& s) { return double(s.quality); }, 2},
    };
    tonetest::ensureApp();
    for (const Row& row : table) {
        KsXMP packet;
        packet.setString(kNs, row.name, row.text);
        KsNoiseRaster::Settings s(nullptr);
        readRecord(s, packet, -1);
        EXPECT_FLOAT_EQ(float(row.field(s)), float(row.expected)) << row.name << " " << row.text;
    }
}

// --- Parameters -------------------------------------------------------------------------------

TEST(KsNoiseParams, StrengthSliderSwitchesToManualAndStoresAllFour)
{
    NoiseStage stage;
    stage.warmUp();
    // The rest of the test is about leaving mode 0, so it makes no sense to go on from another
    // mode.
    ASSERT_EQ(stage.settings().mode, 0);
    // Mode 0 shows the smart values (no trained data: the initial ones) and
    // the lookup's indicator.
    EXPECT_EQ(stage.raster->lumResidStrengthParam()->value(), 65);
    EXPECT_EQ(stage.raster->modeParam()->status(), 2);

    // Moving one slider while smart values are shown must switch to manual mode and store the
    // other three as displayed (25, 65 and 0). Otherwise touching chroma would make the remaining
    // values jump.
    stage.raster->chromaStrengthParam()->setValue(30, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(stage.settings().mode, 1);
    EXPECT_EQ(stage.settings().chromaStrength, 30);
    EXPECT_EQ(stage.settings().lumSmoothing, 25);
    EXPECT_EQ(stage.settings().lumResidStrength, 65);
    EXPECT_EQ(stage.settings().defringeStrength, 0);
    EXPECT_EQ(stage.raster->modeParam()->mode(), 1);
    EXPECT_EQ(stage.raster->modeParam()->status(), 3);

    // Back in mode 0 the smart values return, the settings stay.
    stage.raster->modeParam()->setMode(0, nullptr);
    QCoreApplication::processEvents();
    // The parameter shows the smart value 50 again while the record still holds the manual 30, so
    // the displayed and the stored value may differ in mode 0.
    EXPECT_EQ(stage.raster->chromaStrengthParam()->value(), 50);
    EXPECT_EQ(stage.settings().chromaStrength, 30);
}

TEST(KsNoiseParams, EnabledStatesFollowLuminanceAndNoiseReduction)
{
    NoiseStage stage;
    stage.edit([](KsNoiseRaster::Settings& s) { s.lumEnabled = false; });
    EXPECT_FALSE(stage.raster->lumSmoothingParam()->isEnabled());
    EXPECT_FALSE(stage.raster->lumResidStrengthParam()->isEnabled());
    stage.raster->lumEnabledParam()->setValue(true, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(stage.settings().lumEnabled);
    EXPECT_TRUE(stage.raster->lumSmoothingParam()->isEnabled());
    EXPECT_TRUE(stage.raster->lumResidStrengthParam()->isEnabled());

    // Switches off first and then on, so a state that never changes fails in one of the two
    // rounds.
    for (bool on : {false, true}) {
        KsReadLocker lock(stage.image->lock());
        stage.raster->paramSet(0)->setEnabled(on, nullptr);
        stage.raster->paramSetChanged(stage.raster->paramSet(0), lock);
        // Masking is a sharpening control, yet here it follows parameter set 0, the noise
        // reduction set.
        EXPECT_EQ(stage.raster->sharpenMaskingParam()->isEnabled(), on);
    }
}

// Walks one sample through its life: refused training, accepted training, lookup by a tile, and
// removal in the viewer.
TEST(KsNoiseParams, TrainingAndViewingTheTrainedStore)
{
    // Answers the dialogs that training and viewing open and records their texts. It is created
    // first so that it is in place for every one of these calls.
    KsFakePresetDialogs dialogs;
    NoiseStage stage;
    const KsSmartPresetMgr::ImageInfo info = ksSmartPresetInfo(&stage.image->record);
    stage.edit([](KsNoiseRaster::Settings& s) { s.lumEnabled = false; });
    stage.raster->trainPreset();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_EQ(dialogs.errors.first(), "Luminance filtering must be enabled for training.");
    EXPECT_EQ(dialogs.titles.first(), "Error");
    // The refusal must not only report an error but also leave the store untouched.
    EXPECT_TRUE(KsNoisePresetMgr(4).readSamples(info).isEmpty());

    stage.edit([](KsNoiseRaster::Settings& s) {
        s.lumEnabled = true;
        s.mode = 1;
        s.lumSmoothing = 40;
    });
    stage.raster->trainPreset();
    const QList<KsSmartPresetMgr::Sample> samples = KsNoisePresetMgr(4).readSamples(info);
    ASSERT_EQ(samples.size(), 1);
    EXPECT_FLOAT_EQ(samples.first().values[0], 40.0f);
    // Training makes the earlier lookup out of date, so the stage must look the values up again
    // before it relies on them.
    EXPECT_FALSE(stage.raster->smartPresetValid());

    // Mode 0 looks the trained value up; the viewer's removal makes the
    // lookup due again and switches to manual with the values shown.
    stage.edit([](KsNoiseRaster::Settings& s) { s.mode = 0; });
    // Requesting a tile is what triggers the lookup. Its result reaches the parameters through
    // posted events, so they are delivered before the slider is read.
    stage.tile(0, KsRect(0, 0, 8, 8));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(stage.raster->lumSmoothingParam()->value(), 40);
    // Makes the fake viewer remove row 0, the only sample stored at this point.
    dialogs.removeRows = {0};
    stage.raster->viewPreset();
    EXPECT_EQ(dialogs.viewTitle, "Noise reduction (engine = HW4)");
    EXPECT_FALSE(stage.raster->smartPresetValid());
    EXPECT_EQ(stage.settings().mode, 1);
    // The value 40 now lives in the record itself, which is why it survives although the store is
    // empty.
    EXPECT_EQ(stage.settings().lumSmoothing, 40);
    EXPECT_TRUE(KsNoisePresetMgr(4).readSamples(info).isEmpty());
}

// A record copied from another camera (or imported) is looked up by the
// next tile, not the stage's earlier answer.
TEST(KsNoiseParams, CopiedRecordsAreLookedUpAgain)
{
    KsFakePresetDialogs dialogs;
    FakeBlobDialogs lists;
    NoiseStage stage;
    const KsSmartPresetMgr::ImageInfo info = ksSmartPresetInfo(&stage.image->record);
    KsSmartPresetMgr::ImageInfo other = info;
    // A changed model name makes this a different camera, so the sample trained below must not be
    // found for the stage's own image.
    other.model += QStringLiteral(" II");
    const float values[4] = {12.0f, 34.0f, 56.0f, 7.0f};
    ASSERT_TRUE(KsNoisePresetMgr(4).train(other, KsVector(values, 4)));
    stage.edit([](KsNoiseRaster::Settings& s) {
        s.lumEnabled = true;
        s.mode = 0;
    });
    stage.tile(0, KsRect(0, 0, 8, 8));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(stage.raster->smartPresetValid());
    // Still the initial value, not the 12 just trained: the lookup was made and found nothing for
    // this camera. That valid but empty answer is what the copy has to invalidate.
    EXPECT_EQ(stage.raster->lumSmoothingParam()->value(), 25);

    // Scripted choices for the copy: answer 0 to the preset dialog and row 0 of the list.
    dialogs.answers = {0};
    lists.row = 0;
    stage.raster->copyFromOtherPreset();
    ASSERT_EQ(KsNoisePresetMgr(4).readSamples(info).size(), 1);
    EXPECT_FALSE(stage.raster->smartPresetValid());
    stage.tile(0, KsRect(0, 0, 8, 8));
    QCoreApplication::sendPostedEvents();
    // The first trained value, 12, is the luminance smoothing; it arrives only because the second
    // tile repeated the lookup.
    EXPECT_EQ(stage.raster->lumSmoothingParam()->value(), 12);
}

// --- Profile and matrices ------------------------------------------------------------------------

TEST(KsNoiseProfileChoice, CameraProfileOrAnalysis)
{
    NoiseStage withCamera([](NoiseImage& image) { image.giveCameraNoiseProfile(); });
    KsEnumParam* mode = withCamera.raster->profileModeParam();
    EXPECT_EQ(mode->currentIndex(), 0);
    // Entry 0 is the camera profile. Its status is -1 when the camera has one and 2, checked
    // further down, when it does not.
    EXPECT_EQ(mode->itemStatus(mode->indexOfId(0)), -1);
    // Compares pointers, so the parameter must share the sensor's profile object; an equal copy
    // would fail.
    EXPECT_EQ(withCamera.raster->noiseProfileParam()->profile().get(),
              withCamera.image->profile.sensorProfile().sharedNoiseProfile().get());
    // The tiles use it: no analysis is asked for.
    withCamera.tile(0, KsRect(0, 0, 16, 16));
    EXPECT_EQ(withCamera.image->autoCalls.load(), 0);

    NoiseStage without;
    mode = without.raster->profileModeParam();
    EXPECT_EQ(mode->itemStatus(mode->indexOfId(0)), 2);
    EXPECT_EQ(mode->currentIndex(), 1);
    // With entry 1 selected the profile comes from image analysis, and no tile has asked for that
    // yet.
    EXPECT_FALSE(without.raster->noiseProfileParam()->hasProfile());
}

TEST(KsNoiseProfileChoice, WhiteMultipliersAndMatrices)
{
    // Each multiplier is the largest channel divided by its own channel, so the smallest one is 1:
    // for 128, 256, 64 that gives 2, 1, 4. In the last row the zero channel counts as 1e-6, and
    // 256 / 1e-6 = 2.56e8 stays finite.
    const struct
    {
        KsPixel white;
        float expected[3];
    } whites[] = {
        {KsPixel(128.0f, 256.0f, 64.0f, 256.0f), {2.0f, 1.0f, 4.0f}},
        {KsPixel(256.0f, 256.0f, 256.0f, 256.0f), {1.0f, 1.0f, 1.0f}},
        {KsPixel(256.0f, 0.0f, 256.0f, 256.0f), {1.0f, 2.56e8f, 1.0f}},
    };
    for (const auto& w : whites) {
        float m[3];
        KsNoiseRaster::whiteMultipliers(w.white, m);
        EXPECT_FLOAT_EQ(std::min({m[0], m[1], m[2]}), 1.0f);
        // The tolerance is relative, because the expected values run from 1 to 2.56e8.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(m[i], w.expected[i], w.expected[i] * 1e-5f) << i;
    }

    const float ones[3] = {1.0f, 1.0f, 1.0f};
    const float gains[3] = {2.0f, 1.0f, 1.5f};
    const float regular[9] = {0.6f, 0.3f, 0.1f, 0.2f, 0.7f, 0.1f, 0.0f, 0.1f, 0.9f};
    // The second row is twice the first, so this matrix has no inverse. Together with the all-zero
    // one it checks that both results stay finite where plain inversion or division by a row sum
    // would not.
    const float rankTwo[9] = {1.0f, 2.0f, 3.0f, 2.0f, 4.0f, 6.0f, 0.0f, 1.0f, 1.0f};
    const float zeros[9] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (const float* c : {regular, rankTwo, zeros}) {
        KsMatrix toWork, toCamera;
        KsNoiseRaster::colorMatrices(KsMatrix(c, 3, 3), KsMatrix::identity(3, 3), c == regular ? gains : ones, toWork,
                                     toCamera);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                EXPECT_TRUE(std::isfinite(toWork(i, j)));
                EXPECT_TRUE(std::isfinite(toCamera(i, j)));
            }
        // The exact checks need an invertible matrix, so they cover only the regular one. Each
        // gain scales one column; dividing the first row by 2, 1 and 1.5 therefore takes the gains
        // out again before summing.
        if (c == regular) {
            // Rows sum to 1 before the gains; the inverse undoes the map.
            EXPECT_NEAR(toWork(0, 0) / 2.0f + toWork(0, 1) + toWork(0, 2) / 1.5f, 1.0f, 1e-5f);
            const KsMatrix product = toWork * toCamera;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(product(i, j), i == j ? 1.0f : 0.0f, 1e-4f);
        }
    }
}

// --- Tiles -----------------------------------------------------------------------------------

TEST(KsNoiseTiles, QualityOneAndMissingProfilePassThrough)
{
    const KsRect rect(20, 10, 84, 58);
    NoiseStage stage([](NoiseImage& image) { image.autoValid = false; });
    KsCalcStatus quick;
    // A caller satisfied with quality 1 gets the source pixels back at once, without an image
    // analysis being started.
    quick.requiredQuality = 1;
    KsRefPtr<KsChunkyData> out = stage.tile(0, rect, quick);
    EXPECT_EQ(quick.quality, 1);
    EXPECT_TRUE(samePixels(*out, *stage.sourceTile(0, rect)));
    EXPECT_EQ(stage.image->autoCalls.load(), 0);

    // Neither camera nor automatic profile: the source at quality 2.
    KsCalcStatus full;
    out = stage.tile(0, rect, full);
    EXPECT_EQ(full.quality, 2);
    EXPECT_TRUE(samePixels(*out, *stage.sourceTile(0, rect)));
    // Only a lower bound, as the test does not fix how often an analysis without a result is
    // tried.
    EXPECT_GE(stage.image->autoCalls.load(), 1);
}

TEST(KsNoiseTiles, ConcurrentTilesBuildTheAutomaticProfileOnceOnTheirOwn)
{
    // The delay of 50 ms gives the eight tiles time to overlap with the running analysis.
    NoiseStage stage([](NoiseImage& image) { image.autoDelayMs = 50; }, noisyPixel, 256, 128);
    ChangeThreads changes(stage.raster.get());
    // Every thread writes only its own element, so the vector needs no lock. The start value -1
    // would expose a tile that never reported a quality.
    std::vector<int32_t> qualities(8, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&stage, &qualities, i]() {
            KsCalcStatus status;
            // Lays the tiles out as four columns and two rows; i = 5 gives column 1, row 1, that
            // is (64, 64, 128, 128).
            stage.tile(0, KsRect((i % 4) * 64, (i / 4) * 64, (i % 4) * 64 + 64, (i / 4) * 64 + 64), status);
            qualities[size_t(i)] = status.quality;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(stage.image->autoCalls.load(), 1);
    // Quality 2 marks a tile delivered without noise reduction, 3 a final one. At least one tile
    // must be of the first kind, while the others may come late enough to use the finished
    // profile.
    EXPECT_GE(std::count(qualities.begin(), qualities.end(), 2), 1);
    for (int32_t q : qualities)
        EXPECT_TRUE(q == 2 || q == 3) << q;

    // The analysis result reaches the parameters only now, when the main thread handles its posted
    // events.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(stage.raster->noiseProfileParam()->hasProfile());
    EXPECT_TRUE(stage.raster->smartPresetValid());
    KsCalcStatus later;
    const KsRect rect(64, 0, 128, 64);
    KsRefPtr<KsChunkyData> out = stage.tile(0, rect, later);
    EXPECT_EQ(later.quality, 3);
    EXPECT_FALSE(samePixels(*out, *stage.sourceTile(0, rect)));
    EXPECT_EQ(stage.image->autoCalls.load(), 1);

    std::lock_guard<std::mutex> hold(changes.mutex);
    // Without this check the loop below would also pass if no change had been recorded at all.
    EXPECT_FALSE(changes.threads.empty());
    for (QThread* t : changes.threads)
        EXPECT_EQ(t, QCoreApplication::instance()->thread());
}

// A tile that finds the profile being measured makes its source block
// meanwhile, then waits, and still leaves noise reduction out.
TEST(KsNoiseTiles, ATileMakesItsSourceWhileAnotherThreadMeasuresTheProfile)
{
    NoiseStage stage({}, noisyPixel, 256, 128);
    std::mutex mutex;
    std::condition_variable changed;
    // These flags and the counter are shared by three threads and are touched only with the mutex
    // held while those threads run.
    bool measuring = false, open = false;
    int sourceCalls = 0;
    // Stops the analysis inside the measuring thread until the test sets open. Waiting releases
    // the mutex, so the source gate can still count in the meantime.
    stage.image->autoGate = [&]() {
        std::unique_lock<std::mutex> guard(mutex);
        measuring = true;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    };
    stage.source->gate = [&](int32_t) {
        std::lock_guard<std::mutex> guard(mutex);
        ++sourceCalls;
        changed.notify_all();
    };
    std::thread first([&stage] { stage.tile(0, KsRect(0, 0, 64, 64)); });
    const KsRect second(128, 64, 192, 128);
    KsRefPtr<KsChunkyData> out;
    int32_t quality = -1;
    std::thread other;
    {
        std::unique_lock<std::mutex> guard(mutex);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return measuring; }));
        // Started only after measuring has become true, so this tile is sure to find the analysis
        // already under way.
        other = std::thread([&stage, &out, &quality, second] {
            KsCalcStatus status;
            out = stage.tile(0, second, status);
            quality = status.quality;
        });
        // The count has to rise while open is still false. This is an EXPECT and not an ASSERT so
        // that on a timeout the gate is still opened and both threads can be joined.
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return sourceCalls > 0; }));
        open = true;
        changed.notify_all();
    }
    first.join();
    other.join();
    EXPECT_EQ(stage.image->autoCalls.load(), 1);
    EXPECT_EQ(quality, 2);
    // The gate refers to local variables of this test and has done its work, so it is removed
    // before the source is read for the comparison.
    stage.source->gate = nullptr;
    EXPECT_TRUE(samePixels(*out, *stage.sourceTile(0, second)));
}

// A tile equals its engine run directly on the grown source block: this
// catches margins, edge completion, placement and what reaches the engine.
TEST(KsNoiseTiles, TileEqualsTheEngineOnTheGrownBlock)
{
    struct Row
    {
        int32_t quality;
        int32_t level;
        KsRect rect;
        bool denoise;
        bool sharpen;
        // Strength 1 and 100 are the two ends of the range. The sharpening-only row with 100
        // checks that defringing is left out there.
        int32_t defringe;
    } table[] = {
        {0, 0, KsRect(40, 24, 104, 72), true, true, 0},
        {0, 1, KsRect(0, 0, 48, 40), true, false, 0},
        {1, 0, KsRect(96, 64, 160, 128), true, true, 0},
        {2, 0, KsRect(8, 80, 72, 120), true, false, 0},
        {1, 0, KsRect(30, 30, 94, 94), true, true, 1},
        {2, 0, KsRect(30, 30, 94, 94), true, true, 100},
        {1, 0, KsRect(50, 20, 114, 84), false, true, 100},
        {0, 0, KsRect(50, 20, 114, 84), false, true, 0},
    };
    NoiseStage stage;
    stage.warmUp();
    // engineDirect takes its profile from the raster, so both sides of the comparison depend on
    // one being present.
    ASSERT_TRUE(stage.raster->profileInUse());
    for (const Row& row : table) {
        stage.edit([&row](KsNoiseRaster::Settings& s) {
            // Manual mode makes the stage use the values set here; in mode 0 it would use the
            // smart ones, and engineDirect, which reads the record, would no longer match.
            s.mode = 1;
            s.quality = row.quality;
            s.lumEnabled = true;
            s.lumSmoothing = 35;
            s.lumResidStrength = 40;
            s.chromaStrength = 60;
            s.defringeStrength = row.defringe;
            s.sharpenStrength = 80;
            s.sharpenRadius = 0.8f;
            s.sharpenMasking = 50;
        });
        // Set 0 switches noise reduction and set 1 sharpening. Both are set for every row, since
        // the stage is reused and keeps the state of the row before.
        stage.raster->paramSet(0)->setEnabled(row.denoise, nullptr);
        stage.raster->paramSet(1)->setEnabled(row.sharpen, nullptr);
        KsCalcStatus status;
        KsRefPtr<KsChunkyData> tile = stage.tile(row.level, row.rect, status);
        EXPECT_EQ(status.quality, 3);
        EXPECT_TRUE(samePixels(*tile, *engineDirect(stage, row.level, row.rect, row.denoise, row.sharpen)))
            << "quality " << row.quality << " level " << row.level << " denoise " << row.denoise << " sharpen "
            << row.sharpen << " defringe " << row.defringe;
    }
    // A higher strength means a lower threshold. Both ends fit 16 - 0.15 * strength: 15.85 at 1
    // and 1.0 at 100.
    EXPECT_FLOAT_EQ(KsNoiseRaster::defringeThreshold(1), 15.85f);
    EXPECT_FLOAT_EQ(KsNoiseRaster::defringeThreshold(100), 1.0f);
}

// A raw chain takes its pilot from the demosaic stage at the chain's
// bottom; a chain without one (as above) uses the working tile itself.
TEST(KsNoiseTiles, RawChainTakesThePilotFromTheDemosaicStage)
{
    NoiseStage stage;
    KsRefPtr<PilotConverter> converter;
    {
        // Hanging a converter into the chain changes what tiles are made from, so it is done under
        // the write lock, and before warmUp and the first tile.
        KsWriteLocker lock(stage.image->lock());
        converter = KsRefPtr<PilotConverter>(new PilotConverter(stage.image.get(), lock, 160, 128));
        stage.source->setSource(converter.get(), lock);
    }
    stage.warmUp();
    stage.edit([](KsNoiseRaster::Settings& s) {
        s.mode = 1;
        s.quality = 1;
        s.lumEnabled = true;
    });
    const KsRect rect(40, 30, 104, 94);
    KsRefPtr<KsChunkyData> tile = stage.tile(0, rect);
    EXPECT_TRUE(samePixels(*tile, *engineDirect(stage, 0, rect, true, true, converter.get())));
    // Shows that the pilot really matters: with the working tile as its own pilot the result must
    // differ, otherwise the check above would prove nothing.
    EXPECT_FALSE(samePixels(*tile, *engineDirect(stage, 0, rect, true, true)));
    {
        // Takes the converter out of the chain before its local reference goes away at the end of
        // the test.
        KsWriteLocker lock(stage.image->lock());
        stage.source->setSource(nullptr, lock);
    }
}

// --- Abort and determinism ----------------------------------------------------------------------

TEST(KsNoiseTiles, AbortedTileIsNotStored)
{
    NoiseStage stage(nullptr, noisyPixel, 512, 512);
    stage.warmUp();
    stage.edit([](KsNoiseRaster::Settings& s) {
        s.mode = 1;
        s.quality = 2;
        s.lumEnabled = true;
    });
    // The abort comes while the engine runs, once the source block is done.
    KsCalcStatus status;
    std::atomic<bool> done{false};
    // Read before the watcher starts, so a source call made early by the main thread still counts
    // as a change.
    const int before = stage.source->calls.load();
    std::thread watcher([&stage, &status, &done, before]() {
        // Waits for the source to be called; done ends the loop if that never happens, so the join
        // below cannot hang.
        while (stage.source->calls.load() == before && !done.load())
            std::this_thread::yield();
        // Gives the stage 30 ms to get from the source block into the engine before the abort is
        // raised.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        status.abort.store(true);
    });
    {
        KsReadLocker lock(stage.image->lock());
        stage.raster->computeTile(0, 1, 1, status, lock);
    }
    done.store(true);
    watcher.join();
    EXPECT_FALSE(stage.raster->isTileValid(0, 1, 1, 3));

    // Aborted before the engine: nothing is written at all.
    stage.source->abortAfter = true;
    KsCalcStatus early;
    KsRefPtr<KsChunkyData> out = stage.tile(0, KsRect(0, 0, 32, 32), early);
    // A pixel still at -7 shows that the output block was left as it was handed in.
    EXPECT_EQ(out->pixelAt(16, 16)->r, -7.0f);
    stage.source->abortAfter = false;
    // A new status is needed because the abort flag of the old ones stays set. The same tile must
    // then complete, which shows that an abort leaves nothing behind that blocks a later attempt.
    KsCalcStatus normal;
    {
        KsReadLocker lock(stage.image->lock());
        stage.raster->computeTile(0, 1, 1, normal, lock);
    }
    EXPECT_TRUE(stage.raster->isTileValid(0, 1, 1, 3));
}

// Computes all tiles in order on one thread, then again on eight threads in reverse order, and
// requires identical pixels. This would reveal state carried from one tile to the next.
TEST(KsNoiseTiles, MultiScaleTilesAreTheSameOnAnyThreadInAnyOrder)
{
    NoiseStage stage(nullptr, noisyPixel, 256, 192);
    stage.warmUp();
    stage.edit([](KsNoiseRaster::Settings& s) {
        s.mode = 1;
        s.quality = 0;
        s.lumEnabled = true;
        s.lumSmoothing = 60;
    });
    std::vector<KsRect> rects;
    // Gives 4 by 3 = 12 rectangles that cover the image without overlap.
    for (int y = 0; y < 192; y += 64)
        for (int x = 0; x < 256; x += 64)
            rects.emplace_back(x, y, x + 64, y + 64);
    std::vector<KsRefPtr<KsChunkyData>> one(rects.size()), eight(rects.size());
    for (size_t i = 0; i < rects.size(); ++i)
        one[i] = stage.tile(0, rects[i]);
    // A shared countdown hands out the work: fetch_sub returns the value before subtracting, so
    // the indices 11 down to 0 each go to exactly one thread, and a negative one ends a thread's
    // loop. Each element of eight thus has a single writer.
    std::atomic<int> next{int(rects.size()) - 1};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&]() {
            for (int i = next.fetch_sub(1); i >= 0; i = next.fetch_sub(1))
                eight[size_t(i)] = stage.tile(0, rects[size_t(i)]);
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < rects.size(); ++i)
        EXPECT_TRUE(samePixels(*one[i], *eight[i])) << i;
}

// --- Quality --------------------------------------------------------------------------------------

// Plumbing check: with the test sensor's noise and its profile, every
// engine cleans the image measurably.
TEST(KsNoiseQuality, EachEngineGainsOverTheStageSwitchedOff)
{
    const KsRect rect(16, 16, 144, 112);
    const auto clean = [](int x, int y) { return cleanPixel(0, x, y); };
    for (int32_t quality : {0, 1, 2}) {
        NoiseStage stage;
        stage.warmUp();
        stage.edit([quality](KsNoiseRaster::Settings& s) {
            s.mode = 1;
            s.quality = quality;
            s.lumEnabled = true;
        });
        // Sharpening is switched off because it would also amplify remaining noise and blur the
        // comparison of the denoising alone.
        stage.raster->paramSet(1)->setEnabled(false, nullptr);
        const double before = psnr(*stage.sourceTile(0, rect), clean, rect);
        const double after = psnr(*stage.tile(0, rect), clean, rect);
        // A gain of 3 dB means that the mean squared error is about halved, since 10 to the power
        // 0.3 is close to 2.
        EXPECT_GE(after - before, 3.0) << "quality " << quality << ": " << before << " dB to " << after << " dB";
        // Stores the gain in the test report under a separate name for each quality, so that it
        // can be read even when the check passes.
        RecordProperty("psnr_gain_quality_" + std::to_string(quality), std::to_string(after - before));
    }
}
