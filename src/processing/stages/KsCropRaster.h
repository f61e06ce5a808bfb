#pragma once

#include "numerics/KsPointF.h"
#include "numerics/KsRect.h"
#include "params/KsSmartPresetMgr.h"
#include "processing/stages/KsDistortionModel.h"
#include "processing/stages/KsVignettingModel.h"
#include "raster/KsRaster.h"
#include "raster/KsSettingsFields.h"

#include <atomic>
#include <cstdint>

class KsBoolParam;
class KsCropParam;
class KsDistortionParam;
class KsEllipseOverlayItem;
class KsFloatParam;
class KsGridOverlayItem;
class KsModeParam;
class KsOverlayClipRect;
class KsXMP;

// The corner-falloff factor (1/16 to 16) against the slider (100 to -100):
// 0.0625 is 100, 1 is 0, 16 is -100.
float ksFalloffToSlider(float falloff);
float ksFalloffFromSlider(float slider);

// The keystone values of the stored (unrotated) image (h, v, fractions)
// against the displayed ones (H, V, percent) for a TIFF orientation; an
// orientation outside 2 to 8 counts as 1.
void ksPerspectiveToDisplay(int32_t orientation, float h, float v, float& H, float& V);
void ksPerspectiveFromDisplay(int32_t orientation, float H, float V, float& h, float& v);

// The geometry stage: vignetting (instance 0, parameter set 0), lens
// distortion, perspective and rotation (instance 1, set 1) and the crop
// (instance 2, set 2). The corrected image keeps the source's frame; only
// the crop rectangle (or, while editing, a canvas a quarter of the larger
// side bigger on every side) sets the stage's size.
//
// Parameters are GUI objects: a settings-to-parameters update that a tile
// computation causes is handed to the raster's own thread, while the lens
// models that the computation needs are rebuilt at once on the computing
// thread. The models are implicitly shared values, replaced whole under
// the settings mutex; each computation works on its own copy.
class KsCropRaster : public KsRaster
{
    Q_OBJECT

public:
    class Settings;
    using Fields = KsSettingsFields<Settings, 16>;

    class Settings : public KsFieldSettings<Settings>
    {
    public:
        static const Fields& fields();

        // Reads the crop-aspect preferences of the settings store.
        explicit Settings(KsCropRaster* owner);

