/*
 * Opens an image file into a base layer of rasters, applies settings to them, renders them, and
 * writes rendered files or settings back to disk. Opening reads the metadata first, lets it help
 * to choose a reader, loads the pixels, then applies settings under one write hold. Saving works
 * on a copy of the metadata record that is adjusted for its destination. Methods that receive a
 * locker run inside the caller's hold; opening, rendering and saving take the image's lock
 * themselves, so call them without holding it.
 */
#include "image/KsImage.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsMutexLocker.h"
#include "core/KsPathUtils.h"
#include "core/KsStatus.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "image/KsImageLoader.h"
#include "image/KsPackedRaster.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPreset.h"
#include "pixel/KsPixelSpans.h"
#include "processing/stages/KsAutoExposure.h"
#include "processing/stages/KsRGGBConverter.h"
#include "raster/KsLayer.h"

#include <QCoreApplication>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace {

QString suffixOf(const QString& path) { return ksFileExtension(ksFileNameOf(path)); }

// Rows computed at a time when rendering. A level 300 rows high is done in strips of 128, 128 and
// 44.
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
    // The items have different value types, so the list holds them through their common base,
    // which is enough to change the state.
    for (KsItemBase* item : std::initializer_list<KsItemBase*>{
             &record.exif.ColorSpace, &record.exif.InteroperabilityIndex, &record.exif.RelatedImageWidth,
             &record.exif.RelatedImageLength, &record.dc.description})
        item->setState(KsItemBase::NeverSet);
}

} // namespace

// The camera profile stays out of use until opening the image finds one.
KsImage::KsImage()
{
    // The base class gets the address of the record that this object owns, so both work on the
    // same one.
    setMetadataRecord(&m_metadata);
    m_cameraProfile.setEnabled(false);
}

KsImage::~KsImage() = default;

// --- Modified flag and preview --------------------------------------------------------

void KsImage::setModified(bool modified)
{
    const int value = modified ? 1 : 0;
    // Setting the same value again emits nothing, so listeners hear real changes only.
    if (value == m_status)
        return;
    m_status = value;
    emit statusChanged();
}

void KsImage::setPreview(const QImage& image, bool markModified)
{
    (void)image;
    m_preview = QImage();
    // The flag goes from 0 to 1 here and never back. When it changes, statusChanged comes before
    // contentsChanged, so listeners of the latter already see the image as modified.
    if (markModified && m_status == 0) {
        m_status = 1;
        emit statusChanged();
    }
    emit contentsChanged();
}

// --- Source raster and layer ----------------------------------------------------------

bool KsImage::isRaw() const
{
    KsLayer* layer = baseLayer();
    KsRaster* base = layer ? layer->baseRaster() : nullptr;
    if (!base)
        return false;
    if (qobject_cast<const KsRGGBConverter*>(base))
        return true;
    const auto* packed = qobject_cast<const KsPackedRaster*>(base);
    return packed && (packed->sourceKind() == 1 || packed->sourceKind() == 2);
}

void KsImage::createBaseLayer(KsRaster* raster, KsWriteLocker& locker)
{
    // The layer becomes the image's base layer last, after its raster is set and its deactivation
    // signal is connected.
    KsRefPtr<KsLayer> layer(new KsLayer(this, locker));
    layer->setBaseRaster(raster, locker);
    connect(layer.get(), &KsLayer::rasterDeactivating, this, &KsImage::rasterDeactivating);
    setBaseLayer(layer);
}

// --- Camera profile ------------------------------------------------------------------

const KsCameraProfile& KsImage::cameraProfile(KsReadLocker& lock) const
{
    (void)lock;
    return m_cameraProfile;
}

KsCameraProfile& KsImage::cameraProfile(KsWriteLocker& lock)
{
    (void)lock;
    return m_cameraProfile;
}

