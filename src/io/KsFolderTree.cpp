/*
 * Removes, scans, copies and moves whole folder trees, and finds the mounted root that holds a
 * path. A move tries a rename first; where that fails it falls back to the copy, which tests
 * nesting and free space, and then deletes the source. The tree walks recurse into real folders
 * only and ask the optional KsStatus between steps whether to stop. Cancellation is an ordinary
 * early return, not an exception, so a caller must ask the status before relying on a result. The
 * drive functions build on one list of roots that each end in "/".
 */
#include "io/KsFolderTree.h"

#include "core/KsCriticalSection.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsStatus.h"
#include "core/KsStatusScope.h"
#include "io/KsFileUtils.h"
#include "platform/KsOsLink.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace {

// Process-wide counts that are never reset. They only thin out the messages to one in 16, so
// relaxed increments are enough.
QAtomicInt g_removedFiles;
QAtomicInt g_scannedFolders;
KsFreeSpaceFunction g_freeSpace = nullptr;
KsDirRenameFunction g_rename = nullptr;

bool cancelled(KsStatus* status)
{
    return status && status->isCancelled();
}

void show(KsStatus* status, const QString& text)
{
    if (status)
        status->showMessage(text);
}

void progress(KsStatus* status, int value)
{
    if (status)
        status->showProgress(value, QString());
}

// A long path is shown by its last 48 characters.
QString displayPath(const QString& path)
{
    return path.size() > 48 ? QStringLiteral("...") + path.right(48) : path;
}

// Every entry except "." and "..", hidden ones included; links are
// reported as links, never as what they point to.
QFileInfoList entriesOf(const QString& path, bool withSystem)
{
    QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    // QDir::System adds FIFOs, sockets, device files and dangling links. Removal needs them,
    // because a single entry left behind keeps its folder from being removed.
    if (withSystem)
        filters |= QDir::System;
    return QDir(path).entryInfoList(filters, QDir::NoSort);
}

bool isRealDir(const QFileInfo& info)
{
    // isDir follows links, so a link to a folder passes the first test and only the second one
    // keeps the recursion out of it.
    return info.isDir() && !info.isSymLink();
}

// The canonical path, also of a folder that does not exist yet: the
// deepest existing ancestor is resolved and the rest appended, so that a
// new subfolder of a folder is recognised as inside it.
QString resolvedPath(const QString& path)
{
    // With /a/b a link to /c and nothing below it, /a/b/new/sub fails twice, rest grows to "new",
    // "sub", then /a/b resolves to /c and the result is /c/new/sub.
    QString head = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    for (;;) {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest.join(QLatin1Char('/')));
        const int cut = head.lastIndexOf(QLatin1Char('/'));
        if (cut < 0 || head == QLatin1String("/"))
            return QString();
        rest.prepend(head.mid(cut + 1));
        // A cut at 0 leaves the root itself; left(0) would give an empty path instead of "/".
        head = cut == 0 ? QStringLiteral("/") : head.left(cut);
    }
}

// A folder holds something when it has any entry, dot-files included.
bool holdsEntries(const QString& path)
{
    return QFileInfo(path).isDir() && !entriesOf(path, true).isEmpty();
}

uint64_t freeSpace(const QString& path, uint64_t& total)
{
    return g_freeSpace ? g_freeSpace(path, total) : ksFreeDiskSpace(path, total);
}

bool renameDir(const QString& from, const QString& to)
{
    // A rename does not cross file systems; the false it then returns sends ksMoveDir to its copy.
    return g_rename ? g_rename(from, to) : QDir().rename(from, to);
}

// A link is copied as a link with the same target text, so the copy
// reaches nothing outside the tree that the original did not.
bool copyEntry(const QFileInfo& entry, const QString& from, const QString& to)
{
    if (entry.isSymLink()) {
        const QString target = ksOsReadLink(from);
        // exists follows the link, so a dangling link at the destination counts as missing there
        // and needs the separate isSymLink test. Like QFile::copy, this branch never replaces an
        // existing entry.
        return !target.isEmpty() && !QFileInfo(to).exists() && !QFileInfo(to).isSymLink() && ksOsMakeLink(target, to);
    }
    return QFile::copy(from, to);
}

