#pragma once

#include "core/KsRefPtr.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/metadata/KsMetadata.h"
#include "image/document/KsStageInfo.h"
#include "numerics/KsHistogram.h"
#include "numerics/KsMatrix.h"
#include "numerics/KsPoint.h"
#include "pixel/KsPixel.h"
#include "color/KsColorProfile.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/profiles/KsNoiseProfile.h"
#include "raster/KsImageCore.h"

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QVector>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

class KsImage;
class KsLayer;
class KsPhotoshopSession;
class KsPreset;
class KsPresetManager;
class KsRaster;
class KsRawRaster;
class KsRGGBConverter;
class KsReadLocker;
class KsStatus;
class KsViewportRaster;
class KsWriteLocker;
class KsXMP;

// The counted handle of an image, as it travels through queued signals
// (metatype "KsImageRef"). The last handle dropped on another thread
// deletes the image on its own thread.
using KsImageRef = KsRefPtr<KsImage>;

// The open image document: it owns the read/write lock of its rasters
// (through KsImageCore), its metadata record, its base layer with the stack
// of stage rasters, the viewport raster, its camera profile, its cached
// thumbnail, its presets and its Photoshop sessions. It is what
// KsImageIO::saveImage saves.
class KsImage : public KsImageCore, public KsImageIO::SaveSource
{
    Q_OBJECT

public:
    KsImage();
    ~KsImage() override;

    // 0 unchanged, 1 modified.
    int status() const { return m_status; }
    bool isModified() const { return m_status != 0; }
    // Stores the flag; statusChanged with a handle to the image when it
    // changed.
    void setModified(bool modified);

    // The cached thumbnail (see updateThumbnail); null until it is built.
    QImage preview() const { return m_preview; }
    // Clears the cached thumbnail; with the flag, an unmodified image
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
    void setBaseRaster(KsRaster* raster, KsWriteLocker& locker);
    // The earlier name of setBaseRaster, which the readers call.
    void createBaseLayer(KsRaster* raster, KsWriteLocker& locker) { setBaseRaster(raster, locker); }

    // The image's camera profile: read under a read hold (tile
    // computations on worker threads do), changed only under a write hold.
    const KsCameraProfile& cameraProfile(KsReadLocker& lock) const override;
    KsCameraProfile& cameraProfile(KsWriteLocker& lock);
    // The selection of the profile's active illuminant, made on the GUI
    // thread by the colour-correction stage.
    void selectIllumProfile(int32_t kind, const QString& name, KsReadLocker& lock) override;
    bool matchColorTemperature(const KsPixel& neutral, KsReadLocker& lock) override;
    // Nothing when the profile's active sensor and illuminant profiles are
    // the image's (same identities). Else copies the profile into the
    // image, makes it active and forgets the as-shot estimate; with
    // notify, cameraProfileChanged is emitted with the caller's hold
    // released, as every raster takes the lock when it hears it.
    void setCameraProfile(const KsCameraProfile& profile, KsWriteLocker& locker, bool notify);
    // Nothing when the flag is unchanged; else sets it, forgets the
    // as-shot estimate and notifies as above.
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
    KsPixel rawClipLevels(KsReadLocker& lock) const override;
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
    // Holds the mask rows that a tile of the level with rows top ..
    // top + height - 1 samples (building the mask again first when some of
    // them gave their memory back).
    KsRefPtr<KsChunkyData> holdClipMaskRows(int32_t level, int32_t top, int32_t height, KsPoint& held,
                                            KsReadLocker& locker) override;
    void releaseClipMaskRows(int32_t first, int32_t last) override;
    void startClipMasks(KsReadLocker& locker) override;
    void planClipMaskRows(int32_t first, int32_t last) override;
    void plannedClipMaskRowsRead(int32_t first, int32_t last) override;
    // Full-size mask rows whose memory went back (for tests).
    int32_t droppedClipMaskRows();
    void setClipMasksEnabled(bool enabled);
    void invalidateClipMasks();
    // How many times the level-0 mask was computed.
    int clipMaskRuns() const { return m_clipMaskRuns.load(); }

