/*
 * Gathers file-system and system helpers: unique and temporary names, work folders, copying,
 * replacing a file in one step, and removing leftovers. A replacement gives the new file its mode,
 * flushes it if asked and renames it over the target; when the rename fails, a copy made in the
 * target's own folder is renamed instead. Temporary names carry the process id, so a later sweep
 * can tell an abandoned file from one whose writer still runs. Most failures become KsEx, but the
 * data-copying functions return an errno value and some removals ignore errors. Several steps
 * depend on errno, so it is saved before other calls can change it.
 */
#include "io/KsFileUtils.h"

#include "core/KsEx.h"
#include "core/KsSystemError.h"
#include "platform/KsOsFile.h"
#include "platform/KsOsSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int UniqueNameCount = 99;

std::atomic<bool> g_volumePrivilege{false};
// 0 means no override; ksTotalMemoryMB() then asks the system.
std::atomic<int64_t> g_memoryOverrideMB{0};

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The file system's own rename: the name moves to the other file in one
// step and no file is ever rewritten. QFile::rename falls back to copying
// into the destination, truncating it, when the destination appears
// between its check and its rename (another writer's replacement), which
// cuts short a file that readers have mapped.
bool ordinaryRename(const QString& from, const QString& to)
{
    return std::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

std::atomic<KsRenameFunction> g_rename{ordinaryRename};

// The candidate names of ksUniqueFileName: stem_tagNN.suffix, N = 00..98.
QString uniqueCandidate(const QString& path, const QString& tag, int n)
{
    // The stem ends at the first dot and the suffix is all that follows: "a/photo.tar.gz" with tag
    // "backup" and n = 0 gives "a/photo_backup00.tar.gz".
    const QFileInfo info(path);
    const QString dir = info.path();
    const QString stem = dir.isEmpty() ? ksStripExtension(info.fileName())
                                       : dir + QLatin1Char('/') + info.baseName();
    return QStringLiteral("%1_%2%3.%4")
        .arg(stem, tag)
        .arg(n, 2, 10, QLatin1Char('0'))
        .arg(info.completeSuffix());
}

[[noreturn]] void throwNoUniqueName(const QString& path)
{
    throw KsEx(QStringLiteral("Failed to generate unique file name for '%1'").arg(path));
}

bool exists(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo::exists() follows links and is false for a dangling one, yet such a link occupies
    // the name, so it is counted as well.
    return info.exists() || info.isSymLink();
}

QString withSeparator(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QDir::separator();
}

QString driveOf(const QString& path)
{
    // Resolving links first gives the volume the data is on, not the one the link is on. The
    // canonical path of a missing file is empty, so the result is then empty too.
    const QString canonical = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    const QString native = canonical.isEmpty() ? QString() : ksNativePath(canonical);
    if (native.size() >= 2 && native.at(1) == QLatin1Char(':'))
        return native.left(1).toUpper();
    // Without drive letters the volume is the file system's mount point.
    return native.isEmpty() ? QString() : QStorageInfo(native).rootPath();
}

} // namespace

void ksYield()
{
    KsOsSystem::yield();
}

void ksSleep(int ms)
{
    KsOsSystem::sleep(ms);
}

bool ksIs64Bit()
{
    return sizeof(void*) == 8;
}

void ksOverrideTotalMemoryMB(int64_t megabytes)
{
    g_memoryOverrideMB.store(megabytes > 0 ? megabytes : 0);
}

int64_t ksTotalMemoryMB()
{
    const int64_t injected = g_memoryOverrideMB.load();
    if (injected > 0)
        return injected;
    // Shifting by 20 turns bytes into units of 1048576: 17179869184 bytes give 16384.
    return static_cast<int64_t>(KsOsSystem::totalMemoryBytes() >> 20);
}

bool ksIsWin9x()
{
    return false;
}

QString ksComputerName()
{
    const std::string name = KsOsSystem::computerName();
    return name.empty() ? QStringLiteral("localhost") : QString::fromLocal8Bit(name.c_str());
}

bool ksSetPrivilege(const QString& name, bool enable)
{
    return KsOsSystem::setPrivilege(name.toUtf8().constData(), enable);
}

