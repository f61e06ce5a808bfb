/*
 * Finds the files that belong to an image, and copies, moves, deletes or finds free names for
 * files. companionFiles collects one image's set with the help of pairedJpegPath, and companionsOf
 * merges the sets of several images. moveOver tries a rename and falls back to copyOver, which
 * writes a temporary file in the destination's folder and then swaps it in. The trash calls go
 * through two process-wide functions that setTrashFunctions can replace.
 */
#include "browser/KsFileOperations.h"

#include "browser/KsBrowserCache.h"
#include "browser/KsBrowserListingRequest.h"
#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsRecycleBin.h"
#include "core/KsStatus.h"
#include "formats/metadata/KsFileTypePredicates.h"
#include "formats/metadata/KsShadowXmp.h"
#include "io/KsFileUtils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

const int kMaxPairSeconds = 60;
const int kMaxCopies = 100;

KsFileOperations::RecycleBinTest g_hasRecycleBin;
KsFileOperations::TrashFunction g_trashItems;

bool rawFile(const QString& path)
{
    try {
        return isRawFile(path);
    } catch (const KsEx&) {
        return false; // unreadable: no raw companions to look for
    }
}

} // namespace

void KsFileOperations::setTrashFunctions(RecycleBinTest hasRecycleBin, TrashFunction trashItems)
{
    g_hasRecycleBin = std::move(hasRecycleBin);
    g_trashItems = std::move(trashItems);
}

bool KsFileOperations::hasRecycleBin(const QString& path)
{
    return g_hasRecycleBin ? g_hasRecycleBin(path) : ksHasRecycleBin(path);
}

void KsFileOperations::trashItems(const QStringList& items, QStringList& trashed, QStringList& failed,
                                  KsStatus* status)
{
    if (g_trashItems)
        g_trashItems(items, trashed, failed, status);
    else
        ksTrashItems(items, trashed, failed, status);
}

bool KsFileOperations::isSubfolderFile(const QString& path)
{
    return path.endsWith(QLatin1String(".preview"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".shadow_xmp"), Qt::CaseInsensitive);
}

QStringList KsFileOperations::companionFiles(const QString& path, bool withPairedJpeg)
{
    if (path.isEmpty())
        return {};
    // The path itself goes in without a test for existence; companions are added only when found.
    QStringList files{path};
    if (rawFile(path)) {
        if (withPairedJpeg) {
            const QString jpeg = pairedJpegPath(path);
            if (!jpeg.isEmpty())
                files << jpeg;
        }
        for (const char* ext : {"thm", "xmp", "xip"}) {
            const QString sidecar = ksFindFileWithExtension(path, QLatin1String(ext));
            if (!sidecar.isEmpty())
                files << sidecar;
        }
    }
    for (const QString& own : {KsBrowserCache::subfolderPreviewPath(path), shadowXmpPath(path)}) {
        if (QFileInfo::exists(own))
            files << own;
    }
    return files;
}

QStringList KsFileOperations::companionsOf(const QStringList& paths, bool withPairedJpeg)
{
    QStringList files;
    // The set answers whether a file was seen, while the list keeps the order of first sight. With
    // IMG.cr2 and its paired IMG.jpg both selected, the JPEG comes in with the raw file and is
    // skipped the second time.
    QSet<QString> seen;
    for (const QString& path : paths) {
        for (const QString& file : companionFiles(path, withPairedJpeg)) {
            if (!seen.contains(file)) {
                seen.insert(file);
                files << file;
            }
        }
    }
    return files;
}

