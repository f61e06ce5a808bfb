/*
 * Turns the four colour planes of a raw mosaic into float RGB tiles, with lateral
 * chromatic-aberration correction, highlight recovery and a stretch for non-square pixels. A
 * request enters at calcRectContentsImpl, which works from the raw raster for level 0 or modest
 * quality and otherwise halves this raster's own next larger level. Mode and pixel aspect ratio
 * have to be set before setRawRaster, and without a raw raster no pixels come out. The current
 * settings' mutex guards the matrix and clip levels, which demosaic copies out with the aberration
 * model before its long work. A second mutex guards the counts by which planned tiles give back
 * mask rows and raw tiles.
 */
#include "processing/stages/KsRGGBConverter.h"

#include "core/KsEx.h"
#include "core/KsMutexLocker.h"
#include "core/KsWriteLocker.h"
#include "numerics/KsXMP.h"
#include "params/KsBoolParam.h"
#include "params/KsEnumParam.h"
#include "params/KsFloatParam.h"
#include "params/KsModeParam.h"
#include "params/KsParamSet.h"
#include "pixel/KsBufferOps.h"
#include "pixel/KsColorMatrices.h"
#include "pixel/KsHalving.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/raw/KsHighlightRecovery.h"
#include "processing/raw/KsLateralCACorrector.h"
#include "processing/raw/KsLateralCAEstimation.h"
#include "processing/raw/KsRGGBEngine2.h"
#include "processing/stages/KsCASection.h"
#include "raster/KsImageCore.h"
#include "raster/KsRectContents.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const char* const kNoInput = "KsRGGBConverter: No input raster";

// Divides by two rounding towards minus infinity, where plain division would round towards zero.
// Rectangles with margins reach below zero, and photosite -1 belongs to cell -1, not 0:
// halfDown(-1) is -1, halfDown(-2) is -1 and halfDown(-3) is -2.
int32_t halfDown(int32_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }
// Rounds towards plus infinity by mirroring halfDown: halfUp(3) is 2 and halfUp(-3) is -1. Used
// for exclusive right and bottom edges, so a half-covered cell is still included.
int32_t halfUp(int32_t v) { return -halfDown(-v); }

// The raw section's lookups and analyses, one at a time in the process.
KsMutex& lookupMutex()
{
    // Allocated on first use and not deleted, so the mutex stays usable for a pool thread that is
    // still running while the process's static objects are destroyed.
    static KsMutex* mutex = new KsMutex;
    return *mutex;
}

KsMutex& analysisMutex()
{
    static KsMutex* mutex = new KsMutex;
    return *mutex;
}

// Moves each odd edge outward by one so that the rectangle starts and ends on even coordinates;
// the low bit works for negative edges too, so left -3 becomes -4 and right 5 becomes 6.
KsRect evenOutward(const KsRect& r)
{
    return KsRect(r.left - (r.left & 1), r.top - (r.top & 1), r.right + (r.right & 1), r.bottom + (r.bottom & 1));
}
} // namespace

// --- Settings ----------------------------------------------------------------------------

const KsRGGBConverter::Fields& KsRGGBConverter::Settings::fields()
{
    using S = Settings;
    using CA = KsCAFields<S>;
    // The names given to withParam have to match those that addDemosaicParams sets with setName,
    // because they are the only tie between a stored field and its control. The aberration rows
    // name no parameter here, as that section moves its own values.
    static const KsSettingsField<S> rows[] = {
        ksField("RGGBQuality", &S::quality, 0, KsSettingsGroup::Demosaic, 1).withParam("Quality"),
        ksField("RGGBDirection", &S::direction, 0, KsSettingsGroup::Demosaic, 0).withParam("InterpDir"),
        ksField("RGGBBalanceG", &S::balanceGreens, 0, KsSettingsGroup::Demosaic, true).withParam("BalanceG0G1"),
        // The chromatic-aberration section, its shifts by pairs.
        CA::mode("RawCAMode", 1),
        CA::multizoned("RawCARedMultizoned", &KsCASettings::redMultizoned, 1),
        CA::multizoned("RawCABlueMultizoned", &KsCASettings::blueMultizoned, 1),
        CA::shift<&KsCASettings::redShift, 0>("RawCARed0", 1),
        CA::shift<&KsCASettings::blueShift, 0>("RawCABlue0", 1),
        CA::shift<&KsCASettings::redShift, 1>("RawCARed1", 1),
        CA::shift<&KsCASettings::blueShift, 1>("RawCABlue1", 1),
        CA::shift<&KsCASettings::redShift, 2>("RawCARed2", 1),
        CA::shift<&KsCASettings::blueShift, 2>("RawCABlue2", 1),
    };
    static const Fields table = ksSettingsFields(rows);
    return table;
}

// The section's analysis is kept when the raster analysed the image and
// its trained values were poor.
bool KsRGGBConverter::Settings::keepsAnalysis() const
{
    // A record without an owner, or whose raster has not analysed the image, answers false; only
    // result 2 after an analysis keeps it.
    const KsRGGBConverter* raster = owner.data();
    return raster && raster->caAnalysed() && raster->smartPresetResult() == 2;
}

void KsRGGBConverter::Settings::assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker)
{
    // A record of another class gives a null pointer and is ignored without an error, and
    // assigning a record to itself stops before anything is written.
    const auto* source = dynamic_cast<const Settings*>(&other);
    if (!source || source == this)
        return;
    // The owner travels with the values, even when it is null, so keepsAnalysis on the copy asks
    // the same raster as on the source.
    owner = source->owner;
    KsFieldSettings::assign(other, instance, locker);
}

void KsRGGBConverter::copySettings(const char* sourceNs, const KsXMP& source, int32_t instance,
                                   KsSettingsGroups groups, const char* destinationNs, KsXMP& destination)
{
    Settings::copyGroups(sourceNs, source, instance, groups, destinationNs, destination);
}

// --- Construction and parameters -----------------------------------------------------------

