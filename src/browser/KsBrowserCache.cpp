#include "browser/KsBrowserCache.h"

#include "browser/KsBrowserCacheThread.h"
#include "core/KsCleanupRegistry.h"
#include "core/KsCriticalSectionLocker.h"
#include "core/KsCryptHash.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsReadLocker.h"
#include "core/KsReadWriteLock.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsFileTimes.h"
#include "io/KsFileUtils.h"
#include "io/KsMemoryStream.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <QtEndian>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <unistd.h>

namespace {

// The folder of a file that is gone (moved, trashed or renamed) with its
// links resolved, so its records can still be found and marked stale; ""
// when the folder is gone too.
QString canonicalFolderOfMissing(const QString& imagePath)
{
    return QFileInfo(QFileInfo(imagePath).absolutePath()).canonicalFilePath();
}

#ifdef __linux__
// The path of an open descriptor with every link resolved; empty when the
// kernel cannot tell it (or the file was removed meanwhile).
QString descriptorPath(int fd)
{
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char resolved[PATH_MAX];
    const ssize_t n = ::readlink(link, resolved, sizeof resolved);
    if (n <= 0 || n >= ssize_t(sizeof resolved) || resolved[0] != '/')
        return QString();
    const QByteArray path(resolved, int(n));
    return path.endsWith(" (deleted)") ? QString() : QFile::decodeName(path);
}
#endif

// The folder of the file with every link resolved, the file's own
// included, as QFileInfo's canonicalPath() gives it. The kernel resolves the whole path in one
// open, where walking it costs two calls per folder level for every record
// looked up.
QString canonicalFolderOf(const QString& imagePath)
{
#ifdef __linux__
    const int fd = ::open(QFile::encodeName(imagePath).constData(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        // A file removed meanwhile has no path: the slow way then tells as
        // before.
        const QString path = descriptorPath(fd);
        ::close(fd);
        if (!path.isEmpty()) {
            const int slash = path.lastIndexOf(QLatin1Char('/'));
            return slash == 0 ? QStringLiteral("/") : path.left(slash);
        }
    }
#endif
    const QString file = QFileInfo(imagePath).canonicalFilePath();
    return file.isEmpty() ? canonicalFolderOfMissing(imagePath) : QFileInfo(file).path();
}

// canonicalFolderOf for an image that is a file of its folder, not a link
// (the usual case), resolved through its folder's descriptor, which also
// answers what a lookup asks next: the image's time and whether the folder
// has a "_Sorvane" subfolder. Empty (the rest untold) for anything else:
// a link, a missing file, a name of "." or "..", a path without a folder.
QString canonicalFolderOfPlainFile(const QString& imagePath, QDateTime& time, bool& hasSubfolder)
{
#ifdef __linux__
    const int slash = imagePath.lastIndexOf(QLatin1Char('/'));
    const QString name = imagePath.mid(slash + 1);
    if (slash <= 0 || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const int dirFd = ::open(QFile::encodeName(imagePath.left(slash)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return QString();
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{dirFd};
    struct stat info;
    if (::fstatat(dirFd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0
        || S_ISLNK(info.st_mode))
        return QString();
    const QString folder = descriptorPath(dirFd);
    if (folder.isEmpty())
        return QString();
    time = ksModifiedUtc(info);
    hasSubfolder = ::faccessat(dirFd, "_Sorvane", F_OK, 0) == 0;
    return folder;
#else
    Q_UNUSED(imagePath);
    Q_UNUSED(time);
    Q_UNUSED(hasSubfolder);
    return QString();
#endif
}

// The folder key of a canonical folder; a folder's lookups ask for the
// same key again and again, so each thread keeps the last one.
QString keyOfFolder(const QString& folder)
{
    thread_local QString lastFolder;
    thread_local QString lastKey;
    if (!lastKey.isEmpty() && folder == lastFolder)
        return lastKey;
    const QByteArray bytes = folder.toUtf8();
    const QString hex = ksDigest(bytes.constData(), uint32_t(bytes.size())).toString().toLower();
    lastFolder = folder;
    lastKey = hex.left(2) + QLatin1Char('/') + hex.mid(2);
    return lastKey;
}

const int kSizeClasses[] = {160, 640, 1920};
// How many record folders a cache keeps open.
const size_t kKeptRecordFolders = 8;
const char kLimitKey[] = "browser/disk_cache/size";
const char kSubfolderKey[] = "browser/save_previews_in_subfolders";
// Suffix of the files a writer fills before renaming them over a record.
const char kPartSuffix[] = ".part";

std::mutex g_hookMutex;
std::function<void()> g_deletionHook;

bool isPartFile(const QFileInfo& info)
{
    return info.fileName().endsWith(QLatin1String(kPartSuffix));
}

// Writes the bytes to a ".part" file beside the target and renames it over
// the target. Records are not flushed: a reader validates every record, so
// a file torn by a power loss is a miss, and no store waits on the disk.
void replaceFile(const QString& target, const QByteArray& bytes)
{
    const QString part = target + QLatin1String(kPartSuffix);
    const int error = ksWriteFileData(part, bytes);
    if (error != 0) {
        QFile::remove(part);
        throw KsEx(QStringLiteral("Cannot write %1: %2").arg(part, QString::fromLocal8Bit(strerror(error))));
    }
    ksReplaceUnflushed(target, part);
}

QByteArray rootBytes(bool valid, int64_t size, uint32_t counter)
{
    KsMemoryStream stream(32);
    stream.putUInt32(KsBrowserCache::kRootMagic);
    stream.putUInt32(KsBrowserCache::kRootVersion);
    if (valid) {
        stream.putUInt64(uint64_t(size));
        stream.putUInt64(~uint64_t(size));
        stream.putUInt32(counter);
    } else {
        stream.putUInt64(0);
        stream.putUInt64(1);
    }
    const uint32_t n = uint32_t(stream.size());
    return QByteArray(reinterpret_cast<const char*>(stream.data()), int(n));
}

QString exMessage(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Removes the ".part" files below the folder, which no writer holds while
// the cache opens.
void removePartFiles(const QString& folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : entries) {
        if (info.isDir() && !info.isSymLink())
            removePartFiles(info.filePath());
        else if (info.isFile() && isPartFile(info))
            QFile::remove(info.filePath());
    }
}

KsBrowserCache* g_instance = nullptr;

struct FolderDescriptor
{
    int fd;
    explicit FolderDescriptor(int descriptor) : fd(descriptor) {}
    ~FolderDescriptor() { ::close(fd); }
    FolderDescriptor(const FolderDescriptor&) = delete;
    FolderDescriptor& operator=(const FolderDescriptor&) = delete;
};

bool isMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// Creates the cache while the program loads.
struct KsBrowserCacheCreator {
    KsBrowserCacheCreator() { KsBrowserCache::instance(); }
} g_creator;

} // namespace

// Descriptors of the record folders that recent lookups read from, the
// most recent first: a record is then opened by its name, where its whole
// path (nine folder levels and more) costs the kernel a walk every time.
// A folder removed meanwhile (a reclaim pass, a clear, or by hand) keeps
// its descriptor valid but empty; a miss through it checks for that.
// Lookups share it under the cache's read lock: it has its own mutex, and
// a descriptor stays open while a lookup holds it.
class KsBrowserCache::RecordFolders
{
public:
    std::shared_ptr<FolderDescriptor> find(const QString& folder)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == folder) {
                std::rotate(m_entries.begin(), m_entries.begin() + long(i), m_entries.begin() + long(i) + 1);
                return m_entries.front().second;
            }
        }
        return nullptr;
    }

    void put(const QString& folder, std::shared_ptr<FolderDescriptor> descriptor)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        dropLocked(folder);
        m_entries.insert(m_entries.begin(), {folder, std::move(descriptor)});
        if (m_entries.size() > kKeptRecordFolders)
            m_entries.pop_back();
    }

    void drop(const QString& folder)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        dropLocked(folder);
    }