    // The camera profile's active sensor profile while the profile is in use.
    const KsSensorProfile* rawSensorProfile(KsReadLocker& locker) override;
    // The demosaic stage's green-balance switch, on the active sensor
    // profile.
    void setBalanceGreens(bool on, KsReadLocker& lock) override;

    // For a raw image, refills the image's preview histogram from the
    // file's embedded preview (serialised process-wide) and copies it into
    // the caller's; false for other images and without a preview.
    bool previewHistogram(KsHistogram& histogram) override;
    // The linear clip levels of the active sensor profile; 256 each until
    // the sensor profile carries clip levels.
    KsPixel sensorClipLevels() const override;

    // Switches every stage off and every raster back to its defaults, then
    // on a raw image switches on colour correction, tone and contrast,
    // noise reduction and sharpening, and applies the default preset. The
    // holder receives the default preset; it stays empty (no name) when
    // there is none. The image is then modified.
    void resetSettings(KsWriteLocker& locker, KsRefPtr<KsPreset>& preset);
    // Applies one namespace of a complete packet: its orientation (over one
    // of priority 1 or lower, turning the view), the stage states and
    // settings (readSettings), and a light-source profile it carries, which
    // the colour correction then uses; a damaged profile is one warning.
    void loadSettings(const char* ns, KsXMP& packet, KsWriteLocker& locker);

    // Replaces the namespace of the packet with the stage states and the
    // settings of the groups in the set (empty: all stage groups), with
    // Orientation the orientation and, for a raw image whose camera profile
    // is in use, with IllumProfile and SensorProfile its light-source and
    // sensor profiles; all() writes everything. Called with the image's
    // lock held.
    void writeSettings(const char* ns, KsXMP& packet, KsSettingsGroups groups, KsReadLocker& locker);

    // --- What the noise stage asks of the image ---
    // The automatic noise profile above, copied into profile; true when it
    // is valid.
    bool autoNoiseProfile(KsRaster* raster, KsReadLocker& lock, KsNoiseProfile& profile) override;

    // --- Saving ------------------------------------------------------------

    // The image record's output settings and the shadow setting.
    const KsOutputSettings& outputSettings() const override { return m_metadata.output; }
    bool shadowXmp() const override;
    // Renders the image into the output file with the writer of the path's
    // suffix, then embeds the output's XMP and, with embedded settings and
    // shadow files on, writes it also as the shadow file. Any failure,
    // including one of the metadata, throws KsEx.
    void writeOutputFile(const QString& outputPath, const QString& shadowPath, KsStatus* status) override;
    // While the image develops for a render, on the thread that waits for
    // it: compresses the next band of a JPEG output whose rows are made,
    // for the render's write to take (KsJPEGWriter::compressAhead). False
    // when there was none; never throws.
    bool writeAhead();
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
    // Failures throw.
    QImage renderToQImage(int limit, const KsColorProfileRef& outputProfile);

    // --- Stage table and stage stack -----------------------------------------

    // The 14 stages of the stack, bottom first, and the distinct raster
    // classes in the order of their first row. Built once, on first use
    // from any thread.
    static const QList<KsStageInfo>& stageTable();
    static const QStringList& stageClassOrder();

    // The raster of the active layer after which a raster of the class
    // goes: the nearest class before it in the class order that has an
    // active raster. Null when none has (the layer then puts it right
    // above its base raster) and for an unknown class, which is logged.
    KsRaster* findRasterBefore(const QString& className, KsReadLocker& locker);
    // Switches a stage on in the active layer (creating, reusing or
    // enabling the raster of the class), or off. Under the image's write
    // hold; failures are logged, never thrown.
    void activateStage(const QString& className, int instance, KsWriteLocker& locker);
    void deactivateStage(const QString& className, int instance, KsWriteLocker& locker);
    // Applies the stage part of a packet: each stage that applies to the
    // image is switched on or off by its boolean (or the older
    // "<class><instance>" key) and left as it is without one; the settings
    // of every stage that is on are read over its current ones. The mask
    // is not used: a packet holds what was written into it. Each row's
    // failure is logged and the walk goes on. The top raster becomes the
    // active raster and the image is modified.
    void readSettings(const char* ns, KsXMP& packet, KsSettingsGroups groups, KsWriteLocker& locker);
    // Writes the boolean of every stage that applies to the image and whose
    // groups meet the set (empty: all), with the settings of the stages
    // that are on. Removes nothing. Returns the number of table rows.
    int writeStageSettings(const char* ns, KsXMP& packet, KsSettingsGroups groups, KsReadLocker& locker);