KsRGGBConverter::KsRGGBConverter(KsImageCore* image, KsReadLocker& lock) : KsRaster(image, lock)
{
    // The order of the two sets matters: correctsRawPlanes finds the aberration set as
    // paramSet(1), so the demosaic set has to be appended first.
    addDemosaicParams();
    // The chromatic-aberration section's set: off until the stage is on.
    m_ca = new KsCASection(this, staticMetaObject.className(), lookupMutex(), analysisMutex());
    auto* caSet = new KsParamSet;
    m_ca->addParams(caSet);
    caSet->setEnabled(false, this);
    paramSets().append(caSet);
    // Comes after both sets and m_ca are in place, since overrides such as settingsReset and
    // pushToParams use m_ca without testing it.
    init(lock);
    if (image)
        connect(image, &KsImageCore::lensInfoChanged, this, &KsRGGBConverter::onLensInfoChanged);
}

void KsRGGBConverter::addDemosaicParams()
{
    m_quality = new KsEnumParam;
    m_quality->setName("Quality");
    m_quality->setLabel(tr("Strength"));
    m_quality->setToolTip(tr("Amount of maze/aliasing suppression"));
    // The item values 1 to 3 are stored as the quality setting, and demosaic passes that number
    // unchanged to the engine's setMode.
    m_quality->addItem(tr("Conservative"), 1);
    m_quality->addItem(tr("Moderate"), 2);
    m_quality->addItem(tr("Aggressive"), 3);
    m_balanceGreens = new KsBoolParam;
    m_balanceGreens->setName("BalanceG0G1");
    m_balanceGreens->setLabel(tr("Balance G0/G1"));
    m_balanceGreens->setToolTip(tr("Balance G0 and G1 color channels in RGGB raw data"));
    m_direction = new KsEnumParam;
    m_direction->setName("InterpDir");
    m_direction->setLabel(tr("Direction"));
    m_direction->setToolTip(tr("Interpolation direction for masked region"));
    const QString directions[4] = {tr("Automatic (default)"), tr("Horizontal"), tr("Vertical"), tr("No direction")};
    for (int i = 0; i < 4; ++i)
        m_direction->addItem(directions[i], i);
    m_direction->setHidden(true);
    auto* set = new KsParamSet;
    set->addParam(m_quality);
    set->addParam(m_balanceGreens);
    set->addParam(m_direction);
    paramSets().append(set);
}

KsRaster::SettingsBase* KsRGGBConverter::newSettings() { return new Settings(this); }

KsRaster::SettingsBase* KsRGGBConverter::newDefaultSettings()
{
    auto* s = new Settings(this);
    // The one difference from a record made by newSettings.
    s->caMode = 2;
    return s;
}

// The model follows the current settings at once, on any thread; the
// parameters are GUI objects, so a pool thread (a lookup or analysis)
// posts their update to the raster's thread.
void KsRGGBConverter::pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock)
{
    // The cast is unchecked, so the record has to be one that newSettings or newDefaultSettings
    // made.
    auto& s = static_cast<Settings&>(record);
    if (target != KsParamTarget::Value) {
        KsMutexLocker locker(s.mutex());
        s.toParams(paramSets(), -1, target, this);
        // The chromatic-aberration section has its own keys and parameters.
        m_ca->showDefaults(s, target);
        return;
    }
    // A local copy of what the controls need, filled while the record is locked, so that the image
    // core and the section's widgets are updated after the mutex has been given back.
    Settings shown;
    float red[3], blue[3];
    int32_t status = 3;
    {
        KsMutexLocker locker(s.mutex());
        // Done before the thread test, so tiles calculated next already use the new shifts even
        // when the controls are updated later.
        m_ca->configureModel(s);
        // On another thread only the queued call is left behind; it finds the settings afresh when
        // it runs, so it shows the values in force then and not the ones of this moment. The green
        // balance also reaches the image core only through that later call.
        if (QThread::currentThread() != thread()) {
            QMetaObject::invokeMethod(this, "pushSettingsToParams", Qt::QueuedConnection);
            return;
        }
        s.toParams(paramSets(), -1, KsParamTarget::Value, this);
        shown.balanceGreens = s.balanceGreens;
        shown.copyFrom(s);
        m_ca->shiftsInForce(s, red, blue);
        status = m_ca->statusOf(s);
    }
    if (imageCore())
        imageCore()->setBalanceGreens(shown.balanceGreens, lock);
    m_ca->showSettings(shown, red, blue, status);
}

void KsRGGBConverter::pushSettingsToParams()
{
    // When this answers true the call ends without writing to any parameter.
    if (deferBehindParamChanges("pushSettingsToParams"))
        return;
    // A queued call brings no lock along, so it takes the image's read lock itself before it reads
    // the settings.
    KsReadLocker lock(imageLock());
    settingsToParams(lock);
}

void KsRGGBConverter::paramToSettings(KsParamSpec* param, KsReadLocker& lock)
{
    bool known = false;
    {
        // The section is asked only when the field table does not know the parameter. The scope
        // ends before settingsToParams, because pushToParams locks the record's mutex itself.
        Settings* s = currentSettings();
        KsMutexLocker locker(s->mutex());
        // The chromatic-aberration section has its own parameters.
        known = s->fromParam(param).bound || m_ca->paramToSettings(param, *s);
    }
    if (known)
        settingsToParams(lock);
}

void KsRGGBConverter::settingsReset(KsReadLocker&) { m_ca->forgetLookup(); }

// m_ca is still null while the base class constructor and addDemosaicParams run, hence the test.
bool KsRGGBConverter::caAnalysed() const { return m_ca && m_ca->analysed(); }

// Answers 3 without a section, which keepsAnalysis does not take for a poor result, since it looks
// for 2.
int32_t KsRGGBConverter::smartPresetResult() const { return m_ca ? m_ca->smartPresetResult() : 3; }

// --- Raw chromatic-aberration section -----------------------------------------------------------

void KsRGGBConverter::loadUiState(int32_t instance, KsReadLocker& lock) { m_ca->beginEditing(instance, lock); }

void KsRGGBConverter::saveUiState(bool, KsReadLocker& lock) { m_ca->endEditing(lock); }

void KsRGGBConverter::measureCASamples(QList<KsLateralCAFeature>& red, QList<KsLateralCAFeature>& blue,
                                       KsStatus* status, KsReadLocker& lock)
{
    if (!m_raw)
        throw KsEx(kNoInput);
    ksMeasureLateralCA(this, red, blue, status, lock);
}

