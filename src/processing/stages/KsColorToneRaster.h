#pragma once

#include "core/KsMutex.h"
#include "core/KsPool.h"
#include "params/KsPresetType.h"
#include "processing/profiles/KsColorEngine.h"
#include "processing/profiles/KsColorMap.h"
#include "processing/stages/KsAutoExposure.h"
#include "processing/stages/KsToneCurveEngine.h"
#include "raster/KsRaster.h"
#include "raster/KsSettingsFields.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class KsBoolParam;
class KsColorMapParam;
class KsEnumParam;
class KsExposureParam;
class KsFloatParam;
class KsIntParam;
class KsPresetManager;
class KsPresetParam;

// The Contrast slider (-50..50) and the tone curve's global contrast:
// -50 is 1.0, 0 is 1.45, 50 is 3.0. The way back rounds halves upward.
float ksContrastFromSlider(int slider);
int ksSliderFromContrast(float contrast);

// The tone stage: tone and contrast (instance 0, parameter set
// "ToneParamSet") and colour enhancement (instance 1, "ColorParamSet"),
// one pass over each tile: the local tone operator over the tile and a
// margin around it, then the colour-enhancement engine, then the tone
// curve between the black and white anchors. The anchors follow an
// automatic-exposure analysis of a small version of the source image,
// which the first tile that needs it runs (under one process-wide lock)
// whenever the source, the camera profile, the exposure mode or the
// compensation policy changed.
class KsColorToneRaster : public KsRaster
{
    Q_OBJECT

public:
    class Settings;
    using Fields = KsSettingsFields<Settings, 12>;

    // Every persisted value of both stages. Instance 0 selects the tone
    // fields, 1 the colour fields, a negative instance both.
    class Settings : public KsFieldSettings<Settings>
    {
    public:
        static const Fields& fields();

        Settings(KsColorToneRaster* raster, bool loadColorPreset);

