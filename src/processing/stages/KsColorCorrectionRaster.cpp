/*
 * Corrects lateral colour shifts and the white balance of demosaiced pixels tile by tile, and
 * keeps settings, parameters and the image's light source in step. An edit goes through
 * paramToSettings() into the current record under its mutex, where hooks work out the new white;
 * pushToParams() then resolves the light source and shows a copy of the record. A tile first runs
 * a due shift lookup, analysis or white measurement, then reads its source block, resamples it if
 * shifts are in force and converts the colours. The pixels are balanced with the raw white;
 * temperature and tint are tied to it through the camera profile.
 */
#include "processing/stages/KsColorCorrectionRaster.h"

#include "core/KsEx.h"
#include "core/KsMutex.h"
#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "numerics/KsXMP.h"
#include "params/KsBoolParam.h"
#include "params/KsColorParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsModeParam.h"
#include "params/KsParamGroup.h"
#include "params/KsParamSet.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsWhitePoint.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsIllumProfile.h"
#include "processing/profiles/KsSensorProfile.h"
#include "processing/profiles/KsWhiteBalance.h"
#include "processing/raw/KsHighlightRecovery.h"
#include "processing/raw/KsHighlightRollOff.h"
#include "processing/raw/KsLateralCACorrector.h"
#include "processing/raw/KsLateralCAEstimation.h"
#include "processing/stages/KsCASection.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsStageDefaults.h"
#include "raster/KsRectContents.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const char* const kRawWhite = "WBRawWhite";

// Item ids of a second illuminant of a standard kind start here, clear of
// the kinds and of the custom and session lights (100 + n).
const int32_t kDuplicateIdBase = 1000;
// Pixels kept around a tile for the highlight recovery. requestSourceTiles() widens its rectangle
// by the same amount, so the prefetch covers the block that calcRectContentsImpl() builds.
const int32_t kMargin = 8;

// A negative instance stands for the whole record and 0 for the white balance and recovery rows;
// the chromatic-aberration rows have instance 1.
bool colorHalf(int32_t instance) { return instance < 0 || instance == 0; }

// Infinity would pass the tests against 0, so finiteness is tested as well. Alpha is not looked
// at.
bool usableWhite(const KsPixel& p)
{
    return std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b) && p.r > 0.0f && p.g > 0.0f &&
           p.b > 0.0f;
}

// Halves go up below zero too: 2.5 gives 3 and -2.5 gives -2. A value that is not finite gives 0,
// because converting it to an integer would be undefined.
int32_t roundHalfUp(float v) { return std::isfinite(v) ? int32_t(std::floor(v + 0.5f)) : 0; }

// The plain sections' lookups and analyses, one at a time in the process.
KsMutex& caLookupMutex()
{
    // Created by the first call, which the language makes safe for concurrent callers, and never
    // deleted, so a thread still running at exit does not find it destroyed.
    static KsMutex* mutex = new KsMutex;
    return *mutex;
}

KsMutex& caAnalysisMutex()
{
    static KsMutex* mutex = new KsMutex;
    return *mutex;
}

// The one lock under which any image measures its automatic white.
KsMutex& autoWhiteMutex()
{
    static KsMutex* mutex = new KsMutex;
    return *mutex;
}

// Gives the engine back to its pool on every exit.
struct EngineLease
{
    // Held by reference, so the pool must outlive the lease. A copied lease would give the same
    // engine back twice.
    KsPool<KsColorEngine>& pool;
    KsColorEngine* engine;
    ~EngineLease() { pool.give(engine); }
};
} // namespace

// --- Step functions ------------------------------------------------------------------------

KelvinStepFunc::KelvinStepFunc(float min, float max) : minValue(min), maxValue(max)
{
    // step7000 must come first, as stepFromValue(10000) adds it. 7000 / 50 gives step 140, and
    // (10000 - 7000) / 250 + 140 gives step 152.
    step7000 = stepFromValue(7000.0f);
    step10000 = stepFromValue(10000.0f);
}

// Steps are 50 wide up to 7000, 250 up to 10000 and 1000 above, rounded to the nearest: 5030 gives
// 101, 7500 gives 2 + 140 = 142 and 12000 gives 2 + 152 = 154. The range limits are not applied
// here.
int KelvinStepFunc::stepFromValue(float v) const
{
    if (v > 10000.0f)
        return int(std::floor((v - 10000.0f) / 1000.0f + 0.5f)) + step10000;
    if (v > 7000.0f)
        return int(std::floor((v - 7000.0f) / 250.0f + 0.5f)) + step7000;
    return int(std::floor(v / 50.0f + 0.5f));
}

// Inverse of stepFromValue() for values on the grid: step 142 gives 2 * 250 + 7000 = 7500. A value
// between two steps comes back as its nearest neighbour, so 5030 becomes step 101 and then 5050.
float KelvinStepFunc::valueFromStep(int s) const
{
    if (s > step10000)
        return float(s - step10000) * 1000.0f + 10000.0f;
    if (s > step7000)
        return float(s - step7000) * 250.0f + 7000.0f;
    return float(s) * 50.0f;
}

KsStepFunc* KelvinStepFunc::clone() const { return new KelvinStepFunc(minValue, maxValue); }

// The range alone decides, since the two step members follow from constants. A step function of
// another class fails the cast and is unequal.
bool KelvinStepFunc::equals(const KsStepFunc& other) const
{
    const auto* o = dynamic_cast<const KelvinStepFunc*>(&other);
    return o && o->minValue == minValue && o->maxValue == maxValue;
}

// The inner half of the slider covers tints of -10 .. 10 and the outer half runs on to 80 on
// either side, so the middle is finer. Position 25 gives 5, 75 gives 0.25 * 140 + 10 = 45 and 100
// gives 80. Both pieces give 10 at position 50, so there is no jump.
float ksTintFromSlider(float slider)
{
    const float x = slider / 100.0f;
    const float a = std::fabs(x);
    if (a <= 0.5f)
        return 20.0f * x;
    return std::copysign((a - 0.5f) * 140.0f + 10.0f, x);
}

// Inverse of ksTintFromSlider(), rounded to a whole position: 45 gives 35 * 50 / 70 + 50 = 75. A
// tint between positions does not survive the round trip: 5.15 gives 25.75, is shown as 26 and
// would read back as 5.2.
float ksSliderFromTint(float tint)
{
    const float a = std::fabs(tint);
    const float s = a <= 10.0f ? 5.0f * tint : std::copysign((a - 10.0f) * 50.0f / 70.0f + 50.0f, tint);
    return std::floor(s + 0.5f);
}

// --- Settings ----------------------------------------------------------------------------

KsColorCorrectionRaster::Settings::Settings(KsColorCorrectionRaster* o) : owner(o)
{
    // The table's defaults come first, because the owner's values below replace some of them. A
    // record without an owner, such as the copy in pushToParams(), keeps the table's white and
    // mode.
    resetFields();
    if (o) {
        // Mode 0 needs a camera white; without one a record starts with the profile's white, mode
        // 2.
        mode = o->hasCameraWhite() ? 0 : 2;
        rawWhite = o->m_initialWhite;
        temperature = o->m_initialTemperature;
        tint = o->m_initialTint;
    }
    colorRecovery = std::clamp(ksStageDefaults().colorRecovery, 0, 100);
}

