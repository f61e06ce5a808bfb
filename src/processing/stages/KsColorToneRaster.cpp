/*
 * Renders the tone and colour stage: source pixels pass through a local lighting operator when the
 * settings need it, then through a colour engine and a tone curve. The curve's white and black
 * anchors come from an automatic exposure analysis of a reduced level of the source; edits and
 * source changes merely request it, and a later tile or measurement runs it. The settings record's
 * mutex also guards the levels and anchors, while a process-wide mutex serialises the analyses. A
 * background thread can search for the white offset that keeps the brightness when the
 * illumination changes, and its result reaches the parameters on the GUI thread.
 */
#include "processing/stages/KsColorToneRaster.h"

#include "core/KsMutexLocker.h"
#include "core/KsParallelBands.h"
#include "core/KsReadLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsBoolParam.h"
#include "params/KsColorMapParam.h"
#include "params/KsEnumParam.h"
#include "params/KsExposureParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsParamSet.h"
#include "params/KsPreset.h"
#include "params/KsPresetManager.h"
#include "params/KsPresetParam.h"
#include "params/KsRasterPresetSerializer.h"
#include "params/KsSpacerParam.h"
#include "pixel/KsPixelSpans.h"
#include "processing/profiles/KsColorMapConfig.h"
#include "processing/stages/KsNoiseRaster.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsSmartLighting.h"
#include "processing/stages/KsStageDefaults.h"
#include "raster/KsPrefetchItem.h"
#include "raster/KsRectContents.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Property names as they stand in stored packets; renaming one would cut off settings already
// saved. Two of them, AutoWhite and AutoBlack, serve as the older names of the WhiteOffset and
// BlackOffset rows in the field table.
const char* const kToneVersion = "ToneVersion";
const char* const kShadowMode = "ExposureShadowMode";
const char* const kAutoWhite = "AutoWhite";
const char* const kAutoBlack = "AutoBlack";
const char* const kContrastToe = "ContrastToe";
const char* const kContrastShoulder = "ContrastShoulder";
const char* const kHighlightCompression = "HighlightCompression";
const char* const kColorMap = "ColorCMap";

const QString kIconOn = QStringLiteral(":/images/sync_sliders_on.png");
const QString kIconOff = QStringLiteral(":/images/sync_sliders_off.png");

bool wantsGroup(KsSettingsGroups groups, KsSettingsGroup group)
{
    return groups.orAll().has(group);
}

