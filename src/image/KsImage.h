#pragma once

#include "core/KsRefPtr.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/metadata/KsMetadata.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsHistogram.h"
#include "pixel/KsPixel.h"
#include "processing/color/KsColorProfile.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsImageCore.h"

#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <QVector>

#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

class KsLayer;
class KsPreset;
class KsRaster;
class KsRawRaster;
class KsRGGBConverter;
class KsReadLocker;
class KsStatus;
class KsWriteLocker;
class KsXMP;

// The open image document: it owns the read/write lock of its rasters
// (through KsImageCore), its metadata record, its base layer, its camera
// profile and its cached preview. It is what KsImageIO::saveImage saves.
class KsImage : public KsImageCore, public KsImageIO::SaveSource
{
    Q_OBJECT

public:
    KsImage();
    ~KsImage() override;

    // 0 unchanged, 1 modified.
    int status() const { return m_status; }
    bool isModified() const { return m_status != 0; }
    // Stores the flag; statusChanged when it changed.
    void setModified(bool modified);

    QImage preview() const { return m_preview; }
    // Clears the cached preview; with the flag, an unmodified image
    // becomes modified (statusChanged). contentsChanged in every case.
    void setPreview(const QImage& image, bool markModified);

    // The image's metadata record, part of the image.
    KsMetadata& metadataRecord() { return m_metadata; }
    const KsMetadata& metadataRecord() const { return m_metadata; }
    bool hasOwnSettings() const { return m_metadata.hasOwnSettings(); }

    // True when the source raster holds raw data: the demosaicing stage
    // over a raw raster, or a packed raster of the X-Trans (1) or
    // monochrome DNG (2) kind. False without a base layer.
    bool isRaw() const override;

    // A new layer over the raster becomes the image's base layer (and
    // active layer). Called with the image's lock held for writing.
    void createBaseLayer(KsRaster* raster, KsWriteLocker& locker);

    // The image's camera profile: read under a read hold (tile
    // computations on worker threads do), changed only under a write hold.
    const KsCameraProfile& cameraProfile(KsReadLocker& lock) const;
    KsCameraProfile& cameraProfile(KsWriteLocker& lock);
    // Copies the profile into the image and makes it active; with notify,
    // cameraProfileChanged is emitted with the caller's hold released, as
    // every raster takes the lock when it hears it.
    void setCameraProfile(const KsCameraProfile& profile, KsWriteLocker& locker, bool notify);
    // Nothing when the flag is unchanged; else sets it and notifies as
    // above.
    void setCameraProfileActive(bool active, KsWriteLocker& locker);
    // Gives the image its camera profile after the base layer is in place.
    void loadCameraProfile(KsWriteLocker& locker);

    // --- Raw levels and estimates ----------------------------------------
    // Each is derived once from the raw data on first request, under a lock
    // of its own, and published when done; a tile that asks meanwhile waits
    // and takes the result. None takes the image's lock: the caller's read
    // hold is enough, and a second hold would block behind a waiting writer.

    // Red, green, blue and fourth clip levels: the raw raster's channel
    // maxima through the camera rules (rawClipLevelsFor); 256 each, not
    // remembered, while the image has no demosaic stage.
    KsPixel rawClipLevels(KsReadLocker& lock) const;
    // The per-make rules on channel maxima {red, green, blue, fourth}.
    static KsPixel rawClipLevelsFor(const QString& make, const QString& model, const float maxima[4]);
    // The raw raster's green maximum; 256 without a demosaic stage.
    float rawWhiteLevel(KsReadLocker& lock) const;
    bool rawClipLevelsKnown() const { return m_clipLevelsDone.load(std::memory_order_acquire); }
    // Stores the levels as computed (readers of non-raw data).
    void setRawClipLevels(float red, float green, float blue, float alpha);

