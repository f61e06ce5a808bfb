#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsPixel.h"
#include "raster/KsRaster.h"
#include "raster/KsSettingsFields.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class KsBoolParam;
class KsCameraProfile;
class KsEnumParam;
class KsFloatParam;
class KsIntParam;
class KsModeParam;
class KsNoiseProfile;
class KsNoiseProfileParam;
class KsXMP;

// The noise stage: noise reduction (instance 0, parameter set 0, groups
// LuminanceNoise and ChromaNoise) and sharpening (instance 1, parameter
// set 1, group Sharpening), one raster after the colour correction.
//
// Each tile is computed from the source grown by the engine's margin: the
// multi-scale engine (quality 0) or the block-DCT engine (1 turbo, 2 full),
// then the optional defringe filter, then the requested rectangle is cut
// out. The engines need a noise profile: the camera profile's or one the
// image measures itself ("Analyze image"). The four strengths come from the
// settings (mode 1, manual) or from the trained store for the camera and
// ISO (mode 0, smart preset).
//
// Parameters are GUI objects: what a tile computation on a pool thread
// finds (the automatic profile, the smart-preset values) is kept as the
// raster's own state under the settings mutex at once, and handed to the
// parameters on the raster's thread.
class KsNoiseRaster : public KsRaster
{
    Q_OBJECT

public:
    class Settings;
    using Fields = KsSettingsFields<Settings, 10>;

    // Instance 0 the noise reduction, 1 the sharpening. An empty group set
    // writes every group; "NRMode" and "NRQuality" go with instance 0
    // whatever the groups. Values read are brought into their parameters'
    // ranges; a non-finite radius counts as absent.
    class Settings : public KsFieldSettings<Settings>
    {
    public:
        static const Fields& fields();

        // Quality and luminance switch come from the settings store's
        // defaults ("preset_defaults/noise_engine", and "raw_lum_nr" or
        // "jpeg_lum_nr" by whether the owner's image is raw).
        explicit Settings(KsNoiseRaster* owner);

        void assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker) override;
        void readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker) override;

        int32_t mode;
        int32_t quality;
        bool lumEnabled;
        int32_t lumSmoothing;
        int32_t lumResidStrength;
        int32_t sharpenStrength;
        float sharpenRadius;
        int32_t sharpenMasking;
        int32_t chromaStrength;
        int32_t defringeStrength;
        QPointer<KsNoiseRaster> raster;
    };

    // Copies the properties of the selected instances and groups that the
    // source packet holds: with instance 0, "NRMode" and "NRQuality"
    // always. An empty set selects every group.
    static void copySettingsGroups(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                                   const char* destinationNs, KsXMP& destination);
    // The engine a "preset_defaults/noise_engine" text selects: "3" 0,
    // "4" 2, anything else 1.
    static int32_t qualityFromPreference(const QString& text);
    // The white-balance multipliers (256 / w_i) / min_j (256 / w_j) of a
    // raw white, each w_i raised to at least 1e-6: the smallest is 1.
    static void whiteMultipliers(const KsPixel& rawWhite, float multipliers[3]);
    // camToWork = W C, rows divided by their sums (a row summing to 0 or
    // to no finite value is kept), column j times multiplier j; workToCam
    // its SVD pseudo-inverse.
    static void colorMatrices(const KsMatrix& cameraToXyz, const KsMatrix& xyzToWorking,
                              const float multipliers[3], KsMatrix& camToWork, KsMatrix& workToCam);
    // Pixels of context around a tile: 32 for quality 0, 64 otherwise.
    static int32_t engineMargin(int32_t quality);
    // The defringe threshold (1 - d / 100) 15 + 1 of a strength d.
    static float defringeThreshold(int32_t strength);

    KsNoiseRaster(KsImageCore* image, KsReadLocker& lock);
    ~KsNoiseRaster() override;

    SettingsBase* newSettings() override;
    SettingsBase* newDefaultSettings() override;
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
    void sourceChanged(KsReadLocker& lock) override;
    void cameraProfileChanged(KsReadLocker& lock) override;
    void paramSetChanged(KsParamSet* set, KsReadLocker& lock) override;
    // Off the raster's thread the parameters are updated later, on it.
    void pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock) override;
    void settingsReset(KsReadLocker& lock) override;
    void paramToSettings(KsParamSpec* param, KsReadLocker& lock) override;

    // Re-evaluates the noise profile in use (the camera profile's when it
    // is usable and "Camera profile" is chosen) and the colour matrices.
    // With fallBackToAnalysis, an unusable camera profile selects "Analyze
    // image". Runs on the raster's thread; from another it is queued.
    void updateNoiseProfile(bool fallBackToAnalysis, KsReadLocker& lock);
    // 4 while the current quality is not 0, else 3.
    int32_t presetMethod() const;
    // Fills the smart-preset cache from the trained store when it is not
    // valid for the current method, under one process-wide lock.
    void lookupSmartPreset(KsReadLocker& lock);
    // The current settings' luminance switch (for the settings dialog).
    bool lumNoiseEnabled() const;

    // --- State, read under the settings mutex (for tests and tools) ---
    KsMatrix camToWork() const;
    KsMatrix workToCam() const;
    KsRefPtr<KsNoiseProfile> profileInUse() const;
    bool smartPresetValid() const;
    int32_t smartPresetResult() const;
    // Luminance smoothing, residual, chroma and defringe strengths.
    void smartValues(int32_t values[4]) const;

    KsModeParam* modeParam() const { return m_mode; }
    KsEnumParam* qualityParam() const { return m_quality; }
    KsBoolParam* lumEnabledParam() const { return m_lumEnabled; }
    KsIntParam* lumSmoothingParam() const { return m_lumSmoothing; }
    KsIntParam* lumResidStrengthParam() const { return m_lumResidStrength; }
    KsIntParam* chromaStrengthParam() const { return m_chromaStrength; }
    KsIntParam* defringeStrengthParam() const { return m_defringeStrength; }
    KsEnumParam* profileModeParam() const { return m_profileMode; }
    KsNoiseProfileParam* noiseProfileParam() const { return m_noiseProfile; }
    KsIntParam* sharpenStrengthParam() const { return m_sharpenStrength; }
    KsFloatParam* sharpenRadiusParam() const { return m_sharpenRadius; }
    KsIntParam* sharpenMaskingParam() const { return m_sharpenMasking; }

