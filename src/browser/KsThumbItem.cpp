/*
 * Turns pointer events over one thumbnail cell into calls on its layout, which does the selecting,
 * rating, rotating and closing. Moves test the pointer against rectangles derived from the
 * layout's margin and cell size and record the part that was hit in m_state; presses and releases
 * act on that recorded part instead of testing the position again. Hover and selection changes ask
 * the layout for a repaint under the item's index. The status texts are put together from the same
 * state bits and the image proxy.
 */
#include "browser/KsThumbItem.h"

#include "app/KsApplication.h"
#include "browser/KsThumbLayoutBase.h"
#include "core/KsDisplayScaling.h"
#include "core/KsPathUtils.h"
#include "widgets/KsMessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include <cmath>

namespace {

// The press position of the last press on any item, for the drag start.
QPoint s_lastPress;

QString trItem(const char* text)
{
    return QCoreApplication::translate("KsThumbItem", text);
}

} // namespace

KsThumbItem::KsThumbItem(KsThumbLayoutBase* layout, const KsImageProxy& proxy)
    : m_layout(layout)
    , m_proxy(proxy)
{
    computeNames(true);
}

void KsThumbItem::computeNames(bool withPhotoshopPrefix)
{
    m_path = m_proxy.filePath();
    m_displayName = ksFileNameOf(m_path);
    if (withPhotoshopPrefix && m_proxy.photoshopMode() == 2)
        m_displayName.prepend(QStringLiteral("[PS] "));
    // The index counts from 0 and the label from 1: copy index 1 of "a.jpg" is shown as
    // "a.jpg(2)", while index 0 gets no suffix.
    if (m_proxy.copyIndex() > 0)
        m_displayName += QStringLiteral("(%1)").arg(m_proxy.copyIndex() + 1);
}

void KsThumbItem::setImageProxy(const KsImageProxy& proxy)
{
    m_proxy = proxy;
    computeNames(false);
    requestRepaint();
}

// The item names itself to the layout by m_index, so this has to be called whenever the item's
// place changes; a stale index would direct repaints and clicks at another cell.
void KsThumbItem::setPosition(int index, int row, int column)
{
    m_index = index;
    m_row = row;
    m_column = column;
}

void KsThumbItem::requestRepaint()
{
    m_layout->requestThumb(m_index, Repaint);
}

void KsThumbItem::setSelected(bool on)
{
    // Returning early on an unchanged state avoids a needless repaint when a whole selection is
    // set again.
    if (on == isSelected())
        return;
    m_state = on ? m_state | Selected : m_state & ~uint32_t(Selected);
    requestRepaint();
}

void KsThumbItem::setActive(bool on)
{
    if (on == ((m_state & Active) != 0))
        return;
    m_state = on ? m_state | Active : m_state & ~uint32_t(Active);
    requestRepaint();
}

void KsThumbItem::setHasJpeg(bool on)
{
    // Changes the flag only; unlike setSelected(), it requests no repaint.
    m_state = on ? m_state | HasJpeg : m_state & ~uint32_t(HasJpeg);
}

void KsThumbItem::setHasThm(bool on)
{
    m_state = on ? m_state | HasThm : m_state & ~uint32_t(HasThm);
}

bool KsThumbItem::hasLocatedOriginal() const
{
    // A leading '!' in m_linkedOriginal marks an original that was not found; linkStatusText()
    // strips it before showing the name.
    return (m_state & LinkedRender) && !m_linkedOriginal.startsWith(QLatin1Char('!'));
}

void KsThumbItem::enter()
{
    // The part bits start out empty, so a press before the first move cannot act on a part left
    // over from an earlier visit.
    m_state = (m_state | Hovered) & ~uint32_t(PartBits);
    requestRepaint();
}

void KsThumbItem::leave()
{
    m_state &= ~uint32_t(Hovered | PartBits);
    requestRepaint();
}

bool KsThumbItem::imageOpen() const
{
    return bool(m_proxy.image());
}

bool KsThumbItem::closeApplies() const
{
    return m_layout->closeButtonsVisible() && imageOpen();
}

