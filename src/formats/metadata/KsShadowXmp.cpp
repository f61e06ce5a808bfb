/*
 * Keeps a shadow copy of an image's XMP in a subfolder beside it and reconciles the program's two
 * namespaces between that copy, the metadata record, the sidecar and the image. A global switch
 * turns reading, syncing and creating on or off; working out paths and removing do not ask it.
 * Lookups accept a current or a legacy file name, while the sync functions write under the current
 * one, which is found first from then on. Reading and writing the XMP packets happens under the
 * shared metadata lock.
 */
#include "formats/metadata/KsShadowXmp.h"

#include "core/KsMessageLog.h"
#include "core/KsPathUtils.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "core/KsEx.h"
#include "formats/metadata/KsFileTimes.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsXmpFiles.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace {

// Atomic, so that it can be set and read from different threads without the metadata lock. Shadow
// files are off until ksSetShadowXmp turns them on.
std::atomic<bool> g_shadowXmp{false};

// Has a slash at both ends because it is set directly between folder and file name: "/p" and
// "a.tif" give "/p/_Sorvane/a.tif.shadow_xmp".
const char* const kShadowFolder = "/_Sorvane/";
const char* const kShadowSuffix = ".shadow_xmp";


QDateTime modified(const QString& path)
{
    return ksModifiedUtc(path);
}

// The own and linked namespaces of the source replace the target's; a
// namespace the source does not hold stays as the target has it.
void replaceProgramNamespaces(const KsXMP& source, KsXMP& target)
{
    for (const char* ns : {kXmpNsSv, kXmpNsSvLink}) {
        if (source.hasNamespace(ns)) {
            // Removed first, so that a property which the source no longer has does not linger in
            // the target.
            target.removeNamespace(ns);
            source.copyNamespaceTo(ns, target);
        }
    }
}

} // namespace

QString ksLegacyFileName(const QString& fileName)
{
    QString name = fileName;
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return name;
}

// Tells whether another file in the folder flattens to the same legacy name, as "a.b_c" and
// "a_b.c" both do to "a_b_c".
bool ksLegacyFileNameShared(const QString& imagePath)
{
    const QString own = ksFileNameOf(imagePath);
    const QString shared = ksLegacyFileName(own);
    const QString folder = ksParentPath(imagePath);
    const QStringList names = QDir(folder.isEmpty() ? QStringLiteral(".") : folder).entryList(QDir::Files);
    for (const QString& name : names) {
        // Flattening swaps one character for another, so only names of equal length can meet; the
        // size test spares the rest the conversion.
        if (name.size() == own.size() && name != own && ksLegacyFileName(name) == shared)
            return true;
    }
    return false;
}

// The suffix is judged first, and isRawFile is asked only when it has not settled the matter. If
// that call throws, the answer is no.
bool mayWriteXmpIntoFile(const QString& imagePath)
{
    if (isShadowlessPath(imagePath))
        return false;
    // A DNG is a TIFF file, which the toolkit's TIFF handler updates like
    // any other; the other raw containers are never rewritten.
    const QString suffix = ksFileExtension(imagePath);
    if (suffix.compare(QLatin1String("dng"), Qt::CaseInsensitive) == 0)
        return true;
    if (isRawSuffix(suffix))
        return false;
    try {
        return !isRawFile(imagePath);
    } catch (...) {
        return false; // unknown content: leave it alone
    }
}

void ksSetShadowXmp(bool on)
{
    g_shadowXmp.store(on);
}

bool ksShadowXmp()
{
    return g_shadowXmp.load();
}

QString shadowXmpPath(const QString& imagePath)
{
    return ksParentPath(imagePath) + QLatin1String(kShadowFolder) + ksFileNameOf(imagePath)
        + QLatin1String(kShadowSuffix);
}

// Only works out the path; moving the file is left to the caller.
QString shadowXmpPathForRename(const QString& imagePath, const QString& newBaseName)
{
    return shadowXmpPath(ksReplaceBaseName(imagePath, newBaseName));
}

QString legacyShadowXmpPath(const QString& imagePath)
{
    return ksParentPath(imagePath) + QLatin1String(kShadowFolder) + ksLegacyFileName(ksFileNameOf(imagePath))
        + QLatin1String(kShadowSuffix);
}

// Returns an empty string when there is no shadow file that clearly belongs to this image. The
// current name always goes before the legacy one.
QString existingShadowXmpPath(const QString& imagePath)
{
    const QString own = shadowXmpPath(imagePath);
    if (QFileInfo::exists(own))
        return own;
    // A name without a full stop has no legacy form of its own.
    if (!ksFileNameOf(imagePath).contains(QLatin1Char('.')))
        return QString();
    const QString legacy = legacyShadowXmpPath(imagePath);
    // A legacy file that a neighbour could equally claim is ignored, or one image would receive
    // the other's settings. The existence test comes first because the other one lists the folder.
    if (QFileInfo::exists(legacy) && !ksLegacyFileNameShared(imagePath))
        return legacy;
    return QString();
}

bool isShadowlessPath(const QString& imagePath)
{
    return imagePath.endsWith(QLatin1String(".preview"), Qt::CaseInsensitive)
        || isSidecarSuffix(ksFileExtension(imagePath));
}

