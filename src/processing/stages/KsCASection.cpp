/*
 * Finds and applies the per-zone red and blue shifts that correct lateral chromatic aberration for
 * one raster. The shifts come from trained records, from measuring the image or from the user's
 * sliders, as the mode in the raster's settings says. Tiles enter through runDue, which looks up
 * or analyses when due and stores the result under the settings mutex; configureModel then turns
 * the shifts in force into the correction model. Slider edits come back through paramToSettings
 * and can switch the mode to manual. While the section is edited, the noise stage is parked and
 * zone guides are drawn, and endEditing undoes both.
 */
#include "processing/stages/KsCASection.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsMutex.h"
#include "core/KsMutexLocker.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "numerics/KsVector.h"
#include "params/KsBoolParam.h"
#include "params/KsCAPresetMgr.h"
#include "params/KsFloatParam.h"
#include "params/KsModeParam.h"
#include "params/KsParamGroup.h"
#include "params/KsParamSet.h"
#include "processing/raw/KsLateralCACorrection.h"
#include "processing/raw/KsLateralCAEstimation.h"
#include "processing/stages/KsNoiseRaster.h"
#include "processing/stages/KsSmartPresetInfo.h"
#include "raster/KsCalcStatusLink.h"
#include "raster/KsEllipseOverlayItem.h"
#include "raster/KsImageCore.h"
#include "raster/KsLayer.h"
#include "raster/KsOverlayClipRect.h"
#include "raster/KsRaster.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>

namespace
{
const KsPixel kFillLevels{64.0f, 64.0f, 64.0f, 256.0f};

// The class of the noise stage, which is parked while a section is edited.
QString noiseClass() { return QLatin1String(KsNoiseRaster::staticMetaObject.className()); }

// Runs fn with a write hold on the image's lock: the caller's own when it
// is one, else the caller's read hold is given up for a write hold and
// taken back afterwards (a read hold cannot be raised to a write hold).
template <class Fn>
void withWriteHold(KsReadLocker& lock, KsReadWriteLock* imageLock, Fn fn)
{
    // A caller that already has the write hold keeps it throughout; asking for a second one here
    // could block on itself.
    if (auto* write = dynamic_cast<KsWriteLocker*>(&lock)) {
        fn(*write);
        return;
    }
    // Declared before the write locker, so it is destroyed after it: the write hold is gone before
    // the read hold is taken back. Being a destructor, it also runs when fn throws, so the caller
    // gets its locker back as it was.
    struct Retake
    {
        KsReadLocker& lock;
        bool held;
        ~Retake()
        {
            if (held)
                lock.relock();
        }
    } retake{lock, lock.isLocked()};
    // A locker that came in unlocked is left unlocked at the end too, because held was recorded
    // before this release.
    if (retake.held)
        lock.unlock();
    KsWriteLocker write(imageLock);
    fn(write);
}

// A raster without levels gives 0 by 0 instead of being asked for a level it does not have.
void level0Size(const KsRaster* raster, int32_t& width, int32_t& height)
{
    width = raster->levelCount() > 0 ? raster->levelWidth(0) : 0;
    height = raster->levelCount() > 0 ? raster->levelHeight(0) : 0;
}

// Exactly 5 or -5 still passes. The limit equals the range given to the shift sliders in
// addParams.
bool anyBeyondFive(const float v[3])
{
    return std::fabs(v[0]) > 5.0f || std::fabs(v[1]) > 5.0f || std::fabs(v[2]) > 5.0f;
}
} // namespace

// The raster is the QObject parent, so it deletes the section together with itself.
KsCASection::KsCASection(KsRaster* raster, const char* context, KsMutex& lookupMutex, KsMutex& analysisMutex)
    : QObject(raster), m_context(context), m_raster(raster), m_lookupMutex(lookupMutex), m_analysisMutex(analysisMutex)
{
    m_model.setFillPixel(kFillLevels);
}

KsCASection::~KsCASection() = default;

// A reference into the live record, not a copy: hold mutex() while using it. The raster's settings
// class must derive from KsCASettings, since the result of the cast is dereferenced at once.
KsCASettings& KsCASection::fields() const { return *dynamic_cast<KsCASettings*>(m_raster->settings()); }

