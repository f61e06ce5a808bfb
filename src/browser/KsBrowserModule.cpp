/*
 * Builds the browser page and connects its tool row, the browser manager and the folder view.
 * Sorting, Sync and Refresh take the way through the manager, whose signals come back over queued
 * connections and drive the view; the size slider acts on the view directly. The connections are
 * made in the constructor, so the settings that start() has the manager announce reach the
 * widgets. Hiding the page stores the thumbnail selection in the manager, and showing it again
 * restores it through a queued signal of the module to itself.
 */
#include "browser/KsBrowserModule.h"

#include "app/KsApplication.h"
#include "app/KsEditorEntry.h"
#include "app/KsMainWindow.h"
#include "app/KsToolBar.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsBrowserWorkQueue.h"
#include "browser/KsFolderBrowser.h"
#include "browser/KsSortSelector.h"
#include "browser/KsThumbLayout.h"
#include "browser/KsThumbOptsBtn.h"
#include "browser/KsVolumeWatcher.h"
#include "core/KsDisplayScaling.h"
#include "formats/imageio/KsImageIO.h"
#include "widgets/KsAction.h"
#include "widgets/KsBusyIndicator.h"
#include "widgets/KsHPane.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSlider.h"
#include "widgets/KsStyleManager.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSplitter>
#include <QUrl>

namespace {

// The grid offers seven sizes; the slider picks one of them.
const int kLargestSizeIndex = 6;
// Serves both as the new slider's value and as the fallback in restoreSettings. Sharing it keeps a
// start without a stored size from firing valueChanged.
const int kDefaultSliderValue = 1;

// Whether any browser module was shown in this process.
bool g_shownOnce = false;

// The local file of a dropped URL when the browser can read its suffix:
// other URLs and folders give an empty path.
QString readableLocalFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return QString();
    const QFileInfo info(url.toLocalFile());
    // The folder test is needed because a folder may be named trip.jpg. The suffix is the part
    // after the last dot, so a.b.jpg is judged by "jpg".
    if (info.isDir() || !KsImageIO::canRead(info.suffix()))
        return QString();
    return info.filePath();
}

} // namespace

KsBrowserModule::KsBrowserModule(QWidget* parent)
    : KsAppModule(parent)
{
    setObjectName(QStringLiteral("browser_module"));
    buildContent();
    // The id is the first part of thumbSizeKey(), so changing it loses the stored thumbnail size.
    setId(QStringLiteral("BrowserModuleID"));
    setName(tr("Browser"));
    setTitle(tr("Browser"));
    setToolTip(tr("Activate browser"));
    setOrder(1);

    m_ingestAction = new KsAction(QString(), tr("Ingest images..."),
                                  tr("Extract images from external media to hard disk"), this);
    connect(m_ingestAction, &QAction::triggered, this, &KsBrowserModule::ingestImages);
    m_ingestAction->setEnabled(false);

    // Must come before connectSignals: the screen and clock slots use the slider and the busy
    // indicator without testing for null.
    buildToolPane();
    connectSignals();
    setAcceptDrops(true);
}

KsBrowserModule::~KsBrowserModule() = default;

// The folder browser and the folder view side by side; the view follows
// the manager's sort order and listing options.
void KsBrowserModule::buildContent()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_folderBrowser = new KsFolderBrowser(Qt::Vertical);
    m_splitter->addWidget(m_folderBrowser);
    m_folderView = new KsThumbLayout(KsThumbLayout::GridForm);

    KsBrowserManager* manager = KsBrowserManager::instance();
    // Queued slots run in the order of their signals once control is back in the event loop.
    // loadSettings emits the options before the folder, so the view knows its sort order and
    // filters before onCurrentFolderChanged gives it a folder to list.
    connect(manager, &KsBrowserManager::sortOrderChanged, m_folderView, &KsThumbLayout::setSortOrder,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showRawPlusJPEGChanged, m_folderView, &KsThumbLayout::showRawPlusJPEG,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showSidecarsChanged, m_folderView, &KsThumbLayout::showSidecars,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::showUnsupportedImagesChanged, m_folderView,
            &KsThumbLayout::showUnsupportedImages, Qt::QueuedConnection);

    m_folderBrowser->setThumbLayout(m_folderView);
    m_splitter->addWidget(m_folderView);
    setCentralWidget(m_splitter);
    // QSplitter shares out the width it really has in proportion to these numbers, so they mean
    // about 15 to 85 percent rather than fixed widths.
    m_splitter->setSizes({ksScaled(150), ksScaled(850)});
}