namespace {

// The temperature parameter holds whole kelvins, the tint a slider
// position.
double temperatureToParam(double temperature) { return roundHalfUp(float(temperature)); }
double tintToParam(double tint) { return ksSliderFromTint(float(tint)); }
double tintFromParam(double slider) { return ksTintFromSlider(float(slider)); }

using CorrectionSettings = KsColorCorrectionRaster::Settings;

// The raw white is a text of three numbers; a text that is not three
// numbers of a usable white leaves it. Whites equal in their three
// channels are the same.
const KsFieldCodec<CorrectionSettings> kRawWhiteCodec{
    [](CorrectionSettings& s) { s.rawWhite = KsPixel(0.0f, 0.0f, 0.0f, 0.0f); },
    [](CorrectionSettings& to, const CorrectionSettings& from) { to.rawWhite = from.rawWhite; },
    [](const CorrectionSettings& a, const CorrectionSettings& b) {
        return a.rawWhite.r == b.rawWhite.r && a.rawWhite.g == b.rawWhite.g && a.rawWhite.b == b.rawWhite.b;
    },
    [](const char* ns, KsXMP& xmp, const CorrectionSettings& s, const char* name) {
        // Six significant digits per channel, with one space between. Alpha is not written;
        // reading sets it to 256.
        xmp.setString(ns, name,
                      QStringLiteral("%1 %2 %3")
                          .arg(double(s.rawWhite.r), 0, 'g', 6)
                          .arg(double(s.rawWhite.g), 0, 'g', 6)
                          .arg(double(s.rawWhite.b), 0, 'g', 6));
    },
    [](const char* ns, const KsXMP& xmp, CorrectionSettings& s, const char* name) {
        QString text;
        if (!xmp.getString(ns, name, text))
            return false;
        // Runs of spaces count as one separator. Parts after the third are ignored, while fewer
        // than three refuse the text.
        const QStringList parts = QString::fromLatin1(text.toLatin1()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok[3] = {false, false, false};
        if (parts.size() < 3)
            return false;
        const KsPixel white(parts[0].toFloat(&ok[0]), parts[1].toFloat(&ok[1]), parts[2].toFloat(&ok[2]), 256.0f);
        if (!ok[0] || !ok[1] || !ok[2] || !usableWhite(white))
            return false;
        s.rawWhite = white;
        return true;
    },
    ksCopyTextField,
    nullptr,
    nullptr,
};

} // namespace

// The table holds the stored name, default, range, group and edit hook of each field. Rows of
// instance 0 belong to the white balance and recovery, those of instance 1 to the
// chromatic-aberration section. The latter are bound to no parameter here, so fromParam() reports
// that section's parameters as unbound and paramToSettings() passes them on to m_ca.
const KsColorCorrectionRaster::Fields& KsColorCorrectionRaster::Settings::fields()
{
    using S = Settings;
    using CA = KsCAFields<S>;
    using G = KsSettingsGroup;
    const KsFieldRange clamp = KsFieldRange::Clamp;
    static const KsSettingsField<S> rows[] = {
        // The white itself, shown as the temperature and tint.
        ksField(kRawWhite, &kRawWhiteCodec, 0, G::ColorCorrection),
        ksField("WBMode", &S::mode, 0, G::ColorCorrection, 2, clamp, 0, 3)
            .withParam("WBMode")
            .withEditHook(&KsColorCorrectionRaster::modeEdited),
        // The light source is shown as an item of the image's list.
        ksField("WBLightSource", &S::lightSource, 0, G::ColorCorrection, -1, clamp, -1, 100),
        ksField("WBLightSourceName", &S::lightSourceName, 0, G::ColorCorrection),
        // Temperature and tint are read back together, through the camera
        // profile (see temperatureEdited).
        ksField("WBTemp", &S::temperature, 0, G::ColorCorrection, 5000.0f)
            .withParam("WBTemp", temperatureToParam)
            .withEditHook(&KsColorCorrectionRaster::temperatureEdited),
        ksField("WBTint", &S::tint, 0, G::ColorCorrection, 0.0f)
            .withParam("WBTint", tintToParam, tintFromParam)
            .withEditHook(&KsColorCorrectionRaster::temperatureEdited)
            .making(KsFieldParam::Real, QT_TRANSLATE_NOOP("KsColorCorrectionRaster", "Tint"),
                    QT_TRANSLATE_NOOP("KsColorCorrectionRaster", "Green/magenta balance"), -100.0, 100.0, 1.0, 1.0,
                    "%1.0f"),
        ksField("ColorRecovery", &S::colorRecovery, 0, G::ColorRecovery, 100, clamp, 0, 100)
            .withParam("ColorRecovery")
            .making(KsFieldParam::Int, QT_TRANSLATE_NOOP("KsColorCorrectionRaster", "Strength"),
                    QT_TRANSLATE_NOOP("KsColorCorrectionRaster", "Amount of color recovery for overexposed highlights"),
                    0, 100),
        // The chromatic-aberration section, its shifts by colour.
        CA::mode("CAMode", 1),
        CA::multizoned("CARedMultizoned", &KsCASettings::redMultizoned, 1),
        CA::multizoned("CABlueMultizoned", &KsCASettings::blueMultizoned, 1),
        CA::shift<&KsCASettings::redShift, 0>("CARed0", 1),
        CA::shift<&KsCASettings::redShift, 1>("CARed1", 1),
        CA::shift<&KsCASettings::redShift, 2>("CARed2", 1),
        CA::shift<&KsCASettings::blueShift, 0>("CABlue0", 1),
        CA::shift<&KsCASettings::blueShift, 1>("CABlue1", 1),
        CA::shift<&KsCASettings::blueShift, 2>("CABlue2", 1),
    };
    static const Fields table = ksSettingsFields(rows);
    return table;
}

// The section's analysis is kept when the raster analysed the image and
// its trained values were poor (raw and non-raw images alike: the stage
// corrects both).
bool KsColorCorrectionRaster::Settings::keepsAnalysis() const
{
    // Asked by keepAnalysis() once the mode has been read: true turns a stored mode 0 into 1.
    // Without an owner the stored mode stays. The two answers of the section come from atomics, so
    // no further lock is needed.
    const KsColorCorrectionRaster* raster = owner.data();
    const KsCASection* ca = raster ? raster->caSection() : nullptr;
    return ca && ca->analysed() && ca->smartPresetResult() == 2;
}

void KsColorCorrectionRaster::Settings::assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker)
{
    const auto* source = dynamic_cast<const Settings*>(&other);
    // A record of another class fails the cast; it and the record itself leave everything as it
    // is, the owner included.
    if (!source || source == this)
        return;
    // The owner travels with the values whatever the instance, so the copy that pushToParams()
    // creates with a null owner ends up with the raster as its owner.
    owner = source->owner;
    KsFieldSettings::assign(other, instance, locker);
}

// After the white balance fields, the owner brings the white into line
// with the mode read.
void KsColorCorrectionRaster::Settings::readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker)
{
    KsFieldSettings::readXmp(ns, xmp, instance, locker);
    // A read of the chromatic-aberration half alone does not touch the white.
    if (colorHalf(instance)) {
        KsColorCorrectionRaster* raster = owner.data();
        if (raster) {
            // The record just read may ask for matching again, so resolveLightSource() may once
            // more put the default light in its place.
            raster->m_lightDefaultApplied = false;
            if (mode == 0 && !raster->hasCameraWhite())
                mode = 2;
            // The caller holds the image's lock while it reads settings.
            KsReadLocker held(raster->imageLock().get(), KsReadLocker::Deferred{});
            raster->whiteFromMode(*this, held);
            // modeEdited() restores the manual mode from this pair, so a manual white that was
            // read must replace the older pair, or leaving the mode and coming back would bring
            // the older values.
            if (mode == 3) {
                raster->m_manualTemperature = temperature;
                raster->m_manualTint = tint;
            }
        }
    }
}