// A stored integer id inside lo..hi; anything else counts as absent.
bool readId(const KsXMP& xmp, const char* ns, const char* key, int lo, int hi, int32_t& out)
{
    int v = 0;
    if (!xmp.getInt(ns, key, v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Leaves out untouched when the property is absent, so the caller's start value stands in for it:
// readToneExtras starts its version at 0 and thereby treats a packet without one as old.
bool readInt(const KsXMP& xmp, const char* ns, const char* key, int32_t& out)
{
    int v = 0;
    if (!xmp.getInt(ns, key, v))
        return false;
    out = v;
    return true;
}

// A stored finite real; a NaN or an infinity counts as absent.
bool readReal(const KsXMP& xmp, const char* ns, const char* key, float& out)
{
    double v = 0.0;
    // The last test is for a finite double beyond the float range, such as 1e300, which would turn
    // into an infinity when narrowed.
    if (!xmp.getFloat(ns, key, v) || !std::isfinite(v) || !std::isfinite(float(v)))
        return false;
    out = float(v);
    return true;
}

void copyInt(const char* sns, const KsXMP& src, const char* key, const char* dns, KsXMP& dst, const char* as = nullptr)
{
    int v = 0;
    if (src.getInt(sns, key, v))
        dst.setInt(dns, as ? as : key, v);
}

// The process-wide lock that serialises the analyses of all tone stages.
KsMutex& analysisMutex()
{
    static KsMutex mutex;
    return mutex;
}

QString customText(int32_t baseMode)
{
    return KsAutoExposure::modeLabel(baseMode) + QLatin1Char('*');
}

// Gives pooled engines back however the scope is left.
template <class T>
struct PoolLease
{
    PoolLease(KsPool<T>& p) : pool(p), object(p.take()) {}
    ~PoolLease() { pool.give(object); }
    // A copied lease would give the same engine back twice, and two threads could then take it at
    // once.
    PoolLease(const PoolLease&) = delete;
    PoolLease& operator=(const PoolLease&) = delete;
    KsPool<T>& pool;
    T* object;
};

} // namespace

// --- Contrast slider -------------------------------------------------------------

float ksContrastFromSlider(int slider)
{
    // Two straight pieces meet at slider 0 and contrast 1.45. The lower half covers 1.0 to 1.45 in
    // steps of 0.009, the upper half 1.45 to 3.0 in steps of 0.031: slider -25 gives 1.225 and
    // slider 25 gives 2.225.
    const float lowSpan = 1.45f - 1.0f;
    const float highSpan = 3.0f - 1.45f;
    if (slider > 0)
        return 1.45f + float(slider) * highSpan / 50.0f;
    return 1.0f + float(slider + 50) * lowSpan / 50.0f;
}

int ksSliderFromContrast(float contrast)
{
    float x;
    if (contrast <= 1.45f)
        x = std::max(0.0f, (contrast - 1.0f) / (1.45f - 1.0f)) * 50.0f - 50.0f;
    else
        x = (contrast - 1.45f) * 50.0f / (3.0f - 1.45f);
    return int(std::floor(x + 0.5f));
}

// --- Settings -----------------------------------------------------------------------

namespace {

// The exposure's analysis follows the mode and the compensation policy;
// a field read asks for the anchors again.
void anchorsChanged(KsColorToneRaster::Settings& s)
{
    // A record without a raster is plain data, and changing it sets nothing in motion.
    if (s.owner)
        s.owner->requestAnchors();
}

void exposureModeChanged(KsColorToneRaster::Settings& s)
{
    if (s.owner)
        s.owner->requestAnalysis();
    anchorsChanged(s);
}

// Unlike a change of mode, a change of policy also makes the brightness reference stale, so the
// next edit of the illumination measures a new one when brightness is being preserved.
void compPolicyChanged(KsColorToneRaster::Settings& s)
{
    if (s.owner) {
        s.owner->requestAnalysis();
        s.owner->markBrightnessStale();
    }
    anchorsChanged(s);
}

// What editing a parameter sets in motion once its value is taken: the
// anchors and the brightness reference follow most of them, and those that
// change the automatic exposure's result make it custom (a change of the
// exposure mode's row).
KsFieldMask toneEdited(KsColorToneRaster::Settings& s, double)
{
    if (s.owner) {
        s.owner->requestAnchors();
        s.owner->markBrightnessStale();
    }
    return 0;
}

KsFieldMask anchorsEdited(KsColorToneRaster::Settings& s, double)
{
    anchorsChanged(s);
    return 0;
}

// Reports the ExposureMode row as changed just when the mode really moved. The first manual edit
// in mode 1 turns it into -1 and returns the row's bit, so the parameter is shown again; the next
// edit finds -1 already there and returns 0.
KsFieldMask customExposure(KsColorToneRaster::Settings& s)
{
    const int32_t mode = s.ExposureMode;
    if (s.owner)
        s.owner->markCustomExposure(s);
    return s.ExposureMode != mode ? KsColorToneRaster::Settings::fields().maskOf("ExposureMode") : 0;
}

KsFieldMask exposureEdited(KsColorToneRaster::Settings& s, double)
{
    const KsFieldMask changed = customExposure(s);
    if (s.owner)
        s.owner->markBrightnessStale();
    return changed;
}

// exposureEdited does not request the anchors itself, so the request is made here first.
KsFieldMask shoulderEdited(KsColorToneRaster::Settings& s, double previous)
{
    anchorsChanged(s);
    return exposureEdited(s, previous);
}

// No request for the anchors is needed here, since runPendingAnalyses makes one after each
// exposure run.
KsFieldMask policyEdited(KsColorToneRaster::Settings& s, double)
{
    if (s.owner) {
        s.owner->requestAnalysis();
        s.owner->markBrightnessStale();
    }
    return 0;
}

// The contrast parameter is a slider position.
double contrastToSlider(double contrast) { return ksSliderFromContrast(float(contrast)); }
double sliderToContrast(double slider) { return ksContrastFromSlider(int(slider)); }

} // namespace

// The table joins a member with its stored name, its instance (0 tone, 1 colour), its group, its
// parameter and its hooks, and is built once on the first call. Parameter names may differ from
// member names: buildToneSection looks up "White" and "ShadowLatitude", not WhiteOffset and
// ContrastToe. White and Black are negated, so a slider at +1 is stored as an offset of -1, which
// halves the white point and brightens the image.
const KsColorToneRaster::Fields& KsColorToneRaster::Settings::fields()
{
    using S = Settings;
    using G = KsSettingsGroup;
    const KsFieldRange reject = KsFieldRange::Reject;
    static const KsSettingsField<S> rows[] = {
        ksField("WhiteOffset", &S::WhiteOffset, 0, G::Exposure, 0.0f)
            .withOlderName(kAutoWhite)
            .withHook(anchorsChanged)
            .withParam("White", ksNegated, ksNegated)
            .withEditHook(&KsColorToneRaster::endEdited)
            .making(KsFieldParam::Real, QT_TRANSLATE_NOOP("KsColorToneRaster", "Exposure offset"),
                    QT_TRANSLATE_NOOP("KsColorToneRaster", "White point shift"), -3.0, 3.0, 0.01, 0.02, "%1.2f"),
        ksField("BlackOffset", &S::BlackOffset, 0, G::Exposure, 0.0f)
            .withOlderName(kAutoBlack)
            .withHook(anchorsChanged)
            .withParam("Black", ksNegated, ksNegated)
            .withEditHook(&KsColorToneRaster::endEdited)
            .making(KsFieldParam::Real, QT_TRANSLATE_NOOP("KsColorToneRaster", "Black"),
                    QT_TRANSLATE_NOOP("KsColorToneRaster", "Black clipping point"), -1.0, 1.0, 0.01, 0.02, "%1.2f"),
        ksField("ExposureMode", &S::ExposureMode, 0, G::Exposure, 0, reject, -1, 3)
            .withHook(exposureModeChanged)
            .withParam("ExposureMode")
            .withEditHook(&KsColorToneRaster::exposureModeEdited),
        ksField("ExposureCompPolicy", &S::ExposureCompPolicy, 0, G::Exposure, 0, reject, 0, 3)
            .withHook(compPolicyChanged)
            .withParam("ExposureCompPolicy")
            .withEditHook(policyEdited),
        ksField("IllumStrength", &S::IllumStrength, 0, G::Illumination, 0)
            .withHook(anchorsChanged)
            .withParam("IllumStrength")
            .withEditHook(&KsColorToneRaster::illumEdited)
            .making(KsFieldParam::Int, QT_TRANSLATE_NOOP("KsColorToneRaster", "Illumination"),
                    QT_TRANSLATE_NOOP("KsColorToneRaster", "Brightness and fill light"), -50, 50),
        ksField("ToneCurveMode", &S::ToneCurveMode, 0, G::ToneCurve, 0, reject, 0, 2).withHook(anchorsChanged),
        ksField("GlobalContrast", &S::GlobalContrast, 0, G::ToneCurve, 1.0f)
            .withHook(anchorsChanged)
            .withParam("Contrast", contrastToSlider, sliderToContrast)
            .withEditHook(exposureEdited)
            .making(KsFieldParam::Int, QT_TRANSLATE_NOOP("KsColorToneRaster", "Contrast"),
                    QT_TRANSLATE_NOOP("KsColorToneRaster", "Contrast at middle gray"), -50, 50),
        ksField("ContrastToe", &S::ContrastToe, 0, G::ToneCurve, 0.0f)
            .withHook(anchorsChanged)
            .withParam("ShadowLatitude")
            .withEditHook(toneEdited)
            .making(KsFieldParam::Real, QT_TRANSLATE_NOOP("KsColorToneRaster", "Shadows"),
                    QT_TRANSLATE_NOOP("KsColorToneRaster", "Shadow brightness"), -1.0, 1.0, 0.05, -1.0, "%1.2f"),
        ksField("ContrastShoulder", &S::ContrastShoulder, 0, G::ToneCurve, 0.0f)
            .withHook(anchorsChanged)
            .withParam("Highlights", ksNegated, ksNegated)
            .withEditHook(shoulderEdited)
            .making(KsFieldParam::Real, QT_TRANSLATE_NOOP("KsColorToneRaster", "Highlights"),
                    QT_TRANSLATE_NOOP("KsColorToneRaster", "Compression/clipping of highlights"), -1.0, 1.0, 0.05,
                    -1.0, "%1.2f"),
        ksField("LocalContrast", &S::LocalContrast, 0, G::LocalContrast, 0)
            .withHook(anchorsChanged)
            .withParam("LocalContrast")
            .withEditHook(toneEdited)
            .making(KsFieldParam::Int, QT_TRANSLATE_NOOP("KsColorToneRaster", "Detail"),
                    QT_TRANSLATE_NOOP("KsColorToneRaster", "Local contrast boost"), -50, 50),
        ksField("ColorStyle", &S::ColorStyle, 1, G::ColorEnhancement, 0, reject, 0, 2)
            .withHook(anchorsChanged)
            .withParam("ColorStyle")
            .withEditHook(anchorsEdited),
        ksField("ColorIntensity", &S::ColorIntensity, 1, G::ColorEnhancement, 50)
            .withHook(anchorsChanged)
            .withParam("Intensity")
            .withEditHook(anchorsEdited)
            .making(KsFieldParam::Int, QT_TRANSLATE_NOOP("KsColorToneRaster", "Intensity"),
                    QT_TRANSLATE_NOOP("KsColorToneRaster", "Color intensity"), 0, 100),
    };
    static const Fields table = ksSettingsFields(rows);
    return table;
}

KsColorToneRaster::Settings::Settings(KsColorToneRaster* raster, bool loadColorPreset) : owner(raster)
{
    // The table's defaults come first, because the raw preferences and the contrast below are laid
    // over them.
    resetFields();
    KsImageCore* image = raster ? raster->imageCore() : nullptr;
    const bool raw = image && image->isRaw();
    if (raw) {
        const KsStageDefaults defaults = ksStageDefaults();
        const int mode = defaults.exposureMode;
        const int policy = defaults.exposureCompPolicy;
        // A preference outside the items falls back to the default.
        ExposureMode = mode >= -1 && mode <= 3 ? mode : 1;
        ExposureCompPolicy = policy >= 0 && policy <= 3 ? policy : 0;
    }
    // On the slider's scale 1.45 is position 0 and 1.0 is position -50, so raw and other images
    // start at different positions.
    GlobalContrast = raw ? 1.45f : 1.0f;
    ColorCMap.setEnhancementDefaults();
    // Private copies and the exposure backup pass false here. For the backup this is also a matter
    // of order: the raster's constructor makes it before the preset manager exists.
    if (!loadColorPreset || !raster || !raster->colorPresetManager())
        return;
    const KsMetadata* metadata = image ? image->metadata() : nullptr;
    const QString name = metadata && metadata->isRaw() ? QStringLiteral("Portrait") : QStringLiteral("Neutral");
    KsRefPtr<KsPreset> preset;
    // If the preset is not found, the enhancement defaults set above stay in force.
    if (raster->colorPresetManager()->findPreset(name, preset) && preset) {
        KsMutexLocker locker(mutex());
        readColor(kXmpNsSv, preset->xmp());
    }
}

// Beside the table: the colour map, the base exposure mode (the raster's,
// not the record's), and the tone version that tells the older scale of
// the toe and shoulder.
void KsColorToneRaster::Settings::assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker)
{
    const auto* s = dynamic_cast<const Settings*>(&other);
    // A record of another type, or the record itself, leaves everything as it is.
    if (!s || s == this)
        return;
    // A record keeps the raster it belongs to: a copy from another image's
    // record must not make this one ask a foreign (perhaps deleted) raster
    // for its analysis. A record without a raster borrows the other's.
    if (!owner)
        owner = s->owner;
    KsFieldSettings::assign(other, instance, locker);
    // A negative instance stands for both parameter sets. The colour map belongs to instance 1 and
    // has no row in the table, so this and the methods below handle it by hand.
    if (instance < 0 || instance == 1)
        ColorCMap.assign(s->ColorCMap);
}

bool KsColorToneRaster::Settings::sameAs(const Settings& o, int32_t instance) const
{
    if (!KsFieldSettings::sameAs(o, instance))
        return false;
    if (instance < 0 || instance == 1) {
        // The counts are compared first, so the loop cannot read past the end of the other map.
        // Entries are compared by their record text.
        if (ColorCMap.count() != o.ColorCMap.count())
            return false;
        for (int i = 0; i < ColorCMap.count(); ++i)
            if (KsColorMap::recordText(ColorCMap.at(i)) != KsColorMap::recordText(o.ColorCMap.at(i)))
                return false;
    }
    return true;
}

void KsColorToneRaster::Settings::writeXmp(const char* ns, KsXMP& xmp, int32_t instance, KsSettingsGroups groups,
                                           KsMutexLocker& locker)
{
    KsFieldSettings::writeXmp(ns, xmp, instance, groups, locker);
    if (instance <= 0) {
        // A custom exposure is stored as mode -1, which does not tell the automatic mode it grew
        // out of; this property keeps that mode. A record without a raster writes 1.
        if (wantsGroup(groups, KsSettingsGroup::Exposure))
            xmp.setInt(ns, kShadowMode, owner ? owner->baseExposureMode() : 1);
        // Marks the toe and shoulder as being on the present scale. Without it readToneExtras
        // would convert them a second time.
        if (wantsGroup(groups, KsSettingsGroup::ToneCurve))
            xmp.setInt(ns, kToneVersion, 1);
    }
    if ((instance < 0 || instance == 1) && wantsGroup(groups, KsSettingsGroup::ColorEnhancement))
        ColorCMap.writeXmp(ns, QString::fromLatin1(kColorMap), xmp);
}

// The preset's form of writeXmp, limited to the colour half. It takes no lock, so the caller holds
// the record's mutex when the record is shared, as serializeColorPreset does.
void KsColorToneRaster::Settings::writeColor(const char* ns, KsXMP& xmp) const
{
    fields().write(ns, xmp, *this, 1, KsSettingsGroup::ColorEnhancement);
    ColorCMap.writeXmp(ns, QString::fromLatin1(kColorMap), xmp);
}

void KsColorToneRaster::Settings::readColor(const char* ns, const KsXMP& xmp)
{
    fields().read(ns, xmp, *this, 1);
    ColorCMap.readXmp(ns, QString::fromLatin1(kColorMap), xmp);
}

void KsColorToneRaster::Settings::readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker)
{
    // The rows come before the extras: readToneExtras looks at the ExposureMode just read and, for
    // old packets, replaces the toe and shoulder that the rows took over unconverted.
    KsFieldSettings::readXmp(ns, xmp, instance, locker);
    if (instance <= 0)
        readToneExtras(ns, xmp);
    if (instance < 0 || instance == 1)
        ColorCMap.readXmp(ns, QString::fromLatin1(kColorMap), xmp);
}