KsRaster* KsRGGBConverter::developedMosaic(KsCFAPattern& pattern) const
{
    // Without a raw raster the caller's pattern is left untouched and null is returned, so the
    // pattern may be read only after a non-null result. The returned pointer carries no reference
    // of its own; m_raw keeps the raster alive.
    if (m_raw)
        pattern = m_pattern;
    return m_raw.get();
}

void KsRGGBConverter::setSettings(const SettingsBase& source, int32_t instance, KsReadLocker& lock)
{
    // The section hears of the change before the base class puts the new record in force.
    m_ca->settingsChanged();
    KsRaster::setSettings(source, instance, lock);
}

void KsRGGBConverter::lookUpCAPreset(KsReadLocker& lock) { m_ca->lookUp(lock); }

void KsRGGBConverter::analyzeCA(KsReadLocker& lock) { m_ca->analyze(lock); }

// This handler and the ones after it hold no logic or locking of their own; the section does the
// whole work.
void KsRGGBConverter::onLensInfoChanged() { m_ca->lensInfoChanged(); }
void KsRGGBConverter::trainCAPreset() { m_ca->train(); }
void KsRGGBConverter::resetCAPreset() { m_ca->reset(); }
void KsRGGBConverter::exportCAPresets() { m_ca->exportStore(); }
void KsRGGBConverter::importCAPresets() { m_ca->importStore(); }
void KsRGGBConverter::copyFromOtherCAPreset() { m_ca->copyFromOther(); }
void KsRGGBConverter::viewCAPreset() { m_ca->view(); }

// Correction needs the aberration set to be present and enabled, which it is not after
// construction, and is left out in mode 1, where each raw cell becomes one pixel without a
// demosaic.
bool KsRGGBConverter::correctsRawPlanes() const
{
    KsParamSet* set = paramSet(1);
    return set && set->isEnabled() && m_mode != 1;
}

// The rectangle is in raw-plane cells, and the result has its size whatever part of it lies over
// the image. The planes are read over a larger area, because each output cell may take its red and
// blue from a shifted place.
KsRefPtr<KsPlanarData> KsRGGBConverter::correctedRawPlanes(const KsRect& s, KsLateralCACorrector& model,
                                                           KsCalcStatus& status, KsReadLocker& lock)
{
    // One raw-plane pixel spans two image pixels.
    KsRectContents contents;
    // Six cells of reserve lie around the area the shifts reach, and the start is then made even:
    // a left edge of 7 goes to 1 and then to 0.
    contents.rect = evenOutward(model.sourceRect(s, 2).expanded(6));
    contents.edgeMode = 1;
    // Only cells over the image or within two cells of it are corrected. The demosaic's margin may
    // reach further out, where there is no picture to shift.
    const KsRect bounds = KsRect(0, 0, m_raw->levelWidth(0), m_raw->levelHeight(0)).expanded(2);
    const KsRect inside = KsRect::intersected(s, bounds);
    // A rectangle wholly outside that area gets the plain planes. The requested rectangle has to
    // be put back first, since contents.rect already holds the enlarged one and the caller expects
    // planes of the size of s.
    if (inside.width() <= 0 || inside.height() <= 0) {
        contents.rect = s;
        return m_raw->calcRawPlanes(contents, status, lock, nullptr);
    }
    KsRefPtr<KsPlanarData> planes = m_raw->calcRawPlanes(contents, status, lock, nullptr);
    KsRefPtr<KsPlanarData> corrected = KsPlanarData::create(4, s.width(), s.height());
    // The corrected area relative to the result's corner: with s.left at -4 and the limit at -2,
    // correction starts in column 2 of the result.
    const KsRect region(inside.left - s.left, inside.top - s.top, inside.right - s.left, inside.bottom - s.top);
    model.correctRaw(planes, KsPoint(contents.rect.left, contents.rect.top), m_pattern, corrected,
                     KsPoint(s.left, s.top), region);
    return corrected;
}

void KsRGGBConverter::cameraProfileChanged(KsReadLocker& lock)
{
    {
        KsMutexLocker locker(currentSettings()->mutex());
        // Without a camera profile the engine's combined matrix (XYZ to
        // working RGB times this one) is the identity.
        m_matrix = ksWorkingToXYZMatrix();
        if (imageCore() && imageCore()->rawSensorProfile(lock))
            m_matrix = imageCore()->cameraProfile(lock).cameraToXyzMatrix();
        // Makes the next fetchClipLevels ask the image core again, as the levels may differ under
        // the new profile.
        m_clipLevelsFetched = false;
    }
    // Runs after the scope above has released the settings' mutex, and only for an active raster.
    if (isActive())
        invalidate(lock);
}

KsMatrix KsRGGBConverter::colorMatrix() const
{
    KsMutexLocker locker(currentSettings()->mutex());
    return m_matrix;
}

void KsRGGBConverter::clipLevels(float levels[4]) const
{
    // All four levels are copied under one lock, so a caller cannot get a mix of old and new
    // values.
    KsMutexLocker locker(currentSettings()->mutex());
    std::copy(m_clipLevels, m_clipLevels + 4, levels);
}

void KsRGGBConverter::fetchClipLevels(KsReadLocker&)
{
    // Fills the cached levels once and then returns early until cameraProfileChanged clears the
    // flag. Test and update share one lock, so several tiles starting together fetch them only
    // once.
    KsMutexLocker locker(currentSettings()->mutex());
    if (m_clipLevelsFetched)
        return;
    // Without an image core all levels are 256. The fourth is 256 in either case, the value
    // mosaicView writes as alpha.
    const KsPixel clip = imageCore() ? imageCore()->sensorClipLevels() : KsPixel(256.0f, 256.0f, 256.0f, 256.0f);
    m_clipLevels[0] = clip.r;
    m_clipLevels[1] = clip.g;
    m_clipLevels[2] = clip.b;
    m_clipLevels[3] = 256.0f;
    m_clipLevelsFetched = true;
}

KsRGGBConverter::~KsRGGBConverter()
{
    {
        // Cutting the source link needs the image's write lock. The scope gives it back before
        // m_raw is dropped, so if this was the last reference the raw raster is destroyed without
        // that lock held.
        KsWriteLocker lock(imageLock());
        setSource(nullptr, lock);
    }
    m_raw = KsRefPtr<KsRawRaster>();
}