bool ksEnableVolumePrivilege()
{
    // Only success is remembered; after a refusal the next call asks the system again.
    if (g_volumePrivilege.load())
        return true;
    if (ksIsWin9x())
        return false;
    if (!ksSetPrivilege(QStringLiteral("SeManageVolumePrivilege"), true))
        return false;
    g_volumePrivilege.store(true);
    return true;
}

// Nothing is created here, so the name is known to be free only at the moment of the look.
// ksTempFileName() reserves its name by creating the file.
QString ksUniqueFileName(const QString& path, const QString& tag)
{
    for (int n = 0; n < UniqueNameCount; ++n) {
        const QString candidate = uniqueCandidate(path, tag, n);
        if (!exists(candidate))
            return candidate;
    }
    throwNoUniqueName(path);
}

QString ksTempFolder()
{
    const QString system = QDir::tempPath();
    if (system.isEmpty())
        return QString();
    // The user id in the name gives each user a folder of their own. An empty result means there
    // is no usable folder, and callers fall back to another place.
    const QString folder = QStringLiteral("%1/sorvane-%2").arg(system).arg(KsOsSystem::userId());
    if (KsOsFile::makePrivateDir(encoded(folder).constData()) != 0)
        return QString();
    return folder;
}

QString ksTempFileName(const QString& path, const QString& tag)
{
    const QString temp = ksTempFolder();
    // Without a temporary folder the file is made beside path itself.
    const QString base = temp.isEmpty() ? path : temp + QLatin1Char('/') + ksFileNameOf(path);
    for (int n = 0; n < UniqueNameCount; ++n) {
        const QString candidate = uniqueCandidate(base, tag, n);
        if (KsOsFile::createExclusive(encoded(candidate).constData()) == 0)
            return candidate;
        const int error = errno;
        // Only a taken name is worth another number. Any other error, such as a missing folder,
        // would repeat for all 99 names, so it is reported at once.
        if (error != EEXIST) {
            throw KsEx(QStringLiteral("Failed to create temporary file %1: %2")
                           .arg(candidate, ksErrorText(error)));
        }
    }
    throwNoUniqueName(base);
}

QString ksCreateUniqueFile(const QString& dir, const QString& prefix)
{
    QTemporaryFile file(QDir::cleanPath(dir + QLatin1Char('/') + prefix) + QStringLiteral("XXXXXX"));
    // The file has to outlive this object, since the caller gets just its name and becomes
    // responsible for removing it.
    file.setAutoRemove(false);
    if (!file.open()) {
        throw KsEx(QStringLiteral("Failed to create unique file in %1 with prefix %2: %3")
                       .arg(dir, prefix, file.errorString()));
    }
    const QString name = file.fileName();
    file.close();
    return name;
}

// The temporary folder is preferred when dir has "Desktop" in its path or lies on the same drive;
// otherwise the work folder goes into dir, which keeps it on that drive. If that cannot be made,
// the temporary folder is tried, and an empty string says that neither worked.
QString ksWorkFolder(const QString& dir, const QString& name)
{
    const QString temp = ksTempFolder();
    const QString base = ksNativePath(dir);
    QString parent = base;
    if (!temp.isEmpty()
        && (base.contains(QLatin1String("Desktop"), Qt::CaseInsensitive) || ksSameDrive(base, temp)))
        parent = temp;
    const QString folder = withSeparator(parent) + name;
    if (ksTryMakePath(folder))
        return folder;
    if (!temp.isEmpty()) {
        const QString fallback = withSeparator(temp) + name;
        if (ksTryMakePath(fallback))
            return fallback;
    }
    return QString();
}

namespace {

const int kOwnTempAttempts = 100;

// Lead ".a.jpg.new-", process 1234 and an empty tail give a name like ".a.jpg.new-1234-Ab3xYz".
// This shape must stay in step with ksOwnTempPattern() and mayBeOwnTemp(), or leftovers are no
// longer recognised.
QString ownTempCandidate(const QString& dir, const QString& lead, const QString& tail)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString random(6, QLatin1Char('0'));
    // sizeof counts the terminating zero, so 1 is taken off and the index runs from 0 to 61.
    for (QChar& c : random)
        c = QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters)) - 1)]);
    return dir + QLatin1Char('/') + lead + QString::number(KsOsSystem::processId()) + QLatin1Char('-') + random + tail;
}

