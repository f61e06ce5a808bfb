#pragma once

#include <QObject>
#include <QStringList>

// The 40 folders shown most recently, newest first, stored as the settings
// array "browser/history"; follows the folder changes, renames, removals
// and new folders the browser manager announces.
class KsBrowserHistoryMgr : public QObject
{
    Q_OBJECT

public:
    static KsBrowserHistoryMgr* instance();

    QStringList folders();
    // Puts the folder at the front, once.
    void recordFolder(const QString& path);

    // Tests: forget the loaded list, so that the next use reads the store.
    void reloadForTests();

signals:
    void changed();

private slots:
    void onCurrentFolderChanged(const QString& path, const QString& activeImage);
    void onFolderRenamed(const QString& oldPath, const QString& newPath);
    void onFolderRemoved(const QString& path);
    void onFolderCreated(const QString& path);

private:
    KsBrowserHistoryMgr();
    void load();
    void save() const;

    QStringList m_folders;
    bool m_loaded = false;
};
