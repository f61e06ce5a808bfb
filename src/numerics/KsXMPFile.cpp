#include "numerics/KsXMP.h"

#include "core/KsEx.h"
#include "core/KsPathUtils.h"
#include "core/KsSystemError.h"
#include "io/KsByteStream.h"
#include "io/KsFileDevice.h"
#include "io/KsFileStream.h"
#include "io/KsFileUtils.h"
#include "io/KsMemoryMappedStream.h"
#include "numerics/KsXmpToolkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

namespace {

// A sidecar is a text packet; anything larger is not one.
const int64_t kMaxXmpFileBytes = 64 * 1024 * 1024;

void writeBytes(const QString& target, const QByteArray& bytes)
{
    KsFileStream stream;
    stream.open(target, KsFileDevice::WriteOnly | KsFileDevice::Create | KsFileDevice::Truncate);
    stream.write(bytes.constData(), uint32_t(bytes.size()));
    stream.close();
}

// A backup of a sidecar stands alone: a file with a photo of the same
// base name beside it is that photo's own sidecar.
bool isSidecarBackup(const QString& backup)
{
    const QFileInfo info(backup);
    const QStringList sharing = QDir(info.absolutePath())
                                    .entryList({info.baseName() + QStringLiteral(".*")},
                                               QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    return sharing == QStringList{info.fileName()};
}

// The temporaries of this writer: the target's name, the writing
// process's id, six letters or digits and ".tmp"; earlier versions left
// them without the process id.
QString temporaryLead(const QString& path)
{
    return QFileInfo(path).fileName() + QLatin1Char('.');
}

QString extensionPattern(const QString& path)
{
    return QStringLiteral(".+\\.%1\\.").arg(QRegularExpression::escape(ksFileExtension(path)));
}

QRegularExpression earlierTemporaries(const QString& path)
{
    return QRegularExpression(QStringLiteral("^%1[A-Za-z0-9]{6}\\.tmp$").arg(extensionPattern(path)));
}

} // namespace

void KsXMP::readFile(const QString& path)
{
    ksRecoverBackup(path, isSidecarBackup);
    if (!QFileInfo::exists(path))
        return;
    QByteArray bytes;
    {
        // Read, never mapped: other programs rewrite sidecars in place, and
        // a mapped file cut short under a reader kills the process.
        std::unique_ptr<KsFileStream> stream(new KsFileStream);
        stream->open(path, KsFileDevice::ReadOnly);
        const int64_t size = stream->size();
        if (size < 0 || size > kMaxXmpFileBytes)
            throw KsEx(QStringLiteral("XMP file %1 is too large (%2 bytes)").arg(path).arg(size));
        bytes.resize(int(size));
        if (size > 0)
            stream->read(bytes.data(), uint32_t(size));
        stream->close();
    }
    parse(bytes);
}

void KsXMP::writeFile(const QString& path, bool useTempFile) const
{
    const QString folder = ksParentPath(path);
    if (!folder.isEmpty())
        ksMakePath(folder);
    ksRecoverBackup(path, isSidecarBackup);
    const QByteArray bytes = serialize(false);
    if (!useTempFile) {
        writeBytes(path, bytes);
        return;
    }
    // Beside the target, so the final rename stays on one file system, and
    // created exclusively: two writers of one sidecar must never share a
    // temporary file, or one would rewrite the file the other has just put
    // in place while readers map it.
    const QString dir = QFileInfo(path).absolutePath();
    ksRemoveStaleTemporaries(dir, earlierTemporaries(path));
    ksRemoveOrphanedTemporaries(dir, ksOwnTempPattern(extensionPattern(path), QStringLiteral("\\.tmp")));
    QString temp;
    try {
        temp = ksCreateOwnTempFile(dir, temporaryLead(path), QStringLiteral(".tmp"));
    } catch (const KsEx&) {
        const int error = errno;
        throw KsEx(QStringLiteral("Error opening %1: %2").arg(path + QStringLiteral(".XXXXXX.tmp"), ksErrorText(error)));
    }
    if (const int error = ksWriteFileData(temp, bytes)) {
        QFile::remove(temp);
        throw KsEx(QStringLiteral("Error writing %1: %2").arg(temp, ksErrorText(error)));
    }
    ksSafeReplace(path, temp);
}

void KsXMP::pasteToSidecar(const QString& path, bool useTempFile) const
{
    KsXMP merged;
    merged.readFile(path);
    merged.pasteFrom(*this);
    merged.setDate(kXmpNsXmp, "MetadataDate", currentXmpDateTime());
    merged.writeFile(path, useTempFile);
}
