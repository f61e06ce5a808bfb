// The adjustment tree's answers to the user and to the image: clicks,
// hovering, the filter order, image activation, presets and pastes, the
// image-wide actions and the key handling.

#include "editor/KsEditBrowser.h"

#include "core/KsReadLocker.h"
#include "core/KsWriteLocker.h"
#include "editor/KsFilterSorter.h"
#include "params/KsPreset.h"
#include "raster/KsLayer.h"
#include "widgets/KsIconButton.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsSectionTitle.h"
#include "widgets/KsTreeWidget.h"
#include "widgets/KsVPaneGroup.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>

namespace {

// filterOrder() and writeFilterOrder() share this key for a QSettings array whose entries hold one
// "name" value each. Reader and writer have to agree on both strings, or a stored order reads back
// as empty.
const QString kFilterListKey = QStringLiteral("editor/filter_list");

bool isAltKey(int key)
{
    return key == Qt::Key_Alt;
}

// A widget that takes typed keys (Return, Delete, Backspace, Escape) for
// itself.
bool isTextEntry(QWidget* widget)
{
    // qobject_cast gives null for a null pointer, so having no focus widget counts as not typing.
    // The abstract spin box class covers the integer, double and date editors at once.
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget)
        || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget);
}

} // namespace

// --- Clicks ---------------------------------------------------------------------

void KsEditBrowser::onItemClicked(QTreeWidgetItem* item, int col)
{
    if (!item || !m_image)
        return;
    if (col == 0) {
        // The name opens the filter; an inactive one is switched on first,
        // with rendering left suspended until the adjustment has started.
        m_wasActive = item->checkState(1) != Qt::Unchecked;
        // m_wasActive is taken before the filter is switched on, because discardAdjustment() reads
        // it later to decide whether a cancelled filter goes back to being off.
        if (!m_wasActive)
            activateItem(item, false);
        adjustSettings(item);
        updateButtonStates();
        return;
    }
    if (col != 1)
        return;
    // A tristate row is put back to partly checked and the click ends here, before the image would
    // be marked as modified.
    if (item->flags() & Qt::ItemIsAutoTristate) {
        item->setCheckState(1, Qt::PartiallyChecked);
        return;
    }
    // The state read here is taken as the one the user wants: Checked switches the stage on,
    // Unchecked switches it off.
    switch (item->checkState(1)) {
    case Qt::Checked:
        activateItem(item, true);
        break;
    case Qt::Unchecked:
        deactivateItem(item);
        break;
    case Qt::PartiallyChecked:
        updateButtonStates();
        return;
    }
    // Tested again because deactivateItem() can open a message box, and the active image may
    // change while that is showing.
    if (!m_image)
        return;
    m_image->setModified(true);
    m_image->setPreview(QImage(), true);
    updateButtonStates();
}

void KsEditBrowser::activateItem(QTreeWidgetItem* item)
{
    activateItem(item, true);
}

void KsEditBrowser::activateItem(QTreeWidgetItem* item, bool resume_background_requests)
{
    if (!m_image)
        return;
    // Rendering is suspended before the write lock is requested and resumed only after the lock is
    // released. deactivateItem() and runImageAction() keep the same order.
    suspendRendering();
    KsWriteLocker locker(m_image->lock());
    FilterInfo* info = filterInfo(item);
    if (!info) {
        locker.unlock();
        resumeRendering();
        return;
    }
    m_image->activateStage(info->rasterClass, info->instance, locker);
    // The layer's top raster becomes the active one under the same hold of the lock, so no other
    // lock holder sees the stage switched on with the former raster still active.
    if (KsLayer* layer = m_image->activeLayer())
        m_image->setActiveRaster(layer->topRaster(), locker);
    updateItemState(item, locker);
    locker.unlock();
    // Passing false leaves the suspend above unbalanced on purpose; the caption path has already
    // resumed by itself.
    if (resume_background_requests)
        resumeRendering();
}

