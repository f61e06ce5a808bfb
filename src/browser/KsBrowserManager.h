#pragma once

#include "browser/KsSortOrder.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Which folder the browser shows and how thumbnails are presented: the
// current folder, the sort order and seven show flags, each kept under a
// "browser/" key of the settings store and announced by a signal when it
// changes. It is also the relay through which file operations, the image
// layer and the editor announce created, renamed and removed folders and
// added, renamed and removed files. GUI thread only.
class KsBrowserManager : public QObject
{
    Q_OBJECT

public:
    static KsBrowserManager* instance();

    // Reads the sort order and the flags, announces each once, and chooses
    // the start folder: the last one shown when "browser/browser_start" is
    // 1, the program was not started by the plug-in and that folder still
    // exists; otherwise the default folder.
    void loadSettings();
    // The Pictures folder of the home folder when there is one, else the
    // home folder, else the root.
    static QString defaultFolder();

    QString currentFolder() const { return m_currentFolder; }
    KsSortOrder sortOrder() const { return KsSortOrder(m_sortOrder); }
    bool showRawPlusJPEG() const { return m_showRawPlusJPEG; }
    bool showSidecars() const { return m_showSidecars; }
    bool showFileNames() const { return m_showFileNames; }
    bool showFileExtensions() const { return m_showFileExtensions; }
    bool showFrames() const { return m_showFrames; }
    bool showIndicators() const { return m_showIndicators; }
    bool showUnsupportedImages() const { return m_showUnsupportedImages; }

    // The file paths the browser and editor modules hand each other.
    QStringList thumbSelection() const { return m_thumbSelection; }
    void setThumbSelection(const QStringList& paths) { m_thumbSelection = paths; }

signals:
    void currentFolderChanged(QString path, QString active_img);
    void currentFolderRefreshed();
    void folderCreated(QString path);
    void folderRenamed(QString prev_path, QString new_path);
    void folderRemoved(QString path);
    void sortOrderChanged(KsSortOrder o);
    void showRawPlusJPEGChanged(bool state);
    void showSidecarsChanged(bool state);
    void showFileNamesChanged(bool state);
    void showFileExtensionsChanged(bool state);
    void showIndicatorsChanged(bool state);
    void showFramesChanged(bool state);
    void showUnsupportedImagesChanged(bool state);
    void filesAdded(QStringList paths);
    void filesRenamed(QStringList paths, QStringList new_names);
    void filesRemoved(QStringList paths);

public slots:
    // A new folder, or any call with an image path (so that the views
    // select that image), is announced; the same folder again is not.
    void setCurrentFolder(const QString& path, const QString& active_img);
    void setCurrentFolder(const QString& path);
    void syncWithActiveImage();
    void syncWithImage(const QString& img_path);
    void refreshCurrentFolder();
    void notifyFolderCreated(const QString& path);
    void notifyFolderRenamed(const QString& old_path, const QString& new_path);
    void notifyFolderRemoved(const QString& path);
    // Sorting by rating, colour label or tag turns the indicators on.
    void setSortOrder(KsSortOrder o);
    void setShowRawPlusJPEG(bool state);
    void setShowSidecars(bool state);
    void setShowFileNames(bool state);
    void setShowFileExtensions(bool state);
    void setShowIndicators(bool state);
    void setShowFrames(bool state);
    void setShowUnsupportedImages(bool state);
    void notifyFilesAdded(const QStringList& paths);
    void notifyFilesRenamed(const QStringList& paths, const QStringList& new_names);
    void notifyFilesRemoved(const QStringList& paths);

private:
    KsBrowserManager();
    // Sets a flag, stores it and announces it, when it changes.
    void setFlag(bool& member, bool state, const char* key, void (KsBrowserManager::*changed)(bool));

    QString m_currentFolder;
    int32_t m_sortOrder = 0;
    bool m_showRawPlusJPEG = false;
    bool m_showSidecars = false;
    bool m_showFileNames = false;
    bool m_showFileExtensions = false;
    bool m_showFrames = false;
    bool m_showIndicators = false;
    bool m_showUnsupportedImages = false;
    QStringList m_thumbSelection;
};
