// The selection of a thumbnail grid, its press-and-hold preview, context
// menu and the per-item actions: tag, rating, colour label, rotation,
// the metadata popup, the colour label dialog and the settings clipboard.
#include "browser/KsThumbLayoutBase.h"

#include "app/KsApplication.h"
#include "app/KsMainWindow.h"
#include "browser/KsBrowserCache.h"
#include "browser/KsColorCodeDlg.h"
#include "browser/KsImagePreviewer.h"
#include "browser/KsThumbItem.h"
#include "core/KsDisplayScaling.h"
#include "core/KsEx.h"
#include "core/KsMessageLog.h"
#include "core/KsReadLocker.h"
#include "formats/metadata/KsMetadata.h"
#include "image/manager/KsImageManager.h"
#include "io/KsColorCode.h"
#include "numerics/KsXMP.h"
#include "pixel/KsImageUtils.h"
#include "color/KsColorManager.h"
#include "widgets/KsMenu.h"
#include "widgets/KsMessageBox.h"
#include "widgets/KsMetadataDlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QSet>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// The turns a rotate button composes with the present orientation.
const int kTurnRight = 1; // 90 degrees clockwise
const int kTurnLeft = 3;  // 270 degrees clockwise

// Calls read with the item's present record: its open image's (copied
// under the image's read lock), else one loaded from its file. A file
// that cannot be read gives the empty record, with the failure logged.
void withCurrentRecord(const KsThumbItem& item, const std::function<void(const KsMetadata&)>& read)
{
    // The open image wins over its file, since it may hold edits that are not saved yet.
    if (const KsImageRef image = item.imageProxy().image()) {
        // The lock covers only the copy and is released before read runs. One of the callbacks
        // opens the metadata popup, and with the lock held through that call, anyone who needs to
        // write to the image would have to wait.
        KsMetadata copy;
        {
            KsReadLocker locker(image->lock());
            copy.assign(image->metadataRecord());
        }
        read(copy);
        return;
    }
    KsMetadata record;
    try {
        record.load(item.path(), 0);
    } catch (const KsEx& error) {
        KsMessageLog::warning(QStringLiteral("KsThumbLayoutBase: %1: %2").arg(item.path(), error.message()));
        // A load that fails halfway may leave some fields set. Clearing them lets the callers fall
        // back to their defaults, untagged and orientation 1.
        record.clear();
    }
    read(record);
}

} // namespace

// ---- Selection

void KsThumbLayoutBase::deselectAll()
{
    for (KsThumbItem* item : qAsConst(m_items))
        item->setSelected(false);
}

void KsThumbLayoutBase::selectAll()
{
    for (KsThumbItem* item : qAsConst(m_items))
        item->setSelected(true);
}

// An index without an item still clears the selection.
void KsThumbLayoutBase::selectOnly(int index)
{
    deselectAll();
    if (KsThumbItem* item = itemAt(index))
        item->setSelected(true);
}

void KsThumbLayoutBase::toggleSelected(int index)
{
    if (KsThumbItem* item = itemAt(index))
        item->setSelected(!item->isSelected());
}

// Selects the item and fills the gap to the nearest item already selected, leaving the rest of the
// selection alone. With 2 and 9 selected, index 5 is 3 away from 2 and 4 away from 9, so 3 and 4
// join in. With no other item selected, only the item itself is selected.
void KsThumbLayoutBase::extendSelection(int index)
{
    KsThumbItem* item = itemAt(index);
    if (!item)
        return;
    item->setSelected(true);
    int nearest = -1;
    for (int j = 0; j < m_items.size(); ++j) {
        if (j == index || !m_items[j]->isSelected())
            continue;
        // Ascending j: on equal distance the lower index stays.
        if (nearest < 0 || std::abs(index - j) < std::abs(index - nearest))
            nearest = j;
    }
    if (nearest < 0)
        return;
    // Both ends are selected already, so the loop runs strictly between them; neighbours give an
    // empty range.
    for (int j = std::min(index, nearest) + 1; j < std::max(index, nearest); ++j)
        m_items[j]->setSelected(true);
}

// Replaces the whole selection in one pass: items whose path is not listed are deselected, so an
// empty list clears everything. Paths that match no item are ignored, and a file and its open
// copies, which share a path, are selected together.
void KsThumbLayoutBase::selectPaths(const QStringList& paths)
{
    const QSet<QString> wanted(paths.begin(), paths.end());
    for (KsThumbItem* item : qAsConst(m_items))
        item->setSelected(wanted.contains(item->path()));
}