void KsEditBrowser::deactivateItem(QTreeWidgetItem* item)
{
    if (!m_image)
        return;
    suspendRendering();
    KsWriteLocker locker(m_image->lock());
    if (FilterInfo* info = filterInfo(item)) {
        KsLayer* layer = m_image->activeLayer();
        KsRaster* raster = rasterForItem(item, locker);
        // A filter carried by the layer's base raster is refused, with RawCA as the one exception
        // by name. The row is refreshed under the lock, so the box the user just cleared shows the
        // real state again. The message opens only after the unlock, since a dialog under the
        // write lock would keep other users of the image waiting.
        if (raster && layer && raster == layer->baseRaster() && info->name != QLatin1String("RawCA")) {
            updateItemState(item, locker);
            locker.unlock();
            KsMessageBox::showError(this, tr("This item cannot be deactivated."), tr("Error"));
        } else {
            // This also runs when no raster was found for the row: only a raster known to be the
            // base is refused.
            m_image->deactivateStage(info->rasterClass, info->instance, locker);
            updateItemState(item, locker);
            locker.unlock();
        }
    } else {
        locker.unlock();
    }
    resumeRendering();
}

void KsEditBrowser::onItemHovered(QTreeWidgetItem* item, int, bool state)
{
    if (!item || !m_image)
        return;
    KsReadLocker locker(m_image->lock());
    if (state || item->checkState(1) == Qt::Unchecked)
        setRowColor(item, palette().currentColorGroup());
}

// --- Filter order -----------------------------------------------------------------

QStringList KsEditBrowser::allFilterNames() const
{
    QStringList names;
    for (const FilterInfo* info : m_filters) {
        // Rows may share a name, so it is taken at its first occurrence only, which gives the
        // table's order without repeats.
        if (!names.contains(info->name))
            names.append(info->name);
    }
    return names;
}

QStringList KsEditBrowser::filterOrder() const
{
    const QStringList known = allFilterNames();
    QStringList order;
    QSettings settings;
    const int count = settings.beginReadArray(kFilterListKey);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const QString name = settings.value(QStringLiteral("name")).toString();
        // Stored names that the table does not know are dropped, and so are repeats.
        if (known.contains(name) && !order.contains(name))
            order.append(name);
    }
    settings.endArray();
    // Names missing from the store join in table order, at the end except for PSFilterRaster,
    // which goes to the front. With a table of A, B, PSFilterRaster, C and a stored order of C, X,
    // A, the first loop gives C, A and this one makes it PSFilterRaster, C, A, B.
    for (const QString& name : known) {
        if (order.contains(name))
            continue;
        if (name == QLatin1String("PSFilterRaster"))
            order.prepend(name);
        else
            order.append(name);
    }
    return order;
}

void KsEditBrowser::applyFilterOrder()
{
    if (!m_image)
        return;
    QList<QTreeWidgetItem*> rows;
    for (const QString& name : filterOrder()) {
        // The index is looked up afresh for each name because every row taken out shifts the ones
        // behind it. A name without a row is skipped.
        const int index = findItemIndex(name);
        if (index >= 0)
            rows.append(m_tree->takeTopLevelItem(index));
    }
    // Rows that no name claimed follow in their present order. Taking index 0 each time is what
    // empties the tree and ends the loop.
    while (m_tree->topLevelItemCount() > 0)
        rows.append(m_tree->takeTopLevelItem(0));
    // Caption rows go last.
    std::stable_partition(rows.begin(), rows.end(), [](QTreeWidgetItem* row) { return filterInfo(row); });
    // takeTopLevelItem() hands each row over without deleting it, so all the collected rows have
    // to go back into the tree here or they would leak.
    m_tree->addTopLevelItems(rows);
}

