#pragma once

#include "processing/raw/KsLateralCACorrector.h"
#include "processing/stages/KsCASettings.h"
#include "raster/KsFieldBinding.h"

#include <QObject>

#include <atomic>
#include <cstdint>

class KsBoolParam;
struct KsCalcStatus;
class KsEllipseOverlayItem;
class KsFloatParam;
class KsModeParam;
class KsMutex;
class KsOverlayClipRect;
class KsParamSet;
class KsParamSpec;
class KsRaster;
class KsReadLocker;
class KsStatus;

// The chromatic-aberration section that the demosaic stage (raw planes)
// and the colour-correction stage (demosaiced pixels) share: where the
// shifts in force come from (0 the trained store's lookup for the camera
// and lens, 1 an analysis of the image, 2 the settings), the parameters
// that show them, the correction model they configure, the trained-store
// actions, the zone guides and the parking of the noise stage while the
// section is edited.
//
// The raster's current settings record derives from KsCASettings; its
// mutex guards the fields, the looked-up and analysed shifts and the
// model. The lookup and the analysis run inside tile computations on pool
// threads, each under a process-wide mutex that the raster gives (so that
// concurrent tiles wait for one run and then find it done); the done
// flags are tested before and after taking it. Parameters, guides and the
// parking belong to the raster's thread: from another thread the busy
// signals are posted there by queued calls by name.
class KsCASection : public QObject
{
    Q_OBJECT

public:
    // context: the translation context of the labels (the raster's class).
    KsCASection(KsRaster* raster, const char* context, KsMutex& lookupMutex, KsMutex& analysisMutex);
    ~KsCASection() override;

    // The section's parameters in their order, into set; the mode's
    // requests go to the raster's slots trainCAPreset(), resetCAPreset(),
    // exportCAPresets(), importCAPresets(), copyFromOtherCAPreset() and
    // viewCAPreset().
    void addParams(KsParamSet* set);

    KsModeParam* modeParam() const { return m_mode; }
    KsBoolParam* guidesParam() const { return m_showGuides; }
    KsBoolParam* multizoneParam(int colour) const { return colour == 0 ? m_redMultizoned : m_blueMultizoned; }
    // colour 0 red, 1 blue; index 0 .. 2 from the centre outward.
    KsFloatParam* shiftParam(int colour, int index) const;

    // --- Under the settings mutex ---------------------------------------
    // The shifts in force: looked up in mode 0, analysed in mode 1, the
    // settings' in mode 2.
    void shiftsInForce(const KsCASettings& s, float red[3], float blue[3]) const;
    // The status the mode shows: the lookup's result in mode 0, the
    // analysis status in mode 1, 3 otherwise.
    int32_t statusOf(const KsCASettings& s) const;
    // The model gets the negated shifts in force, multizone in modes 0 and
    // 1 (the settings' flags in mode 2) and the fill levels (64, 64, 64,
    // 256); its maps are refitted at once, so tiles share them.
    void configureModel(const KsCASettings& s);
    // A copy for one tile: it keeps this model whatever changes later.
    KsLateralCACorrector model() const { return m_model; }
    // All shifts in force are 0: the correction would change nothing.
    bool modelIsIdentity() const { return m_modelIdentity; }
    void setImageSize(int32_t width, int32_t height);
    // The parameter's part of the settings; false for a parameter of
    // another section. Shift changes in modes 0 and 1 start manual mode
    // from the shifts in force.
    bool paramToSettings(KsParamSpec* param, KsCASettings& s);
    // Whether a tile must look up or analyse first.
    bool lookupDue(const KsCASettings& s) const { return s.caMode == 0 && !m_lookedUp.load(); }
    bool analysisDue(const KsCASettings& s) const { return s.caMode == 1 && !analysisSettled(); }

    // --- The raster's thread --------------------------------------------
    // Shows a copy of the settings in the parameters, with the raster as
    // the caller.
    void showSettings(const KsCASettings& shown, const float red[3], const float blue[3], int32_t status);
    // A record's multizone flags and shifts shown as the parameters'
    // defaults, or its shifts as their alternate defaults.
    void showDefaults(const KsCASettings& record, KsParamTarget target);

