/*
 * Builds the editor's bottom tray with its five thumbnail strips and keeps it in step with the
 * image manager and the browser. buildTray has to run first, because the other methods use the
 * strips and buttons without checking them. Counts go from the manager's lists through
 * thumbStripChanged to the captions and clear buttons; the slider's value goes through
 * changeThumbSize to the strips and the tray's height. Browser signals reach the folder strip
 * through queued connections, and the thumbnail selection passes from the browser to the strip
 * when the page is shown and back when it is hidden.
 */
#include "editor/KsEditorModule.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsSortSelector.h"
#include "browser/KsThumbLayout.h"
#include "browser/KsThumbOptsBtn.h"
#include "core/KsDisplayScaling.h"
#include "editor/KsFolderStrip.h"
#include "editor/KsHistoryStrip.h"
#include "editor/KsInboxStrip.h"
#include "editor/KsOpenedStrip.h"
#include "editor/KsOutboxStrip.h"
#include "image/manager/KsImageManager.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSlider.h"
#include "widgets/KsTray.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHideEvent>
#include <QSettings>
#include <QShowEvent>

namespace {

// Seven thumbnail sizes, indexes 0 to 6.
constexpr int kThumbSizeCount = 7;
// An index into the sizes, so it has to stay below kThumbSizeCount.
constexpr int kDefaultThumbSize = 1;
// The tray's height above one row of cells.
constexpr int kTrayChrome = 46;

// The strip labels, translated once for the process.
const QString& inboxLabel()
{
    // Translated on the first call, so the translator has to be installed before the tray is
    // built; a later change of language does not reach the text. labelStrip starts from this plain
    // text each time, which keeps an old count out of the new caption.
    static const QString label = QCoreApplication::translate("KsEditorModule", "Inbox");
    return label;
}

const QString& openLabel()
{
    static const QString label = QCoreApplication::translate("KsEditorModule", "Open");
    return label;
}

const QString& renderedLabel()
{
    static const QString label = QCoreApplication::translate("KsEditorModule", "Rendered");
    return label;
}

const QString& recentLabel()
{
    static const QString label = QCoreApplication::translate("KsEditorModule", "Recent");
    return label;
}

} // namespace

// --- Construction ----------------------------------------------------------------------------------

void KsEditorModule::buildTray()
{
    m_tray = new KsTray(this);
    m_tray->setObjectName(QStringLiteral("tray"));
    m_tray->setDefaultPinned(true);
    m_tray->setPinned(true);
    setBottomPanel(m_tray);
    connect(m_tray, &KsTray::leftExpanded, this, &KsEditorModule::expandBottomPanelLeft);
    connect(m_tray, &KsTray::rightExpanded, this, &KsEditorModule::expandBottomPanelRight);
    buildFolderStrip();
    buildImageStrips();
    buildTraySizeControls();
    // Needs the inbox strip, hence its place after buildImageStrips. The cell height is divided by
    // the strip's scale factor before it is added: with a cell height of 240, a factor of 2 and a
    // chrome that scales to 46, the tray is 46 + 120 = 166 high.
    m_tray->setFixedHeight(ksScaled(kTrayChrome) + m_inboxStrip->cellHeight() / m_inboxStrip->scaleFactor());
    m_tray->showStrip(m_historyStrip);
    // Fills in the first counts, so it needs the strips, their captions and their clear buttons in
    // place.
    thumbStripChanged();
}