void KsEditBrowser::writeFilterOrder(const QStringList& names)
{
    QSettings settings;
    // The explicit size is what beginReadArray() later returns, so entries left over from a longer
    // list are not read.
    settings.beginWriteArray(kFilterListKey, names.size());
    for (int i = 0; i < names.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("name"), names.at(i));
    }
    settings.endArray();
}

QHash<QString, QString> KsEditBrowser::filterDisplayNames() const
{
    QHash<QString, QString> names;
    // insert() replaces an earlier value, so among rows that share a name the last one's text
    // counts. The generic title is preferred because the plain one may still hold "%1".
    for (const FilterInfo* info : m_filters)
        names.insert(info->name, info->genericTitle.isEmpty() ? info->title : info->genericTitle);
    return names;
}

void KsEditBrowser::sortFilters()
{
    KsFilterSorter sorter(this);
    const QStringList order = sorter.chooseOrder(m_sortButton, filterOrder(), allFilterNames(), filterDisplayNames());
    // An empty result leaves both the stored order and the tree as they are.
    if (order.isEmpty())
        return;
    writeFilterOrder(order);
    applyFilterOrder();
}

// --- The active image ---------------------------------------------------------------

void KsEditBrowser::onImageActivated(KsImageRef image)
{
    // Activating the image already shown changes nothing, so a running adjustment goes on
    // undisturbed.
    if (image == m_image)
        return;
    // A running adjustment belongs to the previous image: the user settles
    // it before the other image shows.
    confirmPendingAdjustment();
    // The previous image's signals no longer concern the panel.
    if (m_image)
        disconnect(m_image.get(), nullptr, this, nullptr);
    // This has to follow the confirmation and the disconnect, as both work on the image held until
    // now: accepting or discarding goes through m_image.
    m_image = image;
    m_tree->clear();
    m_imageTitle->setTitle(tr("[No active image]"));
    if (m_image) {
        connectImage();
        m_imageTitle->setTitle(m_image->outputSettings().fileName);
    }
    loadTree();
    m_sortButton->setEnabled(bool(m_image));
    updateButtonTexts();
    followImageForCapture();
}

void KsEditBrowser::connectImage()
{
    connect(m_image.get(), &KsImage::beginPaste, this, &KsEditBrowser::beginPaste);
    connect(m_image.get(), &KsImage::finishPaste, this, &KsEditBrowser::finishPaste);
}

void KsEditBrowser::presetAboutToChange()
{
    if (m_image)
        suspendRendering();
}

void KsEditBrowser::presetChanged()
{
    if (!m_image)
        return;
    // The rows are rebuilt before the rendering suspended in presetAboutToChange() resumes.
    loadTree();
    resumeRendering();
    if (m_image)
        m_image->setPreview(QImage(), true);
}

void KsEditBrowser::beginPaste()
{
    if (m_image)
        suspendRendering();
}

void KsEditBrowser::finishPaste()
{
    if (!m_image)
        return;
    loadTree();
    resumeRendering();
}

// --- Image-wide actions ---------------------------------------------------------------

template <class Action>
void KsEditBrowser::runImageAction(Action action)
{
    // The local reference makes sure that the preview is dropped on the image that was changed,
    // whatever m_image holds by then.
    KsImageRef image = m_image;
    suspendRendering();
    {
        // The inner scope gives the write lock back before the tree is rebuilt and rendering
        // resumes.
        KsWriteLocker locker(image->lock());
        action(*image, locker);
    }
    loadTree();
    resumeRendering();
    image->setPreview(QImage(), true);
}

void KsEditBrowser::globalRevert()
{
    if (!m_image)
        return;
    KsImageRef image = m_image;
    runImageAction([](KsImage& i, KsWriteLocker&) { i.revertToSavedSettings(); });
    // Cleared last, so that it overrides whatever the action or the rebuild did to the flag.
    image->setModified(false);
}