// Besides the record this mutex guards the learnt and analysed shift arrays, which are plain
// floats, so a reader could otherwise meet a half-written set.
KsMutex& KsCASection::mutex() const { return m_raster->settings()->mutex(); }

// Colour 0 is red and any other value is blue. Index 0 is the zone at 1/3 radius, 1 the one at 2/3
// and 2 the corners; an index outside 0 to 2 gives null.
KsFloatParam* KsCASection::shiftParam(int colour, int index) const
{
    if (index < 0 || index > 2)
        return nullptr;
    return colour == 0 ? m_red[index] : m_blue[index];
}

// --- Parameters ------------------------------------------------------------------------------

void KsCASection::addParams(KsParamSet* set)
{
    auto tr = [this](const char* text) { return QCoreApplication::translate(m_context, text); };
    m_mode = new KsModeParam;
    m_mode->setName(QStringLiteral("CAMode"));
    m_mode->setLabel(tr("Mode"));
    // The order fixes the mode numbers used everywhere below: 0 takes learnt shifts, 1 analysed
    // ones and 2 the user's own. Inserting a mode here would shift their meaning.
    m_mode->addMode(tr("Smart preset"));
    m_mode->addMode(tr("Analyze image"));
    m_mode->addMode(tr("Manual"));
    m_showGuides = new KsBoolParam;
    m_showGuides->setName(QStringLiteral("ShowCAGuides"));
    m_showGuides->setLabel(QStringLiteral("Show zone guides"));
    const char* const labels[3] = {"Shift at 1/3 radius", "Shift at 2/3 radius", "Shift at corners"};
    for (int i = 0; i < 3; ++i) {
        for (int colour = 0; colour < 2; ++colour) {
            auto* p = new KsFloatParam;
            p->setName((colour == 0 ? QStringLiteral("CARed%1") : QStringLiteral("CABlue%1")).arg(i));
            p->setLabel(tr(labels[i]));
            p->setRange(-5.0f, 5.0f, 0.05f);
            p->setFormat(QStringLiteral("%1.2f"));
            (colour == 0 ? m_red : m_blue)[i] = p;
        }
    }
    // The flag is a reference to the member pointer, so the call also fills m_redMultizoned or
    // m_blueMultizoned. The shift parameters must exist by then, hence the loop above comes first.
    auto group = [&](const char* name, const char* label, const char* flagName, KsBoolParam*& flag,
                     KsFloatParam* const shifts[3]) {
        flag = new KsBoolParam;
        flag->setName(QLatin1String(flagName));
        flag->setLabel(tr("Multizone correction"));
        flag->setToolTip(tr("Enable correction of complex aberrations"));
        auto* g = new KsParamGroup(QLatin1String(name), tr(label));
        g->addParam(flag);
        // Counts down so that the corner slider comes first; it is the one that stays usable
        // without multizone correction.
        for (int i = 2; i >= 0; --i)
            g->addParam(shifts[i]);
        return g;
    };
    set->addParam(m_mode);
    set->addParam(m_showGuides);
    set->addParam(group("CARedGroup", "Red-cyan correction", "CANonlinearRed", m_redMultizoned, m_red));
    set->addParam(group("CABlueGroup", "Blue-yellow correction", "CANonlinearBlue", m_blueMultizoned, m_blue));
    // The string form looks the slots up on the raster's actual class at run time. A slot that is
    // renamed there still compiles here, and the connection fails with a mere warning.
    connect(m_mode, SIGNAL(requestTrain()), m_raster, SLOT(trainCAPreset()));
    connect(m_mode, SIGNAL(requestReset()), m_raster, SLOT(resetCAPreset()));
    connect(m_mode, SIGNAL(requestExport()), m_raster, SLOT(exportCAPresets()));
    connect(m_mode, SIGNAL(requestImport()), m_raster, SLOT(importCAPresets()));
    connect(m_mode, SIGNAL(requestCopyFromOther()), m_raster, SLOT(copyFromOtherCAPreset()));
    connect(m_mode, SIGNAL(requestViewRecords()), m_raster, SLOT(viewCAPreset()));
}

// --- Settings, parameters and the model ---------------------------------------------------------

