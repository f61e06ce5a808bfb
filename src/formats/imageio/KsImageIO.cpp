#include "formats/imageio/KsImageIO.h"

#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsPathUtils.h"
#include "core/KsStatus.h"
#include "core/KsSystemError.h"
#include "core/KsWriteLocker.h"
#include "formats/imageio/KsJPEGWriter.h"
#include "formats/imageio/KsTiffWriter.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "io/KsFileUtils.h"
#include "io/KsRawFile.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "platform/KsOsRawIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const char kSavePrefix[] = ".sorvane-save-";

// A new folder only this user can use, named with this process's id, in
// the output's own folder so that the final rename never crosses file
// systems.
QString makePrivateSaveFolder(const QString& folder)
{
    try {
        return ksCreateOwnTempDir(folder, QLatin1String(kSavePrefix));
    } catch (const KsEx&) {
        throw KsEx(KsImageIO::tr("Unable to create a temporary folder in %1: %2").arg(folder, ksErrorText(errno)));
    }
}

void removeSaveFolder(const QString& folder)
{
    if (folder.isEmpty())
        return;
    // A save that went well leaves it empty: one call removes it.
    if (QDir().rmdir(folder))
        return;
    QDir(folder).removeRecursively();
}

// Keeps a regular file's data from being freed while its last name goes
// (the toolkit's rewrite unlinks the first copy, a rename replaces an
// older output): freeing the pages and blocks of a large file takes
// milliseconds, which the descriptor's close then spends on a thread of
// its own. Holds nothing for a path that is no regular file or cannot be
// read; never blocks on what the path names.
class DataHold
{
public:
    explicit DataHold(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat info {};
        if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode))
            m_fd = KsOsRawIo::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0, false, nullptr);
    }
    ~DataHold() { KsRawFile::closeDescriptorInBackground(m_fd); }
    DataHold(const DataHold&) = delete;
    DataHold& operator=(const DataHold&) = delete;

private:
    int m_fd = -1;
};

// rename(2) replaces the output in one step; only when that is refused
// does ksSafeReplace copy it beside the output and replace it from there.
void moveIntoPlace(const QString& finalPath, const QString& tempPath)
{
    const DataHold replaced(finalPath);
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(finalPath).constData()) == 0)
        return;
    ksSafeReplace(finalPath, tempPath);
}

// The shadow file of the output is replaced by the new one, or else the
// output's existing shadow file (under its current or older name) goes.
void placeShadow(KsImageIO::SaveSource& image, const QString& finalPath, const QString& tempShadow)
{
    if (image.outputSettings().embedSettings && image.shadowXmp() && QFileInfo::exists(tempShadow)) {
        const QString shadowPath = shadowXmpPath(finalPath);
        ksMakePath(ksParentPath(shadowPath));
        KsWriteLocker locker(ksMetadataLock());
        moveIntoPlace(shadowPath, tempShadow);
        return;
    }
    removeShadowXmp(finalPath, false);
}

} // namespace

KsImageIO::SaveSource::~SaveSource() = default;

void KsImageIO::saveImage(SaveSource& image, KsStatus* status)
{
    const QString finalPath = ksNativePath(QFileInfo(image.outputSettings().outputPath).absoluteFilePath());
    outputFormatOf(finalPath);
    const QString folder = ksParentPath(finalPath);
    ksMakePath(folder);
    removeStaleSaveFolders(folder);
    const QString scratch = makePrivateSaveFolder(folder);
    try {
        const QString tempOutput = scratch + QLatin1Char('/') + ksFileNameOf(finalPath);
        const QString tempShadow = scratch + QStringLiteral("/shadow.tmp");
        image.writeOutputFile(tempOutput, tempShadow, status);
        if (status) {
            status->begin(0, 1, false);
            status->showProgress(1, tr("Copying to final location..."));
        }
        moveIntoPlace(finalPath, tempOutput);
        if (status)
            status->end();
        placeShadow(image, finalPath, tempShadow);
    } catch (...) {
        removeSaveFolder(scratch);
        throw;
    }
    removeSaveFolder(scratch);
}