// Mode 0 demosaics to full size, mode 1 gives one pixel per raw cell and mode 2 shows the bare
// mosaic; any other number counts as 0. The mode decides the image's size and the raw level behind
// each level, so it may not change once a raw raster is set.
void KsRGGBConverter::setMode(int32_t mode)
{
    if (m_raw)
        throw KsEx("KsRGGBConverter::setMode:  Need to call before setting raw raster");
    m_mode = mode >= 0 && mode <= 2 ? mode : 0;
}

void KsRGGBConverter::setPixelAspectRatio(float ratio)
{
    if (m_raw)
        throw KsEx("KsRGGBConverter::setPixelAspectRatio:  Need to call before setting raw raster");
    // NaN is caught first because it compares false with both limits and would pass through
    // std::clamp into the dimensions.
    m_pixelAspectRatio = std::isnan(ratio) ? 1.0f : std::clamp(ratio, 0.25f, 4.0f);
}

// All checks come before the first member is changed, so a call that throws leaves the converter
// as it was.
void KsRGGBConverter::setRawRaster(KsRawRaster* raw, KsReadLocker& lock)
{
    if (!raw || raw->rawInfo().type != 0)
        throw KsEx("KsRGGBConverter::setRawRaster: Incompatible raw image data");
    const KsCFAPattern pattern = raw->rawInfo();
    if (pattern.planes != 4)
        throw KsEx("KsRGGBConverter::setRawRaster: Wrong number of raw image planes");
    // Every photosite the planes and the mosaic view index must have a
    // colour; an unset one would read outside the four planes.
    for (int32_t i = 0; i < 8; ++i)
        if (pattern.cells[i] < 0 || pattern.cells[i] > 3)
            throw KsEx("KsRGGBConverter::setRawRaster: Incompatible raw image data");
    {
        KsMutexLocker locker(currentSettings()->mutex());
        m_raw = KsRefPtr<KsRawRaster>(raw);
        m_pattern = pattern;
        // The model works in photosites.
        m_ca->setImageSize(2 * raw->levelWidth(0), 2 * raw->levelHeight(0));
    }
    // Follows the update of m_raw and the pattern, so that computeDimensions finds the new raster
    // if it is called from here.
    setSource(raw, lock);
}

void KsRGGBConverter::stretchFactors(double& horizontal, double& vertical) const
{
    const double p = m_pixelAspectRatio;
    horizontal = vertical = 1.0;
    if (p < 1.0) {
        vertical = std::min(1.0 / p, 1.5);
        horizontal = vertical * p;
    } else if (p > 1.0) {
        horizontal = std::min(p, 1.5);
        vertical = horizontal / p;
    }
}

void KsRGGBConverter::computeDimensions(int32_t& width, int32_t& height, KsReadLocker&)
{
    if (!m_raw) {
        width = height = 0;
        return;
    }
    // A raw cell covers two by two photosites, so the full-size modes double the plane size.
    // Planes of 3000 x 2000 with a ratio of 0.8 become 6000 x 4000 and then 6000 x 5000; adding
    // 0.5 before the floor absorbs the small error of the float ratio.
    const int32_t factor = m_mode == 1 ? 1 : 2;
    const double w = double(m_raw->levelWidth(0)) * factor, h = double(m_raw->levelHeight(0)) * factor;
    double horizontal = 1.0, vertical = 1.0;
    stretchFactors(horizontal, vertical);
    width = int32_t(std::floor(w * horizontal + 0.5));
    height = int32_t(std::floor(h * vertical + 0.5));
}

// Outside mode 1 the raw planes are already half the image's size, so level 1 corresponds to raw
// level 0 and level 3 to raw level 2. Level 0 is held at raw level 0.
int32_t KsRGGBConverter::rawLevelOf(int32_t level) const { return m_mode == 1 ? level : std::max(0, level - 1); }

// The area of the next larger level that a rectangle is halved from, with four pixels around it
// for the filter: 10..30 becomes 20..60 and then 16..64. calcRectContentsImpl relies on this
// margin when it starts reading at (4, 4), so the two have to change together.
KsRect KsRGGBConverter::doubledWithMargin(const KsRect& rect) { return (rect * 2).expanded(4); }

void KsRGGBConverter::requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality,
                                         KsPrefetchList& list, KsReadLocker&)
{
    if (!m_raw)
        return;
    // The cases follow those of calcRectContentsImpl; if they drift apart, the tiles fetched ahead
    // are not the ones the calculation reads.
    if (level == 0) {
        // The raw cells under the rectangle: level 0 reads them directly.
        const KsRect r = unstretchedRect(0, rect);
        const KsRect cells =
            m_mode == 1 ? r : KsRect(halfDown(r.left), halfDown(r.top), halfUp(r.right), halfUp(r.bottom));
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(m_raw.get()), 0, cells});
    } else if (requiredQuality >= 3) {
        list.push_back(KsPrefetchItem{KsRefPtr<KsRaster>(this), level - 1, doubledWithMargin(rect)});
    } else {
        list.push_back(
            KsPrefetchItem{KsRefPtr<KsRaster>(m_raw.get()), rawLevelOf(level), unstretchedRect(level, rect)});
    }
}

void KsRGGBConverter::calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                           KsCalcStatus& status, KsReadLocker& lock)
{
    // Nothing to calculate is not an error here: the destination stays as it came, even if null.
    if (!m_raw || rect.width() <= 0 || rect.height() <= 0)
        return;
    // The section's due work goes first, because its outcome can change the model that demosaic
    // copies for this very tile.
    if (correctsRawPlanes())
        m_ca->runDue(status, lock);
    // The demosaic and the highlight recovery both read the cached clip levels and do not fetch
    // them, so this has to come before either.
    fetchClipLevels(lock);
    if (level == 0 || status.requiredQuality < 3) {
        if (isStretched())
            calcStretched(level, rect, destination, status, lock);
        else
            calcUnstretched(level, rect, destination, status, lock);
        // A reduced level taken directly from the raw raster's reduced level is reported as
        // quality 2 at best, so that it does not pass for one halved from finished pixels, which
        // is what a request for 3 gets.
        if (level > 0)
            status.quality = std::min(status.quality, 2);
        return;
    }
    {
        // For full quality the next larger level is requested with its margin and halved. That
        // request can lead back here with level - 1, until level 0 is calculated from the raw
        // planes.
        const KsRect source = doubledWithMargin(rect);
        KsRefPtr<KsChunkyData> buffer = KsChunkyData::create(source.width(), source.height());
        KsRectContents contents;
        contents.level = level - 1;
        contents.rect = source;
        contents.edgeMode = 1;
        calcChunkyInto(contents, buffer, status, lock);
        decimateChunkyRect(buffer, KsRect(4, 4, 4 + 2 * rect.width(), 4 + 2 * rect.height()), destination);
    }
}