void KsCASection::shiftsInForce(const KsCASettings& s, float red[3], float blue[3]) const
{
    // Modes 0 and 1 read arrays guarded by mutex(). In mode 2 the source is the record itself, so
    // the record's own arrays must not be passed as the destination then: std::copy does not allow
    // a destination that starts inside its source.
    const float* r = s.caMode == 0 ? m_smartRed : s.caMode == 1 ? m_analysedRed : s.redShift;
    const float* b = s.caMode == 0 ? m_smartBlue : s.caMode == 1 ? m_analysedBlue : s.blueShift;
    std::copy(r, r + 3, red);
    std::copy(b, b + 3, blue);
}

// The learnt and analysed results lie in 0 to 2; 3 is the value for manual mode and also for a
// lookup that was forgotten and not yet repeated.
int32_t KsCASection::statusOf(const KsCASettings& s) const
{
    if (s.caMode == 0)
        return m_smartResult.load();
    if (s.caMode == 1)
        return m_analysisStatus.load();
    return 3;
}

void KsCASection::configureModel(const KsCASettings& s)
{
    float red[3], blue[3];
    shiftsInForce(s, red, blue);
    // Stays true only when all six shifts are exactly zero; a single nonzero one, such as a red
    // corner shift of 0.5, clears it.
    m_modelIdentity = true;
    for (int i = 0; i < 3; ++i) {
        if (red[i] != 0.0f || blue[i] != 0.0f)
            m_modelIdentity = false;
        // The model receives the opposite of the shift shown to the user: 0.5 on the slider goes
        // in as -0.5.
        red[i] = -red[i];
        blue[i] = -blue[i];
    }
    m_model.setShifts(red, blue);
    // Analysed and learnt shifts are always used in all three zones.
    m_model.setMultizoned(s.caMode != 2 || s.redMultizoned ? 1 : 0, s.caMode != 2 || s.blueMultizoned ? 1 : 0);
    m_model.setFillPixel(kFillLevels);
    // Comes after all the setters, so that one update covers every change made above.
    if (m_model.isStale())
        m_model.update();
}

void KsCASection::setImageSize(int32_t width, int32_t height)
{
    // A new source: a failed analysis may succeed on it.
    m_analysisFailed.store(false);
    m_model.setSize(float(width), float(height));
    if (m_model.isStale())
        m_model.update();
}

// Returns true when the parameter belongs to this section, even if, as with the guides, nothing in
// the record changes.
bool KsCASection::paramToSettings(KsParamSpec* param, KsCASettings& s)
{
    const bool ours = param == m_mode || param == m_showGuides || param == m_redMultizoned ||
                      param == m_blueMultizoned || std::find(m_red, m_red + 3, param) != m_red + 3 ||
                      std::find(m_blue, m_blue + 3, param) != m_blue + 3;
    // Any edit in the section, not just one of the mode, gives a failed analysis another chance.
    if (ours)
        settingsChanged();
    for (int i = 0; i < 3; ++i) {
        if (param != m_red[i] && param != m_blue[i])
            continue;
        // Moving a slider in an automatic mode turns that mode into manual. All six shifts in
        // force are copied first, so the five sliders not touched keep the values they were
        // showing.
        if (s.caMode == 0 || s.caMode == 1) {
            shiftsInForce(s, s.redShift, s.blueShift);
            s.caMode = 2;
        }
        s.redShift[i] = m_red[i]->value();
        s.blueShift[i] = m_blue[i]->value();
        // Applies to an edit of the corner slider: a corner shift of 3 gives 0.99999 at 1/3 radius
        // and 2.00001 at 2/3. Red and blue are decided separately, each by its own flag.
        if (i == 2 && s.caMode == 2) {
            // Without multizone the inner shifts follow the corner one.
            if (!s.redMultizoned) {
                s.redShift[0] = s.redShift[2] * 0.33333f;
                s.redShift[1] = s.redShift[2] * 0.66667f;
            }
            if (!s.blueMultizoned) {
                s.blueShift[0] = s.blueShift[2] * 0.33333f;
                s.blueShift[1] = s.blueShift[2] * 0.66667f;
            }
        }
        return true;
    }
    if (param == m_mode) {
        s.caMode = KsCASettings::boundedMode(m_mode->mode());
        return true;
    }
    if (param == m_showGuides) {
        const bool visible = m_showGuides->value();
        // Frame and circles are null while no guides are built, so the switch can be changed at
        // any time; buildGuides reads its value later.
        if (m_frame)
            m_frame->setVisible(visible);
        for (KsEllipseOverlayItem* circle : m_circles)
            if (circle)
                circle->setVisible(visible);
        return true;
    }
    if (param == m_redMultizoned || param == m_blueMultizoned) {
        // Turning multizone off leaves the inner shifts as they are until the corner slider is
        // next moved.
        s.redMultizoned = m_redMultizoned->value();
        s.blueMultizoned = m_blueMultizoned->value();
        return true;
    }
    return false;
}