bool startsWithCaseless(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

void ksSetFreeSpaceFunction(KsFreeSpaceFunction function)
{
    g_freeSpace = function;
}

void ksSetDirRenameFunction(KsDirRenameFunction function)
{
    g_rename = function;
}

void ksRemoveDirTree(const QString& path, KsStatus* status)
{
    const QFileInfo info(path);
    // This test comes before isDir, which would see the folder behind the link and let its content
    // be removed.
    if (info.isSymLink()) {
        // A link to a folder goes as a link; what it points to stays.
        QFile::remove(path);
        return;
    }
    if (!info.isDir() || !QDir(path).isReadable())
        return;
    show(status, QStringLiteral("Removing %1").arg(displayPath(path)));
    if (cancelled(status))
        return;
    // The canonical path is tested, so a spelling such as "/tmp/.." is recognised as the root too.
    // The test precedes the first removal.
    if (QDir(info.canonicalFilePath()).isRoot())
        throw KsEx(QStringLiteral("Attempt to remove root directory"));
    for (const QFileInfo& entry : entriesOf(path, true)) {
        const QString child = path + QLatin1Char('/') + entry.fileName();
        if (isRealDir(entry)) {
            ksRemoveDirTree(child, status);
            // rmdir takes only an empty folder, so a child left partly filled by a cancelled
            // recursion stays. An empty child that the recursion skipped as unreadable can still
            // go here.
            QDir(path).rmdir(entry.fileName());
        } else {
            // The 1st, 17th, 33rd file and so on is announced; cancelling during that message
            // keeps the announced file.
            if (g_removedFiles.fetchAndAddRelaxed(1) % 16 == 0) {
                show(status, QStringLiteral("Removing %1").arg(displayPath(child)));
                if (cancelled(status))
                    return;
            }
            QFile::remove(child);
        }
        if (cancelled(status))
            return;
    }
    ksRemoveDir(path);
}

void ksDeleteFolder(const QString& path, KsStatus* status)
{
    KsStatusScope scope(status, 0, 10, true);
    ksRemoveDirTree(path, status);
}

uint64_t ksScanTree(const QString& path, int& fileCount, KsStatus* status)
{
    if (g_scannedFolders.fetchAndAddRelaxed(1) % 16 == 0)
        show(status, QStringLiteral("Scanning %1").arg(path));
    // A folder reached after cancellation adds 0, so the total is then only partial.
    if (cancelled(status))
        return 0;
    uint64_t bytes = 0;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // A link to a folder fits neither branch: it is not entered and adds neither size nor
        // count.
        if (isRealDir(entry)) {
            bytes += ksScanTree(entry.absoluteFilePath(), fileCount, status);
        } else if (!entry.isDir()) {
            // A negative size would turn into a huge number when converted to unsigned, hence the
            // floor of 0.
            bytes += uint64_t(std::max<qint64>(entry.size(), 0));
            ++fileCount;
        }
    }
    return bytes;
}

uint64_t ksScanFolder(const QString& path, int& fileCount, KsStatus* status)
{
    KsStatusScope scope(status, 0, 10, true);
    show(status, QStringLiteral("Scanning files..."));
    return ksScanTree(path, fileCount, status);
}

// The destination must not lie inside the source, or the walk could meet its own output; ksCopyDir
// tests this beforehand. The count runs on through the recursion, so the caller sets it to 0 once.
void ksCopyDirTree(const QString& source, const QString& dest, int& copied, KsStatus* status)
{
    if (!QFileInfo::exists(source))
        throw KsEx(QStringLiteral("Source directory does not exist (%1)").arg(source));
    ksMakePath(dest);
    progress(status, copied);
    if (cancelled(status))
        return;
    for (const QFileInfo& entry : entriesOf(QFileInfo(source).canonicalFilePath(), false)) {
        const QString from = source + QLatin1Char('/') + entry.fileName();
        const QString to = dest + QLatin1Char('/') + entry.fileName();
        if (isRealDir(entry)) {
            ksCopyDirTree(from, to, copied, status);
        } else {
            if (++copied % 16 == 0)
                show(status, QStringLiteral("Copying %1").arg(displayPath(from)));
            // A file already present under the same name makes this fail and ends the whole copy.
            // What was copied before stays; ksMoveDir clears it away, ksCopyDir does not.
            if (!copyEntry(entry, from, to))
                throw KsEx(QStringLiteral("Failed to copy file %1 to %2").arg(from, to));
        }
        progress(status, copied);
        if (cancelled(status))
            return;
    }
}