    void clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_entries.clear();
    }

private:
    void dropLocked(const QString& folder)
    {
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const auto& entry) { return entry.first == folder; }),
                        m_entries.end());
    }

    std::mutex m_mutex;
    std::vector<std::pair<QString, std::shared_ptr<FolderDescriptor>>> m_entries;
};

KsBrowserCache::KsBrowserCache()
    : m_lock(new KsReadWriteLock)
    , m_recordFolders(std::make_unique<RecordFolders>())
{
    m_properties.setMaxCost(100);
    m_syncTimer.setInterval(kSyncIntervalMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &KsBrowserCache::syncRootFile);
}

KsBrowserCache::~KsBrowserCache()
{
    if (m_thread) {
        m_thread->stop();
        m_thread->wait();
        delete m_thread;
    }
    if (g_instance == this)
        g_instance = nullptr;
}

KsBrowserCache* KsBrowserCache::instance()
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> locker(mutex);
    if (!g_instance) {
        g_instance = new KsBrowserCache;
        KsCachedPreview::registerMetaType();
        KsCleanupRegistry::addObject(g_instance);
    }
    return g_instance;
}

void KsBrowserCache::open(const QString& appDataFolder)
{
    {
        KsWriteLocker locker(m_lock);
        if (m_open)
            return;
        m_rootPath = appDataFolder + QStringLiteral("/browser_cache");
        m_limit = QSettings().value(QLatin1String(kLimitKey), qlonglong(m_limit.load())).toLongLong();
        m_size = 0;
        m_reclaimCounter = 0;
        ksTryMakePath(m_rootPath);
        readRootFile();
        {
            KsCriticalSectionLocker section(m_propertiesSection);
            m_properties.setMaxCost(kPropertiesMaxCost);
        }
        initMemoryCaches();
        std::lock_guard<std::mutex> guard(m_threadMutex);
        m_thread = new KsBrowserCacheThread(this);
        m_thread->start();
        m_open = true;
    }
    // A thread without an event loop (a tool, a test) syncs at close only.
    if (QAbstractEventDispatcher::instance())
        m_syncTimer.start();
    KsMessageLog::info(tr("Browser disk cache size = %L1 bytes").arg(qlonglong(m_size.load())));
}

