// The preview policy of the browser cache: which stored preview a lookup
// returns, the settings test against the image's current metadata, the
// filing of rendered previews into the size classes, and the 1920
// previews kept in the image folder's "_Sorvane" subfolder.

#include "browser/KsBrowserCache.h"

#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsReadLocker.h"
#include "core/KsReadWriteLock.h"
#include "core/KsWriteLocker.h"
#include "formats/metadata/KsFileTimes.h"
#include "formats/metadata/KsMetadata.h"
#include "formats/metadata/KsShadowXmp.h"
#include "formats/metadata/KsXmpFiles.h"
#include "io/KsFileUtils.h"
#include "io/KsMemoryStream.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpToolkit.h"
#include "pixel/KsHalving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

const char kPreviewFolder[] = "/_Sorvane/";
const char kPreviewSuffix[] = ".preview";
const char kFingerprintName[] = "PreviewFingerprint";
// A 1920 preview is a few megabytes at most; a larger file is not one.
const qint64 kMaxPreviewFileSize = 64 * 1024 * 1024;
// The temporary a subfolder preview is written to: ".<name>.preview.new-"
// and six characters.
const char kPreviewTempInfix[] = ".preview.new-";

std::mutex g_testHookMutex;
std::function<void(int)> g_recordReadHook;
std::function<void(const QString&)> g_metadataLoadHook;

void runRecordReadHook(int sizeClass)
{
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> locker(g_testHookMutex);
        hook = g_recordReadHook;
    }
    if (hook)
        hook(sizeClass);
}

void runMetadataLoadHook(const QString& path)
{
    std::function<void(const QString&)> hook;
    {
        std::lock_guard<std::mutex> locker(g_testHookMutex);
        hook = g_metadataLoadHook;
    }
    if (hook)
        hook(path);
}

// A record file is a preview of at most a few megabytes.
const int64_t kMaxRecordFileSize = 64 * 1024 * 1024;

// Reads the whole record file open at fd, which it closes, with one
// status call and one read (a lookup reads hundreds of them, and each
// call into the system counts). Failures throw KsEx naming the file.
void readRecordFile(int fd, const QString& path, QByteArray& bytes)
{
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0 || info.st_size < 0 || info.st_size > kMaxRecordFileSize)
        throw KsEx(QStringLiteral("Cannot read %1").arg(path));
    bytes.resize(int(info.st_size));
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw KsEx(QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
        if (got == 0)
            break;
        done += int(got);
    }
    // A record replaced while it was read is read whole from the replaced
    // file; a shorter one fails its own length checks.
    bytes.resize(done);
}

QString exText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The order in which the size classes are tried for a wanted size.
std::array<int, 3> classOrder(int wantedSize)
{
    if (wantedSize > 640)
        return {1920, 640, 160};
    if (wantedSize > 160)
        return {640, 1920, 160};
    return {160, 640, 1920};
}

// Halves while the longer side is at least the limit; an image that a
// halving cannot make smaller (a side under 8) stops the loop.
QImage halvedBelow(QImage image, int limit)
{
    while (std::max(image.width(), image.height()) >= limit) {
        QImage half = ksHalveQImage(image);
        if (half.width() >= image.width() && half.height() >= image.height())
            break;
        image = half;
    }
    return image;
}

} // namespace

struct KsBrowserCache::LookupState {
    QString imagePath;
    // The record folders' common part and the record's file name.
    QString folderBase;
    QString leaf;
    // False when the image's folder was seen without a "_Sorvane"; set
    // again after every gap in the lock.
    bool mayHaveSubfolder = true;
    bool check = false;
    // Modification time of the image's metadata file; null when none.
    QDateTime metadataTime;
    // Result of the settings test: -1 not made yet, else 0 or 1.
    int settingsResult = -1;
    // The first record skipped for a newer subfolder preview.
    bool haveSkipped = false;
    KsCachedPreview skipped;
};

void KsBrowserCache::setRecordReadHook(std::function<void(int)> hook)
{
    std::lock_guard<std::mutex> locker(g_testHookMutex);
    g_recordReadHook = std::move(hook);
}

void KsBrowserCache::setMetadataLoadHook(std::function<void(const QString&)> hook)
{
    std::lock_guard<std::mutex> locker(g_testHookMutex);
    g_metadataLoadHook = std::move(hook);
}