    // --- Document --------------------------------------------------------------

    // 0 an ordinary file, 1 opened for the Photoshop file-format plug-in, 2
    // sent by the Photoshop filter plug-in; set by the image manager.
    int32_t photoshopMode() const override { return m_photoshopMode; }
    void setPhotoshopMode(int32_t mode) { m_photoshopMode = mode; }
    // True when the source raster is a packed raster of the X-Trans kind.
    bool isPackedMode1() const override;

    // The layer the stage operations change (the base layer), the raster
    // whose controls the editor shows (a raster of the active layer or the
    // layer itself), and the raster that renders the active layer. Read
    // under the image's lock.
    KsLayer* activeLayer() const override { return m_activeLayer.get(); }
    KsRaster* activeRaster() const { return m_activeRaster; }
    KsViewportRaster* viewportRaster() const { return m_viewport.get(); }
    // Takes the layer as the base layer, then as the active layer.
    void setBaseLayer(const KsRefPtr<KsLayer>& layer, KsWriteLocker& locker);
    // Nothing when the layer is active already. Else the layer becomes the
    // active layer and the active raster, and the viewport shows it;
    // activeLayerChanged, then activeRasterChanged.
    void setActiveLayer(const KsRefPtr<KsLayer>& layer, KsWriteLocker& locker);
    // When the raster differs from the active one: stores it, relinks the
    // active layer, points the viewport at it again and emits
    // activeRasterChanged. The unlocked form, for callers without a write
    // hold, leaves layer and viewport alone.
    void setActiveRaster(KsRaster* raster, KsWriteLocker& locker);
    void setActiveRasterUnlocked(KsRaster* raster);

    // The Photoshop sessions of images in modes 1 (file) and 2 (filter);
    // the image owns them, and setting one deletes the one before.
    KsPhotoshopSession* fileJob() const { return m_fileJob.get(); }
    KsPhotoshopSession* filterJob() const { return m_filterJob.get(); }
    void setFileJob(KsPhotoshopSession* job);
    void setFilterJob(KsPhotoshopSession* job);
    // Sends the rendered image back through the file session, else the
    // filter session. KsEx from the session, or when there is none.
    void sendToPhotoshop(KsStatus* status);

    // Whether the as-shot white-balance estimate is cached; a new camera
    // profile (or its switching on or off) drops it.
    bool asShotEstimateComputed() const { return m_asShotDone.load(std::memory_order_acquire); }
    void setAsShotEstimateComputed(bool computed) { m_asShotDone.store(computed, std::memory_order_release); }

    // The cached thumbnail reduced by halves to the maximum, converted from
    // Adobe RGB into the profile and, with orient, turned by the file's
    // orientation. Null before updateThumbnail.
    QImage thumbnail(int maximum, const KsColorProfileRef& profile, bool orient) const;
    // The active stack from the first pyramid level whose width or height
    // is below twice the maximum, reduced by halves to it, through the
    // profile, turned by the file's orientation with orient. Lowered
    // quality asks the stages for their faster approximation. Any failure
    // gives a null image.
    QImage renderThumbnail(int maximum, const KsColorProfileRef& profile, bool orient, bool loweredQuality);
    // Renders the thumbnail cache: 160 pixels, Adobe RGB, unturned, lowered
    // quality.
    void updateThumbnail();

    // --- Default presets and saved settings -------------------------------------

