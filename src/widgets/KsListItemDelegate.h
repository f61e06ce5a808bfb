#pragma once

#include <QStyledItemDelegate>

// Paints the rows of the program's lists, trees and combo lists: at least
// the row height tall, selected rows in the theme's selection colour.
class KsListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit KsListItemDelegate(QObject* parent = nullptr);
    ~KsListItemDelegate() override;

    // The height of one row: 18 pixels, scaled.
    static int rowHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
