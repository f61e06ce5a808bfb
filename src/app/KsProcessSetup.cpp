#include "app/KsProcessSetup.h"

#include "app/KsApplication.h"
#include "app/KsCpuModules.h"
#include "app/KsDisplayProfilePreferences.h"
#include "app/KsLibraryPreferences.h"
#include "app/KsStagePreferences.h"
#include "core/KsAllocator.h"
#include "core/KsCleanupRegistry.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsWorkPool.h"
#include "formats/imageio/KsImageIORegistration.h"
#include "formats/lensdb/KsLensIdentify.h"
#include "formats/lensdb/KsUserLens.h"
#include "formats/parsers/KsFileParsers.h"
#include "image/document/KsImageRasters.h"
#include "numerics/KsXmpToolkit.h"
#include "params/KsPresetDatabase.h"
#include "params/KsSmartPresetMgr.h"
#include "color/KsColorManager.h"
#include "processing/profiles/KsCameraProfile.h"
#include "processing/stages/KsStageRasters.h"
#include "raster/KsTileCache.h"
#include "raster/KsTileFile.h"
#include "raster/KsTileMemory.h"
#include "widgets/KsBlobManagerDialogs.h"
#include "widgets/KsCameraProfileInstallDialogs.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPresetManagerDialogs.h"

#include <memory>

#include <malloc.h>

namespace {

const int32_t kTileBytes = 524288;
const int kMinCacheMegabytes = 256;

struct ProcessState
{
    QString profilesDir;
    bool xmpToolkit = false;
    bool workPool = false;
};

ProcessState& state()
{
    static ProcessState s;
    return s;
}

// The heap of a process whose work-pool threads free each other's pixel
// buffers. By default glibc gives each thread an arena of its own, and a
// block freed into one arena never serves another thread, so the process
// holds many arenas' worth of freed memory; a few shared arenas serve
// these threads. Eight rather than fewer: while a whole-image analysis
// runs, the band helpers and the work threads (some thirty threads on a
// large machine) allocate small buffers at the same time, and with four
// arenas they spent much of it waiting for each other's arena locks. The
// mapping threshold is fixed at the size from which the aligned allocator
// maps blocks itself: glibc's moving threshold would otherwise rise after
// the first large free and keep every later block of that size in an
// arena for good. Each arena keeps up to 2 MiB free at its top instead of
// 128 KiB: the work threads free and take tile-sized row buffers all the
// time, and with the small default every such free handed the pages back
// to the system (a madvise that takes the process's memory-map lock) and
// the next buffer faulted them in again, zeroed.
void setupHeap()
{
    mallopt(M_ARENA_MAX, 8);
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
    mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
}

void setupImageCache(const KsProcessSettings& settings)
{
    KsTileCache::configure(static_cast<int64_t>(settings.cacheMegabytes) << 20, kTileBytes);
    KsTileCache* cache = KsTileCache::instance();
    const int64_t bytes = static_cast<int64_t>(cache->tileBytes()) * cache->blockCount();
    KsMessageLog::info(QStringLiteral("%1 megabytes allocated for image cache").arg(bytes >> 20));

    auto file = std::make_unique<KsTileFile>();
    file->open(ksScratchFilePath(settings.scratchDir), static_cast<uint32_t>(cache->tileBytes()));
    KsMessageLog::info(QStringLiteral("Scratch file at %1").arg(file->fileName()));
    // The cache owns the file from here on and closes it when it goes.
    cache->setFile(file.release());
}

} // namespace

QString ksScratchFilePath(const QString& scratchDir)
{
    return scratchDir + QStringLiteral("/sorvane_scratch");
}

int ksClampCacheMegabytes(int stored, int maximum)
{
    const int upper = qMax(kMinCacheMegabytes, maximum);
    const int clamped = qBound(kMinCacheMegabytes, stored, upper);
    if (clamped != stored)
        KsMessageLog::warning(
            QStringLiteral("Image cache size %1 megabytes is out of range; using %2 megabytes").arg(stored).arg(clamped));
    return clamped;
}

void ksSetupProcess(const KsProcessSettings& settings)
{
    setupHeap();
    ksSetAllocatorLimits(0x80000, 0x4000000);
    setupImageCache(settings);
    state().workPool = true;
    KsWorkPool::instance()->setThreadCount(KsWorkPool::defaultThreadCount(), true);
    ksLoadCpuModules();
    initXmpToolkit();
    state().xmpToolkit = true;
}

void ksRegisterLowerLibraries(const QString& profilesDir)
{
    ksRegisterFileParsers();
    ksRegisterImageIO();
    ksRegisterStageRasters();
    ksRegisterImageRasters();
    ksLoadLibraryDefaults();
    ksLoadStageDefaults();
    ksInstallLensIdentification();
    KsBlobManagerDialogs::install();
    KsPresetManagerDialogs::install();
    KsMessageBox::installFatalErrorBox();

    const QString dataDir = KsApplication::appDataDir();
    // The display profile of the first screen, and the folder of installed
    // ICC profiles that the profile choices list.
    ksLoadDisplayProfilePaths();
    KsColorManager::instance()->init(dataDir + QStringLiteral("/icc_profiles"));
    setLensDataFolder(dataDir);
    KsPresetDatabase::setUserFolder(dataDir + QStringLiteral("/presets"));
    KsSmartPresetMgr::setStoreRoot(dataDir + QStringLiteral("/smart_presets"));
    state().profilesDir = profilesDir;
    KsCameraProfile::setProfileDirectory(profilesDir);
    KsCameraProfileInstallDialogs::install();
}

QString ksCameraProfilesFolder()
{
    return state().profilesDir;
}

void ksTeardownProcess()
{
    ProcessState& s = state();
    if (s.workPool)
        KsWorkPool::instance()->stop();
    s.workPool = false;
    // The process-wide services go before the image cache: the image
    // manager's open images give their tiles back to it as they go.
    try {
        KsCleanupRegistry::deleteObjects();
    } catch (const KsEx& ex) {
        KsMessageLog::error(ex.message());
    }
    // The cache's memory goes back with the process's address space.
    KsTileMemory::leaveRegionsToProcessEnd(true);
    KsTileCache::destroyInstance();
    KsTileMemory::leaveRegionsToProcessEnd(false);
    try {
        KsCleanupRegistry::deleteAll();
    } catch (const KsEx& ex) {
        KsMessageLog::error(ex.message());
    }
    if (s.xmpToolkit)
        terminateXmpToolkit();
    s.xmpToolkit = false;
}
