/*
 * Builds the adjustments panel and keeps its tree in step with the active image. The stage table
 * is turned once into FilterInfo records owned by the panel, and each filter row of the tree
 * carries the address of its record. loadTree() rebuilds the rows under the image's read lock, and
 * updateItemState() sets each check box by looking for the row's raster in the active layer.
 * m_image decides what is shown: without it the tree is empty and disabled and the action buttons
 * are hidden. Cancel and Done change nothing themselves but emit requests.
 */
#include "editor/KsEditBrowser.h"

#include "core/KsDisplayScaling.h"
#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsFilterSorter.h"
#include "editor/KsQuickRenderControl.h"
#include "image/manager/KsImageManager.h"
#include "image/viewport/KsViewport.h"
#include "params/KsParamSet.h"
#include "params/KsPreset.h"
#include "processing/stages/KsPackedRaster.h"
#include "processing/stages/KsStageTable.h"
#include "raster/KsLayer.h"
#include "raster/KsRaster.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsPushButton.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsStyleManager.h"
#include "widgets/KsTreeWidget.h"
#include "widgets/KsVPane.h"
#include "widgets/KsVPaneGroup.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QSettings>
#include <QStackedWidget>

#include <algorithm>
#include <vector>

// Returns a separate list of the row pointers, so a caller can rearrange the tree while walking
// through it. The tree still owns the items.
QList<QTreeWidgetItem*> ksTopLevelItems(QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        items.append(tree->topLevelItem(i));
    return items;
}

KsEditBrowser::KsEditBrowser(QWidget* parent) : KsToolPanel(parent)
{
    setTitle(tr("Adjustments"));
    filterTable();

    buildTreePage();
    buildFilterPage();
    // The defaults page is filled by the processing defaults.
    m_defaultsPage = new KsVPaneGroup;

    m_pages = new QStackedWidget;
    m_pages->addWidget(m_treePage);
    m_pages->addWidget(m_filterPage);
    m_pages->addWidget(m_defaultsPage);
    m_pages->setCurrentWidget(m_treePage);
    addWidget(m_pages);
    buildCaptureAndRender();

    // Writes to buttons of the tree page, among others, so it has to come after the pages are
    // built.
    updateButtonTexts();

    KsImageManager* manager = KsImageManager::instance();
    connect(manager, &KsImageManager::imageActivated, this, &KsEditBrowser::onImageActivated);
    connect(manager, &KsImageManager::imageStatusChanged, this, &KsEditBrowser::updateButtonStates);
    // There is no image yet; loadTree() enables the tree once one is set.
    m_tree->setEnabled(false);
    // Queued because the slot deletes and rebuilds all rows: this happens from the event loop,
    // after the code that emitted the signal has returned.
    connect(KsStyleManager::instance(), &KsStyleManager::styleSheetLoaded, this, &KsEditBrowser::styleSheetLoaded,
            Qt::QueuedConnection);
}

KsEditBrowser::~KsEditBrowser()
{
    // An application-wide filter sees the events of every object, so it is taken off before the
    // members it would use are torn down.
    if (m_filterPanel)
        qApp->removeEventFilter(this);
    // Disconnects while the reference still holds the image, so that none of its signals reach a
    // panel being destroyed.
    if (m_image)
        disconnect(m_image.get(), nullptr, this, nullptr);
    m_image = KsImageRef();
    // The panel owns these records; the tree rows hold only their addresses.
    qDeleteAll(m_filters);
}

void KsEditBrowser::filterTable()
{
    std::vector<const KsStageRow*> rows;
    for (int i = 0; i < ksStageRowCount(); ++i)
        rows.push_back(&ksStageRows()[i]);
    // Sorts pointers, which leaves the table itself untouched. Being stable, the sort keeps table
    // order for equal positions: positions 3, 1, 3 come out as the second, first and third row.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const KsStageRow* a, const KsStageRow* b) { return a->editorPosition < b->editorPosition; });
    for (const KsStageRow* row : rows) {
        auto* info = new FilterInfo;
        info->name = QLatin1String(row->editorKey);
        info->title = tr(row->title);
        info->genericTitle = *row->genericTitle ? tr(row->genericTitle) : QString();
        info->rasterClass = QLatin1String(row->className);
        info->instance = row->instance;
        info->category = row->isFilter ? tr("Filters") : tr("Input");
        info->isFilter = row->isFilter;
        info->helpPage = QLatin1String(row->helpPage);
        // Keeps a pointer into the stage table, not a copy; loadTree() reads the row's visibility
        // flag through it.
        info->stage = row;
        m_filters.append(info);
    }
}

