// The runs of the file operations: moves, copies and duplicates of whole
// images, with the person's word asked through the run's callback.
#include "browser/KsFileOperations.h"

#include "browser/KsBrowserCache.h"
#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsStatus.h"
#include "formats/metadata/KsShadowXmp.h"
#include "io/KsFileUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <utility>

namespace {

// Without a status the run goes on silently, which is why the three helpers here test for null
// first.
void begin(KsStatus* status, int count, const QString& message)
{
    if (!status)
        return;
    status->begin(0, count, true);
    status->showMessage(message);
}

// The index counts from 0 and the bar from 1: with 5 files, index 0 shows 1 and index 4 shows 5,
// the end of the range set in begin.
void progress(KsStatus* status, int index, const QString& message)
{
    if (!status)
        return;
    status->showMessage(message);
    status->showProgress(index + 1, QString());
}

bool cancelled(const KsStatus* status)
{
    return status && status->isCancelled();
}

// Swallows KsEx alone, so one source that cannot be deleted does not stop the clean-up of the
// others.
void removeQuietly(const QString& path)
{
    try {
        ksRemoveFile(path);
    } catch (const KsEx&) {
        // the file stays; nothing depends on its removal
    }
}

// The duplicate of a companion of the image whose duplicate is copy.
QString companionTarget(const QString& file, const QString& copy)
{
    if (file.endsWith(QLatin1String(".preview"), Qt::CaseInsensitive))
        return KsBrowserCache::subfolderPreviewPath(copy);
    if (file.endsWith(QLatin1String(".shadow_xmp"), Qt::CaseInsensitive))
        return shadowXmpPath(copy);
    return ksReplaceBaseName(file, ksBaseName(copy));
}

} // namespace

KsFileOperations::KsFileOperations(Kind kind, const QStringList& files, Confirm confirm)
    : m_kind(kind), m_files(files), m_confirm(std::move(confirm))
{
}

// Without a callback the answer is no, which refuses an overwrite and ends the run at the first
// failure.
bool KsFileOperations::ask(Question question, const QStringList& files) const
{
    return m_confirm && m_confirm(question, files);
}

// Fills m_destinations so that entry i belongs to entry i of m_files. Returns false when the
// person refuses to overwrite; no folder has been made by then.
bool KsFileOperations::planDestinations(const QString& folder)
{
    m_destinations.clear();
    bool subfolder = false;
    for (const QString& file : m_files) {
        const bool own = isSubfolderFile(file);
        subfolder = subfolder || own;
        // For the folder "/b", "/a/x.jpg" goes to "/b/x.jpg", while a file of the subfolder goes
        // to "/b/_Sorvane/x.jpg".
        m_destinations << folder + QLatin1Char('/') + (own ? QStringLiteral("_Sorvane/") : QString()) + ksFileNameOf(file);
    }
    QStringList overwrites;
    for (int i = 0; i < m_destinations.size(); ++i) {
        const QString& dest = m_destinations.at(i);
        // Files in the subfolder are replaced without a question, and a destination that is the
        // source itself is no overwrite.
        if (!isSubfolderFile(dest) && QFileInfo::exists(dest) && !isSameFile(m_files.at(i), dest))
            overwrites << dest;
    }
    if (!overwrites.isEmpty() && !ask(Question::Overwrite, overwrites))
        return false;
    if (subfolder)
        ksTryMakePath(folder + QStringLiteral("/_Sorvane/"));
    return true;
}

// Works out the targets per image first and then lays them out in the order of m_files, as
// duplicateFile looks them up by index.
void KsFileOperations::planDuplicates(const QStringList& paths, bool withPairedJpeg)
{
    QHash<QString, QString> targets;
    for (const QString& path : paths) {
        const QString copy = duplicatePath(path);
        const QStringList companions = companionFiles(path, withPairedJpeg);
        for (int j = 0; j < companions.size(); ++j) {
            const QString& file = companions.at(j);
            // A companion shared by two images keeps the target it got from the first.
            if (targets.contains(file))
                continue;
            // No free name for the copy: the image and its companions get an empty target, for
            // which duplicateFile asks Question::TooManyCopies.
            if (copy.isEmpty())
                targets.insert(file, QString());
            else
                targets.insert(file, j == 0 ? copy : companionTarget(file, copy));
        }
    }
    m_destinations.clear();
    for (const QString& file : m_files)
        m_destinations << targets.value(file);
}

// Needs a plan made beforehand, since both branches read m_destinations by index. It stops at the
// first false and leaves the files already done as they are.
bool KsFileOperations::run(KsStatus* status)
{
    const bool duplicate = m_kind == Kind::Duplicate;
    begin(status, m_files.size(), duplicate ? tr("Duplicating...") : tr("Copying..."));
    for (int i = 0; i < m_files.size(); ++i) {
        if (!(duplicate ? duplicateFile(i, status) : transferFile(i, status)))
            return false;
    }
    return true;
}

// True means "go on with the next file", not "transferred": it is also returned when the paths are
// equal or the person accepts a failure.
bool KsFileOperations::transferFile(int index, KsStatus* status)
{
    const QString& source = m_files.at(index);
    const QString& dest = m_destinations.at(index);
    if (source == dest)
        return true;
    progress(status, index, tr("Copying %1").arg(ksFileNameOf(source)));
    if (cancelled(status)) {
        ask(Question::Cancelled, {});
        return false;
    }
    const bool move = m_kind == Kind::Move;
    // Read before the transfer, because afterwards the destination exists in either case.
    const bool existed = QFileInfo::exists(dest);
    // A destination that is the source itself (a link to the folder, a
    // mount of it) would lose the file: it counts as a failure.
    MoveResult result = MoveResult::Failed;
    if (QFileInfo::exists(source) && !isSameFile(source, dest))
        result = move ? moveOver(source, dest) : (copyOver(source, dest) ? MoveResult::Copied : MoveResult::Failed);
    if (result == MoveResult::Failed)
        return ask(move ? Question::MoveFailed : Question::CopyFailed, {source});
    m_handled << source;
    m_created << dest;
    if (existed)
        m_replaced << dest;
    // A move that ended as a copy leaves its source in place; the two parallel lists hand it to
    // removeCopiedSources.
    if (result == MoveResult::Copied && move) {
        m_copiedSources << source;
        m_copiedDests << dest;
    }
    return true;
}

bool KsFileOperations::duplicateFile(int index, KsStatus* status)
{
    const QString& file = m_files.at(index);
    const QString& target = m_destinations.at(index);
    if (target.isEmpty())
        return ask(Question::TooManyCopies, {file});
    progress(status, index, tr("Duplicating %1").arg(ksFileNameOf(file)));
    if (cancelled(status)) {
        ask(Question::Cancelled, {});
        return false;
    }
    // QFile::copy does not overwrite, so a target that has come into being since the planning
    // counts as a failed copy.
    if (!QFile::copy(file, target))
        return ask(Question::CopyFailed, {file});
    m_handled << file;
    m_created << target;
    return true;
}

void KsFileOperations::removeCopiedSources(KsStatus* status)
{
    if (status)
        status->showMessage(tr("Cleaning up..."));
    for (int i = 0; i < m_copiedSources.size(); ++i) {
        const QString& source = m_copiedSources.at(i);
        // The source goes only while its copy exists and is a different file; otherwise the last
        // copy could be deleted.
        if (QFileInfo::exists(m_copiedDests.at(i)) && !isSameFile(source, m_copiedDests.at(i)))
            removeQuietly(source);
    }
}