public slots:
    void trainPreset();
    void resetPreset();
    void exportPresets();
    void importPresets();
    void copyFromOtherPreset();
    void viewPreset();

private:
    // The edit hook of the four strengths.
    static KsFieldMask strengthEdited(Settings& record, double previous);
    // What one tile needs of the settings and the raster's state, copied
    // under the settings mutex.
    struct TileSetup;

    void addNoiseParams();
    void addSharpenParams();
    Settings* current() const { return static_cast<Settings*>(settings()); }
    const KsCameraProfile* cameraProfileOrNull(KsReadLocker& lock) const;
    // Marks the smart cache invalid with result 3; the caller holds the
    // settings mutex.
    void dropSmartCache();
    // The store's records were replaced (imported or copied): the next
    // tile looks them up again.
    void smartRecordsReplaced();
    // Replaces the profile in use; true when it changed. The caller holds
    // the settings mutex.
    bool takeProfile(const KsRefPtr<KsNoiseProfile>& profile);
    // Gives the NoiseProfile parameter the profile in use.
    void showProfile();
    // Runs fn on the raster's thread with a read hold of the image: at
    // once when called there, else queued.
    template <class Fn>
    bool onOwnThread(Fn fn);
    // Builds the automatic profile unless there is one. Without wait it
    // returns false at once while another thread measures.
    bool ensureAutoProfile(KsReadLocker& lock, bool wait);
    void setBusy(bool busy);
    void smartPresetsChanged(KsReadLocker& lock);
    TileSetup tileSetup() const;
    KsRefPtr<KsPlanarData> sourceBlock(KsRaster* raster, int32_t level, const KsRect& rect, int32_t edgeMode,
                                       KsCalcStatus& status, KsReadLocker& lock);
    KsRefPtr<KsPlanarData> pilotBlock(const KsRefPtr<KsPlanarData>& block, int32_t level, const KsRect& grown,
                                      KsCalcStatus& status, KsReadLocker& lock);
    void runNoiseEngine(const TileSetup& setup, KsRefPtr<KsPlanarData>& block, KsRefPtr<KsPlanarData> pilot,
                        KsRefPtr<KsPlanarData>& output, int32_t level, const KsRect& grown, const KsRect& used,
                        const KsCalcStatus& status);
    void runSharpenOnly(const TileSetup& setup, const KsRefPtr<KsPlanarData>& block,
                        KsRefPtr<KsPlanarData>& output, int32_t level, const KsCalcStatus& status);

    KsModeParam* m_mode = nullptr;
    KsEnumParam* m_quality = nullptr;
    KsBoolParam* m_lumEnabled = nullptr;
    KsIntParam* m_lumSmoothing = nullptr;
    KsIntParam* m_lumResidStrength = nullptr;
    KsIntParam* m_chromaStrength = nullptr;
    KsIntParam* m_defringeStrength = nullptr;
    KsEnumParam* m_profileMode = nullptr;
    KsNoiseProfileParam* m_noiseProfile = nullptr;
    KsIntParam* m_sharpenStrength = nullptr;
    KsFloatParam* m_sharpenRadius = nullptr;
    KsIntParam* m_sharpenMasking = nullptr;

    // Guarded by the settings mutex.
    KsMatrix m_camToWork;
    KsMatrix m_workToCam;
    KsRefPtr<KsNoiseProfile> m_profile;
    int32_t m_smartMethod = 4;
    int32_t m_smartResult = 3;
    int32_t m_smartValues[4] = {25, 65, 50, 0};
    bool m_smartValid = false;
};