void KsCASection::showDefaults(const KsCASettings& record, KsParamTarget target)
{
    // The multizone flags have a default but get no alternative default here; any other target
    // leaves the parameters alone.
    if (target == KsParamTarget::Default) {
        m_redMultizoned->setDefault(record.redMultizoned);
        m_blueMultizoned->setDefault(record.blueMultizoned);
    }
    for (int i = 0; i < 3; ++i) {
        if (target == KsParamTarget::Default) {
            shiftParam(0, i)->setDefault(record.redShift[i]);
            shiftParam(1, i)->setDefault(record.blueShift[i]);
        } else if (target == KsParamTarget::AltDefault) {
            shiftParam(0, i)->setAltDefault(record.redShift[i]);
            shiftParam(1, i)->setAltDefault(record.blueShift[i]);
        }
    }
}

// The shifts are passed apart from the record because in modes 0 and 1 those in force are not the
// ones the record holds.
void KsCASection::showSettings(const KsCASettings& shown, const float red[3], const float blue[3], int32_t status)
{
    void* caller = m_raster;
    m_mode->setMode(shown.caMode, caller);
    for (int i = 0; i < 3; ++i) {
        m_red[i]->setValue(red[i], caller);
        m_blue[i]->setValue(blue[i], caller);
    }
    m_mode->setStatus(status, caller);
    m_redMultizoned->setValue(shown.redMultizoned, caller);
    m_blueMultizoned->setValue(shown.blueMultizoned, caller);
    // Only the two inner zones depend on the flag; the corner slider is usable either way.
    m_red[0]->setEnabled(shown.redMultizoned, caller);
    m_red[1]->setEnabled(shown.redMultizoned, caller);
    m_blue[0]->setEnabled(shown.blueMultizoned, caller);
    m_blue[1]->setEnabled(shown.blueMultizoned, caller);
}

// Copied under the mutex, so that red and blue come from the same analysis.
void KsCASection::analysedShifts(float red[3], float blue[3]) const
{
    KsMutexLocker locker(mutex());
    std::copy(m_analysedRed, m_analysedRed + 3, red);
    std::copy(m_analysedBlue, m_analysedBlue + 3, blue);
}

void KsCASection::smartShifts(float red[3], float blue[3]) const
{
    KsMutexLocker locker(mutex());
    std::copy(m_smartRed, m_smartRed + 3, red);
    std::copy(m_smartBlue, m_smartBlue + 3, blue);
}

// --- Lookup and analysis ---------------------------------------------------------------------

void KsCASection::runDue(const KsCalcStatus& calc, KsReadLocker& lock)
{
    // Both answers are taken under the settings mutex, which is released before the work starts:
    // lookUp and analyze lock it themselves to store their results.
    bool lookup = false, analysis = false;
    {
        KsMutexLocker locker(mutex());
        lookup = lookupDue(fields());
        analysis = analysisDue(fields());
    }
    // A tile that is given up stops the measurement it is making.
    KsCalcStatusLink status(calc);
    if (lookup)
        lookUp(lock, &status);
    if (analysis)
        analyze(lock, &status);
}

// A finished analysis is not discarded by new settings; m_analysed stays set.
void KsCASection::settingsChanged() { m_analysisFailed.store(false); }