// Makes the white the leading value and derives temperature and tint from it, so the three stay
// consistent. The profile may be null, as cameraProfileOrNull() can return. Callers hold the
// record's mutex.
void KsColorCorrectionRaster::Settings::setRawWhite(const KsPixel& white, const KsCameraProfile* profile)
{
    rawWhite = white;
    ksWhiteToTemperature(profile, rawWhite, temperature, tint);
}

// The opposite direction to setRawWhite(): the pair is stored exactly as given and the white
// follows from it. Deriving the pair again from the white could shift the numbers just entered.
void KsColorCorrectionRaster::Settings::setTemperatureTint(float t, float g, const KsCameraProfile* profile)
{
    temperature = t;
    tint = g;
    rawWhite = ksTemperatureToWhite(profile, t, g);
}

void KsColorCorrectionRaster::copySettingsGroups(const char* sourceNs, const KsXMP& source, int32_t instance,
                                                 KsSettingsGroups groups, const char* destinationNs, KsXMP& destination)
{
    Settings::copyGroups(sourceNs, source, instance, groups, destinationNs, destination);
}

// --- Construction and parameters -----------------------------------------------------------

KsColorCorrectionRaster::KsColorCorrectionRaster(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    float gains[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Only the answer counts, the gains themselves are not used. Images that are not raw are not
    // asked and have no camera white.
    m_cameraWhite = image && image->isRaw() && image->asShotColorEstimate(lock, gains);
    if (image) {
        // Set before the parameters and init(), because a Settings record made for this raster
        // copies these start values in its constructor.
        m_initialWhite = m_cameraWhite ? ksAsShotWhite(*image, lock) : profileRawWhite(lock);
        ksWhiteToTemperature(cameraProfileOrNull(lock), m_initialWhite, m_initialTemperature, m_initialTint);
    }
    addColorParams(lock);
    addCAParams();
    init(lock);
    // Runs the mode's edit hook once, so white, temperature and tint agree with the mode, and then
    // shows the record in the parameters.
    paramToSettings(m_mode, lock);
    if (image) {
        connect(image, &KsImageCore::cameraProfileCreated, this, &KsColorCorrectionRaster::cameraProfileCreated);
        connect(image, &KsImageCore::lensInfoChanged, this, &KsColorCorrectionRaster::onLensInfoChanged);
    }
}

KsColorCorrectionRaster::~KsColorCorrectionRaster() = default;

void KsColorCorrectionRaster::addColorParams(KsReadLocker& lock)
{
    const bool raw = imageCore() && imageCore()->isRaw();
    m_lightSource = new KsEnumParam;
    m_lightSource->setName(QStringLiteral("LightSource"));
    m_lightSource->setLabel(tr("Light source"));
    m_lightSource->setToolTip(tr("Characterization of scene illuminant"));
    m_lightSource->setShowStatus(true);
    buildLightSourceList(lock);
    m_lightSource->setEnabled(raw, this);

    m_mode = new KsEnumParam;
    m_mode->setName(QStringLiteral("WBMode"));
    m_mode->setLabel(tr("Mode"));
    m_mode->setToolTip(tr("White balance mode"));
    const QString modes[4] = {tr("From camera"), tr("Automatic"), tr("From profile"), tr("Manual")};
    for (int i = 0; i < 4; ++i)
        m_mode->addItem(modes[i], i);
    m_mode->setShowStatus(true);
    // The item stays in the list but is marked; if mode 0 is set all the same, whiteFromMode()
    // uses the profile's white.
    if (!m_cameraWhite)
        m_mode->setItemStatus(0, 2);

    m_temperature = new KsIntParam;
    m_temperature->setName(QStringLiteral("WBTemp"));
    m_temperature->setLabel(tr("Temperature"));
    m_temperature->setToolTip(tr("Color temperature (red/blue balance), in degrees kelvin"));
    m_temperature->setRange(2000, 15000, new KelvinStepFunc(2500.0f, 15000.0f));

    const char* context = staticMetaObject.className();
    // Label, range and format come from the field's row, so the parameter and the stored field are
    // described in one place. The row's name must match exactly.
    m_tint = Settings::fields().makeParam<KsFloatParam>("WBTint", context);

    m_sampler = new KsColorParam;
    m_sampler->setName(QStringLiteral("WBSampler"));
    m_sampler->setLabel(tr("Pixel sampler"));
    m_sampler->setToolTip(tr("Sample a pixel in the image to balance against the current reference color"));
    m_sampler->setHidden(true);
    m_sampler->setReferenceColor(KsPixel::xyzToRgb(whitePointD50()));
    m_sampler->setActivateOnOpen(true);

    auto* correction = new KsParamGroup(QStringLiteral("CorrectionGroup"), tr("White balance"));
    correction->addParam(m_mode);
    correction->addParam(m_temperature);
    correction->addParam(m_tint);
    correction->addParam(m_sampler);

    m_recovery = Settings::fields().makeParam<KsIntParam>("ColorRecovery", context);
    m_showRecovery = new KsBoolParam;
    m_showRecovery->setName(QStringLiteral("ShowRecovery"));
    m_showRecovery->setLabel(tr("Show recovered areas"));
    m_showRecovery->setToolTip(tr("Indicate overexposed pixels"));
    auto* recovery = new KsParamGroup(QStringLiteral("RecoveryGroup"), tr("Color recovery"));
    recovery->addParam(m_recovery);
    recovery->addParam(m_showRecovery);

    auto* set = new KsParamSet;
    set->addParam(m_lightSource);
    set->addParam(correction);
    set->addParam(recovery);
    // This set must be the first one: calcRectContentsImpl() asks paramSet(0) whether colours are
    // converted and paramSet(1) whether shifts are corrected. addCAParams() therefore runs after
    // this method.
    paramSets().append(set);
}

void KsColorCorrectionRaster::addCAParams()
{
    m_ca = new KsCASection(this, staticMetaObject.className(), caLookupMutex(), caAnalysisMutex());
    auto* set = new KsParamSet;
    m_ca->addParams(set);
    // The section starts switched off. While its set is disabled, tiles run neither the lookup nor
    // the analysis and skip the resampling.
    set->setEnabled(false, this);
    paramSets().append(set);
}

KsRaster::SettingsBase* KsColorCorrectionRaster::newSettings() { return new Settings(this); }

KsRaster::SettingsBase* KsColorCorrectionRaster::newDefaultSettings()
{
    auto* s = new Settings(this);
    // Manual mode together with the fields' zero shifts makes defaults that correct nothing, where
    // mode 0 would bring in looked-up shifts.
    s->caMode = 2;
    return s;
}

// --- Image questions ---------------------------------------------------------------------

const KsCameraProfile* KsColorCorrectionRaster::cameraProfileOrNull(KsReadLocker& lock) const
{
    if (!imageCore())
        return nullptr;
    // A failure to provide the profile arrives as KsEx and becomes null here, so callers have to
    // be ready for null even when there is an image.
    try {
        return &imageCore()->cameraProfile(lock);
    } catch (const KsEx&) {
        return nullptr;
    }
}

// Counterpart of linearise(). Samples and profile whites pass through here on their way into a
// record's rawWhite, and resolveLightSource() takes the stored white back with linearise() before
// matching. Without an image or a sensor profile the pixel is returned unchanged.
KsPixel KsColorCorrectionRaster::delinearise(const KsPixel& p, KsReadLocker& lock) const
{
    const KsSensorProfile* sensor = imageCore() ? imageCore()->rawSensorProfile(lock) : nullptr;
    return sensor ? sensor->delinearisePixel(p) : p;
}

KsPixel KsColorCorrectionRaster::linearise(const KsPixel& p, KsReadLocker& lock) const
{
    const KsSensorProfile* sensor = imageCore() ? imageCore()->rawSensorProfile(lock) : nullptr;
    return sensor ? sensor->linearisePixel(p) : p;
}

// Takes the neutral of the profile's active light. If that light is of kind 0 or its neutral is
// unusable, D50 is converted to camera values instead. Without a profile, or if this is unusable
// too, an even grey of 128 remains. Since the result depends on the active light, it has to be
// asked for again after another light is selected.
KsPixel KsColorCorrectionRaster::profileRawWhite(KsReadLocker& lock) const
{
    const KsCameraProfile* profile = cameraProfileOrNull(lock);
    KsPixel white(128.0f, 128.0f, 128.0f, 256.0f);
    if (profile) {
        const KsIllumProfile::Info& info = profile->illumProfile().info();
        KsPixel camera = info.neutral();
        if (info.type() == 0 || !usableWhite(camera)) {
            const KsPixelXYZ d50 = whitePointD50();
            camera = profile->xyzToCamera(KsPixel(d50.X, d50.Y, d50.Z, 256.0f));
        }
        if (usableWhite(camera))
            white = camera.scaledToMean(128.0f);
    }
    white.a = 256.0f;
    return delinearise(white, lock);
}

KsPixel KsColorCorrectionRaster::rawWhite() const
{
    Settings* s = current();
    KsMutexLocker locker(s->mutex());
    return s->rawWhite;
}

KsPixel KsColorCorrectionRaster::autoRawWhite() const
{
    // The current record's mutex guards m_autoWhite too: computeAutoWhite() writes it under the
    // same lock.
    KsMutexLocker locker(current()->mutex());
    return m_autoWhite;
}

void KsColorCorrectionRaster::whiteFromMode(Settings& s, KsReadLocker& lock)
{
    const KsCameraProfile* profile = cameraProfileOrNull(lock);
    int32_t mode = s.mode;
    // Only the local copy changes. The record keeps its mode 0 while the profile's white stands
    // in.
    if (mode == 0 && !m_cameraWhite)
        mode = 2;
    switch (mode) {
    case 0:
        s.setRawWhite(ksAsShotWhite(*imageCore(), lock), profile);
        break;
    // The flag is set only after m_autoWhite has been stored, so a true flag means a complete
    // value.
    case 1:
        // Until the measurement, the current white stands in.
        if (m_autoWhiteValid.load())
            s.setRawWhite(m_autoWhite, profile);
        else
            s.setRawWhite(s.rawWhite, profile);
        break;
    case 2:
        s.setRawWhite(profileRawWhite(lock), profile);
        break;
    // Manual mode: the white stays and only temperature and tint are worked out again with the
    // profile at hand. This case is reached when settings are read; an edit of the mode restores
    // the kept pair in modeEdited().
    default:
        s.setRawWhite(s.rawWhite, profile);
        break;
    }
}

// --- Light-source list ------------------------------------------------------------------

void KsColorCorrectionRaster::buildLightSourceList(KsReadLocker& lock)
{
    // Every selectable item goes both into the parameter and, under the same id, into
    // m_lightItems, which holds its kind and plain name. Separators are in the parameter only.
    // Both are emptied together, so ids of an earlier list do not linger.
    KsEnumParam* param = m_lightSource;
    param->clear();
    m_lightItems.clear();
    auto add = [&](const QString& text, int32_t id, int32_t kind, const QString& name) {
        param->addItem(text, id);
        // The plain name is kept as item data because the shown text can differ from it, by a
        // suffix that makes it unique or by the restored mark. indexOfLightByName() compares this
        // data.
        if (kind > 0)
            param->setItemData(param->count() - 1, name);
        m_lightItems.insert(id, LightItem{kind, kind > 0 ? name : QString()});
    };
    add(tr("Match color temp"), -1, -1, QString());
    param->addSeparator(QStringLiteral("--- Standard lights ---"));
    add(KsIllumProfile::Info(0).name(), 0, 0, QString());

    const KsCameraProfile* profile = cameraProfileOrNull(lock);
    const bool inUse = profile && profile->isEnabled();
    // A missing or disabled profile gives an empty list, which leaves just the two entries added
    // above.
    const QList<KsIllumProfile*> illuminants = inUse ? profile->illumProfiles() : QList<KsIllumProfile*>();
    const QString suffix = QStringLiteral(" [%1]");
    int32_t duplicates = 0;
    for (const KsIllumProfile* illum : illuminants) {
        const KsIllumProfile::Info& info = illum->info();
        if (info.type() == 100)
            continue;
        // The first light of a kind uses the kind as its id, a further one gets an id from the
        // duplicate range. Two lights of kind 3, with no earlier duplicate, become 3 and 1000. The
        // counter is shared by the kinds, so these ids do not collide.
        const int32_t id = m_lightItems.contains(info.type()) ? kDuplicateIdBase + duplicates++ : info.type();
        add(param->uniqueText(info.name(), suffix), id, info.type(), info.name());
    }
    int daylight = 0;
    for (int kind = 1; kind <= 3; ++kind)
        daylight += inUse && profile->findIllumProfileOfType(kind) ? 1 : 0;
    // With fewer than two of the kinds 1 to 3 present, matching is marked with status 2.
    // resolveLightSource() tests this status and then falls back to the default light.
    param->setItemStatus(0, daylight < 2 ? 2 : -1);

    int32_t n = 0;
    // The first pass lists the custom lights, the second the excluded ones as session lights. n
    // runs on across both passes: two custom lights and one session light get the ids 100, 101 and
    // 102.
    for (int pass = 0; pass < 2; ++pass) {
        bool first = true;
        for (const KsIllumProfile* illum : illuminants) {
            const KsIllumProfile::Info& info = illum->info();
            if (info.type() != 100 || info.isExcluded() != (pass == 1))
                continue;
            if (first)
                param->addSeparator(pass == 0 ? QStringLiteral("--- Custom lights ---")
                                              : QStringLiteral("--- Session lights ---"));
            first = false;
            const QString text = pass == 1 && info.isRestored() ? info.name() + QStringLiteral(" [Restored]")
                                                                 : info.name();
            add(param->uniqueText(text, suffix), 100 + n++, 100, info.name());
        }
    }
    int32_t defaultId = 0;
    // Matching is the default if two daylight kinds exist, otherwise the profile's own default
    // light, and 0 if there is none in use.
    if (daylight >= 2)
        defaultId = -1;
    else if (inUse && profile->defaultIllumProfile()) {
        const KsIllumProfile::Info& info = profile->defaultIllumProfile()->info();
        defaultId = idOfLight(info.type(), info.name());
    }
    // What is stored is an id, not a position: resolveLightSource() looks defaultIndex() up among
    // the ids in m_lightItems.
    param->setDefaultIndex(defaultId);
}

// Kind and name must both match an enabled item. For a kind below 100 the item whose id equals the
// kind is the second choice, so kind 3 under an unknown name still gives 3 if that item is
// enabled. Custom lights have no such fallback, as their kind says nothing about which one is
// meant. -2 means that nothing fits, while -1 is the id of matching.
int32_t KsColorCorrectionRaster::idOfLight(int32_t kind, const QString& name) const
{
    if (kind < 0)
        return -1;
    if (kind == 0)
        return 0;
    int32_t byKind = -2;
    for (auto it = m_lightItems.constBegin(); it != m_lightItems.constEnd(); ++it) {
        if (it.value().kind != kind || !m_lightSource->isItemEnabled(m_lightSource->indexOfId(it.key())))
            continue;
        if (it.value().name == name)
            return it.key();
        if (byKind == -2 && kind < 100 && it.key() == kind)
            byKind = it.key();
    }
    return byKind;
}

int KsColorCorrectionRaster::indexOfLightByName(const QString& name) const
{
    for (int i = 0; i < m_lightSource->count(); ++i) {
        const int32_t id = m_lightSource->idAt(i);
        // Duplicates of standard kinds have ids from 1000 up and pass the first test, so the kind
        // must be compared as well. An id that is not in the map counts as kind -2 and is skipped.
        if (id >= 100 && m_lightItems.value(id, LightItem{-2, QString()}).kind == 100 &&
            m_lightSource->itemData(i).toString() == name)
            return i;
    }
    return -1;
}

void KsColorCorrectionRaster::selectLightSourceItem(int32_t kind, const QString& name)
{
    if (kind == 100) {
        const int index = indexOfLightByName(name);
        // An unknown custom light leaves the selection as it is. A position that was found is
        // turned back into an id, because setCurrentIndex() is given ids here.
        if (index >= 0)
            m_lightSource->setCurrentIndex(m_lightSource->idAt(index), this);
        return;
    }
    const int32_t id = idOfLight(kind, name);
    // -1 selects matching; only -2, no fitting item, is left out.
    if (id >= -1)
        m_lightSource->setCurrentIndex(id, this);
}

// Spares pushToParams() from resolving the same light at each push. Matching depends on the white,
// so for kind -1 all four channels are compared. Custom lights share kind 100 and are told apart
// by name. For the other kinds the kind alone decides.
bool KsColorCorrectionRaster::lightSourceChanged(const Settings& s) const
{
    if (s.lightSource != m_resolvedKind)
        return true;
    if (s.lightSource == -1)
        return s.rawWhite.r != m_resolvedWhite.r || s.rawWhite.g != m_resolvedWhite.g ||
               s.rawWhite.b != m_resolvedWhite.b || s.rawWhite.a != m_resolvedWhite.a;
    return s.lightSource == 100 && s.lightSourceName != m_resolvedName;
}

void KsColorCorrectionRaster::forgetResolvedLight()
{
    // -2 is below the range that records hold, -1 .. 100, so the next comparison is certain to
    // report a change.
    m_resolvedKind = -2;
    m_resolvedName.clear();
    m_resolvedWhite = KsPixel(0.0f, 0.0f, 0.0f, 256.0f);
}

void KsColorCorrectionRaster::resolveLightSource(Settings& s, KsReadLocker& lock)
{
    // Where matching is marked as unavailable, the list's default light replaces it, but only
    // once. After that the flag lets a deliberate choice of matching stand, until a reset or newly
    // read settings clear it.
    if (s.lightSource == -1 && m_lightSource->itemStatus(0) > 0 && !m_lightDefaultApplied) {
        const LightItem item = m_lightItems.value(m_lightSource->defaultIndex(), LightItem{0, QString()});
        s.lightSource = std::min(item.kind, 100);
        s.lightSourceName = item.name;
        m_lightDefaultApplied = true;
    }
    const KsCameraProfile* profile = cameraProfileOrNull(lock);
    // Records the light that the image has active after the request, so the record and the list
    // show what is really in use. Without a profile that is kind 0 with no name.
    auto takeActive = [&]() {
        if (!profile) {
            s.lightSource = 0;
            s.lightSourceName.clear();
            return;
        }
        const KsIllumProfile::Info& info = profile->illumProfile().info();
        s.lightSource = std::clamp(info.type(), 0, 100);
        s.lightSourceName = info.type() == 0 ? QString() : info.name();
    };
    if (s.lightSource == -1) {
        // The profile's white depends on the active light, and matching picks a light from the
        // white. The fixed start of 5000 K with tint 0 breaks this circle.
        if (s.mode == 2)
            s.setTemperatureTint(5000.0f, 0.0f, profile);
        if (!imageCore()->matchColorTemperature(linearise(s.rawWhite, lock), lock))
            takeActive();
    } else {
        imageCore()->selectIllumProfile(s.lightSource, s.lightSourceName, lock);
        takeActive();
    }
    // Remembered before the line below may replace the white. That does no harm, because
    // lightSourceChanged() compares the white only for kind -1, and the replacement is made only
    // for the other kinds.
    m_resolvedKind = s.lightSource;
    m_resolvedName = s.lightSourceName;
    m_resolvedWhite = s.rawWhite;
    // The light now active brings its own neutral, so the white of mode 2 is taken again after the
    // selection. A successful match keeps the 5000 K white set above.
    if (s.mode == 2 && s.lightSource != -1)
        s.setRawWhite(profileRawWhite(lock), profile);
}

// --- Settings and parameters -------------------------------------------------------------

// The parameter's rows take its value and their hooks run, with the
// caller's hold on the image's lock at hand. The whole record is shown
// again: the push resolves the light source that a new white brings.
void KsColorCorrectionRaster::paramToSettings(KsParamSpec* param, KsReadLocker& lock)
{
    Settings* s = current();
    {
        // pushToParams() takes this mutex itself, so the block ends before settingsToParams() is
        // called.
        KsMutexLocker locker(s->mutex());
        // The edit hooks have no lock argument and find the caller's hold through this pointer. It
        // points to the caller's object and is therefore valid only during this edit.
        m_editLock = &lock;
        if (param == m_sampler) {
            sampleToSettings(*s, lock);
        } else if (param == m_lightSource) {
            // Special: the item names the light source and its kind.
            const LightItem item = m_lightItems.value(m_lightSource->currentIndex(), LightItem{-1, QString()});
            // An item that is not in the map counts as matching, kind -1.
            s->lightSource = std::min(item.kind, 100);
            s->lightSourceName = item.name;
        } else if (!s->fromParam(param).bound) {
            // The chromatic-aberration section has its own parameters.
            m_ca->paramToSettings(param, *s);
        }
        m_editLock = nullptr;
    }
    settingsToParams(lock);
}

// The pair makes the white manual through the camera profile, and is kept
// for a later return to the manual mode.
KsFieldMask KsColorCorrectionRaster::temperatureEdited(Settings& s, double)
{
    KsColorCorrectionRaster* raster = s.owner.data();
    // Without the caller's hold the camera profile cannot be asked for, so the hook changes
    // nothing and names no further rows.
    if (!raster || !raster->m_editLock)
        return 0;
    s.mode = 3;
    // Both parameters are read whichever of them was edited, so the other one enters the white
    // with the value it shows.
    s.setTemperatureTint(float(raster->m_temperature->value()), ksTintFromSlider(raster->m_tint->value()),
                         raster->cameraProfileOrNull(*raster->m_editLock));
    raster->m_manualTemperature = s.temperature;
    raster->m_manualTint = s.tint;
    const Fields& rows = Settings::fields();
    return rows.maskOf("WBMode") | rows.maskOf("WBTemp") | rows.maskOf("WBTint");
}

// A mode brings its white with it.
KsFieldMask KsColorCorrectionRaster::modeEdited(Settings& s, double)
{
    KsColorCorrectionRaster* raster = s.owner.data();
    if (!raster || !raster->m_editLock)
        return 0;
    // Manual mode returns to the pair kept from the last manual white and not to the current one:
    // after 6000 K set by hand, a change to automatic and back gives 6000 K again. The other modes
    // work out their white anew.
    if (s.mode == 3)
        s.setTemperatureTint(raster->m_manualTemperature, raster->m_manualTint,
                             raster->cameraProfileOrNull(*raster->m_editLock));
    else
        raster->whiteFromMode(s, *raster->m_editLock);
    const Fields& rows = Settings::fields();
    return rows.maskOf("WBTemp") | rows.maskOf("WBTint");
}

// A sample with a channel at or below 0, or darker than 1 on average,
// would give infinite gains: it leaves the white as it is.
void KsColorCorrectionRaster::sampleToSettings(Settings& s, KsReadLocker& lock)
{
    const KsPixel c = m_sampler->value();
    const float mean = (c.r + c.g + c.b) / 3.0f;
    if (!usableWhite(c) || !(mean >= 1.0f))
        return;
    // Brings the sample to a mean of 46.08 and keeps the ratios of its channels. For (50, 100,
    // 150) the mean is 100 and f is 0.4608, which gives (23.04, 46.08, 69.12) before
    // delinearise().
    const float f = 46.08f / mean;
    // The sampler is handled before the table's rows, so no edit hook runs for it; the mode and
    // the kept manual pair have to be set here.
    s.mode = 3;
    s.setRawWhite(delinearise(KsPixel(c.r * f, c.g * f, c.b * f, 256.0f), lock), cameraProfileOrNull(lock));
    m_manualTemperature = s.temperature;
    m_manualTint = s.tint;
}

// The model follows the current settings at once, on any thread;
// parameters are GUI objects, so a tile computation posts their update to
// the raster's thread.
void KsColorCorrectionRaster::pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock)
{
    auto& s = static_cast<Settings&>(record);
    // Defaults are shown straight from the record. They configure no model and resolve no light
    // source, since they are not the settings in force.
    if (target != KsParamTarget::Value) {
        KsMutexLocker locker(s.mutex());
        s.toParams(paramSets(), -1, target, this);
        // The chromatic-aberration section has its own keys and parameters.
        m_ca->showDefaults(s, target);
        return;
    }
    // The parameters are filled from this copy, so the record's mutex is not held while they
    // change.
    Settings shown(nullptr);
    float red[3], blue[3];
    int32_t status = 3;
    {
        KsMutexLocker locker(s.mutex());
        m_ca->configureModel(s);
        if (QThread::currentThread() != thread()) {
            // The light source is not resolved on this thread either. The queued call comes back
            // here on the raster's thread and does the rest.
            QMetaObject::invokeMethod(this, "pushSettingsToParams", Qt::QueuedConnection);
            return;
        }
        // Has to precede the copy, because resolving can change the light source, the white, the
        // temperature and the tint in the record.
        if (lightSourceChanged(s))
            resolveLightSource(s, lock);
        KsMutexLocker copy(shown.mutex());
        shown.assign(s, -1, copy);
        m_ca->shiftsInForce(s, red, blue);
        status = m_ca->statusOf(s);
    }
    // The rows of the light source name no parameter, so toParams() does not reach it and its item
    // is selected separately.
    selectLightSourceItem(shown.lightSource, shown.lightSourceName);
    shown.toParams(paramSets(), -1, KsParamTarget::Value, this);
    m_ca->showSettings(shown, red, blue, status);
}