bool KsBrowserCache::lookupPreview(const QString& imagePath, int wantedSize, bool check, KsCachedPreview& preview)
{
    KsReadLocker locker(m_lock);
    if (!m_open || m_incompatible)
        return false;
    LookupState state;
    state.imagePath = imagePath;
    state.check = check;
    // The image's folder is resolved once for all classes; where the image
    // holds its own metadata, its time is read on the way.
    ImageFacts facts;
    state.folderBase = recordFolderBase(imagePath, facts);
    state.leaf = entryName(imagePath) + QStringLiteral(".thumb");
    state.mayHaveSubfolder = !facts.known || facts.hasSubfolder;
    if (check) {
        const QString metadataPath = metadataPathFor(imagePath);
        state.metadataTime = facts.known && metadataPath == imagePath ? facts.time : ksModifiedUtc(metadataPath);
    }
    for (int sizeClass : classOrder(wantedSize)) {
        // A touch gives the lock up for a moment: what was known of the
        // cache before does not hold any more.
        if (!locker.isLocked()) {
            locker.relock();
            state.mayHaveSubfolder = true;
        }
        if (!m_open || m_incompatible)
            return false;
        if (lookupClass(locker, state, sizeClass, preview))
            return true;
    }
    // The subfolder preview that made records be skipped could not be
    // read (files in image folders come from anywhere): the skipped record
    // is shown, marked for a new render.
    if (state.haveSkipped) {
        preview = state.skipped;
        preview.setUpToDate(false);
        return true;
    }
    return false;
}

bool KsBrowserCache::lookupClass(KsReadLocker& locker, LookupState& state, int sizeClass, KsCachedPreview& preview)
{
    const bool subfolders = savePreviewsInSubfolders();
    if (sizeClass == 1920 && subfolders && loadSubfolderPreview(locker, state, preview))
        return true;
    bool exists = true;
    if (readRecordForLookup(locker, state, sizeClass, exists, preview))
        return true;
    if (sizeClass == 1920 && !subfolders && !exists)
        return loadSubfolderPreview(locker, state, preview);
    return false;
}

bool KsBrowserCache::settingsMatch(LookupState& state, const QByteArray& fingerprint)
{
    if (state.settingsResult < 0)
        state.settingsResult = fingerprintMatches(state.imagePath, fingerprint) ? 1 : 0;
    return state.settingsResult == 1;
}

bool KsBrowserCache::readRecordForLookup(KsReadLocker& locker, LookupState& state, int sizeClass, bool& exists,
                                         KsCachedPreview& preview)
{
    const QString folder = state.folderBase + QString::number(sizeClass);
    const QString file = folder + QLatin1Char('/') + state.leaf;
    KsCachedPreview record;
    try {
        int fd = -1;
        exists = openRecord(folder, state.leaf, fd);
        if (!exists)
            return false;
        QByteArray bytes;
        readRecordFile(fd, file, bytes);
        runRecordReadHook(sizeClass);
        KsMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        record.read(stream);
        record.setPath(state.imagePath);
        if (record.isUpToDate() && !record.isProxy() && state.check && state.metadataTime.isValid()
            && record.time() < state.metadataTime) {
            if (settingsMatch(state, record.fingerprint())) {
                locker.unlock();
                touchPreviewRecord(file);
                record.setTime(QDateTime::currentDateTimeUtc());
                locker.relock();
                // A subfolder preview may have been saved in the gap.
                state.mayHaveSubfolder = true;
                if (!m_open || m_incompatible)
                    return false;
            } else {
                record.setUpToDate(false);
            }
        }
    } catch (const KsEx& e) {
        logFailure(LookupPreviewFailure,
                   tr("KsBrowserCache::lookupPreview() failed: %1").arg(file + QStringLiteral(": ") + exText(e)));
        return false;
    } catch (...) {
        logFailure(LookupPreviewFailure, tr("KsBrowserCache::lookupPreview() failed: Unspecified reason"));
        return false;
    }
    if (state.check && state.mayHaveSubfolder && (sizeClass == 160 || sizeClass == 640)) {
        const QString sub = existingSubfolderPreviewPath(state.imagePath);
        if (!sub.isEmpty() && (!record.isUpToDate() || record.time() < ksModifiedUtc(sub))) {
            if (!state.haveSkipped) {
                state.haveSkipped = true;
                state.skipped = record;
            }
            return false;
        }
    }
    preview = record;
    return true;
}

