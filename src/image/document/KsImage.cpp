/*
 * Opens a photo, keeps its layer of processing stages, renders it, and moves its settings between
 * the stages and XMP packets. Opening loads a source raster through a reader, resets the stages to
 * a default preset and then lays the settings of a packet or of the file itself over them. Saving
 * goes the other way: the stages write themselves into a packet that ends up in an output file, a
 * sidecar or the image file. The stage table drives both directions and fixes the order of the
 * stages. Methods that take a locker rely on the caller holding the image lock, while rendering,
 * saving and the preset manager take it themselves.
 */
#include "image/document/KsImage.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsMutexLocker.h"
#include "core/KsPathUtils.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/imageio/KsJPEGWriter.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "image/document/KsImageLoader.h"
#include "image/document/KsImagePresetSerializer.h"
#include "image/document/KsPhotoshopSession.h"
#include "image/viewport/KsViewportRaster.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPreset.h"
#include "params/KsPresetDatabase.h"
#include "params/KsPresetManager.h"
#include "params/KsPresetType.h"
#include "pixel/KsHalving.h"
#include "pixel/KsImageUtils.h"
#include "pixel/KsPixelSpans.h"
#include "color/KsImageColorUtils.h"
#include "processing/stages/KsAutoExposure.h"
#include "processing/stages/KsPackedRaster.h"
#include "processing/stages/KsRGGBConverter.h"
#include "processing/stages/KsStageTable.h"
#include "raster/KsLayer.h"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace {

QString suffixOf(const QString& path) { return ksFileExtension(ksFileNameOf(path)); }

// Rows rendered at a time, so that only one strip of computed pixels is held at once. A height of
// 300 gives strips of 128, 128 and 44 rows.
const int kRenderStrip = 128;

// Metadata filter 3: every schema goes into the packet.
const int kFullMetadata = 3;

// The creator tool of rendered files: "name version".
QString creatorTool()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}

// The image record's TIFF orientation, 1 when not set.
int tiffOrientationOf(const KsMetadata& record)
{
    return int(record.tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(1)));
}

// The colour-space and interoperability values, which describe the
// source's pixels rather than the new ones, and the source's description.
void clearSourceDescription(KsMetadata& record)
{
    for (KsItemBase* item : std::initializer_list<KsItemBase*>{
             &record.exif.ColorSpace, &record.exif.InteroperabilityIndex, &record.exif.RelatedImageWidth,
             &record.exif.RelatedImageLength, &record.dc.description})
        item->setState(KsItemBase::NeverSet);
}

} // namespace

// The camera profile stays out of use until opening the image finds one.
KsImage::KsImage()
{
    // A static local, so that the type is registered once however many images are made. Queued
    // signals that carry a KsImageRef need the registration.
    static const int imageRefType = qRegisterMetaType<KsImageRef>("KsImageRef");
    (void)imageRefType;
    setMetadataRecord(&m_metadata);
    m_cameraProfile.setEnabled(false);
    // The viewport's constructor wants a write locker, so the lock is taken even though nobody
    // else can know the image yet.
    KsWriteLocker locker(lock());
    m_viewport = KsRefPtr<KsViewportRaster>(new KsViewportRaster(this, locker));
}

// Parameter changes stop first, so that no raster reacts while the image
// goes; the sessions end before the pixels they would send go away; the
// rasters go while the image is still whole, since each takes its lock.
KsImage::~KsImage()
{
    if (KsLayer* layer = baseLayer())
        layer->blockParamChanges();
    m_fileJob.reset();
    m_filterJob.reset();
    m_presetManager.reset();
    m_provisionalManager.reset();
    m_preview = QImage();
    m_savedSettings = KsRefPtr<KsPreset>();
    m_comparison = KsRefPtr<KsPreset>();
    // A plain pointer into the layer's stack, cleared before the layer is released so that it does
    // not dangle.
    m_activeRaster = nullptr;
    m_viewport = KsRefPtr<KsViewportRaster>();
    // Somebody else may still hold the layer. Cut the connection first, or a later deactivation
    // would call into an image that is going away.
    if (m_activeLayer)
        disconnect(m_activeLayer.get(), nullptr, this, nullptr);
    m_activeLayer = KsRefPtr<KsLayer>();
    // The base class's setter is called by name because the image's own one needs a locker and
    // emits signals.
    KsImageCore::setBaseLayer(KsRefPtr<KsLayer>());
}

// --- Modified flag and preview --------------------------------------------------------

void KsImage::setModified(bool modified)
{
    // The flag is kept as 0 or 1, and the signal goes out on a change alone, so callers may set
    // the same value repeatedly.
    const int value = modified ? 1 : 0;
    if (value == m_status)
        return;
    m_status = value;
    emit statusChanged(KsImageRef(this));
}

void KsImage::setPreview(const QImage& image, bool markModified)
{
    (void)image;
    // From here on thumbnail() returns a null image until updateThumbnail() has rendered a new
    // preview.
    m_preview = QImage();
    if (markModified)
        setModified(true);
    emit contentsChanged(KsImageRef(this));
}

// --- Source raster and layer ----------------------------------------------------------

bool KsImage::isRaw() const
{
    // The class of the base raster decides, not the metadata record. An image without a layer or
    // without a source therefore counts as non-raw.
    KsLayer* layer = baseLayer();
    KsRaster* base = layer ? layer->baseRaster() : nullptr;
    if (!base)
        return false;
    if (qobject_cast<const KsRGGBConverter*>(base))
        return true;
    // A packed raster can hold raw or ordinary pixels, so its source kind is asked: X-Trans and
    // monochrome DNG count as raw, other kinds do not.
    const auto* packed = qobject_cast<const KsPackedRaster*>(base);
    return packed
        && (packed->sourceKind() == KsPackedRaster::XTransSource
            || packed->sourceKind() == KsPackedRaster::MonoDngSource);
}

// Narrower than isRaw(): true for X-Trans sources alone. readSettings() uses it to pass over the
// stages that need a mosaic.
bool KsImage::isPackedMode1() const
{
    KsLayer* layer = baseLayer();
    const auto* packed = layer ? qobject_cast<const KsPackedRaster*>(layer->baseRaster()) : nullptr;
    return packed && packed->sourceKind() == KsPackedRaster::XTransSource;
}

