#pragma once

#include <QLayout>
#include <QList>

// The tool bar's row: the menus and the module buttons at the left, the
// active module's tool pane after them and the clock at the right. A row
// whose minimum is wider than the screen can give the bar wraps: the tool
// pane moves to a second row of its own. The bar then asks its window for
// the wider of the two rows, never for their sum, so that a module's tool
// pane can never push the main window past the screen.
class KsToolBarLayout : public QLayout
{
public:
    explicit KsToolBarLayout(QWidget* parent);
    ~KsToolBarLayout() override;

    // The four parts in their order; the layout takes them over.
    void setParts(QWidget* menus, QWidget* buttons, QWidget* tools, QWidget* clock);
    // Whether the tool pane stands on a second row at this width.
    bool wrapsAt(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    enum Part { Menus, Buttons, Tools, Clock };

    QLayoutItem* part(Part which) const;
    int minimumWidth(Part which) const;
    int hintWidth(Part which) const;
    int hintHeight(Part which) const;
    // The content widths (without the margins) of one row and of two.
    int singleRowWidth() const;
    int wrappedWidth() const;
    int firstRowHeight(bool wrapped) const;
    // The width the bar can have on its window's screen.
    int screenWidth() const;
    int horizontalMargins() const;
    int verticalMargins() const;
    // Places the parts of one row from the left, shrinking the tools,
    // then the menus and the buttons, towards their minimum when needed.
    void placeRow(const QList<Part>& parts, const QRect& row);

    QList<QLayoutItem*> m_items;
};