void KsImageIO::checkOutputFolder(const QString& outputPath)
{
    const QString finalPath = ksNativePath(QFileInfo(outputPath).absoluteFilePath());
    const QString folder = ksParentPath(finalPath);
    ksMakePath(folder);
    removeSaveFolder(makePrivateSaveFolder(folder));
}

void KsImageIO::prepareSave(const KsOutputSettings& settings)
{
    KsJPEGWriter::dropAhead();
    try {
        if (outputFormatOf(settings.outputPath) == OutputFormat::Jpeg)
            KsJPEGWriter::prepareConversion(settings);
    } catch (...) {
        // An output the save refuses: it says why.
    }
}

KsImageIO::OutputFormat KsImageIO::outputFormatOf(const QString& outputPath)
{
    const QString suffix = ksFileExtension(ksFileNameOf(outputPath));
    for (const char* s : {"jpg", "jpeg", "jpe"}) {
        if (ksPathsEqual(suffix, QLatin1String(s)))
            return OutputFormat::Jpeg;
    }
    if (ksPathsEqual(suffix, QStringLiteral("tif")) || ksPathsEqual(suffix, QStringLiteral("tiff")))
        return OutputFormat::Tiff;
    throw KsEx(tr("Unsupported output file format '%1'").arg(suffix));
}

KsFileWriterRef KsImageIO::outputWriterFor(const QString& outputPath)
{
    if (outputFormatOf(outputPath) == OutputFormat::Jpeg)
        return KsFileWriterRef(new KsJPEGWriter);
    return KsFileWriterRef(new KsTiffWriter);
}

void KsImageIO::writeOutputXmp(KsMetadata& record, const OutputXmp& what, const QString& outputPath,
                               const QString& shadowPath)
{
    try {
        KsXMP& xmp = record.xmp();
        record.writeToXmp(xmp);
        xmp.removeNamespace(kXmpNsCrs);
        xmp.removeNamespace(kXmpNsSv);
        xmp.removeNamespace(kXmpNsSvLink);
        if (what.embedSettings) {
            if (what.writeSettings)
                what.writeSettings(xmp);
            xmp.setString(kXmpNsSvLink, what.sourceIsRaw ? "OriginalRawFile" : "OriginalFile",
                          ksFileNameOf(what.sourceFileName));
            record.output.writeToXmp(kXmpNsSvLink, xmp);
        }
        xmp.setInt(kXmpNsTiff, "Orientation", 1);
        {
            const DataHold written(outputPath);
            saveXmpToFile(xmp, outputPath, false);
        }
        if (what.embedSettings && what.shadowXmp) {
            ksMakePath(ksParentPath(shadowPath));
            xmp.writeFile(shadowPath, false);
        }
    } catch (const KsEx& e) {
        const QString message = tr("Metadata update failed for %1: %2").arg(outputPath, e.message());
        KsMessageLog::error(message);
        throw KsEx(message);
    } catch (...) {
        const QString message = tr("Metadata update failed for %1").arg(outputPath);
        KsMessageLog::error(message);
        throw KsEx(message);
    }
}

int KsImageIO::outputLevel(double sizeFraction, int levels)
{
    int level = 0;
    double scale = 1.0;
    while (sizeFraction > 0.0 && scale / sizeFraction > 1.5 && level < levels - 1) {
        ++level;
        scale /= 2.0;
    }
    return level;
}

bool KsImageIO::swapsSides(int tiffOrientation)
{
    // Orientations 6, 8, 5 and 7: the quarter turns and the transposes.
    return tiffOrientation == 5 || tiffOrientation == 6 || tiffOrientation == 7 || tiffOrientation == 8;
}

QString KsImageIO::sidecarPath(const QString& imagePath)
{
    const QString found = ksFindFileWithExtension(imagePath, QStringLiteral("xmp"));
    if (!found.isEmpty())
        return found;
    const QFileInfo info(imagePath);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".xmp");
}

void KsImageIO::removeStaleSaveFolders(const QString& folder)
{
    static const QRegularExpression pattern = ksOwnTempPattern(QRegularExpression::escape(kSavePrefix));
    ksRemoveOrphanedTemporaries(folder, pattern);
}