void KsEditorModule::buildFolderStrip()
{
    m_folderStrip = new KsFolderStrip(this);
    m_tray->addStrip(tr("Browser"), m_folderStrip, tr("File browser"));
    KsBrowserManager* browser = KsBrowserManager::instance();
    m_sortSelector = new KsSortSelector(this);
    m_tray->addStripWidget(m_folderStrip, m_sortSelector);
    m_folderSyncButton = new KsPushButton(tr("Sync"));
    m_folderSyncButton->setToolTip(tr("Show active image in browser"));
    connect(m_folderSyncButton, &QAbstractButton::clicked, browser, &KsBrowserManager::syncWithActiveImage);
    m_tray->addStripWidget(m_folderStrip, m_folderSyncButton);
    m_folderRefreshButton = new KsIconButton(ksIconPath(QStringLiteral(":/images/reset.png")), -1);
    m_folderRefreshButton->setToolTip(tr("Refresh layout"));
    connect(m_folderRefreshButton, &QAbstractButton::clicked, browser, &KsBrowserManager::refreshCurrentFolder);
    m_tray->addStripWidget(m_folderStrip, m_folderRefreshButton);
    // Comes last because it also connects the sort selector created above.
    connectFolderStrip();
}

// The folder view follows the browser's view options and folder.
void KsEditorModule::connectFolderStrip()
{
    KsBrowserManager* browser = KsBrowserManager::instance();
    KsThumbLayout* layout = m_folderStrip->thumbLayout();
    layout->setThumbSize(-1);
    // Queued, like the connections below: the slot runs from the event loop after the browser's
    // call has returned, so the strip does not rebuild itself in the middle of it.
    connect(browser, &KsBrowserManager::sortOrderChanged, layout, &KsThumbLayout::setSortOrder, Qt::QueuedConnection);
    connect(browser, &KsBrowserManager::showRawPlusJPEGChanged, layout, &KsThumbLayout::showRawPlusJPEG,
            Qt::QueuedConnection);
    connect(browser, &KsBrowserManager::showSidecarsChanged, layout, &KsThumbLayout::showSidecars,
            Qt::QueuedConnection);
    connect(browser, &KsBrowserManager::showUnsupportedImagesChanged, layout, &KsThumbLayout::showUnsupportedImages,
            Qt::QueuedConnection);
    connect(browser, &KsBrowserManager::sortOrderChanged, m_sortSelector, &KsSortSelector::setSortOrder,
            Qt::QueuedConnection);
    connect(browser, &KsBrowserManager::currentFolderChanged, this, &KsEditorModule::onCurrentFolderChanged,
            Qt::QueuedConnection);
    connect(browser, &KsBrowserManager::currentFolderRefreshed, this, &KsEditorModule::onFolderRefreshed,
            Qt::QueuedConnection);
    // The module signals itself so that the selection is applied after the show event has been
    // handled, not during it.
    connect(this, &KsEditorModule::requestSyncThumbSelection, this, &KsEditorModule::syncThumbSelection,
            Qt::QueuedConnection);
}

void KsEditorModule::buildImageStrips()
{
    m_inboxStrip = new KsInboxStrip(this);
    m_tray->addStrip(inboxLabel(), m_inboxStrip, tr("Images received from other applications"));
    // The button is kept in a member because thumbStripChanged enables it by the number of items;
    // the other three image strips do the same.
    m_inboxClearButton = addStripButton(m_inboxStrip, tr("Clear"), tr("Remove all items from inbox"));
    connect(m_inboxClearButton, &QAbstractButton::clicked, m_inboxStrip, &KsInboxStrip::requestRemoveAll);

    m_openedStrip = new KsOpenedStrip(this);
    m_tray->addStrip(openLabel(), m_openedStrip, tr("Currently open images"));
    m_openedCloseAllButton = addStripButton(m_openedStrip, tr("Close all"), tr("Close all open images"));
    connect(m_openedCloseAllButton, &QAbstractButton::clicked, m_openedStrip, &KsOpenedStrip::requestCloseAll);

    m_outboxStrip = new KsOutboxStrip(this);
    m_tray->addStrip(renderedLabel(), m_outboxStrip, tr("Rendered JPEGs/TIFFs"));
    m_outboxClearButton = addStripButton(m_outboxStrip, tr("Clear"), tr("Remove all items from outbox"));
    connect(m_outboxClearButton, &QAbstractButton::clicked, m_outboxStrip, &KsOutboxStrip::requestRemoveAll);

    m_historyStrip = new KsHistoryStrip(this);
    m_tray->addStrip(recentLabel(), m_historyStrip, tr("Recently opened images"));
    m_historyClearButton = addStripButton(m_historyStrip, tr("Clear"), tr("Remove all items from history strip"));
    connect(m_historyClearButton, &QAbstractButton::clicked, m_historyStrip, &KsHistoryStrip::requestRemoveAll);
}

