#pragma once

#include "core/KsPool.h"
#include "numerics/KsXMP.h"
#include "pixel/KsPixel.h"
#include "processing/profiles/KsColorMap.h"
#include "processing/stages/KsBWEngine.h"
#include "raster/KsRaster.h"
#include "raster/KsSettingsFields.h"

#include <QPointer>
#include <QString>

#include <cstdint>

class KsColorMapParam;
class KsEnumParam;
class KsFloatParam;
class KsPresetManager;

// The black-and-white stage (instance 0). Each pixel's colour becomes a
// grey value through a base filter (one of seven channel mixes) refined by
// an editable filter colour map (settings group BWFilter); the grey is then
// toned between a shadow and a highlight colour about a split point
// (group BWToning). Both halves have presets of their own, "BlackAndWhite"
// and "Toning".
//
// The stage is cheap and keeps no tiles: every request converts the
// source's pixels, with an engine taken from the raster's own pool, so
// that tiles computed at once use one engine each and an engine keeps its
// tables from one tile to the next.
class KsBWRaster : public KsRaster
{
    Q_OBJECT

public:
    class Settings;
    using Fields = KsSettingsFields<Settings, 5>;

    // One record for the whole stage: every field belongs to every
    // instance.
    class Settings : public KsFieldSettings<Settings>
    {
    public:
        static const Fields& fields();

        // With presets, the "Neutral" toning and filter presets are read
        // over the defaults when the preset database holds them.
        explicit Settings(KsBWRaster* owner = nullptr, bool withPresets = false);

        // From another record of this class only; the instance is not used.
        void assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker) override;
        void writeXmp(const char* ns, KsXMP& xmp, int32_t instance, KsSettingsGroups groups,
                      KsMutexLocker& locker) override;
        // Properties absent from the packet, and colours that are not three
        // usable numbers, leave their fields.
        void readXmp(const char* ns, KsXMP& xmp, int32_t instance, KsMutexLocker& locker) override;
        bool sameAs(const Settings& other, int32_t instance) const;

        // The two halves; the caller holds the mutex.
        void readFilter(const char* ns, const KsXMP& xmp);
        void readToning(const char* ns, const KsXMP& xmp);
        void writeFilter(const char* ns, KsXMP& xmp) const;
        void writeToning(const char* ns, KsXMP& xmp) const;

        QPointer<KsBWRaster> owner;
        // The id of a base filter; an unknown id converts as "Neutral".
        int32_t baseFilter;
        KsColorMap filterMap;
        KsPixel shadowColor{128.0f, 128.0f, 128.0f, 256.0f};
        KsPixel highlightColor{128.0f, 128.0f, 128.0f, 256.0f};
        float splitPoint;
        float splitWidth;
    };

    // The text form of a toning colour: red, green and blue in the 'g'
    // format with six significant digits, single blanks between, in the C
    // locale's form whatever the process's locale.
    static QString colorText(const KsPixel& color);
    // True, and the colour with alpha 256, when the text starts with three
    // finite numbers whose sum is positive; otherwise false and the colour
    // left as it was (a colour summing to 0 or less cannot be normalised
    // for toning).
    static bool parseColorText(const QString& text, KsPixel& color);

    // Copies, of the filter half (BWFilter) and the toning half (BWToning),
    // the properties that the source packet holds; absent ones are not
    // touched. The instance is not used.
    static void copySettings(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                             const char* destinationNs, KsXMP& destination);

    // What the engine is given for the settings: the split level
    // 256 (splitPoint / 256)^2 and the softness 4 (1 - splitWidth)^2.
    static float splitLevel(float splitPoint);
    static float splitSoftness(float splitWidth);
    // Configures an engine from a record; the caller holds its mutex.
    static void configureEngine(const Settings& settings, KsBWEngine& engine);

    KsBWRaster(KsImageCore* image, KsReadLocker& lock);
    ~KsBWRaster() override;

    SettingsBase* newSettings() override;
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
    void sourceChanged(KsReadLocker& lock) override;
    void pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock) override;
    void paramToSettings(KsParamSpec* param, KsReadLocker& lock) override;

    KsPresetManager* filterPresets() const { return m_filterPresets; }
    KsPresetManager* toningPresets() const { return m_toningPresets; }
    KsPool<KsBWEngine>& enginePool() { return *m_pool; }

    // The raster a request of that quality converts: the source, or for
    // quality 1 below a noise stage that stage's own source.
    KsRaster* inputFor(int32_t requiredQuality) const;

public slots:
    // Called by the preset managers' serializers on the GUI thread; each
    // takes the image's read lock. The flags are not used.
    void applyFilterPreset(const KsXMP& xmp, uint32_t flags);
    void serializeFilterPreset(KsXMP& xmp, uint32_t flags);
    void applyToningPreset(const KsXMP& xmp, uint32_t flags);
    void serializeToningPreset(KsXMP& xmp, uint32_t flags);

private:
    // The edit hook of the base filter.
    static KsFieldMask baseFilterEdited(Settings& record, double previous);
    void addFilterParams();
    void addToningParams();
    void pushToningColor(int index, const KsPixel& color, KsParamTarget target);
    // The colour of a record of "ToningColorMap"; the fallback when the
    // map has no such record.
    KsPixel toningColor(int index, const KsPixel& fallback) const;
    void convertRows(const KsPlanarData& source, KsChunkyData& destination, KsBWEngine& engine,
                     const KsCalcStatus& status);
    Settings* currentSettings() const { return static_cast<Settings*>(settings()); }

    KsPool<KsBWEngine>* m_pool;
    KsPresetManager* m_filterPresets = nullptr;
    KsPresetManager* m_toningPresets = nullptr;
    KsEnumParam* m_baseFilter = nullptr;
    KsColorMapParam* m_filterMap = nullptr;
    KsColorMapParam* m_toningMap = nullptr;
    KsFloatParam* m_splitPoint = nullptr;
    KsFloatParam* m_splitWidth = nullptr;
};
