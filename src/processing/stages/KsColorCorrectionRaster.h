#pragma once

#include "core/KsPool.h"
#include "numerics/KsStepFunc.h"
#include "pixel/KsPixel.h"
#include "processing/profiles/KsColorEngine.h"
#include "processing/stages/KsCASettings.h"
#include "raster/KsRaster.h"
#include "raster/KsSettingsFields.h"

#include <QMap>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class KsBoolParam;
class KsCASection;
class KsCameraProfile;
class KsColorParam;
class KsEnumParam;
class KsFloatParam;
class KsIntParam;
class KsLateralCACorrector;
class KsModeParam;
class KsXMP;

// Slider steps of a colour temperature: 50 K up to 7000 K, 250 K up to
// 10000 K and 1000 K above. Neither direction clamps; min and max only
// decide equality.
class KelvinStepFunc : public KsStepFunc
{
public:
    KelvinStepFunc(float min, float max);
    int stepFromValue(float value) const override;
    float valueFromStep(int step) const override;
    KsStepFunc* clone() const override;
    bool equals(const KsStepFunc& other) const override;

    float minValue;
    float maxValue;
    int32_t step7000 = 0;
    int32_t step10000 = 0;
};

// The tint curve of the WBTint slider (-100 to 100) against the tint
// (-80 to 80): linear with slope 0.2 up to slider 50, then 1.4.
float ksTintFromSlider(float slider);
float ksSliderFromTint(float tint);

// The colour-correction stage: white balance, light source and colour
// recovery (instance 0, parameter set 0) and plain chromatic-aberration
// correction (instance 1, parameter set 1: the red and blue planes of the
// source block resampled radially before the colour half).
//
// White-balance modes: 0 from camera (the as-shot white; as 2 without a
// camera white), 1 automatic (measured once per source), 2 from the
// profile's active illuminant, 3 manual (temperature and tint).
class KsColorCorrectionRaster : public KsRaster
{
    Q_OBJECT

public:
    class Settings;
    using Fields = KsSettingsFields<Settings, 16>;

    class Settings : public KsFieldSettings<Settings>, public KsCASettings
    {
    public:
        static const Fields& fields();

        // With an owner: the mode and raw white follow from the owner's
        // camera white and profile, as the owner found them when it was
        // made (records are made while the caller holds the image's lock,
        // so they ask nothing of the image); the colour recovery comes
        // from the settings store.
        explicit Settings(KsColorCorrectionRaster* owner);

        // The owner comes with the fields.
        void assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker) override;
        // A raw white that is not three finite values above 0 is ignored;
        // modes, light source and strength are brought into their ranges.
        // The caller holds the owner image's lock.
        void readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker) override;
        // Whether a stored lookup mode reads as the analysis.
        bool keepsAnalysis() const;

        // The two halves of the invariant between raw white and
        // temperature with tint.
        void setRawWhite(const KsPixel& white, const KsCameraProfile* profile);
        void setTemperatureTint(float temperature, float tint, const KsCameraProfile* profile);

        int32_t lightSource;
        QString lightSourceName;
        int32_t mode;
        KsPixel rawWhite{0.0f, 0.0f, 0.0f, 0.0f};
        float temperature;
        float tint;
        int32_t colorRecovery;
        QPointer<KsColorCorrectionRaster> owner;
    };

    // Copies the properties of the selected halves that the source packet
    // holds, with their types.
    static void copySettingsGroups(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                                   const char* destinationNs, KsXMP& destination);

    KsColorCorrectionRaster(KsImageCore* image, KsReadLocker& lock);
    ~KsColorCorrectionRaster() override;

    SettingsBase* newSettings() override;
    SettingsBase* newDefaultSettings() override;
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
    void sourceChanged(KsReadLocker& lock) override;
    // Off the raster's thread the parameters are updated later, on it.
    void pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock) override;
    void settingsReset(KsReadLocker& lock) override;
    void paramToSettings(KsParamSpec* param, KsReadLocker& lock) override;
    void loadUiState(int32_t instance, KsReadLocker& lock) override;
    void saveUiState(bool cancelled, KsReadLocker& lock) override;
    void cameraProfileChanged(KsReadLocker& lock) override;

    // The current settings' raw white (read by the noise stage).
    KsPixel rawWhite() const;
    void setLightSource(int32_t kind, const QString& name, KsReadLocker& lock);
    // The white of the profile's active illuminant through the sensor
    // response's inverse; the D50 white in camera space without one.
    KsPixel profileRawWhite(KsReadLocker& lock) const;
    bool hasCameraWhite() const { return m_cameraWhite; }
    // The camera profile while the image has one, else null.
    const KsCameraProfile* cameraProfileOrNull(KsReadLocker& lock) const;
    KsPixel autoRawWhite() const;
    float manualTemperature() const { return m_manualTemperature; }
    float manualTint() const { return m_manualTint; }
    void computeAutoWhite(KsReadLocker& lock);
    // How many times the automatic white was measured (for tests).
    int autoWhiteRuns() const { return m_autoWhiteRuns.load(); }

    // The light-source items from the camera profile; every item has an
    // id of its own: kinds below 100 for the first illuminant of a kind,
    // 100 + n for later ones, custom and session lights.
    void buildLightSourceList(KsReadLocker& lock);
    bool lightSourceChanged(const Settings& settings) const;
    void selectLightSourceItem(int32_t kind, const QString& name);
    int indexOfLightByName(const QString& name) const;

    KsEnumParam* lightSourceParam() const { return m_lightSource; }
    KsEnumParam* modeParam() const { return m_mode; }
    KsIntParam* temperatureParam() const { return m_temperature; }
    KsFloatParam* tintParam() const { return m_tint; }
    KsColorParam* samplerParam() const { return m_sampler; }
    KsIntParam* recoveryParam() const { return m_recovery; }
    KsBoolParam* showRecoveryParam() const { return m_showRecovery; }
    KsPool<KsColorEngine>& enginePool() { return *m_engines; }

    // White balance, highlight handling and the illuminant pass of the
    // rectangle t of block b into the output.
    void correctColors(const KsChunkyData& block, const KsRect& t, KsRefPtr<KsChunkyData>& destination,
                       KsCalcStatus& status, KsReadLocker& lock);

    // --- Plain chromatic-aberration section (instance 1) ---
    // The section's parameters, state, model, lookup and analysis.
    KsCASection* caSection() const { return m_ca; }
    // The source's displacement samples: the raw planes when the source
    // is the demosaic stage, else the source's own pixels.
    void measureCASamples(QList<KsLateralCAFeature>& red, QList<KsLateralCAFeature>& blue, KsStatus* status,
                          KsReadLocker& lock) override;
    // New settings make a failed analysis due again.
    void setSettings(const SettingsBase& source, int32_t instance, KsReadLocker& lock) override;
    // The lookup and the analysis, each once, under a process-wide mutex.
    void lookUpCAPreset(KsReadLocker& lock);
    void analyzeCA(KsReadLocker& lock);

