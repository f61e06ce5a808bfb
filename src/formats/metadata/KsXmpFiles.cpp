#include "formats/metadata/KsXmpFiles.h"

#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsSystemError.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpString.h"
#include "numerics/KsXmpToolkit.h"
#include "platform/KsOsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <memory>

namespace {

const int kSaveAttempts = 13;
const int kSavePauseMs = 250;
const XmpOpenFileOptions kOpenForRead = XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_USESMARTHANDLER);
const XmpOpenFileOptions kOpenForUpdate = XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USESMARTHANDLER);

void defaultPause(int milliseconds)
{
    ksSleep(milliseconds);
}

std::atomic<KsXmpPauseFunction> g_pause{&defaultPause};

// One toolkit file object; closed (without writing) and freed at the end.
class XmpFileHandle
{
public:
    XmpFileHandle() : m_file(xmp_files_new()) {}
    ~XmpFileHandle() { release(); }
    XmpFileHandle(const XmpFileHandle&) = delete;
    XmpFileHandle& operator=(const XmpFileHandle&) = delete;

    XmpFilePtr get() const { return m_file; }
    bool open(const QString& path, XmpOpenFileOptions options)
    {
        if (!m_file)
            return false;
        // The toolkit does not resolve a relative path against the
        // working folder the way the system does: it gets the absolute one.
        m_open = xmp_files_open(m_file, QFileInfo(path).absoluteFilePath().toUtf8().constData(), options);
        return m_open;
    }
    // Writes the update into the open file itself; safe saving goes
    // through an UpdatedCopy instead of the toolkit's own, which renames
    // the file away before its new copy arrives.
    bool close()
    {
        m_open = false;
        return xmp_files_close(m_file, XMP_CLOSE_NOOPTION);
    }
    // A failed close can leave the object unusable: start with a new one.
    void renew()
    {
        release();
        m_file = xmp_files_new();
    }

private:
    void release()
    {
        if (!m_file)
            return;
        if (m_open)
            xmp_files_close(m_file, XMP_CLOSE_NOOPTION);
        xmp_files_free(m_file);
        m_file = nullptr;
        m_open = false;
    }

    XmpFilePtr m_file = nullptr;
    bool m_open = false;
};

// Safe saving into an image file: the file is copied into a new private
// folder beside it, under its own name (so the toolkit picks the same
// handler), the toolkit updates that copy, and the copy, flushed, is
// renamed over the file in one step. The file's name always holds a
// whole photo, and whatever the toolkit makes while it rewrites the copy
// stays inside the folder. The folder goes with everything in it unless
// the copy took the file's place.
class UpdatedCopy
{
public:
    UpdatedCopy(const QString& original, const QString& failed) : m_original(original), m_failed(failed)
    {
        const QFileInfo info(original);
        try {
            m_folder = ksCreateOwnTempDir(info.absolutePath(), QLatin1Char('.') + info.fileName() + QStringLiteral(".xmp-"));
        } catch (const KsEx&) {
            throw failure(QStringLiteral("Unable to make a copy to update"), errno);
        }
        m_copy = m_folder + QLatin1Char('/') + info.fileName();
        const int error = ksCopyFileData(original, m_copy);
        if (error != 0) {
            removeWorkFolder(m_folder, info.fileName());
            throw failure(QStringLiteral("Unable to make a copy to update"), error);
        }
    }
    ~UpdatedCopy() { removeWorkFolder(m_folder, ksFileNameOf(m_original)); }
    UpdatedCopy(const UpdatedCopy&) = delete;
    UpdatedCopy& operator=(const UpdatedCopy&) = delete;

    const QString& path() const { return m_copy; }

    // Puts the updated copy in the original's place.
    void replaceOriginal()
    {
        const QByteArray copy = QFile::encodeName(m_copy);
        const QByteArray original = QFile::encodeName(m_original);
        const int mode = KsOsFile::fileMode(original.constData());
        if (mode >= 0)
            KsOsFile::setFileMode(copy.constData(), mode);
        if (KsOsFile::syncPath(copy.constData()) != 0)
            throw failure(QStringLiteral("Unable to write the updated copy"), errno);
        if (KsOsFile::rename(copy.constData(), original.constData()) != 0)
            throw failure(QStringLiteral("Unable to replace the file by its updated copy"), errno);
        KsOsFile::syncPath(QFile::encodeName(QFileInfo(m_original).absolutePath()).constData());
    }