void KsColorCorrectionRaster::pushSettingsToParams()
{
    if (deferBehindParamChanges("pushSettingsToParams"))
        return;
    // The queued call brings no hold on the image's lock, so it takes its own.
    KsReadLocker lock(imageLock());
    settingsToParams(lock);
}

void KsColorCorrectionRaster::settingsReset(KsReadLocker&)
{
    // The reset record may ask for matching again, so the default light may replace it once more.
    // The trained shifts are looked up again by the next tile that needs them.
    m_lightDefaultApplied = false;
    m_ca->forgetLookup();
}

// --- Reactions to the image -----------------------------------------------------------------

void KsColorCorrectionRaster::invalidateIfActive(KsReadLocker& lock)
{
    if (isActive())
        invalidate(lock);
}

void KsColorCorrectionRaster::setLightSource(int32_t kind, const QString& name, KsReadLocker& lock)
{
    // The list is rebuilt first, because the push below selects its item in it.
    buildLightSourceList(lock);
    // Makes the push resolve the light even if kind and name are the ones resolved last, since the
    // profile behind them may be another one now.
    forgetResolvedLight();
    {
        Settings* s = current();
        KsMutexLocker locker(s->mutex());
        s->lightSource = std::clamp(kind, -1, 100);
        s->lightSourceName = name;
    }
    settingsToParams(lock);
    invalidateIfActive(lock);
}