void KsBrowserCache::close()
{
    m_syncTimer.stop();
    {
        std::lock_guard<std::mutex> guard(m_threadMutex);
        if (m_thread) {
            m_thread->stop();
            m_thread->wait();
            delete m_thread;
            m_thread = nullptr;
        }
    }
    KsWriteLocker locker(m_lock);
    if (!m_open)
        return;
    m_open = false;
    m_recordFolders->clear();
    writeRootFile();
}

bool KsBrowserCache::isOpen() const
{
    KsReadLocker locker(m_lock);
    return m_open;
}

bool KsBrowserCache::isIncompatible() const
{
    return m_incompatible;
}

QString KsBrowserCache::rootPath() const
{
    KsReadLocker locker(m_lock);
    return m_rootPath;
}

void KsBrowserCache::readRootFile()
{
    uint64_t size = 0;
    uint64_t check = 1;
    uint32_t counter = 0;
    m_rootValid = false;
    m_incompatible = false;
    QFile file(m_rootPath + QStringLiteral("/.root"));
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.read(28);
        KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        try {
            const uint32_t magic = stream.getUInt32();
            const uint32_t version = stream.getUInt32();
            if (magic == 0 && version == 0) {
                // Zeros are what a power loss leaves of a file being
                // written, not another program's cache: recounted below.
            } else if (magic == kRootMagic && version == kRootVersion) {
                size = stream.getUInt64();
                check = stream.getUInt64();
                counter = stream.getUInt32();
                m_rootValid = true;
            } else {
                m_incompatible = true;
                KsMessageLog::info(tr("Detected incompatible browser cache version %1").arg(version));
            }
        } catch (const std::exception&) {
            // A new, empty or short file: recounted below.
        }
    }
    if (m_incompatible)
        return;
    if (size != ~check || counter > 30 || !m_rootValid) {
        recount(counter > 30);
    } else {
        m_size = int64_t(size);
        m_reclaimCounter = counter;
    }
}

void KsBrowserCache::recount(bool counterTooHigh)
{
    KsMessageLog::info(counterTooHigh ? tr("Recalculating browser cache size...")
                                      : tr("Repairing browser cache root file..."));
    removePartFiles(m_rootPath);
    m_size = computeDiskSize(m_rootPath);
    m_reclaimCounter = 0;
    writeRootFile();
    if (m_size > 0)
        KsMessageLog::info(tr("Browser cache updated."));
}

void KsBrowserCache::writeRootFile()
{
    if (m_incompatible)
        return;
    try {
        replaceFile(m_rootPath + QStringLiteral("/.root"), rootBytes(true, m_size, m_reclaimCounter));
        m_rootValid = true;
    } catch (const std::exception& e) {
        KsMessageLog::warning(tr("Failed to update browser disk cache root file: %1").arg(exMessage(e)));
    }
}

void KsBrowserCache::invalidateRootFile()
{
    if (m_incompatible)
        return;
    m_rootValid = false;
    try {
        replaceFile(m_rootPath + QStringLiteral("/.root"), rootBytes(false, 0, 0));
    } catch (const std::exception& e) {
        KsMessageLog::warning(tr("Failed to invalidate browser disk cache root file: %1").arg(exMessage(e)));
    }
}

void KsBrowserCache::invalidateRootIfValid()
{
    if (m_rootValid)
        invalidateRootFile();
}

void KsBrowserCache::syncRootFile()
{
    KsWriteLocker locker(m_lock);
    if (m_open && !m_incompatible && !m_rootValid)
        writeRootFile();
}