    // Removes a work folder: the copy named name, the toolkit's "._NN_"
    // files of it, then the folder itself when that left it empty.
    static void removeWorkFolder(const QString& folder, const QString& name)
    {
        if (folder.isEmpty())
            return;
        const QDir dir(folder);
        const QFileInfoList entries = dir.entryInfoList({name, name + QStringLiteral("._??_")},
                                                        QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (!entry.isSymLink())
                QFile::remove(entry.absoluteFilePath());
        }
        dir.rmdir(folder);
    }

private:
    KsEx failure(const QString& what, int error) const
    {
        return KsEx(QStringLiteral("%1 '%2': %3 [%4]")
                        .arg(m_failed, m_original, what, ksErrorText(error ? error : EIO)));
    }

    QString m_original;
    QString m_failed;
    QString m_folder;
    QString m_copy;
};

// Removes what writers that died left beside the file: the work folders
// of safe saves whose process no longer runs (those of earlier versions,
// without a process id, once older than a minute), and the toolkit's own
// "._NN_" copies of a file that is still there.
void removeStaleCopies(const QString& path)
{
    static const QRegularExpression workFolder(QStringLiteral("^\\.(.+)\\.xmp-[A-Za-z0-9]{6}$"));
    static const QRegularExpression orphans = ksOwnTempPattern(QStringLiteral("\\..+\\.xmp-"));
    static const QRegularExpression toolkitCopies(QStringLiteral("^.+\\._\\d\\d_$"));
    const QString folder = QFileInfo(path).absolutePath();
    ksRemoveOrphanedTemporaries(folder, orphans);
    ksRemoveStaleTemporaries(folder, toolkitCopies, [](const QString& copy) {
        return QFileInfo(copy.left(copy.size() - 5)).isFile();
    });
    static QMutex lock;
    static QSet<QString> swept;
    {
        QMutexLocker locker(&lock);
        if (swept.contains(folder))
            return;
        swept.insert(folder);
    }
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = workFolder.match(entry.fileName());
        if (match.hasMatch() && !entry.isSymLink() && entry.lastModified().toUTC() <= limit)
            UpdatedCopy::removeWorkFolder(entry.absoluteFilePath(), match.captured(1));
    }
}

// "<what> '<path>': <toolkit message> [<system error>]", for the toolkit
// error pending on this thread.
KsEx toolkitFailure(const QString& what, const QString& path)
{
    const QString system = ksLastErrorText();
    return KsEx(QStringLiteral("%1 '%2': %3 [%4]")
                    .arg(what, path, QLatin1String(xmpErrorText(xmp_get_error())), system));
}

// The same for a failed write of the packet into written, a file about
// to grow by the packet. The toolkit's clean-up after a failed write
// overwrites the system's error, so a disk without room for the file
// and the packet is named as the reason.
KsEx writeFailure(const QString& what, const QString& path, const QString& written, const KsXMP& packet)
{
    const QString system = ksLastErrorText();
    const QString toolkit = QLatin1String(xmpErrorText(xmp_get_error()));
    QString reason = system;
    try {
        uint64_t total = 0;
        const uint64_t room = ksFreeDiskSpace(QFileInfo(written).absolutePath(), total);
        const uint64_t needed = uint64_t(QFileInfo(written).size()) + uint64_t(packet.serialize(true).size());
        if (room < needed)
            reason = ksErrorText(ENOSPC);
    } catch (...) {
        // No answer about the disk: the system's text stands.
    }
    return KsEx(QStringLiteral("%1 '%2': %3 [%4]").arg(what, path, toolkit, reason));
}

bool toolkitErrorPending()
{
    return xmp_get_error() != 0;
}

// One save attempt: true when the packet is in the file. On the last
// attempt a failure throws the message of its kind instead.
bool attemptSave(XmpFileHandle& file, const KsXMP& source, const QString& path, bool safeUpdate,
                 bool last)
{
    const QString failed = QStringLiteral("Failed to save metadata to file");
    std::unique_ptr<UpdatedCopy> copy;
    if (safeUpdate && QFileInfo(path).isFile()) {
        try {
            copy.reset(new UpdatedCopy(path, failed));
        } catch (const KsEx&) {
            if (!last)
                return false;
            throw;
        }
    }
    if (!file.open(copy ? copy->path() : path, kOpenForUpdate)) {
        if (!last)
            return false;
        if (toolkitErrorPending())
            throw toolkitFailure(failed, path);
        throw KsEx(QStringLiteral("Unable to save metadata to file '%1': Open failed.").arg(path));
    }
    if (!xmp_files_can_put_xmp(file.get(), source.handle())) {
        file.close();
        if (!last)
            return false;
        throw KsEx(QStringLiteral("XMP library cannot save metadata to file '%1'").arg(path));
    }
    if (xmp_files_put_xmp(file.get(), source.handle()) && file.close()) {
        if (!copy)
            return true;
        try {
            copy->replaceOriginal();
            return true;
        } catch (const KsEx&) {
            if (last)
                throw;
            return false;
        }
    }
    const KsEx error = writeFailure(failed, path, copy ? copy->path() : path, source);
    file.renew();
    if (last)
        throw error;
    return false;
}

} // namespace