void KsCASection::lookUp(KsReadLocker& lock, KsStatus* status)
{
    // Tested without the mutex for the common case, then again once the mutex is held, as another
    // tile may have finished the lookup while this one waited.
    if (m_lookedUp.load())
        return;
    // Held to the end of the method, also across analyze. The order is therefore lookup mutex,
    // analysis mutex, settings mutex; analyze must not come back to lookUp.
    KsMutexLocker guard(m_lookupMutex);
    if (m_lookedUp.load())
        return;
    int32_t w = 0, h = 0;
    level0Size(m_raster, w, h);
    KsCAPresetMgr store;
    store.setImageSize(w, h);
    float shifts[KsCAPresetMgr::ShiftCount] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const int result = std::clamp(store.lookUp(ksSmartPresetInfo(m_raster->metadata()), shifts), 0, 2);
    ++m_lookupRuns;
    {
        KsMutexLocker locker(mutex());
        // The store keeps the six shifts in one array: 0 to 2 are red and 3 to 5 blue, which is
        // the layout train writes.
        for (int i = 0; i < 3; ++i) {
            m_smartRed[i] = KsCASettings::boundedShift(shifts[i]);
            m_smartBlue[i] = KsCASettings::boundedShift(shifts[3 + i]);
        }
        m_smartResult.store(result);
        // Set after the shifts and the result, so that a tile which sees the flag without locking
        // finds them in place.
        m_lookedUp.store(true);
        if (result == 2)
            fields().caMode = 1;
    }
    // Without usable records the image is analysed instead; when it has
    // been already, the parameters still have to show mode 1.
    if (result != 2 || !analyze(lock, status))
        m_raster->settingsToParams(lock);
}

int32_t KsCASection::statusOfRatios(float redRatio, float blueRatio)
{
    if (ksLateralCAFitsConvincing(redRatio, blueRatio))
        return 0;
    if (redRatio >= 0.97f && blueRatio >= 0.97f)
        return 2;
    return 1;
}

bool KsCASection::analysisSettled() const { return m_analysed.load() || m_analysisFailed.load(); }

// Returns true when this call recorded an outcome, good or failed, and refreshed the parameters;
// false when the matter was already settled or the measurement was given up. lookUp relies on this
// to know whether it must refresh them itself.
bool KsCASection::analyze(KsReadLocker& lock, KsStatus* status)
{
    if (analysisSettled())
        return false;
    KsMutexLocker guard(m_analysisMutex);
    // Tiles that waited while another one measured leave here instead of measuring again.
    if (analysisSettled())
        return false;
    KsLateralCAFeatures redSamples, blueSamples;
    bool failed = false;
    QString failure;
    postBusy(true);
    try {
        m_raster->measureCASamples(redSamples, blueSamples, status, lock);
    } catch (const KsEx& e) {
        failed = true;
        failure = e.message();
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        // Exceptions of other types are passed on, but the busy mark must be taken off first or it
        // would stay on.
        postBusy(false);
        throw;
    }
    // Stands before the cancel test, so that a measurement given up also ends the busy state.
    postBusy(false);
    // Given up half way: nothing is recorded, the next tile measures.
    if (!failed && status && status->isCancelled())
        return false;
    ++m_analysisRuns;
    if (failed) {
        // Recorded once: the tiles go on uncorrected, and only new
        // settings or a new source try again.
        KsMessageLog::error(
            QStringLiteral("Chromatic aberration analysis of %1 failed: %2").arg(m_raster->className(), failure));
        {
            KsMutexLocker locker(mutex());
            // With zero shifts the model becomes the identity in mode 1, which is how the tiles go
            // on uncorrected.
            std::fill(m_analysedRed, m_analysedRed + 3, 0.0f);
            std::fill(m_analysedBlue, m_analysedBlue + 3, 0.0f);
            m_analysisStatus.store(2);
            m_analysisFailed.store(true);
        }
        m_raster->settingsToParams(lock);
        return true;
    }
    int32_t w = 0, h = 0;
    level0Size(m_raster, w, h);
    // The centre in pixel indices: a width of 101 gives 50, a width of 100 gives 49.5, halfway
    // between the two middle pixels.
    const float cx = (float(w) - 1.0f) * 0.5f, cy = (float(h) - 1.0f) * 0.5f;
    float red[3] = {0.0f, 0.0f, 0.0f}, blue[3] = {0.0f, 0.0f, 0.0f};
    float redRatio = ksFitLateralCA(redSamples, cx, cy, red);
    float blueRatio = ksFitLateralCA(blueSamples, cx, cy, blue);
    // One shift out of range discards the whole colour: 1, 2 and 6.2 become three zeros with ratio
    // 1. The other colour is judged by itself and may keep its fit.
    if (anyBeyondFive(red)) {
        std::fill(red, red + 3, 0.0f);
        redRatio = 1.0f;
    }
    if (anyBeyondFive(blue)) {
        std::fill(blue, blue + 3, 0.0f);
        blueRatio = 1.0f;
    }
    {
        KsMutexLocker locker(mutex());
        std::copy(red, red + 3, m_analysedRed);
        std::copy(blue, blue + 3, m_analysedBlue);
        m_analysisStatus.store(statusOfRatios(redRatio, blueRatio));
        // Stored last, as analysisSettled reads it without the mutex and must not report shifts
        // that are still being copied.
        m_analysed.store(true);
    }
    m_raster->settingsToParams(lock);
    return true;
}

