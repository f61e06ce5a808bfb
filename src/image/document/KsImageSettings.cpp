/*
 * Carries an image's settings between the live image, XMP packets and files. Writing gathers
 * orientation, stage settings and, for raw images, camera profiles into one namespace of a packet;
 * loading applies them in the order orientation, stage settings, light source. A clipboard packet
 * carries a flag for raw, which both settings pastes compare with the target before they apply or
 * store anything. Pastes into an open image run under a write lock on that image, while file
 * writes go into the embedded XMP or a sidecar under the metadata lock.
 */
#include "image/document/KsImage.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsPathUtils.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "image/viewport/KsViewportRaster.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPreset.h"
#include "processing/profiles/KsProfileText.h"
#include "processing/stages/KsColorCorrectionRaster.h"
#include "raster/KsLayer.h"

#include <QFileInfo>

#include <cstring>
#include <memory>

namespace {

// A light-source profile without its measurements is a matrix pair, a
// small chroma table and its description: a few KiB, far below this.
const int64_t kMaxIllumProfileBytes = int64_t(1) << 20;

// Compares the text, not the pointer, so any copy of the namespace string matches; ns must not be
// null.
bool isLinkedNamespace(const char* ns)
{
    return std::strcmp(ns, kXmpNsSvLink) == 0;
}

bool settingsForRaw(const KsXMP& packet)
{
    // The result of getBool is ignored: the initial false is the answer for a packet without the
    // flag, which then counts as non-raw.
    bool raw = false;
    packet.getBool(kXmpNsSv, "HaveSettingsForRaw", raw);
    return raw;
}

QString kindMismatchText()
{
    return KsImage::tr("Cannot transfer settings between raw and non-raw images");
}

// The packet merged into the file's embedded XMP with a safe update, or
// into its ".xmp" sidecar through a temporary file: a failed write leaves
// the original whole. Called under the metadata lock.
void storeForFile(const KsXMP& packet, const QString& path, bool embedded)
{
    if (!embedded) {
        packet.pasteToSidecar(KsImageIO::sidecarPath(path), true);
        return;
    }
    // A refused file type throws before anything is written; there is no fallback to a sidecar.
    if (!mayWriteXmpIntoFile(path))
        throw KsEx(KsImage::tr("Settings cannot be stored inside the file %1").arg(path));
    pasteXmpToFile(packet, path, true);
}

} // namespace

// --- Writing and loading packets ---------------------------------------------------

void KsImage::writeSettings(const char* ns, KsXMP& packet, KsSettingsGroups groups, KsReadLocker& locker)
{
    // Emptied first, so that groups left out of this write do not survive from the packet's
    // earlier content. This must stay ahead of every other write to ns.
    packet.removeNamespace(ns);
    writeStageSettings(ns, packet, groups, locker);
    if (groups.has(KsSettingsGroup::Orientation))
        writeOrientation(ns, packet);
    if (isRaw() && m_cameraProfile.isEnabled())
        writeProfiles(ns, packet, groups);
}

// A raw image's settings that travel with a rendered file keep the raw
// file's orientation apart from the rendered file's own.
void KsImage::writeOrientation(const char* ns, KsXMP& packet) const
{
    const KsItem<KsMeta_tiff::OrientationEnum>& item = m_metadata.tiff.Orientation;
    if (!isRaw() || !isLinkedNamespace(ns)) {
        // An unset orientation is still written here, as 0, whereas the linked form below writes
        // nothing when unset and never touches the tiff property.
        packet.setInt(kXmpNsTiff, "Orientation", int(item.valueOr(KsMeta_tiff::OrientationEnum(0))));
        return;
    }
    if (item.isSet())
        packet.setInt(kXmpNsSvLink, "OriginalOrientation", int(item.value));
}

void KsImage::writeProfiles(const char* ns, KsXMP& packet, KsSettingsGroups groups) const
{
    if (groups.has(KsSettingsGroup::IllumProfile))
        packet.setString(ns, "IllumProfile", ksProfileToText(m_cameraProfile.illumProfile()));
    if (groups.has(KsSettingsGroup::SensorProfile))
        packet.setString(ns, "SensorProfile", ksProfileToText(m_cameraProfile.sensorProfile()));
}