bool KsThumbItem::closeShown() const
{
    // The same button serves two purposes: it closes an open image or, when closing does not
    // apply, removes the thumbnail. mousePress() decides in that order.
    return (m_state & Hovered) && (closeApplies() || m_layout->removeButtonsVisible());
}

// ---- Hit rectangles

namespace {

int unit(const KsThumbLayoutBase* layout)
{
    // One scaled pixel times the layout's scale factor, used to inset the hit rectangles.
    return layout->scaleFactor() * ksScaled(1);
}

} // namespace

QRect KsThumbItem::tagBoxHitRect() const
{
    const int m = m_layout->margin();
    const int u = unit(m_layout);
    // With a margin of 20 and a unit of 1, the 20 x 30 corner shrinks to 18 x 27, starting at (1,
    // 1).
    return QRect(0, 0, m, m * 3 / 2).adjusted(u, u, -u, -2 * u);
}

QRect KsThumbItem::infoHitRect() const
{
    const int m = m_layout->margin();
    const int u = unit(m_layout);
    return QRect(m_layout->cellWidth() - m, 0, m * 3 / 2, m * 3 / 2).adjusted(u, u, -u, -2 * u);
}

QRect KsThumbItem::ratingSlotHitRect(int slot) const
{
    const int m = m_layout->margin();
    // The width between the margins is divided by seven and rounded, though only slots 0 to 5 are
    // used. A cell of 200 with a margin of 20 gives 160 / 7, rounded to 23. Slot 0 is a quarter
    // wider, 28, so it covers x 20 to 47 and overlaps slot 1, which starts at 43;
    // testRatingSlots() tries slot 0 first, so it gets the shared strip.
    const int e = int(std::floor((m_layout->cellWidth() - 2 * m) / 7.0 + 0.5));
    const int width = slot == 0 ? e + e / 4 : e;
    return QRect(m + slot * e, 0, width, m * 3 / 2);
}

QRect KsThumbItem::colorLabelHitRect() const
{
    const int m = m_layout->margin();
    const int w = m_layout->cellWidth();
    // For a cell of 200 and a margin of 20 this is 40 wide and starts at x 140. Rating slot 5
    // reaches x 157 there, and mouseMove() tests the rating first, so the label responds from 158
    // on.
    const int q = (w - 2 * m) / 4;
    return QRect(w - m - q, 0, q, m * 3 / 2);
}

QRect KsThumbItem::rotateLeftHitRect() const
{
    const int m = m_layout->margin();
    const int u = unit(m_layout);
    // Ends one margin above the bottom edge, which leaves the corner below it to the settings dot.
    return QRect(0, m_layout->cellHeight() - m * 5 / 2, m * 3 / 2, m * 3 / 2).adjusted(u, u, -u, -u);
}

QRect KsThumbItem::rotateRightHitRect() const
{
    const int m = m_layout->margin();
    const int u = unit(m_layout);
    return QRect(m_layout->cellWidth() - m * 3 / 2, m_layout->cellHeight() - m * 5 / 2, m * 3 / 2, m * 3 / 2)
        .adjusted(u, u, -u, -u);
}

QRect KsThumbItem::closeHitRect() const
{
    const int m = m_layout->margin();
    const int u = unit(m_layout);
    return QRect(m_layout->cellWidth() - m * 3 / 2, m_layout->cellHeight() - m * 3 / 2, m * 3 / 2, m * 3 / 2)
        .adjusted(u, u, -u, -2 * u);
}

QRect KsThumbItem::settingsDotRect() const
{
    const int m = m_layout->margin();
    return QRect(0, m_layout->cellHeight() - m, m, m);
}

QRect KsThumbItem::linkMarkRect() const
{
    const int m = m_layout->margin();
    return QRect(m_layout->cellWidth() - m, m_layout->cellHeight() - m, m, m);
}

// ---- Pointer moves

void KsThumbItem::setPartBit(uint32_t bit)
{
    // Clears the other part bits first, so at most one part is current at a time.
    m_state = (m_state & ~uint32_t(PartBits)) | bit;
}