void KsEditBrowser::globalReset()
{
    if (!m_image)
        return;
    // Unlike the other three image-wide actions, this one leaves the modified flag to
    // resetSettings().
    runImageAction([](KsImage& i, KsWriteLocker& locker) {
        KsRefPtr<KsPreset> preset = KsPreset::create();
        i.resetSettings(locker, preset);
    });
}

void KsEditBrowser::globalBefore()
{
    if (!m_image)
        return;
    KsImageRef image = m_image;
    // Showing the saved settings is only a look, so the flag is read first and put back
    // afterwards; otherwise holding the button could change whether the image counts as edited.
    const bool modified = image->isModified();
    runImageAction([](KsImage& i, KsWriteLocker&) { i.showSavedSettings(); });
    image->setModified(modified);
}

void KsEditBrowser::globalAfter()
{
    if (!m_image)
        return;
    KsImageRef image = m_image;
    const bool modified = image->isModified();
    runImageAction([](KsImage& i, KsWriteLocker&) { i.restoreCurrentSettings(); });
    image->setModified(modified);
}

// --- Events -----------------------------------------------------------------------------

void KsEditBrowser::requestCancelConfirmed()
{
    if (!m_image)
        return;
    // A photoshopMode() other than 0 asks as well, even when nothing was modified.
    if (m_image->isModified() || m_image->photoshopMode() != 0) {
        const bool discard = KsMessageBox::confirm(
            this, tr("Discard the changes to this image and close it?"), tr("Discard changes"), tr("Keep editing"));
        if (!discard || !m_image)
            return;
    }
    emit requestCancel();
}

bool KsEditBrowser::keyPressFiltered(QKeyEvent* event)
{
    // During an adjustment the filter sits on the application and sees the keys of dialogs too,
    // which have to keep them. Auto-repeat is ignored so that a held Return or Delete acts once.
    if (QApplication::activeModalWidget() || event->isAutoRepeat())
        return false;
    // A text field or spin box with the focus keeps its keys.
    if (isTextEntry(QApplication::focusWidget()))
        return false;
    if (m_pages->currentWidget() == m_filterPage)
        return filterPageKey(event);
    if (!isTreePageShown())
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        requestCancelConfirmed();
        return true;
    case Qt::Key_Return:
        // Return is consumed even without an image; only the signal depends on one.
        if (m_image)
            emit requestDone();
        return true;
    default:
        return false;
    }
}

bool KsEditBrowser::filterPageKey(QKeyEvent* event)
{
    const int key = event->key();
    // One of the three modifiers is enough, and Shift is not looked at: Ctrl+Z and Ctrl+Shift+Z
    // both revert, while a plain Z returns false and travels on to its widget.
    const bool undo = key == Qt::Key_Z
        && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (key == Qt::Key_Escape)
        onFilterDialogCancelled();
    else if (key == Qt::Key_Return)
        onFilterDialogFinished();
    else if (key == Qt::Key_Delete || key == Qt::Key_Backspace || undo)
        onFilterDialogRevert();
    else
        return false;
    return true;
}

bool KsEditBrowser::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // Returning true stops the key before its target sees it. The Alt release below is only
        // noticed and still passed on.
        if (keyPressFiltered(static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::KeyRelease:
        if (isAltKey(static_cast<QKeyEvent*>(event)->key())
            && (m_pages->currentWidget() == m_filterPage || watched == m_treePage))
            updateButtonTexts();
        break;
    case QEvent::Enter:
        // Focus follows the pointer onto the tree page, so its keys work without a click first.
        if (watched == m_treePage)
            m_treePage->setFocus(Qt::OtherFocusReason);
        break;
    default:
        break;
    }
    return KsToolPanel::eventFilter(watched, event);
}

void KsEditBrowser::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && m_image) {
        // updateItemState() works under the caller's lock, so one hold serves all the rows.
        KsReadLocker locker(m_image->lock());
        for (QTreeWidgetItem* item : ksTopLevelItems(m_tree))
            updateItemState(item, locker);
    }
    KsToolPanel::changeEvent(event);
}
