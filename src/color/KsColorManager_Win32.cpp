/*
 * Builds on the lists of the base colour manager, adding what the desktop and KsOsColorSystem
 * report about screens and profile folders.
 */
#include "color/KsColorManager_Win32.h"

#include "platform/KsOsColorSystem.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

int desktopScreenCount()
{
    // Without a QGuiApplication there are no screens to count, so one is assumed.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1;
    return qMax(1, int(QGuiApplication::screens().size()));
}

} // namespace

QStringList KsColorManager_Win32::screenProfilePaths()
{
    QStringList paths = KsColorManager::screenProfilePaths();
    const int screens = desktopScreenCount();
    while (paths.size() < screens)
        paths.append(QString());
    return paths;
}

QByteArray KsColorManager_Win32::screenProfileData(int screen, QString* source)
{
    if (source)
        *source = KsOsColorSystem::screenProfileAtom(screen);
    return KsOsColorSystem::screenProfile(screen);
}

QStringList KsColorManager_Win32::profileFolders()
{
    QStringList folders = KsColorManager::profileFolders();
    for (const QString& folder : KsOsColorSystem::iccFolders()) {
        // Base folders keep their place at the front; a folder already listed is not added twice.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}
