/*
 * Applies noise reduction and sharpening to tiles of the source raster and keeps the settings,
 * parameters, noise profile and trained strengths this needs. A tile request runs through
 * calcRectContentsImpl, which copies the state with tileSetup, obtains a profile and smart
 * strengths if they are missing, reads a source block with a margin and hands it to one of two
 * engines. The profile, the colour matrices and the smart-value cache are shared between tile
 * threads and the raster's own thread, and the mutex of the current settings record guards them.
 * Work that touches parameters is queued to the raster's own thread, with a new image lock taken
 * there. The two process-wide mutexes are taken before the settings mutex, which is released
 * before parameters are refreshed.
 */
#include "processing/stages/KsNoiseRaster.h"

#include "core/KsEx.h"
#include "core/KsMutex.h"
#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "numerics/KsVector.h"
#include "numerics/KsXMP.h"
#include "params/KsBoolParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFloatParam.h"
#include "params/KsIntParam.h"
#include "params/KsModeParam.h"
#include "params/KsNoisePresetMgr.h"
#include "params/KsNoiseProfileParam.h"
#include "params/KsParamGroup.h"
#include "params/KsParamSet.h"
#include "params/KsPresetDialogs.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsColorMatrices.h"
#include "processing/noise/KsDCTNoiseEngine.h"
#include "processing/noise/KsDefringe.h"
#include "processing/noise/KsMultiScaleNoiseEngine.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "processing/profiles/KsSensorProfile.h"
#include "processing/stages/KsColorCorrectionRaster.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsSmartPresetInfo.h"
#include "processing/stages/KsStageDefaults.h"
#include "raster/KsRectContents.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace
{
// The strengths a reset or an unknown camera starts from: luminance
// smoothing, residual, chroma, defringe.
const int32_t kInitialSmartValues[4] = {25, 65, 50, 0};

// One process-wide lock for building automatic profiles and one for the
// trained-store lookups, so concurrent tiles do each only once.
KsMutex& autoProfileMutex()
{
    // The mutex is created on first use and is not destroyed, so a thread still running at program
    // exit can lock it. The language makes the initialisation of a local static thread-safe.
    static KsMutex* mutex = new KsMutex;
    return *mutex;
}

KsMutex& smartPresetMutex()
{
    static KsMutex* mutex = new KsMutex;
    return *mutex;
}

// Rounds to the nearest whole strength and limits it to 0..100: 64.5 gives 65, 130 gives 100 and
// -3 gives 0. NaN and infinities must be caught first, because a NaN would pass through the clamp
// and its conversion to an integer is undefined.
int32_t roundedStrength(float v, int32_t fallback)
{
    if (!std::isfinite(v))
        return fallback;
    return int32_t(std::clamp(std::floor(v + 0.5f), 0.0f, 100.0f));
}
} // namespace

// What one tile needs from the shared state, copied under a single lock so that the engines can
// run without holding it.
struct KsNoiseRaster::TileSetup
{
    bool profileValid = false;
    // Set when the smart mode is on and the cached smart values are missing or belong to the other
    // engine generation.
    bool needLookup = false;
    bool sharpenOn = false;
    bool denoiseOn = false;
    int32_t quality = 1;
    // The counted reference keeps the profile alive for the tile even if another thread replaces
    // m_profile meanwhile.
    KsRefPtr<KsNoiseProfile> profile;
    KsMatrix camToWork;
    KsMatrix workToCam;
    bool lumEnabled = false;
    // Luminance smoothing, residual, chroma, defringe: the settings' in
    // mode 1, the smart values in mode 0.
    int32_t strengths[4] = {0, 0, 0, 0};
    int32_t sharpenStrength = 0;
    float sharpenRadius = 0.6f;
    int32_t sharpenMasking = 100;
};

// --- Settings ----------------------------------------------------------------------------

const KsNoiseRaster::Fields& KsNoiseRaster::Settings::fields()
{
    using S = Settings;
    using G = KsSettingsGroup;
    const KsFieldRange clamp = KsFieldRange::Clamp;
    static const KsSettingsField<S> rows[] = {
        ksField("NRMode", &S::mode, 0, KsSettingsGroups(), 0, clamp, 0, 1).withParam("Mode"),
        ksField("NRQuality", &S::quality, 0, KsSettingsGroups(), 1, clamp, 0, 2).withParam("Quality"),
        ksField("NRLumEnabled", &S::lumEnabled, 0, G::LuminanceNoise, false)
            .withParam("LumEnabled")
            .making(KsFieldParam::Switch, QT_TRANSLATE_NOOP("KsNoiseRaster", "Enable"),
                    QT_TRANSLATE_NOOP("KsNoiseRaster", "Enable/disable luminance noise reduction and sharpening")),
        ksField("NRLumSmoothing", &S::lumSmoothing, 0, G::LuminanceNoise, 25, clamp, 0, 100)
            .withParam("LumSmoothing")
            .withEditHook(&KsNoiseRaster::strengthEdited)
            .making(KsFieldParam::Int, QT_TRANSLATE_NOOP("KsNoiseRaster", "Smoothing"),
                    QT_TRANSLATE_NOOP("KsNoiseRaster", "Noise suppression"), 0, 100),
        ksField("NRLumResidStrength", &S::lumResidStrength, 0, G::LuminanceNoise, 65, clamp, 0, 100)
            .withParam("LumResidStrength")
            .withEditHook(&KsNoiseRaster::strengthEdited)
            .making(KsFieldParam::Int, QT_TRANSLATE_NOOP("KsNoiseRaster", "Residual noise and detail"),
                    QT_TRANSLATE_NOOP("KsNoiseRaster", "Amount of residual noise and detail to blend with result"), 0,
                    100),
        ksField("NRChromaStrength", &S::chromaStrength, 0, G::ChromaNoise, 50, clamp, 0, 100)
            .withParam("ChromaStrength")
            .withEditHook(&KsNoiseRaster::strengthEdited)
            .making(KsFieldParam::Int, QT_TRANSLATE_NOOP("KsNoiseRaster", "Strength"),
                    QT_TRANSLATE_NOOP("KsNoiseRaster", "Chroma noise suppression"), 0, 100),
        ksField("DefringeStrength", &S::defringeStrength, 0, G::ChromaNoise, 0, clamp, 0, 100)
            .withParam("DefringeStrength")
            .withEditHook(&KsNoiseRaster::strengthEdited)
            .making(KsFieldParam::Int, "Defringe", QT_TRANSLATE_NOOP("KsNoiseRaster", "Reduce color fringing"), 0, 100),
        ksField("SharpenStrength", &S::sharpenStrength, 1, G::Sharpening, 50, clamp, 0, 200)
            .withParam("LumSharpenStrength")
            .making(KsFieldParam::Int, QT_TRANSLATE_NOOP("KsNoiseRaster", "Sharpening strength"),
                    QT_TRANSLATE_NOOP("KsNoiseRaster", "Amount of sharpening to apply"), 0, 200),
        ksField("SharpenRadius", &S::sharpenRadius, 1, G::Sharpening, 0.6f, clamp, 0.5f, 2.0f)
            .withParam("LumSharpenRadius")
            .making(KsFieldParam::Real, QT_TRANSLATE_NOOP("KsNoiseRaster", "Sharpening radius"),
                    QT_TRANSLATE_NOOP("KsNoiseRaster", "Pixel radius of sharpening function"), 0.5, 2.0, 0.05, -1.0,
                    "%1.2f"),
        ksField("SharpenMasking", &S::sharpenMasking, 1, G::Sharpening, 100, clamp, 0, 100)
            .withParam("LumSharpenMasking")
            .making(KsFieldParam::Int, QT_TRANSLATE_NOOP("KsNoiseRaster", "Noise masking"),
                    QT_TRANSLATE_NOOP("KsNoiseRaster", "Avoidance of noise regions"), 0, 100),
    };
    // Built on the first call and shared by all records, so the rows must not depend on a
    // particular raster.
    static const Fields table = ksSettingsFields(rows);
    return table;
}

