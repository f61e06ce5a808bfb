/*
 * Turns pointer movement into paired itemHovered signals, one true on entering a row and one false
 * on leaving it. Mouse moves go to hoverAt, which compares rows, and a Leave event on the viewport
 * goes to leaveHovered; both share m_hovered, the cell where the current row was entered.
 */
#include "widgets/KsTreeWidget.h"

#include "widgets/KsListItemDelegate.h"
#include "widgets/KsScrollBar.h"

#include <QMouseEvent>

KsTreeWidget::KsTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
    setItemDelegate(new KsListItemDelegate(this));
    setVerticalScrollBar(new KsScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new KsScrollBar(Qt::Horizontal, this));
    setMouseTracking(true);
    // Qt delivers the moves through the viewport; untracked, it reports them only while a button
    // is held.
    viewport()->setMouseTracking(true);
}

KsTreeWidget::~KsTreeWidget() = default;

void KsTreeWidget::setDrawBranches(bool draw)
{
    m_drawBranches = draw;
    viewport()->update();
}

void KsTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    hoverAt(event->pos());
    QTreeWidget::mouseMoveEvent(event);
}

bool KsTreeWidget::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        leaveHovered();
    return QTreeWidget::viewportEvent(event);
}

void KsTreeWidget::hoverAt(const QPoint& pos)
{
    const QModelIndex index = indexAt(pos);
    const QModelIndex row = index.sibling(index.row(), 0);
    // Moving from column 0 to column 2 of one row changes nothing; m_hovered keeps column 0.
    if (row == m_hovered.sibling(m_hovered.row(), 0) && m_hovered.isValid() == index.isValid())
        return;
    leaveHovered();
    if (!index.isValid())
        return;
    m_hovered = index;
    emit itemHovered(itemFromIndex(index), index.column(), true);
}

// A row removed while hovered is forgotten without a signal.
void KsTreeWidget::leaveHovered()
{
    if (!m_hovered.isValid())
        return;
    const QModelIndex index = m_hovered;
    // Cleared before the signal, so a slot that leads back here finds no hover to end twice.
    m_hovered = QPersistentModelIndex();
    emit itemHovered(itemFromIndex(index), index.column(), false);
}

void KsTreeWidget::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    if (m_drawBranches)
        QTreeWidget::drawBranches(painter, rect, index);
}