// Wraps the raster in a new layer and makes that layer both the base and the active one. The
// caller's write lock covers the whole exchange.
void KsImage::setBaseRaster(KsRaster* raster, KsWriteLocker& locker)
{
    KsRefPtr<KsLayer> layer(new KsLayer(this, locker));
    layer->setBaseRaster(raster, locker);
    setBaseLayer(layer, locker);
}

void KsImage::setBaseLayer(const KsRefPtr<KsLayer>& layer, KsWriteLocker& locker)
{
    // The base layer is in place before setActiveLayer() emits its signals, so a slot that asks
    // for baseLayer() already gets the new one.
    KsImageCore::setBaseLayer(layer);
    setActiveLayer(layer, locker);
}

// The layer's deactivation signal carries the caller's write locker, which
// a queued call could not keep: the connection is direct, whatever thread
// changes the stack.
void KsImage::setActiveLayer(const KsRefPtr<KsLayer>& layer, KsWriteLocker& locker)
{
    // Setting the same layer again must stop here, since a second connection would make
    // rasterDeactivating() run twice for each signal.
    if (layer.get() == m_activeLayer.get())
        return;
    // The old layer may live on elsewhere, and its stack changes must no longer move this image's
    // active raster.
    if (m_activeLayer)
        disconnect(m_activeLayer.get(), nullptr, this, nullptr);
    m_activeLayer = layer;
    if (layer)
        connect(layer.get(), &KsLayer::rasterDeactivating, this, &KsImage::rasterDeactivating, Qt::DirectConnection);
    // The layer itself stands as the active raster at first, or null without a layer.
    // readSettings() later moves this to the top raster of the stack.
    m_activeRaster = layer.get();
    m_viewport->setSource(layer.get(), locker);
    // Both signals go out after the viewport has its new source, with the caller's write locker
    // still in force.
    emit activeLayerChanged(this);
    emit activeRasterChanged(this);
}

// Relinks the stack before handing it to the viewport, so that the viewport starts from the new
// links. Without an active layer the viewport gets a null source.
void KsImage::showActiveLayer(KsWriteLocker& locker)
{
    if (m_activeLayer)
        m_activeLayer->relink(locker);
    m_viewport->setSource(m_activeLayer.get(), locker);
}

// Changes the active raster and refreshes the stack and viewport with it, which is why it needs
// the write locker. The signal comes last, when both are up to date.
void KsImage::setActiveRaster(KsRaster* raster, KsWriteLocker& locker)
{
    if (raster == m_activeRaster)
        return;
    m_activeRaster = raster;
    showActiveLayer(locker);
    emit activeRasterChanged(this);
}

// For callers without a locker: only the pointer changes and the signal goes out. Neither the
// stack nor the viewport is touched, as relinking needs the write lock.
void KsImage::setActiveRasterUnlocked(KsRaster* raster)
{
    if (raster == m_activeRaster)
        return;
    m_activeRaster = raster;
    emit activeRasterChanged(this);
}

// --- Camera profile ------------------------------------------------------------------

const KsCameraProfile& KsImage::cameraProfile(KsReadLocker& lock) const
{
    (void)lock;
    return m_cameraProfile;
}

// The type of the locker picks the overload, so changeable access to the profile takes a write
// locker. The argument itself is not used; it makes the caller show the lock it holds.
KsCameraProfile& KsImage::cameraProfile(KsWriteLocker& lock)
{
    (void)lock;
    return m_cameraProfile;
}

void KsImage::selectIllumProfile(int32_t kind, const QString& name, KsReadLocker&)
{
    m_cameraProfile.selectIllumProfile(kind, name);
}

bool KsImage::matchColorTemperature(const KsPixel& neutral, KsReadLocker&)
{
    return m_cameraProfile.matchColorTemperature(neutral);
}

// Releases the lock while the slots run, so that they can take it themselves. Another thread may
// change the image in that gap, so a caller must not rely on values it read before this call.
void KsImage::emitCameraProfileChanged(KsReadLocker& locker)
{
    locker.unlock();
    emit cameraProfileChanged();
    locker.relock();
}

void KsImage::setCameraProfile(const KsCameraProfile& profile, KsWriteLocker& locker, bool notify)
{
    // Two profiles count as the same when both their illuminant and sensor profile ids match. The
    // current one is then kept as it is, including its enabled flag.
    if (profile.illumProfile().info().id() == m_cameraProfile.illumProfile().info().id()
        && profile.sensorProfile().id() == m_cameraProfile.sensorProfile().id())
        return;
    m_cameraProfile = profile;
    // The copy is enabled whatever state the given profile was in. A caller that wants it off has
    // to call setCameraProfileActive() afterwards.
    m_cameraProfile.setEnabled(true);
    invalidateAsShotColor();
    if (notify)
        emitCameraProfileChanged(locker);
}

void KsImage::setCameraProfileActive(bool active, KsWriteLocker& locker)
{
    // Without a change of state there is neither an invalidation nor a signal, and the lock is not
    // released.
    if (m_cameraProfile.isEnabled() == active)
        return;
    m_cameraProfile.setEnabled(active);
    // Invalidated before the signal, so that a slot asking for the as-shot colour does not get one
    // worked out under the old state.
    invalidateAsShotColor();
    emitCameraProfileChanged(locker);
}

void KsImage::loadCameraProfile(KsWriteLocker& locker)
{
    // A raw image takes the profile installed for its camera, else the
    // built-in one when the built-in matrices know the camera (or its file
    // carries its own matrix). Colour-profile files found beside the image
    // are not read: a folder must not change how its images are coloured,
    // nor have its files parsed, without the user having installed them.
    KsCameraProfile profile;
    bool found = false;
    const QString make = m_metadata.tiff.displayMake(QString());
    const QString model = m_metadata.tiff.displayModel(QString());
    // Both searches are for raw images. For any other image found stays false, and the profile
    // ends up switched off.
    if (m_metadata.isRaw())
        found = loadInstalledProfile(profile, make, model);
    // Second choice, reached when no installed profile was found or its load failed.
    // loadInstalledProfile() has cleared what a failed load left, so this starts from an empty
    // profile.
    if (!found && m_metadata.isRaw() && profile.addIllumProfile(m_metadata)) {
        KsCameraProfile::Info info;
        info.make = make;
        info.model = model;
        info.format = m_metadata.output.formatKey;
        info.description = QCoreApplication::translate("KsCameraProfile", "Built-in camera profile");
        profile.setInfo(info);
        found = true;
    }
    if (found) {
        // The sensor profile depends on this image's clip and white levels, so it is chosen here
        // for built-in and installed profiles alike.
        profile.selectSensorProfile(m_metadata, rawClipLevels(locker), rawWhiteLevel(locker));
        profile.selectIllumProfile(2, QString());
    }
    // setCameraProfile() leaves a newly taken profile enabled, so after a failed search the second
    // call is what switches it off. When the flag already fits, the second call does nothing, and
    // the profile changes without cameraProfileChanged being emitted.
    setCameraProfile(profile, locker, false);
    setCameraProfileActive(found, locker);
}