// With a null owner the record keeps the table's defaults. The scratch copies in pushToParams and
// paramToSettings are made that way and then filled by assign.
KsNoiseRaster::Settings::Settings(KsNoiseRaster* owner) : raster(owner)
{
    // Must come first: the preferences below replace some of the table defaults, and a later reset
    // would undo them.
    resetFields();
    if (!owner)
        return;
    const KsStageDefaults defaults = ksStageDefaults();
    quality = qualityFromPreference(defaults.noiseEngine);
    const bool raw = owner->imageCore() && owner->imageCore()->isRaw();
    lumEnabled = raw ? defaults.rawLuminanceNoise : defaults.jpegLuminanceNoise;
}

// The record keeps the raster of the record it copies.
void KsNoiseRaster::Settings::assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker)
{
    // A record of another type, or the record itself, leaves everything as it was.
    const auto* source = dynamic_cast<const Settings*>(&other);
    if (!source || source == this)
        return;
    // strengthEdited reaches the parameters through this pointer.
    raster = source->raster;
    KsFieldSettings::assign(other, instance, locker);
}

// A packet of instance 0 without "NRQuality" was written before the
// engine choice: it means the fastest engine (0), not the new record's.
void KsNoiseRaster::Settings::readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker)
{
    // Set before the base class reads the packet, so that a stored value still replaces it.
    if (instance <= 0)
        quality = 0;
    KsFieldSettings::readXmp(ns, xmp, instance, locker);
}

void KsNoiseRaster::copySettingsGroups(const char* sourceNs, const KsXMP& source, int32_t instance,
                                       KsSettingsGroups groups, const char* destinationNs, KsXMP& destination)
{
    Settings::copyGroups(sourceNs, source, instance, groups, destinationNs, destination);
}

// --- Pure helpers ------------------------------------------------------------------------------

int32_t KsNoiseRaster::qualityFromPreference(const QString& text)
{
    // Only the exact texts "3" and "4" select engines 0 and 2. Everything else, an empty
    // preference included, gives 1.
    if (text == QLatin1String("3"))
        return 0;
    if (text == QLatin1String("4"))
        return 2;
    return 1;
}

// Turns the camera's white into channel gains whose smallest is 1. A white of (64, 128, 80) gives
// gains of 4, 2 and 3.2, hence multipliers of 2, 1 and 1.6. A zero, negative or NaN channel counts
// as 1e-6, which avoids a division by zero.
void KsNoiseRaster::whiteMultipliers(const KsPixel& rawWhite, float multipliers[3])
{
    const float white[3] = {rawWhite.r, rawWhite.g, rawWhite.b};
    float gains[3];
    for (int i = 0; i < 3; ++i)
        gains[i] = 256.0f / (white[i] > 1e-6f ? white[i] : 1e-6f);
    const float smallest = std::min({gains[0], gains[1], gains[2]});
    for (int i = 0; i < 3; ++i)
        multipliers[i] = gains[i] / smallest;
}

// Builds a matrix that takes the raw white to a neutral working colour, and its inverse. A row (2,
// 1, 1) becomes (0.5, 0.25, 0.25), and multipliers (2, 1, 1.6) make it (1, 0.25, 0.4). The raw
// white (64, 128, 80) then gives 64 + 32 + 32 = 128, and every other row with a usable sum gives
// the same 128.
void KsNoiseRaster::colorMatrices(const KsMatrix& cameraToXyz, const KsMatrix& xyzToWorking,
                                  const float multipliers[3], KsMatrix& camToWork, KsMatrix& workToCam)
{
    KsMatrix m = xyzToWorking * cameraToXyz;
    for (int i = 0; i < 3; ++i) {
        const float sum = m(i, 0) + m(i, 1) + m(i, 2);
        // A row of a degenerate matrix may sum to nothing: dividing by it
        // would fill the engines' matrix with infinities.
        if (std::isfinite(sum) && std::fabs(sum) > 1e-12f)
            for (int j = 0; j < 3; ++j)
                m(i, j) /= sum;
    }
    // The multipliers scale columns, that is camera channels, and only after the rows are
    // normalised. In the other order the division would make camera (1, 1, 1) neutral and not the
    // raw white.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) *= multipliers[j];
    camToWork = m;
    // The inverse is taken from the finished matrix, multipliers included, so that the two undo
    // each other where the matrix can be inverted. A singular matrix still has a pseudo-inverse.
    workToCam = m;
    workToCam.pseudoInverse();
}

// The border in pixels read around a tile for the engine. requestSourceTiles and
// calcRectContentsImpl must both use it, or the prefetched area would not match the block that is
// read.
int32_t KsNoiseRaster::engineMargin(int32_t quality) { return quality == 0 ? 32 : 64; }