        void assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker) override;
        void writeXmp(const char* ns, KsXMP& xmp, int32_t instance, KsSettingsGroups groups,
                      KsMutexLocker& locker) override;
        // Values are brought into their parameters' ranges; a non-finite
        // number, and a crop rectangle that is not four integers within
        // +-2^30, count as absent.
        void readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker) override;
        bool sameAs(const Settings& other, int32_t instance) const;

        bool resample = false;
        int32_t distortionMode;
        float fisheye;
        float distortion1;
        float distortion2;
        float horizPerspective;
        float vertPerspective;
        float rotation;
        int32_t vigMode;
        float vigR1;
        float vigR2;
        float vigCornerFalloff;
        KsRect cropRect;
        int32_t cropMode;
        int32_t cropModeWidth;
        int32_t cropModeHeight;
        KsCropRaster* raster = nullptr;

        // Guide lines of the distortion tool, in source coordinates; part
        // of the lens distortion (instance 1) and stored with it, so that
        // lines drawn but not yet fitted survive saving and copying.
        QList<QList<KsPointF>> guideLines;
    };

    // The values a trained-store lookup or the flat-field analysis gave.
    struct LensValues
    {
        bool valid = false;
        int32_t result = 3;
        float a = 0.0f;
        float b = 0.0f;
        float c = 0.0f;
    };

    // Copies the present properties of the selected groups; "Resample"
    // whenever present.
    static void copySettingsGroups(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                                   const char* destinationNs, KsXMP& destination);

    KsCropRaster(KsImageCore* image, KsReadLocker& lock);
    ~KsCropRaster() override;

    SettingsBase* newSettings() override;
    SettingsBase* newDefaultSettings() override;
    void pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock) override;
    void settingsReset(KsReadLocker& lock) override;
    void paramToSettings(KsParamSpec* param, KsReadLocker& lock) override;
    // Guide lines that no fit can use leave the stage as it was.
    void paramChanged(KsParamSpec* param, KsReadLocker& lock) override;
    // The crop rectangle is clipped to the canvas area and an empty one
    // replaced by the whole source, as at a source change.
    void setSettings(const SettingsBase& settings, int32_t instance, KsReadLocker& lock) override;
    void paramSetChanged(KsParamSet* set, KsReadLocker& lock) override;
    void sourceChanged(KsReadLocker& lock) override;
    void computeDimensions(int32_t& width, int32_t& height, KsReadLocker& lock) override;
    void loadUiState(int32_t section, KsReadLocker& lock) override;
    void saveUiState(bool cancelled, KsReadLocker& lock) override;
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
    KsPointF mapPointToSource(const KsPointF& point, KsReadLocker& lock) override;
    KsPointF mapPointFromSource(const KsPointF& point, KsReadLocker& lock) override;

    // The crop rectangle (the canvas while editing) at a level: every
    // coordinate halved toward zero once per level.
    KsRect cropRect(int32_t level) const;
    KsRect editingRect(int32_t level) const;
    bool isCropEditing() const { return m_cropEditing; }
    // The guide overlays while editing, null otherwise.
    KsOverlayClipRect* clipOverlay() const { return m_clipItem; }
    KsGridOverlayItem* gridOverlay() const { return m_gridItem; }
    KsEllipseOverlayItem* ellipseOverlay(int i) const { return m_ellipseItems[i & 1]; }
    void updateGuideOverlays(bool show, float r1, float r2);

    // Guide lines edited without a fit: the distortion parameter's lines
    // become the settings' lines, and nothing is recomputed.
    void storeGuideLines(KsReadLocker& lock);

    void lookupDistortionPreset(KsReadLocker& lock);
    void lookupVignettingPreset(KsReadLocker& lock);
    void analyzeFlatField(KsReadLocker& lock);

    // Copies of the current models, taken under the settings mutex.
    KsDistortionModel distortionModel() const;
    KsVignettingModel vignettingModel() const;
    LensValues distortionCache() const;
    LensValues vignettingCache() const;
    LensValues flatFieldEstimate() const;
    // How many times the flat-field estimate was computed (for tests).
    int flatFieldRuns() const { return m_flatFieldRuns.load(); }
    // The image's TIFF orientation, 1 without metadata.
    int32_t orientation() const;

    KsBoolParam* showVigGuidesParam() const { return m_showVigGuides; }
    KsModeParam* vigModeParam() const { return m_vigMode; }
    KsFloatParam* vigR1Param() const { return m_vigR1; }
    KsFloatParam* vigR2Param() const { return m_vigR2; }
    KsFloatParam* vigFalloffParam() const { return m_vigFalloff; }
    KsBoolParam* showGuidesParam() const { return m_showGuides; }
    KsBoolParam* resampleParam() const { return m_resample; }
    KsModeParam* distortionModeParam() const { return m_distortionMode; }
    KsDistortionParam* distortionParam() const { return m_distortionLines; }
    KsFloatParam* fisheyeParam() const { return m_fisheye; }
    KsFloatParam* distortion1Param() const { return m_distortion1; }
    KsFloatParam* distortion2Param() const { return m_distortion2; }
    KsFloatParam* vPerspectiveParam() const { return m_vPerspective; }
    KsFloatParam* hPerspectiveParam() const { return m_hPerspective; }
    KsFloatParam* rotateParam() const { return m_rotate; }
    KsCropParam* cropParam() const { return m_crop; }

public slots:
    void distTrainPreset();
    void distResetPreset();
    void distExportPresets();
    void distImportPresets();
    void distCopyFromOtherPreset();
    void distViewPreset();
    void vigTrainPreset();
    void vigResetPreset();
    void vigExportPresets();
    void vigImportPresets();
    void vigCopyFromOtherPreset();
    void vigViewPreset();
    void onLensInfoChanged();