// False means that the caller should try the built-in profile, whether none is installed or the
// installed one failed to load. A failure is logged with make and model and is not thrown, so it
// cannot stop the image from opening.
bool KsImage::loadInstalledProfile(KsCameraProfile& profile, const QString& make, const QString& model)
{
    try {
        KsCameraProfile::Info installed;
        if (!KsCameraProfile::findProfile(m_metadata, installed))
            return false;
        profile.load(installed.path, QString(), 1);
        return true;
    } catch (const KsEx& e) {
        KsMessageLog::error(QCoreApplication::translate("KsImage", "Error loading profile for make = '%1', "
                                                                   "model = '%2': %3")
                                .arg(make, model, e.message()));
    } catch (...) {
        KsMessageLog::error(
            QCoreApplication::translate("KsImage", "Unspecified error loading profile for make = '%1', model = '%2'")
                .arg(make, model));
    }
    // Whatever a failed load left behind goes; the image opens without it.
    profile.clear();
    return false;
}

// --- Automatic exposure ----------------------------------------------------------------

// The caller holds the image lock for reading, as every tile computation does,
// so the profile cannot change underneath.
KsPixel KsImage::sensorClipLevels() const
{
    const KsSensorProfile& sensor = m_cameraProfile.sensorProfile();
    return KsPixel(sensor.linearClipLevel(0), sensor.linearClipLevel(1), sensor.linearClipLevel(2), 256.0f);
}

// --- Settings ----------------------------------------------------------------------------

bool KsImage::modifiedAfterOpen(bool raw, const QString& defaultPresetName)
{
    // A raw image counts as modified whatever its preset. For others the preset name decides,
    // without regard to case: "neutral" gives false, "Portrait" gives true.
    return raw || defaultPresetName.compare(QLatin1String("Neutral"), Qt::CaseInsensitive) != 0;
}

void KsImage::applyOwnSettings(KsWriteLocker& locker)
{
    KsXMP& xmp = m_metadata.xmp();
    // The mark is read and deleted before loading, so it works once and does not travel on with
    // the record's packet.
    const bool pasted = xmp.hasProperty(kXmpNsSv, "HavePastedSettings");
    xmp.deleteProperty(kXmpNsSv, "HavePastedSettings");
    loadSettings(kXmpNsSv, xmp, locker);
    // Has to follow loadSettings(), so that the pasted mark has the last word on the modified
    // flag.
    setModified(pasted);
}

// --- Opening -------------------------------------------------------------------------------

void KsImage::openFile(const QString& path, int maxSize, KsXMP* packet, KsStatus* status)
{
    try {
        m_metadata.load(path, 0);
    } catch (...) {
        // The record keeps what was read; the reader is then chosen by
        // what it holds, or by the suffix.
    }
    const KsFileReaderRef reader = KsImageIO::readerForFile(path, &m_metadata);
    // The reader is null when neither the record nor the suffix leads to a known format. Nothing
    // has been put into the image's layer by then.
    if (!reader)
        throw KsEx(tr("Don't know how to read file of type '%1'").arg(suffixOf(path)));
    const bool raw = reader->isRaw();
    if (raw)
        KsImageLoader::loadRawImage(path, maxSize, reader, this, status);
    else
        KsImageLoader::loadScanlineImage(path, maxSize, reader, this, status);
    // A cancelled load ends without default settings and without an exception, so the caller has
    // to look at the status itself.
    if (status && status->isCancelled())
        return;
    applyOpeningSettings(raw, packet);
}

// Settings are taken from the first source that has them: linked settings in the packet, own
// settings in the packet, then those in the image's record. They go on top of the default preset,
// so what they lack keeps its default.
void KsImage::applyOpeningSettings(bool rawReader, KsXMP* packet)
{
    KsWriteLocker locker(lock());
    KsRefPtr<KsPreset> preset;
    resetSettings(locker, preset);
    // This stands if no settings are loaded below. The preset is not null here, because
    // resetSettings() puts in an empty one when it finds none.
    setModified(modifiedAfterOpen(rawReader, preset->name()));
    if (packet && packet->hasNamespace(kXmpNsSvLink)) {
        loadSettings(kXmpNsSvLink, *packet, locker);
        setModified(false);
        m_metadata.output.readFromXmp(kXmpNsSvLink, *packet);
        // The image came with embedded settings, so writeOutputFile() will pass the same wish on
        // when it is saved again.
        m_metadata.output.embedSettings = true;
        return;
    }
    if (packet && packet->hasNamespace(kXmpNsSv)) {
        loadSettings(kXmpNsSv, *packet, locker);
        setModified(false);
        return;
    }
    if (m_metadata.hasOwnSettings())
        applyOwnSettings(locker);
}

// --- Rendering -------------------------------------------------------------------------------

QImage KsImage::renderToQImage(int limit, const KsColorProfileRef& outputProfile)
{
    return renderLevel(limit, outputProfile, false);
}