void KsColorCorrectionRaster::cameraProfileCreated()
{
    KsReadLocker lock(imageLock());
    buildLightSourceList(lock);
    forgetResolvedLight();
    {
        Settings* s = current();
        KsMutexLocker locker(s->mutex());
        const KsCameraProfile* profile = cameraProfileOrNull(lock);
        if (profile) {
            const KsIllumProfile::Info& info = profile->illumProfile().info();
            s->lightSource = std::clamp(info.type(), 0, 100);
            s->lightSourceName = info.name();
        }
        // A new profile switches to the profile's white whatever the mode was. As the resolved
        // light has been forgotten, the push below takes this white from the new profile.
        s->mode = 2;
    }
    settingsToParams(lock);
    invalidateIfActive(lock);
}

void KsColorCorrectionRaster::cameraProfileChanged(KsReadLocker& lock)
{
    buildLightSourceList(lock);
    forgetResolvedLight();
    {
        Settings* s = current();
        KsMutexLocker locker(s->mutex());
        // The white is kept, and temperature and tint are worked out again, because the same white
        // has other numbers under another profile. In mode 2 the push below can still replace the
        // white by that of the light.
        s->setRawWhite(s->rawWhite, cameraProfileOrNull(lock));
        if (s->mode == 3) {
            m_manualTemperature = s->temperature;
            m_manualTint = s->tint;
        }
    }
    settingsToParams(lock);
    invalidateIfActive(lock);
}