bool KsBrowserCache::loadSubfolderPreview(const QString& imagePath, bool check, KsCachedPreview& preview)
{
    KsReadLocker locker(m_lock);
    if (!m_open || m_incompatible)
        return false;
    LookupState state;
    state.imagePath = imagePath;
    state.check = check;
    if (check)
        state.metadataTime = ksModifiedUtc(metadataPathFor(imagePath));
    return loadSubfolderPreview(locker, state, preview);
}

bool KsBrowserCache::loadSubfolderPreview(KsReadLocker& locker, LookupState& state, KsCachedPreview& preview)
{
    if (!state.mayHaveSubfolder)
        return false;
    const QString file = existingSubfolderPreviewPath(state.imagePath);
    if (file.isEmpty())
        return false;
    // Files in image folders come from anywhere: whatever fails here is a
    // miss, and the lookup goes on with the records of the cache.
    KsCachedPreview record;
    try {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw KsEx(QStringLiteral("Cannot open %1: %2").arg(file, in.errorString()));
        if (in.size() > kMaxPreviewFileSize)
            throw KsEx(QStringLiteral("%1 is too large for a preview").arg(file));
        record.encodedImage() = in.readAll();
        const QByteArray& bytes = record.encodedImage();
        if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xD8)
            throw KsEx(QStringLiteral("%1 is not a JPEG file").arg(file));
        KsMetadata metadata;
        metadata.load(file, 0);
        QString hex;
        if (metadata.xmp().getString(kXmpNsSv, kFingerprintName, hex))
            record.setFingerprint(QByteArray::fromHex(hex.toLatin1()));
        record.setPath(state.imagePath);
        record.setUpToDate(true);
        record.setProxy(false);
        record.setSize(uint32_t(metadata.tiff.ImageWidth.valueOr(1920)),
                       uint32_t(metadata.tiff.ImageLength.valueOr(1920)));
        record.setSizeClass(1920);
        record.setTime(ksModifiedUtc(file));
        if (state.check && state.metadataTime.isValid() && record.time() < state.metadataTime) {
            if (settingsMatch(state, record.fingerprint())) {
                locker.unlock();
                touchSubfolderPreview(file);
                record.setTime(QDateTime::currentDateTimeUtc());
            } else {
                record.setUpToDate(false);
            }
        }
    } catch (const KsEx& e) {
        logFailure(LoadSubfolderPreviewFailure,
                   tr("Couldn't read preview from subfolder:") + QLatin1Char(' ') + exText(e));
        return false;
    } catch (...) {
        logFailure(LoadSubfolderPreviewFailure, tr("Couldn't read preview from subfolder: Unspecified reason"));
        return false;
    }
    preview = record;
    return true;
}

bool KsBrowserCache::fingerprintMatches(const QString& imagePath, const QByteArray& fingerprint)
{
    runMetadataLoadHook(imagePath);
    KsMetadata metadata;
    metadata.load(imagePath, KsMetadata::SettingsOnly);
    if (!metadata.isRaw() && !metadata.xmp().hasNamespace(kXmpNsSv))
        return false;
    return metadata.settingsFingerprint() == fingerprint;
}

void KsBrowserCache::insertRenderedPreview(const QString& imagePath, const QImage& image, int largestClass,
                                           const QByteArray& fingerprint, bool proxy,
                                           const KsColorProfileRef& profile, bool skip1920)
{
    KsCachedPreview record;
    record.setPath(imagePath);
    record.setUpToDate(true);
    record.setProxy(proxy);
    record.setTime(QDateTime::currentDateTimeUtc());
    record.setFingerprint(fingerprint);
    try {
        if (!skip1920 && largestClass >= 1920) {
            record.setImage(image, profile);
            record.setSizeClass(1920);
            if (!savePreviewsInSubfolders() || !saveSubfolderPreview(imagePath, record))
                insertPreview(imagePath, 1920, record);
        }
        QImage reduced = image;
        if (largestClass >= 640) {
            reduced = halvedBelow(reduced, 1280);
            record.setImage(reduced, profile);
            record.setSizeClass(640);
            insertPreview(imagePath, 640, record);
        }
        reduced = halvedBelow(reduced, 320);
        record.setImage(reduced, profile);
        record.setSizeClass(160);
        insertPreview(imagePath, 160, record);
    } catch (const KsEx& e) {
        logFailure(InsertPreviewFailure, tr("KsBrowserCache::insertPreview() failed: %1").arg(exText(e)));
    }
}