// Returns the paths in grid order, each once, even when several selected items show the same file.
QStringList KsThumbLayoutBase::selectedPaths() const
{
    QStringList paths;
    QSet<QString> seen;
    for (const KsThumbItem* item : m_items) {
        if (!item->isSelected() || seen.contains(item->path()))
            continue;
        seen.insert(item->path());
        paths << item->path();
    }
    return paths;
}

// Decides what a command acts on. An item outside the selection stands alone and the selection is
// ignored; a selected item, or null, stands for the whole selection. With 1, 2 and 3 selected, a
// command on 2 affects all three and a command on 7 affects only 7.
QList<KsThumbItem*> KsThumbLayoutBase::actionItems(KsThumbItem* item) const
{
    if (item && !item->isSelected())
        return {item};
    QList<KsThumbItem*> selected;
    for (KsThumbItem* each : m_items) {
        if (each->isSelected())
            selected << each;
    }
    return selected;
}

QList<KsThumbItem*> KsThumbLayoutBase::actionItemsAt(int index) const
{
    KsThumbItem* item = itemAt(index);
    return item ? actionItems(item) : QList<KsThumbItem*>();
}

// Menu commands carry no index of their own, so they act through the index showContextMenu stored.
// The items are worked out anew at each call and follow the selection as it is then.
QList<KsThumbItem*> KsThumbLayoutBase::currentActionItems() const
{
    return actionItemsAt(m_contextIndex);
}

// ---- Hover

void KsThumbLayoutBase::followHover(int index)
{
    if (index == m_hoveredIndex)
        return;
    moveHover(index);
}

// Unlike followHover, this also accepts the index already hovered: the item then enters again
// without leaving first, which endShownPreview relies on.
void KsThumbLayoutBase::moveHover(int index)
{
    if (KsThumbItem* old = itemAt(m_hoveredIndex); old && m_hoveredIndex != index)
        old->leave();
    m_hoveredIndex = index;
    if (KsThumbItem* item = itemAt(index))
        item->enter();
}

// ---- Press-and-hold preview

// The previewer floats over the whole main window once it has been used.
// The window may delete it before the grid goes; the grid then previews
// nothing.
void KsThumbLayoutBase::adoptPreviewer()
{
    // The grid is the parent only until the first successful move, so later calls end here.
    // Without a main window the previewer stays with the grid and the next use tries again.
    // Callers must have checked that m_previewer is not null.
    if (m_previewer->parent() != this)
        return;
    KsApplication* app = KsApplication::instance();
    KsMainWindow* window = app ? app->mainWindowFor(this) : nullptr;
    // The flags are passed along because the one-argument setParent would reset them.
    if (window)
        m_previewer->setParent(window, m_previewer->windowFlags());
}

// Starts the hold: the image is handed over at once, but the previewer is shown only when the
// timer fires. A press while a preview is visible or still waiting for its timer dismisses it and
// starts no new one.
void KsThumbLayoutBase::thumbPressed(int index)
{
    const KsThumbItem* item = itemAt(index);
    if (!item || !m_previewer)
        return;
    m_previewer->stop();
    if (m_previewer->isVisible() || m_previewTimer->isActive()) {
        m_previewer->hide();
        m_previewTimer->stop();
        return;
    }
    if (item->path().isEmpty())
        return;
    adoptPreviewer();
    m_previewer->showImage(item->imageProxy());
    m_previewTimer->start(kPressHoldDelay);
}

void KsThumbLayoutBase::thumbReleased(int index)
{
    // Stopping the timer first makes a release before kPressHoldDelay an ordinary click, with no
    // preview appearing afterwards.
    m_previewTimer->stop();
    if (!m_previewer)
        return;
    m_previewer->stop();
    if (m_previewer->isVisible())
        endShownPreview(index);
}

// The item under the pointer enters again, which clears its part bits so
// that this release changes no selection; a synthetic move one pixel on
// recomputes them under the pointer.
void KsThumbLayoutBase::endShownPreview(int index)
{
    m_previewer->hide();
    if (itemAt(index))
        moveHover(index);
    // The same shifted point serves the posted event and the real pointer, so both agree on where
    // the mouse is.
    const QPoint cursor = QCursor::pos() + QPoint(1, 1);
    const QPoint local = m_canvas->mapFromGlobal(cursor);
    QCoreApplication::postEvent(m_canvas, new QMouseEvent(QEvent::MouseMove, local, cursor, Qt::NoButton,
                                                          Qt::NoButton, Qt::NoModifier));
    QCursor::setPos(cursor);
}