// More strength lowers the threshold: 100 gives 1, 50 gives 8.5 and 1 gives 15.85. A strength of 0
// would give 16, but calcRectContentsImpl then skips defringing altogether.
float KsNoiseRaster::defringeThreshold(int32_t strength) { return (1.0f - float(strength) / 100.0f) * 15.0f + 1.0f; }

// --- Construction and parameters -----------------------------------------------------------

KsNoiseRaster::KsNoiseRaster(KsImageCore* image, KsReadLocker& lock)
    : KsRaster(image, lock), m_camToWork(KsMatrix::identity(3, 3)), m_workToCam(KsMatrix::identity(3, 3))
{
    // The order of these two calls fixes the set numbers: noise reduction is set 0 and sharpening
    // is set 1, and tileSetup and pushToParams look them up by those numbers.
    addNoiseParams();
    addSharpenParams();
    init(lock);
}

KsNoiseRaster::~KsNoiseRaster() = default;

void KsNoiseRaster::addNoiseParams()
{
    m_mode = new KsModeParam;
    m_mode->setName(QStringLiteral("Mode"));
    m_mode->setLabel(tr("Mode"));
    // Added in the order of the values of the mode setting: 0 is the smart preset, 1 is manual.
    m_mode->addMode(tr("Smart preset"));
    m_mode->addMode(tr("Manual"));
    connect(m_mode, &KsModeParam::requestTrain, this, &KsNoiseRaster::trainPreset);
    connect(m_mode, &KsModeParam::requestReset, this, &KsNoiseRaster::resetPreset);
    connect(m_mode, &KsModeParam::requestExport, this, &KsNoiseRaster::exportPresets);
    connect(m_mode, &KsModeParam::requestImport, this, &KsNoiseRaster::importPresets);
    connect(m_mode, &KsModeParam::requestCopyFromOther, this, &KsNoiseRaster::copyFromOtherPreset);
    connect(m_mode, &KsModeParam::requestViewRecords, this, &KsNoiseRaster::viewPreset);

    m_quality = new KsEnumParam;
    m_quality->setName(QStringLiteral("Quality"));
    m_quality->setLabel(tr("Engine"));
    m_quality->setToolTip(tr("Speed/quality tradeoff"));
    // The numbers are the quality values that runNoiseEngine branches on: 0 runs the multi-scale
    // engine, 1 and 2 run the DCT engine with and without turbo.
    m_quality->addItem(tr("Hushwell 4"), 2);
    m_quality->addItem(tr("Hushwell 4 Turbo"), 1);
    m_quality->addItem(tr("Hushwell 3 (fastest)"), 0);
    m_quality->setDefaultIndex(1);

    const Fields& rows = Settings::fields();
    // The class name is the translation context under which the texts in the field table are
    // marked, so the two must stay equal for the labels to be translated.
    const char* context = staticMetaObject.className();
    m_lumEnabled = rows.makeParam<KsBoolParam>("LumEnabled", context);
    m_lumSmoothing = rows.makeParam<KsIntParam>("LumSmoothing", context);
    m_lumResidStrength = rows.makeParam<KsIntParam>("LumResidStrength", context);
    m_chromaStrength = rows.makeParam<KsIntParam>("ChromaStrength", context);
    m_defringeStrength = rows.makeParam<KsIntParam>("DefringeStrength", context);

    m_profileMode = new KsEnumParam;
    m_profileMode->setName(QStringLiteral("ProfileMode"));
    m_profileMode->setLabel(tr("Source"));
    m_profileMode->setToolTip(tr("Method for obtaining noise profile"));
    // Here id and position are equal, and updateNoiseProfile relies on that when it compares the
    // current index with 1.
    m_profileMode->addItem(tr("Camera profile"), 0);
    m_profileMode->addItem(tr("Analyze image"), 1);
    m_profileMode->setDefaultIndex(0);
    m_profileMode->setCurrentIndex(0, this);
    m_profileMode->setShowStatus(true);
    m_noiseProfile = new KsNoiseProfileParam;
    m_noiseProfile->setName(QStringLiteral("NoiseProfile"));
    m_noiseProfile->setLabel(tr("View noise profile"));
    m_noiseProfile->setToolTip(tr("Show inspector dialog for active noise profile"));

    auto* lum = new KsParamGroup(QStringLiteral("LumGroup"), tr("Luminance noise reduction"));
    lum->addParam(m_lumEnabled);
    lum->addParam(m_lumSmoothing);
    lum->addParam(m_lumResidStrength);
    auto* chroma = new KsParamGroup(QStringLiteral("ChromaGroup"), tr("Color noise reduction"));
    chroma->addParam(m_chromaStrength);
    chroma->addParam(m_defringeStrength);
    auto* profile = new KsParamGroup(QStringLiteral("ProfileGroup"), tr("Noise profile"));
    profile->addParam(m_profileMode);
    profile->addParam(m_noiseProfile);

    auto* set = new KsParamSet;
    set->addParam(m_mode);
    set->addParam(m_quality);
    set->addParam(lum);
    set->addParam(chroma);
    set->addParam(profile);
    paramSets().append(set);
}

void KsNoiseRaster::addSharpenParams()
{
    // The names must match those given with withParam in the field table, since makeParam finds
    // the row by name.
    const Fields& rows = Settings::fields();
    const char* context = staticMetaObject.className();
    m_sharpenStrength = rows.makeParam<KsIntParam>("LumSharpenStrength", context);
    m_sharpenRadius = rows.makeParam<KsFloatParam>("LumSharpenRadius", context);
    m_sharpenMasking = rows.makeParam<KsIntParam>("LumSharpenMasking", context);

    auto* set = new KsParamSet;
    set->addParam(m_sharpenStrength);
    set->addParam(m_sharpenRadius);
    set->addParam(m_sharpenMasking);
    paramSets().append(set);
}

KsRaster::SettingsBase* KsNoiseRaster::newSettings() { return new Settings(this); }

// The default record is manual and uses engine 1 whatever the preference says, while a new record
// starts in the smart mode with the preferred engine. The luminance switch still follows the
// constructor's choice for raw or other images.
KsRaster::SettingsBase* KsNoiseRaster::newDefaultSettings()
{
    auto* s = new Settings(this);
    s->mode = 1;
    s->quality = 1;
    return s;
}

// --- State ----------------------------------------------------------------------------------------