// The button is created without a parent and handed to the tray. The callers add the strip first
// and connect the button themselves.
KsPushButton* KsEditorModule::addStripButton(QWidget* strip, const QString& text, const QString& toolTip)
{
    auto* button = new KsPushButton(text);
    button->setToolTip(toolTip);
    m_tray->addStripWidget(strip, button);
    return button;
}

void KsEditorModule::buildTraySizeControls()
{
    m_thumbSizeSlider = new KsSlider(Qt::Horizontal, this);
    m_thumbSizeSlider->setObjectName(QStringLiteral("thumb_size_slider"));
    m_thumbSizeSlider->setFixedWidth(ksScaled(100));
    // The slider's value is used directly as the size index, so the range is 0 to 6.
    m_thumbSizeSlider->setRange(0, kThumbSizeCount - 1);
    m_thumbSizeSlider->setSingleStep(1);
    m_thumbSizeSlider->setPageStep(1);
    // Keeps the keyboard focus where it was when the slider is clicked.
    m_thumbSizeSlider->setFocusPolicy(Qt::NoFocus);
    m_thumbSizeSlider->setValue(kDefaultThumbSize);
    m_thumbSizeSlider->setToolTip(tr("Change thumbnail size"));
    // Connected after the starting value is set, so that building the tray does not run
    // changeThumbSize.
    connect(m_thumbSizeSlider, &QAbstractSlider::valueChanged, this, &KsEditorModule::changeThumbSize);
    m_tray->addWidget(m_thumbSizeSlider);
    m_thumbOptions = new KsThumbOptsBtn(tr("Options..."), this);
    m_thumbOptions->setObjectName(QStringLiteral("tray_btn"));
    m_tray->addWidget(m_thumbOptions);
    if (KsApplication* application = KsApplication::instance())
        connect(application, &KsApplication::screenChanged, this, &KsEditorModule::onScreenChanged);
}

// --- Showing strips --------------------------------------------------------------------------------

void KsEditorModule::showStrip(QWidget* strip, bool force_pin)
{
    m_tray->showStrip(strip);
    // Can pin the tray but never unpins it: false leaves the pin as it is.
    if (force_pin)
        m_tray->setPinned(true);
}

void KsEditorModule::showFolderStrip(bool force_pin)
{
    showStrip(m_folderStrip, force_pin);
}

void KsEditorModule::showFolderStrip()
{
    showStrip(m_folderStrip, false);
}

void KsEditorModule::showInbox(bool force_pin)
{
    showStrip(m_inboxStrip, force_pin);
}

void KsEditorModule::showInbox()
{
    showStrip(m_inboxStrip, false);
}

void KsEditorModule::showHistory(bool force_pin)
{
    showStrip(m_historyStrip, force_pin);
}

void KsEditorModule::showHistory()
{
    showStrip(m_historyStrip, false);
}

// --- Counts and sizes ------------------------------------------------------------------------------

void KsEditorModule::thumbStripChanged()
{
    KsImageManager* manager = KsImageManager::instance();
    // The result is not used, because the history strip's caption carries no count; only its clear
    // button follows the list.
    updateStripCount(manager->historyList().size(), m_historyCount, m_historyClearButton);
    if (updateStripCount(manager->inbox().size(), m_inboxCount, m_inboxClearButton))
        labelStrip(m_inboxStrip, inboxLabel(), m_inboxCount);
    if (updateStripCount(manager->imageCount(), m_openedCount, m_openedCloseAllButton))
        labelStrip(m_openedStrip, openLabel(), m_openedCount);
    if (updateStripCount(manager->outbox().size(), m_outboxCount, m_outboxClearButton))
        labelStrip(m_outboxStrip, renderedLabel(), m_outboxCount);
}