// Whether a name has the process id and "-" of an own temporary's name
// somewhere, with room for the six letters after it: a quick test before
// the caller's pattern.
bool mayBeOwnTemp(const std::string& name)
{
    // The search starts at 1 so that a character before the dash exists. In "img-1.jpg" the dash
    // follows a letter and the name is rejected; in "x12-Ab3xYz" it follows a digit and seven
    // characters remain from the dash on, so the name passes.
    for (size_t dash = name.find('-', 1); dash != std::string::npos; dash = name.find('-', dash + 1)) {
        if (name[dash - 1] >= '0' && name[dash - 1] <= '9' && name.size() - dash > 6)
            return true;
    }
    return false;
}

// Files and folders share this loop through create, which has to make the entry exclusively,
// return 0 on success and otherwise set errno. EEXIST draws new random letters, up to 100 times;
// another error ends the loop.
QString createOwnTemp(const QString& dir, const QString& lead, const QString& tail, int (*create)(const char*))
{
    const QString folder = QFileInfo(dir).absoluteFilePath();
    QString candidate;
    int error = EEXIST;
    for (int n = 0; n < kOwnTempAttempts && error == EEXIST; ++n) {
        candidate = ownTempCandidate(folder, lead, tail);
        if (create(encoded(candidate).constData()) == 0)
            return candidate;
        error = errno;
    }
    // The exception is built before errno is put back, because the string work can overwrite
    // errno. copyBeside() reads errno in its handler.
    const KsEx failure(QStringLiteral("Failed to create temporary file %1: %2").arg(candidate, ksErrorText(error)));
    errno = error; // for callers that word the failure themselves
    throw failure;
}

} // namespace

QString ksCreateOwnTempFile(const QString& dir, const QString& lead, const QString& tail)
{
    return createOwnTemp(dir, lead, tail, &KsOsFile::createExclusive);
}

QString ksCreateOwnTempDir(const QString& dir, const QString& lead, const QString& tail)
{
    return createOwnTemp(dir, lead, tail, &KsOsFile::createDirExclusive);
}

// The non-capturing groups keep an alternation such as "a|b" inside its own part of the pattern.
// The group "pid" is what ksRemoveOrphanedTemporaries() reads, so a pattern passed there needs it.
QRegularExpression ksOwnTempPattern(const QString& leadPattern, const QString& tailPattern)
{
    return QRegularExpression(
        QStringLiteral("^(?:%1)(?<pid>[1-9][0-9]{0,9})-[A-Za-z0-9]{6}(?:%2)$").arg(leadPattern, tailPattern));
}

void ksRemoveOrphanedTemporaries(const QString& dir, const QRegularExpression& pattern)
{
    // Every write lists its folder: the names alone, and the file system
    // asked only about the few that match.
    const QDir folder(QFileInfo(dir).absoluteFilePath());
    std::vector<std::string> names;
    KsOsFile::listNames(encoded(folder.path()).constData(), names);
    for (const std::string& bytes : names) {
        if (!mayBeOwnTemp(bytes))
            continue;
        // fromRawData() borrows the bytes without copying; that holds because names outlives the
        // decoding.
        const QString name = QFile::decodeName(QByteArray::fromRawData(bytes.data(), int(bytes.size())));
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const QFileInfo entry(folder.filePath(name));
        // Links and entries of other users are left alone, whatever their names look like.
        if (entry.isSymLink() || entry.ownerId() != KsOsSystem::userId())
            continue;
        bool ok = false;
        const int pid = match.captured(QStringLiteral("pid")).toInt(&ok);
        // Ten digits can exceed an int, as 9999999999 does; the conversion then fails and the
        // entry stays. It also stays while a process with that id runs, since that may be its
        // writer.
        if (!ok || KsOsSystem::processRuns(pid))
            continue;
        if (entry.isDir())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else if (entry.isFile())
            QFile::remove(entry.absoluteFilePath());
    }
}

