/*
 * Holds the browser's folder, sort order and flags, and turns each change into a signal that the
 * views act on. The setters here return early on an equal value; otherwise they assign the member,
 * write the settings store and emit, in that order, so a receiver that reads the manager back
 * finds the new value. loadSettings fills the members from the store and emits the sort order and
 * flags without comparing. The folder notifications for a rename or a removal relay the event
 * first and then move the current folder through setCurrentFolder if it lay in the affected tree.
 * The file notifications change no state.
 */
#include "browser/KsBrowserManager.h"

#include "app/KsApplication.h"
#include "browser/KsBrowserHistoryMgr.h"
#include "core/KsCleanupRegistry.h"
#include "core/KsPathUtils.h"
#include "image/document/KsImage.h"
#include "image/manager/KsImageManager.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>


KsBrowserManager* KsBrowserManager::instance()
{
    // The initialiser runs on the first call alone, so the object is created and registered for
    // cleanup once.
    static KsBrowserManager* const manager = [] {
        auto* created = new KsBrowserManager;
        KsCleanupRegistry::addObject(created);
        return created;
    }();
    return manager;
}

KsBrowserManager::KsBrowserManager()
{
    // Queued connections to sortOrderChanged must copy a KsSortOrder into an event, for which Qt
    // needs the type registered. Here it happens before anyone can hold the manager and connect to
    // it.
    ksRegisterSortOrderMetaType();
}

QString KsBrowserManager::defaultFolder()
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    if (home.isEmpty() || !QFileInfo(home).isDir())
        return ksNativePath(QFileInfo(QStringLiteral("/")).absoluteFilePath());
    const QString base = ksNativePath(QFileInfo(home).absoluteFilePath());
    // With the home folder /home/u this gives /home/u/Pictures if that is a folder, and /home/u if
    // not.
    const QString pictures = base + QStringLiteral("/Pictures");
    return QFileInfo(pictures).isDir() ? pictures : base;
}

void KsBrowserManager::loadSettings()
{
    const QSettings settings;
    m_sortOrder = settings.value(QStringLiteral("browser/sort_order"), 0).toInt();
    m_showRawPlusJPEG = settings.value(QStringLiteral("browser/show_raw_plus_jpeg"), false).toBool();
    m_showSidecars = settings.value(QStringLiteral("browser/show_sidecars"), false).toBool();
    m_showFrames = settings.value(QStringLiteral("browser/show_frames"), false).toBool();
    m_showIndicators = settings.value(QStringLiteral("browser/show_indicators"), false).toBool();
    // File names, extensions and unsupported images count as shown when nothing is stored,
    // although their members start as false until this runs.
    m_showFileNames = settings.value(QStringLiteral("browser/show_file_names"), true).toBool();
    m_showFileExtensions = settings.value(QStringLiteral("browser/show_file_extensions"), true).toBool();
    m_showUnsupportedImages = settings.value(QStringLiteral("browser/show_unsupported_images"), true).toBool();

    // Emitted after the sort order and flags are read, so a slot can query any of them. The
    // signals go out even for unchanged values, because the views take their starting state from
    // them.
    emit sortOrderChanged(KsSortOrder(m_sortOrder));
    emit showRawPlusJPEGChanged(m_showRawPlusJPEG);
    emit showSidecarsChanged(m_showSidecars);
    emit showIndicatorsChanged(m_showIndicators);
    emit showFileNamesChanged(m_showFileNames);
    emit showFileExtensionsChanged(m_showFileExtensions);
    emit showFramesChanged(m_showFrames);
    emit showUnsupportedImagesChanged(m_showUnsupportedImages);

    const QStringList history = KsBrowserHistoryMgr::instance()->folders();
    const QString last = history.isEmpty() ? QString() : history.first();
    const bool returnToLast = settings.value(QStringLiteral("browser/browser_start"), 0).toInt() == 1;
    if (returnToLast && !KsApplication::pluginLaunch() && !last.isEmpty() && QFileInfo(last).isDir()) {
        // Sets the folder directly instead of through setCurrentFolder: the signal goes out even
        // if the folder is already current, and browser/current_folder is not written.
        m_currentFolder = last;
        emit currentFolderChanged(last, QString());
        return;
    }
    setCurrentFolder(defaultFolder(), QString());
}

void KsBrowserManager::setCurrentFolder(const QString& path, const QString& active_img)
{
    const QString folder = ksNativePath(QFileInfo(path).absoluteFilePath());
    if (folder == m_currentFolder && active_img.isEmpty())
        return;
    // Assigned before the signal, so a slot that asks for the same folder again without an image
    // stops at the comparison above.
    m_currentFolder = folder;
    QSettings().setValue(QStringLiteral("browser/current_folder"), folder);
    emit currentFolderChanged(folder, active_img);
}

void KsBrowserManager::setCurrentFolder(const QString& path)
{
    setCurrentFolder(path, QString());
}