// Tiles may run on worker threads, while the mode parameter is to be touched on the section's own
// thread. The queued call finds showBusy by name, so it must remain a slot or invokable method.
// Calls queued from one thread arrive in order, so busy is not ended before it begins.
void KsCASection::postBusy(bool busy)
{
    if (QThread::currentThread() == thread())
        showBusy(busy);
    else
        QMetaObject::invokeMethod(this, "showBusy", Qt::QueuedConnection, Q_ARG(bool, busy));
}

void KsCASection::showBusy(bool busy) { m_mode->setBusy(busy); }

// --- The trained store -----------------------------------------------------------------------

namespace
{
// The store sized to the raster and the image's key, read under the
// image's lock.
KsSmartPresetMgr::ImageInfo prepareStore(KsRaster* raster, KsCAPresetMgr& store)
{
    // The read hold ends on return, so the store's work that follows runs without it.
    KsReadLocker lock(raster->imageLock());
    int32_t w = 0, h = 0;
    level0Size(raster, w, h);
    store.setImageSize(w, h);
    return ksSmartPresetInfo(raster->metadata());
}
} // namespace

// The old learnt shifts stay in their arrays until the next lookup overwrites them; the status 3
// marks them as not looked up.
void KsCASection::forgetLookup()
{
    m_lookedUp.store(false);
    m_smartResult.store(3);
}

void KsCASection::train()
{
    KsCAPresetMgr store;
    const KsSmartPresetMgr::ImageInfo info = prepareStore(m_raster, store);
    float values[KsCAPresetMgr::ShiftCount];
    {
        KsMutexLocker locker(mutex());
        // Takes what the sliders show, which in an automatic mode are the shifts in force rather
        // than those in the record.
        for (int i = 0; i < 3; ++i) {
            values[i] = m_red[i]->value();
            values[3 + i] = m_blue[i]->value();
        }
    }
    store.normalizeShifts(values);
    store.train(info, KsVector(values, KsCAPresetMgr::ShiftCount));
    // The new record may change what this image gets, so the next lookup has to ask the store
    // again.
    forgetLookup();
}

// Records changed: the lookup is due, and the shifts shown become manual
// settings.
void KsCASection::storeChanged()
{
    forgetLookup();
    KsReadLocker lock(m_raster->imageLock());
    // Reports the first red slider as edited although its value is the same: one shift edit is
    // enough for paramToSettings to copy all the shifts and switch to manual.
    m_raster->paramChanged(m_red[0], lock);
}

void KsCASection::reset()
{
    KsCAPresetMgr store;
    const KsSmartPresetMgr::ImageInfo info = prepareStore(m_raster, store);
    // Nothing is forgotten or switched to manual unless the store reports a change.
    if (store.resetRecords(info))
        storeChanged();
}

void KsCASection::view()
{
    KsCAPresetMgr store;
    const KsSmartPresetMgr::ImageInfo info = prepareStore(m_raster, store);
    if (store.viewRecords(info, QCoreApplication::translate(m_context, "Chromatic aberration")))
        storeChanged();
}

void KsCASection::copyFromOther()
{
    KsCAPresetMgr store;
    const KsSmartPresetMgr::ImageInfo info = prepareStore(m_raster, store);
    store.copyFromOther(info);
}

void KsCASection::exportStore() { KsCAPresetMgr().exportStore(); }