XmpFileType xmpFileFormatForPath(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : path.mid(dot + 1);
    if (ksPathsEqual(extension, QStringLiteral("jpg")) || ksPathsEqual(extension, QStringLiteral("jpeg")))
        return XMP_FT_JPEG;
    if (ksPathsEqual(extension, QStringLiteral("tif")) || ksPathsEqual(extension, QStringLiteral("tiff")))
        return XMP_FT_TIFF;
    return XMP_FT_UNKNOWN;
}

namespace {

// The file's own packet, for the translations the toolkit's parser lost.
void restoreTranslations(XmpFileHandle& file, KsXMP& xmp)
{
    KsXmpString packet;
    if (xmp_files_get_xmp_xmpstring(file.get(), packet.get(), nullptr))
        xmp.restoreLanguageTexts(packet.bytes());
}

} // namespace

void readXmpFromFile(KsXMP& destination, const QString& path)
{
    try {
        XmpFileHandle file;
        if (!file.open(path, kOpenForRead)) {
            if (toolkitErrorPending())
                throw toolkitFailure(QStringLiteral("Failed to read metadata from file"), path);
            throw KsEx(QStringLiteral("Unable to read metadata from file '%1': Open failed.").arg(path));
        }
        destination.clear();
        xmp_files_get_xmp(file.get(), destination.handle());
        restoreTranslations(file, destination);
        file.close();
    } catch (const KsEx&) {
        throw;
    } catch (...) {
        throw KsEx(QStringLiteral("Failed to read metadata from file '%1'").arg(path));
    }
}

void saveXmpToFile(const KsXMP& source, const QString& path, bool safeUpdate)
{
    removeStaleCopies(path);
    XmpFileHandle file;
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt >= kSaveAttempts;
        try {
            if (attemptSave(file, source, path, safeUpdate, last))
                return;
        } catch (const KsEx&) {
            if (last)
                throw;
        } catch (...) {
            if (last)
                throw KsEx(QStringLiteral("Failed to save metadata to file '%1': Unspecified error").arg(path));
        }
        g_pause.load()(kSavePauseMs);
    }
}

void pasteXmpToFile(const KsXMP& source, const QString& path, bool safeUpdate)
{
    const QString failed = QStringLiteral("Failed to paste metadata to file");
    try {
        removeStaleCopies(path);
        std::unique_ptr<UpdatedCopy> copy;
        if (safeUpdate && QFileInfo(path).isFile())
            copy.reset(new UpdatedCopy(path, failed));
        XmpFileHandle file;
        if (!file.open(copy ? copy->path() : path, kOpenForUpdate)) {
            if (toolkitErrorPending())
                throw toolkitFailure(failed, path);
            throw KsEx(QStringLiteral("Unable to update metadata for file '%1': Open failed.").arg(path));
        }
        KsXMP merged;
        xmp_files_get_xmp(file.get(), merged.handle());
        restoreTranslations(file, merged);
        merged.pasteFrom(source);
        merged.setDate(kXmpNsXmp, "MetadataDate", currentXmpDateTime());
        if (!xmp_files_can_put_xmp(file.get(), merged.handle()))
            throw KsEx(QStringLiteral("XMP library cannot update metadata for file '%1'").arg(path));
        if (!xmp_files_put_xmp(file.get(), merged.handle()) || !file.close()) {
            const KsEx error = writeFailure(failed, path, copy ? copy->path() : path, merged);
            file.renew();
            throw error;
        }
        if (copy)
            copy->replaceOriginal();
    } catch (const KsEx&) {
        throw;
    } catch (...) {
        throw KsEx(QStringLiteral("Failed to paste metadata to file '%1': Unspecified error").arg(path));
    }
}

void parseXmpWithExtension(KsXMP& destination, const QByteArray& mainPacket,
                           const QByteArray& extendedPacket, const QByteArray& guid)
{
    destination.parse(mainPacket);
    QString announced;
    if (!destination.getString(kXmpNsXmpNote, "HasExtendedXMP", announced))
        return;
    // The whole GUID must agree; an empty one names nothing.
    if (guid.isEmpty() || announced.toUtf8() != guid)
        return;
    KsXMP extended;
    extended.parse(extendedPacket);
    destination.replaceFrom(extended);
    destination.deleteProperty(kXmpNsXmpNote, "HasExtendedXMP");
}

void ksSetXmpSavePause(KsXmpPauseFunction pause)
{
    g_pause.store(pause ? pause : &defaultPause);
}