// Both limits must be passed. With 1000 total and 100 free, 85 is refused (985 > 980 and 85 > 80),
// while 75 passes. With 50 free, 35 passes although it reaches 985, because it is not above 40.
bool ksCopyWouldFillDisk(uint64_t size, uint64_t freeBytes, uint64_t totalBytes)
{
    // Free space reported above the total would wrap the unsigned difference, so it counts as
    // nothing used.
    const uint64_t used = totalBytes > freeBytes ? totalBytes - freeBytes : 0;
    return used + size > totalBytes * 98 / 100 && size > freeBytes * 80 / 100;
}

void ksCopyDir(const QString& source, const QString& dest, KsStatus* status)
{
    const QString canonicalSource = QFileInfo(source).canonicalFilePath();
    const QString canonicalDest = resolvedPath(dest);
    // Canonical paths are compared so that links and ".." cannot hide the nesting. A missing
    // source has an empty canonical path, skips both tests and is reported by ksCopyDirTree.
    if (!canonicalSource.isEmpty() && ksIsInsideDir(canonicalSource, canonicalDest))
        throw KsEx(QStringLiteral("Cannot copy folder:  folder '%1' is a subfolder of '%2'")
                       .arg(ksFileName(dest), ksFileName(source)));
    if (!canonicalSource.isEmpty() && ksStringsEqual(canonicalSource, canonicalDest))
        throw KsEx(QStringLiteral("Cannot copy folder '%1' to itself").arg(ksFileName(source)));
    // The folder is made before the free-space query, which then names an existing path.
    ksMakePath(dest);
    int files = 0;
    const uint64_t size = ksScanFolder(source, files, status);
    uint64_t total = 0;
    const uint64_t free = freeSpace(dest, total);
    if (ksCopyWouldFillDisk(size, free, total))
        throw KsEx(QStringLiteral("Not enough free disk space to copy from %1 to %2").arg(source, dest));
    KsStatusScope scope(status, 0, files, true);
    int copied = 0;
    ksCopyDirTree(source, dest, copied, status);
}

// The destination is the folder's new path, not the parent that receives it: moving /a/b below /c
// takes /c/b.
void ksMoveDir(const QString& source, const QString& dest, KsStatus* status)
{
    const QString canonicalSource = QFileInfo(source).canonicalFilePath();
    const QString canonicalDest = resolvedPath(dest);
    if (holdsEntries(dest))
        throw KsEx(QStringLiteral("Cannot copy files: The destination directory is not empty"));
    if (!canonicalSource.isEmpty() && ksIsInsideDir(canonicalSource, canonicalDest))
        throw KsEx(QStringLiteral("Cannot move folder:  folder '%1' is a subfolder of '%2'").arg(dest, source));
    // This must come before the destination is removed below: an empty folder passes the emptiness
    // test, and moving it to itself would delete it.
    if (!canonicalSource.isEmpty() && ksStringsEqual(canonicalSource, canonicalDest))
        throw KsEx(QStringLiteral("Cannot move folder '%1' to itself").arg(ksFileName(canonicalSource)));
    if (!canonicalSource.isEmpty() && ksStringsEqual(ksParentPath(canonicalSource), canonicalDest))
        throw KsEx(QStringLiteral("Cannot move folder: Folder '%1' is already a subfolder of '%2'")
                       .arg(ksFileName(canonicalSource), ksFileName(canonicalDest)));
    KsStatusScope scope(status, 0, 10, true);
    try {
        ksRemoveDir(dest);
    } catch (const KsEx&) {
        // An empty destination makes way for the source; anything else
        // shows up when the rename or the copy fails.
    }
    if (renameDir(source, dest))
        return;
    try {
        ksCopyDir(source, dest, status);
    } catch (...) {
        try {
            // The null status matters: with a cancelled one ksRemoveDirTree would return before
            // removing anything. A failure of this cleanup is swallowed so that the rethrow below
            // still carries the copy's own error.
            ksRemoveDirTree(dest, nullptr);
        } catch (const KsEx&) {
        }
        throw;
    }
    // A cancelled ksCopyDir returns normally, so only this test keeps the source from being
    // deleted after a partial copy.
    if (cancelled(status)) {
        // An incomplete copy never costs the source: drop the copy.
        try {
            ksRemoveDirTree(dest, nullptr);
        } catch (const KsEx&) {
        }
        return;
    }
    try {
        ksDeleteFolder(source, status);
    } catch (const KsEx&) {
        // The copy is complete; a source that cannot be removed stays.
    }
}