void KsColorToneRaster::Settings::readToneExtras(const char* ns, const KsXMP& xmp)
{
    int32_t base = 0;
    // The base mode lives in the raster, so without one the property has no effect. When the
    // record read is custom, the label of the custom item has to follow the new base.
    if (readId(xmp, ns, kShadowMode, 0, 3, base) && owner) {
        owner->setBaseExposureMode(base);
        owner->requestAnalysis();
        if (ExposureMode == -1)
            owner->relabelCustomExposure(base);
    }
    // Packets without a tone version kept the toe and shoulder on the
    // older scale.
    int32_t version = 0;
    readInt(xmp, ns, kToneVersion, version);
    float v = 0.0f;
    // The older toe ran from 0 to 0.65, the present one from -1 to 0: 0.65 becomes 0, 0.325
    // becomes -0.5 and 0 becomes -1. renderSetup applies the opposite conversion for the tone
    // curve.
    if (version <= 0 && readReal(xmp, ns, kContrastToe, v))
        ContrastToe = std::clamp(v / 0.65f - 1.0f, -1.0f, 0.0f);
    // The older shoulder is shifted by one: 1.0 becomes 0 and 0.4 becomes -0.6. Anything above 1.0
    // is held at 0.
    if (version <= 0 && readReal(xmp, ns, kContrastShoulder, v))
        ContrastShoulder = std::clamp(v - 1.0f, -1.0f, 0.0f);
}

// Works from packet to packet without a settings record. The base exposure mode, the tone version
// and the colour map have no rows, so they are copied here; leaving out the version would make a
// copied toe and shoulder look as if they were on the older scale.
void KsColorToneRaster::copyToneColorGroups(const char* sns, const KsXMP& src, int32_t instance,
                                            KsSettingsGroups groups, const char* dns, KsXMP& dst)
{
    Settings::copyGroups(sns, src, instance, groups, dns, dst);
    if (instance <= 0) {
        if (wantsGroup(groups, KsSettingsGroup::Exposure))
            copyInt(sns, src, kShadowMode, dns, dst);
        // HighlightCompression has no row and is not read by the settings here, but it travels
        // with the illumination group.
        if (wantsGroup(groups, KsSettingsGroup::Illumination))
            copyInt(sns, src, kHighlightCompression, dns, dst);
        if (wantsGroup(groups, KsSettingsGroup::ToneCurve))
            copyInt(sns, src, kToneVersion, dns, dst);
    }
    if ((instance < 0 || instance == 1) && wantsGroup(groups, KsSettingsGroup::ColorEnhancement)) {
        const QString countKey = QString::fromLatin1(kColorMap) + QStringLiteral("_Count");
        // The count property tells whether the source holds a map at all. Without this test a
        // source lacking one would overwrite the destination's map with whatever the fresh map
        // contains.
        if (src.hasProperty(sns, countKey.toLatin1().constData())) {
            KsColorMap map;
            map.readXmp(sns, QString::fromLatin1(kColorMap), src);
            map.writeXmp(dns, QString::fromLatin1(kColorMap), dst);
        }
    }
}

const KsPresetType& KsColorToneRaster::colorPresetType()
{
    static const KsPresetType kind(QStringLiteral("Color"), QStringLiteral("color"), QStringLiteral("color_preset"));
    return kind;
}

// --- What one tile is rendered with ---------------------------------------------------

struct KsColorToneRaster::Render
{
    // A tile is rendered from this copy alone. It is filled in one go under the record's mutex, so
    // an edit made meanwhile cannot mix old and new values within a tile, and no lock is held
    // during the long computation.
    KsSmartLighting op;
    bool local = false;
    bool toneOn = false;
    bool colorOn = false;
    int32_t style = 0;
    int32_t intensity = 50;
    KsColorMap map;
    float white = 256.0f;
    float black = 0.0f;
    float reference = 256.0f;
    int32_t mode = 0;
    float gamma = 1.0f;
    float contrast = 1.0f;
    float toe = 0.65f;
    float shoulder = 1.0f;
    int32_t clip = 0;
};

struct KsColorToneRaster::BrightnessJob
{
    // Shared by the search thread and the raster. Setting the abort flag in the status is how the
    // raster stops a search, and the serial tells a current result from one that has been
    // superseded.
    KsCalcStatus status;
    uint64_t serial = 0;
    // The settings before the change, when the reference brightness must
    // be measured first; null when the reference holds.
    std::unique_ptr<Settings> before;
    // Set after the reference has been stored, so a request that takes over from a stopped search
    // knows whether that value can be used or has still to be measured.
    std::atomic<bool> referenceMeasured{false};
    std::unique_ptr<Settings> trial;
    float reference = 0.0f;
    bool autoHighlights = false;
};

// --- Construction ----------------------------------------------------------------------

KsColorToneRaster::KsColorToneRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    m_backup.reset(new Settings(this, false));
    // Must come before buildParams, because the preset parameter is constructed with a pointer to
    // this manager.
    m_presetManager.reset(new KsPresetManager(
        colorPresetType(), new KsRasterPresetSerializer<KsColorToneRaster>(this, &KsColorToneRaster::applyColorPreset,
                                                                           &KsColorToneRaster::serializeColorPreset)));
    buildParams();
    init(lock);
}

KsColorToneRaster::~KsColorToneRaster()
{
    // The thread comes first: it renders through this raster and borrows from both pools, so it
    // has to end before they go. Destroying a std::thread that is still joinable would also
    // terminate the process.
    stopBrightnessSearch();
    m_presetManager.reset();
    m_tonePool.reset();
    m_colorPool.reset();
}

void KsColorToneRaster::buildParams()
{
    buildToneSection();
    buildColorSection();
    // Queued, so the conversion runs from the event loop after the signal's sender has returned.
    // It pushes new values into the same parameter, which would otherwise happen in the middle of
    // that parameter's own signal.
    connect(m_exposure, &KsExposureParam::convertToAbsoluteRequested, this, &KsColorToneRaster::toAbsoluteExposure,
            Qt::QueuedConnection);
    connect(m_illum, &KsParamSpec::altStateChanged, this, &KsColorToneRaster::illumAltStateChanged);
    connect(m_white, &KsParamSpec::altStateChanged, this, &KsColorToneRaster::autoHighlightsChanged);
    // Tone first, colour second: the same order as the instance numbers 0 and 1 in the field
    // table.
    paramSets().append(m_toneSet);
    paramSets().append(m_colorSet);
}

void KsColorToneRaster::buildToneSection()
{
    m_toneSet = new KsParamSet;
    m_toneSet->setName(QStringLiteral("ToneParamSet"));
    m_exposure = new KsExposureParam;
    m_exposure->setName(QStringLiteral("ExposureMode"));
    m_exposure->setLabel(tr("Exposure"));
    m_exposure->setToolTip(tr("Exposure and illumination settings"));
    for (int id = 0; id <= 3; ++id)
        m_exposure->addItem(KsAutoExposure::modeLabel(id), id);
    // Custom carries the id -1, outside the 0 to 3 of the automatic modes, and its text later
    // changes to name the mode it came from.
    m_exposure->addItem(tr("Custom"), -1);
    // exposureModeEdited checks this flag and turns down a disabled item, whatever way it was
    // chosen.
    if (!imageCore() || !imageCore()->isRaw())
        m_exposure->setItemEnabledById(KsAutoExposure::SmartLighting, false);
    m_compPolicy = new KsEnumParam;
    m_compPolicy->setName(QStringLiteral("ExposureCompPolicy"));
    m_compPolicy->setLabel(tr("Exp. comp."));
    m_compPolicy->setToolTip(tr("Exposure compensation policy"));
    for (int id = 0; id <= 3; ++id)
        m_compPolicy->addItem(KsAutoExposure::compPolicyLabel(id), id);
    m_showClipping = new KsBoolParam;
    m_showClipping->setName(QStringLiteral("ShowClipping"));
    m_showClipping->setLabel(tr("Show clipped highlights"));
    m_showClipping->setToolTip(tr("Indicate clipped pixels"));
    m_showClipping->setValue(false, this);
    const Fields& rows = Settings::fields();
    // The labels in the table were marked for translation under the context "KsColorToneRaster";
    // the class name passed here has to match it, or the lookups would find no translations.
    const char* context = staticMetaObject.className();
    m_illum = rows.makeParam<KsIntParam>("IllumStrength", context);
    m_illum->setAltMode(kIconOn, kIconOff, tr("Alternate mode: Preserve brightness (compress/expand dynamic range)"));
    m_white = rows.makeParam<KsFloatParam>("White", context);
    m_white->setAltMode(kIconOn, kIconOff, tr("Alternate mode: Compress highlights automatically"));
    m_highlights = rows.makeParam<KsFloatParam>("Highlights", context);
    m_shadows = rows.makeParam<KsFloatParam>("ShadowLatitude", context);
    m_black = rows.makeParam<KsFloatParam>("Black", context);
    m_contrast = rows.makeParam<KsIntParam>("Contrast", context);
    m_localContrast = rows.makeParam<KsIntParam>("LocalContrast", context);
    for (KsParamSpec* p : std::initializer_list<KsParamSpec*>{m_exposure, m_compPolicy, m_showClipping,
                                                              new KsSpacerParam, m_illum, m_white, m_highlights,
                                                              m_shadows, m_black, m_contrast, m_localContrast})
        m_toneSet->addParam(p);
}