private:
    // What a settings-to-parameters pass shows, read under the mutex.
    struct Shown
    {
        bool resample = false;
        float rotation = 0.0f;
        float h = 0.0f;
        float v = 0.0f;
        int32_t distortionMode = 0;
        float lens[3] = {0.0f, 0.0f, 0.0f};
        int32_t distortionResult = 3;
        int32_t vigMode = 0;
        float vig[3] = {0.55f, 0.85f, 1.0f};
        int32_t vigResult = 3;
        KsRect cropRect;
        int32_t aspect[3] = {0, 1, 1};
        QList<QList<KsPointF>> guideLines;
    };

    void addVignettingParams();
    void addGeometryParams();
    void addCropParams();
    void connectPresetMenus();
    Settings* current() const { return static_cast<Settings*>(settings()); }
    bool instanceOn(int32_t instance) const;
    Shown readShown() const;
    void showSettings(const Shown& shown);
    void showGuides(const Shown& shown);
    // Rebuilds both models from the settings and caches; any thread.
    void configureModels(KsReadLocker& lock);
    // The edit hooks of the lens and vignetting trios.
    static KsFieldMask lensEdited(Settings& record, double previous);
    static KsFieldMask storeVignetting(Settings& record, bool inner);
    static KsFieldMask innerRadiusEdited(Settings& record, double previous);
    static KsFieldMask vignettingEdited(Settings& record, double previous);
    // The source's level-0 size; false without a source.
    bool sourceSize(int32_t& w, int32_t& h) const;
    static int32_t canvasMargin(int32_t w, int32_t h);
    void clipCropRect(Settings& s) const;
    void updateSize(KsReadLocker& lock);
    // The parameter updates and busy flags of the computing thread,
    // handed to the raster's thread.
    void onOwnThread(void (KsCropRaster::*method)());
    void showSettingsQueued();
    void setVigBusy(bool busy);
    KsSmartPresetMgr::ImageInfo imageInfo() const;
    void invalidateCache(LensValues& cache);
    void recordsReplaced(bool distortion);
    void afterRecordsChanged(bool distortion);
    void createOverlays(int32_t section, int32_t g, int32_t w, int32_t h);
    void deleteOverlays();

    // The tile's parts.
    void calcStraight(int32_t level, const KsRect& r0, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                      KsReadLocker& lock);
    void calcFromFiner(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                       KsReadLocker& lock);
    void calcCorrected(int32_t level, const KsRect& rect, const KsRect& r0, KsRefPtr<KsChunkyData>& destination,
                       KsCalcStatus& status, KsReadLocker& lock);
    KsPoint cropOffset(int32_t level) const;

    KsBoolParam* m_showVigGuides = nullptr;
    KsModeParam* m_vigMode = nullptr;
    KsFloatParam* m_vigR1 = nullptr;
    KsFloatParam* m_vigR2 = nullptr;
    KsFloatParam* m_vigFalloff = nullptr;
    KsBoolParam* m_showGuides = nullptr;
    KsBoolParam* m_resample = nullptr;
    KsModeParam* m_distortionMode = nullptr;
    KsDistortionParam* m_distortionLines = nullptr;
    KsFloatParam* m_fisheye = nullptr;
    KsFloatParam* m_distortion1 = nullptr;
    KsFloatParam* m_distortion2 = nullptr;
    KsFloatParam* m_vPerspective = nullptr;
    KsFloatParam* m_hPerspective = nullptr;
    KsFloatParam* m_rotate = nullptr;
    KsCropParam* m_crop = nullptr;

    // Guarded by the settings mutex.
    KsDistortionModel m_distortion;
    KsVignettingModel m_vignetting;
    LensValues m_distortionCache;
    LensValues m_vignettingCache;
    LensValues m_flatField;
    KsRect m_canvas;
    std::atomic<bool> m_cropEditing{false};
    int32_t m_guideMode = 0;
    std::atomic<int> m_flatFieldRuns{0};
    bool m_fitFailed = false;

    // Owned by the raster's overlay list while editing.
    KsOverlayClipRect* m_clipItem = nullptr;
    KsGridOverlayItem* m_gridItem = nullptr;
    KsEllipseOverlayItem* m_ellipseItems[2] = {nullptr, nullptr};
};
