// The size limit of the browser cache: the reclaim pass, the leaf-folder
// listing and the recount.

#include "browser/KsBrowserCache.h"

#include "core/KsMessageLog.h"
#include "core/KsRandom.h"
#include "core/KsReadWriteLock.h"
#include "core/KsWriteLocker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <vector>

namespace {

// Decides both what computeDiskSize() counts and what reclaimBatch() may delete. The two must
// agree: a file kind that is counted but never deleted could hold the size above the target for
// good.
bool isRecord(const QFileInfo& info)
{
    const QString suffix = info.suffix();
    return suffix.compare(QLatin1String("thumb"), Qt::CaseInsensitive) == 0
           || suffix.compare(QLatin1String("props"), Qt::CaseInsensitive) == 0;
}

// Falls back to the modification time where the file system gives no valid read time, so that such
// a file still gets a place in the oldest-first order.
QDateTime readTime(const QFileInfo& info)
{
    const QDateTime read = info.lastRead();
    const QDateTime modified = info.lastModified();
    return read.isValid() && read != modified ? read : modified;
}

struct BatchFile {
    QString path;
    int64_t length;
    QDateTime read;
    bool record;
};

QStringList subfolders(const QString& folder)
{
    QStringList result;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo& info : entries)
        result << info.absoluteFilePath();
    return result;
}

// Deletes the ".part" files that a dead writer left, a minute after their
// last change; a living writer renames or removes its own at once.
void removeStalePart(const QFileInfo& info)
{
    if (info.fileName().endsWith(QLatin1String(".part"))
        && info.lastModified().secsTo(QDateTime::currentDateTime()) > 60)
        QFile::remove(info.absoluteFilePath());
}

} // namespace

// Takes the higher of 90 percent of the limit and the limit less 100,000,000 bytes, so a pass aims
// to free a tenth of a small cache but no more than 100,000,000 bytes below a big limit. For
// 500,000,000 the candidates are 450,000,000 and 400,000,000, giving 450,000,000; for
// 5,000,000,000 they are 4,500,000,000 and 4,900,000,000, giving 4,900,000,000. The inner min
// keeps the second candidate at zero for limits under 100,000,000.
int64_t KsBrowserCache::reclaimTarget(int64_t limit)
{
    return std::max(limit * 9 / 10, limit - std::min<int64_t>(limit, 100000000));
}

int64_t KsBrowserCache::computeDiskSize(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return 0;
    int64_t total = 0;
    // Links are left out, so the recursion can neither loop nor count files outside the cache.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo& info : entries) {
        if (info.isDir())
            total += computeDiskSize(info.absoluteFilePath());
        else if (isRecord(info))
            total += info.size();
    }
    return total;
}

// Collects the folders exactly three levels below the root. On a stop the list comes back
// incomplete; the caller's loop tests the same flag before it uses the list.
QStringList KsBrowserCache::listEntryDirs(const std::atomic<bool>& stop) const
{
    QStringList leaves;
    for (const QString& first : subfolders(m_rootPath)) {
        for (const QString& second : subfolders(first)) {
            if (stop)
                return leaves;
            leaves << subfolders(second);
        }
    }
    return leaves;
}

