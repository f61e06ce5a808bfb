/*
 * Reads the favourite folders from the settings on first use and writes the whole list back after
 * a change. Apart from reloadForTests(), whatever reads or changes the list calls load() first,
 * because saving a list that was never loaded would overwrite the stored one. The browser
 * manager's signals are connected queued, so the list follows a rename or removal only when the
 * event loop of this object's thread gets to it.
 */
#include "browser/KsBrowserFavoritesMgr.h"

#include "browser/KsBrowserManager.h"
#include "browser/KsFolderList.h"
#include "core/KsCleanupRegistry.h"
#include "core/KsPathUtils.h"

namespace {
const QString kArray = QStringLiteral("browser/favorites");
}

KsBrowserFavoritesMgr* KsBrowserFavoritesMgr::instance()
{
    // The language runs this initialiser once even if threads race here, so one object is created
    // and registered.
    static KsBrowserFavoritesMgr* const manager = [] {
        auto* created = new KsBrowserFavoritesMgr;
        KsCleanupRegistry::addObject(created);
        return created;
    }();
    return manager;
}

KsBrowserFavoritesMgr::KsBrowserFavoritesMgr()
{
    KsBrowserManager* browser = KsBrowserManager::instance();
    connect(browser, &KsBrowserManager::folderRenamed, this, &KsBrowserFavoritesMgr::onFolderRenamed,
            Qt::QueuedConnection);
    connect(browser, &KsBrowserManager::folderRemoved, this, &KsBrowserFavoritesMgr::onFolderRemoved,
            Qt::QueuedConnection);
}

void KsBrowserFavoritesMgr::load()
{
    if (m_loaded)
        return;
    // Set ahead of the read, so later calls return at once, even when the stored list turned out
    // empty.
    m_loaded = true;
    // Favourites of folders that are missing now stay: a drive may be out.
    m_folders = ksLoadFolderList(kArray, false, QStringLiteral("Failed to load browser favorites list"));
}

void KsBrowserFavoritesMgr::save() const
{
    ksSaveFolderList(kArray, m_folders);
}

void KsBrowserFavoritesMgr::reloadForTests()
{
    m_loaded = false;
    m_folders.clear();
}

QStringList KsBrowserFavoritesMgr::folders()
{
    load();
    return m_folders;
}

void KsBrowserFavoritesMgr::addFolder(const QString& path)
{
    load();
    // Converted before the comparison, so that two spellings with the same native form count as
    // one folder.
    const QString folder = ksNativePath(path);
    if (m_folders.contains(folder, Qt::CaseInsensitive))
        return;
    m_folders.append(folder);
    save();
    emit changed();
}

void KsBrowserFavoritesMgr::removeFolder(const QString& path)
{
    load();
    m_folders.removeAll(ksNativePath(path));
    save();
    emit changed();
}

void KsBrowserFavoritesMgr::onFolderRenamed(const QString& oldPath, const QString& newPath)
{
    load();
    if (ksRenameInFolderList(m_folders, oldPath, newPath))
        save();
}

void KsBrowserFavoritesMgr::onFolderRemoved(const QString& path)
{
    // A root is never dropped from the favourites.
    if (ksIsRootPath(path))
        return;
    load();
    if (ksRemoveFromFolderList(m_folders, path))
        save();
}
