#include "browser/KsBatchRender.h"

#include "browser/KsFileOperations.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsPathUtils.h"
#include "core/KsStatus.h"
#include "formats/imageio/KsImageIO.h"
#include "formats/metadata/KsMetadata.h"
#include "image/document/KsImage.h"
#include "image/manager/KsImageManager.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The record's oriented size and whether its maker note was taken over
// from a sidecar, into the output settings.
void setSourceFacts(const KsMetadata& record, KsOutputSettings& output)
{
    record.orientedSize(output.width, output.height);
    output.hasMakernote = record.makernote().hasData() && record.makernote().isMerged;
}

void loadIgnoringErrors(KsMetadata& record, const QString& path)
{
    try {
        record.load(path, 0);
    } catch (...) {
        // The destination is derived from what the record holds.
    }
}

int findTarget(const QStringList& paths, const QString& path)
{
    for (int i = 0; i < paths.size(); ++i) {
        if (KsBatchRender::isSameTarget(paths.at(i), path))
            return i;
    }
    return -1;
}

} // namespace

KsBatchRender::KsBatchRender(const QStringList& sources) : m_sources(sources), m_paths(sources)
{
}

bool KsBatchRender::hasReader(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && KsImageIO::canRead(path.mid(dot + 1));
}

bool KsBatchRender::isSameTarget(const QString& a, const QString& b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath())
        || KsFileOperations::isSameFile(a, b);
}

KsOutputSettings KsBatchRender::outputOfFile(const QString& path)
{
    KsMetadata record;
    loadIgnoringErrors(record, path);
    KsOutputSettings output = record.output;
    setSourceFacts(record, output);
    return output;
}

QStringList KsBatchRender::overwrites() const
{
    QStringList existing;
    for (const QString& destination : m_destinations) {
        if (QFileInfo::exists(destination))
            existing << destination;
    }
    return existing;
}

// A file whose destination cannot be derived (the dialog refuses it, its
// template fails or gives nothing) is skipped like one without a reader.
void KsBatchRender::deriveDestinations(const Destination& destination, KsStatus* status)
{
    for (int b = 0; b < m_paths.size();) {
        const QString path = m_paths.at(b);
        bool derived = false;
        KsOutputSettings output;
        if (hasReader(path)) {
            if (status)
                status->showProgress(b + 1, QString());
            output = outputOfFile(path);
            try {
                derived = destination(output) && !output.outputPath.isEmpty();
            } catch (const KsEx&) {
                derived = false;
            }
        }
        if (derived) {
            m_destinations << output.outputPath;
            ++b;
        } else {
            m_skipped << path;
            m_paths.removeAt(b);
        }
    }
    skipCollidingDestinations();
}

// Rendering over a file of the batch would destroy an image before (or
// after) it is read, and two images with one destination would leave
// only the last; such paths are skipped with the reason.
void KsBatchRender::skipCollidingDestinations()
{
    QStringList keptPaths;
    QStringList keptDestinations;
    for (int i = 0; i < m_paths.size(); ++i) {
        const QString& path = m_paths.at(i);
        const QString& destination = m_destinations.at(i);
        const int earlier = findTarget(keptDestinations, destination);
        if (findTarget(m_sources, destination) >= 0) {
            m_skipped << tr("%1 (its destination %2 is one of the files of the batch)").arg(path, destination);
        } else if (earlier >= 0) {
            m_skipped << tr("%1 (its destination %2 is also the destination of %3)")
                             .arg(path, destination, keptPaths.at(earlier));
        } else {
            keptPaths << path;
            keptDestinations << destination;
        }
    }
    m_paths = keptPaths;
    m_destinations = keptDestinations;
}

// The image keeps what belongs to it (its size, maker note and the
// destination derived for it); every choice of the dialog comes from the
// batch settings, as one value.
void KsBatchRender::renderFile(int index, KsStatus* status)
{
    const QString& path = m_paths.at(index);
    try {
        // A folder that cannot be written fails the image before it is
        // opened and rendered, with the message its save would give.
        try {
            KsImageIO::checkOutputFolder(m_destinations.at(index));
        } catch (const KsEx& error) {
            throw KsEx(tr("Save failed: %1").arg(error.message()));
        }
        KsImageRef image(new KsImage);
        image->openFile(path, -1, nullptr, status);
        if (status && status->isCancelled())
            return;
        KsOutputSettings output = KsImageManager::outputOf(image);
        output.setChoices(m_settings.choices());
        output.outputPath = m_destinations.at(index);
        output.outputName = ksFileNameOf(output.outputPath);
        image->metadataRecord().output = output;
        const bool modified = image->isModified();
        KsImageManager* manager = KsImageManager::instance();
        // The batch lists its failures at the end: none of them is shown
        // in a box of its own.
        const KsImageManager::Failures thrown = KsImageManager::Failures::Throw;
        const bool rendered = manager->renderToOutput(image, status, thrown);
        if (status && status->isCancelled())
            return;
        if (rendered && modified)
            manager->saveSettings(image, status, thrown);
    } catch (const KsEx& error) {
        recordFailure(path, error.message());
    } catch (...) {
        recordFailure(path, QString());
    }
}

void KsBatchRender::renderPreview(const QString& path, KsStatus* status)
{
    try {
        KsImageRef image(new KsImage);
        image->openFile(path, -1, nullptr, status);
        if (status && status->isCancelled())
            return;
        KsImageManager::instance()->saveSettings(image, status, KsImageManager::Failures::Throw);
    } catch (const KsEx& error) {
        recordFailure(path, error.message());
    } catch (...) {
        recordFailure(path, QString());
    }
}

void KsBatchRender::recordFailure(const QString& path, const QString& message)
{
    if (message.isEmpty()) {
        m_errors << ksFileNameOf(path);
        KsMessageLog::error(tr("Processing %1 failed: Unspecified error").arg(path));
    } else {
        m_errors << tr("%1: %2").arg(ksFileNameOf(path), message);
        KsMessageLog::error(tr("Processing %1 failed: %2").arg(path, message));
    }
}
