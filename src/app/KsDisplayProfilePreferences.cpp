/*
 * Moves the display profile paths between the settings store and KsColorManager. Loading builds
 * one list indexed by screen number; saving writes a single key and updates the manager at once.
 */
#include "app/KsDisplayProfilePreferences.h"

#include "color/KsColorManager.h"

#include <QSettings>
#include <QStringList>

namespace {

const QLatin1String kGroup("color_mgr/display_profile");

} // namespace

void ksLoadDisplayProfilePaths()
{
    QSettings store;
    store.beginGroup(kGroup);
    QStringList paths;
    for (const QString& key : store.childKeys()) {
        bool ok = false;
        const int screen = key.toInt(&ok);
        if (!ok || screen < 0 || screen >= KsColorManager::maxScreens)
            continue;
        const QString path = store.value(key, QString()).toString();
        if (path.isEmpty())
            continue;
        // Pads with empty paths up to the screen's index: a lone key "2" gives two empty entries
        // and then its path.
        while (paths.size() <= screen)
            paths.append(QString());
        paths[screen] = path;
    }
    KsColorManager::setScreenProfilePaths(paths);
}

void ksSaveDisplayProfilePath(int screen, const QString& path)
{
    QSettings().setValue(QStringLiteral("%1/%2").arg(kGroup).arg(screen), path);
    KsColorManager::setScreenProfilePath(screen, path);
}