    // The default preset of an image of the Photoshop mode, kind and
    // metadata into the holder; false when there is none.
    static bool chooseDefaultPreset(int32_t photoshopMode, bool raw, const KsMetadata& metadata,
                                    KsRefPtr<KsPreset>& preset);
    // True for a raw file, and for a JPEG or TIFF as the camera wrote it:
    // no converter's creator tool, no linked settings, no link to an
    // original, and a camera make and model.
    static bool isCameraOriginal(bool raw, const KsMetadata& metadata);
    // Applies the image's default preset, left in the holder; false when
    // there is none.
    bool applyDefaultPreset(KsWriteLocker& locker, KsRefPtr<KsPreset>& preset);
    // The presets of the image's kind, made on first use. A manager asked
    // for before the image has its base raster is not kept, so that a raw
    // image gets the raw kind once its source is in place.
    KsPresetManager* presetManager();
    // The saved settings become the current ones (all groups).
    void rememberSavedSettings();
    // Back to the saved settings; the image is no longer modified.
    void revertToSavedSettings();
    // Stashes the current settings and shows the saved ones; and back.
    void showSavedSettings();
    void restoreCurrentSettings();
    // The current settings as the user presets "Last saved settings" (all
    // groups but crop) and "Last saved with crop" (all groups).
    void storeLastSavedPresets();
    const KsRefPtr<KsPreset>& savedSettings() const { return m_savedSettings; }

    // --- Settings groups, settings packets and pasting ---------------------------

    // Copies the chosen settings groups (empty: all) of one namespace of
    // the source into a namespace of the destination without an open
    // image: the orientation pair with Orientation, then each stage whose groups
    // meet the mask (the source and raw rows by the raw flag) with its
    // boolean, and when it is on its class's group copy. Nothing is
    // removed from the destination.
    static void copySettingsGroups(const char* sourceNs, const KsXMP& source, KsSettingsGroups groups,
                                   const char* destinationNs, KsXMP& destination, bool raw);
    // The clipboard form: the packet is cleared and receives the groups of
    // the mask in the own namespace (with the light-source profile along
    // with colour correction on raw images), "HaveSettings" and
    // "HaveSettingsForRaw". Under a read hold.
    void copySettingsToPacket(KsXMP& packet, KsSettingsGroups groups, KsReadLocker& locker);
    // The clipboard form of a file's settings, from its metadata record.
    static void copySettingsFromMetadata(const KsMetadata& metadata, KsXMP& packet, KsSettingsGroups groups);
    // Applies a clipboard packet under a write hold it takes itself;
    // beginPaste and finishPaste bracket every exit. Settings of the other
    // image kind (raw or not) are refused with a KsEx, the image unchanged.
    void pasteSettings(KsXMP& packet);
    // Applies a clipboard packet to a file that is not open: merged over
    // the file's own settings (or its default preset), marked as pasted,
    // stored in the file or its sidecar, and the shadow file kept in step.
    // Every write is a safe one; failures are KsEx.
    static void pasteSettingsToFile(const KsXMP& packet, const QString& path, int32_t photoshopMode);
    // Stores a packet for a file: merged into the file's embedded XMP for
    // non-raw files (and DNG files while DNG sidecars are off), else into
    // its ".xmp" sidecar.
    static void writeMetadataToFile(const KsXMP& packet, const QString& path);
    // Updates the record's TIFF and XMP-basic items from a metadata packet;
    // a pasted orientation turns the view, drops the thumbnail and
    // announces the change. Under the caller's write hold.
    void pasteMetadata(const KsXMP& packet, KsWriteLocker& locker);

signals:
    void statusChanged(KsImageRef image);
    void activeLayerChanged(KsImage* image);
    void activeRasterChanged(KsImage* image);
    void contentsChanged(KsImageRef image);
    // Around the automatic noise-profile measurement.
    void beginAutoNoiseProfile();
    void endAutoNoiseProfile();
    // Around the application of pasted settings (pasteSettings).
    void beginPaste();
    void finishPaste();

public slots:
    // A raster left the active layer, inside the caller's write hold: when
    // it was the active raster, the top raster takes its place.
    void rasterDeactivating(KsLayer* layer, KsRaster* raster, KsWriteLocker& locker);

private:
    // The installed profile of the image's camera into profile; a failure
    // is logged and leaves profile cleared.
    bool loadInstalledProfile(KsCameraProfile& profile, const QString& make, const QString& model);
    void loadStageSettings(const KsStageInfo& stage, const char* ns, KsXMP& packet, KsWriteLocker& locker);
    void changeStageState(const KsStageInfo& stage, bool on, KsWriteLocker& locker);
    void resetStages(KsWriteLocker& locker);
    void showActiveLayer(KsWriteLocker& locker);
    QImage renderLevel(int limit, const KsColorProfileRef& profile, bool loweredQuality);
    KsRefPtr<KsPreset> serializeAll();
    static void logStageError(const QString& className, const std::exception_ptr& error);
    void applyOwnSettings(KsWriteLocker& locker);
    void outputSize(KsMetadata& output);
    // The output level and size of the settings' size fraction.
    void outputGeometry(KsOutputSettings& settings);
    void writeSettingsPacket(KsMetadata& record);
    void updateShadow(const KsXMP& packet, bool removalMayFail);
    QString settingsFilePath() const;
    void emitCameraProfileChanged(KsReadLocker& locker);
    // Settings packets.
    void writeOrientation(const char* ns, KsXMP& packet) const;
    void writeProfiles(const char* ns, KsXMP& packet, KsSettingsGroups groups) const;
    void loadOrientation(const char* ns, const KsXMP& packet, KsWriteLocker& locker);
    void restoreIllumProfile(const char* ns, const KsXMP& packet, KsWriteLocker& locker);