void KsImage::emitCameraProfileChanged(KsReadLocker& locker)
{
    // The lock is free while listeners run, so another thread may change the image before relock
    // returns. Finish all changes before this call, and read guarded state again after it.
    locker.unlock();
    emit cameraProfileChanged();
    locker.relock();
}

void KsImage::setCameraProfile(const KsCameraProfile& profile, KsWriteLocker& locker, bool notify)
{
    // The copy is enabled whatever flag the given profile carries. The as-shot estimate depends on
    // the profile, so it is invalidated before the signal goes out; a listener that asks for the
    // gains then gets newly computed ones.
    m_cameraProfile = profile;
    m_cameraProfile.setEnabled(true);
    invalidateAsShotColor();
    if (notify)
        emitCameraProfileChanged(locker);
}

void KsImage::setCameraProfileActive(bool active, KsWriteLocker& locker)
{
    // An unchanged flag returns before the estimate is invalidated and before the lock is released
    // for the signal.
    if (m_cameraProfile.isEnabled() == active)
        return;
    m_cameraProfile.setEnabled(active);
    invalidateAsShotColor();
    emitCameraProfileChanged(locker);
}

void KsImage::loadCameraProfile(KsWriteLocker& locker)
{
    // Colour-profile files found beside the image are not read: a folder
    // must not change how its images are coloured, nor have its files
    // parsed, without the user having installed them. A raw image of a
    // camera the built-in matrices know (or whose file carries its own
    // matrix) gets the built-in profile.
    KsCameraProfile profile;
    bool found = false;
    // The call does the work as well as the test: for a raw record it tries to fill the profile,
    // and its result tells whether a profile exists. Records that are not raw never reach it.
    if (m_metadata.isRaw() && profile.addIllumProfile(m_metadata)) {
        KsCameraProfile::Info info;
        info.make = m_metadata.tiff.displayMake(QString());
        info.model = m_metadata.tiff.displayModel(QString());
        info.format = m_metadata.output.formatKey;
        info.description = QCoreApplication::translate("KsCameraProfile", "Built-in camera profile");
        profile.setInfo(info);
        found = true;
    }
    if (found) {
        // The clip and white levels come from the image's raw raster, which is why the base layer
        // must be in place before this method runs.
        profile.selectSensorProfile(m_metadata, rawClipLevels(locker), rawWhiteLevel(locker));
        profile.selectIllumProfile(2, QString());
    }
    // This call always leaves the profile enabled and sends no signal. The next one therefore
    // returns at once when a profile was found; when none was, it disables the empty profile and
    // emits cameraProfileChanged, releasing the lock for that moment.
    setCameraProfile(profile, locker, false);
    setCameraProfileActive(found, locker);
}

// --- Automatic exposure ----------------------------------------------------------------

// The caller holds the image lock for reading, as every tile computation does,
// so the profile cannot change underneath.
KsPixel KsImage::sensorClipLevels() const
{
    const KsSensorProfile& sensor = m_cameraProfile.sensorProfile();
    // Three levels come from the sensor profile; the fourth channel is fixed at 256.
    return KsPixel(sensor.linearClipLevel(0), sensor.linearClipLevel(1), sensor.linearClipLevel(2), 256.0f);
}

// --- Settings ----------------------------------------------------------------------------

void KsImage::resetSettings(KsWriteLocker& locker, KsRefPtr<KsPreset>& preset)
{
    // Created before the layer check, so that the holder is filled even without a base layer.
    // applyOpeningSettings reads the preset's name straight after this call.
    preset = KsPreset::create();
    KsLayer* layer = baseLayer();
    if (!layer)
        return;
    for (int i = 0; i < layer->rasterCount(); ++i)
        layer->rasterAt(i)->resetSettings(locker);
}