// The mode matters at level 0 only. Each reduced level comes from the merged planes, so in mode 2
// a level made this way shows ordinary colour and not the mosaic.
void KsRGGBConverter::calcUnstretched(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                      KsCalcStatus& status, KsReadLocker& lock)
{
    if (level > 0)
        halfSize(level, rect, destination, status, lock);
    else if (m_mode == 1)
        halfSize(0, rect, destination, status, lock);
    else if (m_mode == 2)
        mosaicView(rect, destination, status, lock);
    else
        demosaic(rect, destination, status, lock);
}

// The pixel limits of a level before the stretch. Level 1 outside mode 1 is as large as raw level
// 0, which is half of the doubled size returned for level 0.
KsRect KsRGGBConverter::unstretchedBounds(int32_t level) const
{
    if (level == 0 && m_mode != 1)
        return KsRect(0, 0, 2 * m_raw->levelWidth(0), 2 * m_raw->levelHeight(0));
    const int32_t raw = rawLevelOf(level);
    return KsRect(0, 0, m_raw->levelWidth(raw), m_raw->levelHeight(raw));
}

KsRect KsRGGBConverter::unstretchedRect(int32_t level, const KsRect& rect) const
{
    if (!isStretched())
        return rect;
    double horizontal = 1.0, vertical = 1.0;
    stretchFactors(horizontal, vertical);
    const KsRect bounds = unstretchedBounds(level);
    // Pixel centres map to (x + 0.5) / factor - 0.5, limited to the
    // unstretched pixels; bilinear reads the one below and the one after.
    auto first = [](int32_t v, double f, int32_t last) {
        return std::clamp(int32_t(std::floor((v + 0.5) / f - 0.5)), 0, last);
    };
    // With a horizontal factor of 1.5, output columns 30 to 59 start at floor(30.5 / 1.5 - 0.5) =
    // 19, and the last one falls on column 39.
    const int32_t left = first(rect.left, horizontal, bounds.right - 1);
    const int32_t top = first(rect.top, vertical, bounds.bottom - 1);
    // The last output pixel is rect.right - 1, as the edge is exclusive. Two are added, one for
    // the neighbour that bilinear blending reads and one to make the edge exclusive again: 39
    // becomes 41. The result is then cut at the image's edge.
    const int32_t right = first(rect.right - 1, horizontal, bounds.right - 1) + 2;
    const int32_t bottom = first(rect.bottom - 1, vertical, bounds.bottom - 1) + 2;
    return KsRect(left, top, std::min(right, bounds.right), std::min(bottom, bounds.bottom));
}

void KsRGGBConverter::calcStretched(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                                    KsCalcStatus& status, KsReadLocker& lock)
{
    double horizontal = 1.0, vertical = 1.0;
    stretchFactors(horizontal, vertical);
    const KsRect bounds = unstretchedBounds(level);
    // The same function that names the tiles to prefetch decides what is read here, so both agree
    // on the area. The rectangle is first made unstretched and then resampled.
    const KsRect source = unstretchedRect(level, rect);
    KsRefPtr<KsChunkyData> unstretched = KsChunkyData::create(source.width(), source.height());
    calcUnstretched(level, source, unstretched, status, lock);
    if (!destination)
        destination = KsChunkyData::create(rect.width(), rect.height());
    // In the mosaic view neighbouring photosites hold different colours, and blending them would
    // hide the pattern, so the nearest one is taken whole.
    const bool nearest = level == 0 && m_mode == 2;
    // Per output column: the left source column and its weight.
    std::vector<int32_t> columns(size_t(rect.width()));
    std::vector<float> weights(size_t(rect.width()));
    auto place = [&](int32_t v, double f, int32_t last, int32_t origin, int32_t& index, float& weight) {
        // The output pixel's centre in unstretched pixels: with a factor of 1.5, output column 30
        // gives 30.5 / 1.5 - 0.5 = 19.83, which blends column 19 by 0.17 with column 20 by 0.83.
        double u = std::clamp((v + 0.5) / f - 0.5, 0.0, double(last));
        if (nearest)
            u = std::floor(u + 0.5);
        const int32_t i = std::min(int32_t(std::floor(u)), std::max(0, last - 1));
        index = i - origin;
        weight = float(u - i);
    };
    // Columns and their weights are the same in every row, so they are worked out once for the
    // tile.
    for (int32_t x = 0; x < rect.width(); ++x)
        place(rect.left + x, horizontal, bounds.right - 1, source.left, columns[size_t(x)], weights[size_t(x)]);
    const int32_t lastColumn = source.width() - 1, lastRow = source.height() - 1;
    for (int32_t y = 0; y < rect.height(); ++y) {
        int32_t row = 0;
        float wy = 0.0f;
        place(rect.top + y, vertical, bounds.bottom - 1, source.top, row, wy);
        const KsPixel* upper = unstretched->pixelAt(row, 0);
        const KsPixel* lower = unstretched->pixelAt(std::min(row + 1, lastRow), 0);
        KsPixel* out = destination->pixelAt(y, 0);
        for (int32_t x = 0; x < rect.width(); ++x) {
            const int32_t c = columns[size_t(x)], d = std::min(c + 1, lastColumn);
            const float wx = weights[size_t(x)];
            // The four weights add up to 1, so an even area keeps its value, alpha included.
            const float w00 = (1.0f - wx) * (1.0f - wy), w01 = wx * (1.0f - wy);
            const float w10 = (1.0f - wx) * wy, w11 = wx * wy;
            const KsPixel &p = upper[c], &q = upper[d], &r = lower[c], &s = lower[d];
            out[x] = KsPixel(w00 * p.r + w01 * q.r + w10 * r.r + w11 * s.r, w00 * p.g + w01 * q.g + w10 * r.g + w11 * s.g,
                             w00 * p.b + w01 * q.b + w10 * r.b + w11 * s.b, w00 * p.a + w01 * q.a + w10 * r.a + w11 * s.a);
        }
    }
}

