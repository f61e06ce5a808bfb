#include "formats/metadata/KsSidecarMerge.h"

#include "formats/metadata/KsFileTimes.h"
#include "formats/metadata/KsMetadata.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXmpToolkit.h"

#include <QFile>

namespace {

// Sidecars are small; a larger file is not one.
const qint64 kMaxSidecarBytes = 64 * 1024 * 1024;

// The packet and the modification time of one and the same file, even
// while another program replaces it: both come from one open handle.
bool readSidecarPacket(const QString& path, KsXMP& packet, QDateTime& modified)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    modified = ksModifiedUtc(file);
    if (!modified.isValid() || file.size() > kMaxSidecarBytes)
        return false;
    packet.parse(file.readAll());
    return true;
}

} // namespace

void readThmSidecar(KsMetadata& /*record*/, const QString& imagePath, KsSidecarQueue& queue)
{
    const QString thmPath = ksFindFileWithExtension(imagePath, QStringLiteral("thm"));
    if (thmPath.isEmpty())
        return;
    try {
        QSharedPointer<KsMetadata> sidecar(new KsMetadata);
        sidecar->load(thmPath, 0);
        // The date the load took from the file it parsed.
        const QDateTime date = sidecar->fileDate();
        if (sidecar->output.formatKey.isEmpty() || !date.isValid())
            return; // not a file any parser reads, or gone meanwhile
        queue.emplace(date, sidecar);
    } catch (...) {
        // A damaged companion is left out.
    }
}

void readXmpSidecar(KsMetadata& record, const QString& imagePath, KsSidecarQueue& queue)
{
    const QString xmpPath = ksFindFileWithExtension(imagePath, QStringLiteral("xmp"));
    if (xmpPath.isEmpty())
        return;
    try {
        QSharedPointer<KsMetadata> sidecar(new KsMetadata);
        sidecar->output.formatKey = QStringLiteral("XMP");
        QDateTime date;
        if (!readSidecarPacket(xmpPath, sidecar->xmp(), date))
            return;
        sidecar->readFromXmp(sidecar->xmp());
        // The sidecar's reading problems are reported with the image's.
        for (const QString& error : sidecar->errors())
            record.addError(QStringLiteral("%1: %2").arg(xmpPath, error));
        sidecar->setFileDate(date);
        const KsXMP& x = sidecar->xmp();
        const std::pair<const char*, KsMetaBase*> described[] = {{kXmpNsDc, &sidecar->dc},
                                                                 {kXmpNsIptcCore, &sidecar->iptcCore},
                                                                 {kXmpNsPhotoshop, &sidecar->photoshop},
                                                                 {kXmpNsXmp, &sidecar->xmpBasic},
                                                                 {kXmpNsXmpRights, &sidecar->xmpRights}};
        for (const auto& [ns, schema] : described) {
            if (x.hasNamespace(ns))
                schema->markUnsetCleared();
        }
        queue.emplace(date, sidecar);
    } catch (...) {
        // An .xmp that does not parse is left out.
    }
}

void mergeSidecarQueue(KsMetadata& record, KsSidecarQueue& queue)
{
    for (const auto& entry : queue) {
        const KsMetadata& sidecar = *entry.second;
        record.mergeFrom(sidecar, sidecar.output.formatKey.compare(QLatin1String("XMP"), Qt::CaseInsensitive) == 0);
    }
    queue.clear();
}

void KsMetadata::mergeFrom(const KsMetadata& other, bool isXmpSidecar)
{
    aux.mergeFrom(other.aux);
    dc.mergeFrom(other.dc);
    exif.mergeFrom(other.exif);
    gps.mergeFrom(other.gps);
    iptcCore.mergeFrom(other.iptcCore);
    photoshop.mergeFrom(other.photoshop);
    xmpBasic.mergeFrom(other.xmpBasic);
    xmpRights.mergeFrom(other.xmpRights);
    // The file's own image size, make and model always stay.
    tiff.Orientation.mergeFrom(other.tiff.Orientation);

    mergeXmpPacket(other, isXmpSidecar);

    if (m_exifSegment.data.isEmpty() && !other.m_exifSegment.data.isEmpty()) {
        m_exifSegment = other.m_exifSegment;
        m_exifSegment.fromSidecar = true;
    }
    if (!m_makernote.hasData() && other.m_makernote.hasData()) {
        m_makernote = other.m_makernote;
        m_makernote.isMerged = true;
    }
}

void KsMetadata::mergeXmpPacket(const KsMetadata& other, bool isXmpSidecar)
{
    if (isXmpSidecar && !(other.m_fileDate < m_fileDate))
        m_xmp.assign(other.m_xmp);
    else if (m_fileDate < other.m_fileDate)
        m_xmp.replaceFrom(other.m_xmp);
    else
        m_xmp.addNewFrom(other.m_xmp);
}