void KsImage::loadSettings(const char* ns, KsXMP& packet, KsWriteLocker& locker)
{
    KsLayer* layer = baseLayer();
    if (!layer)
        return;
    for (int i = 0; i < layer->rasterCount(); ++i) {
        KsRaster* raster = layer->rasterAt(i);
        // Rasters without settings take no part in loading.
        if (!raster->settings())
            continue;
        // The packet is read into a separate record that starts as a copy of the raster's current
        // settings. The raster itself changes in one step, through setSettings, once the reading
        // is done.
        std::unique_ptr<KsRaster::SettingsBase> record(raster->newSettings());
        {
            KsMutexLocker held(record->mutex());
            {
                // The new record's mutex is taken first and the raster's second. The raster's is
                // held for the copy alone and is free again before the packet is read.
                KsMutexLocker current(raster->settings()->mutex());
                record->assign(*raster->settings(), -1, held);
            }
            record->readXmp(ns, packet, 0, held);
        }
        // Both settings mutexes are released by now, so setSettings is free to lock them itself.
        raster->setSettings(*record, -1, locker);
    }
}

void KsImage::writeSettings(const char* ns, KsXMP& packet, int32_t groupMask, KsReadLocker& locker)
{
    (void)locker;
    KsLayer* layer = baseLayer();
    if (!layer)
        return;
    for (int i = 0; i < layer->rasterCount(); ++i) {
        KsRaster::SettingsBase* settings = layer->rasterAt(i)->settings();
        if (!settings)
            continue;
        // Each raster's settings are locked just while they are written, one raster after another.
        // A group mask of -1 becomes 0xFFFFFFFF in the cast, which selects every group.
        KsMutexLocker held(settings->mutex());
        settings->writeXmp(ns, packet, 0, uint32_t(groupMask), held);
    }
}

bool KsImage::modifiedAfterOpen(bool raw, const QString& defaultPresetName)
{
    return raw || defaultPresetName.compare(QLatin1String("Neutral"), Qt::CaseInsensitive) != 0;
}

void KsImage::applyOwnSettings(KsWriteLocker& locker)
{
    KsXMP& xmp = m_metadata.xmp();
    // The marker must be read before it is deleted. It decides the modified flag: settings that
    // were pasted leave the image modified, while settings stored in the usual way make it
    // unmodified, whatever flag the defaults had set before.
    const bool pasted = xmp.hasProperty(kXmpNsSv, "HavePastedSettings");
    xmp.deleteProperty(kXmpNsSv, "HavePastedSettings");
    loadSettings(kXmpNsSv, xmp, locker);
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
    if (!reader)
        throw KsEx(tr("Don't know how to read file of type '%1'").arg(suffixOf(path)));
    // From here on "raw" means the kind of reader chosen, not what isRaw() later finds in the base
    // layer.
    const bool raw = reader->isRaw();
    if (raw)
        KsImageLoader::loadRawImage(path, maxSize, reader, this, status);
    else
        KsImageLoader::loadScanlineImage(path, maxSize, reader, this, status);
    // A cancelled load returns normally, so it has to be asked for. Without this check the
    // cancelled image could still be marked modified and receive output settings from the packet.
    if (status && status->isCancelled())
        return;
    applyOpeningSettings(raw, packet);
}