void KsBrowserManager::syncWithActiveImage()
{
    const KsImageRef image = KsImageManager::instance()->activeImage();
    if (!image)
        return;
    const QString path = ksNativePath(image->metadataRecord().output.path);
    // Passing the image path as well gets the call announced even when its folder is already
    // current.
    setCurrentFolder(ksParentPath(path), path);
}

void KsBrowserManager::syncWithImage(const QString& img_path)
{
    setCurrentFolder(ksParentPath(img_path), img_path);
}

void KsBrowserManager::refreshCurrentFolder()
{
    emit currentFolderRefreshed();
}

void KsBrowserManager::notifyFolderCreated(const QString& path)
{
    emit folderCreated(ksNativePath(path));
}

void KsBrowserManager::notifyFolderRenamed(const QString& old_path, const QString& new_path)
{
    // Copied before the signal, since a directly connected slot may change m_currentFolder; the
    // test below must judge the folder that was current when the rename was reported.
    const QString current = m_currentFolder;
    emit folderRenamed(ksNativePath(old_path), ksNativePath(new_path));
    // Carries the current folder along with a renamed ancestor. With /p/a renamed to /p/b and
    // /p/a/x current, mid(4) gives "/x" and the result is /p/b/x; if /p/a itself is current, the
    // rest is empty and the result is /p/b. The cut counts characters, so old_path must be written
    // like m_currentFolder, with no trailing separator.
    if (ksIsInsideDir(old_path, current) || ksStringsEqual(old_path, current))
        setCurrentFolder(new_path + current.mid(old_path.size()), QString());
}

void KsBrowserManager::notifyFolderRemoved(const QString& path)
{
    const QString current = m_currentFolder;
    emit folderRemoved(ksNativePath(path));
    if (ksIsInsideDir(path, current) || ksStringsEqual(path, current)) {
        // Goes to the parent of the removed folder, not of the current one: removing /p/a while
        // /p/a/x is shown leads to /p.
        QString target = ksParentPath(path);
        if (target.isEmpty())
            target = defaultFolder();
        setCurrentFolder(target, QString());
    }
}

void KsBrowserManager::setSortOrder(KsSortOrder o)
{
    if (int32_t(o) == m_sortOrder)
        return;
    m_sortOrder = int32_t(o);
    QSettings().setValue(QStringLiteral("browser/sort_order"), m_sortOrder);
    emit sortOrderChanged(o);
    // Leaving these orders does not switch the indicators off again. loadSettings does not pass
    // through here, so a stored rating order leaves the stored indicator flag as it is.
    if (o == KsSortByRating || o == KsSortByColor || o == KsSortTaggedFirst)
        setShowIndicators(true);
}

// The caller supplies the member, its key and its signal, which must belong together. The key has
// to be the one loadSettings reads, or the choice is lost at the next start.
void KsBrowserManager::setFlag(bool& member, bool state, const char* key, void (KsBrowserManager::*changed)(bool))
{
    if (member == state)
        return;
    member = state;
    QSettings().setValue(QLatin1String(key), state);
    emit(this->*changed)(state);
}

void KsBrowserManager::setShowRawPlusJPEG(bool state)
{
    setFlag(m_showRawPlusJPEG, state, "browser/show_raw_plus_jpeg", &KsBrowserManager::showRawPlusJPEGChanged);
}

void KsBrowserManager::setShowSidecars(bool state)
{
    setFlag(m_showSidecars, state, "browser/show_sidecars", &KsBrowserManager::showSidecarsChanged);
}

void KsBrowserManager::setShowFileNames(bool state)
{
    setFlag(m_showFileNames, state, "browser/show_file_names", &KsBrowserManager::showFileNamesChanged);
}

void KsBrowserManager::setShowFileExtensions(bool state)
{
    setFlag(m_showFileExtensions, state, "browser/show_file_extensions",
            &KsBrowserManager::showFileExtensionsChanged);
}

void KsBrowserManager::setShowIndicators(bool state)
{
    setFlag(m_showIndicators, state, "browser/show_indicators", &KsBrowserManager::showIndicatorsChanged);
}

void KsBrowserManager::setShowFrames(bool state)
{
    setFlag(m_showFrames, state, "browser/show_frames", &KsBrowserManager::showFramesChanged);
}

void KsBrowserManager::setShowUnsupportedImages(bool state)
{
    setFlag(m_showUnsupportedImages, state, "browser/show_unsupported_images",
            &KsBrowserManager::showUnsupportedImagesChanged);
}

// The file lists go out exactly as given, without the ksNativePath step of the folder
// notifications.
void KsBrowserManager::notifyFilesAdded(const QStringList& paths)
{
    emit filesAdded(paths);
}

void KsBrowserManager::notifyFilesRenamed(const QStringList& paths, const QStringList& new_names)
{
    emit filesRenamed(paths, new_names);
}

void KsBrowserManager::notifyFilesRemoved(const QStringList& paths)
{
    emit filesRemoved(paths);
}