// Returns whether the pointer is inside the rectangle and repaints only when the bit changes. An
// empty rectangle contains no point, so passing one disables the part and also drops a bit still
// set for it.
bool KsThumbItem::testPart(const QRect& rect, uint32_t bit, const QPoint& pos)
{
    if (rect.contains(pos)) {
        if (!(m_state & bit)) {
            setPartBit(bit);
            requestRepaint();
        }
        return true;
    }
    if (m_state & bit) {
        m_state &= ~bit;
        requestRepaint();
    }
    return false;
}

bool KsThumbItem::testRatingSlots(const QPoint& pos)
{
    for (int slot = 0; slot <= 5; ++slot) {
        if (!ratingSlotHitRect(slot).contains(pos))
            continue;
        // All slots share one bit, so the slot number has to be compared too; otherwise moving
        // from star 2 to star 3 would neither update the slot nor repaint.
        if (!(m_state & OverRating) || m_hoveredStarSlot != slot) {
            setPartBit(OverRating);
            m_hoveredStarSlot = slot;
            requestRepaint();
        }
        return true;
    }
    if (m_state & OverRating) {
        m_state &= ~uint32_t(OverRating);
        requestRepaint();
    }
    return false;
}

void KsThumbItem::mouseMove(const QPoint& pos, QMouseEvent* event)
{
    // Compares event->pos() with the stored press because both use the event's coordinates,
    // whereas pos is relative to the cell.
    if ((event->buttons() & Qt::LeftButton)
        && (event->pos() - s_lastPress).manhattanLength() > QApplication::startDragDistance()) {
        startDrag();
        return;
    }
    const bool hovered = (m_state & Hovered) != 0;
    const QRect cell(0, 0, m_layout->cellWidth(), m_layout->cellHeight());
    // The order of the tests settles overlaps: the first rectangle that contains the pointer wins
    // and the later ones are not tried.
    if (testPart(tagBoxHitRect(), OverTagBox, pos) || testPart(infoHitRect(), OverInfo, pos)
        || testRatingSlots(pos) || testPart(colorLabelHitRect(), OverColorLabel, pos))
        return;
    // These buttons take hits only while they are shown. The close button shares its corner with
    // the link mark and is tested first, so it covers most of that mark while visible.
    if (testPart(hovered ? rotateLeftHitRect() : QRect(), OverRotateLeft, pos)
        || testPart(hovered ? rotateRightHitRect() : QRect(), OverRotateRight, pos)
        || testPart(closeShown() ? closeHitRect() : QRect(), OverCloseButton, pos))
        return;
    if (testPart(settingsDotRect(), OverSettingsDot, pos) || testPart(linkMarkRect(), OverLinkMark, pos)
        || testPart(m_imageRect, OverImage, pos))
        return;
    // The cell itself comes last and catches every position inside it that no smaller part
    // claimed.
    testPart(cell, OverCell, pos);
}