// Renders the whole picture at one pyramid level, under a read lock held to the end so that the
// stack cannot change between strips. Returns a null image when there is nothing to render and
// throws when the image cannot be allocated.
QImage KsImage::renderLevel(int limit, const KsColorProfileRef& profile, bool loweredQuality)
{
    KsReadLocker locker(lock());
    KsLayer* layer = baseLayer();
    if (!layer || layer->levelCount() < 1)
        return QImage();
    int level = 0;
    const int last = layer->levelCount() - 1;
    // Goes down while both sides are still at least twice the limit, so the result is not yet cut
    // to the limit. With a limit of 160 and levels of 1000 x 750, 500 x 375 and 250 x 187, the
    // last is taken: 375 is at least 320, while 250 is not.
    while (level < last && layer->levelWidth(level) >= 2 * limit && layer->levelHeight(level) >= 2 * limit)
        ++level;
    const int width = layer->levelWidth(level);
    const int height = layer->levelHeight(level);
    QImage image(width, height, QImage::Format_RGB32);
    // QImage reports a failed allocation by being null; writing to its scan lines would then
    // crash.
    if (image.isNull())
        throw KsEx(tr("Out of memory for an image of %1 x %2").arg(width).arg(height));
    const KsColorTransform transform = KsColorTransform::toProfileCached(profile);
    // One row of 24-bit pixels, used again for each row of each strip.
    std::vector<uint8_t> rgb(size_t(width) * 3 + 24);
    for (int top = 0; top < height; top += kRenderStrip) {
        // The last strip is cut to the rows that are left, so that it does not ask for rows below
        // the picture.
        const int rows = std::min(kRenderStrip, height - top);
        KsRectContents contents;
        contents.level = level;
        contents.rect = KsRect(0, top, width, top + rows);
        contents.edgeMode = 1;
        KsCalcStatus calc;
        if (loweredQuality)
            calc.requiredQuality = 2;
        const KsRefPtr<KsChunkyData> pixels = layer->calcChunky(contents, calc, locker);
        // Here y counts within the strip, while the target row in the image is top + y.
        for (int y = 0; y < rows; ++y) {
            transform.transform(static_cast<const KsPixel*>(pixels->pixelAt(y, 0)), static_cast<void*>(rgb.data()),
                                width);
            // The transform yields three bytes per pixel, but Format_RGB32 stores four, so each
            // row is widened as it is copied.
            ksRgb24ToArgb32(rgb.data(), reinterpret_cast<uint32_t*>(image.scanLine(top + y)), width);
        }
    }
    return image;
}

// --- Thumbnail ---------------------------------------------------------------------------------

QImage KsImage::renderThumbnail(int maximum, const KsColorProfileRef& profile, bool orient, bool loweredQuality)
{
    try {
        // renderLevel() stops at a pyramid level that can still exceed the maximum; the halving
        // takes it down from there.
        QImage image = reduceImageByHalves(renderLevel(maximum, profile, loweredQuality), maximum);
        // Turned last, when the fewest pixels are left to move. A record without an orientation
        // counts as 1.
        if (orient && !image.isNull())
            image = ksOrientQImage(image, int(orientationFromTiff(unsigned(tiffOrientationOf(m_metadata)))));
        return image;
    } catch (...) {
        // A thumbnail that cannot be rendered is no thumbnail; the caller
        // shows none.
        return QImage();
    }
}

// The stored preview is in Adobe RGB and not turned. thumbnail() counts on both, converting from
// that space and turning the picture itself, so the two methods must change together. A failed
// rendering leaves the preview null.
void KsImage::updateThumbnail()
{
    m_preview = renderThumbnail(160, KsColorProfile::adobeRGB(), false, true);
}

// Works from the stored preview alone and renders nothing, so it is cheap, and a large maximum
// brings no more detail than the preview has. Returns a null image until updateThumbnail() has
// run.
QImage KsImage::thumbnail(int maximum, const KsColorProfileRef& profile, bool orient) const
{
    if (m_preview.isNull())
        return QImage();
    QImage image;
    // Reduced first, so that the colour conversion has fewer pixels to work through.
    ksTransformQImage(reduceImageByHalves(m_preview, maximum), KsColorProfile::adobeRGB(), profile, image);
    if (orient && !image.isNull())
        image = ksOrientQImage(image, int(orientationFromTiff(unsigned(tiffOrientationOf(m_metadata)))));
    return image;
}

// --- Photoshop sessions --------------------------------------------------------------------------

void KsImage::setFileJob(KsPhotoshopSession* job)
{
    // The image takes over the session and ends the one it held before; a null pointer just ends
    // the old one.
    m_fileJob.reset(job);
}

void KsImage::setFilterJob(KsPhotoshopSession* job)
{
    m_filterJob.reset(job);
}

// Without a session there is nobody to send to: saying so keeps a caller
// from reporting a send that never happened.
void KsImage::sendToPhotoshop(KsStatus* status)
{
    // The file session is asked first, so it is the one that sends if both are set.
    if (m_fileJob)
        m_fileJob->send(status);
    else if (m_filterJob)
        m_filterJob->send(status);
    else
        throw KsEx(tr("The image %1 was not opened from Photoshop").arg(m_metadata.output.fileName));
}

// --- Default presets and saved settings -----------------------------------------------------------

namespace {

// The settings store's preset name under the key; empty when unset.
QString presetDefault(const char* key)
{
    return QSettings().value(QLatin1String(key)).toString();
}

// Tries the named preset and then the fallback. An unset name and a name the database no longer
// knows both lead to the fallback, and false means that the fallback is missing too.
bool findPresetOr(const KsPresetType& kind, const QString& name, const QString& fallback, KsRefPtr<KsPreset>& preset)
{
    KsPresetDatabase& database = KsPresetDatabase::instance();
    return (!name.isEmpty() && database.find(kind.kind(), name, preset)) || database.find(kind.kind(), fallback, preset);
}

} // namespace

bool KsImage::chooseDefaultPreset(int32_t photoshopMode, bool raw, const KsMetadata& metadata,
                                  KsRefPtr<KsPreset>& preset)
{
    const QString neutral = QStringLiteral("Neutral");
    // Raw images are settled first, before the Photoshop mode or the file format is looked at.
    if (raw)
        return findPresetOr(ksRawPresetKind, presetDefault("preset_defaults/raw_image"), QStringLiteral("Portrait"),
                            preset);
    const bool original = isCameraOriginal(false, metadata);
    const QString format = metadata.output.formatKey;
    // Neutral stays unless one of the cases below applies. A JPEG straight from a camera takes the
    // user's JPEG default, while the same picture saved by an editing program stays Neutral, as
    // does a camera original of another format.
    QString name = neutral;
    if (photoshopMode == 2)
        name = presetDefault("preset_defaults/ps_filter");
    else if (original && format == QLatin1String("JPEG"))
        name = presetDefault("preset_defaults/jpeg");
    else if (original && format == QLatin1String("TIFF"))
        name = presetDefault("preset_defaults/tiff");
    return findPresetOr(ksNonRawPresetKind, name, neutral, preset);
}