void KsEditBrowser::buildTreePage()
{
    m_treePage = new KsVPaneGroup;
    m_browserPane = new KsVPane;
    m_browserPane->setObjectName(QStringLiteral("browser_pane"));
    const int four = ksScaled(4);
    m_browserPane->boxLayout()->setContentsMargins(four, four, four, four);
    m_browserPane->boxLayout()->setSpacing(four);

    m_imageTitle = new KsSectionTitle(tr("[No active image]"));
    m_imageTitle->setFixedHeight(ksScaled(32));
    m_imageTitle->setEnabled(false);
    m_browserPane->addWidget(m_imageTitle);

    // The capture grid of the image's camera and lens goes here, between
    // the image title and the "Adjustments" title.

    m_adjustmentsTitle = new KsSectionTitle(tr("Adjustments"));
    m_adjustmentsTitle->setFixedHeight(ksScaled(32));
    m_adjustmentsTitle->setEnabled(false);
    m_sortButton = new KsIconButton(QStringLiteral(":/images/split.png"), ksScaled(15));
    m_sortButton->setFixedSize(ksScaled(15), ksScaled(15));
    m_sortButton->setEnabled(false);
    // Connected to pressed, so the sort starts as the mouse button goes down and not at its
    // release.
    connect(m_sortButton, &QAbstractButton::pressed, this, &KsEditBrowser::sortFilters);
    m_adjustmentsTitle->addRightStretch();
    m_adjustmentsTitle->addRightWidget(m_sortButton);
    m_browserPane->addWidget(m_adjustmentsTitle);

    // The global preset control goes first in this row, hidden without an
    // image; the defaults button opens the defaults page.
    m_presetRow = new QHBoxLayout;
    m_presetRow->setContentsMargins(0, 0, 0, 0);
    m_presetRow->addStretch();
    m_defaultsButton = new KsPushButton(tr("Defaults..."));
    m_defaultsButton->setToolTip(tr("Choose default presets and exposure settings"));
    m_presetRow->addWidget(m_defaultsButton);
    m_browserPane->addLayout(m_presetRow);

    m_tree = new KsTreeWidget;
    m_tree->setDrawBranches(false);
    m_tree->setColumnCount(3);
    m_tree->setColumnWidth(0, ksScaled(267));
    m_tree->setColumnWidth(1, ksScaled(25));
    m_tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The tree serves as a flat list: every row is a top-level item with its title in column 0 and
    // its check box in column 1, so branches and expanding are switched off.
    m_tree->setItemsExpandable(false);
    m_tree->setRootIsDecorated(false);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->setHeaderHidden(true);
    connect(m_tree, &QTreeWidget::itemClicked, this, &KsEditBrowser::onItemClicked);
    connect(m_tree, &QTreeWidget::itemPressed, this, &KsEditBrowser::onItemPressed);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KsEditBrowser::onItemDoubleClicked);
    connect(m_tree, &KsTreeWidget::itemHovered, this, &KsEditBrowser::onItemHovered);
    m_browserPane->addWidget(m_tree);

    m_buttonRow = buildButtonRow();
    m_browserPane->addLayout(m_buttonRow);
    m_browserPane->addStretch();

    m_treePage->addWidget(m_browserPane);
    // Events of the page pass through this panel's event filter first. Click focus belongs with
    // it: key events go to the focused widget, so a click on the page is what lets the filter see
    // them.
    m_treePage->installEventFilter(this);
    m_treePage->setFocusPolicy(Qt::ClickFocus);
}