void KsColorToneRaster::buildColorSection()
{
    m_colorSet = new KsParamSet;
    m_colorSet->setName(QStringLiteral("ColorParamSet"));
    m_colorPreset = new KsPresetParam(m_presetManager.get());
    m_colorPreset->setName(QStringLiteral("ColorPreset"));
    m_colorPreset->setLabel(tr("Preset"));
    m_colorStyle = new KsEnumParam;
    m_colorStyle->setName(QStringLiteral("ColorStyle"));
    m_colorStyle->setLabel(tr("Base style"));
    m_colorStyle->setToolTip(tr("Basic color enhancement style"));
    m_colorStyle->addItem(tr("Plain"), 0);
    m_colorStyle->addItem(tr("Portrait"), 1);
    m_colorStyle->addItem(tr("Scenic"), 2);
    m_intensity = Settings::fields().makeParam<KsIntParam>("Intensity", staticMetaObject.className());
    m_colorMap = new KsColorMapParam;
    m_colorMap->setName(QStringLiteral("ColorCMap"));
    KsColorMap map;
    map.setEnhancementDefaults();
    m_colorMap->setValue(map, this);
    m_colorMap->setDefault(map);
    KsColorMapConfig config;
    map.enhancementConfig(config);
    m_colorMap->setSpec(config);
    for (KsParamSpec* p : std::initializer_list<KsParamSpec*>{m_colorPreset, m_colorStyle, m_intensity, m_colorMap})
        m_colorSet->addParam(p);
}

KsRaster::SettingsBase* KsColorToneRaster::newSettings()
{
    return new Settings(this, true);
}

KsRaster::SettingsBase* KsColorToneRaster::newDefaultSettings()
{
    auto* s = new Settings(this, true);
    // The defaults are a custom exposure with neutral offsets. In an automatic mode
    // runAutoExposure would replace the zeros below with its own results; in mode -1 it leaves
    // them alone.
    s->ExposureMode = -1;
    s->WhiteOffset = 0.0f;
    s->BlackOffset = 0.0f;
    s->ContrastShoulder = 0.0f;
    s->IllumStrength = 0;
    return s;
}

KsColorToneRaster::Settings& KsColorToneRaster::current() const
{
    // This is the live record, not a copy. Code that may run beside an edit or an analysis holds
    // its mutex while using the fields.
    return *static_cast<Settings*>(settings());
}

bool KsColorToneRaster::toneOn() const
{
    return m_toneSet && m_toneSet->isEnabled();
}

bool KsColorToneRaster::colorOn() const
{
    return m_colorSet && m_colorSet->isEnabled();
}

void KsColorToneRaster::relabelCustomExposure(int32_t baseMode)
{
    // A record can ask for this before the parameter has been made, in which case the index is -1
    // and nothing happens.
    const int index = m_exposure ? m_exposure->indexOfId(-1) : -1;
    if (index >= 0)
        m_exposure->setItemText(index, customText(baseMode));
}

KsColorToneRaster::Levels KsColorToneRaster::levels() const
{
    // The levels and both anchors share the record's mutex, so that they can be read in step with
    // the settings they were computed from. They are handed out by value for the same reason.
    KsMutexLocker locker(current().mutex());
    return m_levels;
}

void KsColorToneRaster::setLevels(const Levels& levels)
{
    KsMutexLocker locker(current().mutex());
    m_levels = levels;
}

float KsColorToneRaster::whiteAnchor() const
{
    KsMutexLocker locker(current().mutex());
    return m_whiteAnchor;
}

float KsColorToneRaster::blackAnchor() const
{
    KsMutexLocker locker(current().mutex());
    return m_blackAnchor;
}

bool KsColorToneRaster::analysisPending() const
{
    // Work is pending while a request counter differs from its done counter. This is a quick look
    // without a lock; runPendingAnalyses compares the counters again under the analysis mutex.
    return m_analysisDone.load() != m_analysisRequested.load() || m_anchorsDone.load() != m_anchorsRequested.load();
}

// --- Raster notifications ------------------------------------------------------------------

void KsColorToneRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality,
                                           KsPrefetchList& list, KsReadLocker& lock)
{
    (void)requiredQuality;
    (void)lock;
    // Adds 64 pixels of context on all sides at any level, so a tile at 0 to 256 asks for -64 to
    // 320. The context that a tile really reads is worked out in computeTileWith.
    if (KsRaster* src = source())
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(src), level,
                                      KsRect(rect.left - 64, rect.top - 64, rect.right + 64, rect.bottom + 64)});
}

void KsColorToneRaster::sourceChanged(KsReadLocker& lock)
{
    (void)lock;
    requestAnalysis();
}

void KsColorToneRaster::sourceRegionsInvalidated(KsRaster* src, const QList<KsRect>& rects, KsReadLocker& lock)
{
    (void)src;
    (void)lock;
    const KsRect whole(0, 0, levelWidth(0), levelHeight(0));
    for (const KsRect& r : rects)
        if (r.intersects(whole)) {
            // The analysis covers the whole image, so one request is enough however many regions
            // changed, and regions outside the frame do not count.
            requestAnalysis();
            return;
        }
}

void KsColorToneRaster::cameraProfileChanged(KsReadLocker& lock)
{
    if (!isActive())
        return;
    invalidate(lock);
    requestAnalysis();
}

// --- Analysis ----------------------------------------------------------------------------

int32_t KsColorToneRaster::analysisLevel(const KsRaster& src)
{
    // Goes from the smallest level upwards and takes the first with a side of at least 512 pixels.
    // With levels of 3000x2000, 1500x1000, 750x500 and 375x250 below the full size, the 750x500
    // one is chosen. When no reduced level is large enough, level 0 is used.
    for (int32_t level = src.levelCount() - 1; level > 0; --level)
        if (src.levelWidth(level) >= 512 || src.levelHeight(level) >= 512)
            return level;
    return 0;
}

void KsColorToneRaster::ensureAnalysis(KsReadLocker& lock)
{
    // The usual case leaves here without touching the mutex. A thread that had to wait for it
    // finds the counters equal afterwards and does not repeat the work.
    if (!analysisPending())
        return;
    KsMutexLocker locker(analysisMutex());
    runPendingAnalyses(lock);
}

// The caller holds the analysis mutex. The exposure runs come before the anchors, which are
// derived from their levels, and the outer loop starts over when a new exposure request arrived
// while the anchors were being updated.
void KsColorToneRaster::runPendingAnalyses(KsReadLocker& lock)
{
    do {
        while (m_analysisDone.load(std::memory_order_acquire) != m_analysisRequested.load(std::memory_order_acquire)) {
            // The counter is read before the run and that number is stored afterwards. If the
            // request was 5 and another arrives during the run, done becomes 5 while requested is
            // 6, and the loop runs again. Storing the counter's value at the end instead would
            // lose the second request.
            const int32_t g = m_analysisRequested.load(std::memory_order_acquire);
            runAutoExposure(lock);
            m_analysisDone.store(g, std::memory_order_release);
            requestAnchors();
        }
        while (m_anchorsDone.load(std::memory_order_acquire) != m_anchorsRequested.load(std::memory_order_acquire)) {
            const int32_t g = m_anchorsRequested.load(std::memory_order_acquire);
            updateToneAnchors();
            m_anchorsDone.store(g, std::memory_order_release);
        }
    } while (m_analysisDone.load(std::memory_order_acquire) != m_analysisRequested.load(std::memory_order_acquire));
}

void KsColorToneRaster::runAutoExposure(KsReadLocker& lock)
{
    m_analysisRuns.fetch_add(1);
    KsRaster* src = source();
    // The analysis sees the image before noise reduction.
    if (src && qobject_cast<KsNoiseRaster*>(src))
        src = src->source();
    if (!src || !imageCore())
        return;
    const int32_t level = analysisLevel(*src);
    const int32_t w = src->levelWidth(level), h = src->levelHeight(level);
    KsRefPtr<KsChunkyData> rows = KsChunkyData::create(w, h);
    KsRectContents contents;
    contents.level = level;
    contents.rect = KsRect(0, 0, w, h);
    contents.edgeMode = 1;
    // Makes the source's tiles in parallel beforehand, so the single call below mostly gathers
    // finished tiles instead of computing them one after another.
    prepareAnalysisSource(*src, level, contents.rect, lock);
    KsCalcStatus status;
    status.requiredQuality = 1;
    src->calcChunkyInto(contents, rows, status, lock);
    Settings& s = current();
    {
        KsMutexLocker locker(s.mutex());
        // A custom exposure is analysed with the mode it grew out of, so its levels stay on the
        // scale that the user's offsets refer to.
        m_autoExposure.setMode(s.ExposureMode < 0 ? m_baseExposureMode : s.ExposureMode);
        m_autoExposure.setCompPolicy(s.ExposureCompPolicy);
    }
    // The long part runs without the record's mutex, so edits and tiles are not held up. The
    // analysis mutex held by the caller keeps other runs away from m_autoExposure meanwhile.
    m_autoExposure.run(*rows, *imageCore());
    {
        KsMutexLocker locker(s.mutex());
        const KsAutoExposure& a = m_autoExposure;
        m_levels = Levels{a.white(), a.black(), a.highlight(), a.shoulder(), a.upper(), a.mean()};
        // In an automatic mode the result replaces the four exposure values. A custom exposure
        // gets the new levels but keeps what was set by hand. The shift is negated because a
        // negative white offset brightens: a shift of 1 is stored as -1.
        if (s.ExposureMode >= 0) {
            s.IllumStrength = int32_t(a.level());
            s.WhiteOffset = -a.exposureShift();
            s.BlackOffset = 0.0f;
            s.ContrastShoulder = a.strength();
        }
    }
    queueSettingsToParams();
}