// Tells a picture as the camera wrote it from one that a program has processed. It must pass three
// tests: no known program as creator, no link to a source file, and both a make and a model.
bool KsImage::isCameraOriginal(bool raw, const KsMetadata& metadata)
{
    if (raw)
        return true;
    const QString creator = metadata.xmpBasic.CreatorTool.valueOr(QString());
    // The names are matched anywhere in the creator tool and in any case, so a longer product name
    // or a version number beside them does not matter.
    for (const char* program : {"Kestrel", "Adobe", "Aperture", "DXO", "Capture", "Bibble"}) {
        if (creator.contains(QLatin1String(program), Qt::CaseInsensitive))
            return false;
    }
    const KsXMP& xmp = metadata.xmp();
    QString link;
    // Linked settings or the name of an original file show that the picture was rendered from
    // another one.
    if (xmp.hasNamespace(kXmpNsSvLink) || xmp.getString(kXmpNsSv, "OriginalRawFile", link)
        || xmp.getString(kXmpNsSv, "OriginalFile", link))
        return false;
    // A make or model made up of blanks counts as missing.
    return !metadata.tiff.Make.valueOr(QString()).trimmed().isEmpty()
           && !metadata.tiff.Model.valueOr(QString()).trimmed().isEmpty();
}

// Returns false with the stages untouched when neither the chosen preset nor its fallback exists.
// resetSettings() then supplies an empty preset.
bool KsImage::applyDefaultPreset(KsWriteLocker& locker, KsRefPtr<KsPreset>& preset)
{
    if (!chooseDefaultPreset(m_photoshopMode, isRaw(), m_metadata, preset))
        return false;
    // The stages read from a packet they may change; the preset's is shared.
    KsXMP packet;
    // Only the settings namespace is copied; other data in the preset's packet does not reach the
    // stages.
    preset->xmp().copyNamespaceTo(kXmpNsSv, packet);
    readSettings(kXmpNsSv, packet, KsSettingsGroups(), locker);
    return true;
}

// Makes the manager at the first call that finds a source in place and returns the same one
// afterwards. Until it exists each call takes the image's read lock.
KsPresetManager* KsImage::presetManager()
{
    if (m_presetManager)
        return m_presetManager.get();
    bool hasSource = false;
    bool raw = false;
    {
        // The lock covers just these two questions and is released before a manager is built.
        KsReadLocker locker(lock());
        hasSource = baseLayer() && baseLayer()->baseRaster();
        raw = isRaw();
    }
    if (!hasSource) {
        // Without its source the image cannot know its kind yet: this
        // manager serves until the source is in place, and the image's own
        // is made then, of the right kind. The early one stays alive with
        // the image, since its callers may still hold it.
        KsMessageLog::error(QStringLiteral("KsImage:: Tried to access preset manager before creating base raster"));
        // Made once and then reused, so repeated early calls share one manager.
        if (!m_provisionalManager)
            m_provisionalManager.reset(new KsPresetManager(ksNonRawPresetKind, new KsImagePresetSerializer(this)));
        return m_provisionalManager.get();
    }
    // The kind is settled here for good, since later calls return at the top without asking
    // isRaw() again.
    const KsPresetType& kind = raw ? ksRawPresetKind : ksNonRawPresetKind;
    m_presetManager.reset(new KsPresetManager(kind, new KsImagePresetSerializer(this)));
    return m_presetManager.get();
}

// Each call fills a new preset, so a snapshot kept by the caller does not change with the next
// one.
KsRefPtr<KsPreset> KsImage::serializeAll()
{
    KsRefPtr<KsPreset> preset = KsPreset::create();
    presetManager()->serializePreset(0, preset);
    return preset;
}

void KsImage::rememberSavedSettings()
{
    m_savedSettings = serializeAll();
}

// Without remembered settings the stages stay as they are. The flag is cleared last, so that one
// raised while the preset is applied does not survive.
void KsImage::revertToSavedSettings()
{
    if (m_savedSettings)
        presetManager()->applyPreset(m_savedSettings, 0);
    setModified(false);
}

void KsImage::showSavedSettings()
{
    // The current settings must be captured before the saved ones replace them, since
    // restoreCurrentSettings() has no other copy to go back to.
    m_comparison = serializeAll();
    if (m_savedSettings)
        presetManager()->applyPreset(m_savedSettings, 0);
}

// The other half of showSavedSettings(): puts back what that call captured. Without such a call
// before it, nothing happens.
void KsImage::restoreCurrentSettings()
{
    if (m_comparison)
        presetManager()->applyPreset(m_comparison, 0);
}

// Keeps the settings twice, once with every group but the crop and once with all of them, so they
// can be reused on another picture with or without its framing.
void KsImage::storeLastSavedPresets()
{
    KsPresetManager* manager = presetManager();
    manager->savePreset(ksLastSavedSettingsName(), (~KsSettingsGroup::Crop).bits(), false, nullptr);
    manager->savePreset(ksLastSavedWithCropName(), KsSettingsGroups::all().bits(), false, nullptr);
}

// --- Saving ------------------------------------------------------------------------------------

bool KsImage::shadowXmp() const
{
    return ksShadowXmp();
}

// The metadata comes first because it works out the output size and level, then the pixels are
// written, and the XMP follows for the file that now exists. An exception at one step keeps the
// later ones from running.
void KsImage::writeOutputFile(const QString& outputPath, const QString& shadowPath, KsStatus* status)
{
    const KsFileWriterRef writer = KsImageIO::outputWriterFor(outputPath);
    KsMetadata output;
    prepareOutputMetadata(output);
    writer->write(*this, outputPath, output, status);
    KsImageIO::OutputXmp what;
    what.embedSettings = m_metadata.output.embedSettings;
    what.shadowXmp = ksShadowXmp();
    what.sourceIsRaw = isRaw();
    what.sourceFileName = m_metadata.output.fileName;
    // Takes the read lock when it is called. The settings go under the link namespace because the
    // new pixels already contain them; applyOpeningSettings() looks for that namespace first, and
    // isCameraOriginal() takes it as the sign of a derived file.
    what.writeSettings = [this](KsXMP& packet) {
        KsReadLocker locker(lock());
        writeSettings(kXmpNsSvLink, packet, KsSettingsGroups::all(), locker);
    };
    KsImageIO::writeOutputXmp(output, what, outputPath, shadowPath);
}

