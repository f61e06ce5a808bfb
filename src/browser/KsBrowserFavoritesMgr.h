#pragma once

#include <QObject>
#include <QStringList>

// The user's favourite folders, in the order they were added, stored as
// the settings array "browser/favorites"; follows the renames and removals
// the browser manager announces.
class KsBrowserFavoritesMgr : public QObject
{
    Q_OBJECT

public:
    static KsBrowserFavoritesMgr* instance();

    QStringList folders();
    // Appends the folder unless it is there already (compared without
    // regard to case).
    void addFolder(const QString& path);
    // Removes the entries equal to the folder; saves and announces also
    // when there were none.
    void removeFolder(const QString& path);

    // Tests: forget the loaded list, so that the next use reads the store.
    void reloadForTests();

signals:
    void changed();

private slots:
    void onFolderRenamed(const QString& oldPath, const QString& newPath);
    void onFolderRemoved(const QString& path);

private:
    KsBrowserFavoritesMgr();
    void load();
    void save() const;

    QStringList m_folders;
    bool m_loaded = false;
};