QString KsFileOperations::pairedJpegPath(const QString& raw)
{
    QString jpeg = ksFindFileWithExtension(raw, QStringLiteral("jpg"));
    if (jpeg.isEmpty())
        jpeg = ksFindFileWithExtension(raw, QStringLiteral("jpeg"));
    if (jpeg.isEmpty())
        return QString();
    const QDateTime rawTime = KsBrowserListingRequest::fileCreatedTime(raw);
    const QDateTime jpegTime = KsBrowserListingRequest::fileCreatedTime(jpeg);
    // The limit is inclusive: 60 seconds apart still pairs, 61 does not, whichever came first.
    // When either time is invalid this test is passed over and the pair can still stand.
    if (rawTime.isValid() && jpegTime.isValid()
        && std::llabs(rawTime.toSecsSinceEpoch() - jpegTime.toSecsSinceEpoch()) > kMaxPairSeconds)
        return QString();
    if (QFileInfo::exists(ksReplaceExtension(raw, QStringLiteral("thm"))))
        return QString();
    return jpeg;
}

QString KsFileOperations::duplicatePath(const QString& path)
{
    const QString base = ksBaseName(path);
    for (int n = 1; n <= kMaxCopies; ++n) {
        const QString suffix = n == 1 ? QStringLiteral("_copy") : QStringLiteral("_copy%1").arg(n);
        const QString candidate = ksReplaceBaseName(path, base + suffix);
        // exists follows symbolic links and reports false for a dangling one; the second test
        // keeps such a name counted as taken.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
    return QString();
}

bool KsFileOperations::isSameFile(const QString& a, const QString& b)
{
    // stat follows symbolic links, so a link and its target count as one file. Inode numbers are
    // unique only within a device, hence the comparison of both.
    struct stat first;
    struct stat second;
    if (::stat(QFile::encodeName(a).constData(), &first) != 0
        || ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool KsFileOperations::copyOver(const QString& source, const QString& dest)
{
    QString temp;
    try {
        const QString folder = QFileInfo(dest).absolutePath();
        // This pattern and the name made below must stay in step: for a destination IMG.cr2 the
        // base name is ".IMG.cr2.copy". A change to one needs the same change to the other.
        static const QRegularExpression orphans = ksOwnTempPattern(QStringLiteral("\\..+\\.copy"));
        ksRemoveOrphanedTemporaries(folder, orphans);
        temp = ksCreateOwnTempFile(folder, QLatin1Char('.') + ksFileNameOf(dest) + ".copy");
    } catch (const KsEx&) {
        return false;
    }
    // The destination is still untouched here, so a failed copy costs only the temporary file,
    // which has to be removed by hand because ksSafeReplace is not reached.
    if (ksCopyFileData(source, temp) != 0) {
        QFile::remove(temp);
        return false;
    }
    try {
        ksSafeReplace(dest, temp); // removes the temporary file on failure
    } catch (const KsEx&) {
        return false;
    }
    return true;
}

KsFileOperations::MoveResult KsFileOperations::moveOver(const QString& source, const QString& dest)
{
    // rename replaces an existing destination in one step. Any failure with the source still
    // present, not just one across file systems, goes on to the copy.
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(dest).constData()) == 0)
        return MoveResult::Renamed;
    if (!QFileInfo::exists(source))
        return MoveResult::Failed;
    // Copied means that the source is still in place; removing it is left to the caller.
    return copyOver(source, dest) ? MoveResult::Copied : MoveResult::Failed;
}

QStringList KsFileOperations::removeFiles(const QStringList& files, KsStatus* status, QStringList& failed)
{
    // Starts empty, whereas failed belongs to the caller and is only appended to, so its earlier
    // entries stay.
    QStringList deleted;
    if (status) {
        status->begin(0, files.size(), true);
        status->showMessage(tr("Deleting files..."));
    }
    for (int i = 0; i < files.size(); ++i) {
        // Files not yet reached end up in neither list: a cancel after two of five leaves two
        // entries in all. The loop is left by break so that end still runs.
        if (status && status->isCancelled())
            break;
        if (status)
            status->showProgress(i + 1, QString());
        (QFile::remove(files.at(i)) ? deleted : failed) << files.at(i);
    }
    if (status)
        status->end();
    return deleted;
}
