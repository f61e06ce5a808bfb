#pragma once

#include <QFrame>

class KsFolderTree;
class KsPushButton;
class KsThumbLayout;
class QButtonGroup;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;

// The navigation panel beside the thumbnails: three page buttons,
// "Folders", "Favorites" and "Recent", over the folder tree, the tree of
// favourite folders and the list of recently shown folders.
class KsFolderBrowser : public QFrame
{
    Q_OBJECT

public:
    // Vertical: the buttons in a row above the pages; horizontal: in a
    // column to their left.
    explicit KsFolderBrowser(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~KsFolderBrowser() override;

    void setThumbLayout(KsThumbLayout* view);

    KsFolderTree* folderTree() const { return m_folderTree; }
    KsFolderTree* favoritesTree() const { return m_favoritesTree; }
    QListWidget* recentList() const { return m_recentList; }
    QStackedWidget* pages() const { return m_stack; }
    KsPushButton* foldersButton() const { return m_foldersButton; }
    KsPushButton* favoritesButton() const { return m_favoritesButton; }
    KsPushButton* recentButton() const { return m_recentButton; }

signals:
    void wantDefaultPage();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void buttonClicked();
    void refreshRecentFolders();
    void recentFolderClicked(QListWidgetItem* item);
    void pickDefaultPage();
    void onEmptyPath();

private:
    void refreshShownPage();

    QStackedWidget* m_stack = nullptr;
    KsFolderTree* m_folderTree = nullptr;
    KsFolderTree* m_favoritesTree = nullptr;
    QListWidget* m_recentList = nullptr;
    QButtonGroup* m_buttons = nullptr;
    KsPushButton* m_foldersButton = nullptr;
    KsPushButton* m_favoritesButton = nullptr;
    KsPushButton* m_recentButton = nullptr;
    bool m_shown = false;
};