// Works on m_xmp as it stands. An existing shadow file overrides the record's program namespaces;
// if there is none, one is made from the record.
void KsMetadata::readShadowXmp(const QString& shadowPath, const QString& imagePath)
{
    if (!ksShadowXmp())
        return;
    QString existing = QFileInfo::exists(shadowPath) ? shadowPath : QString();
    // The legacy name is tried only when the caller passed this image's standard shadow path; any
    // other path is taken literally.
    if (existing.isEmpty() && ksPathsEqual(shadowPath, shadowXmpPath(imagePath)))
        existing = existingShadowXmpPath(imagePath);
    if (!existing.isEmpty()) {
        try {
            KsReadLocker locker(ksMetadataLock());
            KsXMP shadow;
            shadow.readFile(existing);
            replaceProgramNamespaces(shadow, m_xmp);
        } catch (...) {
            // The record keeps its namespaces.
        }
        // Leaves even when reading failed, so that a shadow file which cannot be read is not
        // overwritten by the creation below.
        return;
    }
    if (shadowPath.isEmpty() || isShadowlessPath(imagePath))
        return;
    // Without either program namespace there is nothing worth keeping in a shadow file.
    if (!m_xmp.hasNamespace(kXmpNsSv) && !m_xmp.hasNamespace(kXmpNsSvLink))
        return;
    try {
        KsWriteLocker locker(ksMetadataLock());
        m_xmp.writeFile(shadowPath, true);
    } catch (const KsEx& ex) {
        // A read-only card still opens; the shadow file is made next time.
        KsMessageLog::error(QStringLiteral("Unable to create shadow XMP file %1: %2").arg(shadowPath, ex.message()));
    } catch (...) {
        KsMessageLog::error(QStringLiteral("Unable to create shadow XMP file %1").arg(shadowPath));
    }
}

// Acts when the sidecar has been changed after the shadow file. The two program namespaces come
// from the shadow where it holds them, everything else from the sidecar, and both files receive
// the merged packet.
void syncShadowXmpWithSidecar(const QString& imagePath)
{
    if (!ksShadowXmp())
        return;
    const QString shadowPath = existingShadowXmpPath(imagePath);
    if (shadowPath.isEmpty())
        return;
    const QString sidecarPath = ksFindFileWithExtension(imagePath, QStringLiteral("xmp"));
    if (sidecarPath.isEmpty() || !(modified(shadowPath) < modified(sidecarPath)))
        return;
    try {
        KsWriteLocker locker(ksMetadataLock());
        KsXMP packet;
        packet.readFile(sidecarPath);
        KsXMP shadow;
        shadow.readFile(shadowPath);
        replaceProgramNamespaces(shadow, packet);
        packet.writeFile(sidecarPath, true);
        // Written after the sidecar, so that the shadow is not the older of the two and the next
        // call finds nothing to do. A legacy shadow is carried over to the current name by this.
        packet.writeFile(shadowXmpPath(imagePath), true);
    } catch (...) {
        // The files stay as they were.
    }
}

// The same merge with the image's embedded XMP in place of the sidecar. The shadow file is
// refreshed in any case, the image only on a user's save and where mayWriteXmpIntoFile allows it.
void syncShadowXmpWithFile(const QString& imagePath, bool userSave)
{
    if (!ksShadowXmp())
        return;
    const QString shadowPath = existingShadowXmpPath(imagePath);
    if (shadowPath.isEmpty() || !(modified(shadowPath) < modified(imagePath)))
        return;
    const bool writeImage = userSave && mayWriteXmpIntoFile(imagePath);
    try {
        KsWriteLocker locker(ksMetadataLock());
        KsXMP packet;
        readXmpFromFile(packet, imagePath);
        KsXMP shadow;
        shadow.readFile(shadowPath);
        replaceProgramNamespaces(shadow, packet);
        if (writeImage)
            saveXmpToFile(packet, imagePath, true);
        // Must follow the image write: saving the image renews its time, and a shadow written
        // earlier would look outdated again.
        packet.writeFile(shadowXmpPath(imagePath), true);
    } catch (...) {
        // Formats the toolkit cannot update are left alone.
    }
}

void ensureShadowXmp(const QString& imagePath)
{
    if (!ksShadowXmp() || isShadowlessPath(imagePath) || !existingShadowXmpPath(imagePath).isEmpty())
        return;
    // The record is dropped at once; it is loaded only for what load does on the way.
    KsMetadata metadata;
    metadata.load(imagePath, 0);
}

// Does not ask the switch, so files left from a time when it was on can still be removed. A legacy
// file shared with a neighbour is not found and so stays.
void removeShadowXmp(const QString& imagePath, bool throwOnFailure)
{
    const QString existing = existingShadowXmpPath(imagePath);
    if (existing.isEmpty())
        return;
    try {
        ksRemoveFile(existing);
    } catch (const KsEx&) {
        // Callers that cannot go on with the file in place get the exception; for the others a
        // warning in the log is enough.
        if (throwOnFailure)
            throw;
        KsMessageLog::warning(
            QCoreApplication::translate("KsShadowXmp", "Unable to remove shadow XMP file %1").arg(existing));
    }
}