// Parameters and their controls belong to the GUI thread: the analysis,
// which runs on whatever thread computes the first tile, hands its push
// over there.
void KsColorToneRaster::queueSettingsToParams()
{
    QMetaObject::invokeMethod(this, "pushSettingsToParams", Qt::QueuedConnection);
}

void KsColorToneRaster::pushSettingsToParams()
{
    if (deferBehindParamChanges("pushSettingsToParams"))
        return;
    KsReadLocker locker(imageLock());
    settingsToParams(locker);
}

// Three pieces that join without a jump. With dark 10 and white 210, b = -1 gives 0, -0.5 gives 5,
// 0 gives 10, and 1 gives 20, that is 5% of the way from dark to white. Below -1 the level goes
// negative, so -1.5 gives -0.5. On the upper piece the result stays at least 1 below white.
float KsColorToneRaster::blackLevel(float b, float dark, float white)
{
    if (b <= -1.0f)
        return b + 1.0f;
    if (b <= 0.0f)
        return dark * (b + 1.0f);
    return std::min(dark + (white - dark) * 0.05f * b, white - 1.0f);
}

// Negative illumination darkens through the curve: -50 gives 0.5, -25 gives 0.75 and 0 gives 1.0.
// Positive values leave this at 1, because configureOperator hands them to the lighting operator
// instead.
float KsColorToneRaster::curveGamma(int32_t illum)
{
    return illum >= 1 ? 1.0f : float(illum + 50) * 0.5f / 50.0f + 0.5f;
}

// Contrast above 2.0 rises three times as fast, so 3.0 becomes 5.0. Positive illumination adds a
// little on top, growing with its square: 0.05 at 25 and 0.2 at 50.
float KsColorToneRaster::curveContrast(float g, int32_t illum)
{
    const float r = float(illum) / 50.0f;
    const float k = illum >= 1 ? 0.2f * r * r : 0.0f;
    return g <= 2.0f ? g + k : 2.0f + (g - 2.0f) * 3.0f + k;
}

namespace {

float safeLog(float v)
{
    // The floor keeps the logarithm finite for levels of 0 or below, such as a dark level that
    // convertToAbsolute has set to 0.
    return std::log(std::max(1e-4f, v));
}

bool localOperations(const KsColorToneRaster::Settings& s, bool toneOn)
{
    // Names the settings that need pixels around the tile. Negative illumination, toe and shoulder
    // are absent because the tone curve handles them pixel by pixel. A new local effect must be
    // added here too, or it would be rendered without context or skipped.
    return toneOn && (s.IllumStrength > 0 || s.LocalContrast != 0 || s.ContrastToe > 0.0f || s.ContrastShoulder > 0.0f);
}

// The operator of the settings; anchors use it without detail and
// highlight compression, with the knee level, tiles with both and the
// upper percentile.
void configureOperator(KsSmartLighting& op, const KsColorToneRaster::Settings& s,
                       const KsColorToneRaster::Levels& l, bool forTile)
{
    op.init();
    // The slider's 1 to 50 becomes 2 to 100. Zero and negative illumination switch this part of
    // the operator off.
    op.setLevel(s.IllumStrength > 0 ? 2 * s.IllumStrength : 0);
    op.setDetail(forTile ? s.LocalContrast : 0);
    op.setLogRange(safeLog(1.25f * l.dark), safeLog(l.highlight));
    op.setLogKnee(safeLog(forTile ? l.upper : l.knee));
    op.setLogMean(safeLog(l.mean));
    // Just the positive half of the toe and shoulder goes to the operator; renderSetup gives the
    // negative half to the tone curve, so no setting acts twice.
    op.setShoulder(forTile && s.ContrastShoulder > 0.0f ? s.ContrastShoulder : 0.0f);
    op.setToe(s.ContrastToe > 0.0f ? s.ContrastToe : 0.0f);
}

} // namespace

void KsColorToneRaster::toneAnchors(const Settings& s, const Levels& l, bool tone, float& white, float& black)
{
    // The offset counts in stops: with a white level of 256, an offset of -1 gives 128 and 1 gives
    // 512.
    const float w = l.white * std::exp2(s.WhiteOffset);
    const float b = blackLevel(s.BlackOffset, l.dark, w);
    if (!localOperations(s, tone)) {
        white = w;
        black = b;
        return;
    }
    KsSmartLighting op;
    configureOperator(op, s, l, false);
    // The tone curve sees pixels that have already been through the local operator, so its white
    // and black have to go through the operator's global curve too. Left as they are, they would
    // mark positions of the unlit image.
    white = op.globalCurve(w);
    black = op.globalCurve(b);
}

void KsColorToneRaster::updateToneAnchors()
{
    Settings& s = current();
    // Both anchors are written under one lock, so a tile cannot pair a new white with an old
    // black.
    KsMutexLocker locker(s.mutex());
    toneAnchors(s, m_levels, toneOn(), m_whiteAnchor, m_blackAnchor);
}

// --- Rendering -----------------------------------------------------------------------------

void KsColorToneRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                             KsCalcStatus& status, KsReadLocker& lock)
{
    if (!source())
        return;
    bool positive;
    {
        KsMutexLocker locker(current().mutex());
        positive = current().ContrastShoulder > 0.0f || current().ContrastToe > 0.0f;
    }
    // A tile waits for the analysis when it is forced or when a positive toe or shoulder is set.
    // Otherwise it is rendered at once with the anchors in force, even if a request is still open.
    if ((m_forceAnalysis || positive) && toneOn() && analysisPending()) {
        if (analysisMutex().tryLock()) {
            // tryLock has already taken the mutex; the guard adopts it without locking again and
            // releases it however the block is left.
            KsMutexLocker guard(analysisMutex(), std::adopt_lock);
            runPendingAnalyses(lock);
        } else {
            // Another thread analyses: the analysis reads a small level,
            // and this one makes its tile's source meanwhile instead of
            // waiting idle, the source's own one-time measurements
            // included.
            prepareSource(level, rect, status, lock);
            // By now the other thread may have finished, and then this returns at once. If not, it
            // waits, and runs whatever is still pending.
            ensureAnalysis(lock);
        }
    }
    computeTile(level, rect, destination, status, lock);
}

void KsColorToneRaster::prepareSource(int32_t level, const KsRect& rect, KsCalcStatus& status, KsReadLocker& lock)
{
    KsRaster* src = source();
    if (!src || status.requiredQuality <= 0)
        return;
    // The widest context computeTileWith reads around the tile.
    const KsRect wanted = rect.expanded(KsSmartLighting::tileMargin(levelWidth(level), levelHeight(level)));
    const KsRect range = src->tileRange(level, wanted, lock);
    // Making the source's tiles may change the quality noted in the status. It is put back at the
    // end, so the tile itself starts from the value its caller passed.
    const int32_t quality = status.quality;
    for (int32_t row = range.top; row < range.bottom && !status.aborted(); ++row)
        for (int32_t column = range.left; column < range.right && !status.aborted(); ++column)
            src->ensureTile(level, row, column, status, lock);
    status.quality = quality;
}

namespace {

struct TileRef
{
    KsRaster* raster;
    int32_t level, row, column;
};

// The tiles of the items that are still to be made at quality 1.
std::vector<TileRef> tilesToMake(const KsPrefetchList& items, KsReadLocker& lock)
{
    std::vector<TileRef> tiles;
    for (const KsPrefetchItem& item : items) {
        KsRaster* r = item.raster.get();
        if (!r || r->isUncached() || item.level >= r->levelCount())
            continue;
        const KsRect range = r->tileRange(item.level, item.rect, lock);
        for (int32_t row = range.top; row < range.bottom; ++row)
            for (int32_t column = range.left; column < range.right; ++column) {
                // Requests from several items can overlap, and a tile listed twice would be given
                // to two helpers at once. The search is linear.
                const bool listed = std::any_of(tiles.begin(), tiles.end(), [&](const TileRef& t) {
                    return t.raster == r && t.level == item.level && t.row == row && t.column == column;
                });
                if (!listed && r->needsComputing(item.level, row, column, 1))
                    tiles.push_back(TileRef{r, item.level, row, column});
            }
    }
    return tiles;
}

// Whether making the tile reads the image's clip masks: every demosaic
// tile does but those of the full-size mosaic view.
bool readsClipMasks(const TileRef& t)
{
    const auto* converter = qobject_cast<KsRGGBConverter*>(t.raster);
    return converter && (t.level > 0 || converter->mode() != 2);
}

// Before tiles that read the clip masks are made: the masks' build may be
// under way, and the band helpers that made those tiles would sit idle on
// them until it ends, while the build's own passes want the helpers. The
// build is waited for on the calling thread instead (or run here when none
// has started: the first of those tiles would start it).
void awaitClipMasksFor(const std::vector<TileRef>& tiles, KsImageCore* image, KsReadLocker& lock)
{
    if (image && std::any_of(tiles.begin(), tiles.end(), readsClipMasks))
        image->clipMaskScale(0, lock);
}

} // namespace