void KsBrowserCache::reclaimSpace(int64_t target, const std::atomic<bool>& stop)
{
    const int64_t oldSize = m_size;
    KsMessageLog::info(QCoreApplication::translate("KsBrowserCache",
                                                   "Browser disk cache size limit exceeded.  Reclaiming space..."));
    ++m_reclaimCounter;
    m_lastBatches = 0;
    QStringList leaves = listEntryDirs(stop);
    // An empty list has to end here, since the batch loop takes indexes modulo n.
    const int n = leaves.size();
    if (n == 0)
        return;
    KsRandom random;
    random.setState(uint32_t(QDateTime::currentSecsSinceEpoch()), KsRandom::kDefaultY, KsRandom::kDefaultZ,
                    KsRandom::kDefaultW);
    // Random swaps mix the list, so each batch of five folders is a sample from across the cache.
    // Deleting the oldest files of such samples comes near to deleting the oldest overall without
    // listing every file first. The min keeps an index in range should the product round up to n.
    for (int i = 0; i < n; ++i) {
        const int a = std::min(n - 1, int(random.nextFloat() * float(n)));
        const int b = std::min(n - 1, int(random.nextFloat() * float(n)));
        leaves.swapItemsAt(a, b);
    }
    // Ends the pass even if the target is never reached. With 12 folders this gives 6, so batches
    // 0 to 6 make 35 picks, nearly three rounds; for any n the picks go round the list at least
    // twice.
    const int lastBatch = (n / 5) * 2 + 2;
    int next = 0;
    for (int batch = 0; !stop && m_size > target && batch <= lastBatch; ++batch) {
        QStringList folders;
        // The position carries over to the next batch and wraps round. With fewer than five
        // folders a batch names some of them twice; the existence test in reclaimBatch() then
        // skips a record that is already gone.
        for (int k = 0; k < 5; ++k, next = (next + 1) % n)
            folders << leaves[next];
        bool aborted = false;
        reclaimBatch(folders, stop, aborted);
        m_lastBatches = batch + 1;
        if (aborted)
            return;
    }
    KsMessageLog::info(QCoreApplication::translate("KsBrowserCache",
                                                   "Browser disk cache shrunk to %L1 bytes (%L2 bytes reclaimed)")
                           .arg(qlonglong(m_size.load()))
                           .arg(qlonglong(oldSize - m_size)));
}

// Deletes the records read longest ago from a few folders until a tenth of the bytes found there
// is gone. A batch of 5,000,000 bytes stops once 500,000 or more are deleted; the last file may go
// past that mark. A stop seen between files sets aborted and leaves the emptied folders in place.
void KsBrowserCache::reclaimBatch(const QStringList& folders, const std::atomic<bool>& stop, bool& aborted)
{
    std::vector<BatchFile> files;
    QStringList seen;
    for (const QString& folder : folders) {
        QDir dir(folder);
        if (!dir.exists())
            continue;
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
        for (const QFileInfo& info : entries) {
            removeStalePart(info);
            files.push_back({info.absoluteFilePath(), info.size(), readTime(info), isRecord(info)});
        }
        seen << folder;
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const BatchFile& a, const BatchFile& b) { return a.read < b.read; });
    int64_t total = 0;
    for (const BatchFile& f : files)
        total += f.length;
    int64_t deleted = 0;
    for (size_t i = 0; i < files.size() && deleted < total * 10 / 100; ++i) {
        runDeletionHook();
        if (stop) {
            aborted = true;
            return;
        }
        if (!files[i].record)
            continue;
        // Taken anew for each file, so that other users of the lock can get in between two
        // deletions.
        KsWriteLocker locker(m_lock);
        // A store may have replaced the file since the listing: the size
        // is lowered by what is deleted, so the account stays exact.
        const QFileInfo now(files[i].path);
        if (!now.exists())
            continue;
        const int64_t length = now.size();
        invalidateRootIfValid();
        QFile::remove(files[i].path);
        m_size -= length;
        deleted += length;
    }
    // The lock of the last deletion is released by now; removeEmptyFolders() takes it itself.
    for (const QString& folder : seen)
        removeEmptyFolders(folder);
}

void KsBrowserCache::removeEmptyFolders(const QString& folder)
{
    // Only the three levels below the root are ever removed.
    // Under the lock: a store makes its folder and renames its record in
    // one locked step, which a removal between the two would break.
    KsWriteLocker locker(m_lock);
    QString path = folder;
    // The slash after the root path keeps out the root itself and any neighbour whose name merely
    // begins the same way.
    for (int level = 0; level < 3 && path.startsWith(m_rootPath + QLatin1Char('/')); ++level) {
        // rmdir fails on a folder that still holds something, which ends the climb: its parents
        // cannot be empty either.
        if (!QDir().rmdir(path))
            return;
        path = QFileInfo(path).path();
    }
}