void KsImage::applyOpeningSettings(bool rawReader, KsXMP* packet)
{
    // One write hold covers defaults and loaded settings, so no reader sees the state between
    // them. setModified emits statusChanged inside this hold: a directly connected listener must
    // not take the image's lock.
    KsWriteLocker locker(lock());
    KsRefPtr<KsPreset> preset;
    resetSettings(locker, preset);
    // A starting value. It stands when neither the packet nor the file brings settings; each
    // branch below that loads settings sets the flag again.
    setModified(modifiedAfterOpen(rawReader, preset->name()));
    // The first source that matches wins: the packet's linked namespace, then its own namespace,
    // then the file. The linked case also takes over the output settings.
    if (packet && packet->hasNamespace(kXmpNsSvLink)) {
        loadSettings(kXmpNsSvLink, *packet, locker);
        setModified(false);
        m_metadata.output.readFromXmp(kXmpNsSvLink, *packet);
        // Set after the packet is read, so that a value from the packet cannot undo it.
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
    KsReadLocker locker(lock());
    KsLayer* layer = baseLayer();
    if (!layer || layer->levelCount() < 1)
        return QImage();
    int level = 0;
    const int last = layer->levelCount() - 1;
    // Both sides must be at least twice the limit to go on to the next level. With a limit of 500
    // and levels of 4000 x 3000, 2000 x 1500 and 1000 x 750, the loop stops at level 2, because
    // 750 is below 1000. The result can thus be larger than the limit.
    while (level < last && layer->levelWidth(level) >= 2 * limit && layer->levelHeight(level) >= 2 * limit)
        ++level;
    const int width = layer->levelWidth(level);
    const int height = layer->levelHeight(level);
    QImage image(width, height, QImage::Format_RGB32);
    // QImage reports a failed allocation by being null rather than by throwing.
    if (image.isNull())
        throw KsEx(tr("Out of memory for an image of %1 x %2").arg(width).arg(height));
    const KsColorTransform transform = KsColorTransform::toProfileCached(outputProfile);
    // Holds one row at three bytes a pixel plus 24 spare bytes, and is reused for every row.
    std::vector<uint8_t> rgb(size_t(width) * 3 + 24);
    for (int top = 0; top < height; top += kRenderStrip) {
        const int rows = std::min(kRenderStrip, height - top);
        KsRectContents contents;
        contents.level = level;
        contents.rect = KsRect(0, top, width, top + rows);
        contents.edgeMode = 1;
        KsCalcStatus calc;
        const KsRefPtr<KsChunkyData> pixels = layer->calcChunky(contents, calc, locker);
        // Rows in the computed strip count from 0, while rows in the image count from the top of
        // the level, hence y on one side and top + y on the other.
        for (int y = 0; y < rows; ++y) {
            transform.transform(static_cast<const KsPixel*>(pixels->pixelAt(y, 0)), static_cast<void*>(rgb.data()),
                                width);
            ksRgb24ToArgb32(rgb.data(), reinterpret_cast<uint32_t*>(image.scanLine(top + y)), width);
        }
    }
    return image;
}

// --- Saving ------------------------------------------------------------------------------------

bool KsImage::shadowXmp() const
{
    return ksShadowXmp();
}

void KsImage::writeOutputFile(const QString& outputPath, const QString& shadowPath, KsStatus* status)
{
    const KsFileWriterRef writer = KsImageIO::outputWriterFor(outputPath);
    KsMetadata output;
    // Must come before the writer runs: it also stores the output size and pyramid level in the
    // image's own output settings, which a writer can read through outputSettings().
    prepareOutputMetadata(output);
    writer->write(*this, outputPath, output, status);
    KsImageIO::OutputXmp what;
    what.embedSettings = m_metadata.output.embedSettings;
    what.shadowXmp = ksShadowXmp();
    what.sourceIsRaw = isRaw();
    what.sourceFileName = m_metadata.output.fileName;
    // Takes its own read hold when it is called. It captures this image, so it must not outlive
    // it.
    what.writeSettings = [this](KsXMP& packet) {
        KsReadLocker locker(lock());
        writeSettings(kXmpNsSvLink, packet, -1, locker);
    };
    KsImageIO::writeOutputXmp(output, what, outputPath, shadowPath);
}

void KsImage::prepareOutputMetadata(KsMetadata& output)
{
    output.assign(m_metadata);
    // All TIFF values copied from the source are dropped first, then those that fit the rendered
    // file are put back one by one. A value set before this line would be lost.
    output.tiff.markAllNeverSet();
    output.tiff.Make.copyFrom(m_metadata.tiff.Make);
    output.tiff.Model.copyFrom(m_metadata.tiff.Model);
    const KsOutputSettings& settings = m_metadata.output;
    output.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(tiffOrientationOf(m_metadata)), 1);
    output.tiff.XResolution.set(float(settings.xResolution), 1);
    output.tiff.YResolution.set(float(settings.yResolution), 1);
    output.tiff.ResolutionUnit.set(KsMeta_tiff::ResolutionEnum(settings.resolutionUnit), 1);
    // Fills the size in output.output, which the two pixel dimensions below read.
    outputSize(output);
    output.exif.PixelXDimension.set(output.output.outputWidth, 1);
    output.exif.PixelYDimension.set(output.output.outputHeight, 1);
    clearSourceDescription(output);
    output.dc.format.setState(KsItemBase::NeverSet);
    output.xmpBasic.CreatorTool.set(creatorTool(), 1);
    // One time for both dates, so that they agree exactly.
    const KsDate now = currentXmpDateTime();
    output.xmpBasic.MetadataDate.set(now, 1);
    output.xmpBasic.ModifyDate.set(now, 1);
}