// A stretch, the tool row, the busy indicator and a stretch.
void KsBrowserModule::buildToolPane()
{
    KsHPane* pane = toolPane();
    pane->setFixedHeight(ksScaled(38));
    pane->addStretch();
    m_toolRow = buildToolRow();
    pane->addWidget(m_toolRow);
    pane->addSpacing(ksScaled(20));
    m_busyIndicator = new KsBusyIndicator;
    m_busyIndicator->setLevelColor(0, QColor(240, 0, 0));
    // Level 1 is the one updateBusyState sets while the queue has work.
    m_busyIndicator->setLevelColor(1, KsStyleManager::instance()->textColor());
    pane->addWidget(m_busyIndicator);
    pane->addStretch();
}

QFrame* KsBrowserModule::buildToolRow()
{
    auto* row = new QFrame;
    row->setFixedHeight(ksScaled(36));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ksScaled(10));
    layout->addStretch();

    KsBrowserManager* manager = KsBrowserManager::instance();
    m_sortSelector = new KsSortSelector;
    connect(manager, &KsBrowserManager::sortOrderChanged, m_sortSelector, &KsSortSelector::setSortOrder,
            Qt::QueuedConnection);
    layout->addWidget(m_sortSelector);

    m_optionsButton = new KsThumbOptsBtn(tr("Options..."));
    m_optionsButton->setObjectName(QStringLiteral("small_btn"));
    // The two connections form a pair: the toolbar is kept from deactivating while the menu is
    // open and released when it closes. Dropping the second would leave the hold in place.
    connect(m_optionsButton->popupMenu(), &QMenu::aboutToShow, this, &KsBrowserModule::disableToolbarDeactivation);
    connect(m_optionsButton->popupMenu(), &QMenu::aboutToHide, this, &KsBrowserModule::enableToolbarDeactivation);
    layout->addWidget(m_optionsButton);
    layout->addSpacing(ksScaled(10));

    // The value is set before the slider is connected, so building the row
    // leaves the thumbnails at the size the view was made with.
    m_thumbSizeSlider = new KsSlider(Qt::Horizontal);
    m_thumbSizeSlider->setFixedWidth(ksScaled(100));
    m_thumbSizeSlider->setToolTip(tr("Change thumbnail size"));
    m_thumbSizeSlider->setRange(0, kLargestSizeIndex);
    m_thumbSizeSlider->setSingleStep(1);
    m_thumbSizeSlider->setPageStep(1);
    m_thumbSizeSlider->setValue(kDefaultSliderValue);
    connect(m_thumbSizeSlider, &QSlider::valueChanged, this, &KsBrowserModule::changeThumbSize);
    layout->addWidget(m_thumbSizeSlider);

    m_syncButton = new KsPushButton(tr("Sync"));
    m_syncButton->setObjectName(QStringLiteral("small_btn"));
    m_syncButton->setToolTip(tr("Show active image in browser"));
    // The click goes to the manager, not the view. The active image comes back as
    // currentFolderChanged, and onCurrentFolderChanged then sets the folder and brings the
    // thumbnail into view.
    connect(m_syncButton, &QAbstractButton::clicked, manager, &KsBrowserManager::syncWithActiveImage);
    layout->addWidget(m_syncButton);
    layout->addSpacing(ksScaled(10));

    m_refreshButton = new KsIconButton(ksIconPath(QStringLiteral(":/images/reset.png")), -1);
    m_refreshButton->setObjectName(QStringLiteral("small_btn"));
    m_refreshButton->setToolTip(tr("Refresh layout"));
    m_refreshButton->setUncheckedToolTip(tr("Refresh layout"));
    connect(m_refreshButton, &QAbstractButton::clicked, manager, &KsBrowserManager::refreshCurrentFolder);
    layout->addWidget(m_refreshButton);
    layout->addStretch();
    return row;
}