    // --- Tile computations ------------------------------------------------
    // The lookup first, then the analysis, when the mode asks for them;
    // the analysis stops when the tile's computation is aborted.
    void runDue(const KsCalcStatus& calc, KsReadLocker& lock);
    void lookUp(KsReadLocker& lock, KsStatus* status = nullptr);
    // Measures the image once, with progress and cancelling on the
    // optional status. A cancelled measurement records nothing. A failed
    // one is recorded once: status 2, zero shifts, the error logged; it
    // is tried again only after settingsChanged() or a new image size.
    // False when the image had been analysed already (or cancelled).
    bool analyze(KsReadLocker& lock, KsStatus* status = nullptr);
    // The section's settings were changed or replaced: a failed analysis
    // becomes due again.
    void settingsChanged();

    // --- The trained store ------------------------------------------------
    void train();
    void reset();
    void view();
    void copyFromOther();
    void exportStore();
    void importStore();
    // The next tile looks the store up again; with the section on, all
    // tiles are invalidated.
    void lensInfoChanged();
    // The next tile looks the store up again.
    void forgetLookup();

    // --- Editing -------------------------------------------------------------
    // For section 1: parks an enabled noise stage and, with the section
    // on, builds the zone guides. The caller's hold may be a read hold:
    // it is given up for a write hold while the stack changes.
    void beginEditing(int32_t section, KsReadLocker& lock);
    // Brings a parked noise stage back, stores the shifts in force as the
    // settings' shifts and removes the guides.
    void endEditing(KsReadLocker& lock);
    bool isEditingSection() const { return m_editingSection.load(); }
    bool noiseParked() const { return m_noiseParked; }
    KsOverlayClipRect* guideFrame() const { return m_frame; }
    KsEllipseOverlayItem* guideCircle(int index) const { return m_circles[index]; }

    // --- State, for tests and tools -----------------------------------------
    bool analysed() const { return m_analysed.load(); }
    bool analysisFailed() const { return m_analysisFailed.load(); }
    int32_t analysisStatus() const { return m_analysisStatus.load(); }
    bool lookedUp() const { return m_lookedUp.load(); }
    int32_t smartPresetResult() const { return m_smartResult.load(); }
    int analysisRuns() const { return m_analysisRuns.load(); }
    int lookupRuns() const { return m_lookupRuns.load(); }
    // Copies taken under the settings mutex.
    void analysedShifts(float red[3], float blue[3]) const;
    void smartShifts(float red[3], float blue[3]) const;

    // The analysis status of the two fit ratios: 0 when red is below 0.75
    // and blue below 0.85 or exactly 1; else 2 when both reach 0.97; else 1.
    static int32_t statusOfRatios(float redRatio, float blueRatio);

private slots:
    void showBusy(bool busy);

private:
    KsCASettings& fields() const;
    bool analysisSettled() const;
    KsMutex& mutex() const;
    void postBusy(bool busy);
    void storeChanged();
    void buildGuides();
    void clearGuides();
    void parkNoiseStage(KsReadLocker& lock);
    void unparkNoiseStage(KsReadLocker& lock);

    const char* m_context;
    KsRaster* m_raster;
    KsMutex& m_lookupMutex;
    KsMutex& m_analysisMutex;
    KsModeParam* m_mode = nullptr;
    KsBoolParam* m_showGuides = nullptr;
    KsBoolParam* m_redMultizoned = nullptr;
    KsBoolParam* m_blueMultizoned = nullptr;
    KsFloatParam* m_red[3] = {nullptr, nullptr, nullptr};
    KsFloatParam* m_blue[3] = {nullptr, nullptr, nullptr};

    KsLateralCACorrector m_model;
    bool m_modelIdentity = true;
    std::atomic<bool> m_analysed{false};
    std::atomic<bool> m_analysisFailed{false};
    std::atomic<int32_t> m_analysisStatus{3};
    float m_analysedRed[3] = {0.0f, 0.0f, 0.0f};
    float m_analysedBlue[3] = {0.0f, 0.0f, 0.0f};
    std::atomic<bool> m_lookedUp{false};
    std::atomic<int32_t> m_smartResult{3};
    float m_smartRed[3] = {0.0f, 0.0f, 0.0f};
    float m_smartBlue[3] = {0.0f, 0.0f, 0.0f};
    std::atomic<int> m_analysisRuns{0};
    std::atomic<int> m_lookupRuns{0};

    KsOverlayClipRect* m_frame = nullptr;
    KsEllipseOverlayItem* m_circles[2] = {nullptr, nullptr};
    std::atomic<bool> m_editingSection{false};
    bool m_noiseParked = false;
};