// The pyramid level for the size fraction and its size, oriented as the
// picture will be, into both records.
void KsImage::outputSize(KsMetadata& output)
{
    KsReadLocker locker(lock());
    KsLayer* layer = baseLayer();
    KsRaster* top = layer ? layer->topRaster() : nullptr;
    if (!top || top->levelCount() < 1)
        throw KsEx(tr("The image %1 has no pixels to save").arg(m_metadata.output.fileName));
    const float fraction = m_metadata.output.sizeFraction;
    const int level = KsImageIO::outputLevel(fraction, top->levelCount());
    int width = top->levelWidth(level);
    int height = top->levelHeight(level);
    // For a quarter turn the stored sides are exchanged: a level of 3000 x 2000 is recorded as
    // 2000 x 3000.
    if (KsImageIO::swapsSides(tiffOrientationOf(m_metadata)))
        std::swap(width, height);
    // The output record and the image's own record get the same four values, so code that reads
    // either one works with the same level and size.
    for (KsOutputSettings* settings : {&output.output, &m_metadata.output}) {
        settings->sizeFraction = fraction;
        settings->outputWidth = width;
        settings->outputHeight = height;
        settings->outputLevel = level;
    }
}

void KsImage::prepareSettingsMetadata(KsMetadata& record)
{
    record.assign(m_metadata);
    record.tiff.markAllNeverSet();
    const KsMeta_tiff& source = m_metadata.tiff;
    // Orientation and resolution come from the source's own values here, whereas a rendered file
    // gets its resolution from the output settings.
    record.tiff.Orientation.copyFrom(source.Orientation);
    record.tiff.Make.copyFrom(source.Make);
    record.tiff.Model.copyFrom(source.Model);
    record.tiff.ResolutionUnit.copyFrom(source.ResolutionUnit);
    record.tiff.XResolution.copyFrom(source.XResolution);
    record.tiff.YResolution.copyFrom(source.YResolution);
    clearSourceDescription(record);
    record.dc.format.set(m_metadata.output.formatKey, 1);
    // The image file itself stays as it is when a sidecar is saved, so ModifyDate is not renewed,
    // unlike in saveSettingsToFile.
    record.xmpBasic.MetadataDate.set(currentXmpDateTime(), 1);
}

// The record's schemas and then the image's settings of all groups in the
// own namespace of its packet.
void KsImage::writeSettingsPacket(KsMetadata& record)
{
    record.output.metadataFilter = kFullMetadata;
    KsXMP& packet = record.xmp();
    record.writeToXmp(packet);
    KsReadLocker locker(lock());
    // Old editor settings are removed before the current ones are written; otherwise properties
    // that no raster writes any more would stay in the packet. The read hold begins just before
    // this, as the record's own schemas need no raster.
    packet.removeNamespace(kXmpNsSv);
    writeSettings(kXmpNsSv, packet, -1, locker);
}