bool KsBrowserCache::saveSubfolderPreview(const QString& imagePath, const KsCachedPreview& preview)
{
    if (preview.encodedImage().isEmpty())
        return false;
    KsWriteLocker locker(m_lock);
    if (!m_open || m_incompatible)
        return false;
    const QString target = subfolderPreviewPath(imagePath);
    const QString folder = ksParentPath(target);
    QString temp;
    try {
        ksMakePath(folder);
        static const QRegularExpression stale(QStringLiteral("\\..*\\.preview\\.new-.{6}"));
        static const QRegularExpression orphans = ksOwnTempPattern(QStringLiteral("\\..*\\.preview\\.new-"));
        ksRemoveStaleTemporaries(folder, stale);
        ksRemoveOrphanedTemporaries(folder, orphans);
        // The bytes and their XMP go into a temporary that is renamed over
        // the preview: the preview is whole under its name at every moment.
        temp = ksCreateOwnTempFile(folder, QLatin1Char('.') + ksFileNameOf(imagePath) + QLatin1String(kPreviewTempInfix));
        const int error = ksWriteFileData(temp, preview.encodedImage());
        if (error != 0)
            throw KsEx(QStringLiteral("Cannot write %1: %2").arg(temp, QString::fromLocal8Bit(strerror(error))));
        KsXMP xmp;
        xmp.setString(kXmpNsSv, kFingerprintName, QString::fromLatin1(preview.fingerprint().toHex()));
        saveXmpToFile(xmp, temp, false);
        ksSafeReplace(target, temp);
        return true;
    } catch (const KsEx& e) {
        logFailure(SaveSubfolderPreviewFailure, tr("Couldn't save preview to subfolder: %1").arg(exText(e)));
    } catch (...) {
        logFailure(SaveSubfolderPreviewFailure, tr("Couldn't save preview to subfolder: Unspecified reason"));
    }
    if (!temp.isEmpty())
        QFile::remove(temp);
    return false;
}

bool KsBrowserCache::subfolderPreviewIsNewer(const QString& imagePath, const QDateTime& time)
{
    const QString file = existingSubfolderPreviewPath(imagePath);
    if (file.isEmpty())
        return false;
    return time.isNull() || time < ksModifiedUtc(file);
}

void KsBrowserCache::touchPreviewRecord(const QString& recordFile)
{
    KsWriteLocker locker(m_lock);
    if (!m_open || m_incompatible || !QFileInfo::exists(recordFile))
        return;
    try {
        QFile in(recordFile);
        if (!in.open(QIODevice::ReadOnly))
            return;
        QByteArray bytes = in.readAll();
        in.close();
        KsMemoryStream source(bytes.data(), uint32_t(bytes.size()));
        KsCachedPreview record;
        record.read(source);
        record.setTime(QDateTime::currentDateTimeUtc());
        KsMemoryStream out;
        record.write(out);
        const uint32_t n = uint32_t(out.size());
        storeRecord(recordFile, QByteArray(reinterpret_cast<const char*>(out.data()), int(n)));
    } catch (...) {
        // The next lookup repeats the settings test.
    }
}

void KsBrowserCache::touchSubfolderPreview(const QString& previewPath)
{
    KsWriteLocker locker(m_lock);
    if (!m_open || m_incompatible || !QFileInfo::exists(previewPath))
        return;
    // A new modification time only: the file in the image folder is not
    // rewritten. A failure is ignored; the next lookup tests again.
    ::utime(QFile::encodeName(previewPath).constData(), nullptr);
}

QString KsBrowserCache::existingSubfolderPreviewPath(const QString& imagePath)
{
    const QString own = subfolderPreviewPath(imagePath);
    // Most image folders have no "_Sorvane": one status call then answers
    // for both names.
    if (!QFileInfo::exists(ksParentPath(own)))
        return QString();
    if (QFileInfo::exists(own))
        return own;
    const QString fileName = ksFileNameOf(imagePath);
    if (!fileName.contains(QLatin1Char('.')))
        return QString();
    const QString legacy = ksParentPath(imagePath) + QLatin1String(kPreviewFolder) + ksLegacyFileName(fileName)
        + QLatin1String(kPreviewSuffix);
    if (QFileInfo::exists(legacy) && !ksLegacyFileNameShared(imagePath))
        return legacy;
    return QString();
}

QString KsBrowserCache::subfolderPreviewPathAfterRename(const QString& imagePath, const QString& newBaseName)
{
    return subfolderPreviewPath(ksReplaceBaseName(imagePath, newBaseName));
}