void KsThumbLayoutBase::showCameraPreview()
{
    const QList<KsThumbItem*> items = currentActionItems();
    if (items.size() != 1 || !m_previewer)
        return;
    adoptPreviewer();
    m_previewer->showCameraPreview(items.first()->imageProxy());
    m_previewTimer->start(kCameraPreviewDelay);
}

void KsThumbLayoutBase::timeout()
{
    // The previewer may have been deleted while the timer ran.
    if (!m_previewer)
        return;
    m_previewer->raise();
    m_previewer->show();
}

// ---- Context menu

void KsThumbLayoutBase::showContextMenu(int index)
{
    KsThumbItem* item = itemAt(index);
    if (!item)
        return;
    // The items are passed in because m_contextIndex still holds the index of the previous menu
    // here.
    prepareContextMenu(actionItems(item));
    QMenu* menu = contextMenu();
    if (!menu)
        return;
    // Must be set before exec, which returns only after the menu has closed: the chosen entry's
    // slot runs inside it and reads this index.
    m_contextIndex = index;
    menu->exec(QCursor::pos() - QPoint(12, 12));
}

// ---- Metadata edits

// The items are looked up again by index and path after the paste: its
// progress and error boxes run event loops in which the list may change.
void KsThumbLayoutBase::applyMetadataEdit(const KsMetadata& record, int mask, const QList<KsThumbItem*>& items)
{
    // Only the fields named by mask go into the packet, so a record with a single field set
    // changes nothing else in the targets.
    KsXMP packet;
    record.writeBrowserFields(packet, mask);
    QList<KsImageProxy> proxies;
    QList<QPair<int, QString>> targets;
    for (const KsThumbItem* item : items) {
        if (!item->imageProxy())
            continue;
        proxies << item->imageProxy();
        // Index and path are copied as values, because the item pointers must not be used after
        // the paste.
        targets << qMakePair(item->index(), item->path());
    }
    if (proxies.isEmpty())
        return;
    KsImageManager::instance()->pasteMetadata(packet, proxies);
    const KsColorProfileRef profile = KsColorManager::instance()->displayProfile();
    for (const auto& target : qAsConst(targets)) {
        // The cached thumbnail predates the edit, so it is dropped before a new one is requested.
        // This happens even when the item has moved or gone, since the cache is keyed by path and
        // not by grid position.
        KsBrowserCache::instance()->removeImage(target.second, profile);
        const KsThumbItem* item = itemAt(target.first);
        if (item && item->path() == target.second)
            requestThumb(target.first, KsThumbItem::QuickPaint);
    }
}

void KsThumbLayoutBase::applyToActionItems(int index, const KsMetadata& record, int mask)
{
    const QList<KsThumbItem*> items = actionItemsAt(index);
    if (!items.isEmpty())
        applyMetadataEdit(record, mask, items);
}

bool KsThumbLayoutBase::currentTagged(const KsThumbItem& item) const
{
    bool tagged = false;
    withCurrentRecord(item, [&tagged](const KsMetadata& record) { tagged = record.xmpBasic.Tagged.valueOr(false); });
    return tagged;
}

int KsThumbLayoutBase::currentOrientation(const KsThumbItem& item) const
{
    int orientation = 1;
    withCurrentRecord(item, [&orientation](const KsMetadata& record) {
        orientation = int(record.tiff.Orientation.valueOr(KsMeta_tiff::OrientationEnum(1)));
    });
    return orientation;
}

// The clicked item alone decides the new state, and all action items receive it. If it is untagged
// in a mixed selection, the whole selection ends up tagged instead of each item flipping.
void KsThumbLayoutBase::toggleTagged(int index)
{
    const KsThumbItem* item = itemAt(index);
    if (!item || !item->imageProxy())
        return;
    KsMetadata record;
    record.xmpBasic.Tagged.set(!currentTagged(*item), 1);
    applyToActionItems(index, record, EditTagged);
}

void KsThumbLayoutBase::setRating(int index, int rating)
{
    KsMetadata record;
    record.xmpBasic.Rating.set(float(rating), 1);
    applyToActionItems(index, record, EditRating);
}

void KsThumbLayoutBase::rotateLeft(int index)
{
    rotate(index, kTurnLeft);
}