KsMatrix KsNoiseRaster::camToWork() const
{
    // The settings mutex guards the matrices too, because updateNoiseProfile replaces them under
    // it. Two separate getter calls may straddle such an update, so code that needs a matching
    // pair must copy both under one lock, as tileSetup does.
    KsMutexLocker locker(current()->mutex());
    return m_camToWork;
}

KsMatrix KsNoiseRaster::workToCam() const
{
    KsMutexLocker locker(current()->mutex());
    return m_workToCam;
}

KsRefPtr<KsNoiseProfile> KsNoiseRaster::profileInUse() const
{
    KsMutexLocker locker(current()->mutex());
    return m_profile;
}

bool KsNoiseRaster::smartPresetValid() const
{
    KsMutexLocker locker(current()->mutex());
    return m_smartValid;
}

int32_t KsNoiseRaster::smartPresetResult() const
{
    KsMutexLocker locker(current()->mutex());
    return m_smartResult;
}

void KsNoiseRaster::smartValues(int32_t values[4]) const
{
    // One lock covers the whole copy, so the four values come from the same lookup.
    KsMutexLocker locker(current()->mutex());
    std::copy(m_smartValues, m_smartValues + 4, values);
}

// Names the store of trained strengths: 3 for quality 0, 4 for qualities 1 and 2, which therefore
// share their records. pushToParams and tileSetup write out the same rule while they hold the
// mutex, so all three must change together.
int32_t KsNoiseRaster::presetMethod() const
{
    KsMutexLocker locker(current()->mutex());
    return current()->quality != 0 ? 4 : 3;
}

bool KsNoiseRaster::lumNoiseEnabled() const
{
    KsMutexLocker locker(current()->mutex());
    return current()->lumEnabled;
}

// The caller must hold the settings mutex. The values themselves stay, so the parameters can go on
// showing them until the next lookup. Result 3 stands for no lookup result, outside the 0..2 that
// lookupSmartPreset stores.
void KsNoiseRaster::dropSmartCache()
{
    m_smartValid = false;
    m_smartResult = 3;
}

// Call with the settings mutex held. Profiles are compared by identity and not by content, and
// null after null is no change. A real change also drops the smart cache. The result tells the
// caller whether the viewer needs a refresh.
bool KsNoiseRaster::takeProfile(const KsRefPtr<KsNoiseProfile>& profile)
{
    if (m_profile.get() == profile.get())
        return false;
    m_profile = profile;
    dropSmartCache();
    return true;
}

// Must be called without the settings mutex, which profileInUse takes itself.
void KsNoiseRaster::showProfile()
{
    m_noiseProfile->setProfile(profileInUse(), this);
}

template <class Fn>
bool KsNoiseRaster::onOwnThread(Fn fn)
{
    // False means that nothing was run and the caller, already on the right thread, does the work
    // itself. True means that the work is queued and the caller must return.
    if (QThread::currentThread() == thread())
        return false;
    // The function runs after the caller has returned, so it must capture by value and use the
    // lock passed to it; the caller's lock may be gone by then. Qt drops the queued call if this
    // object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, fn]() {
            KsReadLocker held(imageLock());
            fn(held);
        },
        Qt::QueuedConnection);
    return true;
}

// Turns a missing image or a KsEx from the profile lookup into null; other exceptions propagate.
// The caller does not own the profile pointed to.
const KsCameraProfile* KsNoiseRaster::cameraProfileOrNull(KsReadLocker& lock) const
{
    if (!imageCore())
        return nullptr;
    try {
        return &imageCore()->cameraProfile(lock);
    } catch (const KsEx&) {
        return nullptr;
    }
}

// --- Noise profile and matrices --------------------------------------------------------------

void KsNoiseRaster::updateNoiseProfile(bool fallBackToAnalysis, KsReadLocker& lock)
{
    // Parameters are read and set below, so a call from another thread is queued whole and nothing
    // is done here.
    if (onOwnThread([this, fallBackToAnalysis](KsReadLocker& held) { updateNoiseProfile(fallBackToAnalysis, held); }))
        return;
    const KsCameraProfile* camera = cameraProfileOrNull(lock);
    const bool enabled = camera && camera->isEnabled();
    const KsRefPtr<KsNoiseProfile> cameraNoise =
        enabled ? camera->sensorProfile().sharedNoiseProfile() : KsRefPtr<KsNoiseProfile>();
    const bool usable = cameraNoise && cameraNoise->isValid();
    m_profileMode->setItemStatus(m_profileMode->indexOfId(0), usable ? -1 : 2);
    // A change of the source or the camera profile passes true and so moves to image analysis when
    // the camera has no valid noise profile. An edit of the profile mode passes false, which
    // leaves the user's choice in place.
    if (fallBackToAnalysis && !usable)
        m_profileMode->setCurrentIndex(1, this);
    // Read after the possible switch above, so that the fallback takes effect in the same call.
    const bool analyse = m_profileMode->currentIndex() == 1;

    // A white of 256 in each channel gives multipliers of 1, so without a colour correction stage
    // as source no channel is scaled.
    KsPixel white(256.0f, 256.0f, 256.0f, 256.0f);
    if (auto* correction = qobject_cast<KsColorCorrectionRaster*>(source()))
        white = correction->rawWhite();
    float multipliers[3];
    whiteMultipliers(white, multipliers);
    // Without an enabled camera profile both matrices are the identity, and the result is just a
    // diagonal matrix of the multipliers.
    const KsMatrix c = enabled ? camera->cameraToXyzMatrix() : KsMatrix::identity(3, 3);
    const KsMatrix w = enabled ? ksXYZToWorkingMatrix() : KsMatrix::identity(3, 3);
    KsMatrix toWork;
    KsMatrix toCamera;
    colorMatrices(c, w, multipliers, toWork, toCamera);

    bool changed = false;
    {
        // The profile and both matrices are exchanged under one lock, so a tile does not see a new
        // profile with old matrices.
        KsMutexLocker locker(current()->mutex());
        // Null leaves the profile to be measured from the image: the next tile that asks for
        // quality 3 or more finds none and calls ensureAutoProfile. This also discards a profile
        // measured earlier.
        changed = takeProfile(analyse || !usable ? KsRefPtr<KsNoiseProfile>() : cameraNoise);
        m_camToWork = toWork;
        m_workToCam = toCamera;
    }
    // Done after the mutex is released, because showProfile locks it again.
    if (changed)
        showProfile();
    if (isActive())
        invalidate(lock);
}