// The light source is restored last, so that what it sets on the colour correction raster is what
// remains after the stage settings are read.
void KsImage::loadSettings(const char* ns, KsXMP& packet, KsWriteLocker& locker)
{
    loadOrientation(ns, packet, locker);
    readSettings(ns, packet, KsSettingsGroups(), locker);
    restoreIllumProfile(ns, packet, locker);
}

// The packet's orientation wins over one of priority 1 or lower (a default
// or an earlier packet), never over what the file itself says.
void KsImage::loadOrientation(const char* ns, const KsXMP& packet, KsWriteLocker& locker)
{
    int value = 0;
    // The choice mirrors writeOrientation: a raw image reading the linked namespace ignores the
    // tiff value, which there belongs to the rendered file.
    const bool found = isRaw() && isLinkedNamespace(ns) ? packet.getInt(kXmpNsSvLink, "OriginalOrientation", value)
                                                        : packet.getInt(kXmpNsTiff, "Orientation", value);
    KsItem<KsMeta_tiff::OrientationEnum>& item = m_metadata.tiff.Orientation;
    // Setting with priority 1 lets a later packet win again: unset, then a packet with 6 gives 6,
    // and a next one with 8 gives 8. An item of priority 2 keeps its value.
    if (found && (!item.isSet() || item.priority() <= 1))
        item.set(KsMeta_tiff::OrientationEnum(value), 1);
    // Runs even when the packet had no orientation, so the viewport follows whatever the record
    // now holds.
    if (m_viewport && item.isSet())
        m_viewport->setOrientation(int32_t(orientationFromTiff(unsigned(item.value))), locker);
}

// The light source the settings were made with, which need not be one of
// the camera profile's. Any failure is one warning; the rest of the packet
// stays applied.
void KsImage::restoreIllumProfile(const char* ns, const KsXMP& packet, KsWriteLocker& locker)
{
    QString text;
    if (!packet.getString(ns, "IllumProfile", text))
        return;
    try {
        auto profile = std::make_unique<KsIllumProfile>();
        ksProfileFromText(text, QStringLiteral("IllumProfile"), *profile, kMaxIllumProfileBytes);
        KsIllumProfile::Info info;
        // release() hands over ownership at the call, whatever it returns. A false result ends the
        // restore without a warning and leaves the raster's light source alone.
        if (!m_cameraProfile.adoptIllumProfile(profile.release(), info))
            return;
        KsLayer* layer = activeLayer();
        // Null when there is no active layer or it has no such raster; the profile then stays
        // adopted and just the raster update is skipped.
        auto* colorCorrection = qobject_cast<KsColorCorrectionRaster*>(
            layer ? layer->findRaster(QLatin1String(KsColorCorrectionRaster::staticMetaObject.className())) : nullptr);
        if (colorCorrection)
            colorCorrection->setLightSource(info.type(), info.name(), locker);
    } catch (const KsEx& error) {
        KsMessageLog::warning(tr("Unable to restore color profile from saved settings: %1").arg(error.message()));
    } catch (...) {
        KsMessageLog::warning(tr("Unable to restore color profile from saved settings"));
    }
}

// --- The clipboard form ---------------------------------------------------------------

void KsImage::copySettingsToPacket(KsXMP& packet, KsSettingsGroups groups, KsReadLocker& locker)
{
    const bool raw = isRaw();
    KsSettingsGroups mask = groups;
    // Colour correction of a raw image depends on its light source, so the profile travels along
    // even if the caller did not ask for it; restoreIllumProfile picks it up on the other side.
    if (raw && mask.has(KsSettingsGroup::ColorCorrection))
        mask |= KsSettingsGroup::IllumProfile;
    packet.clear();
    writeSettings(kXmpNsSv, packet, mask, locker);
    // Both markers must follow writeSettings, which removes this whole namespace before it writes.
    packet.setBool(kXmpNsSv, "HaveSettings", true);
    packet.setBool(kXmpNsSv, "HaveSettingsForRaw", raw);
}