        void assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker) override;
        void writeXmp(const char* ns, KsXMP& xmp, int32_t instance, KsSettingsGroups groups,
                      KsMutexLocker& locker) override;
        void readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker) override;

        // The three colour keys alone (presets carry only these).
        void writeColor(const char* ns, KsXMP& xmp) const;
        void readColor(const char* ns, const KsXMP& xmp);
        // The tone fields (instance 0) and the colour fields (1) equal.
        bool sameAs(const Settings& other, int32_t instance) const;

        int32_t ExposureMode;
        int32_t ExposureCompPolicy;
        float WhiteOffset;
        float BlackOffset;
        int32_t ToneCurveMode;
        float GlobalContrast;
        float ContrastToe;
        float ContrastShoulder;
        int32_t ColorStyle;
        KsColorMap ColorCMap;
        int32_t ColorIntensity;
        int32_t IllumStrength;
        int32_t LocalContrast;
        KsColorToneRaster* owner = nullptr;

    private:
        void readToneExtras(const char* ns, const KsXMP& xmp);
    };

    // The levels of the automatic exposure a tile works with (256 = white).
    struct Levels
    {
        float white = 256.0f;
        float dark = 0.0f;
        float highlight = 256.0f;
        float knee = 256.0f;
        float upper = 256.0f;
        float mean = 40.0f;
    };

    KsColorToneRaster(KsImageCore* image, KsReadLocker& lock);
    ~KsColorToneRaster() override;

    // Copies the keys of the instance and groups (0: all groups) that the
    // source holds from one packet to another; "AutoWhite" and "AutoBlack"
    // arrive as "WhiteOffset" and "BlackOffset".
    static void copyToneColorGroups(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                                    const char* destinationNs, KsXMP& destination);
    // "Color" / "color" / "color_preset".
    static const KsPresetType& colorPresetType();

    // --- Overrides of the raster ---------------------------------------------
    SettingsBase* newSettings() override;
    SettingsBase* newDefaultSettings() override;
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
    void sourceChanged(KsReadLocker& lock) override;
    void pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock) override;
    void paramToSettings(KsParamSpec* param, KsReadLocker& lock) override;
    void loadUiState(int32_t instance, KsReadLocker& lock) override;
    void saveUiState(bool cancelled, KsReadLocker& lock) override;
    void sourceRegionsInvalidated(KsRaster* source, const QList<KsRect>& rects, KsReadLocker& lock) override;
    void cameraProfileChanged(KsReadLocker& lock) override;

    // --- Analysis and rendering ------------------------------------------------
    void requestAnalysis() { m_analysisRequested.fetch_add(1, std::memory_order_acq_rel); }
    void requestAnchors() { m_anchorsRequested.fetch_add(1, std::memory_order_acq_rel); }
    void ensureAnalysis(KsReadLocker& lock);
    void runAutoExposure(KsReadLocker& lock);
    void updateToneAnchors();
    void computeTile(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                     KsReadLocker& lock);
    // The level of the source the analysis works on: from the coarsest
    // level toward 0, the first that is 512 pixels wide or high.
    static int32_t analysisLevel(const KsRaster& source);
    // The black level of updateToneAnchors for the offset, dark and white.
    static float blackLevel(float blackOffset, float dark, float white);
    // The tone curve's gamma and contrast for the settings.
    static float curveGamma(int32_t illumStrength);
    static float curveContrast(float globalContrast, int32_t illumStrength);
    // The white and black anchors of the settings on the levels.
    static void toneAnchors(const Settings& settings, const Levels& levels, bool toneOn, float& white, float& black);

    // Mean cube-root brightness of the stage's output at its coarsest
    // level, rendered with the current settings and anchors.
    float measureBrightness(KsReadLocker& lock);
    // The brightness-preserving search of WhiteOffset on the current
    // settings, measuring synchronously. The editor uses the background
    // form (requestBrightnessPreservation); this one is the reference.
    void adjustWhiteForBrightness(KsReadLocker& lock);
    float autoCompressHighlights(Settings& settings) const;
    void convertToAbsolute(Settings& settings);
    void markCustomExposure(Settings& settings);

    // --- State, for the editor and for tests ----------------------------------
    KsParamSet* toneSection() const { return m_toneSet; }
    KsParamSet* colorSection() const { return m_colorSet; }
    KsPresetManager* colorPresetManager() const { return m_presetManager.get(); }
    KsExposureParam* exposureParam() const { return m_exposure; }
    int32_t baseExposureMode() const { return m_baseExposureMode; }
    void setBaseExposureMode(int32_t mode) { m_baseExposureMode = mode; }
    void relabelCustomExposure(int32_t baseMode);
    void markBrightnessStale() { m_brightnessStale = true; }
    bool brightnessStale() const { return m_brightnessStale; }
    bool preserveBrightness() const { return m_preserveBrightness; }
    float referenceBrightness() const { return m_referenceBrightness; }
    void setReferenceBrightness(float v) { m_referenceBrightness = v; }
    Levels levels() const;
    // Overrides the analysis levels (for tests: convert to Absolute).
    void setLevels(const Levels& levels);
    float whiteAnchor() const;
    float blackAnchor() const;
    int32_t analysisRunCount() const { return m_analysisRuns.load(); }
    bool analysisPending() const;
    // True while a background brightness search runs or waits.
    bool brightnessSearchRunning() const { return m_searchBusy.load() > 0; }
    void waitForBrightnessSearch();

public slots:
    void illumAltStateChanged(KsParamSpec* param, void* caller);
    void autoHighlightsChanged(KsParamSpec* param, void* caller);
    void toAbsoluteExposure();

private slots:
    // Queued from other threads, by name, so that no data crosses with the
    // event but what the members guard.
    void pushSettingsToParams();
    void finishBrightnessSearch();

public:
    void applyColorPreset(const KsXMP& xmp, uint32_t flags);
    void serializeColorPreset(KsXMP& xmp, uint32_t flags);