void KsBrowserModule::connectSignals()
{
    // Both requests are signals of the module to itself, queued so that showEvent returns before
    // the view starts loading or selecting.
    connect(this, &KsBrowserModule::requestLoadBrowser, this, &KsBrowserModule::loadBrowser, Qt::QueuedConnection);
    connect(this, &KsBrowserModule::requestSyncThumbSelection, this, &KsBrowserModule::syncThumbSelection,
            Qt::QueuedConnection);
    KsBrowserManager* manager = KsBrowserManager::instance();
    connect(manager, &KsBrowserManager::currentFolderChanged, this, &KsBrowserModule::onCurrentFolderChanged,
            Qt::QueuedConnection);
    connect(manager, &KsBrowserManager::currentFolderRefreshed, this, &KsBrowserModule::onFolderRefreshed,
            Qt::QueuedConnection);
    if (KsApplication* app = KsApplication::instance()) {
        connect(app, &KsApplication::screenChanged, this, &KsBrowserModule::onScreenChanged);
        // Nothing else polls the view's queue: the fast clock keeps the
        // busy indicator current.
        connect(app, &KsApplication::fastClockTick, this, &KsBrowserModule::updateBusyState);
    }
}

void KsBrowserModule::start()
{
    KsAppModule::start();
    // Relies on the connections made in the constructor; the start folder and options are
    // announced here.
    KsBrowserManager::instance()->loadSettings();
    // The receiver is a single shared object, so the unique connection keeps a second start, or a
    // second browser module, from making it look at the volumes twice per tick.
    if (auto* app = qobject_cast<KsApplication*>(QCoreApplication::instance()))
        connect(app, &KsApplication::clockTick, KsVolumeWatcher::instance(), &KsVolumeWatcher::onDeviceChange,
                Qt::UniqueConnection);
}

QString KsBrowserModule::thumbSizeKey() const
{
    return id() + QStringLiteral("/thumb_size");
}

void KsBrowserModule::saveSettings()
{
    KsAppModule::saveSettings();
    QSettings().setValue(thumbSizeKey(), m_thumbSizeSlider->value());
}

// The slider reports a change only when the value differs, so a stored 1
// (or none) leaves the view at the size it was made with.
void KsBrowserModule::restoreSettings()
{
    KsAppModule::restoreSettings();
    bool ok = false;
    int value = QSettings().value(thumbSizeKey(), kDefaultSliderValue).toInt(&ok);
    // Text that is not a number would otherwise count as size 0, which is what toInt returns on
    // failure. Numbers out of range are limited below: a stored 9 becomes 6 and -2 becomes 0.
    if (!ok)
        value = kDefaultSliderValue;
    m_thumbSizeSlider->setValue(qBound(0, value, kLargestSizeIndex));
}

void KsBrowserModule::resetFirstShow()
{
    g_shownOnce = false;
}

void KsBrowserModule::deactivate()
{
    KsAppModule::deactivate();
}

void KsBrowserModule::activate()
{
    KsAppModule::activate();
}

void KsBrowserModule::tick()
{
    KsAppModule::tick();
}

// ---- Slots

void KsBrowserModule::onCurrentFolderChanged(QString folder_path, QString active_img)
{
    // The folder is set first because the image to show lies in it. For an image in the folder
    // already shown, this call repeats the same path and the next one does the work.
    m_folderView->setFolderPath(folder_path);
    if (!active_img.isEmpty())
        m_folderView->ensureThumbVisible(active_img);
}

void KsBrowserModule::onFolderRefreshed()
{
    m_folderView->refresh();
}

void KsBrowserModule::onScreenChanged()
{
    // The slider's index stays the same when the screen changes, so valueChanged would not fire;
    // the size is handed to the view again directly.
    m_folderView->setThumbSize(m_thumbSizeSlider->value());
}

void KsBrowserModule::changeThumbSize(int n)
{
    m_folderView->setThumbSize(n);
}