public slots:
    void cameraProfileCreated();
    void onLensInfoChanged();
    void trainCAPreset();
    void resetCAPreset();
    void exportCAPresets();
    void importCAPresets();
    void copyFromOtherCAPreset();
    void viewCAPreset();

private slots:
    // The push of the current settings posted from a pool thread.
    void pushSettingsToParams();

private:
    // The edit hooks of the white balance: the temperature and tint pair,
    // and the mode.
    static KsFieldMask temperatureEdited(Settings& record, double previous);
    static KsFieldMask modeEdited(Settings& record, double previous);
    // The source block g at a level with the red and blue planes
    // resampled by the model inside `needed` (within g); the rest of the
    // block holds the model's fill.
    void correctedBlock(int32_t level, const KsRect& g, const KsRect& needed, KsLateralCACorrector& model,
                        KsRefPtr<KsChunkyData>& block, KsCalcStatus& status, KsReadLocker& lock);
    // The part of the source frame that the model's resampling of region
    // (level pixels) reads, with the same results as the whole frame.
    static KsRect readFrame(KsLateralCACorrector& model, const KsRect& frame, const KsRect& region, int32_t scale);

    struct LightItem
    {
        int32_t kind;
        QString name;
    };

    void addColorParams(KsReadLocker& lock);
    void addCAParams();
    // The raw white of the settings' mode (0 as 2 without camera white;
    // 3 keeps it), with temperature and tint from it.
    void whiteFromMode(Settings& s, KsReadLocker& lock);
    void resolveLightSource(Settings& s, KsReadLocker& lock);
    void forgetResolvedLight();
    void sampleToSettings(Settings& s, KsReadLocker& lock);
    KsPixel delinearise(const KsPixel& p, KsReadLocker& lock) const;
    KsPixel linearise(const KsPixel& p, KsReadLocker& lock) const;
    void invalidateIfActive(KsReadLocker& lock);
    Settings* current() const { return static_cast<Settings*>(settings()); }
    int32_t idOfLight(int32_t kind, const QString& name) const;

    KsEnumParam* m_lightSource = nullptr;
    KsEnumParam* m_mode = nullptr;
    KsIntParam* m_temperature = nullptr;
    KsFloatParam* m_tint = nullptr;
    KsColorParam* m_sampler = nullptr;
    KsIntParam* m_recovery = nullptr;
    KsBoolParam* m_showRecovery = nullptr;
    KsCASection* m_ca = nullptr;

    // What each light-source item id stands for.
    QMap<int32_t, LightItem> m_lightItems;
    bool m_cameraWhite = true;
    // What newly made records start from (they are made under the
    // caller's hold of the image's lock, so they ask nothing of it).
    KsPixel m_initialWhite{128.0f, 128.0f, 128.0f, 256.0f};
    float m_initialTemperature = 5000.0f;
    float m_initialTint = 0.0f;
    bool m_lightDefaultApplied = false;
    int32_t m_resolvedKind = -2;
    QString m_resolvedName;
    KsPixel m_resolvedWhite{0.0f, 0.0f, 0.0f, 256.0f};
    float m_manualTemperature = 5000.0f;
    float m_manualTint = 0.0f;
    // The caller's hold on the image's lock while an edit's hooks run.
    KsReadLocker* m_editLock = nullptr;
    std::atomic<bool> m_autoWhiteValid{false};
    KsPixel m_autoWhite{0.0f, 0.0f, 0.0f, 0.0f};
    std::atomic<int> m_autoWhiteRuns{0};
    // Held by pointer: the pool's destructor may throw, a raster's not.
    std::unique_ptr<KsPool<KsColorEngine>> m_engines{new KsPool<KsColorEngine>};
};