void KsNoiseRaster::sourceChanged(KsReadLocker& lock) { updateNoiseProfile(true, lock); }

void KsNoiseRaster::cameraProfileChanged(KsReadLocker& lock) { updateNoiseProfile(true, lock); }

void KsNoiseRaster::setBusy(bool busy)
{
    // Tile threads call this while they measure a profile, and the parameter may be touched only
    // on its own thread. Queued calls from one thread run in order, so the busy mark is set before
    // it is cleared.
    if (QThread::currentThread() == thread()) {
        m_mode->setBusy(busy);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, busy]() { m_mode->setBusy(busy); }, Qt::QueuedConnection);
}

// Measures the noise profile from the image unless a valid one is there. False is returned only
// when wait is false and another thread holds the lock. True does not promise a profile: there may
// be no image, or the analysis may have found nothing valid.
bool KsNoiseRaster::ensureAutoProfile(KsReadLocker& lock, bool wait)
{
    if (!imageCore())
        return true;
    KsMutex& mutex = autoProfileMutex();
    if (wait)
        mutex.lock();
    else if (!mutex.tryLock())
        return false;
    // Takes over the mutex locked above, so that each return below and an exception from the
    // analysis release it.
    KsMutexLocker guard(mutex, std::adopt_lock);
    {
        // Checked again under the process-wide lock: a thread that waited here finds the profile
        // the other one has just built and does not measure it twice.
        KsMutexLocker locker(current()->mutex());
        if (m_profile && m_profile->isValid())
            return true;
    }
    KsRefPtr<KsNoiseProfile> built(new KsNoiseProfile);
    setBusy(true);
    bool valid = false;
    try {
        // The analysis runs without the settings mutex, so other tiles can still copy their setup
        // meanwhile.
        valid = imageCore()->autoNoiseProfile(this, lock, *built);
    } catch (...) {
        // The busy mark must also go when the analysis throws, or the mode parameter would stay
        // busy. The profile is then unchanged.
        setBusy(false);
        throw;
    }
    setBusy(false);
    // An invalid result is not stored, so a later tile of sufficient quality tries again.
    if (!valid)
        return true;
    {
        KsMutexLocker locker(current()->mutex());
        takeProfile(built);
    }
    // Taking the new profile dropped the smart cache, so both the profile viewer and the settings
    // are shown again. The lambda captures no lock because it may run later on the raster's own
    // thread.
    auto show = [this](KsReadLocker& held) {
        showProfile();
        settingsToParams(held);
    };
    // If this already is the raster's own thread, nothing was queued and the refresh runs now
    // under the caller's lock.
    if (!onOwnThread(show))
        show(lock);
    return true;
}

// --- Smart presets ----------------------------------------------------------------------------------

void KsNoiseRaster::lookupSmartPreset(KsReadLocker& lock)
{
    // Held for the whole lookup: tiles that wait here then find the cache valid and return without
    // asking the store.
    KsMutexLocker guard(smartPresetMutex());
    const int32_t method = presetMethod();
    {
        KsMutexLocker locker(current()->mutex());
        // Values looked up for the other engine generation do not count, even if they were valid
        // for that one.
        if (m_smartMethod != method)
            m_smartValid = false;
        if (m_smartValid)
            return;
    }
    KsNoisePresetMgr store(method);
    store.setDefaultValues(KsVector(float(kInitialSmartValues[0]), float(kInitialSmartValues[1]),
                                    float(kInitialSmartValues[2]), float(kInitialSmartValues[3])));
    KsVector values;
    const int code = store.lookup(ksSmartPresetInfo(metadata()), values);
    {
        KsMutexLocker locker(current()->mutex());
        // A short result is filled up with the initial strengths: values of (30.6, 120) store 31,
        // 100, 50 and 0. A value that is not finite falls back in the same way.
        for (int i = 0; i < 4; ++i)
            m_smartValues[i] = i < values.size() ? roundedStrength(values[i], kInitialSmartValues[i])
                                                 : kInitialSmartValues[i];
        // Limited to 0..2 so that a store code cannot be mistaken for the 3 that means no result.
        m_smartResult = std::clamp(code, 0, 2);
        m_smartMethod = method;
        m_smartValid = true;
    }
    // The settings mutex is released by now, as it has to be: pushToParams takes it again.
    settingsToParams(lock);
}

void KsNoiseRaster::smartPresetsChanged(KsReadLocker& lock)
{
    {
        // The inner scope releases the mutex before paramToSettings, which locks the same one.
        KsMutexLocker locker(current()->mutex());
        dropSmartCache();
    }
    paramToSettings(m_lumSmoothing, lock);
}

void KsNoiseRaster::trainPreset()
{
    // The image lock is held only while the metadata is read, so that neither the error dialog nor
    // the work on the store keeps the image locked.
    KsSmartPresetMgr::ImageInfo info;
    {
        KsReadLocker lock(imageLock());
        info = ksSmartPresetInfo(metadata());
    }
    if (!m_lumEnabled->value()) {
        if (KsPresetDialogs* dialogs = KsPresetDialogs::installed())
            dialogs->showError(nullptr, tr("Luminance filtering must be enabled for training."), tr("Error"));
        return;
    }
    // Taken from the parameters and not from the record, so training stores the strengths as
    // shown, which in the smart mode are the smart values.
    const float values[4] = {float(m_lumSmoothing->value()), float(m_lumResidStrength->value()),
                             float(m_chromaStrength->value()), float(m_defringeStrength->value())};
    KsNoisePresetMgr store(presetMethod());
    store.train(info, KsVector(values, 4));
    // The next tile in the smart mode then looks the strengths up again and finds what was just
    // trained.
    KsMutexLocker locker(current()->mutex());
    dropSmartCache();
}

void KsNoiseRaster::resetPreset()
{
    KsSmartPresetMgr::ImageInfo info;
    {
        KsReadLocker lock(imageLock());
        info = ksSmartPresetInfo(metadata());
    }
    KsNoisePresetMgr store(presetMethod());
    // When the store reports no reset, the cache stays valid and nothing is refreshed.
    if (!store.resetRecords(info))
        return;
    KsReadLocker lock(imageLock());
    smartPresetsChanged(lock);
}