void KsBrowserModule::updateBusyState()
{
    // While the view is hidden the indicator keeps its last state; the next fast tick after it is
    // shown corrects it.
    if (!m_folderView->isVisible())
        return;
    if (m_folderView->workQueue()->isIdle())
        m_busyIndicator->setIdle();
    else
        m_busyIndicator->setBusy(1);
}

void KsBrowserModule::loadBrowser()
{
    // Until the first currentFolderChanged has been delivered the view may have no folder, and
    // there is nothing to load.
    if (!m_folderView->folderPath().isEmpty())
        m_folderView->ensureLoaded();
}

void KsBrowserModule::syncThumbSelection()
{
    const QStringList paths = KsBrowserManager::instance()->thumbSelection();
    // An empty stored selection leaves the view's own selection untouched instead of clearing it.
    if (paths.isEmpty())
        return;
    // Selects the whole list, then scrolls to its first path, so that with a selection spread over
    // the grid the earliest entry of the list decides the position.
    m_folderView->selectPaths(paths);
    m_folderView->scrollToThumb(paths.first());
}

KsFlyoutPanel* KsBrowserModule::windowToolBar() const
{
    KsMainWindow* window = mainWindow();
    if (!window) {
        // Used when the module has no main window of its own to report: the application is asked
        // which window it belongs to. The cast is needed because this method is const and the
        // lookup takes a plain pointer. If no window is found the result is null, and the two
        // slots below do nothing.
        if (KsApplication* app = KsApplication::instance())
            window = app->mainWindowFor(const_cast<KsBrowserModule*>(this));
    }
    return window ? window->toolBar() : nullptr;
}

void KsBrowserModule::disableToolbarDeactivation()
{
    if (KsFlyoutPanel* bar = windowToolBar())
        bar->disableDeactivation();
}

void KsBrowserModule::enableToolbarDeactivation()
{
    if (KsFlyoutPanel* bar = windowToolBar())
        bar->enableDeactivation();
}

// Ingesting stays switched off: the action is disabled.
void KsBrowserModule::ingestImages() {}

void KsBrowserModule::ingestFinished(QString folder_id)
{
    Q_UNUSED(folder_id);
}

// ---- Events

// Thumbnails dragged out of a grid come with a source widget and are
// refused; from outside, the first readable image accepts the drag.
void KsBrowserModule::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Qt gives a source only for drags that began in this application, so drags from other
    // programs pass this test.
    if (!urls.isEmpty() && event->source()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    for (const QUrl& url : urls) {
        // One readable file is enough to accept the drag; dropEvent sorts out the rest.
        if (!readableLocalFile(url).isEmpty()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void KsBrowserModule::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString path = readableLocalFile(url);
        // Unreadable entries are left out and the others keep their order: a.jpg, a folder and
        // b.jpg give a.jpg and b.jpg, provided jpg can be read.
        if (path.isEmpty())
            continue;
        event->acceptProposedAction();
        paths << path;
    }
    // Both the application object and its editor entry may be missing, in which case the drop
    // opens nothing.
    KsApplication* app = KsApplication::instance();
    if (KsEditorEntry* editor = app ? app->editorEntry() : nullptr)
        editor->openFiles(paths);
}

void KsBrowserModule::showEvent(QShowEvent* event)
{
    KsAppModule::showEvent(event);
    // The flag belongs to the process, not to the module, so a second browser module does not
    // request the load again. It is set before the signal, and later shows just restore the
    // selection.
    if (!g_shownOnce) {
        g_shownOnce = true;
        emit requestLoadBrowser();
    }
    // Emitted after requestLoadBrowser, and since both are queued to the same object, loadBrowser
    // runs before the selection is applied.
    emit requestSyncThumbSelection();
}

void KsBrowserModule::hideEvent(QHideEvent* event)
{
    KsAppModule::hideEvent(event);
    // Replaces the stored list even when nothing is selected, so an older selection does not come
    // back at the next show.
    KsBrowserManager::instance()->setThumbSelection(m_folderView->selectedPaths());
}
