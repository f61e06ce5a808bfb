/*
 * Keeps the recently shown folders as a list that is loaded on first use and saved whole after
 * each change. Showing a folder and creating one both end in recordFolder(), while renames and
 * removals edit the list in place. As the manager's signals are connected queued, these edits run
 * from the event loop, after the manager has moved on.
 */
#include "browser/KsBrowserHistoryMgr.h"

#include "browser/KsBrowserManager.h"
#include "browser/KsFolderList.h"
#include "core/KsCleanupRegistry.h"
#include "core/KsPathUtils.h"

namespace {
const QString kArray = QStringLiteral("browser/history");
const int kMaxFolders = 40;
} // namespace

KsBrowserHistoryMgr* KsBrowserHistoryMgr::instance()
{
    static KsBrowserHistoryMgr* const manager = [] {
        auto* created = new KsBrowserHistoryMgr;
        KsCleanupRegistry::addObject(created);
        return created;
    }();
    return manager;
}

KsBrowserHistoryMgr::KsBrowserHistoryMgr()
{
    KsBrowserManager* browser = KsBrowserManager::instance();
    connect(browser, &KsBrowserManager::currentFolderChanged, this, &KsBrowserHistoryMgr::onCurrentFolderChanged,
            Qt::QueuedConnection);
    connect(browser, &KsBrowserManager::folderRenamed, this, &KsBrowserHistoryMgr::onFolderRenamed,
            Qt::QueuedConnection);
    connect(browser, &KsBrowserManager::folderRemoved, this, &KsBrowserHistoryMgr::onFolderRemoved,
            Qt::QueuedConnection);
    connect(browser, &KsBrowserManager::folderCreated, this, &KsBrowserHistoryMgr::onFolderCreated,
            Qt::QueuedConnection);
}

void KsBrowserHistoryMgr::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // The flag is true here and false for the favourites, which keep folders that are missing.
    m_folders = ksLoadFolderList(kArray, true, QStringLiteral("Failed to load browser history list"));
}

void KsBrowserHistoryMgr::save() const
{
    ksSaveFolderList(kArray, m_folders);
}

void KsBrowserHistoryMgr::reloadForTests()
{
    m_loaded = false;
    m_folders.clear();
}

QStringList KsBrowserHistoryMgr::folders()
{
    load();
    return m_folders;
}

void KsBrowserHistoryMgr::recordFolder(const QString& path)
{
    const QString folder = ksNativePath(path);
    load();
    // Removing before prepending keeps each folder in the list once: with A, B, C stored, showing
    // C gives C, A, B. The removal needs the native form, as that is how entries are added.
    m_folders.removeAll(folder);
    m_folders.prepend(folder);
    // A loop rather than a single removal, so that a loaded list well over the limit is cut down
    // too.
    while (m_folders.size() > kMaxFolders)
        m_folders.removeLast();
    save();
    emit changed();
}

void KsBrowserHistoryMgr::onCurrentFolderChanged(const QString& path, const QString&)
{
    recordFolder(path);
}

void KsBrowserHistoryMgr::onFolderRenamed(const QString& oldPath, const QString& newPath)
{
    load();
    if (ksRenameInFolderList(m_folders, oldPath, newPath))
        save();
}

void KsBrowserHistoryMgr::onFolderRemoved(const QString& path)
{
    load();
    if (ksRemoveFromFolderList(m_folders, path))
        save();
}

void KsBrowserHistoryMgr::onFolderCreated(const QString& path)
{
    // If the new folder is then shown as well, the second call only moves it to the front again.
    recordFolder(path);
}
