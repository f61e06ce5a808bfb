#include "widgets/KsListWidget.h"

#include "widgets/KsListItemDelegate.h"
#include "widgets/KsScrollBar.h"

KsListWidget::KsListWidget(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(new KsListItemDelegate(this));
    setVerticalScrollBar(new KsScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new KsScrollBar(Qt::Horizontal, this));
}

KsListWidget::~KsListWidget() = default;

QListWidgetItem* KsListWidget::addItem(const QString& text, const QVariant& data)
{
    auto* item = new QListWidgetItem(text, this);
    item->setData(Qt::UserRole, data);
    return item;
}