void KsImage::prepareOutputMetadata(KsMetadata& output)
{
    output.assign(m_metadata);
    // The TIFF fields are all dropped and then just the wanted ones filled in, so that no layout
    // value of the source file reaches the new one.
    output.tiff.markAllNeverSet();
    output.tiff.Make.copyFrom(m_metadata.tiff.Make);
    output.tiff.Model.copyFrom(m_metadata.tiff.Model);
    const KsOutputSettings& settings = m_metadata.output;
    output.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(tiffOrientationOf(m_metadata)), 1);
    output.tiff.XResolution.set(float(settings.xResolution), 1);
    output.tiff.YResolution.set(float(settings.yResolution), 1);
    output.tiff.ResolutionUnit.set(KsMeta_tiff::ResolutionEnum(settings.resolutionUnit), 1);
    // Must come before the two lines below, which read the width and height it stores.
    outputSize(output);
    output.exif.PixelXDimension.set(output.output.outputWidth, 1);
    output.exif.PixelYDimension.set(output.output.outputHeight, 1);
    clearSourceDescription(output);
    output.dc.format.setState(KsItemBase::NeverSet);
    output.xmpBasic.CreatorTool.set(creatorTool(), 1);
    // Read once, so that both dates in the file are the same.
    const KsDate now = currentXmpDateTime();
    output.xmpBasic.MetadataDate.set(now, 1);
    output.xmpBasic.ModifyDate.set(now, 1);
}

// The pyramid level for the size fraction and its size, oriented as the
// picture will be, into both records.
void KsImage::outputSize(KsMetadata& output)
{
    // Worked out on a copy: if outputGeometry() throws, both records keep their old values.
    KsOutputSettings sized = m_metadata.output;
    outputGeometry(sized);
    for (KsOutputSettings* settings : {&output.output, &m_metadata.output}) {
        settings->sizeFraction = sized.sizeFraction;
        settings->outputWidth = sized.outputWidth;
        settings->outputHeight = sized.outputHeight;
        settings->outputLevel = sized.outputLevel;
    }
}

// Fills in the level and the size the saved picture will have, under its own read lock. Throws
// when there is no layer, no raster or no level to save.
void KsImage::outputGeometry(KsOutputSettings& settings)
{
    KsReadLocker locker(lock());
    KsLayer* layer = baseLayer();
    KsRaster* top = layer ? layer->topRaster() : nullptr;
    if (!top || top->levelCount() < 1)
        throw KsEx(tr("The image %1 has no pixels to save").arg(m_metadata.output.fileName));
    const int level = KsImageIO::outputLevel(settings.sizeFraction, top->levelCount());
    int width = top->levelWidth(level);
    int height = top->levelHeight(level);
    // Orientations that turn the picture by a quarter exchange its sides: 6000 x 4000 is reported
    // as 4000 x 6000.
    if (KsImageIO::swapsSides(tiffOrientationOf(m_metadata)))
        std::swap(width, height);
    settings.outputWidth = width;
    settings.outputHeight = height;
    settings.outputLevel = level;
}

// An early start on the compression that writing will need, for JPEG output only. False means that
// nothing was prepared and the normal write does all the work.
bool KsImage::writeAhead()
{
    try {
        if (KsImageIO::outputFormatOf(m_metadata.output.outputPath) != KsImageIO::OutputFormat::Jpeg)
            return false;
        // The geometry goes into a copy, so that the image's record stays unchanged until the real
        // write.
        KsOutputSettings settings = m_metadata.output;
        outputGeometry(settings);
        return KsJPEGWriter::compressAhead(*this, settings);
    } catch (...) {
        // The write finds the same fault and reports it.
        return false;
    }
}

// Describes the source rather than a rendered picture, so size, resolution and creator tool are
// not replaced as in prepareOutputMetadata(). Only the metadata date is renewed, as the image file
// itself is not rewritten.
void KsImage::prepareSettingsMetadata(KsMetadata& record)
{
    record.assign(m_metadata);
    record.tiff.markAllNeverSet();
    const KsMeta_tiff& source = m_metadata.tiff;
    record.tiff.Orientation.copyFrom(source.Orientation);
    record.tiff.Make.copyFrom(source.Make);
    record.tiff.Model.copyFrom(source.Model);
    record.tiff.ResolutionUnit.copyFrom(source.ResolutionUnit);
    record.tiff.XResolution.copyFrom(source.XResolution);
    record.tiff.YResolution.copyFrom(source.YResolution);
    clearSourceDescription(record);
    record.dc.format.set(m_metadata.output.formatKey, 1);
    record.xmpBasic.MetadataDate.set(currentXmpDateTime(), 1);
}

// The record's schemas and then the image's settings of all groups in the
// own namespace of its packet.
void KsImage::writeSettingsPacket(KsMetadata& record)
{
    // Set before writeToXmp(), which would otherwise go by the filter chosen for output files.
    record.output.metadataFilter = kFullMetadata;
    KsXMP& packet = record.xmp();
    record.writeToXmp(packet);
    KsReadLocker locker(lock());
    // The packet may still hold settings from the last save. Removing them keeps keys that no
    // stage writes any more from being read back later.
    packet.removeNamespace(kXmpNsSv);
    writeSettings(kXmpNsSv, packet, KsSettingsGroups::all(), locker);
}

// Writes the packet as the image's shadow file while shadow files are on;
// else removes the image's shadow file.
void KsImage::updateShadow(const KsXMP& packet, bool removalMayFail)
{
    const QString imagePath = m_metadata.output.path;
    if (ksShadowXmp()) {
        // Shadow files are guarded by the metadata lock, which is separate from the image's own.
        // It is held until the file has been written.
        KsWriteLocker locker(ksMetadataLock());
        packet.writeFile(shadowXmpPath(imagePath), true);
        return;
    }
    removeShadowXmp(imagePath, removalMayFail);
}

// The image file the settings belong to; an image made in memory has none,
// and its settings must not land in a sidecar named after nothing.
QString KsImage::settingsFilePath() const
{
    const QString path = m_metadata.output.path;
    // A path that is set but contains no file name is refused as well.
    if (path.isEmpty() || ksFileNameOf(path).isEmpty())
        throw KsEx(tr("The image has no file to store its settings with"));
    return path;
}

void KsImage::saveSettingsToSidecar()
{
    // Throws for an image without a file before anything is gathered or written.
    const QString imagePath = settingsFilePath();
    KsMetadata record;
    prepareSettingsMetadata(record);
    writeSettingsPacket(record);
    const QString sidecar = KsImageIO::sidecarPath(imagePath);
    record.xmp().writeFile(sidecar, true);
    // The shadow file gets the very packet that went into the sidecar, so the two agree.
    updateShadow(record.xmp(), false);
}

