/*
 * Settles the editor's folders and the limits of its image cache from the settings store, the
 * machine's memory and the file system. Getters check or derive their answer when called, while
 * setters store what they are given unchecked. The cache functions share one chain: physical
 * memory gives a maximum, the maximum caps a rounded default, and a stored number takes the place
 * of that default.
 */
#include "editor/KsEditorFolders.h"

#include "app/KsApplication.h"
#include "core/KsMessageLog.h"
#include "io/KsFileUtils.h"
#include "platform/KsOsSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

namespace {

const char* const kScratchKey = "preferences/scratch_dir";
const char* const kCacheKey = "preferences/image_cache_mbytes/64bit";
const uint32_t kStep = 256;

// A folder is writable when a probe file can be made and removed in it.
bool isWritableFolder(const QString& folder)
{
    // An empty path, a missing folder or a plain file is refused before a probe is tried.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // Named with the process's id, so that the probe of a killed process
    // goes with the next probe.
    static const QRegularExpression orphans = ksOwnTempPattern(QStringLiteral("\\.sorvane_probe_"));
    ksRemoveOrphanedTemporaries(folder, orphans);
    QTemporaryFile probe(
        QDir(folder).filePath(QStringLiteral(".sorvane_probe_%1-XXXXXX").arg(KsOsSystem::processId())));
    if (!probe.open())
        return false;
    // Closed first, since Windows does not delete a file that is still open. The result of the
    // removal counts too: a folder that takes files but will not delete them is not writable.
    probe.close();
    return probe.remove();
}

uint32_t physicalMemoryMegabytes()
{
    // A total of zero or less becomes 0, and one too large for 32 bits is held at UINT32_MAX.
    const int64_t total = ksTotalMemoryMB();
    return total > 0 ? static_cast<uint32_t>(qMin<int64_t>(total, UINT32_MAX)) : 0;
}

} // namespace

QString scratchDirectory()
{
    const QString temporary = QDir::cleanPath(QDir::tempPath());
    const QString stored = QSettings().value(QLatin1String(kScratchKey), temporary).toString();
    QString result = stored;
    if (!isWritableFolder(result))
        result = temporary;
    if (!QFileInfo(result).isDir() && !QDir().mkpath(result))
        result = temporary;
    // With nothing stored, both strings come from the temporary path, so no warning is written.
    if (result != stored)
        KsMessageLog::warning(QStringLiteral("Unable to access scratch directory %1.  Using system default.").arg(stored));
    return result;
}

void setScratchDirectory(const QString& folder)
{
    QSettings().setValue(QLatin1String(kScratchKey), folder);
}

int maxImageCacheMegabytesFor(uint32_t memoryMegabytes)
{
    return static_cast<int>(static_cast<uint32_t>(3u * memoryMegabytes) / 4u);
}

// Takes a share of memory that shrinks as memory grows, then rounds up to a whole step. For 8000
// MB, 37 percent is 2960, which rounds up to 12 steps or 3072, below the cap of 6000. For 4096 MB,
// half is 2048, already a multiple of 256 and returned at once.
int defaultImageCacheMegabytes(uint32_t memoryMegabytes)
{
    const uint32_t cap = static_cast<uint32_t>(maxImageCacheMegabytesFor(memoryMegabytes));
    uint32_t percent = 30;
    if (memoryMegabytes < 6000)
        percent = 50;
    else if (memoryMegabytes < 12000)
        percent = 37;
    // Multiplied in 64 bits, because memory times percent can exceed 32 bits.
    const uint32_t p = static_cast<uint32_t>(uint64_t(memoryMegabytes) * percent / 100);
    const uint32_t d = p > kStep ? p : kStep;
    if (d % kStep == 0)
        return static_cast<int>(d);
    const uint32_t up = (d / kStep + 1) * kStep;
    return static_cast<int>(cap < up ? cap : up);
}

int imageCacheMegabytes()
{
    const QVariant stored = QSettings().value(QLatin1String(kCacheKey));
    bool ok = false;
    const int value = stored.toInt(&ok);
    // A missing or non-numeric entry falls through to the default. A stored number is returned
    // without a range check.
    if (stored.isValid() && ok)
        return value;
    return defaultImageCacheMegabytes(physicalMemoryMegabytes());
}

void setImageCacheMegabytes(int megabytes)
{
    QSettings().setValue(QLatin1String(kCacheKey), megabytes);
}

int maxImageCacheMegabytes()
{
    return maxImageCacheMegabytesFor(physicalMemoryMegabytes());
}

int imageCacheStepMegabytes()
{
    return static_cast<int>(kStep);
}

int minImageCacheMegabytes()
{
    return 256;
}

QString profilesDirectory()
{
    return KsApplication::appDataDir() + QStringLiteral("/profiles");
}

QString chartDefsDirectoryFor(const QString& programFolder)
{
    const QString& a = programFolder;
    const QString candidates[] = {a + QStringLiteral("/chartdefs"), a + QStringLiteral("/../chartdefs"),
                                  a + QStringLiteral("/../../chartdefs")};
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return candidates[0];
}

QString chartDefsDirectory()
{
    // Initialised on the first call only, so a folder that appears later is not noticed until the
    // next start.
    static const QString found = chartDefsDirectoryFor(KsApplication::appDirPath());
    return found;
}