void KsColorCorrectionRaster::sourceChanged(KsReadLocker& lock)
{
    KsRaster* src = source();
    if (!src)
        return;
    // The measured white belonged to the former source. In mode 1 the current white stands in
    // until the next tile has measured again.
    m_autoWhiteValid.store(false);
    {
        KsMutexLocker locker(current()->mutex());
        const bool sized = src->levelCount() > 0;
        // A source without levels has no size to ask for and is reported as 0 by 0. The section
        // requires the settings mutex for this call.
        m_ca->setImageSize(sized ? src->levelWidth(0) : 0, sized ? src->levelHeight(0) : 0);
    }
    paramToSettings(m_mode, lock);
}

// --- Plain chromatic-aberration section -------------------------------------------------------

void KsColorCorrectionRaster::measureCASamples(QList<KsLateralCAFeature>& red, QList<KsLateralCAFeature>& blue,
                                               KsStatus* status, KsReadLocker& lock)
{
    // A missing source is an error here, unlike in the tile methods: empty lists could not be told
    // from an image that was measured and has no features.
    KsRaster* src = source();
    if (!src)
        throw KsEx("KsColorCorrectionRaster::measureCASamples: No source raster");
    ksMeasureLateralCA(src, red, blue, status, lock);
}

void KsColorCorrectionRaster::setSettings(const SettingsBase& source, int32_t instance, KsReadLocker& lock)
{
    // Done before the record is replaced, so that a tile which sees the new settings already finds
    // a failed analysis due again.
    m_ca->settingsChanged();
    KsRaster::setSettings(source, instance, lock);
}

