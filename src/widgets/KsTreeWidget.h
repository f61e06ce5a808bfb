#pragma once

#include <QPersistentModelIndex>
#include <QTreeWidget>

// The program's tree: its row delegate and scroll bars, and a signal as
// the pointer enters and leaves a row.
class KsTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit KsTreeWidget(QWidget* parent = nullptr);
    ~KsTreeWidget() override;

    // Branch decorations are drawn unless switched off.
    void setDrawBranches(bool draw);
    bool drawsBranches() const { return m_drawBranches; }

signals:
    // True on entering the item's row, false on leaving it.
    void itemHovered(QTreeWidgetItem* item, int column, bool entered);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void hoverAt(const QPoint& pos);
    void leaveHovered();

    QPersistentModelIndex m_hovered;
    bool m_drawBranches = true;
};