QStringList ksDriveList(bool floppiesLast, bool cached)
{
    static KsCriticalSection section;
    static QStringList cache;
    // The lock covers the query as well as the cache, so concurrent callers take turns. A call
    // without cached queries the system again and refreshes the list.
    KsCriticalSectionLocker locker(section);
    if (cached && !cache.isEmpty())
        return cache;
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir())
            roots << volume.rootPath();
    }
    if (roots.isEmpty())
        roots << QStringLiteral("/");
    roots.removeDuplicates();
    std::sort(roots.begin(), roots.end());
    // Sorting has put the floppies first, so each pass needs to look only at the front: A:, B:, C:
    // becomes B:, C:, A: and then C:, A:, B:.
    if (floppiesLast) {
        for (const char* floppy : {"A:", "B:"}) {
            if (roots.size() >= 2 && startsWithCaseless(roots.first(), QLatin1String(floppy)))
                roots.append(roots.takeFirst());
        }
    }
    // The callers append names directly to a root, so each must end in one "/": "C:\" becomes
    // "C:/" and "/mnt/usb" becomes "/mnt/usb/".
    for (QString& root : roots) {
        if (root.endsWith(QLatin1Char('\\')))
            root[root.size() - 1] = QLatin1Char('/');
        else if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
    }
    cache = roots;
    return roots;
}

bool ksSplitPathAtDrive(const QString& path, QString& root, QString& rest, KsPathFilter filter, void* userData,
                        bool floppiesLast)
{
    if (!QFileInfo::exists(path))
        throw KsEx(QStringLiteral("<p>The path '%1'does not exist.</p>").arg(path));
    // A path with a drive letter is split as written, without consulting the drive list or the
    // filter.
    if (path.size() > 2 && path[0].isLetter() && path[1] == QLatin1Char(':')
        && (path[2] == QLatin1Char('/') || path[2] == QLatin1Char('\\'))) {
        root = path.left(2) + QLatin1Char('/');
        rest = path.mid(2);
        return true;
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QStringList drives = ksDriveList(floppiesLast, false);
    // Mount points nest: the longest root that starts the path holds it.
    QString best;
    for (const QString& drive : drives) {
        const QString bare = drive.size() > 1 ? drive.left(drive.size() - 1) : drive;
        // The closing slash of the root keeps /mnt/usb/ from claiming /mnt/usb2/x; the one added
        // to the path lets a mount point match itself.
        const bool holds = startsWithCaseless(canonical + QLatin1Char('/'), drive) || canonical.compare(bare, Qt::CaseInsensitive) == 0;
        if (holds && drive.size() > best.size())
            best = drive;
    }
    if (!best.isEmpty()) {
        root = best;
        // For /mnt/usb/a.txt the root is /mnt/usb/ and the rest a.txt. The path /mnt/usb is one
        // character shorter than its root, so min caps the start and the rest is empty.
        rest = canonical.mid(std::min(best.size(), canonical.size()));
        return true;
    }
    const QStringList parts = canonical.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // No root holds the path, so ever shorter tails are tried: for a/b/c these are a/b/c, b/c and
    // c. Drives form the outer loop, so a short tail on an earlier drive wins over a longer one on
    // a later drive.
    for (const QString& drive : drives) {
        for (int k = 0; k < parts.size(); ++k) {
            const QString joined = ksJoinPathParts(parts, k);
            const QString candidate = drive + joined;
            if (QFileInfo::exists(candidate) && (!filter || filter(candidate, userData))) {
                root = drive;
                rest = QDir::cleanPath(joined);
                return true;
            }
        }
    }
    // root and rest are untouched in this case.
    return false;
}

QString ksFindOnDrives(const QString& name, const QString& preferredRoot, KsPathFilter filter, void* userData,
                       bool floppiesLast)
{
    QStringList drives = ksDriveList(floppiesLast, false);
    for (int i = 0; i < drives.size(); ++i) {
        // The comparison includes the closing slash, so "/mnt/usb" does not match "/mnt/usb/" and
        // changes nothing. A preferred root that is not mounted is ignored, and one that matches
        // is returned in the caller's spelling.
        if (drives[i].compare(preferredRoot, Qt::CaseInsensitive) == 0) {
            drives.removeAt(i);
            drives.prepend(preferredRoot);
            break;
        }
    }
    for (const QString& root : drives) {
        const QString candidate = root + name;
        if (QFileInfo::exists(candidate) && (!filter || filter(candidate, userData)))
            return root;
    }
    return QString();
}
