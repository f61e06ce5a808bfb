#pragma once

#include "core/KsRefPtr.h"
#include "numerics/KsMatrix.h"
#include "pixel/KsCFAPattern.h"
#include "processing/profiles/KsRawPlaneRaster.h"
#include "processing/stages/KsCASettings.h"
#include "processing/stages/KsRawRaster.h"
#include "raster/KsRaster.h"
#include "raster/KsSettingsFields.h"

#include <QPointer>

#include <cstdint>
#include <mutex>
#include <vector>

class KsBoolParam;
class KsCASection;
class KsEnumParam;
class KsHighlightRecovery;
class KsLateralCACorrector;
class KsXMP;

// The demosaicing stage of a raw image, the image's source raster over its
// raw raster. Mode 0 gives twice the raw planes' size (one pixel per
// photosite), mode 1 their size (one pixel per 2 x 2 cell: red, the mean
// of the greens, blue), mode 2 the mosaic itself (each photosite's sample
// in its colour's channel). A pixel aspect ratio other than 1 stretches
// the size along one axis.
//
// Mode 0 runs the Bayer engine per tile over the tile's raw planes with 8
// raw-plane pixels of margin; the highlights of its result (and of the
// half-size conversion) are rebuilt from the image's clip mask. Reduced
// levels come from this raster's level above when full quality is asked,
// else from the raw raster's levels by the half-size conversion
// (quality 2).
class KsRGGBConverter : public KsRaster, public KsRawPlaneRaster
{
    Q_OBJECT

public:
    class Settings;
    using Fields = KsSettingsFields<Settings, 12>;

    // One table of two halves: instance 0 the demosaic settings (group
    // Demosaic), instance 1 the chromatic-aberration section (group
    // ChromaticAberration, the "RawCA" properties); -1 means both.
    // Properties absent from a packet leave their fields.
    class Settings : public KsFieldSettings<Settings>, public KsCASettings
    {
    public:
        static const Fields& fields();

        explicit Settings(KsRGGBConverter* owner = nullptr) : owner(owner) { resetFields(); }

        // The owner comes with the fields.
        void assign(const SettingsBase& other, int32_t instance, KsMutexLocker& locker) override;
        // Whether a stored lookup mode reads as the analysis.
        bool keepsAnalysis() const;

        QPointer<KsRGGBConverter> owner;
        int32_t quality;
        int32_t direction;
        bool balanceGreens;
    };

    // Copies the properties of the selected halves that the source packet
    // holds, with their types; absent ones are not touched.
    static void copySettings(const char* sourceNs, const KsXMP& source, int32_t instance, KsSettingsGroups groups,
                             const char* destinationNs, KsXMP& destination);

    KsRGGBConverter(KsImageCore* image, KsReadLocker& lock);
    // Leaves the raw raster before releasing it; takes the image's write
    // lock, like every raster's destructor.
    ~KsRGGBConverter() override;

    // Set in this order: mode, pixel aspect ratio, raw raster. The first
    // two throw KsEx once the raw raster is set.
    void setMode(int32_t mode);
    int32_t mode() const { return m_mode; }
    // Clamped to 0.25..4.
    void setPixelAspectRatio(float ratio);
    float pixelAspectRatio() const { return m_pixelAspectRatio; }
    // Refuses a pattern that is no Bayer mosaic (type 0), has other than
    // four planes, or leaves a photosite without a colour 0-3.
    void setRawRaster(KsRawRaster* raw, KsReadLocker& lock);
    KsRawRaster* rawRaster() const { return m_raw.get(); }

    SettingsBase* newSettings() override;
    // caMode 2.
    SettingsBase* newDefaultSettings() override;
    void computeDimensions(int32_t& width, int32_t& height, KsReadLocker& lock) override;
    void calcRectContentsImpl(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                              KsCalcStatus& status, KsReadLocker& lock) override;
    void requestSourceTiles(int32_t level, const KsRect& rect, int32_t requiredQuality, KsPrefetchList& list,
                            KsReadLocker& lock) override;
    // Between this raster's pixels and the unstretched ones of the
    // demosaic: the pixel aspect ratio's stretch and its inverse.
    KsPointF mapPointToSource(const KsPointF& point, KsReadLocker& lock) override;
    KsPointF mapPointFromSource(const KsPointF& point, KsReadLocker& lock) override;