void ksSetSafeReplaceRename(KsRenameFunction rename)
{
    // A null function brings back the ordinary rename, so the stored pointer can be called without
    // a check.
    g_rename.store(rename ? rename : ordinaryRename);
}

namespace {

const int kStaleSeconds = 60;
const int kCopyChunk = 1 << 20;

// Returns 0 or an errno value. A short write continues behind the bytes already written; a write
// of 0 bytes is reported as a full disk, as the loop would otherwise not end.
int writeAll(int fd, const char* bytes, int64_t length)
{
    for (int64_t done = 0; done < length;) {
        const int64_t written = KsOsFile::write(fd, bytes + done, size_t(length - done));
        if (written < 0)
            return errno;
        if (written == 0)
            return ENOSPC;
        done += written;
    }
    return 0;
}

int copyData(int from, int to)
{
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        const int64_t n = KsOsFile::read(from, buffer.data(), size_t(buffer.size()));
        if (n < 0)
            return errno;
        if (n == 0)
            return KsOsFile::commit(to) == 0 ? 0 : errno;
        if (const int error = writeAll(to, buffer.constData(), n))
            return error;
    }
}

// Gives the finished file the mode and, when asked, flushes it, then moves
// it over the target. False with errno set when the rename fails.
bool placeFile(const QString& from, const QString& target, int mode, bool flush)
{
    // Mode and contents are settled under the temporary name, so whoever opens the target finds
    // either the old file or the finished new one.
    const QByteArray path = encoded(from);
    KsOsFile::setFileMode(path.constData(), mode);
    if (flush)
        KsOsFile::syncPath(path.constData());
    // Cleared so that a replacement rename function that fails without setting errno leaves 0, not
    // a stale value, for replaceFile() to see.
    errno = 0;
    if (!g_rename.load()(from, target))
        return false;
    // The new name itself reaches the disk with the folder.
    if (flush)
        KsOsFile::syncPath(encoded(ksParentPath(QFileInfo(target).absoluteFilePath())).constData());
    return true;
}

// A flushed copy of newFile beside the target, for a newFile on another
// file system; empty with error set when it cannot be made.
QString copyBeside(const QString& newFile, const QString& target, int& error)
{
    const QFileInfo info(target);
    // Names without a process id do not tell who wrote them, so they are removed by age; names
    // with one are removed once that process is gone. A dash follows the id, so the first pattern
    // does not match the second kind.
    static const QRegularExpression earlier(QStringLiteral("^\\..+\\.new-[A-Za-z0-9]{6}$"));
    static const QRegularExpression orphans = ksOwnTempPattern(QStringLiteral("\\..+\\.new-"));
    ksRemoveStaleTemporaries(info.absolutePath(), earlier);
    ksRemoveOrphanedTemporaries(info.absolutePath(), orphans);
    QString copy;
    try {
        copy = ksCreateOwnTempFile(info.absolutePath(), QLatin1Char('.') + info.fileName() + QStringLiteral(".new-"));
    } catch (const KsEx&) {
        // A zero here would read as success, so an unknown cause becomes EACCES.
        error = errno ? errno : EACCES;
        return QString();
    }
    error = ksCopyFileData(newFile, copy);
    if (error == 0)
        return copy;
    // A partial copy is useless and would stay beside the target, so it is removed before the
    // error is handed back.
    QFile::remove(copy);
    return QString();
}

// A regular file, links not followed.
bool isPlainFile(const QFileInfo& info)
{
    return info.isFile() && !info.isSymLink();
}

} // namespace

int ksCopyFileData(const QString& source, const QString& dest)
{
    const int from = KsOsFile::open(encoded(source).constData(), KsOsFile::ReadOnly);
    if (from < 0)
        return errno;
    const int to = KsOsFile::open(encoded(dest).constData(), KsOsFile::WriteOnly | KsOsFile::Create | KsOsFile::Truncate);
    if (to < 0) {
        // Saved before close(), which may set errno itself.
        const int error = errno;
        KsOsFile::close(from);
        return error;
    }
    const int error = copyData(from, to);
    KsOsFile::close(from);
    // Closing can report a write error that appeared late, so it counts too; an error from the
    // copying itself takes precedence.
    const int closed = KsOsFile::close(to) == 0 ? 0 : errno;
    return error ? error : closed;
}

