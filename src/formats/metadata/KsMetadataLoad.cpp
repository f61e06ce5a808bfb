// Loading a metadata record from an image file, its sidecars and its
// shadow file.

#include "formats/metadata/KsMetadata.h"

#include "core/KsPathUtils.h"
#include "core/KsReadLocker.h"
#include "core/KsReadWriteLock.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "formats/metadata/KsFileParser.h"
#include "formats/metadata/KsFileTimes.h"
#include "formats/metadata/KsLensHook.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsSidecarMerge.h"
#include "formats/metadata/KsXmpFiles.h"
#include "io/KsByteStream.h"
#include "io/KsFileUtils.h"
#include "io/KsMemoryMappedStream.h"

#include <QCoreApplication>

#include <cmath>
#include <memory>

namespace {

// Closes the stream on every way out of the parse.
struct StreamCloser
{
    void operator()(KsByteStream* stream) const
    {
        try {
            stream->close();
        } catch (...) {
            // The stream was only read: whatever the parse took from it
            // is already in the record, and a failing close loses nothing.
        }
        delete stream;
    }
};
using StreamHolder = std::unique_ptr<KsByteStream, StreamCloser>;

bool isDaylightLightSource(int source)
{
    return source == 1 || source == 4 || source == 18 || source == 20 || source == 23;
}

} // namespace

KsReadWriteLock* ksMetadataLock()
{
    // Built on first use, which happens before any second thread loads,
    // and kept to the end of the process.
    static KsReadWriteLock* const lock = new KsReadWriteLock;
    return lock;
}

void KsMetadata::load(const QString& path, int flags)
{
    clear();
    m_errors.clear();
    output.path = path;

    bool settingsOnlyDone = false;
    loadFile(path, flags, settingsOnlyDone);
    if (settingsOnlyDone || output.formatKey.isEmpty())
        return;

    applyEmbeddedXmp();
    setFileDate(ksModifiedUtc(path));

    if (isRaw() && (!isDng() || ksDngSidecars())) {
        KsSidecarQueue queue;
        readThmSidecar(*this, path, queue);
        readXmpSidecar(*this, path, queue);
        mergeSidecarQueue(*this, queue);
    }
    if (ksShadowXmp()) {
        readShadowXmp(shadowXmpPath(path), path);
        syncShadowXmpWithFile(path);
    }
    deriveValues();
}

// Opens, detects and parses under the read side of the metadata lock. A
// settings-only load of a raw file ends here, with its sidecar and shadow
// file read, and reports so through settingsOnlyDone.
void KsMetadata::loadFile(const QString& path, int flags, bool& settingsOnlyDone)
{
    KsReadLocker locker(ksMetadataLock());
    StreamHolder stream(ksOpenReadStream(path, true));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : path.mid(dot + 1);
    KsFileFormat format;
    const std::unique_ptr<KsFileParser> parser(detectFileParser(*stream, suffix, format));
    if (!parser) {
        addError(QCoreApplication::translate("KsMetadata", "Unknown file format"));
        return;
    }
    output.formatKey = format.name;
    output.path = path;

    if ((flags & SettingsOnly) && isRaw() && !path.endsWith(QLatin1String(".dng"), Qt::CaseInsensitive)) {
        const QString xmpPath = ksFindFileWithExtension(path, QStringLiteral("xmp"));
        if (!xmpPath.isEmpty())
            loadXmpSidecar(xmpPath);
        locker.unlock();
        stream.reset();
        if (ksShadowXmp()) {
            readShadowXmp(shadowXmpPath(path), path);
            syncShadowXmpWithSidecar(path);
        }
        settingsOnlyDone = true;
        return;
    }

    output.fileName = ksFileNameOf(path);
    stream->rewind();
    stream->setByteOrder(1);
    parser->parse(*stream, *this);
}

void KsMetadata::applyEmbeddedXmp()
{
    if (m_xmpPacket.isEmpty())
        return;
    try {
        KsXMP packet;
        parseXmpWithExtension(packet, m_xmpPacket, m_xmpExtendedPacket, m_xmpExtendedGuid);
        m_xmp.assign(packet);
        readFromXmp(m_xmp);
    } catch (...) {
        // The schemas keep what the parser stored.
    }
}

void KsMetadata::loadXmpSidecar(const QString& xmpPath)
{
    output.formatKey = QStringLiteral("XMP");
    try {
        KsXMP packet;
        packet.readFile(xmpPath);
        m_xmp.assign(packet);
        readFromXmp(m_xmp);
    } catch (...) {
        // The record keeps what it had.
    }
}

void KsMetadata::sizeFromIfds()
{
    int width = 0;
    int length = 0;
    for (const KsMeta_tiff* ifd : m_ifds) {
        width = std::max(width, ifd->ImageWidth.valueOr(0));
        length = std::max(length, ifd->ImageLength.valueOr(0));
    }
    if (!tiff.ImageWidth.isSet() && width >= 1)
        tiff.ImageWidth.set(width, 1);
    if (!tiff.ImageLength.isSet() && length >= 1)
        tiff.ImageLength.set(length, 1);
}

// The values cameras leave out, filled only where the file, its sidecars
// and its shadow file left them unset; then every priority goes to 0.
void KsMetadata::deriveValues()
{
    if (!aux.WBDaylight.isSet() && exif.LightSource.isSet() && aux.WBLevels.isSet()
        && isDaylightLightSource(int(exif.LightSource.value)))
        aux.WBDaylight.set(aux.WBLevels.value, 1);
    if (exif.DateTimeOriginal.isSet() && !photoshop.DateCreated.isSet())
        photoshop.DateCreated.set(exif.DateTimeOriginal.value, 1);
    if (exif.DateTimeDigitized.isSet() && !xmpBasic.CreateDate.isSet())
        xmpBasic.CreateDate.set(exif.DateTimeDigitized.value, 1);
    sizeFromIfds();
    resetPriorities();

    if (exif.ApertureValue.isSet() && !exif.FNumber.isSet())
        exif.FNumber.set(float(std::pow(2.0, exif.ApertureValue.value * 0.5)), 1);
    if (exif.ShutterSpeedValue.isSet() && !exif.ExposureTime.isSet()) {
        const double ssv = exif.ShutterSpeedValue.value;
        exif.ExposureTime.set(std::fabs(ssv) < 100 ? float(std::pow(2.0, -ssv)) : 0.0f, 1);
    }
    bool userResolved = false;
    const QStringList candidates = ksIdentifyLens(*this, userResolved);
    if (!candidates.isEmpty()) {
        aux.LensCandidates.set(QList<QString>(candidates), 1);
        aux.LensUserResolved.set(userResolved, 1);
    }
    resetPriorities();
}