    // The as-shot gains: the camera's "WB levels", else a measurement
    // against the embedded preview, else "WB daylight", else (2, 1, 1.4, 1)
    // with false. Computed once until the camera profile changes.
    bool asShotColorEstimate(KsReadLocker& locker, float gains[4]) override;
    // Compares the embedded preview with the half-size raw colour in a
    // 16 x 16 grid; false when the image is not raw, has no file or no
    // preview, or the comparison gives no finite positive gains.
    bool measureAsShotColor(KsMetadata& metadata, float gains[4], KsReadLocker& locker);
    // The comparison itself, on 8-bit preview cell means and raw cell
    // means: the weighted mean ratio of preview to raw red and blue over
    // green, the preview first mapped through the inverse illuminant
    // matrix. Dark cells are skipped; false without finite positive gains.
    static bool asShotFromCells(const QVector<KsPixel>& previewCells, const QVector<KsPixel>& rawCells,
                                const float thresholds[3], const KsMatrix& inverse, float gains[4]);
    // Marks the as-shot estimate as not computed.
    void invalidateAsShotColor() { m_asShotDone.store(false, std::memory_order_release); }
    // How many times the estimate was computed.
    int asShotColorRuns() const { return m_asShotRuns.load(); }

    // The image's noise profile, measured on first use over level 0 of the
    // raster at the bottom of the given raster's chain (the raw planes of a
    // raw image) under the process-wide noise-profile mutex.
    KsNoiseProfile autoNoiseProfile(KsRaster* raster, KsStatus* status, KsReadLocker& locker);
    // Replaces the profile; a profile that is not valid lets the next
    // request measure again.
    void setNoiseProfile(const KsNoiseProfile& profile);
    // How many measurements autoNoiseProfile has started.
    int autoNoiseProfileRuns() const { return m_noiseRuns.load(); }

    // The histogram of the embedded preview of a raw image, filled once
    // under the clip-data lock; null for other images and without preview.
    const KsHistogram* previewHistogram();

    // The pyramid of clip masks of the raw raster, built once under the
    // process-wide clip-data lock; null while disabled or without a
    // demosaic stage. The entry for a level is clamp(level - shift).
    KsRefPtr<KsChunkyData> clipMask(int32_t level, KsReadLocker& locker, KsStatus* status) override;
    int32_t clipMaskScale(int32_t level, KsReadLocker& locker) override;
    void setClipMasksEnabled(bool enabled);
    void invalidateClipMasks();
    // How many times the level-0 mask was computed.
    int clipMaskRuns() const { return m_clipMaskRuns.load(); }

    // The camera profile's active sensor profile while the profile is in use.
    const KsSensorProfile* rawSensorProfile(KsReadLocker& locker) override;

    // For a raw image, refills the image's preview histogram from the
    // file's embedded preview (serialised process-wide) and copies it into
    // the caller's; false for other images and without a preview.
    bool previewHistogram(KsHistogram& histogram) override;
    // The linear clip levels of the active sensor profile; 256 each until
    // the sensor profile carries clip levels.
    KsPixel sensorClipLevels() const override;

    // Every raster of the base layer returns to its default settings, and
    // stages above the source are switched off. The holder receives the
    // default preset of the image's kind; it stays empty (no name) while
    // the image has no default presets.
    void resetSettings(KsWriteLocker& locker, KsRefPtr<KsPreset>& preset);
    // Applies the settings that one namespace of the packet holds to every
    // raster of the base layer.
    void loadSettings(const char* ns, KsXMP& packet, KsWriteLocker& locker);

    // Writes the settings of every raster of the base layer whose settings
    // groups are in the mask (-1: all) into the namespace of the packet.
    // Called with the image's lock held.
    void writeSettings(const char* ns, KsXMP& packet, int32_t groupMask, KsReadLocker& locker);

    // --- Saving ------------------------------------------------------------

    // The image record's output settings and the shadow setting.
    const KsOutputSettings& outputSettings() const override { return m_metadata.output; }
    bool shadowXmp() const override;
    // Renders the image into the output file with the writer of the path's
    // suffix, then embeds the output's XMP and, with embedded settings and
    // shadow files on, writes it also as the shadow file. Any failure,
    // including one of the metadata, throws KsEx.
    void writeOutputFile(const QString& outputPath, const QString& shadowPath, KsStatus* status) override;
    // Fills the record of a rendered output from the image's record: upright
    // TIFF values and the output resolution, the output size of the pyramid
    // level the size fraction asks for (sides swapped for a quarter turn),
    // no colour space or interoperability values, this program as creator
    // and now as the dates. The image's own output settings receive the
    // size, level and fraction too. KsEx when the image has no pixels.
    void prepareOutputMetadata(KsMetadata& output);
    // Fills the record that the sidecar receives.
    void prepareSettingsMetadata(KsMetadata& record);
    // Stores the image's metadata and editor settings in its ".xmp"
    // sidecar (an existing one in either letter case), and keeps the shadow
    // file in step: written while shadow files are on, else removed (a
    // failure to remove is only logged).
    void saveSettingsToSidecar();
    // Stores the metadata and editor settings inside the image file, with
    // a safe update, and keeps the shadow file in step as above, except
    // that a failure to remove it throws. Raw files, sidecars and previews
    // are never rewritten: KsEx, and nothing is written.
    void saveSettingsToFile();

