/*
 * Builds the panel of three pages and decides which one is shown. A click on a page button
 * switches the stack and then brings the page now visible up to date. The first show event queues
 * the choice of a default page, which prefers the tree that can select the current folder. When
 * the favourites tree reports that it does not hold the folder, the panel moves to the folder tree
 * if that one has a selection. The recent page is rebuilt from the history whenever the history
 * changes.
 */
#include "browser/KsFolderBrowser.h"

#include "browser/KsBrowserHistoryMgr.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsFolderTree.h"
#include "core/KsPathUtils.h"
#include "widgets/KsHPane.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsScrollBar.h"
#include "widgets/KsVPane.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFileInfo>
#include <QListWidget>
#include <QStackedWidget>

#include <algorithm>

namespace {
// Length of the first part of the recent list, which keeps the order of the history.
const int kRecentShown = 10;
}

KsFolderBrowser::KsFolderBrowser(Qt::Orientation orientation, QWidget* parent) : QFrame(parent)
{
    m_stack = new QStackedWidget(this);
    m_folderTree = new KsFolderTree(m_stack);
    // Mode 0 fills the tree with standard locations and mount points, mode 1 with the favourites.
    m_folderTree->setMode(0);
    m_favoritesTree = new KsFolderTree(m_stack);
    m_favoritesTree->setMode(1);
    m_recentList = new QListWidget(m_stack);
    m_recentList->setHorizontalScrollBar(new KsScrollBar(Qt::Horizontal, m_recentList));
    m_recentList->setVerticalScrollBar(new KsScrollBar(Qt::Vertical, m_recentList));
    m_stack->addWidget(m_folderTree);
    m_stack->addWidget(m_favoritesTree);
    m_stack->addWidget(m_recentList);

    m_buttons = new QButtonGroup(this);
    // Exclusive, so exactly one button is checked after a click and buttonClicked can read the
    // page from the buttons.
    m_buttons->setExclusive(true);
    m_foldersButton = new KsPushButton(tr("Folders"));
    m_favoritesButton = new KsPushButton(tr("Favorites"));
    m_recentButton = new KsPushButton(tr("Recent"));
    // The cast gives both branches of the conditional a common type; the layout further down needs
    // the same.
    KsPane* buttonPane = orientation == Qt::Vertical ? static_cast<KsPane*>(new KsHPane) : new KsVPane;
    buttonPane->boxLayout()->setContentsMargins(0, 0, 0, 0);
    buttonPane->boxLayout()->setSpacing(10);
    for (KsPushButton* button : {m_foldersButton, m_favoritesButton, m_recentButton}) {
        button->setCheckable(true);
        m_buttons->addButton(button);
        buttonPane->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, &KsFolderBrowser::buttonClicked);
    }
    buttonPane->addStretch();

    QBoxLayout* outer = orientation == Qt::Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                                     : new QHBoxLayout(this);
    if (orientation == Qt::Vertical)
        outer->setContentsMargins(4, 4, 0, 4);
    else
        outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buttonPane);
    outer->addWidget(m_stack, 1);
    // setChecked does not emit clicked, so the page has to be set by hand as well.
    m_foldersButton->setChecked(true);
    m_stack->setCurrentWidget(m_folderTree);

    connect(m_favoritesTree, &KsFolderTree::haveEmptyPath, this, &KsFolderBrowser::onEmptyPath);
    connect(m_recentList, &QListWidget::itemClicked, this, &KsFolderBrowser::recentFolderClicked);
    // Queued, so the page is picked after the show event has been dealt with.
    connect(this, &KsFolderBrowser::wantDefaultPage, this, &KsFolderBrowser::pickDefaultPage, Qt::QueuedConnection);
    // Queued, because the refresh deletes the list's items: a history change raised inside
    // recentFolderClicked must not delete the item being handled.
    connect(KsBrowserHistoryMgr::instance(), &KsBrowserHistoryMgr::changed, this,
            &KsFolderBrowser::refreshRecentFolders, Qt::QueuedConnection);
}

KsFolderBrowser::~KsFolderBrowser() = default;

void KsFolderBrowser::setThumbLayout(KsThumbLayout* view)
{
    m_folderTree->setThumbLayout(view);
    m_favoritesTree->setThumbLayout(view);
}

// The default page is picked on the first show only; later shows keep the page the person left.
void KsFolderBrowser::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    emit wantDefaultPage();
}

void KsFolderBrowser::refreshShownPage()
{
    QWidget* page = m_stack->currentWidget();
    if (page == m_recentList)
        refreshRecentFolders();
    else if (page == m_favoritesTree)
        m_favoritesTree->ensureSynced();
    else
        m_folderTree->ensureSynced();
}

void KsFolderBrowser::buttonClicked()
{
    if (m_recentButton->isChecked())
        m_stack->setCurrentWidget(m_recentList);
    else if (m_favoritesButton->isChecked())
        m_stack->setCurrentWidget(m_favoritesTree);
    else
        m_stack->setCurrentWidget(m_folderTree);
    refreshShownPage();
}

// Favorites wins if it can select the current folder. Otherwise Folders is taken, unless it has no
// selection either and there are favourites to offer.
void KsFolderBrowser::pickDefaultPage()
{
    // Carries out a selection put off while the tree was hidden, so that currentItem() can be
    // relied on below.
    m_favoritesTree->ensureSynced();
    bool favourites = m_favoritesTree->currentItem() != nullptr;
    if (!favourites) {
        m_folderTree->ensureSynced();
        favourites = !m_folderTree->currentItem() && m_favoritesTree->topLevelItemCount() > 0;
    }
    (favourites ? m_favoritesButton : m_foldersButton)->click();
    refreshShownPage();
}

// With no selection in the folder tree either, switching would gain nothing and the page stays.
void KsFolderBrowser::onEmptyPath()
{
    if (m_folderTree->currentItem())
        m_foldersButton->click();
}

void KsFolderBrowser::refreshRecentFolders()
{
    m_recentList->clear();
    const QStringList history = KsBrowserHistoryMgr::instance()->folders();
    auto addFolder = [this](const QString& path) {
        auto* item = new QListWidgetItem(path, m_recentList);
        item->setData(Qt::UserRole, path);
    };
    for (int i = 0; i < history.size() && i < kRecentShown; ++i)
        addFolder(history[i]);
    // Up to ten folders are all shown already. With 12, the list has 10 recent rows, the separator
    // and 12 sorted rows, 23 in all.
    if (history.size() <= kRecentShown)
        return;
    auto* separator = new QListWidgetItem(QStringLiteral("---------------"), m_recentList);
    // Disabled, so the line cannot be selected; it carries no path.
    separator->setFlags(separator->flags() & ~Qt::ItemIsEnabled);
    QStringList sorted = history;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& path : sorted)
        addFolder(path);
}

// The folder is checked at the moment of the click, as it may have gone since it was listed.
void KsFolderBrowser::recentFolderClicked(QListWidgetItem* item)
{
    const QString path = item->data(Qt::UserRole).toString();
    if (QFileInfo(path).isDir()) {
        KsBrowserManager::instance()->setCurrentFolder(path, QString());
        return;
    }
    KsMessageBox::showError(this, tr("The folder '%1' is offline or has been deleted").arg(ksFileName(path)),
                            tr("Error"));
}