QHBoxLayout* KsEditBrowser::buildButtonRow()
{
    // Buttons start hidden, as there is no image yet; updateButtonStates() shows them. The tip is
    // translated here from a variable, so the literal at the call is not itself wrapped in tr().
    auto iconButton = [](const char* path, const char* tip) {
        auto* button = new KsIconButton(QLatin1String(path), ksScaled(16));
        button->setObjectName(QStringLiteral("edit_icon_btn"));
        button->setToolTip(tr(tip));
        button->hide();
        return button;
    };
    m_beforeAfterButton = iconButton(":/images/before_after2.png", "CLICK AND HOLD: Show last saved settings");
    m_revertButton = iconButton(":/images/revert.png",
                                "SINGLE-CLICK: Revert to last saved settings; DOUBLE-CLICK: Reset to defaults");
    m_saveXmpButton = iconButton(":/images/apply.png", "Save settings to XMP without closing");
    m_cancelButton = new KsPushButton;
    m_cancelButton->hide();
    m_doneButton = new KsPushButton;
    m_doneButton->hide();

    // Queued, so that each action runs after the button's own handling.
    connect(m_beforeAfterButton, &QAbstractButton::pressed, this, &KsEditBrowser::globalBefore,
            Qt::QueuedConnection);
    connect(m_beforeAfterButton, &QAbstractButton::released, this, &KsEditBrowser::globalAfter,
            Qt::QueuedConnection);
    connect(m_revertButton, &QAbstractButton::pressed, this, &KsEditBrowser::globalRevert, Qt::QueuedConnection);
    // A double-click begins with an ordinary press, so globalRevert() has already been queued when
    // globalReset() is.
    connect(m_revertButton, &KsIconButton::doubleClicked, this, &KsEditBrowser::globalReset, Qt::QueuedConnection);
    connect(m_saveXmpButton, &QAbstractButton::clicked, this, &KsEditBrowser::requestSaveXMP, Qt::QueuedConnection);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &KsEditBrowser::cancelClicked, Qt::QueuedConnection);
    connect(m_doneButton, &QAbstractButton::clicked, this, &KsEditBrowser::doneClicked, Qt::QueuedConnection);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(ksScaled(4));
    // The quick render and render-as buttons go here, before the first
    // stretch.
    row->addStretch();
    row->addWidget(m_beforeAfterButton, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(m_revertButton, 0, Qt::AlignVCenter);
    row->addWidget(m_saveXmpButton, 0, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(m_cancelButton);
    row->addWidget(m_doneButton);
    row->addSpacing(ksScaled(4));
    return row;
}

bool KsEditBrowser::isTreePageShown() const
{
    return m_pages->currentWidget() == m_treePage;
}

// --- Filter rows ------------------------------------------------------------

KsEditBrowser::FilterInfo* KsEditBrowser::filterInfo(QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    const QVariant data = item->data(0, FilterInfoRole);
    // The record's address travels through the item data as an integer. Rows made by
    // addCaptionItem() have none and give null, so callers must check the result.
    return data.isValid() ? reinterpret_cast<FilterInfo*>(data.value<quintptr>()) : nullptr;
}

// The class name alone does not identify a row: several rows can share a raster class and differ
// in their instance, so both must match.
KsEditBrowser::FilterInfo* KsEditBrowser::findFilter(const QString& rasterClass, int instance) const
{
    for (FilterInfo* info : m_filters) {
        if (info->rasterClass == rasterClass && info->instance == instance)
            return info;
    }
    return nullptr;
}

// The index is a position in the tree as it stands and goes stale when rows are sorted or
// reloaded. -1 means that no row has this name, which is also the case for a filter that
// loadTree() left out.
int KsEditBrowser::findItemIndex(const QString& name) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        FilterInfo* info = filterInfo(m_tree->topLevelItem(i));
        if (info && info->name == name)
            return i;
    }
    return -1;
}

QTreeWidgetItem* KsEditBrowser::findItem(const QString& name) const
{
    const int index = findItemIndex(name);
    return index < 0 ? nullptr : m_tree->topLevelItem(index);
}

int KsEditBrowser::rowHeight() const
{
    const QFontMetrics metrics(KsStyleManager::instance()->font());
    // Unscaled; callers apply ksScaled(). A font height of 17 gives 21, while 12 would give 16 and
    // is raised to 18.
    return qMax(metrics.height() + 4, 18);
}

