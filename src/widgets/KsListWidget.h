#pragma once

#include <QListWidget>

// The program's list: single selection, no keyboard focus, the program's
// row delegate and scroll bars.
class KsListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit KsListWidget(QWidget* parent = nullptr);
    ~KsListWidget() override;

    using QListWidget::addItem;
    // Appends a row carrying the data under Qt::UserRole.
    QListWidgetItem* addItem(const QString& text, const QVariant& data);
};