void KsBrowserCache::clear()
{
    KsWriteLocker locker(m_lock);
    if (!m_open)
        return;
    invalidateRootFile();
    const QFileInfoList entries = QDir(m_rootPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : entries) {
        if (info.isSymLink())
            QFile::remove(info.filePath());
        else
            QDir(info.filePath()).removeRecursively();
    }
    m_recordFolders->clear();
    m_size = 0;
    m_reclaimCounter = 0;
    m_incompatible = false;
    writeRootFile();
    KsCriticalSectionLocker section(m_propertiesSection);
    m_properties.clear();
}

QString KsBrowserCache::folderKey(const QString& imagePath)
{
    return keyOfFolder(canonicalFolderOf(imagePath));
}

QString KsBrowserCache::recordFolderBase(const QString& imagePath, ImageFacts& facts) const
{
    facts = ImageFacts();
    QString folder = canonicalFolderOfPlainFile(imagePath, facts.time, facts.hasSubfolder);
    facts.known = !folder.isEmpty();
    if (!facts.known) {
        facts = ImageFacts();
        folder = canonicalFolderOf(imagePath);
    }
    return m_rootPath + QLatin1Char('/') + keyOfFolder(folder) + QLatin1Char('/');
}

bool KsBrowserCache::openRecord(const QString& folder, const QString& leaf, int& fd)
{
    const QByteArray name = QFile::encodeName(leaf);
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::shared_ptr<FolderDescriptor> descriptor = m_recordFolders->find(folder);
        const bool opened = !descriptor;
        if (opened) {
            const int dirFd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (dirFd < 0 && isMissing(errno))
                return false;
            if (dirFd < 0)
                throw KsEx(QStringLiteral("Cannot open %1: %2").arg(folder, QString::fromLocal8Bit(strerror(errno))));
            descriptor = std::make_shared<FolderDescriptor>(dirFd);
            m_recordFolders->put(folder, descriptor);
        }
        fd = ::openat(descriptor->fd, name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            return true;
        const int error = errno;
        if (!isMissing(error))
            throw KsEx(QStringLiteral("Cannot open %1/%2: %3").arg(folder, leaf, QString::fromLocal8Bit(strerror(error))));
        // A folder just opened, or one still linked, holds no such record.
        struct stat info;
        if (opened || (::fstat(descriptor->fd, &info) == 0 && info.st_nlink > 0))
            return false;
        m_recordFolders->drop(folder);
    }
    return false;
}

QString KsBrowserCache::entryName(const QString& imagePath)
{
    // The whole file name: replacing its dots would let photo.jpg and
    // photo_jpg share their records.
    return QFileInfo(imagePath).fileName();
}

QString KsBrowserCache::recordPath(const QString& imagePath, int sizeClass) const
{
    const QString folder = sizeClass == 0 ? QStringLiteral("props") : QString::number(sizeClass);
    const QString suffix = sizeClass == 0 ? QStringLiteral(".props") : QStringLiteral(".thumb");
    return m_rootPath + QLatin1Char('/') + folderKey(imagePath) + QLatin1Char('/') + folder + QLatin1Char('/')
           + entryName(imagePath) + suffix;
}

void KsBrowserCache::storeRecord(const QString& path, const QByteArray& bytes)
{
    ksMakePath(QFileInfo(path).path());
    const QFileInfo old(path);
    const int64_t oldSize = old.exists() ? old.size() : 0;
    // The root file is invalidated before the first change, so a run
    // killed after it leaves a root file that the next open repairs.
    invalidateRootIfValid();
    replaceFile(path, bytes);
    m_size += int64_t(bytes.size()) - oldSize;
}

void KsBrowserCache::insertPreview(const QString& imagePath, int sizeClass, const KsCachedPreview& preview)
{
    {
        KsWriteLocker locker(m_lock);
        if (!m_open || m_incompatible)
            return;
        try {
            KsMemoryStream stream;
            preview.write(stream);
            const uint32_t n = uint32_t(stream.size());
            storeRecord(recordPath(imagePath, sizeClass),
                        QByteArray(reinterpret_cast<const char*>(stream.data()), int(n)));
        } catch (const KsEx& e) {
            logFailure(InsertPreviewFailure, tr("KsBrowserCache::insertPreview() failed: %1").arg(exMessage(e)));
        } catch (...) {
            logFailure(InsertPreviewFailure, tr("KsBrowserCache::insertPreview() failed: Unspecified reason"));
        }
    }
    if (m_size > m_limit)
        wakeThread();
}