void KsColorCorrectionRaster::lookUpCAPreset(KsReadLocker& lock) { m_ca->lookUp(lock); }

void KsColorCorrectionRaster::analyzeCA(KsReadLocker& lock) { m_ca->analyze(lock); }

void KsColorCorrectionRaster::onLensInfoChanged() { m_ca->lensInfoChanged(); }
void KsColorCorrectionRaster::trainCAPreset() { m_ca->train(); }
void KsColorCorrectionRaster::resetCAPreset() { m_ca->reset(); }
void KsColorCorrectionRaster::exportCAPresets() { m_ca->exportStore(); }
void KsColorCorrectionRaster::importCAPresets() { m_ca->importStore(); }
void KsColorCorrectionRaster::copyFromOtherCAPreset() { m_ca->copyFromOther(); }
void KsColorCorrectionRaster::viewCAPreset() { m_ca->view(); }

// g is the block's rectangle on the level and needed the part that will be read from it. The
// source is read as planes over the reach of the model and resampled into the block. Pixels of the
// block outside the resampled region are not filled here.
void KsColorCorrectionRaster::correctedBlock(int32_t level, const KsRect& g, const KsRect& needed,
                                             KsLateralCACorrector& model, KsRefPtr<KsChunkyData>& block,
                                             KsCalcStatus& status, KsReadLocker& lock)
{
    const int32_t scale = 1 << level;
    // The same reach and the same three extra pixels as in requestSourceTiles(); the two must stay
    // equal for the prefetch to cover this read.
    const KsRect frame = model.sourceRect(g, scale).expanded(3);
    const KsRect level0(0, 0, levelWidth(level), levelHeight(level));
    KsRect inside = KsRect::intersected(needed, level0);
    // The resampling's groups of four start at the region's left column:
    // it keeps the phase of the whole block's region, so a pixel comes out
    // the same whatever part is needed.
    const int32_t wholeLeft = std::max(g.left, level0.left);
    // Moves the left edge back to the start of its group of four: with wholeLeft 100 and left 107,
    // 7 & 3 is 3 and the region starts at 104.
    if (inside.left > wholeLeft)
        inside.left -= (inside.left - wholeLeft) & 3;
    // The region is counted from the block's origin. A needed part that lies wholly off the level
    // gives an empty one.
    const KsRect region = inside.width() > 0 && inside.height() > 0
                              ? KsRect(inside.left - g.left, inside.top - g.top, inside.right - g.left,
                                       inside.bottom - g.top)
                              : KsRect(0, 0, 0, 0);
    // readFrame() works in positions on the level, so the region is moved back by the block's
    // origin.
    const KsRect s = readFrame(model, frame, region + KsPoint(g.left, g.top), scale);
    KsRefPtr<KsPlanarData> src = KsPlanarData::create(4, s.width(), s.height());
    KsRectContents contents;
    contents.level = level;
    contents.rect = s;
    contents.edgeMode = 1;
    source()->calcPlanarInto(contents, src, status, lock);
    // The two points are the origins of the source buffer and of the block on the level; with them
    // the model relates positions in one to positions in the other.
    model.correct(src, KsPoint(s.left, s.top), block, KsPoint(g.left, g.top), region, scale);
}

// Of the frame, only what the resampling of the region reads. Its left and
// top edges move only when they stay at or right of the level's origin:
// a source position is a level position less the buffer's origin, which
// single precision then gives exactly for either origin, so each pixel
// comes out as from the whole frame.
KsRect KsColorCorrectionRaster::readFrame(KsLateralCACorrector& model, const KsRect& frame, const KsRect& region,
                                          int32_t scale)
{
    if (region.isEmpty())
        return frame;
    const KsRect reads = model.readRect(region, scale);
    KsRect tight = frame;
    if (frame.left >= 0)
        tight.left = std::max(frame.left, reads.left);
    if (frame.top >= 0)
        tight.top = std::max(frame.top, reads.top);
    // The right and bottom edges are no part of the buffer's origin, so they can move whatever the
    // sign of the frame's edges.
    tight.right = std::min(frame.right, reads.right);
    tight.bottom = std::min(frame.bottom, reads.bottom);
    // The corrector has a least source size. A region so small that the tightened frame falls
    // below it in either direction gets the whole frame.
    const bool fits = tight.width() >= KsLateralCACorrector::kMinSourceWidth
        && tight.height() >= KsLateralCACorrector::kMinSourceHeight;
    return fits ? tight : frame;
}

void KsColorCorrectionRaster::loadUiState(int32_t instance, KsReadLocker& lock)
{
    const bool raw = imageCore() && imageCore()->isRaw();
    // Stays at -1 for an image that is not raw or has no sensor profile, as there is no clip level
    // to derive a limit from.
    float limit = -1.0f;
    if (raw) {
        // The lowest of the three channels counts, since it is the first to clip: levels of 250,
        // 240 and 245 give 0.93 * 240 = 223.2.
        if (const KsSensorProfile* sensor = imageCore()->rawSensorProfile(lock))
            limit = 0.93f * std::min({sensor->linearClipLevel(0), sensor->linearClipLevel(1),
                                      sensor->linearClipLevel(2)});
    }
    m_sampler->setSampleLimit(limit);
    m_showRecovery->setValue(false, this);
    m_mode->setEnabled(raw, this);
    m_recovery->setEnabled(raw, this);
    m_ca->beginEditing(instance, lock);
}

void KsColorCorrectionRaster::saveUiState(bool, KsReadLocker& lock)
{
    // The marking of recovered areas is part of the computed tiles, so switching it off requires
    // them to be computed again.
    if (m_showRecovery->value()) {
        m_showRecovery->setValue(false, this);
        invalidate(lock);
    }
    m_ca->endEditing(lock);
}

// --- Tiles -----------------------------------------------------------------------------------

void KsColorCorrectionRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t, KsPrefetchList& list,
                                                 KsReadLocker&)
{
    KsRaster* src = source();
    if (!src)
        return;
    // The block around the rectangle that calcRectContentsImpl reads.
    KsRect wanted = rect.expanded(kMargin);
    if (paramSet(1) && paramSet(1)->isEnabled()) {
        // The model is copied under the mutex and asked afterwards, so its reach is worked out
        // from one state without holding up other threads.
        KsLateralCACorrector model;
        bool identity = true;
        {
            KsMutexLocker locker(current()->mutex());
            model = m_ca->model();
            identity = m_ca->modelIsIdentity();
        }
        // The resampling reads the model's reach around the block.
        if (!identity)
            wanted = model.sourceRect(wanted, 1 << level).expanded(3);
    }
    // The margin is included even if the tile turns out not to need it; the request may be larger
    // than the read.
    list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(src), level, wanted});
}