void KsNoiseRaster::viewPreset()
{
    KsSmartPresetMgr::ImageInfo info;
    {
        KsReadLocker lock(imageLock());
        info = ksSmartPresetInfo(metadata());
    }
    // Read once, so that the store and the engine number in the title agree even if the engine is
    // changed meanwhile.
    const int32_t method = presetMethod();
    KsNoisePresetMgr store(method);
    if (!store.viewRecords(info, tr("Noise reduction (engine = HW%1)").arg(method)))
        return;
    KsReadLocker lock(imageLock());
    smartPresetsChanged(lock);
}

// Exports the store of the engine generation now selected; the other one is not touched.
void KsNoiseRaster::exportPresets() { KsNoisePresetMgr(presetMethod()).exportStore(); }

void KsNoiseRaster::importPresets()
{
    KsNoisePresetMgr(presetMethod()).importStore();
    smartRecordsReplaced();
}

void KsNoiseRaster::smartRecordsReplaced()
{
    {
        // The settings mutex is released before the image lock is taken. No lookup is made here:
        // invalidation causes new tiles, and the first of them in the smart mode asks the store.
        KsMutexLocker locker(current()->mutex());
        dropSmartCache();
    }
    KsReadLocker lock(imageLock());
    invalidate(lock);
}

void KsNoiseRaster::copyFromOtherPreset()
{
    KsSmartPresetMgr::ImageInfo info;
    {
        KsReadLocker lock(imageLock());
        info = ksSmartPresetInfo(metadata());
    }
    KsNoisePresetMgr(presetMethod()).copyFromOther(info);
    smartRecordsReplaced();
}

// --- Settings and parameters -------------------------------------------------------------

void KsNoiseRaster::pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker&)
{
    auto* s = static_cast<Settings*>(&record);
    // Targets other than the current value take the table rows as they are, without smart values
    // and on the calling thread.
    if (target != KsParamTarget::Value) {
        KsMutexLocker locker(s->mutex());
        s->toParams(paramSets(), -1, target, this);
        return;
    }
    // The queued call does not use the record passed here. It shows the settings as they are when
    // it runs, so several quick changes end with the latest state.
    if (onOwnThread([this](KsReadLocker& held) { settingsToParams(held); }))
        return;
    // The record is copied under the lock and shown without it, so that code reacting to a
    // parameter change can lock the settings itself.
    Settings shown(nullptr);
    int32_t smart[4];
    int32_t result = 3;
    {
        KsMutexLocker locker(s->mutex());
        // After an engine change the cached values are only marked stale. They are still shown
        // until a tile looks up the new ones and calls settingsToParams.
        if (m_smartMethod != (s->quality != 0 ? 4 : 3))
            m_smartValid = false;
        KsMutexLocker copy(shown.mutex());
        shown.assign(*s, -1, copy);
        std::copy(m_smartValues, m_smartValues + 4, smart);
        result = m_smartResult;
    }
    // Special: out of the manual mode the strengths show the smart
    // values, and the mode parameter shows the smart result.
    const bool manual = shown.mode == 1;
    // With mode 0, smart values of 31, 70, 50 and 0 and a recorded smoothing of 25, the smoothing
    // parameter shows 31. The recorded 25 is kept and shows again if the mode becomes manual
    // without an edit of a strength.
    const int32_t strengths[4] = {manual ? shown.lumSmoothing : smart[0], manual ? shown.lumResidStrength : smart[1],
                                  manual ? shown.chromaStrength : smart[2], manual ? shown.defringeStrength : smart[3]};
    m_mode->setMode(shown.mode, this);
    m_quality->setCurrentIndex(shown.quality, this);
    m_lumSmoothing->setEnabled(shown.lumEnabled, this);
    m_lumResidStrength->setEnabled(shown.lumEnabled, this);
    m_lumEnabled->setValue(shown.lumEnabled, this);
    m_lumSmoothing->setValue(strengths[0], this);
    m_lumResidStrength->setValue(strengths[1], this);
    m_chromaStrength->setValue(strengths[2], this);
    m_defringeStrength->setValue(strengths[3], this);
    m_mode->setStatus(manual ? 3 : result, this);
    // The 1 picks the sharpening rows. Showing the noise rows from the record as well would
    // overwrite the smart values set above.
    shown.toParams(paramSets(), 1, KsParamTarget::Value, this);
    // Masking belongs to the sharpening set but is usable only while noise reduction, set 0, is
    // enabled, so this must follow whatever else changes its state.
    m_sharpenMasking->setEnabled(paramSet(0)->isEnabled(), this);
}

void KsNoiseRaster::settingsReset(KsReadLocker&)
{
    KsMutexLocker locker(current()->mutex());
    dropSmartCache();
    // Until a new lookup, the parameters show 25, 65, 50 and 0 in the smart mode and not the
    // values from before the reset.
    std::copy(kInitialSmartValues, kInitialSmartValues + 4, m_smartValues);
}

void KsNoiseRaster::paramSetChanged(KsParamSet*, KsReadLocker& lock)
{
    // The set switches its parameters on and off with it; the luminance
    // pair and the noise masking follow their own rules again.
    settingsToParams(lock);
}

// The parameter's rows take its value and their hooks run. The strengths
// show the smart values out of the manual mode and the luminance switch
// enables its pair, so an edit of the mode, the engine or the switch (or
// of a parameter without a row) shows the whole record again; any other
// edit shows the rows it changed.
void KsNoiseRaster::paramToSettings(KsParamSpec* param, KsReadLocker& lock)
{
    // Here updateNoiseProfile must not fall back to analysis, or choosing the camera profile could
    // be reversed at once.
    if (param == m_profileMode)
        updateNoiseProfile(false, lock);
    const Fields& rows = Settings::fields();
    const KsFieldMask whole = rows.maskOf("NRMode") | rows.maskOf("NRQuality") | rows.maskOf("NRLumEnabled");
    Settings* s = current();
    KsFieldEdit edit;
    {
        KsMutexLocker locker(s->mutex());
        // The edit hooks run inside this call, so strengthEdited works with the settings mutex
        // held.
        edit = s->fromParam(param);
    }
    // A strength edited in the smart mode ends up here as well, because strengthEdited then
    // reports the mode among the changed rows. The call is made after the mutex is released, since
    // pushToParams locks it.
    if (!edit.bound || (edit.changed & whole)) {
        settingsToParams(lock);
        return;
    }
    Settings shown(nullptr);
    {
        KsMutexLocker locker(s->mutex());
        KsMutexLocker copy(shown.mutex());
        shown.assign(*s, -1, copy);
    }
    // The mask limits the update to the rows of this edit, so the other parameters are not set
    // again while a slider is moved.
    shown.toParams(paramSets(), -1, KsParamTarget::Value, this, edit.changed);
}