// Works from the recorded XMP alone, so no open image or image lock is needed. The result has the
// same markers as copySettingsToPacket and can be pasted in the same way.
void KsImage::copySettingsFromMetadata(const KsMetadata& metadata, KsXMP& packet, KsSettingsGroups groups)
{
    const bool raw = metadata.isRaw();
    packet.clear();
    copySettingsGroups(kXmpNsSv, metadata.xmp(), groups, kXmpNsSv, packet, raw);
    packet.setBool(kXmpNsSv, "HaveSettings", true);
    packet.setBool(kXmpNsSv, "HaveSettingsForRaw", raw);
}

// --- Pasting -------------------------------------------------------------------------------

void KsImage::pasteSettings(KsXMP& packet)
{
    // finishPaste follows beginPaste on success and on failure alike. The locker lives inside the
    // try block, so it has been released before either finishPaste is emitted.
    emit beginPaste();
    try {
        KsWriteLocker locker(lock());
        // Checked ahead of loadSettings, so a mismatch leaves the image's settings and modified
        // flag as they were.
        if (settingsForRaw(packet) != isRaw())
            throw KsEx(kindMismatchText());
        loadSettings(kXmpNsSv, packet, locker);
        setModified(true);
    } catch (...) {
        emit finishPaste();
        throw;
    }
    emit finishPaste();
}

// Builds the complete settings of a file from its present ones plus the packet, then stores them.
// The file's kind comes from its loaded metadata, and a mismatch throws before anything is
// written.
void KsImage::pasteSettingsToFile(const KsXMP& packet, const QString& path, int32_t photoshopMode)
{
    KsMetadata record;
    record.load(path, 0);
    const bool raw = record.isRaw();
    if (settingsForRaw(packet) != raw)
        throw KsEx(kindMismatchText());
    KsXMP merged;
    // The base is the file's own settings or, without them, a default preset if one is chosen.
    // With neither, the packet stands alone.
    if (record.hasOwnSettings()) {
        record.xmp().copyNamespaceTo(kXmpNsSv, merged);
    } else {
        KsRefPtr<KsPreset> preset;
        if (chooseDefaultPreset(photoshopMode, raw, record, preset) && preset)
            preset->xmp().copyNamespaceTo(kXmpNsSv, merged);
    }
    // Applied after the base, so that the pasted values win over it.
    merged.replaceFrom(packet);
    merged.setBool(kXmpNsSv, "HavePastedSettings", true);

    KsWriteLocker locker(ksMetadataLock());
    // With DNG sidecars off, a JPEG and a DNG are written in place and any other raw file gets a
    // sidecar; with them on, the DNG gets a sidecar too.
    storeForFile(merged, path, !raw || (record.isDng() && !ksDngSidecars()));
    if (!ksShadowXmp()) {
        removeShadowXmp(path, false);
        return;
    }
    const QString shadow = shadowXmpPath(path);
    // An existing shadow is brought up to date with the same packet; none is created here.
    if (QFileInfo::exists(shadow))
        merged.pasteToSidecar(shadow, true);
}

void KsImage::writeMetadataToFile(const KsXMP& packet, const QString& path)
{
    // Unlike pasteSettingsToFile, this loads no metadata record: DNG is recognised by extension,
    // in any letter case, and the packet is stored without a merge base or a kind check.
    const bool raw = isRawFile(path);
    const bool dng = ksFileExtension(path).compare(QLatin1String("DNG"), Qt::CaseInsensitive) == 0;
    KsWriteLocker locker(ksMetadataLock());
    storeForFile(packet, path, !raw || (dng && !ksDngSidecars()));
}

void KsImage::pasteMetadata(const KsXMP& packet, KsWriteLocker& locker)
{
    m_metadata.updateFromXmp(packet);
    // Without an orientation in the packet, the viewport and the preview are left alone.
    if (!packet.hasProperty(kXmpNsTiff, "Orientation"))
        return;
    const KsItem<KsMeta_tiff::OrientationEnum>& item = m_metadata.tiff.Orientation;
    if (m_viewport && item.isSet())
        m_viewport->setOrientation(int32_t(orientationFromTiff(unsigned(item.value))), locker);
    // The preview is replaced by an empty image, since it was made before the orientation was
    // pasted.
    setPreview(QImage(), false);
}