    // Loads the file into the image: metadata, reader, source raster,
    // camera profile, default settings, then the settings of the packet
    // (when given) or of the file. A maximum size below 1 keeps the full
    // resolution. A cancelled open returns with no base layer; failures
    // throw KsEx.
    void openFile(const QString& path, int maxSize, KsXMP* packet, KsStatus* status);
    // What opening does once the source raster is in place, under the
    // write lock: default settings, then those of the linked or own
    // namespace of the packet, else the file's own settings.
    void applyOpeningSettings(bool rawReader, KsXMP* packet);
    // The modified flag an opened image starts with: always for raw files,
    // else unless the default preset is "Neutral" (any letter case).
    static bool modifiedAfterOpen(bool raw, const QString& defaultPresetName);

    // The whole stage stack, from the first pyramid level whose width or
    // height is below twice the limit (at most the last level), as an
    // RGB32 QImage through the output profile, under the read lock.
    QImage renderToQImage(int limit, const KsColorProfileRef& outputProfile);

    // Switches a stage on in the base layer, after `after` (null: right
    // above the source raster), or off. Under the image's write hold;
    // failures are logged, never thrown.
    void activateStage(const QString& className, int instance, KsRaster* after, KsWriteLocker& locker);
    void deactivateStage(const QString& className, int instance, KsWriteLocker& locker);

signals:
    void statusChanged();
    void contentsChanged();
    // Around the automatic noise-profile measurement.
    void beginAutoNoiseProfile();
    void endAutoNoiseProfile();

private slots:
    // A stage left the base layer, inside the caller's write hold.
    void rasterDeactivating(KsLayer* layer, KsRaster* raster, KsWriteLocker& locker);

private:
    static void logStageError(const QString& className, const std::exception_ptr& error);
    void applyOwnSettings(KsWriteLocker& locker);
    void outputSize(KsMetadata& output);
    void writeSettingsPacket(KsMetadata& record);
    void updateShadow(const KsXMP& packet, bool removalMayFail);
    QString settingsFilePath() const;
    void emitCameraProfileChanged(KsReadLocker& locker);

    QImage m_preview;
    int m_status = 0;
    KsMetadata m_metadata;
    KsCameraProfile m_cameraProfile;

    // --- Raw levels and estimates ----------------------------------------
    KsRawRaster* rawRaster() const;
    bool asShotFromLevels(const QList<float>& levels, float gains[4]) const;
    void buildClipMasks(KsRGGBConverter* converter, KsReadLocker& locker, KsStatus* status);

    // The masks leave under the clip-data lock when the image goes.
    struct ClipMasks
    {
        ~ClipMasks();
        std::vector<KsRefPtr<KsChunkyData>> levels;
        int32_t scale = 1;
        int32_t shift = 0;
        bool enabled = true;
        bool done = false;
    };

    mutable std::mutex m_clipLevelsMutex;
    mutable std::atomic<bool> m_clipLevelsDone{false};
    mutable KsPixel m_rawClipLevels{256.0f, 256.0f, 256.0f, 256.0f};
    mutable std::atomic<bool> m_whiteLevelDone{false};
    mutable float m_rawWhiteLevel = 256.0f;
    std::mutex m_asShotMutex;
    std::atomic<bool> m_asShotDone{false};
    float m_asShotGains[4] = {2.0f, 1.0f, 1.4f, 1.0f};
    bool m_asShotDerived = false;
    std::atomic<int> m_asShotRuns{0};
    KsNoiseProfile m_noiseProfile;
    bool m_noiseMeasured = false;
    std::atomic<int> m_noiseRuns{0};
    KsHistogram m_previewHistogram;
    bool m_previewHistogramDone = false;
    bool m_previewHistogramValid = false;
    ClipMasks m_clipMasks;
    std::atomic<int> m_clipMaskRuns{0};
};