void KsColorCorrectionRaster::computeAutoWhite(KsReadLocker& lock)
{
    if (m_autoWhiteValid.load())
        return;
    // The flag is tested again under the mutex, so tiles that waited here find the measurement
    // done and do not repeat it. Without a source the flag stays false and a later tile tries
    // again.
    KsMutexLocker guard(autoWhiteMutex());
    if (m_autoWhiteValid.load())
        return;
    KsRaster* src = source();
    if (!src)
        return;
    int32_t level = src->levelCount() - 1;
    // Climbs from the last level towards level 0 while both sides are below 256: from 250 x 188 it
    // goes on to 500 x 375 and stops there. A small image ends at level 0.
    while (level > 0 && src->levelWidth(level) < 256 && src->levelHeight(level) < 256)
        --level;
    KsRectContents contents;
    contents.level = level;
    contents.rect = KsRect(0, 0, src->levelWidth(level), src->levelHeight(level));
    contents.edgeMode = 1;
    // A status of its own, so an abort of the tile that started the measurement does not cut short
    // a result that other tiles share.
    KsCalcStatus status;
    status.requiredQuality = 1;
    const KsRefPtr<KsChunkyData> pixels = src->calcChunky(contents, status, lock);
    ++m_autoWhiteRuns;
    const KsCameraProfile* profile = cameraProfileOrNull(lock);
    const KsPixel white = ksAutoWhite(*pixels, profile);
    {
        Settings* s = current();
        KsMutexLocker locker(s->mutex());
        m_autoWhite = white;
        // The mode may have changed while the pixels were measured. The result is kept either way,
        // but the record takes it only in automatic mode.
        if (s->mode == 1)
            s->setRawWhite(white, profile);
    }
    // Set after the white has been stored: a thread that sees the flag then finds the value
    // complete.
    m_autoWhiteValid.store(true);
    settingsToParams(lock);
}

void KsColorCorrectionRaster::calcRectContentsImpl(int32_t level, const KsRect& rect,
                                                   KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                                                   KsReadLocker& lock)
{
    KsRaster* src = source();
    if (!src)
        return;
    const bool ca = paramSet(1)->isEnabled();
    // Comes before the model is copied below, because a lookup or an analysis can change the
    // shifts it is configured with.
    if (ca)
        m_ca->runDue(status, lock);
    bool autoDue = false;
    KsLateralCACorrector model;
    bool identity = true;
    const bool colour = paramSet(0)->isEnabled();
    bool recovering = false;
    {
        Settings* s = current();
        // The model, its identity flag and the mode are taken under one hold, so they belong to
        // the same state. The copy then serves the whole tile even if the settings change
        // meanwhile.
        KsMutexLocker locker(s->mutex());
        autoDue = s->mode == 1 && !m_autoWhiteValid.load();
        model = m_ca->model();
        identity = m_ca->modelIsIdentity();
        // A strength of 100 without the marking leaves the highlights alone, so no margin has to
        // be read for it.
        recovering = colour && imageCore() && imageCore()->isRaw() &&
                     (float(s->colorRecovery) < 99.999f || (m_showRecovery->value() && isEditing()));
    }
    // Called after the mutex is released, as computeAutoWhite() takes it again, and before
    // correctColors() reads the record's white, so this tile already uses the measured one.
    if (autoDue)
        computeAutoWhite(lock);

    // Only the highlight recovery reads the block's margin.
    const bool shifted = ca && !identity;
    const int32_t margin = shifted || recovering ? kMargin : 0;
    const KsRect grown = rect.expanded(margin);
    KsRefPtr<KsChunkyData> block = KsChunkyData::create(grown.width(), grown.height());
    // Without any shift the correction is the identity and is left out.
    if (shifted) {
        // Without the recovery only the tile itself is resampled. The block's margin then stays
        // unfilled, and nothing below reads it.
        correctedBlock(level, grown, recovering ? grown : rect, model, block, status, lock);
    } else {
        KsRectContents contents;
        contents.level = level;
        contents.rect = grown;
        contents.edgeMode = 1;
        src->calcChunkyInto(contents, block, status, lock);
    }
    // The tile's place in the block: with a margin of 8, a 64 x 64 tile lies at 8 .. 72 of an 80 x
    // 80 block; without a margin the two coincide.
    const KsRect inner(margin, margin, margin + rect.width(), margin + rect.height());
    if (colour)
        correctColors(*block, inner, destination, status, lock);
    else
        ksCopyChunkyRect(block, inner, destination, KsPoint(0, 0));
}

// t is the tile's rectangle within the block; destination holds the tile alone and starts at its
// top left pixel.
void KsColorCorrectionRaster::correctColors(const KsChunkyData& block, const KsRect& t,
                                            KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                                            KsReadLocker& lock)
{
    EngineLease lease{*m_engines, m_engines->take()};
    KsColorEngine& engine = *lease.engine;
    KsHighlightRecovery recovery;
    const KsCameraProfile* profile = cameraProfileOrNull(lock);
    float gains[3] = {1.0f, 1.0f, 1.0f};
    int32_t strength = 100;
    bool show = false;
    {
        // White and strength are read under one hold, so they come from the same state of the
        // record. The gains are asked for once the engine has its profile and white.
        Settings* s = current();
        KsMutexLocker locker(s->mutex());
        engine.setCameraProfile(profile);
        engine.setWhiteBalance(s->rawWhite);
        strength = s->colorRecovery;
        show = m_showRecovery->value() && isEditing();
        recovery.setStrength(strength);
        recovery.setShowRecovered(show);
        engine.multipliers(gains);
    }
    // Must stay in step with the condition for recovering in calcRectContentsImpl(), which decides
    // whether the block has a filled margin for the path below.
    if (!imageCore()->isRaw() || !(float(strength) < 99.999f || show)) {
        // Without the recovery nothing reads the margin: each row of the
        // tile is balanced into a row that stays in cache and converted
        // from there.
        std::vector<KsPixel> row(size_t(std::max(t.width(), 0)));
        for (int32_t y = 0; y < t.height() && !status.aborted(); ++y) {
            engine.applyWhiteBalance(block.pixelAt(t.top + y, t.left), row.data(), t.width());
            engine.convert(row.data(), destination->pixelAt(y, 0), t.width());
        }
        return;
    }
    // The whole block is balanced, margin included, because the steps below work on the full
    // buffer.
    KsRefPtr<KsChunkyData> balanced = KsChunkyData::create(block.width, block.height);
    for (int32_t y = 0; y < block.height; ++y)
        engine.applyWhiteBalance(block.pixelAt(y, 0), balanced->pixelAt(y, 0), block.width);

    // The clip levels get the same gains as the pixels, so they mark the clipping point in the
    // balanced data: a gain of 2 doubles the level of its channel, before the common factor.
    const KsPixel levels = imageCore()->rawClipLevels(lock);
    const float f = ksClipLevelFactor();
    const KsPixel c(levels.r * gains[0] * f, levels.g * gains[1] * f, levels.b * gains[2] * f, 256.0f);
    // A strength of 60 passes 0.4 and a strength of 0 passes 1. The last argument is a mean clip
    // level in which green counts half: levels of 200, 100 and 160 give 50 + 50 + 40 = 140.
    if (!show)
        ksRollOffHighlights(*balanced, 1.0f - float(strength) / 100.0f, c, 0.25f * c.r + 0.5f * c.g + 0.5f * c.b);
    else if (imageCore()->isPackedMode1())
        ksMarkClippedPixels(*balanced, c);
    else
        recovery.finishRecovery(balanced);
    // Only the tile's rows are converted, without the margin. An abort leaves the remaining rows
    // of the destination unwritten.
    for (int32_t y = 0; y < t.height() && !status.aborted(); ++y)
        engine.convert(balanced->pixelAt(t.top + y, t.left), destination->pixelAt(y, 0), t.width());
}