// Writes the new count through the reference into the caller's member and tells whether the
// caption needs renewing. From 3 to 0 it disables the button and returns true; a second call with
// 0 returns false and touches no widget. A button therefore first gets its state once the count
// differs from the member's starting value.
bool KsEditorModule::updateStripCount(int count, int& lastKnown, KsPushButton* clearButton)
{
    if (count == lastKnown)
        return false;
    lastKnown = count;
    clearButton->setEnabled(count > 0);
    return true;
}

void KsEditorModule::labelStrip(QWidget* strip, const QString& label, int count)
{
    QAbstractButton* button = m_tray->stripButton(strip);
    // Zero shows the bare label: "Inbox" for an empty strip, "Inbox [3]" for three items.
    button->setText(count == 0 ? label : QStringLiteral("%1 [%2]").arg(label).arg(count));
}

// Sets the size on the hidden strips too, so that switching strips does not change it.
void KsEditorModule::changeThumbSize(int n)
{
    m_inboxStrip->setThumbSize(n);
    m_openedStrip->setThumbSize(n);
    m_folderStrip->thumbLayout()->setThumbSize(n);
    m_historyStrip->setThumbSize(n);
    m_outboxStrip->setThumbSize(n);
    // Comes after the new size is set, since the cell height depends on it. The inbox strip's
    // cells stand for those of the other strips.
    m_tray->setFixedHeight(ksScaled(kTrayChrome) + m_inboxStrip->cellHeight() / m_inboxStrip->scaleFactor());
}

void KsEditorModule::onScreenChanged()
{
    // Applies the unchanged size again, because the height depends on the screen's scaling.
    // Setting the slider to its own value would emit no signal, hence the direct call.
    changeThumbSize(m_thumbSizeSlider->value());
}

// The left extension needs a pinned tray beside a pinned left panel.
void KsEditorModule::updateTrayExpandControls()
{
    KsFlyoutPanel* left = leftPanel();
    // A missing left panel counts as not pinned. The right extension stays off whatever is pinned.
    m_tray->setLeftExpandEnabled(m_tray->isPinned() && left && left->isPinned());
    m_tray->setRightExpandEnabled(false);
}

// --- The folder strip and the browser --------------------------------------------------------------

void KsEditorModule::onCurrentFolderChanged(QString folder, QString file)
{
    KsThumbLayout* layout = m_folderStrip->thumbLayout();
    // The folder is set before the file is scrolled to, as the thumbnail belongs to the new
    // folder. An empty file name changes the folder only.
    layout->setFolderPath(folder);
    if (!file.isEmpty())
        layout->ensureThumbVisible(file);
}

void KsEditorModule::onFolderRefreshed()
{
    m_folderStrip->thumbLayout()->refresh();
}

void KsEditorModule::syncThumbSelection()
{
    const QStringList paths = KsBrowserManager::instance()->thumbSelection();
    // An empty selection in the browser leaves the strip's own selection alone.
    if (paths.isEmpty())
        return;
    KsThumbLayout* layout = m_folderStrip->thumbLayout();
    layout->selectPaths(paths);
    layout->scrollToThumb(paths.first());
}

void KsEditorModule::showEvent(QShowEvent* event)
{
    KsAppModule::showEvent(event);
    emit requestSyncThumbSelection();
}

// The browser takes over the strip's selection, each path once.
void KsEditorModule::hideEvent(QHideEvent* event)
{
    KsAppModule::hideEvent(event);
    QStringList paths = m_folderStrip->thumbLayout()->selectedPaths();
    // Keeps the first of equal paths and the order: a, b, a becomes a, b. An empty selection is
    // handed over as well.
    paths.removeDuplicates();
    KsBrowserManager::instance()->setThumbSelection(paths);
}