// Takes off the stretch alone. The result is in unstretched image pixels, not in raw cells, so no
// factor of two appears; mapPointFromSource is its exact counterpart.
KsPointF KsRGGBConverter::mapPointToSource(const KsPointF& point, KsReadLocker&)
{
    double horizontal = 1.0, vertical = 1.0;
    stretchFactors(horizontal, vertical);
    return KsPointF(float(point.x / horizontal), float(point.y / vertical));
}

KsPointF KsRGGBConverter::mapPointFromSource(const KsPointF& point, KsReadLocker&)
{
    double horizontal = 1.0, vertical = 1.0;
    stretchFactors(horizontal, vertical);
    return KsPointF(float(point.x * horizontal), float(point.y * vertical));
}

void KsRGGBConverter::halfSize(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                               KsCalcStatus& status, KsReadLocker& lock)
{
    if (!m_raw)
        throw KsEx(kNoInput);
    KsRectContents contents;
    // The raw raster is asked for its own level number, while recoverHighlights below gets this
    // raster's level, by which the image core picks the mask rows and scale.
    contents.level = rawLevelOf(level);
    contents.rect = rect;
    contents.edgeMode = 1;
    const KsRefPtr<KsPlanarData> planes = m_raw->calcRawPlanes(contents, status, lock, nullptr);
    if (!destination)
        destination = KsChunkyData::create(rect.width(), rect.height());
    ksRawPlanesToChunky(planes, destination);
    recoverHighlights(destination, level, KsPoint(rect.left, rect.top), lock);
}

void KsRGGBConverter::mosaicView(const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                                 KsReadLocker& lock)
{
    if (!m_raw)
        throw KsEx(kNoInput);
    KsRectContents contents;
    // The rectangle is in photosites and the planes are in cells, so the edges round outward to
    // include half-covered cells.
    contents.rect = KsRect(halfDown(rect.left), halfDown(rect.top), halfUp(rect.right), halfUp(rect.bottom));
    contents.edgeMode = 1;
    const KsRefPtr<KsPlanarData> planes = m_raw->calcRawPlanes(contents, status, lock, nullptr);
    if (!destination)
        destination = KsChunkyData::create(rect.width(), rect.height());
    // Planes 1 and 2 both hold green. The table has an entry for each plane 0 to 3, which
    // setRawRaster has checked for every cell of the pattern.
    const int32_t channelOf[4] = {0, 1, 1, 2};
    for (int32_t y = 0; y < rect.height(); ++y) {
        const int32_t row = rect.top + y;
        KsPixel* out = destination->pixelAt(y, 0);
        for (int32_t x = 0; x < rect.width(); ++x) {
            const int32_t column = rect.left + x;
            const int32_t c = m_pattern.planeAt(row, column);
            float rgb[3] = {0.0f, 0.0f, 0.0f};
            // Each pixel keeps just its own photosite's colour and the other two stay zero. For a
            // rectangle starting at column 3 the planes start at cell 1, so column 3 reads index 0
            // and column 4 index 1.
            rgb[channelOf[c]] = planes->row(c, halfDown(row) - contents.rect.top)[halfDown(column) - contents.rect.left];
            out[x] = KsPixel(rgb[0], rgb[1], rgb[2], 256.0f);
        }
    }
}

void KsRGGBConverter::demosaic(const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                               KsReadLocker& lock)
{
    if (!m_raw)
        throw KsEx(kNoInput);
    KsRGGBEngine2 engine;
    KsLateralCACorrector model;
    bool identity = true;
    {
        // Everything that another thread may change is copied inside this scope, and the engine
        // then runs on the copies, so a long demosaic does not block the settings.
        Settings* s = currentSettings();
        KsMutexLocker locker(s->mutex());
        engine.init(m_pattern);
        engine.setMatrix(m_matrix);
        // While the aberration is judged, the quick demosaic.
        engine.setMode(m_ca->isEditingSection() ? 1 : s->quality);
        engine.setClipLevels(m_clipLevels[0], m_clipLevels[1], m_clipLevels[2]);
        model = m_ca->model();
        identity = m_ca->modelIsIdentity();
    }
    // The planes under the rectangle with the engine's margin; its result
    // starts at the source rectangle's corner doubled. Without any shift
    // the correction is the identity and is left out.
    // The highlight recovery after the engine reads the clip masks: their
    // build starts now, beside this and the other tiles' engines.
    if (KsImageCore* image = imageCore())
        image->startClipMasks(lock);
    KsRectContents contents;
    // The engine says which raw cells it needs around the rectangle; the planes, the origin and
    // the copy at the end all follow from this one rectangle.
    contents.rect = engine.sourceRect(rect, nullptr);
    contents.edgeMode = 1;
    const KsRefPtr<KsPlanarData> planes = correctsRawPlanes() && !identity
                                              ? correctedRawPlanes(contents.rect, model, status, lock)
                                              : m_raw->calcRawPlanes(contents, status, lock, nullptr);
    // Start values for the engine's colour estimate, kept when there is no image core; the fourth
    // is not passed on.
    float gains[4] = {2.0f, 1.0f, 1.4f, 1.0f};
    if (imageCore())
        imageCore()->asShotColorEstimate(lock, gains);
    engine.setColourEstimate(gains[0], gains[1], gains[2]);
    const KsRefPtr<KsPlanarData> rgb = engine.demosaic(planes);
    // The image position of the engine's first pixel: planes starting at cell 10 begin at column
    // 20, so a tile that starts at column 27 lies 7 columns into the result.
    const KsPoint origin(2 * contents.rect.left, 2 * contents.rect.top);
    if (!destination)
        destination = KsChunkyData::create(rect.width(), rect.height());
    // The rectangle's place in the result follows from the origin, for
    // odd and even edges alike.
    const KsRect inside(rect.left - origin.x, rect.top - origin.y, rect.right - origin.x, rect.bottom - origin.y);
    // A tile the recovery leaves as it is goes straight into the result,
    // without the margin's pixels.
    if (!mayRecoverHighlights(*rgb)) {
        putPlanarResult(rgb, inside, destination);
        return;
    }
    // The recovery works on the whole engine result, margin included, and at the engine's origin;
    // only afterwards is the tile's part cut out.
    KsRefPtr<KsChunkyData> chunky = KsChunkyData::create(rgb->width, rgb->height);
    ksPlanarToChunky(rgb, chunky);
    recoverHighlights(chunky, 0, origin, lock);
    ksCopyChunkyRect(chunky, inside, destination, KsPoint(0, 0));
}