void KsColorToneRaster::prepareAnalysisSource(KsRaster& source, int32_t level, const KsRect& rect,
                                              KsReadLocker& lock)
{
    // The rasters' requests down the chain, one list a step.
    std::vector<KsPrefetchList> steps{KsPrefetchList{KsPrefetchItem{KsRefPtr<KsRaster>(&source), level, rect}}};
    for (int depth = 0; depth < 16 && !steps.back().empty(); ++depth) {
        KsPrefetchList next;
        for (const KsPrefetchItem& item : steps.back())
            if (item.raster)
                item.raster->collectSourceTiles(item.level, item.rect, 1, next, lock);
        steps.push_back(std::move(next));
    }
    // Each step's tiles read only those of the steps below it, which are
    // made by then; the tiles come out as the analysis would make them.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const std::vector<TileRef> tiles = tilesToMake(*step, lock);
        awaitClipMasksFor(tiles, source.imageCore(), lock);
        ksParallelBands(int(tiles.size()), 1, [&tiles, &lock](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                // A status per tile, since the helpers run side by side and would otherwise write
                // their quality into the same object.
                KsCalcStatus status;
                status.requiredQuality = 1;
                const TileRef& t = tiles[size_t(i)];
                t.raster->ensureTile(t.level, t.row, t.column, status, lock);
            }
        });
    }
}

// Turns a record into the engines' own scales. The caller holds the live record's mutex, because
// the anchors and levels passed in are guarded by it. The record may also be a private trial, as
// in measureWith.
KsColorToneRaster::Render KsColorToneRaster::renderSetup(const Settings& s, float whiteAnchor, float blackAnchor,
                                                         const Levels& l) const
{
    Render r;
    r.toneOn = toneOn();
    r.colorOn = colorOn();
    r.local = localOperations(s, r.toneOn);
    configureOperator(r.op, s, l, true);
    r.style = s.ColorStyle;
    r.intensity = s.ColorIntensity;
    r.map = s.ColorCMap;
    r.white = whiteAnchor;
    r.black = blackAnchor;
    r.reference = l.highlight;
    r.mode = s.ToneCurveMode;
    r.gamma = curveGamma(s.IllumStrength);
    r.contrast = curveContrast(s.GlobalContrast, s.IllumStrength);
    // A toe of -0.5 gives 0.325 and -1 gives 0; a positive toe stays at 0.65, as the operator does
    // the lifting. The shoulder follows the same pattern, with -0.4 giving 0.6 and positive values
    // staying at 1.0.
    r.toe = std::min(0.65f, (1.0f + s.ContrastToe) * 0.65f);
    r.shoulder = std::min(1.0f, 1.0f + s.ContrastShoulder);
    // The clipping display is tied to editing, so output rendered at other times does not carry
    // the marks.
    r.clip = isEditing() && m_showClipping->value() ? 1 : 0;
    return r;
}

void KsColorToneRaster::computeTile(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                    KsCalcStatus& status, KsReadLocker& lock)
{
    Render setup;
    {
        KsMutexLocker locker(current().mutex());
        setup = renderSetup(current(), m_whiteAnchor, m_blackAnchor, m_levels);
    }
    computeTileWith(setup, level, rect, destination, status, lock);
}

void KsColorToneRaster::computeTileWith(const Render& setup, int32_t level, const KsRect& rect,
                                        KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status, KsReadLocker& lock)
{
    KsRaster* src = source();
    if (!src)
        return;
    const int32_t w = rect.width(), h = rect.height();
    // Without local operations no context is needed around the tile.
    const int32_t m = setup.local ? KsSmartLighting::tileMargin(levelWidth(level), levelHeight(level)) : 0;
    KsRectContents contents;
    contents.level = level;
    contents.rect = KsRect(rect.left - m, rect.top - m, rect.right + m, rect.bottom + m);
    // Mirrored edges: a filled border would darken the image's edges
    // through the local operator.
    contents.edgeMode = 2;
    KsRefPtr<KsPlanarData> input = src->calcPlanar(contents, status, lock);
    if (!setup.local) {
        // Without context the source block is the tile itself.
        renderRows(setup, input, destination, status, false);
        return;
    }
    KsRefPtr<KsPlanarData> work = KsPlanarData::create(4, w, h);
    // The tile's place within the enlarged block: with a margin of 32 and a tile of 256 x 256 it
    // is 32 to 288 in both directions.
    const KsRect inner(m, m, m + w, m + h);
    // A copy, because the setup is read-only here and the abort flag set below belongs to this one
    // tile.
    KsSmartLighting op = setup.op;
    // An aborted tile is not stored: the rest of its smart lighting would
    // only keep a thread from newer work.
    op.setAbortFlag(&status.abort);
    op.render(input, inner, level, work);
    // The destination stays unfilled in this case, so callers have to look at the status before
    // using it.
    if (status.aborted())
        return;
    renderRows(setup, work, destination, status, false);
}

void KsColorToneRaster::renderRows(const Render& setup, const KsRefPtr<KsPlanarData>& work,
                                   KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status, bool skipToneCurve)
{
    // The engines keep the settings given to them, so each concurrent call needs its own pair. The
    // leases return them on every way out, exceptions included.
    PoolLease<KsColorEngine> colorLease(*m_colorPool);
    PoolLease<KsToneCurveEngine> toneLease(*m_tonePool);
    KsColorEngine& color = *colorLease.object;
    KsToneCurveEngine& tone = *toneLease.object;
    if (setup.colorOn) {
        color.setStyle(setup.style);
        color.setColorMap(setup.map);
        color.setIntensity(setup.intensity);
    }
    if (setup.toneOn) {
        tone.setBlack(setup.black);
        tone.setWhite(setup.white);
        tone.setReference(setup.reference);
        tone.setMode(setup.mode);
        tone.setBrightness(setup.gamma);
        tone.setContrast(setup.contrast);
        tone.setToe(setup.toe);
        tone.setShoulder(setup.shoulder);
        tone.setClipIndicator(setup.clip);
    }
    const int32_t width = std::min(work->width, destination->width);
    const int32_t height = std::min(work->height, destination->height);
    // The width rounded down to a multiple of 4, plus 16: a width of 250 gives 264. That leaves 13
    // to 16 spare floats behind the pixels of a row.
    const size_t n = size_t((width & ~3) + 16);
    // One allocation holds twelve rows: three for the colour result, three for the tone result and
    // six as scratch space for the engines.
    std::vector<float> storage(n * 12, 0.0f);
    float* first[3] = {&storage[0], &storage[n], &storage[2 * n]};
    float* second[3] = {&storage[3 * n], &storage[4 * n], &storage[5 * n]};
    float* scratch[6];
    for (int i = 0; i < 6; ++i)
        scratch[i] = &storage[(6 + size_t(i)) * n];
    const bool curve = setup.toneOn && !skipToneCurve;
    for (int32_t y = 0; y < height; ++y) {
        const float* in[3] = {work->row(0, y), work->row(1, y), work->row(2, y)};
        if (setup.colorOn) {
            color.enhance(in, first, scratch, width);
        } else {
            for (int c = 0; c < 3; ++c)
                std::copy(in[c], in[c] + width, first[c]);
        }
        const float* const* result = first;
        if (curve) {
            // The curve reads the colour result and writes to the second set of rows, so its input
            // stays intact while it works.
            const float* const src[3] = {first[0], first[1], first[2]};
            tone.apply(src, second, scratch, width);
            result = second;
        }
        // The fourth plane goes from the input to the output unchanged; neither engine is given
        // it.
        ksPlanes4ToPixels(result[0], result[1], result[2], work->row(3, y), destination->pixelAt(y, 0), width);
        // An abort ends the tile after the row in hand.
        if (status.aborted())
            break;
    }
}

// --- Brightness ------------------------------------------------------------------------------

float KsColorToneRaster::measureWith(const Settings& s, KsCalcStatus& status, KsReadLocker& lock)
{
    KsRaster* src = source();
    if (!src || levelCount() <= 0)
        return 0.0f;
    // The anchors below are derived from the levels, so a pending exposure run has to finish
    // first.
    if (toneOn())
        ensureAnalysis(lock);
    // The smallest level that both this raster and its source have. It keeps one measurement
    // cheap, which matters because searchWhite may make dozens of them.
    const int32_t level = std::max(0, std::min(levelCount() - 1, src->levelCount() - 1));
    const int32_t w = levelWidth(level), h = levelHeight(level);
    if (w <= 0 || h <= 0)
        return 0.0f;
    Render setup;
    {
        KsMutexLocker locker(current().mutex());
        float white = 256.0f, black = 0.0f;
        // The anchors are computed from the record passed in and kept local. The published ones
        // are not touched, so tiles rendered meanwhile do not see the trial's exposure.
        toneAnchors(s, m_levels, toneOn(), white, black);
        setup = renderSetup(s, white, black, m_levels);
    }
    KsRefPtr<KsChunkyData> out = KsChunkyData::create(w, h);
    computeTileWith(setup, level, KsRect(0, 0, w, h), out, status, lock);
    double sum = 0.0;
    for (int32_t y = 0; y < h; ++y) {
        const KsPixel* row = out->pixelAt(y, 0);
        // The cube root follows perceived lightness more closely than the linear mean: a pixel
        // mean of 32 counts as 128, and 256 stays 256. After an abort the picture is incomplete
        // and the result meaningless, so callers that can be aborted check the status before using
        // it.
        for (int32_t x = 0; x < w; ++x)
            sum += 256.0 * std::cbrt(double(row[x].r + row[x].g + row[x].b) / 3.0 / 256.0);
    }
    return float(sum / (double(w) * double(h)));
}

