/*
 * Has the caller write a profile into a fresh temporary beside the target, then swaps the finished
 * file in.
 */
#include "processing/profiles/KsProfileFile.h"

#include "io/KsFileStream.h"
#include "io/KsFileUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

void ksSaveProfileFile(const QString& path, const QString& temporaryPrefix,
                       const std::function<void(KsFileStream&)>& write)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    // The prefix goes into a pattern, so it is escaped; sweeping before the new temporary is
    // created keeps the sweep off it.
    ksRemoveOrphanedTemporaries(folder, ksOwnTempPattern(QRegularExpression::escape(temporaryPrefix)));
    const QString temporary = ksCreateOwnTempFile(folder, temporaryPrefix);
    try {
        KsFileStream stream;
        stream.open(temporary, KsFileDevice::WriteOnly | KsFileDevice::Truncate);
        stream.setByteOrder(1);
        write(stream);
        // Closing inside the try means that a close that throws also discards the temporary.
        stream.close();
    } catch (...) {
        // The temporary is this writer's own; the caller gets the error.
        QFile::remove(temporary);
        throw;
    }
    ksSafeReplace(target, temporary);
}