void KsImage::saveSettingsToFile()
{
    const QString imagePath = settingsFilePath();
    // Checked before the record is built, so a refusal leaves both the image file and its shadow
    // file alone.
    if (!mayWriteXmpIntoFile(imagePath))
        throw KsEx(tr("Settings cannot be stored inside the file %1").arg(imagePath));
    KsMetadata record;
    // Unlike for a sidecar, the whole record is kept, since the packet goes back into the file it
    // describes. That file changes, so the modification date is renewed too.
    record.assign(m_metadata);
    const KsDate now = currentXmpDateTime();
    record.xmpBasic.MetadataDate.set(now, 1);
    record.xmpBasic.ModifyDate.set(now, 1);
    writeSettingsPacket(record);
    saveXmpToFile(record.xmp(), imagePath, true);
    // Follows the write into the file, so that a failure there leaves the shadow file as it was.
    updateShadow(record.xmp(), true);
}

// --- Stage table and stage stack ---------------------------------------------------

namespace {

QList<KsStageInfo> buildStageTable()
{
    QList<KsStageInfo> table;
    for (int i = 0; i < ksStageRowCount(); ++i) {
        const KsStageRow& row = ksStageRows()[i];
        KsStageInfo info;
        info.stageName = QLatin1String(row.stageName);
        info.className = QLatin1String(row.className);
        info.instance = row.instance;
        info.raw = row.raw;
        info.nonRaw = row.nonRaw;
        info.source = row.source;
        info.groups = row.groups;
        info.rawDefault = row.rawDefault;
        info.needsMosaic = row.needsMosaic;
        table.append(info);
    }
    return table;
}

// Lists each class once, at the place of its first row: rows A, B, A with instances 0, 0 and 1
// give A, B. findRasterBefore() takes this as the order of the stack, so moving a table row can
// move a stage.
QStringList buildClassOrder()
{
    QStringList order;
    for (const KsStageInfo& row : KsImage::stageTable()) {
        if (!order.contains(row.className, Qt::CaseSensitive))
            order.append(row.className);
    }
    return order;
}

// The text of an exception for the log; false for one without a text.
bool exceptionText(const std::exception_ptr& error, QString& text)
{
    // The type of a stored exception can only be learned by throwing it again, which is why this
    // is done inside a try block.
    try {
        std::rethrow_exception(error);
    } catch (const KsEx& e) {
        text = e.message();
        return true;
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
        return true;
    } catch (...) {
        // Nothing to say of it but where it came from.
    }
    return false;
}

} // namespace

// Function-local statics: the first use from any thread builds them once.
const QList<KsStageInfo>& KsImage::stageTable()
{
    static const QList<KsStageInfo> table = buildStageTable();
    return table;
}

const QStringList& KsImage::stageClassOrder()
{
    // Calls stageTable() while being built, so the table is complete before the order is read from
    // it.
    static const QStringList order = buildClassOrder();
    return order;
}

// Finds the raster after which a stage has to be put: the nearest earlier class that is in the
// stack now. With the order A, B, C, D and only A and B present, D goes after B. Null means that
// no earlier stage is present or the class is unknown; the latter is logged.
KsRaster* KsImage::findRasterBefore(const QString& className, KsReadLocker& locker)
{
    (void)locker;
    const QStringList& order = stageClassOrder();
    const int index = order.indexOf(className);
    if (index < 0) {
        KsMessageLog::error(QStringLiteral("KsImage::findRasterBefore: Unknown raster type '%1'").arg(className));
        return nullptr;
    }
    KsLayer* layer = activeLayer();
    for (int i = index - 1; layer && i >= 0; --i) {
        if (KsRaster* raster = layer->findRaster(order.at(i)))
            return raster;
    }
    return nullptr;
}

void KsImage::logStageError(const QString& className, const std::exception_ptr& error)
{
    QString text;
    if (exceptionText(error, text))
        KsMessageLog::error(tr("Error while activating filter: %1").arg(text));
    else
        KsMessageLog::error(tr("Unspecified error while activating filter") + QStringLiteral(" (%1)").arg(className));
}

void KsImage::activateStage(const QString& className, int instance, KsWriteLocker& locker)
{
    try {
        KsLayer* layer = activeLayer();
        // Thrown to reach the handler below, which logs it like any other failure.
        if (!layer)
            throw KsEx(tr("The image has no source raster"));
        KsRaster* after = findRasterBefore(className, locker);
        layer->activateRaster(className, instance, after, locker);
    } catch (...) {
        // Switching stages is reported, never thrown: the log says what failed.
        logStageError(className, std::current_exception());
    }
}

void KsImage::deactivateStage(const QString& className, int instance, KsWriteLocker& locker)
{
    try {
        // An image without a layer has no stage to switch off, so this is no error and nothing is
        // logged.
        if (KsLayer* layer = activeLayer())
            layer->deactivateRaster(className, instance, locker);
    } catch (...) {
        // Switching stages is reported, never thrown: the log says what failed.
        logStageError(className, std::current_exception());
    }
}

void KsImage::changeStageState(const KsStageInfo& stage, bool on, KsWriteLocker& locker)
{
    try {
        if (on)
            activateStage(stage.className, stage.instance, locker);
        else
            deactivateStage(stage.className, stage.instance, locker);
    } catch (...) {
        // One stage's failure must not keep the others from loading.
        QString text;
        const QString instance = QString::number(stage.instance);
        if (exceptionText(std::current_exception(), text))
            KsMessageLog::error(tr("Error changing state of %1[%2]: %3").arg(stage.className, instance, text));
        else
            KsMessageLog::error(tr("Unspecified error changing state of %1[%2]").arg(stage.className, instance));
    }
}

// The record is filled from the raster's current settings first, so that
// what the packet lacks keeps its value.
void KsImage::loadStageSettings(const KsStageInfo& stage, const char* ns, KsXMP& packet, KsWriteLocker& locker)
{
    try {
        KsLayer* layer = activeLayer();
        KsRaster* raster = layer ? layer->findRaster(stage.className) : nullptr;
        // A stage that is not in the stack, or has no settings, is passed over in silence. The
        // stage therefore has to be switched on before its settings are loaded.
        if (!raster || !raster->settings())
            return;
        // The packet is read into a separate record, so a failure halfway leaves the raster with
        // the settings it had.
        std::unique_ptr<KsRaster::SettingsBase> record(raster->newSettings());
        {
            KsMutexLocker held(record->mutex());
            {
                // Locked inside the record's mutex and held for the copy alone, so the raster's
                // settings are not blocked while the packet is read.
                KsMutexLocker current(raster->settings()->mutex());
                record->assign(*raster->settings(), stage.instance, held);
            }
            record->readXmp(ns, packet, stage.instance, held);
        }
        // Both mutexes have been released by this point; the change itself is covered by the
        // image's write locker.
        raster->setSettings(*record, stage.instance, locker);
    } catch (...) {
        // One stage's failure must not keep the others from loading.
        QString text;
        if (exceptionText(std::current_exception(), text))
            KsMessageLog::error(tr("Error loading settings for %1: %2").arg(stage.className, text));
        else
            KsMessageLog::error(tr("Unspecified error loading settings for %1").arg(stage.className));
    }
}