void KsEditBrowser::setRowSizeHints(QTreeWidgetItem* item) const
{
    const int h = ksScaled(rowHeight());
    item->setSizeHint(0, QSize(ksScaled(64), h));
    item->setSizeHint(1, QSize(ksScaled(20), h));
}

void KsEditBrowser::addFilterItem(FilterInfo* info, const QString& argument)
{
    auto* item = new QTreeWidgetItem;
    QString text = info->title;
    // Only titles with a placeholder use the argument, in upper case: "Input %1" with "abc" would
    // read "Input ABC".
    if (text.contains(QLatin1String("%1")))
        text = text.arg(argument.toUpper());
    item->setText(0, text);
    item->setData(0, FilterInfoRole, QVariant::fromValue(reinterpret_cast<quintptr>(info)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // An item shows a check box only in a column that has a check state, so this line creates the
    // box. updateItemState() sets the real state later.
    item->setCheckState(1, Qt::Unchecked);
    setRowSizeHints(item);
    m_tree->addTopLevelItem(item);
}

// A plain text row without a filter record or check box. Lookups by name pass over it, because
// filterInfo() returns null for it.
void KsEditBrowser::addCaptionItem(const QString& text)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
    setRowSizeHints(item);
    m_tree->addTopLevelItem(item);
}

// The lock parameter is unused and unnamed: it makes callers show that they hold a read lock while
// the layer's rasters are examined. The result is null if the row's filter is not in effect.
KsRaster* KsEditBrowser::rasterForItem(QTreeWidgetItem* item, KsReadLocker&) const
{
    FilterInfo* info = filterInfo(item);
    KsLayer* layer = m_image ? m_image->activeLayer() : nullptr;
    if (!info || !layer)
        return nullptr;
    for (int i = 0; i < layer->rasterCount(); ++i) {
        KsRaster* raster = layer->rasterAt(i);
        if (raster->className() != info->rasterClass)
            continue;
        KsParamSet* set = raster->paramSet(info->instance);
        // A raster with a parameter set for this instance counts only when the set is enabled; one
        // without a set counts only for instance 0. A mismatch does not end the search, since a
        // later raster of the same class may still fit.
        if (set ? set->isEnabled() : info->instance == 0)
            return raster;
    }
    return nullptr;
}

void KsEditBrowser::setRowColor(QTreeWidgetItem* item, QPalette::ColorGroup group)
{
    const QBrush brush = palette().brush(group, QPalette::WindowText);
    item->setForeground(0, brush);
    item->setForeground(1, brush);
}

void KsEditBrowser::updateItemState(QTreeWidgetItem* item, KsReadLocker& lock)
{
    KsRaster* raster = rasterForItem(item, lock);
    FilterInfo* info = filterInfo(item);
    KsLayer* layer = m_image ? m_image->activeLayer() : nullptr;
    // Only rows whose raster is the layer's base raster count as input. RawCA is excepted by name,
    // so it gets an ordinary on or off box even when its raster is the base.
    if (raster && layer && raster == layer->baseRaster() && info && info->name != QLatin1String("RawCA")) {
        // An input row: it cannot be switched off.
        item->setFlags(item->flags() | Qt::ItemIsAutoTristate);
        item->setCheckState(1, Qt::PartiallyChecked);
    } else {
        item->setCheckState(1, raster ? Qt::Checked : Qt::Unchecked);
    }
    // The colour is fixed at the time of the call, so a row has to be updated again after the
    // panel is enabled or disabled.
    setRowColor(item, isEnabled() ? QPalette::Active : QPalette::Disabled);
}

// --- The tree -----------------------------------------------------------------

void KsEditBrowser::loadTree()
{
    // Deletes all items, so item pointers obtained before a reload must not be used after it.
    m_tree->clear();
    if (!m_image) {
        m_tree->setEnabled(false);
        m_imageTitle->setEnabled(false);
        m_adjustmentsTitle->setEnabled(false);
        updateButtonStates();
        return;
    }
    m_tree->setEnabled(true);
    m_imageTitle->setEnabled(true);
    m_adjustmentsTitle->setEnabled(true);

    KsReadLocker locker(m_image->lock());
    KsLayer* layer = m_image->activeLayer();
    KsRaster* base = layer ? layer->baseRaster() : nullptr;
    const QString baseClass = base ? base->className() : QString();
    FilterInfo* info = base ? findFilter(baseClass, 0) : nullptr;
    // Also reached when the layer or its base raster is missing; the class name in the message is
    // then empty.
    if (!info) {
        // The lock belongs to the image, so it is released before the reference to the image is
        // given up below.
        locker.unlock();
        disconnect(m_image.get(), nullptr, this, nullptr);
        m_image = KsImageRef();
        m_tree->clear();
        addCaptionItem(tr("[Error]"));
        KsMessageBox::showError(this, tr("Unregistered base raster type '%1'").arg(baseClass), tr("Error"));
        return;
    }
    const bool isRaw = info->name == QLatin1String("RGGBConverter");
    // The cast gives null for any other kind of base raster, and those get an input row. Only a
    // packed raster with an X-Trans source goes without one.
    auto* packed = qobject_cast<KsPackedRaster*>(base);
    if (!(packed && packed->sourceKind() == KsPackedRaster::XTransSource))
        addFilterItem(info, m_image->outputSettings().formatKey);
    for (FilterInfo* filter : m_filters) {
        if (!filter->isFilter)
            continue;
        // Exactly one of these two names is skipped: NonRawCA for raw images, RawCA for all
        // others.
        if (filter->name == QLatin1String(isRaw ? "NonRawCA" : "RawCA"))
            continue;
        if (filter->stage->hiddenInFilterPlugIn && m_image->photoshopMode() == 2)
            continue;
        addFilterItem(filter, QString());
    }
    // Runs after all rows are added and under the same lock, so every check box reflects the same
    // state of the layer.
    for (QTreeWidgetItem* item : ksTopLevelItems(m_tree))
        updateItemState(item, locker);
    applyFilterOrder();
    // Leaves room for one row more than there are: 20 rows of 21 give 441 before scaling. It must
    // follow the adding of rows, as the height stays fixed until the next load.
    m_tree->setFixedHeight(ksScaled(rowHeight() * (m_tree->topLevelItemCount() + 1)));
    locker.unlock();
    updateButtonStates();
}

// Row heights come from the style's font and text colours from the palette, and both are stored in
// the items when they are built, so a new style needs a full reload.
void KsEditBrowser::styleSheetLoaded()
{
    loadTree();
}

void KsEditBrowser::updateButtonStates()
{
    const bool active = bool(m_image);
    for (QWidget* button : {static_cast<QWidget*>(m_beforeAfterButton), static_cast<QWidget*>(m_revertButton),
                            static_cast<QWidget*>(m_saveXmpButton), static_cast<QWidget*>(m_cancelButton),
                            static_cast<QWidget*>(m_doneButton)})
        button->setVisible(active);
    // These two buttons belong to m_quickRender, which must exist before the first call.
    m_quickRender->renderButton()->setVisible(active);
    m_quickRender->renderAsButton()->setVisible(active);
}

void KsEditBrowser::updateButtonTexts()
{
    m_filterDoneButton->setText(tr("Apply"));
    m_filterCancelButton->setText(tr("Cancel"));
    // No image counts as mode 0, which gives plain texts. The mode is read only here, so this must
    // run again when the active image changes.
    const int mode = m_image ? m_image->photoshopMode() : 0;
    const QString prefix = mode == 1 || mode == 2 ? QStringLiteral("PS: ") : QString();
    m_doneButton->setText(prefix + tr("Done"));
    m_cancelButton->setText(prefix + tr("Cancel"));
    if (mode == 1)
        m_doneButton->setToolTip(tr("Update XMP and send edited image to Photoshop"));
    else if (mode == 2)
        m_doneButton->setToolTip(tr("Send edited image to Photoshop"));
    else
        m_doneButton->setToolTip(tr("Save settings to XMP and close"));
    m_cancelButton->setToolTip(mode == 1 || mode == 2 ? tr("Discard changes and return to Photoshop")
                                                      : tr("Discard changes and close"));
}

// The click arrives through a queued connection, so the image may have gone between the click and
// this call; the request is then dropped. doneClicked() checks for the same reason.
void KsEditBrowser::cancelClicked()
{
    if (m_image)
        emit requestCancel();
}

void KsEditBrowser::doneClicked()
{
    if (m_image)
        emit requestDone();
}
