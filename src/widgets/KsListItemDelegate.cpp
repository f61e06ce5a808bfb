#include "widgets/KsListItemDelegate.h"

#include "core/KsDisplayScaling.h"
#include "widgets/KsStyleManager.h"

#include <QPainter>

#include <algorithm>

KsListItemDelegate::KsListItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

KsListItemDelegate::~KsListItemDelegate() = default;

int KsListItemDelegate::rowHeight()
{
    return ksScaled(18);
}

void KsListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row(option);
    if (row.state & QStyle::State_Selected) {
        painter->fillRect(row.rect, KsStyleManager::instance()->selectionColor());
        row.state &= ~QStyle::State_Selected;
        row.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
    }
    row.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, row, index);
}

QSize KsListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), rowHeight()));
    return size;
}