// Goes through the stage table and switches each stage as the packet says, loading the settings of
// those that are on. A stage the packet does not mention keeps its state and settings, so a
// partial packet changes just what it names.
void KsImage::readSettings(const char* ns, KsXMP& packet, KsSettingsGroups groups, KsWriteLocker& locker)
{
    (void)groups;
    const bool raw = isRaw();
    const bool demosaicedByReader = isPackedMode1();
    for (const KsStageInfo& stage : stageTable()) {
        if (!stage.appliesTo(raw))
            continue;
        // The reader has already turned these pixels into colour, so stages that expect a mosaic
        // have nothing to work on.
        if (demosaicedByReader && stage.needsMosaic)
            continue;
        bool on = false;
        bool known = packet.getBool(ns, stage.stageName.toLatin1().constData(), on);
        if (!known) {
            // Packets may name a stage by class and instance instead: class X with instance 1 is
            // looked up as "X1". The stage name wins if both are there.
            const QByteArray oldKey = (stage.className + QString::number(stage.instance)).toLatin1();
            known = packet.getBool(ns, oldKey.constData(), on);
        }
        if (!known)
            continue;
        // A source stage supplies the pixels and is not switched by settings, but its own settings
        // are still loaded below.
        if (!stage.source)
            changeStageState(stage, on, locker);
        if (on)
            loadStageSettings(stage, ns, packet, locker);
    }
    // Done once after the loop, when the stack has its final shape, so the viewport is relinked
    // one time and not for each stage.
    KsLayer* layer = activeLayer();
    if (layer && layer->topRaster() && layer->topRaster() != m_activeRaster)
        setActiveRaster(layer->topRaster(), locker);
    // Reading settings counts as a change. Callers that are opening a file set the flag again
    // afterwards.
    setModified(true);
}

int KsImage::writeStageSettings(const char* ns, KsXMP& packet, KsSettingsGroups groups, KsReadLocker& locker)
{
    const KsSettingsGroups mask = groups.orAll();
    const bool raw = isRaw();
    KsLayer* layer = activeLayer();
    for (const KsStageInfo& stage : stageTable()) {
        // A stage outside the wanted groups leaves no key at all, so reading the packet later does
        // not alter it.
        if (!stage.appliesTo(raw) || !stage.groups.intersects(mask))
            continue;
        bool enabled = layer && layer->isRasterEnabled(stage.className, stage.instance, locker);
        KsRaster* raster = enabled ? layer->findRaster(stage.className) : nullptr;
        // A stage parked while another is edited is only out of the stack
        // for a while: it is written as on, with its settings.
        if (!enabled && layer && layer->isRasterParked(stage.className, stage.instance)) {
            raster = layer->parkedRaster(stage.className, stage.instance);
            enabled = raster != nullptr;
        }
        // Stages that are off are written too, as false; without the key, readSettings() would
        // leave them on.
        packet.setBool(ns, stage.stageName.toLatin1().constData(), enabled);
        if (!raster || !raster->settings())
            continue;
        // Held while the values are written, so that they all come from one state of the settings.
        KsMutexLocker held(raster->settings()->mutex());
        raster->settings()->writeXmp(ns, packet, stage.instance, mask, held);
    }
    return stageTable().size();
}

// Works in two passes: first the stages other than the source are switched off, then the settings
// of the rasters are put back, including those of rasters no longer in the stack.
void KsImage::resetStages(KsWriteLocker& locker)
{
    for (const KsStageInfo& stage : stageTable()) {
        if (stage.source)
            continue;
        try {
            if (KsLayer* layer = activeLayer())
                layer->deactivateRaster(stage.className, stage.instance, locker);
        } catch (...) {
            // Logged; the other stages are still switched off.
            QString text;
            const QString instance = QString::number(stage.instance);
            if (exceptionText(std::current_exception(), text))
                KsMessageLog::error(tr("Error deactivating %1[%2]: %3").arg(stage.className, instance, text));
            else
                KsMessageLog::error(tr("Unspecified error deactivating %1[%2]").arg(stage.className, instance));
        }
    }
    KsLayer* layer = activeLayer();
    for (const QString& className : stageClassOrder()) {
        KsRaster* raster = layer ? layer->findRaster(className) : nullptr;
        // A deactivated raster is kept by the layer and can return. Without this reset it would
        // bring its old settings back with it.
        if (!raster && layer)
            raster = layer->findDeactivatedRaster(className);
        if (raster)
            raster->resetSettings(locker);
    }
}

// Builds the starting state in layers: everything off, then the stages a raw image has on by
// default, then the default preset, which may switch some of those off again. On return the preset
// is not null, even when none was found.
void KsImage::resetSettings(KsWriteLocker& locker, KsRefPtr<KsPreset>& preset)
{
    resetStages(locker);
    if (isRaw()) {
        for (const KsStageInfo& stage : stageTable())
            if (stage.rawDefault)
                activateStage(stage.className, stage.instance, locker);
    }
    if (!applyDefaultPreset(locker, preset))
        preset = KsPreset::create();
    setModified(true);
}

void KsImage::rasterDeactivating(KsLayer* layer, KsRaster* raster, KsWriteLocker& locker)
{
    // The layer has already taken the raster out and relinked its stack.
    (void)layer;
    // The removal of another raster does not change what is being shown as active, so there is
    // nothing to follow up.
    if (raster != m_activeRaster)
        return;
    // The raster is already out of the stack, so the top raster asked for here is one that stays.
    if (m_activeLayer)
        m_activeRaster = m_activeLayer->topRaster();
    // Runs inside the caller's write lock through the direct connection, which is what makes it
    // possible to relink with the locker that was passed along.
    showActiveLayer(locker);
    emit activeRasterChanged(this);
}