bool KsBrowserCache::readPreview(const QString& imagePath, int sizeClass, KsCachedPreview& preview)
{
    KsReadLocker locker(m_lock);
    if (!m_open || m_incompatible)
        return false;
    QFile file(recordPath(imagePath, sizeClass));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        QByteArray bytes = file.readAll();
        KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        KsCachedPreview record;
        record.read(stream);
        record.setPath(imagePath);
        preview = record;
        return true;
    } catch (const std::exception& e) {
        logFailure(LookupPreviewFailure, tr("KsBrowserCache::lookupPreview() failed: %1").arg(exMessage(e)));
        return false;
    }
}

void KsBrowserCache::markPreviewsStale(const QString& imagePath)
{
    KsWriteLocker locker(m_lock);
    if (!m_open || m_incompatible)
        return;
    const bool remove = savePreviewsInSubfolders() && !existingSubfolderPreviewPath(imagePath).isEmpty();
    for (int sizeClass : kSizeClasses) {
        const QString path = recordPath(imagePath, sizeClass);
        if (!QFileInfo::exists(path))
            continue;
        if (remove) {
            QFile::remove(path);
            continue;
        }
        // The flag word is one positioned write: the record keeps its
        // length and never holds a half-written field.
        QFile file(path);
        uint32_t flags = 0;
        if (!file.open(QIODevice::ReadWrite) || !file.seek(4)
            || file.read(reinterpret_cast<char*>(&flags), 4) != 4)
            continue;
        flags = qFromLittleEndian(flags) & ~uint32_t(KsCachedPreview::UpToDate);
        flags = qToLittleEndian(flags);
        if (file.seek(4))
            file.write(reinterpret_cast<const char*>(&flags), 4);
    }
}

void KsBrowserCache::removeProperties(const QString& imagePath)
{
    KsWriteLocker locker(m_lock);
    if (!m_open || m_incompatible)
        return;
    removeMemoryProperties(imagePath);
    // The deleted length leaves the accounted size, which would otherwise
    // grow with every removal until the next recount.
    const QString path = recordPath(imagePath, 0);
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const int64_t length = info.size();
    invalidateRootIfValid();
    if (QFile::remove(path))
        m_size -= length;
}

void KsBrowserCache::invalidateFile(const QString& imagePath)
{
    markPreviewsStale(imagePath);
    removeProperties(imagePath);
}

void KsBrowserCache::invalidateFiles(const QStringList& imagePaths)
{
    for (const QString& path : imagePaths)
        invalidateFile(path);
}

QString KsBrowserCache::subfolderPreviewPath(const QString& imagePath)
{
    const QFileInfo info(imagePath);
    return info.path() + QStringLiteral("/_Sorvane/") + info.fileName() + QStringLiteral(".preview");
}

namespace {

std::atomic<int> g_subfolderSetting{-1};

} // namespace

bool KsBrowserCache::savePreviewsInSubfolders()
{
    int value = g_subfolderSetting;
    if (value < 0) {
        value = QSettings().value(QLatin1String(kSubfolderKey), false).toBool() ? 1 : 0;
        g_subfolderSetting = value;
    }
    return value == 1;
}

void KsBrowserCache::setSavePreviewsInSubfolders(bool on)
{
    QSettings settings;
    settings.setValue(QLatin1String(kSubfolderKey), on);
    settings.sync();
    g_subfolderSetting = on ? 1 : 0;
}

void KsBrowserCache::setDiskCacheSize(int64_t bytes)
{
    QSettings settings;
    settings.setValue(QLatin1String(kLimitKey), qlonglong(bytes));
    settings.sync();
    m_limit = bytes;
    if (bytes < m_size)
        wakeThread();
}

int64_t KsBrowserCache::diskCacheSize() const
{
    return m_limit;
}

int64_t KsBrowserCache::accountedSize() const
{
    return m_size;
}

uint32_t KsBrowserCache::reclaimCounter() const
{
    return m_reclaimCounter;
}

void KsBrowserCache::wakeThread()
{
    std::lock_guard<std::mutex> guard(m_threadMutex);
    if (m_thread)
        m_thread->wake();
}

void KsBrowserCache::logFailure(FailureKind kind, const QString& message)
{
    if (m_failures[kind]++ < kWarningLimit)
        KsMessageLog::warning(message);
}

void KsBrowserCache::setReclaimDeletionHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> locker(g_hookMutex);
    g_deletionHook = std::move(hook);
}

void KsBrowserCache::runDeletionHook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> locker(g_hookMutex);
        hook = g_deletionHook;
    }
    if (hook)
        hook();
}

int KsBrowserCache::lastReclaimBatches() const
{
    return m_lastBatches;
}