    // The cached thumbnail.
    QImage m_preview;
    int m_status = 0;
    KsMetadata m_metadata;
    KsCameraProfile m_cameraProfile;

    // --- Raw levels and estimates ----------------------------------------
    KsRGGBConverter* rggbConverter() const;
    KsRawRaster* rawRaster() const;
    bool asShotFromLevels(const QList<float>& levels, float gains[4]) const;
    void buildClipMasks(KsRGGBConverter* converter, KsReadLocker& locker, KsStatus* status);
    void halveClipMasksTo(size_t index);
    KsRefPtr<KsChunkyData> clipMaskEntry(int32_t level, KsReadLocker& locker, KsStatus* status, size_t& index);
    void rebuildDroppedClipMask(KsReadLocker& locker);
    void restoreClipMaskBands(size_t first, size_t last, KsReadLocker& locker);
    bool sizeClipMaskBands();
    void dropClipMaskBand(size_t band);
    void countDownClipMaskBands(std::vector<int32_t>& counts, int32_t first, int32_t last);
    // The band's rows whose pages a drop gives back, as a pointer and a
    // length in bytes (0 when none).
    char* clipMaskBandPages(size_t band, size_t& length) const;
    qint64 clipMaskBandBytes() const;

    // The masks leave under the clip-data lock when the image goes.
    struct ClipMasks
    {
        ~ClipMasks();
        std::vector<KsRefPtr<KsChunkyData>> levels;
        // The raw raster's level sizes, which the levels are made with.
        std::vector<KsPoint> sizes;
        int32_t scale = 1;
        int32_t shift = 0;
        bool enabled = true;
        bool done = false;
        // The full-size mask in bands of kBandRows rows: per band the
        // planned reads still to come, its holders, whether a plan counted
        // it, whether the band file holds its rows and whether its memory
        // went back (its rows then live in the band file only).
        static constexpr int32_t kBandRows = 32;
        std::vector<int32_t> bandPending;
        std::vector<int32_t> bandHolds;
        std::vector<uint8_t> bandPlanned;
        std::vector<uint8_t> bandSaved;
        std::vector<uint8_t> bandDropped;
        int32_t droppedBands = 0;
        std::unique_ptr<QTemporaryFile> bandFile;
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
    // Set while a thread is in startClipMasks.
    std::atomic<bool> m_clipMasksStarting{false};

    // --- Document, sessions and presets ---
    int32_t m_photoshopMode = 0;
    KsRefPtr<KsLayer> m_activeLayer;
    KsRaster* m_activeRaster = nullptr;
    KsRefPtr<KsViewportRaster> m_viewport;
    std::unique_ptr<KsPhotoshopSession> m_fileJob;
    std::unique_ptr<KsPhotoshopSession> m_filterJob;
    std::unique_ptr<KsPresetManager> m_presetManager;
    // The manager that served requests made before the source raster
    // existed.
    std::unique_ptr<KsPresetManager> m_provisionalManager;
    KsRefPtr<KsPreset> m_savedSettings;
    KsRefPtr<KsPreset> m_comparison;
};

Q_DECLARE_METATYPE(KsImageRef)