void KsThumbItem::startDrag()
{
    // Layout and path are copied because QDrag::exec() processes events until the drop; after
    // thumbReleased() no member is read, so the item need not outlive the drag.
    KsThumbLayoutBase* layout = m_layout;
    const QString path = m_path;
    layout->thumbReleased(m_index);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    auto* drag = new QDrag(layout);
    // The drag takes ownership of the mime data.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

// ---- Presses

void KsThumbItem::mousePress(const QPoint&, QMouseEvent* event)
{
    s_lastPress = event->pos();
    // Local copies let the layout calls below rebuild or delete items, since no member is used
    // after them.
    KsThumbLayoutBase* layout = m_layout;
    const int index = m_index;
    if (event->button() == Qt::RightButton) {
        layout->showContextMenu(index);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_state & OverTagBox) {
        layout->toggleTagged(index);
    } else if (m_state & OverColorLabel) {
        layout->showColorLabelMenu(index);
    } else if (m_state & OverRating) {
        // Cleared before the call, so a further press without a move in between does not set the
        // rating again; the next move over a star sets the bit anew.
        m_state &= ~uint32_t(OverRating);
        layout->setRating(index, m_hoveredStarSlot);
    } else if (m_state & OverInfo) {
        layout->showMetadataPopup(index);
    } else if (m_state & OverRotateLeft) {
        layout->rotateLeft(index);
    } else if (m_state & OverRotateRight) {
        layout->rotateRight(index);
    } else if ((m_state & OverCloseButton) && closeApplies()) {
        emit layout->deferredCloseButtonPressed(index);
    } else if ((m_state & OverCloseButton) && layout->removeButtonsVisible()) {
        layout->removeButtonPressed(index);
    } else if (m_state & OverSettingsDot) {
        showStatusBox(settingsStatusText(), event);
    } else if (m_state & OverLinkMark) {
        showStatusBox(linkStatusText(), event);
    } else if (m_state & (OverImage | OverCell)) {
        // Shift is tested first and wins when Control is held as well.
        if (event->modifiers() & Qt::ShiftModifier)
            layout->extendSelection(index);
        else if (event->modifiers() & Qt::ControlModifier)
            layout->toggleSelected(index);
        else
            layout->thumbPressed(index);
    }
}

void KsThumbItem::mouseRelease(const QPoint&, QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_layout->thumbReleased(m_index);
        const bool plain = !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
        if ((m_state & (OverImage | OverCell)) && plain) {
            // Read before deselectAll(), which would otherwise hide the old state. A plain click
            // thus selects an unselected thumbnail alone and deselects one that was selected.
            const bool wasSelected = isSelected();
            m_layout->deselectAll();
            // The release that ends a double-click must not select the thumbnail again after
            // mouseDoubleClick() cleared the selection.
            if (!wasSelected && !m_doubleClicked)
                m_layout->selectOnly(m_index);
        }
    }
    m_doubleClicked = false;
}

void KsThumbItem::mouseDoubleClick(const QPoint& pos, QMouseEvent* event)
{
    if (event->modifiers() != Qt::NoModifier)
        return;
    m_doubleClicked = true;
    if (m_state & (OverImage | OverCell)) {
        m_layout->deselectAll();
        m_layout->thumbDoubleClicked(m_index);
    } else {
        // Qt delivers a double-click event in place of the second press, so it is passed on as a
        // press here; otherwise every second quick click on a rotate button would be lost.
        mousePress(pos, event);
    }
}

// ---- Status boxes

QString KsThumbItem::settingsStatusText() const
{
    if (!(m_state & OwnSettings))
        return trItem("This image does not have any saved editor settings.");
    // An open image is reported before the stored state, because unsaved edits say more about it
    // than whether its previews are current.
    if (const KsImageRef image = m_proxy.image()) {
        QString text = trItem("This image is currently being edited.  ");
        if (image->isModified())
            text += trItem("There are unsaved changes. ");
        return text;
    }
    return trItem("This image has saved editor settings.  ")
        + ((m_state & Current) ? trItem("Previews and thumbs are up-to-date.")
                               : trItem("However, previews and thumbs are stale."));
}

QString KsThumbItem::linkStatusText() const
{
    if (!(m_state & LinkedRender))
        return trItem("This image does not have any linked editor settings.");
    const bool missing = m_linkedOriginal.startsWith(QLatin1Char('!'));
    const QString original = missing ? m_linkedOriginal.mid(1) : m_linkedOriginal;
    QString text = trItem("This rendered image has editor settings linked to original image '%1'.  ")
                       .arg(original.toHtmlEscaped());
    if (missing)
        text += trItem("However, the original image cannot be located in the same folder.");
    return text;
}

// The box is centred on the pointer and kept on the screen; it reports
// nothing of its own.
void KsThumbItem::showStatusBox(const QString& text, QMouseEvent*)
{
    KsMessageBox box(m_layout);
    box.setAppTitle(trItem("Image settings status"));
    box.setMessage(text);
    box.yesButton()->setText(trItem("OK"));
    box.yesButton()->show();
    box.noButton()->hide();
    box.cancelButton()->hide();
    // The final size has to be known before centring: a 300 x 100 box with the pointer at (500,
    // 400) moves to (350, 350). Fitting to the screen comes last because it corrects that
    // position.
    box.adjustSize();
    const QPoint centre = QCursor::pos();
    box.move(centre.x() - box.width() / 2, centre.y() - box.height() / 2);
    KsApplication::fitWidgetToScreen(&box, m_layout, false);
    KsDialog::runModal(&box);
}