// Returns 0 or an errno value and replaces any contents already there. Unlike ksCopyFileData() it
// does not commit the data to disk.
int ksWriteFileData(const QString& path, const QByteArray& bytes)
{
    const int fd = KsOsFile::open(encoded(path).constData(), KsOsFile::WriteOnly | KsOsFile::Create | KsOsFile::Truncate);
    if (fd < 0)
        return errno;
    const int error = writeAll(fd, bytes.constData(), bytes.size());
    const int closed = KsOsFile::close(fd) == 0 ? 0 : errno;
    return error ? error : closed;
}

namespace {

// Takes newFile over: it becomes the target, or is removed after its copy did or after both ways
// failed. Callers therefore must not use that name afterwards, not even when this throws.
void replaceFile(const QString& target, const QString& newFile, bool flush)
{
    const int oldMode = KsOsFile::fileMode(encoded(target).constData());
    // An existing target passes its mode on to the new file; a negative result means it could not
    // be read, and the mode for new files is used.
    const int mode = oldMode >= 0 ? oldMode : KsOsFile::newFileMode();
    if (placeFile(newFile, target, mode, flush))
        return;
    int error = errno;
    // Another file system, or a rename the system refuses: a copy beside
    // the target takes its place in one step instead.
    const QString copy = copyBeside(newFile, target, error);
    if (!copy.isEmpty()) {
        if (placeFile(copy, target, mode, flush)) {
            QFile::remove(newFile);
            return;
        }
        error = errno;
        QFile::remove(copy);
    }
    QFile::remove(newFile);
    // An error still 0 at this point means the rename gave no reason, and EIO stands in for it.
    throw KsEx(QStringLiteral("Failed to update %1: Unable to rename temporary file. (%2)")
                   .arg(target, ksErrorText(error ? error : EIO)));
}

} // namespace

void ksSafeReplace(const QString& target, const QString& newFile)
{
    replaceFile(target, newFile, true);
}

void ksReplaceUnflushed(const QString& target, const QString& newFile)
{
    replaceFile(target, newFile, false);
}

void ksRecoverBackup(const QString& target, const KsFileFilter& isOwn)
{
    QStringList backups;
    for (int n = 0; n < UniqueNameCount; ++n) {
        const QString candidate = uniqueCandidate(target, QStringLiteral("backup"), n);
        const QFileInfo info(candidate);
        if (!isPlainFile(info))
            break; // the replacement always took the first free number
        // A backup that isOwn refuses is neither restored nor removed, but the scan goes on to the
        // next number.
        if (!isOwn || isOwn(candidate))
            backups << candidate;
    }
    if (backups.isEmpty())
        return;
    if (!exists(target)) {
        QString newest = backups.first();
        for (const QString& backup : backups) {
            // The strict comparison keeps the lower number when the times are equal.
            if (QFileInfo(backup).lastModified() > QFileInfo(newest).lastModified())
                newest = backup;
        }
        if (KsOsFile::rename(encoded(newest).constData(), encoded(target).constData()) != 0)
            return; // nothing is removed while the target is missing
        backups.removeOne(newest);
    }
    for (const QString& backup : backups)
        QFile::remove(backup);
}

// Sweeps each pair of folder and pattern once per process, so frequent writers do not list the
// folder again and again. isOwn is not part of the key: a later call with another filter returns
// at once.
void ksRemoveStaleTemporaries(const QString& dir, const QRegularExpression& pattern, const KsFileFilter& isOwn)
{
    static QMutex lock;
    static QSet<QString> swept;
    const QString folder = QFileInfo(dir).absoluteFilePath();
    {
        QMutexLocker locker(&lock);
        const QString key = folder + QLatin1Char('\n') + pattern.pattern();
        if (swept.contains(key))
            return;
        // Marked before the sweep starts, so a second thread goes on without waiting and the lock
        // is not held during file access.
        swept.insert(key);
    }
    // Files changed within the last 60 seconds stay. As the folder is not swept again for this
    // pattern, they are left to a later process.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-kStaleSeconds);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (!isPlainFile(entry) || !pattern.match(entry.fileName()).hasMatch())
            continue;
        if (entry.lastModified().toUTC() > limit)
            continue; // a writer may still be at work on it
        if (isOwn && !isOwn(entry.absoluteFilePath()))
            continue;
        QFile::remove(entry.absoluteFilePath());
    }
}

