#include "formats/metadata/KsXmpFiles.h"

#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsSystemError.h"
#include "io/KsFileUtils.h"
#include "numerics/KsXMP.h"
#include "numerics/KsXmpString.h"
#include "numerics/KsXmpToolkit.h"

#include <atomic>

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
        m_open = xmp_files_open(m_file, path.toUtf8().constData(), options);
        return m_open;
    }
    bool close(bool safeUpdate)
    {
        m_open = false;
        return xmp_files_close(m_file, safeUpdate ? XMP_CLOSE_SAFEUPDATE : XMP_CLOSE_NOOPTION);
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

// "<what> '<path>': <toolkit message> [<system error>]", for the toolkit
// error pending on this thread.
KsEx toolkitFailure(const QString& what, const QString& path)
{
    const QString system = ksLastErrorText();
    return KsEx(QStringLiteral("%1 '%2': %3 [%4]")
                    .arg(what, path, QLatin1String(xmpErrorText(xmp_get_error())), system));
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
    if (!file.open(path, kOpenForUpdate)) {
        if (!last)
            return false;
        if (toolkitErrorPending())
            throw toolkitFailure(failed, path);
        throw KsEx(QStringLiteral("Unable to save metadata to file '%1': Open failed.").arg(path));
    }
    if (!xmp_files_can_put_xmp(file.get(), source.handle())) {
        file.close(false);
        if (!last)
            return false;
        throw KsEx(QStringLiteral("XMP library cannot save metadata to file '%1'").arg(path));
    }
    if (xmp_files_put_xmp(file.get(), source.handle()) && file.close(safeUpdate))
        return true;
    const KsEx error = toolkitFailure(failed, path);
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
        file.close(false);
    } catch (const KsEx&) {
        throw;
    } catch (...) {
        throw KsEx(QStringLiteral("Failed to read metadata from file '%1'").arg(path));
    }
}

void saveXmpToFile(const KsXMP& source, const QString& path, bool safeUpdate)
{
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
        XmpFileHandle file;
        if (!file.open(path, kOpenForUpdate)) {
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
        if (!xmp_files_put_xmp(file.get(), merged.handle()) || !file.close(safeUpdate)) {
            const KsEx error = toolkitFailure(failed, path);
            file.renew();
            throw error;
        }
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