bool KsRGGBConverter::mayRecoverHighlights(const KsPlanarData& rgb) const
{
    // Without an image core recoverHighlights would do nothing, so the short way is right. The
    // test sees the margin's pixels too, so a bright one there can send a tile the long way; that
    // costs time but does not change the result.
    if (!imageCore())
        return false;
    KsHighlightRecovery recovery;
    setRecoveryLevels(recovery);
    return recovery.anyAboveGainedClip(rgb);
}

// The clip levels of the raster's channels, with no gains: the demosaic's
// output is already balanced.
void KsRGGBConverter::setRecoveryLevels(KsHighlightRecovery& recovery) const
{
    // Both the test and the recovery itself set their levels here, so they judge clipping by the
    // same numbers.
    float clip[4];
    clipLevels(clip);
    recovery.setWhiteLevels(clip[0], clip[1], clip[2]);
    recovery.setGains(KsPixel(1.0f, 1.0f, 1.0f, 256.0f));
}

void KsRGGBConverter::recoverHighlights(KsRefPtr<KsChunkyData>& tile, int32_t level, const KsPoint& origin,
                                        KsReadLocker& lock)
{
    KsImageCore* image = imageCore();
    if (!image)
        return;
    // Receives the first and last mask row that the image core holds for this tile; a first row
    // beyond the last means that nothing is held.
    KsPoint held;
    const KsRefPtr<KsChunkyData> mask = image->holdClipMaskRows(level, origin.y, tile ? tile->height : 0, held, lock);
    // The rows go back once the tile has read them, also when it throws.
    struct Release
    {
        KsImageCore* image;
        KsPoint rows;
        ~Release()
        {
            if (rows.x <= rows.y)
                image->releaseClipMaskRows(rows.x, rows.y);
        }
    } release{image, held};
    // Tested after the release object exists, so rows that were held go back on this path as well.
    // The tile stays as it was.
    if (!mask)
        return;
    KsHighlightRecovery recovery;
    setRecoveryLevels(recovery);
    // An enabled camera profile is the one whose sensor profile the image
    // linearises with.
    if (image->rawSensorProfile(lock)) {
        const KsIllumProfile& illum = image->cameraProfile(lock).illumProfile();
        recovery.setMatrices(illum.matrixTransform(), illum.inverseMatrixTransform());
    }
    recovery.setReference(mask, image->clipMaskScale(level, lock));
    // The tile's place in its level, without which the mask would be sampled at the wrong pixels.
    // Source and destination are the same tile, so the recovery works in place.
    const int at[2] = {origin.x, origin.y};
    recovery.recoverTile(tile, level, at, false, tile);
}

KsPoint KsRGGBConverter::plannedMaskRows(int32_t row, int32_t column) const
{
    // The demosaic reads a few rows around the tile; the mask is sampled
    // one row further.
    constexpr int32_t kSpareRows = 16;
    // Mask rows follow the raw cells, two image rows each outside mode 1. An unstretched tile over
    // rows 256 to 512 gives 128 to 256 and, with the spare rows, the pair (112, 272). tilesPlanned
    // and plannedTileDone both use this function, so what is planned is also what is taken back.
    const KsRect r = unstretchedRect(0, tileRect(row, column));
    const int32_t top = m_mode == 1 ? r.top : r.top / 2;
    const int32_t bottom = m_mode == 1 ? r.bottom : (r.bottom + 1) / 2;
    return KsPoint(std::max(0, top - kSpareRows), bottom + kSpareRows);
}

void KsRGGBConverter::tilesPlanned(int32_t level, const std::vector<KsPoint>& tiles, KsReadLocker& lock)
{
    KsImageCore* image = imageCore();
    // Only full-size tiles are counted; for reduced levels, or without an image core, there is no
    // plan.
    if (level != 0 || !image)
        return;
    std::vector<KsPoint> rows;
    std::vector<KsPoint> planned;
    {
        std::lock_guard<std::mutex> guard(m_plannedMutex);
        const size_t across = size_t(std::max(0, tilesAcross(0)));
        const size_t count = across * size_t(std::max(0, tilesDown(0)));
        // A changed number of tiles drops all earlier marks, since their indices would point at
        // other tiles.
        if (m_plannedTiles.size() != count)
            m_plannedTiles.assign(count, 0);
        for (const KsPoint& tile : tiles) {
            const size_t i = size_t(tile.y) * across + size_t(tile.x);
            // A tile that is already planned is skipped, so it is counted once however often it is
            // announced. The range tests come before the lookup in the same condition, which keeps
            // a bad index from being read.
            if (tile.x < 0 || tile.y < 0 || i >= count || m_plannedTiles[i])
                continue;
            m_plannedTiles[i] = 1;
            rows.push_back(plannedMaskRows(tile.y, tile.x));
            planned.push_back(tile);
        }
        // Called inside the scope because planRawReads changes shared counts without locking for
        // itself.
        planRawReads(planned, lock);
    }
    // The image core is called after the mutex has been released, so its own locking cannot get
    // entangled with the plan's.
    for (const KsPoint& r : rows)
        image->planClipMaskRows(r.x, r.y);
}