float KsColorToneRaster::measureBrightness(KsReadLocker& lock)
{
    Settings copy(nullptr, false);
    {
        KsMutexLocker locker(current().mutex());
        copy.assign(current(), -1, locker);
    }
    KsCalcStatus status;
    status.requiredQuality = 1;
    return measureWith(copy, status, lock);
}

// Changes the trial record in place and returns false when aborted. A higher offset raises the
// white point and so darkens the image. The first loop darkens until the brightness is no longer
// above the reference, and the second brightens until it is no longer below.
bool KsColorToneRaster::searchWhite(Settings& trial, float reference, KsCalcStatus& status, KsReadLocker& lock)
{
    const float step = 0.1f;
    float a = measureWith(trial, status, lock);
    // Either loop takes at most 20 steps of 0.1, that is 2 stops, and stays within -3 to 3.
    for (int steps = 0; a > reference && trial.WhiteOffset < 3.0f && steps < 20; ++steps) {
        trial.WhiteOffset = std::min(3.0f, trial.WhiteOffset + step);
        a = measureWith(trial, status, lock);
        if (status.aborted())
            return false;
    }
    // Also catches the first loop's overshoot. If it stepped from slightly too bright to slightly
    // too dark, one step back is taken, so the search settles on the brighter side of the
    // reference unless a limit stops it.
    if (a < reference) {
        for (int steps = 0; trial.WhiteOffset > -3.0f && steps < 20; ++steps) {
            trial.WhiteOffset = std::max(-3.0f, trial.WhiteOffset - step);
            a = measureWith(trial, status, lock);
            if (status.aborted())
                return false;
            if (a >= reference)
                break;
        }
    }
    return !status.aborted();
}

void KsColorToneRaster::adjustWhiteForBrightness(KsReadLocker& lock)
{
    Settings trial(nullptr, false);
    {
        // The search runs on a copy, with the mutex released. Measuring takes that mutex itself
        // for a moment in each step, and tiles keep the old offset until the result is stored
        // below.
        KsMutexLocker locker(current().mutex());
        trial.assign(current(), -1, locker);
    }
    KsCalcStatus status;
    status.requiredQuality = 1;
    searchWhite(trial, m_referenceBrightness, status, lock);
    {
        KsMutexLocker locker(current().mutex());
        current().WhiteOffset = trial.WhiteOffset;
        if (m_white->altState())
            autoCompressHighlights(current());
    }
    requestAnchors();
}

float KsColorToneRaster::autoCompressHighlights(Settings& s) const
{
    // The same effective white as in toneAnchors. The caller holds the record's mutex, as both the
    // offset and the levels are read here.
    const float w = m_levels.white * std::exp2(s.WhiteOffset);
    s.ContrastShoulder = KsAutoExposure::highlightStrength(w, m_levels.highlight, m_levels.upper);
    return s.ContrastShoulder;
}

// Brightness preservation in the background: the measurements render the
// stage's output with trial offsets on a private record, so tiles computed
// meanwhile never see an intermediate offset; only the final WhiteOffset
// is published, and the parameters follow on the GUI thread.
void KsColorToneRaster::requestBrightnessPreservation(std::unique_ptr<Settings> before)
{
    std::shared_ptr<BrightnessJob> old = m_searchJob;
    // Besides stopping the search this joins its thread, and that is why the old job's plain
    // members can be read below without a lock.
    stopBrightnessSearch();
    // A search that was stopped before it measured its reference hands its
    // settings on.
    if (old && old->referenceMeasured.load())
        m_referenceBrightness = old->reference;
    else if (!before && old && old->before)
        before = std::move(old->before);
    auto job = std::make_shared<BrightnessJob>();
    job->status.requiredQuality = 1;
    job->before = std::move(before);
    job->trial.reset(new Settings(nullptr, false));
    {
        KsMutexLocker locker(current().mutex());
        job->trial->assign(current(), -1, locker);
    }
    // assign lends an ownerless record the other's raster, so the link is cut again. Otherwise
    // changes to the trial could trigger requests on the live stage.
    job->trial->owner = nullptr;
    job->reference = m_referenceBrightness;
    job->autoHighlights = m_white->altState();
    // The increment also outdates earlier searches: results they have already posted carry a lower
    // serial and are dropped.
    job->serial = m_searchSerial.fetch_add(1) + 1;
    m_searchJob = job;
    m_searchBusy.store(1);
    // The thread holds its own share of the job, which therefore lives on even after m_searchJob
    // points to a newer one.
    m_searchThread = std::thread([this, job] { runBrightnessJob(job); });
}

void KsColorToneRaster::runBrightnessJob(const std::shared_ptr<BrightnessJob>& job)
{
    KsReadLocker lock(imageLock());
    if (job->before) {
        const float reference = measureWith(*job->before, job->status, lock);
        if (job->status.aborted())
            return;
        job->reference = reference;
        // The flag follows the value, so whoever sees it set finds the reference complete.
        job->referenceMeasured.store(true);
    }
    if (!searchWhite(*job->trial, job->reference, job->status, lock))
        return;
    {
        KsMutexLocker locker(current().mutex());
        // Checked under the same mutex as the write below, so a superseded search does not
        // overwrite the offset.
        if (job->serial != m_searchSerial.load())
            return;
        current().WhiteOffset = job->trial->WhiteOffset;
        if (job->autoHighlights)
            autoCompressHighlights(current());
    }
    requestAnchors();
    {
        // The reference goes through this small mailbox, together with its serial, and
        // finishBrightnessSearch takes it over. The worker does not write m_referenceBrightness
        // directly.
        std::lock_guard<std::mutex> guard(m_resultMutex);
        m_resultSerial = job->serial;
        m_resultReference = job->reference;
    }
    QMetaObject::invokeMethod(this, "finishBrightnessSearch", Qt::QueuedConnection);
}

void KsColorToneRaster::finishBrightnessSearch()
{
    {
        std::lock_guard<std::mutex> guard(m_resultMutex);
        // A call posted by an older search can still be in the event queue after a new one has
        // started. It must not join the new thread or clear the busy flag.
        if (m_resultSerial != m_searchSerial.load())
            return;
        m_referenceBrightness = m_resultReference;
    }
    // The worker posts this call as its last act, so the join hardly waits. It also leaves the
    // thread object ready for the next search.
    if (m_searchThread.joinable())
        m_searchThread.join();
    KsReadLocker locker(imageLock());
    settingsToParams(locker);
    invalidate(locker);
    m_searchBusy.store(0);
}

void KsColorToneRaster::stopBrightnessSearch()
{
    // The abort comes before the join; without it the caller would wait for all remaining
    // measurements.
    if (m_searchJob)
        m_searchJob->status.abort.store(true);
    if (m_searchThread.joinable())
        m_searchThread.join();
    m_searchBusy.store(0);
}

void KsColorToneRaster::waitForBrightnessSearch()
{
    // Lets the search finish instead of aborting it. The closing step is still a queued call, so
    // the parameters and the busy flag change when the event loop next runs.
    if (m_searchThread.joinable())
        m_searchThread.join();
}

// --- Exposure conversions ----------------------------------------------------------------------

void KsColorToneRaster::convertToAbsolute(Settings& s)
{
    // Already absolute, either openly or as the base of a custom exposure, so there is nothing to
    // convert.
    if (s.ExposureMode == KsAutoExposure::Absolute || (s.ExposureMode == -1 && m_baseExposureMode == KsAutoExposure::Absolute))
        return;
    // Has to be computed before the white level is replaced below. An effective white of 128
    // becomes an offset of log2(128 / 256) = -1, and with the level at 256 that gives 128 again.
    // The clamp to 3 stops preserves whites from 32 to 2048.
    const float w = m_levels.white * std::exp2(s.WhiteOffset);
    s.WhiteOffset = std::clamp(std::log2(std::max(w, 1e-6f) / 256.0f), -3.0f, 3.0f);
    m_levels.white = 256.0f;
    const float d = m_levels.dark;
    const float g = (w - d) * 0.05f;
    const float black = blackLevel(s.BlackOffset, d, w);
    // Expresses the black level in units of 5% of the distance from dark to white: with dark 10,
    // white 210 and an offset of 0, black is 10 and the unit is 10, which gives 1. The minimum
    // unit of 0.01 prevents a division by zero when white and dark meet.
    s.BlackOffset = std::clamp(black / std::max(0.01f, g), 0.0f, 1.0f);
    m_levels.dark = 0.0f;
    // Set first, so that markCustomExposure records Absolute as the base before it turns the mode
    // into -1.
    s.ExposureMode = KsAutoExposure::Absolute;
    markCustomExposure(s);
    requestAnalysis();
    requestAnchors();
}

void KsColorToneRaster::markCustomExposure(Settings& s)
{
    // A second edit must not run on: it would record -1 as the base mode and lose the automatic
    // mode behind the custom one.
    if (s.ExposureMode == -1)
        return;
    m_baseExposureMode = s.ExposureMode;
    s.ExposureMode = -1;
    relabelCustomExposure(m_baseExposureMode);
}

// --- Settings and parameters -----------------------------------------------------------------

// A copy is shown, so that no parameter's signal runs under the record's
// mutex.
void KsColorToneRaster::pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker&)
{
    auto& s = static_cast<Settings&>(record);
    // Current values take the path through showRows, which also requests what they make necessary.
    // Defaults are merely displayed and set nothing in motion.
    if (target == KsParamTarget::Value) {
        showRows(s, kKsEveryField, true);
        return;
    }
    Settings shown(nullptr, false);
    {
        KsMutexLocker locker(s.mutex());
        shown.assign(s, -1, locker);
    }
    shown.toParams(paramSets(), -1, target, this);
    // The colour map is no number and has no row.
    if (target == KsParamTarget::Default)
        m_colorMap->setDefault(shown.ColorCMap);
    else
        m_colorMap->setAltDefault(shown.ColorCMap);
}