    void pushToParams(SettingsBase& record, KsParamTarget target, KsReadLocker& lock) override;
    void paramToSettings(KsParamSpec* param, KsReadLocker& lock) override;
    // Clears the smart-preset state of the chromatic-aberration section.
    void settingsReset(KsReadLocker& lock) override;
    // The camera-to-XYZ matrix of an enabled camera profile, else the
    // working-RGB-to-XYZ matrix; the clip levels are fetched again, and
    // an active raster drops its tiles.
    void cameraProfileChanged(KsReadLocker& lock) override;

    // The colour matrix the engine gets, and the four clip levels of the
    // demosaic and the highlight recovery.
    KsMatrix colorMatrix() const;
    void clipLevels(float levels[4]) const;

    // What the chromatic-aberration section found: whether it analysed the
    // image, and the result of its smart-preset lookup (3 none).
    bool caAnalysed() const;
    int32_t smartPresetResult() const;

    // The raw planes of the raw raster at level 0, half the image's scale.
    // The full-size tiles of a one-shot render tell the image which rows
    // of its clip mask they will read, and when they have.
    void tilesPlanned(int32_t level, const std::vector<KsPoint>& tiles, KsReadLocker& lock) override;
    void plannedTileDone(int32_t level, int32_t row, int32_t column, KsReadLocker& lock) override;

    int32_t rawPlaneWidth(KsReadLocker& lock) override;
    int32_t rawPlaneHeight(KsReadLocker& lock) override;
    KsRefPtr<KsPlanarData> calcRawPlanes(const KsRect& rect, const KsSensorProfile* profile,
                                         KsReadLocker& lock) override;

    // Raw planes of a rectangle of raw level (level - 1 in modes 0 and 2,
    // level in mode 1) into pixels: red, the mean of the greens, blue, 256.
    void halfSize(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                  KsReadLocker& lock);
    // Level 0 through the Bayer engine, then highlight recovery.
    void demosaic(const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                  KsReadLocker& lock);
    // Level 0: each photosite's sample in its colour's channel, the others 0.
    void mosaicView(const KsRect& rect, KsRefPtr<KsChunkyData>& destination, KsCalcStatus& status,
                    KsReadLocker& lock);

    // --- Raw chromatic-aberration section (instance 1) ---
    // The section's parameters, state, model, lookup and analysis.
    KsCASection* caSection() const { return m_ca; }
    // Section 1: parks the noise stage and shows the zone guides; the
    // demosaic runs "Conservative" until editing ends.
    void loadUiState(int32_t instance, KsReadLocker& lock) override;
    // The parked noise stage comes back; the shifts in force become the
    // stored shifts.
    void saveUiState(bool cancelled, KsReadLocker& lock) override;
    // Displacement samples on raw planes 0 (red), 1 (green) and 3 (blue).
    void measureCASamples(QList<KsLateralCAFeature>& red, QList<KsLateralCAFeature>& blue, KsStatus* status,
                          KsReadLocker& lock) override;
    // The raw raster and its pattern: measurements of this stage read the
    // sensor's planes.
    KsRaster* developedMosaic(KsCFAPattern& pattern) const override;
    // New settings make a failed analysis due again.
    void setSettings(const SettingsBase& source, int32_t instance, KsReadLocker& lock) override;
    // The lookup and the analysis, each once, under a process-wide mutex.
    void lookUpCAPreset(KsReadLocker& lock);
    void analyzeCA(KsReadLocker& lock);

public slots:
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
    // Whether the raw planes of level-0 tiles are corrected now.
    bool correctsRawPlanes() const;
    // The planes of S corrected by the model, read from the raw raster
    // with the model's reach and 6 more raw-plane pixels around S.
    KsRefPtr<KsPlanarData> correctedRawPlanes(const KsRect& s, KsLateralCACorrector& model, KsCalcStatus& status,
                                              KsReadLocker& lock);