void KsCASection::importStore() { KsCAPresetMgr().importStore(); }

void KsCASection::lensInfoChanged()
{
    forgetLookup();
    KsParamSet* set = m_raster->paramSet(1);
    // Invalidating makes the tiles be computed anew, and with them the lookup. With the section
    // off, the forgotten lookup simply waits until it is needed.
    if (set && set->isEnabled()) {
        KsReadLocker lock(m_raster->imageLock());
        m_raster->invalidate(lock);
    }
}

// --- Editing -----------------------------------------------------------------------------------

void KsCASection::beginEditing(int32_t section, KsReadLocker& lock)
{
    m_editingSection.store(section == 1);
    // Cleared for every section, so that a later endEditing does not unpark a stage this session
    // did not park.
    m_noiseParked = false;
    if (section != 1)
        return;
    parkNoiseStage(lock);
    KsParamSet* set = m_raster->paramSet(1);
    if (set && set->isEnabled())
        buildGuides();
}

void KsCASection::endEditing(KsReadLocker& lock)
{
    m_editingSection.store(false);
    unparkNoiseStage(lock);
    {
        // Written settings hold the shifts actually used; the mode stays.
        KsMutexLocker locker(mutex());
        KsCASettings& s = fields();
        // Manual shifts are already in the record, and copying them onto themselves is ruled out
        // by std::copy.
        if (s.caMode == 0 || s.caMode == 1)
            shiftsInForce(s, s.redShift, s.blueShift);
    }
    clearGuides();
}

void KsCASection::parkNoiseStage(KsReadLocker& lock)
{
    KsImageCore* image = m_raster->imageCore();
    KsLayer* layer = image ? image->activeLayer() : nullptr;
    if (!layer || !layer->isRasterEnabled(noiseClass(), 0, lock))
        return;
    withWriteHold(lock, m_raster->imageLock().get(), [&](KsWriteLocker& write) {
        // Remembers whether the stage was really parked, so that unparkNoiseStage leaves alone one
        // that was already off.
        m_noiseParked = layer->parkRaster(noiseClass(), 0, write);
    });
}

void KsCASection::unparkNoiseStage(KsReadLocker& lock)
{
    if (!m_noiseParked)
        return;
    // Cleared before the work, so a second call does nothing.
    m_noiseParked = false;
    KsImageCore* image = m_raster->imageCore();
    KsLayer* layer = image ? image->activeLayer() : nullptr;
    if (!layer)
        return;
    withWriteHold(lock, m_raster->imageLock().get(),
                  [&](KsWriteLocker& write) { layer->unparkRaster(noiseClass(), 0, write); });
}

void KsCASection::buildGuides()
{
    clearGuides();
    int32_t w = 0, h = 0;
    level0Size(m_raster, w, h);
    // Half the diagonal, the distance from centre to corner. An image of 6000 by 4000 gives about
    // 3605.6, hence circles of radius 2404 and 1202 around (3000, 2000). The larger one reaches
    // 404 pixels beyond the top and bottom edges.
    const double r = std::sqrt((w / 2.0) * (w / 2.0) + (h / 2.0) * (h / 2.0));
    const int32_t cx = w / 2, cy = h / 2;
    const bool visible = m_showGuides->value();
    m_frame = new KsOverlayClipRect(KsRect(0, 0, w, h));
    m_frame->setVisible(visible);
    m_raster->addOverlayItem(m_frame);
    const double fractions[2] = {0.66667, 0.33333};
    for (int i = 0; i < 2; ++i) {
        const auto v = int32_t(std::floor(r * fractions[i] + 0.5));
        auto* circle = new KsEllipseOverlayItem(KsRect(cx - v, cy - v, cx + v, cy + v), QString());
        circle->setColor(QColor(0, 230, 0, 255));
        circle->setVisible(visible);
        m_raster->addOverlayItem(circle);
        m_circles[i] = circle;
    }
    m_raster->setOverlaysVisible(true);
}

void KsCASection::clearGuides()
{
    // The pointers are dropped before the items, so that paramToSettings finds null rather than an
    // item the raster has removed.
    m_frame = nullptr;
    m_circles[0] = m_circles[1] = nullptr;
    m_raster->clearOverlayItems();
    m_raster->setOverlaysVisible(false);
}