// Writes the packet as the image's shadow file while shadow files are on;
// else removes the image's shadow file.
void KsImage::updateShadow(const KsXMP& packet, bool removalMayFail)
{
    const QString imagePath = m_metadata.output.path;
    if (ksShadowXmp()) {
        // This is the lock for metadata files, not the image's own lock, and it is held until the
        // shadow file is written.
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
    // Two cases are refused: no path at all, and a path without a file name part.
    if (path.isEmpty() || ksFileNameOf(path).isEmpty())
        throw KsEx(tr("The image has no file to store its settings with"));
    return path;
}

void KsImage::saveSettingsToSidecar()
{
    // Asked first, so an image without a file throws before anything is prepared or written.
    const QString imagePath = settingsFilePath();
    KsMetadata record;
    prepareSettingsMetadata(record);
    writeSettingsPacket(record);
    const QString sidecar = KsImageIO::sidecarPath(imagePath);
    // The sidecar comes before the shadow file, so an exception while writing it leaves the shadow
    // file as it was.
    record.xmp().writeFile(sidecar, true);
    updateShadow(record.xmp(), false);
}

void KsImage::saveSettingsToFile()
{
    const QString imagePath = settingsFilePath();
    // Checked before the record is built, so a refused file is left untouched.
    if (!mayWriteXmpIntoFile(imagePath))
        throw KsEx(tr("Settings cannot be stored inside the file %1").arg(imagePath));
    KsMetadata record;
    // The TIFF values are kept here, unlike for a sidecar, because the packet goes back into the
    // same image file that they describe.
    record.assign(m_metadata);
    const KsDate now = currentXmpDateTime();
    record.xmpBasic.MetadataDate.set(now, 1);
    record.xmpBasic.ModifyDate.set(now, 1);
    writeSettingsPacket(record);
    saveXmpToFile(record.xmp(), imagePath, true);
    // The image file has been updated by now. If removing the shadow file throws, the settings are
    // stored in the image all the same.
    updateShadow(record.xmp(), true);
}

// --- Stages ----------------------------------------------------------------------------

void KsImage::logStageError(const QString& className, const std::exception_ptr& error)
{
    try {
        // Rethrowing lets the handlers below sort the error by type, KsEx before the general
        // std::exception. The pointer must hold an exception; both callers pass the one they are
        // just handling.
        std::rethrow_exception(error);
    } catch (const KsEx& e) {
        KsMessageLog::error(tr("Error while activating filter: %1").arg(e.message()));
    } catch (const std::exception& e) {
        KsMessageLog::error(tr("Error while activating filter: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        // Nothing more to say of an exception without a text than which
        // stage it came from.
        KsMessageLog::error(tr("Unspecified error while activating filter") + QStringLiteral(" (%1)").arg(className));
    }
}

void KsImage::activateStage(const QString& className, int instance, KsRaster* after, KsWriteLocker& locker)
{
    try {
        // Thrown inside the try block, so a missing layer ends up in the log like any other
        // failure.
        if (!baseLayer())
            throw KsEx(tr("The image has no source raster"));
        baseLayer()->activateRaster(className, instance, after, locker);
    } catch (...) {
        // Switching stages is reported, never thrown: the log says what failed.
        logStageError(className, std::current_exception());
    }
}

void KsImage::deactivateStage(const QString& className, int instance, KsWriteLocker& locker)
{
    try {
        // Without a base layer there is no stage to switch off, so nothing is done and nothing is
        // logged, whereas activateStage logs an error in that case.
        if (baseLayer())
            baseLayer()->deactivateRaster(className, instance, locker);
    } catch (...) {
        // Switching stages is reported, never thrown: the log says what failed.
        logStageError(className, std::current_exception());
    }
}

void KsImage::rasterDeactivating(KsLayer* layer, KsRaster* raster, KsWriteLocker& locker)
{
    // The layer has already taken the raster out and relinked its stack,
    // and the image renders the layer's top raster, so nothing else points
    // at the raster. Runs inside the caller's write hold: it must not emit
    // anything that a listener answers by taking the image's lock.
    (void)layer;
    (void)raster;
    (void)locker;
}