void KsThumbLayoutBase::rotateRight(int index)
{
    rotate(index, kTurnRight);
}

// The turn applies after the present orientation, as the editor's view
// turns, so a mirrored image turns the way the button shows too.
void KsThumbLayoutBase::rotate(int index, int turn)
{
    const KsThumbItem* item = itemAt(index);
    if (!item || !item->imageProxy())
        return;
    // TIFF numbers successive clockwise quarter turns 1, 6, 3, 8, so a turn cannot simply be added
    // to the value. It is converted to the internal code, composed there and converted back.
    const unsigned code = orientationFromTiff(unsigned(currentOrientation(*item)));
    const unsigned turned = orientationToTiff(unsigned(ksComposeOrientation(int(code), turn)));
    KsMetadata record;
    record.tiff.Orientation.set(KsMeta_tiff::OrientationEnum(turned), 1);
    applyToActionItems(index, record, EditOrientation);
}

// ---- Colour labels

void KsThumbLayoutBase::buildColorLabelMenu()
{
    // The menu is rebuilt at each showing, so changed colour codes appear the next time. clear()
    // deletes the actions the menu owns, so m_preferencesAction, added again below, must belong to
    // another object.
    m_colorLabelMenu->clear();
    QAction* none = m_colorLabelMenu->addAction(QStringLiteral("No color code"));
    none->setData(QStringLiteral(" "));
    const int side = ksScaled(16);
    for (const KsColorCode& code : colorCodes()) {
        QPixmap swatch(side, side);
        swatch.fill(code.color);
        QAction* action = m_colorLabelMenu->addAction(QIcon(swatch), code.label);
        action->setData(code.label);
        action->setCheckable(false);
    }
    m_colorLabelMenu->addSeparator();
    m_colorLabelMenu->addAction(m_preferencesAction);
}

void KsThumbLayoutBase::showColorLabelMenu(int index)
{
    if (!itemAt(index))
        return;
    buildColorLabelMenu();
    const QPoint at = QCursor::pos() - QPoint(12, m_colorLabelMenu->sizeHint().height() / 2);
    const QAction* chosen = m_colorLabelMenu->exec(at);
    // "Preferences..." has run the dialog through its own connection.
    if (!chosen || chosen == m_preferencesAction)
        return;
    KsMetadata record;
    // The "No color code" entry carries a single space, which trimming turns into an empty label.
    record.xmpBasic.Label.set(chosen->data().toString().trimmed(), 1);
    applyToActionItems(index, record, EditLabel);
}

void KsThumbLayoutBase::configureColorCodes()
{
    const std::unique_ptr<KsColorCodeDlg> dialog(new KsColorCodeDlg);
    dialog->run(this);
}

// ---- Metadata popup

void KsThumbLayoutBase::showMetadataPopup(int index)
{
    const KsThumbItem* item = itemAt(index);
    if (!item || !item->imageProxy())
        return;
    // Taken before the record is read, because loading it from a file can take a while and the
    // pointer may move on.
    const QPoint at = QCursor::pos();
    withCurrentRecord(*item, [this, &at](const KsMetadata& record) {
        KsMetadataDlg::instance()->showMetadata(this, at, record);
    });
}

// ---- Settings clipboard

void KsThumbLayoutBase::copySettings()
{
    const KsThumbItem* item = itemAt(m_contextIndex);
    if (!item || !item->imageProxy())
        return;
    KsImageManager* manager = KsImageManager::instance();
    // An open image supplies its settings from memory; otherwise they are read from the file, and
    // a failure there is shown to the user.
    if (const KsImageRef image = item->imageProxy().image()) {
        manager->copySettings(image);
        return;
    }
    try {
        manager->copySettingsFromFile(item->path());
    } catch (const KsEx& error) {
        KsMessageBox::showError(this, error, KsMessageBox::tr("Error"));
    }
}

void KsThumbLayoutBase::pasteSettings()
{
    const QList<KsThumbItem*> targets = currentActionItems();
    if (targets.isEmpty()) {
        KsMessageBox::showError(this, tr("You must select one or more target images."), KsMessageBox::tr("Error"));
        return;
    }
    // Items without a proxy are passed over silently; if none remains, nothing is pasted.
    QList<KsImageProxy> proxies;
    for (const KsThumbItem* item : targets) {
        if (item->imageProxy())
            proxies << item->imageProxy();
    }
    if (!proxies.isEmpty())
        KsImageManager::instance()->pasteSettingsToTargets(proxies);
}