void ksMakePath(const QString& path)
{
    // An existing folder counts as success with mkpath(), and missing parents are created along
    // the way.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QDir().mkpath(absolute))
        throw KsEx(QStringLiteral("Unable to create directory '%1'").arg(absolute));
}

bool ksTryMakePath(const QString& path)
{
    return QDir().mkpath(QFileInfo(path).absoluteFilePath());
}

void ksRemoveDir(const QString& path)
{
    // Nothing to remove is not an error, so repeated calls do no harm; a folder that is there but
    // cannot be removed throws.
    if (!QFileInfo(path).isDir())
        return;
    if (KsOsFile::removeDir(encoded(path).constData()) != 0)
        throw KsEx(QStringLiteral("Unable to remove directory %1: %2").arg(path, ksLastErrorText()));
}

void ksRemoveEmptyDir(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir() || !ksIsDirEmpty(path))
        return;
    // The result is ignored: a file may have appeared since the test, and then the folder simply
    // stays.
    KsOsFile::removeDir(encoded(path).constData());
}

void ksRemoveFile(const QString& path)
{
    // Because exists() counts dangling links, such a link is removed too and not taken for a
    // missing file.
    if (!exists(path))
        return;
    if (KsOsFile::removeFile(encoded(path).constData()) != 0)
        throw KsEx(QStringLiteral("Unable to remove %1: %2").arg(path, ksLastErrorText()));
}

bool ksIsDirEmpty(const QString& path)
{
    const QDir dir(path);
    // A missing folder counts as empty.
    if (!dir.exists())
        return true;
    return dir.entryList(QDir::AllEntries | QDir::Drives | QDir::NoDotAndDotDot).isEmpty();
}

QDateTime ksFileCreated(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime born = info.birthTime();
    // Some file systems keep no creation time; the modification time then takes its place.
    return born.isValid() ? born : info.lastModified();
}

QString ksFindFileWithExtension(const QString& path, const QString& ext)
{
    // Only the all-lower and all-upper spellings are tried, "jpg" before "JPG" but not "Jpg".
    // Where the file system ignores case, the lower spelling is returned even if the stored name
    // differs.
    const QString lower = ksReplaceExtension(path, ext.toLower());
    if (QFileInfo::exists(lower))
        return lower;
    const QString upper = ksReplaceExtension(path, ext.toUpper());
    if (QFileInfo::exists(upper))
        return upper;
    return QString();
}

// Returns the free bytes and puts the size of the disk into totalBytes; both come from the same
// query.
uint64_t ksFreeDiskSpace(const QString& path, uint64_t& totalBytes)
{
    uint64_t freeBytes = 0;
    if (!KsOsSystem::diskSpace(encoded(path).constData(), &freeBytes, &totalBytes))
        throw KsEx(QStringLiteral("Unable to calculate free space for disk %1: %2").arg(path, ksLastErrorText()));
    return freeBytes;
}

bool ksSameDrive(const QString& a, const QString& b)
{
    // An empty path has no drive, so it does not match anything, not even another empty path.
    if (a.isEmpty() || b.isEmpty())
        return false;
    return driveOf(a) == driveOf(b);
}

bool ksSameDir(const QString& a, const QString& b)
{
    // The paths are made absolute without resolving links, so a link and the folder it points to
    // count as different.
    return ksPathsEqual(QDir(a).absolutePath(), QDir(b).absolutePath());
}

QString ksJoinPathParts(const QStringList& parts, int from)
{
    // A negative start means the whole list and one past the end gives an empty string. Parts a,
    // b, c from 1 give "b/c".
    if (from < 0)
        from = 0;
    return parts.mid(from).join(QLatin1Char('/'));
}