KsRect KsRGGBConverter::plannedRawTiles(int32_t row, int32_t column, KsReadLocker& lock) const
{
    // Beyond the demosaic's own margin, room for the aberration
    // correction's shift.
    constexpr int32_t kSpareCells = 16;
    const KsRect r = unstretchedRect(0, tileRect(row, column));
    const KsRect cells =
        m_mode == 1 ? r : KsRect(halfDown(r.left), halfDown(r.top), halfUp(r.right), halfUp(r.bottom));
    // The result is a range of raw tiles that may reach past the grid: image columns 0 to 256 are
    // cells 0 to 128 and, with the spare ones, -16 to 144. Both callers cut it with rawTileGrid.
    return m_raw->tileRange(0, cells.expanded(kSpareCells), lock);
}

KsRect KsRGGBConverter::rawTileGrid() const
{
    return KsRect(0, 0, std::max(0, m_raw->tilesAcross(0)), std::max(0, m_raw->tilesDown(0)));
}

// Counts, under the planned-tiles mutex, the planned tiles' reads of the
// raw raster's full-size tiles, the decoder's output: once the last of
// them is done, the tile goes to the scratch file, from where any later
// reader gets it back.
void KsRGGBConverter::planRawReads(const std::vector<KsPoint>& tiles, KsReadLocker& lock)
{
    if (!m_raw)
        return;
    const size_t across = size_t(std::max(0, m_raw->tilesAcross(0)));
    const size_t count = across * size_t(std::max(0, m_raw->tilesDown(0)));
    if (m_rawReads.size() != count)
        m_rawReads.assign(count, 0);
    // A new plan starts the halfway measure of rawReadsDone again, so the reduced levels can be
    // spilled once more for it.
    m_rawSpent = 0;
    m_reducedSpilled = false;
    for (const KsPoint& tile : tiles) {
        const KsRect range = KsRect::intersected(plannedRawTiles(tile.y, tile.x, lock), rawTileGrid());
        // Neighbouring tiles share raw tiles through their margins, so one raw tile may be counted
        // several times and is spent only when each of those reads is done.
        for (int32_t r = range.top; r < range.bottom; ++r)
            for (int32_t c = range.left; c < range.right; ++c)
                ++m_rawReads[size_t(r) * across + size_t(c)];
    }
}

void KsRGGBConverter::rawReadsDone(int32_t row, int32_t column, KsReadLocker& lock)
{
    if (!m_raw)
        return;
    // Spent tiles are gathered under the mutex and spilled after it is released, so other threads
    // do not wait for the scratch file.
    std::vector<KsPoint> spent;
    bool reduced = false;
    {
        std::lock_guard<std::mutex> guard(m_plannedMutex);
        const size_t across = size_t(std::max(0, m_raw->tilesAcross(0)));
        const KsRect range = KsRect::intersected(plannedRawTiles(row, column, lock), rawTileGrid());
        for (int32_t r = range.top; r < range.bottom; ++r) {
            for (int32_t c = range.left; c < range.right; ++c) {
                const size_t i = size_t(r) * across + size_t(c);
                // The test for more than zero keeps a count that is already used up from going
                // negative, and a tile is listed just once, on the step from 1 to 0.
                if (i < m_rawReads.size() && m_rawReads[i] > 0 && --m_rawReads[i] == 0)
                    spent.push_back(KsPoint(c, r));
            }
        }
        m_rawSpent += spent.size();
        // True once per plan, when half of all raw tiles are spent: with 10 tiles, on the fifth,
        // as 2 * 5 >= 10. Setting the flag under the mutex keeps two threads from both starting
        // the spill.
        reduced = !m_reducedSpilled && 2 * m_rawSpent >= m_rawReads.size();
        m_reducedSpilled = m_reducedSpilled || reduced;
    }
    for (const KsPoint& tile : spent)
        m_raw->spillTile(0, tile.y, tile.x, lock);
    if (reduced)
        spillReducedLevels(lock);
}

// The reduced levels serve the analyses at the start of a render, which
// are over once the render's own tiles have used up half the raw tiles;
// they go to the scratch file too, from where a later reader gets them
// back.
void KsRGGBConverter::spillReducedLevels(KsReadLocker& lock)
{
    // Covers both the raw raster and this one, from level 1 up. Level 0 is left out, as the raw
    // raster's full-size tiles go one by one when their counts run out.
    for (KsRaster* raster : {static_cast<KsRaster*>(m_raw.get()), static_cast<KsRaster*>(this)})
        for (int32_t level = 1; level < raster->levelCount(); ++level)
            for (int32_t row = 0; row < raster->tilesDown(level); ++row)
                for (int32_t column = 0; column < raster->tilesAcross(level); ++column)
                    raster->spillTile(level, row, column, lock);
}

void KsRGGBConverter::plannedTileDone(int32_t level, int32_t row, int32_t column, KsReadLocker& lock)
{
    KsImageCore* image = imageCore();
    if (level != 0 || !image)
        return;
    {
        std::lock_guard<std::mutex> guard(m_plannedMutex);
        const size_t across = size_t(std::max(0, tilesAcross(0)));
        const size_t i = size_t(row) * across + size_t(column);
        // Tiles that were not planned, or are reported a second time, end here, so the counts
        // below go down exactly once for each planned tile.
        if (row < 0 || column < 0 || i >= m_plannedTiles.size() || !m_plannedTiles[i])
            return;
        m_plannedTiles[i] = 0;
    }
    const KsPoint r = plannedMaskRows(row, column);
    image->plannedClipMaskRowsRead(r.x, r.y);
    // Has to stay outside the scope above: rawReadsDone locks the same std::mutex, which a thread
    // may not lock twice.
    rawReadsDone(row, column, lock);
}

// The size in raw cells, half the photosites each way. Without a raw raster the size is 0, whereas
// calcRawPlanes throws.
int32_t KsRGGBConverter::rawPlaneWidth(KsReadLocker&) { return m_raw ? m_raw->levelWidth(0) : 0; }

int32_t KsRGGBConverter::rawPlaneHeight(KsReadLocker&) { return m_raw ? m_raw->levelHeight(0) : 0; }

KsRefPtr<KsPlanarData> KsRGGBConverter::calcRawPlanes(const KsRect& rect, const KsSensorProfile* profile,
                                                      KsReadLocker& lock)
{
    if (!m_raw)
        throw KsEx(kNoInput);
    // Reads the raw raster directly, so these planes come without the shifts that
    // correctedRawPlanes applies.
    return m_raw->calcRawPlanes(rect, profile, lock);
}