    // The raw level whose cells make this raster's level.
    int32_t rawLevelOf(int32_t level) const;
    // The horizontal and vertical stretch of the pixel aspect ratio.
    void stretchFactors(double& horizontal, double& vertical) const;
    bool isStretched() const { return m_pixelAspectRatio != 1.0f; }
    // The unstretched rendering's size at a level (level 0 or the
    // half-size conversion's levels).
    KsRect unstretchedBounds(int32_t level) const;
    // The unstretched pixels that the resampling of rect reads.
    KsRect unstretchedRect(int32_t level, const KsRect& rect) const;
    // Level 0 in the raster's mode, or the half-size conversion of a
    // reduced level, without the stretch.
    void calcUnstretched(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                         KsCalcStatus& status, KsReadLocker& lock);
    // The stretched rectangle from the unstretched pixels: bilinear, or
    // the nearest pixel in the mosaic view.
    void calcStretched(int32_t level, const KsRect& rect, KsRefPtr<KsChunkyData>& destination,
                       KsCalcStatus& status, KsReadLocker& lock);
    // The active sensor profile's clip levels, once per camera profile.
    void fetchClipLevels(KsReadLocker& lock);
    // Rebuilds the clipped highlights of a tile at a level and origin in
    // place from the image's clip mask; without one the tile stays.
    void recoverHighlights(KsRefPtr<KsChunkyData>& tile, int32_t level, const KsPoint& origin, KsReadLocker& lock);
    // False when recoverHighlights would leave a tile of these samples as
    // it is: none lies above its colour's clip level.
    bool mayRecoverHighlights(const KsPlanarData& rgb) const;
    // A recovery's white levels and gains for this raster's tiles.
    void setRecoveryLevels(KsHighlightRecovery& recovery) const;
    static KsRect doubledWithMargin(const KsRect& rect);
    // The full-size clip mask rows that the level-0 tile may read, with
    // some rows to spare.
    KsPoint plannedMaskRows(int32_t row, int32_t column) const;
    // The raw raster's level-0 tiles that the level-0 tile may read, with
    // some cells to spare.
    KsRect plannedRawTiles(int32_t row, int32_t column, KsReadLocker& lock) const;
    KsRect rawTileGrid() const;
    void planRawReads(const std::vector<KsPoint>& tiles, KsReadLocker& lock);
    void rawReadsDone(int32_t row, int32_t column, KsReadLocker& lock);
    void spillReducedLevels(KsReadLocker& lock);

    void addDemosaicParams();
    Settings* currentSettings() const { return static_cast<Settings*>(settings()); }

    KsEnumParam* m_quality = nullptr;
    KsBoolParam* m_balanceGreens = nullptr;
    KsEnumParam* m_direction = nullptr;
    KsCASection* m_ca = nullptr;
    int32_t m_mode = 0;
    float m_pixelAspectRatio = 1.0f;
    KsRefPtr<KsRawRaster> m_raw;
    KsCFAPattern m_pattern;
    KsMatrix m_matrix = KsMatrix::identity(3, 3);
    float m_clipLevels[4] = {256.0f, 256.0f, 256.0f, 256.0f};
    bool m_clipLevelsFetched = false;
    // Per level-0 tile, whether a one-shot render's plan counts its mask
    // rows as still to be read.
    std::mutex m_plannedMutex;
    std::vector<uint8_t> m_plannedTiles;
    // Per raw level-0 tile, the planned level-0 tiles still to read it;
    // under the same mutex.
    std::vector<int32_t> m_rawReads;
    // The raw tiles whose planned reads are all done, and whether this
    // plan has sent the reduced levels to the scratch file.
    size_t m_rawSpent = 0;
    bool m_reducedSpilled = false;
};