// The rows of the mask (and the colour map, when asked) shown in the
// parameters' values. A mode or policy that differs from its parameter
// asks for the analysis again; the anchors follow every push.
void KsColorToneRaster::showRows(Settings& s, KsFieldMask rows, bool withMap)
{
    Settings shown(nullptr, false);
    {
        KsMutexLocker locker(s.mutex());
        if (s.ExposureMode != m_exposure->currentIndex())
            requestAnalysis();
        if (s.ExposureCompPolicy != m_compPolicy->currentIndex()) {
            requestAnalysis();
            markBrightnessStale();
        }
        shown.assign(s, -1, locker);
    }
    shown.toParams(paramSets(), -1, KsParamTarget::Value, this, rows);
    // The colour map is no number and has no row.
    if (withMap)
        m_colorMap->setValue(shown.ColorCMap, this);
    requestAnchors();
}

// The parameter's rows take its value and their hooks run; the rows that
// changed are shown again.
void KsColorToneRaster::paramToSettings(KsParamSpec* param, KsReadLocker&)
{
    Settings& s = current();
    KsFieldEdit edit;
    bool map = false;
    {
        KsMutexLocker locker(s.mutex());
        // Here a whole section was switched on or off. No field changes, but the anchors depend on
        // whether the tone section is enabled.
        if (param == m_toneSet || param == m_colorSet) {
            requestAnchors();
            markBrightnessStale();
        } else if (param == m_colorMap) {
            // The colour map is no number and has no row.
            requestAnchors();
            if (const KsColorMap* value = m_colorMap->value())
                s.ColorCMap.assign(*value);
            map = true;
        } else {
            // The edit hooks run inside this call while the record's mutex is held, so they work
            // on the record directly and do not lock it themselves.
            edit = s.fromParam(param);
        }
    }
    // Starts after the mutex has been released: the request takes that mutex and also joins a
    // running search, which may itself be waiting for it. It is made when illumEdited left a
    // record to measure the reference from, or when the illumination changed and the earlier
    // reference still holds.
    if (m_brightnessBefore || (edit.bound && param == m_illum && m_preserveBrightness))
        requestBrightnessPreservation(std::move(m_brightnessBefore));
    showRows(s, edit.changed, map);
}

KsFieldMask KsColorToneRaster::endEdited(Settings& s, double)
{
    KsColorToneRaster* raster = s.owner;
    if (!raster)
        return 0;
    // In the white point's alternate state an end recompresses the
    // highlights.
    raster->requestAnchors();
    KsFieldMask changed = customExposure(s);
    if (raster->m_white->altState()) {
        raster->autoCompressHighlights(s);
        // The shoulder was changed by the raster, not by its own slider, so its row is reported
        // and the slider follows.
        changed |= Settings::fields().maskOf("ContrastShoulder");
    }
    raster->markBrightnessStale();
    return changed;
}

// Leaving the custom exposure brings back the values it replaced, entering
// it keeps them (the exposure backup). A disabled item (Smart lighting of a
// non-raw image) is not taken: the mode in force stays, and is shown again.
KsFieldMask KsColorToneRaster::exposureModeEdited(Settings& s, double previous)
{
    KsColorToneRaster* raster = s.owner;
    if (!raster)
        return 0;
    const int32_t mode = s.ExposureMode;
    const int index = raster->m_exposure->indexOfId(mode);
    // The record already holds the new mode when the hook runs. The old one is put back so that a
    // refused item leaves it in force and the branches below can tell which mode is being left.
    s.ExposureMode = int32_t(previous);
    if (index < 0 || !raster->m_exposure->isItemEnabled(index))
        return 0;
    const Fields& rows = Settings::fields();
    KsFieldMask changed = 0;
    // Choosing custom loads the four exposure values held in the backup. The branch below fills
    // that backup when a custom exposure is left for an automatic mode. A change between two
    // automatic modes uses neither.
    if (mode < 0) {
        s.IllumStrength = raster->m_backup->IllumStrength;
        s.WhiteOffset = raster->m_backup->WhiteOffset;
        s.BlackOffset = raster->m_backup->BlackOffset;
        s.ContrastShoulder = raster->m_backup->ContrastShoulder;
        changed = rows.maskOf("IllumStrength") | rows.maskOf("WhiteOffset") | rows.maskOf("BlackOffset")
                  | rows.maskOf("ContrastShoulder");
    } else if (s.ExposureMode < 0) {
        KsMutexLocker locker(raster->m_backup->mutex());
        raster->m_backup->assign(s, 0, locker);
    }
    s.ExposureMode = mode;
    raster->requestAnalysis();
    raster->markBrightnessStale();
    return changed;
}

// The brightness reference is the brightness before this change, taken
// with the previous illumination.
KsFieldMask KsColorToneRaster::illumEdited(Settings& s, double previous)
{
    KsColorToneRaster* raster = s.owner;
    if (!raster)
        return 0;
    // The reference is taken at the first illumination edit after it went stale. Further moves of
    // the slider keep it, so small errors of successive searches do not add up.
    if (raster->m_preserveBrightness && raster->m_brightnessStale) {
        raster->m_brightnessBefore.reset(new Settings(nullptr, false));
        KsMutexLocker locker(raster->m_brightnessBefore->mutex());
        raster->m_brightnessBefore->assign(s, -1, locker);
        raster->m_brightnessBefore->owner = nullptr;
        // The record was copied after the edit had been applied, so the old illumination is put
        // back to get the state before it.
        raster->m_brightnessBefore->IllumStrength = int32_t(previous);
        raster->m_brightnessStale = false;
    }
    raster->requestAnchors();
    return customExposure(s);
}

void KsColorToneRaster::loadUiState(int32_t instance, KsReadLocker& lock)
{
    (void)instance;
    const KsStageDefaults state = ksStageDefaults();
    m_showClipping->setValue(state.showClipping, this);
    if (m_showClipping->value()) {
        invalidate(lock);
        requestAnchors();
    }
    // Passing this raster as the caller makes autoHighlightsChanged ignore the signal: loading a
    // preference must not recompress the highlights. illumAltStateChanged ignores it too, which is
    // why the preservation flags are set by hand below.
    m_white->setAltState(state.autoHighlights, this);
    m_preserveBrightness = state.preserveBrightness;
    // With preservation on, the first illumination edit has to measure its reference, as none
    // exists for this session yet.
    m_brightnessStale = m_preserveBrightness;
    m_illum->setAltState(m_preserveBrightness, this);
}

void KsColorToneRaster::saveUiState(bool cancelled, KsReadLocker& lock)
{
    (void)cancelled;
    // Read before the display is switched off below, so the preference keeps the user's choice
    // although the marks are removed from the picture.
    const bool shown = m_showClipping->value();
    if (shown) {
        m_showClipping->setValue(false, this);
        invalidate(lock);
        requestAnchors();
    }
    const bool autoHighlights = m_white->altState();
    const bool preserve = m_illum->altState();
    ksUpdateStageDefaults([&](KsStageDefaults& d) {
        d.showClipping = shown;
        d.autoHighlights = autoHighlights;
        d.preserveBrightness = preserve;
    });
}

// --- Slots -------------------------------------------------------------------------------------

void KsColorToneRaster::illumAltStateChanged(KsParamSpec* param, void* caller)
{
    (void)param;
    if (caller == this)
        return;
    m_preserveBrightness = m_illum->altState();
    // Switching preservation on makes the brightness at that moment the one to keep, so any older
    // reference is dropped.
    m_brightnessStale = m_preserveBrightness;
}

void KsColorToneRaster::autoHighlightsChanged(KsParamSpec* param, void* caller)
{
    (void)param;
    // Switching the alternate state off leaves the shoulder at its last computed value.
    if (caller == this || !m_white->altState())
        return;
    KsReadLocker lock(imageLock());
    {
        KsMutexLocker locker(current().mutex());
        autoCompressHighlights(current());
    }
    // Called after the record's mutex has been released, since pushing the values locks it again
    // and runs parameter signals.
    settingsToParams(lock);
    invalidate(lock);
}

void KsColorToneRaster::toAbsoluteExposure()
{
    // The image's lock is taken before the record's mutex, as in the other slots here; taking them
    // the other way round in one place could deadlock.
    KsReadLocker lock(imageLock());
    {
        KsMutexLocker locker(current().mutex());
        convertToAbsolute(current());
    }
    settingsToParams(lock);
}

void KsColorToneRaster::applyColorPreset(const KsXMP& xmp, uint32_t flags)
{
    (void)flags;
    KsReadLocker lock(imageLock());
    {
        KsMutexLocker locker(current().mutex());
        // A preset holds the colour half alone, so the tone settings stay as they are.
        current().readColor(kXmpNsSv, xmp);
    }
    settingsToParams(lock);
    invalidate(lock);
    requestAnchors();
}

void KsColorToneRaster::serializeColorPreset(KsXMP& xmp, uint32_t flags)
{
    (void)flags;
    KsReadLocker lock(imageLock());
    // Held while writing, so the preset cannot catch a half-finished edit of the style, intensity
    // and colour map.
    KsMutexLocker locker(current().mutex());
    current().writeColor(kXmpNsSv, xmp);
}