// Editing a strength makes the mode manual with all four strengths as
// shown, the smart values included.
KsFieldMask KsNoiseRaster::strengthEdited(Settings& s, double)
{
    // A record without a raster has no parameters to read, so the hook changes nothing and reports
    // no further rows.
    KsNoiseRaster* raster = s.raster.data();
    if (!raster)
        return 0;
    const bool manual = s.mode == 1;
    s.mode = 1;
    // The parameters are read because in the smart mode the record still holds the older manual
    // strengths. If 31, 70, 50 and 0 are shown and smoothing is moved to 40, the record becomes
    // 40, 70, 50 and 0, and the picture changes only by that one edit.
    s.lumSmoothing = raster->m_lumSmoothing->value();
    s.lumResidStrength = raster->m_lumResidStrength->value();
    s.chromaStrength = raster->m_chromaStrength->value();
    s.defringeStrength = raster->m_defringeStrength->value();
    const Fields& rows = Settings::fields();
    return (manual ? 0 : rows.maskOf("NRMode")) | rows.maskOf("NRLumSmoothing") | rows.maskOf("NRLumResidStrength")
           | rows.maskOf("NRChromaStrength") | rows.maskOf("DefringeStrength");
}

// --- Tiles -----------------------------------------------------------------------------------

void KsNoiseRaster::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality,
                                       KsPrefetchList& list, KsReadLocker&)
{
    KsRaster* src = source();
    if (!src)
        return;
    int32_t quality = 1;
    {
        KsMutexLocker locker(current()->mutex());
        quality = current()->quality;
    }
    // A request of quality 1 or less passes the source through unfiltered and needs no border;
    // otherwise the area grows by the engine's margin on each side.
    const KsRect wanted = requiredQuality <= 1 ? rect : rect.expanded(engineMargin(quality));
    list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(src), level, wanted});
    if (requiredQuality <= 1)
        return;
    // The pilot block of the noise engine comes from the demosaic stage
    // itself (see pilotBlock).
    KsRaster* base = this;
    while (base->source())
        base = base->source();
    // The same test as in pilotBlock, so the second block is requested just when it will be read.
    // If the demosaic stage is the direct source, the first entry already covers it.
    if (qobject_cast<KsRGGBConverter*>(base) && base != src)
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(base), level, wanted});
}

KsNoiseRaster::TileSetup KsNoiseRaster::tileSetup() const
{
    TileSetup t;
    const Settings* s = current();
    // The lock is held to the end, so profile, matrices, strengths and engine belong to one state.
    KsMutexLocker locker(s->mutex());
    t.profile = m_profile;
    t.profileValid = m_profile && m_profile->isValid();
    t.needLookup = s->mode == 0 && (!m_smartValid || m_smartMethod != (s->quality != 0 ? 4 : 3));
    t.sharpenOn = paramSet(1)->isEnabled();
    t.denoiseOn = paramSet(0)->isEnabled();
    t.quality = s->quality;
    t.camToWork = m_camToWork;
    t.workToCam = m_workToCam;
    t.lumEnabled = s->lumEnabled;
    const bool manual = s->mode == 1;
    t.strengths[0] = manual ? s->lumSmoothing : m_smartValues[0];
    t.strengths[1] = manual ? s->lumResidStrength : m_smartValues[1];
    t.strengths[2] = manual ? s->chromaStrength : m_smartValues[2];
    t.strengths[3] = manual ? s->defringeStrength : m_smartValues[3];
    t.sharpenStrength = s->sharpenStrength;
    t.sharpenRadius = s->sharpenRadius;
    t.sharpenMasking = s->sharpenMasking;
    return t;
}

KsRefPtr<KsPlanarData> KsNoiseRaster::sourceBlock(KsRaster* raster, int32_t level, const KsRect& rect,
                                                  int32_t edgeMode, KsCalcStatus& status, KsReadLocker& lock)
{
    KsRectContents contents;
    contents.kind = KsRectContents::Planar;
    contents.level = level;
    contents.rect = rect;
    contents.edgeMode = edgeMode;
    // The engines read the three colour planes only: no alpha plane is
    // made, which spares a quarter of the block's bytes.
    KsRefPtr<KsPlanarData> block = KsPlanarData::create(3, rect.width(), rect.height());
    // An aborted calculation may leave the block incomplete, so callers must check
    // status.aborted() before they use it.
    raster->calcPlanarInto(contents, block, status, lock);
    return block;
}

// The demosaic stage's camera-space pixels where the chain starts with one
// that is not this raster's own source; else the working tile itself.
KsRefPtr<KsPlanarData> KsNoiseRaster::pilotBlock(const KsRefPtr<KsPlanarData>& block, int32_t level,
                                                 const KsRect& grown, KsCalcStatus& status, KsReadLocker& lock)
{
    KsRaster* base = this;
    while (base->source())
        base = base->source();
    if (qobject_cast<KsRGGBConverter*>(base) && base != source())
        return sourceBlock(base, level, grown, 1, status, lock);
    // Source and pilot are then two references to the same planes, and nothing is calculated
    // twice.
    return block;
}

