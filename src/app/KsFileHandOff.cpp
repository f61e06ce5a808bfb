/*
 * Sorts arguments into options, readable files and the rest. withWholePaths prepares them in the
 * sending process; openEntries checks each with isOpenableFile, passes the good files to the
 * editor in one call and sends the failed paths to the image manager.
 */
#include "app/KsFileHandOff.h"

#include "app/KsEditorEntry.h"
#include "core/KsMessageLog.h"
#include "image/document/KsImageProxy.h"
#include "image/manager/KsImageManager.h"

#include <QFileInfo>

QStringList KsFileHandOff::withWholePaths(const QStringList& arguments)
{
    QStringList whole;
    for (const QString& argument : arguments) {
        const bool relative =
            !argument.isEmpty() && !argument.startsWith(QLatin1Char('-')) && QFileInfo(argument).isRelative();
        // In the folder /home/u, "a.jpg" becomes "/home/u/a.jpg"; an empty argument is passed on
        // unchanged, so count and order stay the same.
        whole << (relative ? QFileInfo(argument).absoluteFilePath() : argument);
    }
    return whole;
}

bool KsFileHandOff::isOpenableFile(const QString& entry)
{
    if (entry.startsWith(QLatin1Char('-'))) {
        KsMessageLog::info(QStringLiteral("Ignored option %1").arg(entry));
        return false;
    }
    const QFileInfo info(entry);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        KsMessageLog::warning(QStringLiteral("Ignored %1: not a readable file").arg(entry));
        return false;
    }
    return true;
}

void KsFileHandOff::openEntries(const QStringList& entries, KsEditorEntry* editor)
{
    QStringList files;
    QStringList unreadable;
    for (const QString& entry : entries) {
        if (isOpenableFile(entry)) {
            KsMessageLog::info(QStringLiteral("Open file %1").arg(entry));
            files << entry;
        } else if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('-'))) {
            // isOpenableFile also refuses options and empty strings, so both are filtered out here
            // to keep them from being reported as unreadable files.
            unreadable << entry;
        }
    }
    if (editor)
        editor->openFiles(files);
    // The image manager tells that the file does not exist, or why it
    // cannot be opened.
    for (const QString& entry : unreadable)
        KsImageManager::instance()->openImage(KsImageProxy::forPath(entry, 0), nullptr);
}