private:
    struct Render;
    struct BrightnessJob;

    void buildParams();
    void showRows(Settings& record, KsFieldMask rows, bool withMap);
    // The edit hooks of the rows that reach into the raster: the ends of
    // the range, the exposure mode and the illumination.
    static KsFieldMask endEdited(Settings& record, double previous);
    static KsFieldMask exposureModeEdited(Settings& record, double previous);
    static KsFieldMask illumEdited(Settings& record, double previous);
    void buildToneSection();
    void buildColorSection();
    Settings& current() const;
    Render renderSetup(const Settings& settings, float whiteAnchor, float blackAnchor, const Levels& levels) const;
    void computeTileWith(const Render& setup, int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                         KsCalcStatus& status, KsReadLocker& lock);
    // The pending analyses, run by the caller, which holds the analysis
    // lock.
    void runPendingAnalyses(KsReadLocker& lock);
    // Makes the source tiles that a tile of the rectangle reads, at the
    // status's quality.
    void prepareSource(int32_t level, const KsRect& rect, KsCalcStatus& status, KsReadLocker& lock);
    // Makes the tiles the analysis reads of the source, and theirs down the
    // chain, the deepest first, each raster's tiles on several threads.
    static void prepareAnalysisSource(KsRaster& source, int32_t level, const KsRect& rect, KsReadLocker& lock);
    void renderRows(const Render& setup, const KsRefPtr<KsPlanarData>& work, KsRefPtr<KsChunkyData>& destination,
                    KsCalcStatus& status, bool skipToneCurve);
    float measureWith(const Settings& settings, KsCalcStatus& status, KsReadLocker& lock);
    // The search on a private record; false when the status aborted it.
    bool searchWhite(Settings& trial, float reference, KsCalcStatus& status, KsReadLocker& lock);
    void requestBrightnessPreservation(std::unique_ptr<Settings> before);
    void runBrightnessJob(const std::shared_ptr<BrightnessJob>& job);
    void stopBrightnessSearch();
    void queueSettingsToParams();
    bool toneOn() const;
    bool colorOn() const;

    KsParamSet* m_toneSet = nullptr;
    KsParamSet* m_colorSet = nullptr;
    KsExposureParam* m_exposure = nullptr;
    KsEnumParam* m_compPolicy = nullptr;
    KsBoolParam* m_showClipping = nullptr;
    KsIntParam* m_illum = nullptr;
    KsFloatParam* m_white = nullptr;
    KsFloatParam* m_highlights = nullptr;
    KsFloatParam* m_shadows = nullptr;
    KsFloatParam* m_black = nullptr;
    KsIntParam* m_contrast = nullptr;
    KsIntParam* m_localContrast = nullptr;
    KsPresetParam* m_colorPreset = nullptr;
    KsEnumParam* m_colorStyle = nullptr;
    KsIntParam* m_intensity = nullptr;
    KsColorMapParam* m_colorMap = nullptr;
    std::unique_ptr<KsPresetManager> m_presetManager;

    // Held by pointer: a pool's destructor may throw, a raster's not.
    std::unique_ptr<KsPool<KsColorEngine>> m_colorPool{new KsPool<KsColorEngine>};
    std::unique_ptr<KsPool<KsToneCurveEngine>> m_tonePool{new KsPool<KsToneCurveEngine>};
    KsAutoExposure m_autoExposure;
    Levels m_levels;

    std::atomic<int32_t> m_analysisDone{0};
    std::atomic<int32_t> m_analysisRequested{1};
    std::atomic<int32_t> m_anchorsDone{0};
    std::atomic<int32_t> m_anchorsRequested{1};
    std::atomic<int32_t> m_analysisRuns{0};
    int32_t m_baseExposureMode = 1;
    std::unique_ptr<Settings> m_backup;
    // The settings before an illumination edit, when the brightness
    // reference is to be measured on them.
    std::unique_ptr<Settings> m_brightnessBefore;
    float m_whiteAnchor = 256.0f;
    float m_blackAnchor = 0.0f;
    bool m_forceAnalysis = true;
    float m_referenceBrightness = 0.0f;
    bool m_preserveBrightness = false;
    std::atomic<bool> m_brightnessStale{false};

    // The background brightness search, started and joined on the GUI
    // thread: one thread at a time; a newer request aborts the running one.
    std::thread m_searchThread;
    std::shared_ptr<BrightnessJob> m_searchJob;
    std::atomic<uint64_t> m_searchSerial{0};
    std::atomic<int> m_searchBusy{0};
    // What a finished search hands to the GUI thread.
    std::mutex m_resultMutex;
    uint64_t m_resultSerial = 0;
    float m_resultReference = 0.0f;
};