// Quality 0 runs the multi-scale engine over the whole grown block; other qualities run the DCT
// engine, which is told the area that is needed. That engine takes over both input blocks, so the
// caller must not use its block afterwards.
void KsNoiseRaster::runNoiseEngine(const TileSetup& t, KsRefPtr<KsPlanarData>& block,
                                   KsRefPtr<KsPlanarData> pilot, KsRefPtr<KsPlanarData>& output,
                                   int32_t level, const KsRect& grown, const KsRect& used,
                                   const KsCalcStatus& status)
{
    // Strength 0 stands for a disabled sharpening set, whose recorded strength may well be above
    // 0.
    const int32_t sharpen = t.sharpenOn ? t.sharpenStrength : 0;
    if (t.quality == 0) {
        KsMultiScaleNoiseEngine engine;
        engine.setProfile(t.profile.get());
        engine.setColorMatrices(t.camToWork, t.workToCam);
        engine.setLevel(level);
        engine.setLumEnabled(t.lumEnabled);
        engine.setSmoothing(t.strengths[0]);
        // Integer arithmetic, multiplied before it is divided: a smoothing of 25 gives 33 and 100
        // gives 133.
        engine.setDetailSmoothing(4 * t.strengths[0] / 3);
        engine.setResidualStrength(t.strengths[1]);
        engine.setChromaStrength(t.strengths[2]);
        engine.setChromaComplement(100 - t.strengths[2]);
        engine.setSharpenStrength(sharpen);
        engine.setSharpenRadius(t.sharpenRadius);
        engine.setSharpenMasking(t.sharpenMasking);
        // Seeds the engine's patterns by the tile's place, so that a tile
        // comes out the same in any order and on any thread.
        engine.setTilePosition(level, grown.left, grown.top);
        engine.run(block, pilot, output, status);
        return;
    }
    KsDCTNoiseEngine engine;
    engine.setProfile(t.profile.get());
    engine.setColorMatrix(t.camToWork);
    engine.setLevel(level);
    engine.setLumEnabled(t.lumEnabled);
    engine.setSmoothing(t.strengths[0]);
    engine.setResidualStrength(t.strengths[1]);
    engine.setChromaStrength(t.strengths[2]);
    engine.setSharpenStrength(sharpen);
    engine.setSharpenRadius(t.sharpenRadius);
    engine.setSharpenMasking(t.sharpenMasking);
    engine.setTurbo(t.quality == 1 ? 1 : 0);
    engine.setPilotPass(1);
    // An empty rectangle asks for the whole block, as defringing needs; otherwise only the tile's
    // inner part is asked for.
    engine.setOutputRect(used);
    // The source and pilot blocks go as soon as the engine has read them.
    engine.run(std::move(block), std::move(pilot), output, status);
}

void KsNoiseRaster::runSharpenOnly(const TileSetup& t, const KsRefPtr<KsPlanarData>& block,
                                   KsRefPtr<KsPlanarData>& output, int32_t level, const KsCalcStatus& status)
{
    // Sharpening alone needs no profile, matrices or pilot, and it uses the DCT engine whatever
    // quality is set.
    KsDCTNoiseEngine engine;
    engine.setLevel(level);
    engine.setSharpenStrength(t.sharpenStrength);
    engine.setSharpenRadius(t.sharpenRadius);
    engine.setSharpenMasking(t.sharpenMasking);
    engine.sharpenOnly(block, output, status);
}

void KsNoiseRaster::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                         KsCalcStatus& status, KsReadLocker& lock)
{
    KsRaster* src = source();
    if (!src)
        return;
    // Low quality requests, such as a quick preview, get the source pixels unchanged. The result
    // is capped at 1, and a still lower quality reported by the source is kept.
    if (status.requiredQuality <= 1) {
        KsRectContents contents;
        contents.level = level;
        contents.rect = rect;
        contents.edgeMode = 1;
        src->calcChunkyInto(contents, destination, status, lock);
        status.quality = std::min(status.quality, int32_t(1));
        return;
    }
    const TileSetup setup = tileSetup();
    // While another thread measures the profile, this tile makes its
    // source block first and waits only then.
    const bool wantProfile = !setup.profileValid && status.requiredQuality >= 3;
    const bool profileAsked = wantProfile && ensureAutoProfile(lock, false);
    // The lookup has to follow the profile, because storing a new profile drops the smart cache.
    // If the profile is still being measured elsewhere, the lookup is put off until after the wait
    // below.
    if (setup.needLookup && (!wantProfile || profileAsked))
        lookupSmartPreset(lock);

    const int32_t margin = engineMargin(setup.quality);
    const KsRect grown = rect.expanded(margin);
    // The tile's place inside the grown block, in block coordinates. With a margin of 64, a tile
    // of 256 x 256 gives a block of 384 x 384 and an inner rectangle from 64 to 320.
    const KsRect inner(margin, margin, margin + rect.width(), margin + rect.height());
    KsRefPtr<KsPlanarData> block = sourceBlock(src, level, grown, setup.quality == 0 ? 1 : 2, status, lock);
    if (status.aborted())
        return;
    if (wantProfile && !profileAsked) {
        // The source block is ready, so this thread has nothing else to do and may wait for the
        // other one's measurement.
        ensureAutoProfile(lock, true);
        if (setup.needLookup)
            lookupSmartPreset(lock);
    }
    // Judged by the setup copied at the start: a tile that began without a valid profile gives
    // unfiltered source pixels even if the profile has arrived since. The cap at 2 marks the
    // result as lower than a finished quality 3.
    if (status.quality < 3 || !setup.profileValid) {
        putPlanarResult(block, inner, destination);
        status.quality = std::min(status.quality, int32_t(2));
        return;
    }
    // The strengths as the lookup left them; the profile as this tile
    // found it.
    TileSetup values = tileSetup();
    // These values must stay those of the first copy. The margin and the edge mode of the block
    // were chosen for that quality, and an engine changed in between might need 64 pixels where
    // only 32 were read.
    values.profile = setup.profile;
    values.quality = setup.quality;
    values.sharpenOn = setup.sharpenOn;
    KsRefPtr<KsPlanarData> output = KsPlanarData::create(3, grown.width(), grown.height());
    // Only sharpening without noise reduction goes to the short path; in the other cases the noise
    // engine runs and sharpens in the same pass if that is on.
    if (!setup.sharpenOn || setup.denoiseOn) {
        KsRefPtr<KsPlanarData> pilot = pilotBlock(block, level, grown, status, lock);
        if (status.aborted())
            return;
        // Defringing reads the output around the tile; else only the
        // tile's own pixels are used.
        const KsRect used = values.strengths[3] > 0 ? KsRect() : inner;
        runNoiseEngine(values, block, std::move(pilot), output, level, grown, used, status);
        if (status.aborted())
            return;
        if (values.strengths[3] > 0) {
            KsDefringeParams params;
            params.setThreshold(defringeThreshold(values.strengths[3]));
            // Covers the tile and 4 pixels around it, which the margin of at least 32 always
            // contains.
            ksDefringe(params, output, inner.expanded(4));
        }
    } else {
        runSharpenOnly(values, block, output, level, status);
        if (status.aborted())
            return;
    }
    // The border has served its purpose and is left out: just the inner rectangle, as large as the
    // requested tile, goes to the destination.
    putPlanarResult(output, inner, destination);
}
